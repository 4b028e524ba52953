// mktexture: writes a texture image (32-bit TGA) from a text description.
//   mktexture DESCRIPTION OUTPUT.tga
// The description is a script in the system's script form; every key is
// optional and they apply in this order:
//   size     64 64            width and height in texels (1 to 4096)
//   fill     200 200 200 255  the base colour, R G B A (0-255)
//   checker  8  120 120 120 255   squares of that edge in a second colour
//   stripes  4  80 80 80 255      horizontal stripes of that height, every
//                                 second one in the colour
//   border   2  40 40 40 255      a frame of that width
//   noise    12               each texel's R, G and B moved by up to that
//                             amount, from a fixed seed (the same bytes on
//                             every build)
// Exits 1 with a message on any fault.
#include "ScriptXP.h"
#include "logging.h"
#include "tool_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
struct Description
{
    int size[2] = {64, 64};
    int fill[4] = {255, 255, 255, 255};
    int checker[5] = {};
    int stripes[5] = {};
    int border[5] = {};
    int noise = 0;
};

int Fail(const char* file, const std::string& what)
{
    std::fprintf(stderr, "mktexture: %s: %s\n", file, what.c_str());
    return 1;
}

uint32_t Colour(const int* rgba)
{
    auto c = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
    return (c(rgba[3]) << 24) | (c(rgba[0]) << 16) | (c(rgba[1]) << 8) | c(rgba[2]);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: mktexture DESCRIPTION OUTPUT.tga\n");
        return 1;
    }
    LogSetLevel(LogLevel::Warning);
    std::string source;
    if (!ReadToolInput(argv[1], source))
        return Fail(argv[1], "cannot be read");

    Description d;
    CScriptXP script;
    script.addGlobal(-1, "size", d.size, 4, 2, "%d");
    script.addGlobal(-1, "fill", d.fill, 4, 4, "%d");
    script.addGlobal(-1, "checker", d.checker, 4, 5, "%d");
    script.addGlobal(-1, "stripes", d.stripes, 4, 5, "%d");
    script.addGlobal(-1, "border", d.border, 4, 5, "%d");
    script.addGlobal(-1, "noise", &d.noise, 4, 1, "%d");
    if (script.ParseText(source.data(), source.size(), argv[1]) != 0)
        return Fail(argv[1], "the description does not parse");
    const int w = d.size[0], h = d.size[1];
    if (w < 1 || h < 1 || w > 4096 || h > 4096)
        return Fail(argv[1], "size must be 1 to 4096 texels each way");

    std::vector<uint32_t> texels(size_t(w) * size_t(h), Colour(d.fill));
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            uint32_t& t = texels[size_t(y) * size_t(w) + size_t(x)];
            if (d.checker[0] > 0 && ((x / d.checker[0]) + (y / d.checker[0])) % 2 == 1)
                t = Colour(d.checker + 1);
            if (d.stripes[0] > 0 && (y / d.stripes[0]) % 2 == 1)
                t = Colour(d.stripes + 1);
            if (d.border[0] > 0 &&
                (x < d.border[0] || y < d.border[0] || x >= w - d.border[0] || y >= h - d.border[0]))
                t = Colour(d.border + 1);
            if (d.noise > 0)
            {
                seed = seed * 1664525u + 1013904223u;
                const int delta = int((seed >> 16) % uint32_t(2 * d.noise + 1)) - d.noise;
                int rgba[4] = {int((t >> 16) & 0xFF) + delta, int((t >> 8) & 0xFF) + delta,
                               int(t & 0xFF) + delta, int(t >> 24)};
                t = Colour(rgba);
            }
        }

    // TGA: uncompressed true colour, 32 bits, top-left origin (descriptor
    // bit 5), 8 alpha bits; texels as B, G, R, A.
    std::vector<uint8_t> out(18, 0);
    out[2] = 2;
    out[12] = uint8_t(w);
    out[13] = uint8_t(w >> 8);
    out[14] = uint8_t(h);
    out[15] = uint8_t(h >> 8);
    out[16] = 32;
    out[17] = 0x20 | 8;
    for (uint32_t t : texels)
        for (int shift : {0, 8, 16, 24})
            out.push_back(uint8_t(t >> shift));
    if (!WriteToolOutput(argv[2], out))
        return Fail(argv[2], "cannot be written");
    return 0;
}
