// DecodeImage: the format is told from the first bytes, then the reader
// of that format runs. BMP files go through stb_image once their header
// has been checked here; PNG, JPEG and TGA have readers of their own
// (image_readers.h), DDS its parser (dds_reader.h).
#include "image_decode.h"

#include "image_readers.h"
#include "logging.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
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
    if (length >= 4 && std::memcmp(data, "DDS ", 4) == 0)
        return D3DXIFF_DDS;
    if (length >= 2 && data[0] == 'B' && data[1] == 'M')
        return D3DXIFF_BMP;
    if (length >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        return D3DXIFF_PNG;
    if (length >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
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
bool BmpHoldsItsPixels(size_t length, const SBmpHeader& h, const wchar_t* name, const SImageLimits& limits)
{
    // Only uncompressed and bit-field rows are read (the reader has no
    // run-length decoder), so every row's bytes must be in the file;
    // otherwise a few bytes could claim an image of any size.
    if ((h.compression != 0 && h.compression != 3) ||
        (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32))
    {
        LogImageFault(name, "BMP", "is compressed or of a depth that is not read");
        return false;
    }
    if (h.offset > length)
    {
        LogImageFault(name, "BMP", "has its pixels past the end of the file");
        return false;
    }
    const uint64_t pitch = (h.width * h.bits + 31) / 32 * 4;
    return CheckImageSize(name, "BMP", h.width, h.height, h.offset + pitch * h.height, length, limits);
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

bool ReadBMP(const uint8_t* data, size_t length, const wchar_t* name, const SImageLimits& limits,
             SDecodedImage& image)
{
    SBmpHeader header;
    if (!ReadBmpHeader(data, length, header))
    {
        LogImageFault(name, "BMP", "is shorter than its header");
        return false;
    }
    if (!BmpHoldsItsPixels(length, header, name, limits))
        return false;
    if (header.bits == 32 && header.compression == 0)
    {
        CopyBmp32(data, header, image);
        return true;
    }
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels =
        length <= size_t(INT_MAX) ? stbi_load_from_memory(data, int(length), &w, &h, &channels, 4) : nullptr;
    if (!pixels || w <= 0 || h <= 0 || UINT(w) > limits.maxWidth || UINT(h) > limits.maxHeight)
    {
        const char* reason = stbi_failure_reason();
        LogImageFault(name, "BMP",
                      pixels   ? "is larger than the device's textures"
                      : reason ? reason
                               : "is unreadable");
        stbi_image_free(pixels);
        return false;
    }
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
} // namespace

bool CheckImageSize(const wchar_t* name, const char* format, uint64_t width, uint64_t height,
                    uint64_t leastBytes, size_t length, const SImageLimits& limits)
{
    if (width == 0 || height == 0 || width > limits.maxWidth || height > limits.maxHeight)
    {
        LogPrintf(LogLevel::Error,
                  "D3DXCreateTextureFromFile: %ls: %s of %llux%llu is empty or larger than the device's "
                  "%ux%u textures",
                  name, format, static_cast<unsigned long long>(width),
                  static_cast<unsigned long long>(height), limits.maxWidth, limits.maxHeight);
        return false;
    }
    if (leastBytes > length)
    {
        LogPrintf(
            LogLevel::Error,
            "D3DXCreateTextureFromFile: %ls: %s of %llux%llu needs at least %llu bytes; the file has %zu "
            "(truncated or damaged)",
            name, format, static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
            static_cast<unsigned long long>(leastBytes), length);
        return false;
    }
    return true;
}

void LogImageFault(const wchar_t* name, const char* format, const char* fault)
{
    LogPrintf(LogLevel::Error, "D3DXCreateTextureFromFile: %ls: %s %s", name, format, fault);
}

bool DecodeImage(const uint8_t* data, size_t length, const wchar_t* name, const SImageLimits& limits,
                 SDecodedImage& image)
{
    image = SDecodedImage();
    if (!data)
        return false;
    bool ok = false;
    const D3DXIMAGE_FILEFORMAT format = FileFormatOf(data, length);
    switch (format)
    {
    case D3DXIFF_DDS:
        if (!ParseDDS(data, length, image.dds))
        {
            LogImageFault(name, "DDS", "is not a valid DDS file");
            return false;
        }
        // The levels stay in the file's data: no pixel memory is made here.
        ok = CheckImageSize(name, "DDS", image.dds.width, image.dds.height, 0, length, limits);
        image.isDDS = ok;
        image.width = image.dds.width;
        image.height = image.dds.height;
        break;
    case D3DXIFF_BMP:
        ok = ReadBMP(data, length, name, limits, image);
        break;
    case D3DXIFF_PNG:
        ok = ReadPNG(data, length, name, limits, image);
        break;
    case D3DXIFF_JPG:
        ok = ReadJPEG(data, length, name, limits, image);
        break;
    default:
        ok = ReadTGA(data, length, name, limits, image);
        break;
    }
    if (!ok)
    {
        image = SDecodedImage();
        return false;
    }
    image.fileFormat = format;
    return true;
}
