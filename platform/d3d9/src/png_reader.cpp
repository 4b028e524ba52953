// PNG files through libpng, read from memory.
//
// libpng reports errors by a long jump to the point set with setjmp. The
// function that sets it (ReadPNGRows) keeps everything that must survive
// the jump in the caller's SPngRead, and holds no object with a
// destructor, so a jump skips nothing that needs cleaning up.
//
// Size check: IHDR gives the size before any pixel memory exists. The
// rows are deflate-compressed, and deflate turns one byte into at most
// 1032 (a 258-byte match coded in two bits), so a file of N bytes holds at
// most 1032 * N bytes of filtered rows (one filter byte per row plus the
// packed samples; an interlaced image has more, never fewer). A header
// that claims more than that is refused before anything is allocated.
#include "image_readers.h"

#include "logging.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace
{
constexpr uint64_t kDeflateMaxRatio = 1032;

// Ancillary chunks that are skipped unread (the image is taken as it is
// stored: no gamma, colour profile or text), so that none of them costs
// memory or decompression.
constexpr png_byte kIgnoredChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0"
                                      "sCAL\0sPLT\0sRGB\0sTER\0tEXt\0tIME\0zTXt";

struct SPngRead
{
    const uint8_t* data;
    size_t length;
    size_t at;
    const wchar_t* name;
    const SImageLimits* limits;
    SDecodedImage* image;
    std::vector<png_bytep> rows;
    png_structp png;
    png_infop info;
    char fault[160];
};

void PngError(png_structp png, png_const_charp message)
{
    SPngRead* read = static_cast<SPngRead*>(png_get_error_ptr(png));
    std::snprintf(read->fault, sizeof read->fault, "is damaged (%s)", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp png, png_const_charp message)
{
    const SPngRead* read = static_cast<const SPngRead*>(png_get_error_ptr(png));
    LogPrintf(LogLevel::Debug, "D3DXCreateTextureFromFile: %ls: PNG: %s", read->name, message);
}

void PngReadData(png_structp png, png_bytep out, size_t count)
{
    SPngRead* read = static_cast<SPngRead*>(png_get_io_ptr(png));
    if (count > read->length - read->at)
    {
        std::snprintf(read->fault, sizeof read->fault, "is truncated (it ends inside a chunk)");
        png_longjmp(png, 1);
    }
    std::memcpy(out, read->data + read->at, count);
    read->at += count;
}

// Reads the header, checks the size, then decodes every row into the
// image. False with read.fault set (or the size check logged) on failure.
bool ReadPNGRows(SPngRead& read)
{
    if (setjmp(png_jmpbuf(read.png)))
        return false;
    png_structp png = read.png;
    png_infop info = read.info;
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, int(sizeof kIgnoredChunks / 5));
    png_set_read_fn(png, &read, PngReadData);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    const uint64_t rowBytes = (uint64_t(width) * png_get_channels(png, info) * uint64_t(depth) + 7) / 8;
    const uint64_t filtered = uint64_t(height) * (rowBytes + 1);
    if (!CheckImageSize(read.name, "PNG", width, height, (filtered + kDeflateMaxRatio - 1) / kDeflateMaxRatio,
                        read.length, *read.limits))
    {
        read.fault[0] = '\0';
        return false;
    }

    // Every type becomes 8-bit B, G, R, A.
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (depth == 16)
        png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (transparency)
        png_set_tRNS_to_alpha(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
    {
        std::snprintf(read.fault, sizeof read.fault, "has a layout that is not read");
        return false;
    }

    SDecodedImage& image = *read.image;
    image.width = width;
    image.height = height;
    image.hasAlpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
    image.texels.resize(size_t(width) * height);
    read.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        read.rows[y] = reinterpret_cast<png_bytep>(image.texels.data() + size_t(y) * width);
    // A file whose rows end early fails here ("Not enough image data", or
    // a read past the end), rather than loading the missing rows blank.
    png_read_image(png, read.rows.data());
    return true;
}
} // namespace

bool ReadPNG(const uint8_t* data, size_t length, const wchar_t* name, const SImageLimits& limits,
             SDecodedImage& image)
{
    SPngRead read{data, length, 0, name, &limits, &image, {}, nullptr, nullptr, {}};
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, PngError, PngWarning);
    read.info = read.png ? png_create_info_struct(read.png) : nullptr;
    if (!read.info)
    {
        png_destroy_read_struct(&read.png, nullptr, nullptr);
        LogImageFault(name, "PNG", "could not be read (out of memory)");
        return false;
    }
    const bool ok = ReadPNGRows(read);
    png_destroy_read_struct(&read.png, &read.info, nullptr);
    if (!ok && read.fault[0])
        LogImageFault(name, "PNG", read.fault);
    return ok;
}
