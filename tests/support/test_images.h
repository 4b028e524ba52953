// Small image files that tests write into their scratch roots. Header
// only.
#pragma once

#include <cstdint>
#include <string>

// A w x h 24-bit BMP of one colour (0xRRGGBB).
inline std::string SolidBmp(uint32_t w, uint32_t h, uint32_t rgb)
{
    const uint32_t pitch = (w * 3 + 3) & ~3u;
    std::string out(54 + size_t(pitch) * h, '\0');
    auto put32 = [&](size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out[at + size_t(i)] = char(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, uint32_t(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    out[26] = 1;
    out[28] = 24;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const size_t at = 54 + size_t(y) * pitch + size_t(x) * 3;
            out[at] = char(rgb);
            out[at + 1] = char(rgb >> 8);
            out[at + 2] = char(rgb >> 16);
        }
    return out;
}
