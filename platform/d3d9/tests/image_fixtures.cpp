/*
 * Makes small image files in memory for loader tests, either by writing the header bytes directly
 * or through libpng and libjpeg. The results are plain byte vectors, so a test can cut them short,
 * find a chunk or marker in them and patch it before WriteGameFile stores them. LoadTexels then
 * reads a file back through D3DX as 32-bit texels. The files go under one root directory, which
 * GameRoot sets up on its first call and keeps for the whole process.
 */
#include "image_fixtures.h"

#include "d3dx9tex.h"
#include "gamepath.h"

#include <gtest/gtest.h>

#include <png.h>
#include <cstdio>
#define XMD_H
#include <jpeglib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Low byte first: 0x1234 is stored as 34 12. Higher bits of v are dropped, and out must already
// reach at + 1.
void Put16(Bytes& out, size_t at, uint32_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

// Copies in the host's byte order, which on a little-endian machine is the order DDS and BMP
// fields need.
void Put32(Bytes& out, size_t at, uint32_t v)
{
    std::memcpy(out.data() + at, &v, 4);
}

void Put32BE(Bytes& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// Works on its own copy, so the caller's bytes stay whole. A length beyond the end pads with
// zeros.
Bytes Prefix(Bytes bytes, size_t length)
{
    bytes.resize(length);
    return bytes;
}

// A payloadOverride of SIZE_MAX means the size that the layout calls for; any other value sets the
// payload length alone, so the header can promise more or less than follows.
Bytes MakeDDS(const SDDSLayout& s, size_t payloadOverride)
{
    Bytes out(128, 0);
    std::memcpy(out.data(), "DDS ", 4);
    Put32(out, 4, 124);
    Put32(out, 8, 0x1007 | (s.mips > 1 ? 0x20000 : 0));
    Put32(out, 12, s.height);
    Put32(out, 16, s.width);
    Put32(out, 28, s.mips);
    Put32(out, 76, 32);
    // A fourCC takes precedence over bitCount. Without one, any bitCount other than 32 gets the
    // 16-bit 5-6-5 header.
    if (s.fourCC)
    {
        Put32(out, 80, 0x4);
        Put32(out, 84, s.fourCC);
    }
    else if (s.bitCount == 32)
    {
        Put32(out, 80, 0x41);
        Put32(out, 88, 32);
        Put32(out, 92, 0x00FF0000);
        Put32(out, 96, 0x0000FF00);
        Put32(out, 100, 0x000000FF);
        Put32(out, 104, 0xFF000000);
    }
    else
    {
        Put32(out, 80, 0x40);
        Put32(out, 88, 16);
        Put32(out, 92, 0xF800);
        Put32(out, 96, 0x07E0);
        Put32(out, 100, 0x001F);
    }
    Put32(out, 108, 0x1000);
    if (s.cube)
        Put32(out, 112, 0x200 | 0xFC00);
    // Sums every level of every face, with sides never below 1 and block counts rounded up. An 8x8
    // DXT1 image with 4 levels takes 32 + 8 + 8 + 8 = 56 bytes, and as a cube 336. A mips of 0
    // still counts one level.
    size_t payload = 0;
    for (uint32_t face = 0; face < (s.cube ? 6u : 1u); ++face)
        for (uint32_t level = 0; level < std::max(1u, s.mips); ++level)
        {
            const uint32_t w = std::max(1u, s.width >> level), h = std::max(1u, s.height >> level);
            if (s.fourCC == D3DFMT_DXT1)
                payload += size_t((w + 3) / 4) * ((h + 3) / 4) * 8;
            else if (s.fourCC == D3DFMT_DXT5 || s.fourCC == D3DFMT_DXT3)
                payload += size_t((w + 3) / 4) * ((h + 3) / 4) * 16;
            else if (s.fourCC == D3DFMT_R32F)
                payload += size_t(w) * h * 4;
            else
                payload += size_t(w) * h * (s.bitCount / 8);
        }
    if (payloadOverride != SIZE_MAX)
        payload = payloadOverride;
    // Gives 3, 10, 17 and so on; the pattern repeats only after 256 bytes, so neighbouring bytes
    // differ.
    for (size_t i = 0; i < payload; ++i)
        out.push_back(uint8_t(i * 7 + 3));
    return out;
}

Bytes MakeBMP(uint32_t width, uint32_t height, const std::vector<uint32_t>& rgb, uint32_t bits)
{
    const uint32_t bytes = bits / 8;
    // Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits take 9 bytes and are stored in
    // 12.
    const uint32_t pitch = (width * bytes + 3) & ~3u;
    Bytes out(54 + size_t(pitch) * height, 0);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, uint32_t(out.size()));
    Put32(out, 10, 54);
    Put32(out, 14, 40);
    Put32(out, 18, width);
    Put32(out, 22, height);
    out[26] = 1;
    out[28] = uint8_t(bits);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            // rgb has its top row first while the file starts with the bottom one: with height 2,
            // file row 0 takes source row 1.
            const uint32_t c = rgb[size_t(height - 1 - y) * width + x];
            uint8_t* p = out.data() + 54 + size_t(y) * pitch + x * bytes;
            for (uint32_t b = 0; b < bytes; ++b)
                p[b] = uint8_t(c >> (8 * b));
        }
    return out;
}

namespace
{
// libpng hands over its output in pieces; the io pointer is the vector that MakePNG registered.
void PngAppend(png_structp png, png_bytep data, size_t length)
{
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The CRC-32 that PNG chunks carry, worked out bit by bit. The subtraction below gives all ones
// when the low bit is set and zero otherwise, so the polynomial is applied only for a set bit.
uint32_t Crc32(const uint8_t* p, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}
} // namespace

// libpng's default error handling aborts the test on a fixture it refuses.
Bytes MakePNG(const SPngSpec& spec)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, PngAppend, nullptr);
    png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Palette entries are 0xRRGGBB.
    for (uint32_t c : spec.palette)
        palette.push_back(png_color{png_byte(c >> 16), png_byte(c >> 8), png_byte(c)});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!spec.transparency.empty())
        png_set_tRNS(png, info, spec.transparency.data(), int(spec.transparency.size()), nullptr);
    // Writes the chunks that come before the image data, so the palette and transparency must be
    // set by now.
    png_write_info(png, info);
    // The row length is derived, not given: 24 bytes with height 2 make rows of 12. The height
    // must not be 0, and rows must all have the same length.
    const size_t rowBytes = spec.rows.size() / spec.height;
    std::vector<png_bytep> rows;
    for (uint32_t y = 0; y < spec.height; ++y)
        rows.push_back(const_cast<png_bytep>(spec.rows.data() + y * rowBytes));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Returns the offset of the chunk's length field, or 0 when there is none, which no chunk can have
// because the signature fills the first 8 bytes. Each step skips length, type, data and CRC: IHDR
// at 8 with 13 data bytes leads to 33.
size_t FindPngChunk(const Bytes& png, const char* type)
{
    for (size_t at = 8; at + 12 <= png.size();)
    {
        if (std::memcmp(png.data() + at + 4, type, 4) == 0)
            return at;
        const size_t length =
            size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
        at += 12 + length;
    }
    return 0;
}

// Needed after a chunk's type or data is changed. The CRC covers both but not the length field:
// for IHDR at 8 it is taken over 17 bytes from 12 and stored at 29.
void FixPngCrc(Bytes& png, size_t at)
{
    const size_t length =
        size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
    Put32BE(png, at + 8 + length, Crc32(png.data() + at + 4, 4 + length));
}

// libjpeg's default error handling ends the test on a fixture it refuses.
Bytes MakeJPEG(uint32_t width, uint32_t height, int components, const Bytes& samples, bool progressive,
               int quality)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Picks its defaults from in_color_space, so that is set first; the quality and sampling
    // changes must come after it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    // Full sampling for each component; the default for colour input would halve the chroma
    // resolution.
    for (int i = 0; i < c.num_components; ++i)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height)
    {
        JSAMPROW row =
            const_cast<JSAMPROW>(samples.data() + size_t(c.next_scanline) * width * size_t(components));
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Only now are buffer and size final. libjpeg allocated the memory, so it is copied and then
    // freed here.
    jpeg_finish_compress(&c);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    jpeg_destroy_compress(&c);
    return out;
}

// Compares raw byte pairs without following segments, so a match inside a segment's data counts
// too. A 0 means not found, or a match at the very start.
size_t FindJpegMarker(const Bytes& jpeg, uint8_t code)
{
    for (size_t at = 0; at + 1 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == code)
            return at;
    return 0;
}

// body follows the 18-byte header unchanged, so with a mapLength it must begin with the colour map
// itself.
Bytes MakeTGA(uint8_t type, uint32_t width, uint32_t height, uint8_t bits, uint8_t descriptor,
              const Bytes& body, uint16_t mapLength, uint8_t mapBits)
{
    Bytes out(18 + body.size(), 0);
    std::copy(body.begin(), body.end(), out.begin() + 18);
    out[1] = mapLength ? 1 : 0;
    out[2] = type;
    Put16(out, 5, mapLength);
    out[7] = mapBits;
    Put16(out, 12, width);
    Put16(out, 14, height);
    out[16] = bits;
    out[17] = descriptor;
    return out;
}

const std::string& GameRoot()
{
    // The static makes the directory creation and SetGameRootA run once, however many tests ask
    // for the path.
    static const std::string root = []
    {
        char cwd[PATH_MAX];
        std::string made = getcwd(cwd, sizeof(cwd)) ? std::string(cwd) + "/root" : std::string("/tmp/root");
        EXPECT_EQ(std::system(("mkdir -p '" + made + "/Textures'").c_str()), 0);
        SetGameRootA(made.c_str());
        return made;
    }();
    return root;
}

// Replaces an existing file. Subdirectories are not created here; GameRoot makes only Textures.
// The assertion leaves just this function, so the calling test continues.
void WriteGameFile(const char* name, const Bytes& bytes)
{
    const std::string path = GameRoot() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Loads a single level, unfiltered and in the format the loader picks. On a failed load, texels is
// empty and width, height and format keep their old values.
HRESULT LoadTexels(IDirect3DDevice9* device, const wchar_t* path, std::vector<uint32_t>& texels, UINT& width,
                   UINT& height, D3DFORMAT& format)
{
    texels.clear();
    IDirect3DTexture9* tex = nullptr;
    HRESULT hr = D3DXCreateTextureFromFileExW(device, path, D3DX_FROM_FILE, D3DX_FROM_FILE, 1, 0,
                                              D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                              D3DX_FILTER_NONE, 0, nullptr, nullptr, &tex);
    if (FAILED(hr))
    {
        EXPECT_EQ(tex, nullptr);
        return hr;
    }
    D3DSURFACE_DESC desc{};
    tex->GetLevelDesc(0, &desc);
    width = desc.Width;
    height = desc.Height;
    format = desc.Format;
    D3DLOCKED_RECT lr{};
    hr = tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY);
    if (SUCCEEDED(hr))
    {
        // Rows are Pitch bytes apart, which may be more than width * 4. Each texel is read as 4
        // bytes, so the format must be that wide.
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
                texels.push_back(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.pBits) +
                                                                   y * lr.Pitch)[x]);
        tex->UnlockRect(0);
    }
    tex->Release();
    return hr;
}
