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

// The BMP decoder reads missing bytes as zero, so a truncated file would
// load as a partly black image: an uncompressed BMP must hold every row
// its header describes.
bool BmpHoldsItsPixels(const uint8_t* data, size_t length)
{
    if (length < 26)
        return false;
    const uint64_t offset = Read32(data + 10);
    const uint32_t headerSize = Read32(data + 14);
    uint64_t width = 0, height = 0, bits = 0, compression = 0;
    if (headerSize == 12)
    {
        width = Read16(data + 18);
        height = Read16(data + 20);
        bits = Read16(data + 24);
    }
    else
    {
        if (length < 34)
            return false;
        width = Read32(data + 18);
        const int32_t signedHeight = int32_t(Read32(data + 22));
        height = signedHeight < 0 ? uint64_t(-int64_t(signedHeight)) : uint64_t(signedHeight);
        bits = Read16(data + 28);
        compression = Read32(data + 30);
    }
    // Only uncompressed and bit-field rows are read (the reader has no
    // run-length decoder), so every row's bytes must be in the file;
    // otherwise a few bytes could claim an image of any size.
    if (compression != 0 && compression != 3)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    if (width == 0 || height == 0 || width > 16384 || height > 16384)
        return false;
    const uint64_t pitch = (width * bits + 31) / 32 * 4;
    return offset <= length && pitch * height <= length - offset;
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
    if (FileFormatOf(data, length) == D3DXIFF_BMP && !BmpHoldsItsPixels(data, length))
    {
        LogPrintf(LogLevel::Error, "D3DXCreateTextureFromFile: %ls is a truncated or oversized BMP", name);
        return false;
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
