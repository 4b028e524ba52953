// Reference frames as P3 PPM text.
#include "reference_frame.h"

#include <cstdlib>
#include <fstream>

// pixels must hold at least width * height entries. Alpha is not stored: 0x80102030 is written as
// "16 32 48", and ReadPpm returns it as 0xFF102030.
bool WritePpm(const std::string& path, const std::vector<uint32_t>& pixels, UINT width, UINT height)
{
    std::ofstream out(path);
    out << "P3\n" << width << " " << height << "\n255\n";
    for (UINT y = 0; y < height; ++y)
    {
        for (UINT x = 0; x < width; ++x)
        {
            const uint32_t c = pixels[size_t(y) * width + x];
            out << ((c >> 16) & 0xFF) << " " << ((c >> 8) & 0xFF) << " " << (c & 0xFF)
                << (x + 1 < width ? " " : "");
        }
        out << "\n";
    }
    return bool(out);
}

std::vector<uint32_t> ReadPpm(const std::string& path, UINT width, UINT height)
{
    std::ifstream in(path);
    std::string magic;
    UINT w = 0, h = 0, maxValue = 0;
    in >> magic >> w >> h >> maxValue;
    std::vector<uint32_t> pixels;
    if (!in || magic != "P3" || w != width || h != height || maxValue != 255)
        return pixels;
    pixels.resize(size_t(w) * h);
    for (uint32_t& p : pixels)
    {
        UINT r = 0, g = 0, b = 0;
        in >> r >> g >> b;
        p = 0xFF000000u | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
    }
    // A file that ends early or holds something other than a number fails the stream; the caller
    // then gets an empty vector and not half a frame.
    if (!in)
        pixels.clear();
    return pixels;
}

size_t CountDifferentPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance)
{
    size_t off = 0;
    // Alpha is not compared. With a tolerance of 3, channels of 16 and 19 still match, while 16
    // and 20 differ. The break counts a pixel once, however many of its channels are off.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int shift : {16, 8, 0})
            if (std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)) > tolerance)
            {
                ++off;
                break;
            }
    return off;
}
