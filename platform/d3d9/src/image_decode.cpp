#include "image_decode.h"

#include "logging.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <climits>
#include <cstring>

namespace
{
D3DXIMAGE_FILEFORMAT FileFormatOf(const uint8_t* data, size_t length)
{
    if (length >= 2 && data[0] == 'B' && data[1] == 'M')
        return D3DXIFF_BMP;
    if (length >= 8 && std::memcmp(data, "\x89PNG", 4) == 0)
        return D3DXIFF_PNG;
    if (length >= 2 && data[0] == 0xFF && data[1] == 0xD8)
        return D3DXIFF_JPG;
    return D3DXIFF_TGA;
}

uint32_t Read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t Read16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

struct SBmpHeader
{
    uint64_t offset = 0, width = 0, height = 0, bits = 0, compression = 0;
    bool topDown = false;
};

bool ReadBmpHeader(const uint8_t* data, size_t length, SBmpHeader& h)
{
    if (length < 26)
        return false;
    h.offset = Read32(data + 10);
    const uint32_t headerSize = Read32(data + 14);
    if (headerSize == 12)
    {
        h.width = Read16(data + 18);
        h.height = Read16(data + 20);
        h.bits = Read16(data + 24);
        return true;
    }
    if (length < 34)
        return false;
    h.width = Read32(data + 18);
    const int32_t signedHeight = int32_t(Read32(data + 22));
    h.topDown = signedHeight < 0;
    h.height = h.topDown ? uint64_t(-int64_t(signedHeight)) : uint64_t(signedHeight);
    h.bits = Read16(data + 28);
    h.compression = Read32(data + 30);
    return true;
}

// The BMP decoder reads missing bytes as zero, so a truncated file would
// load as a partly black image: an uncompressed BMP must hold every row
// its header describes.
bool BmpHoldsItsPixels(size_t length, const SBmpHeader& h)
{
    // Only uncompressed and bit-field rows are read (the reader has no
    // run-length decoder), so every row's bytes must be in the file;
    // otherwise a few bytes could claim an image of any size.
    if (h.compression != 0 && h.compression != 3)
        return false;
    if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
        return false;
    if (h.width == 0 || h.height == 0 || h.width > 16384 || h.height > 16384)
        return false;
    const uint64_t pitch = (h.width * h.bits + 31) / 32 * 4;
    return h.offset <= length && pitch * h.height <= length - h.offset;
}

// A 32-bit uncompressed BMP loads as X8R8G8B8 with its fourth byte as
// stored (readers of the locked texels may give it a meaning; sampling
// reads alpha 1). The general decoder would turn an all-zero fourth byte
// into 255, so these rows are copied here. The caller has checked the size.
void CopyBmp32(const uint8_t* data, const SBmpHeader& h, SDecodedImage& image)
{
    image.width = UINT(h.width);
    image.height = UINT(h.height);
    image.hasAlpha = false;
    image.texels.resize(size_t(h.width) * size_t(h.height));
    for (uint64_t y = 0; y < h.height; ++y)
    {
        const uint8_t* row = data + h.offset + (h.topDown ? y : h.height - 1 - y) * h.width * 4;
        for (uint64_t x = 0; x < h.width; ++x)
            image.texels[size_t(y * h.width + x)] = Read32(row + x * 4);
    }
}
} // namespace

bool DecodeImage(const uint8_t* data, size_t length, const wchar_t* name, SDecodedImage& image)
{
    image = SDecodedImage();
    if (!data)
        return false;
    if (length >= 4 && std::memcmp(data, "DDS ", 4) == 0)
    {
        image.fileFormat = D3DXIFF_DDS;
        image.isDDS = true;
        if (!ParseDDS(data, length, image.dds))
        {
            LogPrintf(LogLevel::Error, "D3DXCreateTextureFromFile: %ls is not a valid DDS file", name);
            return false;
        }
        image.width = image.dds.width;
        image.height = image.dds.height;
        return true;
    }
    if (FileFormatOf(data, length) == D3DXIFF_BMP)
    {
        SBmpHeader header;
        if (!ReadBmpHeader(data, length, header) || !BmpHoldsItsPixels(length, header))
        {
            LogPrintf(LogLevel::Error, "D3DXCreateTextureFromFile: %ls is a truncated or oversized BMP",
                      name);
            return false;
        }
        if (header.bits == 32 && header.compression == 0)
        {
            image.fileFormat = D3DXIFF_BMP;
            CopyBmp32(data, header, image);
            return true;
        }
    }
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels =
        length <= size_t(INT_MAX) ? stbi_load_from_memory(data, int(length), &w, &h, &channels, 4) : nullptr;
    if (!pixels || w <= 0 || h <= 0 || w > 16384 || h > 16384)
    {
        const char* reason = stbi_failure_reason();
        LogPrintf(LogLevel::Error, "D3DXCreateTextureFromFile: %ls is not a readable image (%s)", name,
                  pixels ? "too large" : reason ? reason : "too large");
        stbi_image_free(pixels);
        return false;
    }
    image.fileFormat = FileFormatOf(data, length);
    image.width = UINT(w);
    image.height = UINT(h);
    image.hasAlpha = channels == 2 || channels == 4;
    image.texels.resize(size_t(w) * size_t(h));
    for (size_t i = 0; i < image.texels.size(); ++i)
    {
        const stbi_uc* p = pixels + i * 4;
        image.texels[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    stbi_image_free(pixels);
    return true;
}
