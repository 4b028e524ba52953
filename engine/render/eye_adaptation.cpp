// The eye adaptation's arithmetic.
#include "eye_adaptation.h"

#include <cstring>

float ExposureHalfToFloat(uint16_t half)
{
    // The sign is moved from bit 15 to bit 31, ready to be OR-ed into the float's bits.
    const uint32_t sign = uint32_t(half >> 15) << 31;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    if (exponent == 0)
    {
        // Zero, or a subnormal: mantissa x 2^-24.
        const float magnitude = float(mantissa) * (1.0f / 16777216.0f);
        return sign ? -magnitude : magnitude;
    }
    // Every other exponent, 31 included, is rebiased as a normal number.
    const uint32_t bits = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
    // Worked through: 0x3C00 has exponent 15, becomes 127 and gives 1.0. Exponent 31 becomes 143,
    // so 0x7C00 reads as 65536 rather than infinity.
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

float SumExposureTexels(const uint8_t* bits, int pitch, unsigned width, unsigned height)
{
    float sum = 0.0f;
    for (unsigned y = 0; y < height; ++y)
    {
        const uint8_t* row = bits + size_t(y) * size_t(pitch);
        for (unsigned x = 0; x < width; ++x)
        {
            uint16_t rgb[3];
            // Copies six of the texel's eight bytes, so alpha stays out of the sum, and needs no
            // alignment of the row.
            std::memcpy(rgb, row + size_t(x) * 8, sizeof(rgb));
            sum += ExposureHalfToFloat(rgb[0]) + ExposureHalfToFloat(rgb[1]) + ExposureHalfToFloat(rgb[2]);
        }
    }
    return sum;
}

float NextExposure(float exposure, float sum, float elapsed)
{
    const float e = exposure;
    const float average = sum / 49152.0f;
    const float over = average - 0.3f > 0.0f ? average - 0.3f : 0.0f;
    const float f = (e / 10.0f + 1.0f) * e / (e + 1.0f);
    // Example: exposure 1 and average 0.5 give f = 0.55, over = 0.2 and d = 0.5 - 0.55 * 0.59 =
    // 0.1755, so 0.1 seconds adds about 0.0088.
    const float d = 0.5f - f * (0.45f * over + average);
    const float rate = d > 0.0f ? 0.5f : 2.0f;
    float next = e + rate * d * elapsed;
    if (next > 10.0f)
        next = 10.0f;
    else if (next < 0.1f)
        next = 0.1f;
    return next;
}
