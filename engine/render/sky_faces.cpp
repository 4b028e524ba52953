// Filling the sky cube's faces on the processor (sky_faces.h).
//
// Source texels are chosen by nearest texel: a larger image is sampled at
// every n-th texel, a smaller one repeats each texel over a block. Rows
// are addressed through their pitch, never as packed arrays.
#include "sky_faces.h"

#include "d3dx9math.h"

#include <array>
#include <cstring>

namespace
{
constexpr size_t kHalfTexelBytes = 8;

// floor(i * size / SKYBOX_TEX_SIZE): the source row or column of face row
// or column i (size is at most the device's largest texture side).
UINT NearestSource(UINT i, UINT size)
{
    return UINT(uint64_t(i) * size / SKYBOX_TEX_SIZE);
}

// The half of each 8-bit value over 255.
const std::array<uint16_t, 256>& ByteHalves()
{
    static const std::array<uint16_t, 256> table = []
    {
        std::array<uint16_t, 256> halves{};
        for (int i = 0; i < 256; ++i)
        {
            const float value = float(i) / 255.0f;
            D3DXFLOAT16 half;
            D3DXFloat32To16Array(&half, &value, 1);
            halves[size_t(i)] = half.value;
        }
        return halves;
    }();
    return table;
}

bool IsColourImage(const SSkyImage& image)
{
    return image.format == D3DFMT_A8R8G8B8 || image.format == D3DFMT_X8R8G8B8;
}

bool HasTexels(const SSkyImage& image, const SSkyFace& face)
{
    return image.bits && image.width > 0 && image.height > 0 && face.bits;
}

// Calls texel(destination, source) for every face texel and its source
// texel, of faceBytes and sourceBytes each.
template <typename Texel>
void ForEachTexel(const SSkyImage& image, const SSkyFace& face, size_t sourceBytes, size_t faceBytes,
                  Texel texel)
{
    for (UINT y = 0; y < SKYBOX_TEX_SIZE; ++y)
    {
        const uint8_t* sourceRow = image.bits + size_t(NearestSource(y, image.height)) * size_t(image.pitch);
        uint8_t* row = face.bits + size_t(y) * size_t(face.pitch);
        for (UINT x = 0; x < SKYBOX_TEX_SIZE; ++x)
            texel(row + size_t(x) * faceBytes,
                  sourceRow + size_t(NearestSource(x, image.width)) * sourceBytes);
    }
}
} // namespace

bool FillHalfFloatFace(const SSkyImage& image, const SSkyFace& face)
{
    if (!HasTexels(image, face))
        return false;
    if (IsColourImage(image))
    {
        // A8R8G8B8 lies in memory as blue, green, red, alpha; the face as
        // red, green, blue, alpha.
        const std::array<uint16_t, 256>& halves = ByteHalves();
        const bool alpha = image.format == D3DFMT_A8R8G8B8;
        ForEachTexel(image, face, 4, kHalfTexelBytes,
                     [&](uint8_t* out, const uint8_t* in)
                     {
                         const uint16_t texel[4] = {halves[in[2]], halves[in[1]], halves[in[0]],
                                                    halves[alpha ? in[3] : 255]};
                         std::memcpy(out, texel, sizeof(texel));
                     });
        return true;
    }
    if (image.format == D3DFMT_A32B32G32R32F)
    {
        ForEachTexel(image, face, 16, kHalfTexelBytes,
                     [](uint8_t* out, const uint8_t* in)
                     {
                         float texel[4];
                         std::memcpy(texel, in, sizeof(texel));
                         D3DXFLOAT16 halves[4];
                         D3DXFloat32To16Array(halves, texel, 4);
                         std::memcpy(out, halves, sizeof(halves));
                     });
        return true;
    }
    return false;
}

bool FillColourFace(const SSkyImage& image, const SSkyFace& face)
{
    if (!HasTexels(image, face) || !IsColourImage(image))
        return false;
    ForEachTexel(image, face, 4, 4, [](uint8_t* out, const uint8_t* in) { std::memcpy(out, in, 4); });
    return true;
}

bool FillRawHalfFace(const uint8_t* file, size_t size, const SSkyFace& face)
{
    if (!file || !face.bits || size < kRawFaceBytes)
        return false;
    const uint8_t* texels = file + kRawFaceHeaderBytes;
    for (size_t r = 0; r < SKYBOX_TEX_SIZE; ++r)
    {
        uint8_t* row = face.bits + r * size_t(face.pitch);
        for (size_t c = 0; c < SKYBOX_TEX_SIZE; ++c)
            std::memcpy(row + c * kHalfTexelBytes, texels + (r * kRawFaceWidth + 2 * c) * kHalfTexelBytes,
                        kHalfTexelBytes);
    }
    return true;
}
