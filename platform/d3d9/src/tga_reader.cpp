// TGA files.
//
// Layout (little-endian): an 18-byte header, an image id of the length the
// header gives, a colour map, then the pixels.
//   0 id length, 1 colour map type (0 none, 1 present), 2 image type
//   (1 colour-mapped, 2 true-colour, 3 grey; 9, 10, 11 the same run-length
//   encoded), 3-4 first map index, 5-6 map length, 7 map entry bits
//   (15, 16, 24, 32), 8-11 origin (unused), 12-13 width, 14-15 height,
//   16 pixel bits, 17 descriptor (bits 0-3 alpha bits, bit 4 right to left,
//   bit 5 top row first).
// Pixels are B, G, R[, A] bytes (24, 32 bits), A1R5G5B5 words (15, 16),
// grey bytes (8) or grey and alpha (16), or map indices (8 or 16 bits).
// A run-length packet is a byte n, then one pixel repeated (n & 0x7F) + 1
// times when bit 7 is set, else (n & 0x7F) + 1 raw pixels; packets may run
// across rows.
//
// Size check: raw pixels need width * height * bytes per pixel; run-length
// pixels at least one packet (a byte and a pixel) for every 128 of them.
#include "image_readers.h"

#include <algorithm>

namespace
{
constexpr size_t kHeaderBytes = 18;
constexpr uint64_t kMaxRun = 128;

struct STgaHeader
{
    unsigned idLength, mapType, type, mapFirst, mapLength, mapBits, width, height, bits, descriptor;
};

unsigned Read16(const uint8_t* p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

// A pixel of `bits` bits at p as an A8R8G8B8 word. 15- and 16-bit pixels
// keep their top bit as alpha only when the descriptor gives one alpha bit.
uint32_t Texel(const uint8_t* p, unsigned bits, bool grey, bool alphaBit)
{
    if (grey)
        return bits == 8 ? 0xFF000000u | p[0] * 0x010101u : uint32_t(p[1]) << 24 | p[0] * 0x010101u;
    switch (bits)
    {
    case 15:
    case 16:
    {
        const unsigned v = Read16(p);
        auto wide = [](unsigned five) { return (five << 3) | (five >> 2); };
        const uint32_t a = alphaBit && !(v & 0x8000) ? 0 : 0xFF;
        return a << 24 | wide((v >> 10) & 31) << 16 | wide((v >> 5) & 31) << 8 | wide(v & 31);
    }
    case 24:
        return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    default:
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
}

bool ValidDepth(unsigned bits)
{
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// The fault of a header that is not one this reader takes, or null.
const char* HeaderFault(const STgaHeader& h)
{
    // 1, 2, 3 plain; the same plus 8 run-length encoded.
    const unsigned kind = h.type & ~8u;
    if (kind < 1 || kind > 3 || h.mapType > 1)
        return "is not an image file (neither TGA nor any other known format)";
    if (kind == 1 &&
        (h.mapType != 1 || h.mapLength == 0 || !ValidDepth(h.mapBits) || (h.bits != 8 && h.bits != 16)))
        return "has a colour map that is missing or of a depth that is not read";
    if (kind == 2 && !ValidDepth(h.bits))
        return "has a pixel depth that is not read";
    if (kind == 3 && h.bits != 8 && h.bits != 16)
        return "has a grey depth that is not read";
    if (h.mapType == 1 && kind != 1 && h.mapLength != 0 && !ValidDepth(h.mapBits))
        return "has a colour map of a depth that is not read";
    return nullptr;
}
} // namespace

bool ReadTGA(const uint8_t* data, size_t length, const wchar_t* name, const SImageLimits& limits,
             SDecodedImage& image)
{
    if (length < kHeaderBytes)
    {
        LogImageFault(name, "TGA", "is shorter than its header (or not an image file)");
        return false;
    }
    const STgaHeader h{data[0], data[1],           data[2],           Read16(data + 3), Read16(data + 5),
                       data[7], Read16(data + 12), Read16(data + 14), data[16],         data[17]};
    if (const char* fault = HeaderFault(h))
    {
        LogImageFault(name, "TGA", fault);
        return false;
    }
    const bool mapped = (h.type & ~8u) == 1, grey = (h.type & ~8u) == 3, packed = (h.type & 8) != 0;
    const size_t pixelBytes = (h.bits + 7) / 8;
    const size_t entryBytes = (h.mapBits + 7) / 8;
    const size_t mapBytes = h.mapType == 1 ? size_t(h.mapLength) * entryBytes : 0;
    const uint64_t pixels = uint64_t(h.width) * h.height;
    const uint64_t start = kHeaderBytes + h.idLength + mapBytes;
    const uint64_t least =
        start + (packed ? (pixels + kMaxRun - 1) / kMaxRun * (1 + pixelBytes) : pixels * pixelBytes);
    if (!CheckImageSize(name, "TGA", h.width, h.height, least, length, limits))
        return false;

    // The colour map as texels, indexed from mapFirst.
    const uint8_t* map = data + kHeaderBytes + h.idLength;
    const bool alphaBit = (h.descriptor & 15) == 1;
    std::vector<uint32_t> palette;
    if (mapped)
        for (size_t i = 0; i < h.mapLength; ++i)
            palette.push_back(Texel(map + i * entryBytes, h.mapBits, false, alphaBit));

    image.width = h.width;
    image.height = h.height;
    image.hasAlpha = (mapped ? h.mapBits : h.bits) == 32 || (grey && h.bits == 16) ||
                     (alphaBit && (mapped ? h.mapBits : h.bits) == 16);
    image.texels.resize(size_t(pixels));
    const uint8_t* at = data + start;
    const uint8_t* const end = data + length;
    // The texel of the pixel at `p`, or false for a map index outside the map.
    auto decode = [&](const uint8_t* p, uint32_t& texel)
    {
        if (!mapped)
        {
            texel = Texel(p, h.bits, grey, alphaBit);
            return true;
        }
        const unsigned index = h.bits == 8 ? p[0] : Read16(p);
        if (index < h.mapFirst || index - h.mapFirst >= palette.size())
            return false;
        texel = palette[index - h.mapFirst];
        return true;
    };
    size_t n = 0;
    while (n < pixels)
    {
        size_t count = 1;
        bool run = false;
        if (packed)
        {
            if (at == end)
                break;
            count = (*at & 0x7Fu) + 1u;
            run = (*at & 0x80u) != 0;
            ++at;
        }
        // A packet that runs past the last pixel is cut there.
        count = std::min<size_t>(count, size_t(pixels - n));
        const size_t bytes = run ? pixelBytes : count * pixelBytes;
        if (size_t(end - at) < bytes)
            break;
        for (size_t i = 0; i < count; ++i, ++n)
            if (!decode(at + (run ? 0 : i * pixelBytes), image.texels[n]))
            {
                LogImageFault(name, "TGA", "has a colour index outside its colour map");
                return false;
            }
        at += bytes;
    }
    if (n < pixels)
    {
        LogImageFault(name, "TGA", "is truncated (its pixels end early)");
        return false;
    }
    // Rows are stored bottom first unless bit 5 says otherwise; bit 4
    // stores each row right to left.
    const size_t w = h.width;
    if (!(h.descriptor & 0x20))
        for (size_t y = 0; y < h.height / 2; ++y)
            std::swap_ranges(image.texels.begin() + y * w, image.texels.begin() + (y + 1) * w,
                             image.texels.end() - (y + 1) * w);
    if (h.descriptor & 0x10)
        for (size_t y = 0; y < h.height; ++y)
            std::reverse(image.texels.begin() + y * w, image.texels.begin() + (y + 1) * w);
    return true;
}
