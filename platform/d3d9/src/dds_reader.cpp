/*
 * Turns the header of a DDS file held in memory into a description of its images: format, size,
 * level count and a table of byte offsets and sizes. The pixels are neither copied nor converted,
 * so the offsets mean something only alongside the same file data. ParseDDS copies the header out,
 * lets FormatOf name the pixel format, checks size, faces and levels, and then walks the images in
 * file order. The checks build on one another, and a failure at any of them leaves the image in
 * its default, empty state.
 */
#include "dds_reader.h"

#include "format_gl.h"
#include "logging.h"

#include <cstring>

namespace
{
// The file bytes 'D', 'D', 'S', ' ' read as one little-endian number, so 'D' (0x44) is the lowest
// byte.
constexpr uint32_t kMagic = 0x20534444; // "DDS "
constexpr uint32_t kFlagFourCC = 0x4;
constexpr uint32_t kFlagRGB = 0x40;
constexpr uint32_t kFlagAlpha = 0x2;
constexpr uint32_t kFlagAlphaPixels = 0x1;
constexpr uint32_t kCaps2Cubemap = 0x200;
// Six bits, 10 to 15, one for each cube face.
constexpr uint32_t kCaps2AllFaces = 0xFC00;

struct SPixelFormat
{
    uint32_t size, flags, fourCC, bitCount, rMask, gMask, bMask, aMask;
};
struct SHeader
{
    uint32_t size, flags, height, width, pitch, depth, mipCount;
    uint32_t reserved[11];
    SPixelFormat format;
    uint32_t caps, caps2, caps3, caps4, reserved2;
};
// The header is filled by memcpy straight from the file, so padding or a changed field would shift
// what follows it. The format starts at 72 because 7 + 11 four-byte fields come before it.
static_assert(sizeof(SPixelFormat) == 32 && sizeof(SHeader) == 124);
static_assert(offsetof(SHeader, format) == 72 && offsetof(SHeader, caps) == 104);

// A FourCC code takes precedence over the bit masks. Masks must match exactly, and anything else
// gives D3DFMT_UNKNOWN.
D3DFORMAT FormatOf(const SPixelFormat& pf)
{
    if (pf.flags & kFlagFourCC)
    {
        switch (pf.fourCC)
        {
        case D3DFMT_DXT1:
        case D3DFMT_DXT3:
        case D3DFMT_DXT5:
            return D3DFORMAT(pf.fourCC);
        // Float formats are stored with their format number as the code.
        case D3DFMT_R16F:
        case D3DFMT_G16R16F:
        case D3DFMT_A16B16G16R16F:
        case D3DFMT_R32F:
        case D3DFMT_G32R32F:
        case D3DFMT_A32B32G32R32F:
            return D3DFORMAT(pf.fourCC);
        default:
            return D3DFMT_UNKNOWN;
        }
    }
    // Matching colour masks without a declared 0xFF000000 alpha mask give the X8 variant, so the
    // top byte is not taken for alpha.
    if ((pf.flags & kFlagRGB) && pf.bitCount == 32 && pf.rMask == 0x00FF0000 && pf.gMask == 0x0000FF00 &&
        pf.bMask == 0x000000FF)
        return (pf.flags & kFlagAlphaPixels) && pf.aMask == 0xFF000000 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if ((pf.flags & kFlagRGB) && pf.bitCount == 32 && pf.rMask == 0x000000FF && pf.gMask == 0x0000FF00 &&
        pf.bMask == 0x00FF0000)
        return (pf.flags & kFlagAlphaPixels) && pf.aMask == 0xFF000000 ? D3DFMT_A8B8G8R8 : D3DFMT_X8B8G8R8;
    if ((pf.flags & kFlagRGB) && pf.bitCount == 16 && pf.rMask == 0xF800 && pf.gMask == 0x07E0 &&
        pf.bMask == 0x001F)
        return D3DFMT_R5G6B5;
    if ((pf.flags & kFlagAlpha) && pf.bitCount == 8 && pf.aMask == 0xFF)
        return D3DFMT_A8;
    return D3DFMT_UNKNOWN;
}
} // namespace

bool ParseDDS(const uint8_t* data, size_t length, SDDSImage& image)
{
    image = SDDSImage();
    uint32_t magic = 0;
    SHeader h{};
    if (!data || length < 4 + sizeof(SHeader))
    {
        LogPrintf(LogLevel::Error, "D3DXCreateTextureFromFile: DDS shorter than its header (%zu bytes)",
                  length);
        return false;
    }
    // Copying avoids any demand on the alignment of data.
    std::memcpy(&magic, data, 4);
    std::memcpy(&h, data + 4, sizeof(h));
    if (magic != kMagic || h.size != sizeof(SHeader) || h.format.size != sizeof(SPixelFormat))
    {
        LogPrintf(LogLevel::Error, "D3DXCreateTextureFromFile: not a DDS file");
        return false;
    }
    const D3DFORMAT format = FormatOf(h.format);
    const SFormatGL* f = FindFormatGL(format);
    if (!f)
    {
        LogPrintf(LogLevel::Error, "D3DXCreateTextureFromFile: DDS pixel format not supported");
        return false;
    }
    if (h.width == 0 || h.height == 0 || h.width > 16384 || h.height > 16384 || h.depth > 1)
    {
        LogPrintf(LogLevel::Error, "D3DXCreateTextureFromFile: DDS size %ux%u is not supported", h.width,
                  h.height);
        return false;
    }
    const bool cube = (h.caps2 & kCaps2Cubemap) != 0;
    if (cube && ((h.caps2 & kCaps2AllFaces) != kCaps2AllFaces || h.width != h.height))
    {
        LogPrintf(LogLevel::Error, "D3DXCreateTextureFromFile: DDS cube map without all six square faces");
        return false;
    }
    // A full chain halves the longer side down to 1: 256x64 gives 9 levels, and the 16384 limit
    // gives at most 15, which also keeps the shifts below in range.
    UINT maxLevels = 1;
    for (UINT s = h.width > h.height ? h.width : h.height; s > 1; s >>= 1)
        ++maxLevels;
    const UINT levels = h.mipCount == 0 ? 1 : h.mipCount;
    if (levels > maxLevels)
    {
        LogPrintf(LogLevel::Error, "D3DXCreateTextureFromFile: DDS claims %u levels for %ux%u", levels,
                  h.width, h.height);
        return false;
    }
    size_t offset = 4 + sizeof(SHeader);
    const UINT faces = cube ? 6 : 1;
    for (UINT face = 0; face < faces; ++face)
        for (UINT level = 0; level < levels; ++level)
        {
            // The shorter side stays at 1 once it runs out: 256x64 at level 7 is 2x1.
            const UINT w = h.width >> level ? h.width >> level : 1;
            const UINT hh = h.height >> level ? h.height >> level : 1;
            const size_t size = FormatImageSize(*f, w, hh);
            // The offset never passes length, so the subtraction cannot wrap; comparing offset +
            // size with length could overflow instead.
            if (size == 0 || size > length - offset)
            {
                LogPrintf(LogLevel::Error,
                          "D3DXCreateTextureFromFile: DDS truncated at face %u level %u (%zu of %zu bytes)",
                          face, level, length, offset + size);
                image = SDDSImage();
                return false;
            }
            image.offsets.push_back(offset);
            image.sizes.push_back(size);
            offset += size;
        }
    image.format = format;
    image.width = h.width;
    image.height = h.height;
    image.levels = levels;
    image.cube = cube;
    return true;
}
