// mkdevtex: writes the renderer's made textures into a game root.
//   mkdevtex ROOT
// ROOT/engine/dev/noshadow.dds: the cube a light without a shadow cube of
// its own uses; six 256 x 256 R32F faces, one level, every texel a
// distance (2000) beyond the far plane (1000) of the light cubes, so
// nothing is ever in its shadow.
// ROOT/dev/noisessao.dds: the noise texture of the "\dev\noisessao"
// material (bound on sampler stage 7): 64 x 64 A8R8G8B8, each texel a
// random unit vector (x, y, z mapped from -1..1 to 0..255 in R, G, B) and
// a random alpha, from a fixed seed so that every build writes the same
// bytes.
//
// ROOT/engine/dev/skybox/sky_side.dds, sky_top.dds, sky_bottom.dds: the
// faces of the fallback sky (engine/dev/skybox/sky_.txt names them), 256 x
// 256 A8R8G8B8 images of a clear sky: each texel's colour follows the
// height of its direction on the cube, from the zenith's blue through a
// pale horizon to a dark ground. The four side faces share one image.
//
// Every file is DDS as Direct3D 9 reads them: "DDS ", a 124-byte header,
// then the faces (or the one image) top row first. Exits 1 with a message
// when a file cannot be written.
#include "tool_files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kFlagCaps = 0x1, kFlagHeight = 0x2, kFlagWidth = 0x4, kFlagPitch = 0x8,
                   kFlagPixelFormat = 0x1000;
constexpr uint32_t kPixelFourCC = 0x4, kPixelRGB = 0x40, kPixelAlphaPixels = 0x1;
constexpr uint32_t kCapsTexture = 0x1000, kCapsComplex = 0x8;
constexpr uint32_t kCaps2Cubemap = 0x200, kCaps2AllFaces = 0xFC00;
constexpr uint32_t kFormatR32F = 114; // D3DFMT_R32F, stored as its own code

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// The header of a one-level image of width x height texels of `bits` bits.
std::vector<uint8_t> Header(uint32_t width, uint32_t height, uint32_t bits, bool cube, bool fourCC,
                            uint32_t fourCCCode)
{
    std::vector<uint8_t> out;
    Put32(out, 0x20534444); // "DDS "
    Put32(out, 124);
    Put32(out, kFlagCaps | kFlagHeight | kFlagWidth | kFlagPitch | kFlagPixelFormat);
    Put32(out, height);
    Put32(out, width);
    Put32(out, width * bits / 8); // pitch
    Put32(out, 0);                // depth
    Put32(out, 1);                // one level
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);
    Put32(out, 32); // pixel format size
    if (fourCC)
    {
        Put32(out, kPixelFourCC);
        Put32(out, fourCCCode);
        for (int i = 0; i < 5; ++i)
            Put32(out, 0);
    }
    else
    {
        Put32(out, kPixelRGB | kPixelAlphaPixels);
        Put32(out, 0);
        Put32(out, bits);
        Put32(out, 0x00FF0000);
        Put32(out, 0x0000FF00);
        Put32(out, 0x000000FF);
        Put32(out, 0xFF000000);
    }
    Put32(out, kCapsTexture | (cube ? kCapsComplex : 0));
    Put32(out, cube ? kCaps2Cubemap | kCaps2AllFaces : 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    return out;
}

std::vector<uint8_t> NoShadowCube()
{
    constexpr uint32_t edge = 256;
    constexpr float distance = 2000.0f;
    std::vector<uint8_t> out = Header(edge, edge, 32, true, true, kFormatR32F);
    uint32_t bits;
    std::memcpy(&bits, &distance, sizeof(bits));
    for (uint32_t i = 0; i < 6 * edge * edge; ++i)
        Put32(out, bits);
    return out;
}

std::vector<uint8_t> NoiseTexture()
{
    constexpr uint32_t edge = 64;
    std::vector<uint8_t> out = Header(edge, edge, 32, false, false, 0);
    uint32_t state = 0x2545F491u; // fixed seed
    auto next = [&state]()
    {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24); // 0..1
    };
    for (uint32_t i = 0; i < edge * edge; ++i)
    {
        float x, y, z, length;
        do
        {
            x = next() * 2.0f - 1.0f;
            y = next() * 2.0f - 1.0f;
            z = next() * 2.0f - 1.0f;
            length = std::sqrt(x * x + y * y + z * z);
        } while (length < 0.01f || length > 1.0f);
        auto channel = [](float v) { return uint32_t(std::lround((v * 0.5f + 0.5f) * 255.0f)); };
        const uint32_t alpha = uint32_t(next() * 255.0f);
        Put32(out, alpha << 24 | channel(x / length) << 16 | channel(y / length) << 8 | channel(z / length));
    }
    return out;
}
// The fallback sky. Face texel (x, y) of a cube face looks along
// (s, t) = ((x + 0.5) / edge * 2 - 1, (y + 0.5) / edge * 2 - 1): a side
// face along (1, -t, -s) (the others turned about the vertical axis: the
// same height), the top along (s, 1, t), the bottom along (s, -1, -t).
enum class SkyFace
{
    Side,
    Top,
    Bottom,
};

uint32_t SkyColour(float height)
{
    const float zenith[3] = {0.25f, 0.45f, 0.85f}, horizon[3] = {0.78f, 0.86f, 0.95f},
                ground[3] = {0.33f, 0.31f, 0.28f};
    const float* far = height >= 0.0f ? zenith : ground;
    const float k = height >= 0.0f ? std::sqrt(height) : std::min(1.0f, -height * 4.0f);
    uint32_t colour = 0xFF000000u;
    for (int c = 0; c < 3; ++c)
    {
        const float v = horizon[c] + (far[c] - horizon[c]) * k;
        colour |= uint32_t(std::lround(v * 255.0f)) << (16 - 8 * c);
    }
    return colour;
}

std::vector<uint8_t> SkyFaceImage(SkyFace face)
{
    constexpr uint32_t edge = 256;
    std::vector<uint8_t> out = Header(edge, edge, 32, false, false, 0);
    for (uint32_t y = 0; y < edge; ++y)
        for (uint32_t x = 0; x < edge; ++x)
        {
            const float s = (float(x) + 0.5f) / float(edge) * 2.0f - 1.0f;
            const float t = (float(y) + 0.5f) / float(edge) * 2.0f - 1.0f;
            const float up = face == SkyFace::Side ? -t : face == SkyFace::Top ? 1.0f : -1.0f;
            const float length = std::sqrt(1.0f + s * s + t * t);
            Put32(out, SkyColour(up / length));
        }
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: mkdevtex ROOT\n");
        return 2;
    }
    const std::string root = argv[1];
    const std::string sky = root + "/engine/dev/skybox/";
    const std::string files[] = {root + "/engine/dev/noshadow.dds", root + "/dev/noisessao.dds",
                                 sky + "sky_side.dds", sky + "sky_top.dds", sky + "sky_bottom.dds"};
    const std::vector<uint8_t> contents[] = {NoShadowCube(), NoiseTexture(), SkyFaceImage(SkyFace::Side),
                                             SkyFaceImage(SkyFace::Top), SkyFaceImage(SkyFace::Bottom)};
    static_assert(std::size(files) == std::size(contents));
    for (size_t i = 0; i < std::size(files); ++i)
        if (!WriteToolOutput(files[i], contents[i]))
        {
            std::fprintf(stderr, "mkdevtex: %s cannot be written\n", files[i].c_str());
            return 1;
        }
    return 0;
}
