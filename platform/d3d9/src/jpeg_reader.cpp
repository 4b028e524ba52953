// JPEG files through libjpeg, read from memory.
//
// libjpeg reports errors through error_exit, which must not return: it
// long-jumps back to ReadJPEGRows, which keeps everything that outlives
// the jump in the caller's SJpegRead and holds no object with a
// destructor. Warnings (corrupt entropy data, a missing marker, the data
// ending early, an inconsistent progression) mean the picture is damaged
// and would load with grey or wrong blocks, so they jump out as well.
//
// Size check: the frame header gives the size and the blocks of 8x8
// samples of every component before any pixel memory exists. A
// Huffman-coded block takes at least one bit (a one-bit code for its DC
// difference), so a file of N bytes holds at most 8 * N blocks; a header
// that claims more is refused before the decoder allocates its buffers.
// Arithmetic coding, which has no such floor, is not read.
#include "image_readers.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first; XMD_H keeps its INT32
// from clashing with the Windows-shaped one (no interface uses it).
#define XMD_H
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

namespace
{
struct SJpegRead
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    const uint8_t* data;
    size_t length;
    const wchar_t* name;
    const SImageLimits* limits;
    SDecodedImage* image;
    char fault[JMSG_LENGTH_MAX + 32];
};

void JpegFail(j_common_ptr cinfo)
{
    SJpegRead* read = static_cast<SJpegRead*>(cinfo->client_data);
    char message[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, message);
    std::snprintf(read->fault, sizeof read->fault, "is damaged (%s)", message);
    std::longjmp(read->jump, 1);
}

// Levels below 0 are warnings; the others are trace messages, not shown.
void JpegMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        JpegFail(cinfo);
}

// CMYK as Adobe stores it (inverted, 255 = no ink) or plainly, to B, G, R, A.
void CmykToBgra(uint32_t* texels, size_t count, bool inverted)
{
    for (size_t i = 0; i < count; ++i)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(texels + i);
        uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted)
        {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        const uint32_t r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
        texels[i] = 0xFF000000u | r << 16 | g << 8 | b;
    }
}

bool ReadJPEGRows(SJpegRead& read)
{
    if (setjmp(read.jump))
        return false;
    jpeg_decompress_struct& cinfo = read.cinfo;
    jpeg_create_decompress(&cinfo);
    cinfo.client_data = &read;
    jpeg_mem_src(&cinfo, read.data, static_cast<unsigned long>(read.length));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.arith_code)
    {
        std::snprintf(read.fault, sizeof read.fault, "is arithmetic-coded, which is not read");
        return false;
    }
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks += uint64_t(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
    if (!CheckImageSize(read.name, "JPEG", cinfo.image_width, cinfo.image_height, (blocks + 7) / 8,
                        read.length, *read.limits))
        return false;

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (!cmyk && cinfo.jpeg_color_space != JCS_GRAYSCALE && cinfo.jpeg_color_space != JCS_YCbCr &&
        cinfo.jpeg_color_space != JCS_RGB)
    {
        std::snprintf(read.fault, sizeof read.fault, "has a colour space that is not read");
        return false;
    }
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4)
    {
        std::snprintf(read.fault, sizeof read.fault, "has a layout that is not read");
        return false;
    }
    SDecodedImage& image = *read.image;
    image.width = cinfo.output_width;
    image.height = cinfo.output_height;
    image.texels.resize(size_t(image.width) * image.height);
    while (cinfo.output_scanline < cinfo.output_height)
    {
        JSAMPROW row =
            reinterpret_cast<JSAMPROW>(image.texels.data() + size_t(cinfo.output_scanline) * image.width);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    if (cmyk)
        CmykToBgra(image.texels.data(), image.texels.size(), cinfo.saw_Adobe_marker);
    return true;
}
} // namespace

bool ReadJPEG(const uint8_t* data, size_t length, const wchar_t* name, const SImageLimits& limits,
              SDecodedImage& image)
{
    SJpegRead read{};
    read.data = data;
    read.length = length;
    read.name = name;
    read.limits = &limits;
    read.image = &image;
    read.cinfo.err = jpeg_std_error(&read.errors);
    read.errors.error_exit = JpegFail;
    read.errors.emit_message = JpegMessage;
    const bool ok = ReadJPEGRows(read);
    jpeg_destroy_decompress(&read.cinfo);
    if (!ok && read.fault[0])
        LogImageFault(name, "JPEG", read.fault);
    return ok;
}
