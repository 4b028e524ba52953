/*
 * Maps Direct3D 9 pixel formats to the GL formats, transfer types and channel swizzles that stand
 * for them, and uses that mapping to allocate textures and measure images. Callers look a format
 * up first and hand the resulting entry to the other functions, which read everything they need
 * from it. Allocation takes one of two routes, immutable storage or mutable levels, depending on
 * how the format's bytes are laid out. The size functions build on one another: pitch times rows
 * gives the image size.
 */
#include "format_gl.h"

#include <algorithm>
#include <cstdint>

namespace
{
// The number after the swizzle is the bytes per pixel, or per 4x4 block for the DXT formats, whose
// upload format and type are 0 as they have no pixel transfer. Formats with an X channel read
// alpha as GL_ONE, because their spare bits may hold anything. D16 and D15S1 take 4 bytes here,
// the size of the stored format and not of the Direct3D one.
const SFormatGL kFormats[] = {
    // A8R8G8B8 is B,G,R,A in memory: a little-endian 0xAARRGGBB word.
    {D3DFMT_A8R8G8B8,
     GL_RGBA8,
     GL_BGRA,
     GL_UNSIGNED_INT_8_8_8_8_REV,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     4,
     false,
     false,
     true},
    {D3DFMT_X8R8G8B8,
     GL_RGBA8,
     GL_BGRA,
     GL_UNSIGNED_INT_8_8_8_8_REV,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ONE},
     4,
     false,
     false,
     true},
    {D3DFMT_A8B8G8R8,
     GL_RGBA8,
     GL_RGBA,
     GL_UNSIGNED_BYTE,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     4,
     false,
     false,
     true},
    {D3DFMT_X8B8G8R8,
     GL_RGBA8,
     GL_RGBA,
     GL_UNSIGNED_BYTE,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ONE},
     4,
     false,
     false,
     true},
    {D3DFMT_R5G6B5,
     GL_RGB565,
     GL_RGB,
     GL_UNSIGNED_SHORT_5_6_5,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ONE},
     2,
     false,
     false,
     true},
    {D3DFMT_A1R5G5B5,
     GL_RGB5_A1,
     GL_BGRA,
     GL_UNSIGNED_SHORT_1_5_5_5_REV,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     2,
     false,
     false,
     true},
    {D3DFMT_X1R5G5B5,
     GL_RGB5_A1,
     GL_BGRA,
     GL_UNSIGNED_SHORT_1_5_5_5_REV,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ONE},
     2,
     false,
     false,
     true},
    {D3DFMT_A2R10G10B10,
     GL_RGB10_A2,
     GL_BGRA,
     GL_UNSIGNED_INT_2_10_10_10_REV,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     4,
     false,
     false,
     true},
    // A8 samples as (0,0,0,a), L8 as (l,l,l,1).
    {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}, 1, false, false, false},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}, 1, false, false, false},
    // Float formats: channels a format lacks sample as 1.
    {D3DFMT_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}, 2, false, false, true},
    {D3DFMT_G16R16F,
     GL_RG16F,
     GL_RG,
     GL_HALF_FLOAT,
     {GL_RED, GL_GREEN, GL_ONE, GL_ONE},
     4,
     false,
     false,
     true},
    {D3DFMT_A16B16G16R16F,
     GL_RGBA16F,
     GL_RGBA,
     GL_HALF_FLOAT,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     8,
     false,
     false,
     true},
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}, 4, false, false, true},
    {D3DFMT_G32R32F, GL_RG32F, GL_RG, GL_FLOAT, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}, 8, false, false, true},
    {D3DFMT_A32B32G32R32F,
     GL_RGBA32F,
     GL_RGBA,
     GL_FLOAT,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     16,
     false,
     false,
     true},
    {D3DFMT_DXT1,
     GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
     0,
     0,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     8,
     true,
     false,
     false},
    {D3DFMT_DXT3,
     GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
     0,
     0,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     16,
     true,
     false,
     false},
    {D3DFMT_DXT5,
     GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
     0,
     0,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     16,
     true,
     false,
     false},
    // Every depth format is stored as 24-bit depth with 8-bit stencil.
    {D3DFMT_D24S8,
     GL_DEPTH24_STENCIL8,
     GL_DEPTH_STENCIL,
     GL_UNSIGNED_INT_24_8,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     4,
     false,
     true,
     true},
    {D3DFMT_D24X8,
     GL_DEPTH24_STENCIL8,
     GL_DEPTH_STENCIL,
     GL_UNSIGNED_INT_24_8,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     4,
     false,
     true,
     true},
    {D3DFMT_D24X4S4,
     GL_DEPTH24_STENCIL8,
     GL_DEPTH_STENCIL,
     GL_UNSIGNED_INT_24_8,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     4,
     false,
     true,
     true},
    {D3DFMT_D24FS8,
     GL_DEPTH24_STENCIL8,
     GL_DEPTH_STENCIL,
     GL_UNSIGNED_INT_24_8,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     4,
     false,
     true,
     true},
    {D3DFMT_D16,
     GL_DEPTH24_STENCIL8,
     GL_DEPTH_STENCIL,
     GL_UNSIGNED_INT_24_8,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     4,
     false,
     true,
     true},
    {D3DFMT_D15S1,
     GL_DEPTH24_STENCIL8,
     GL_DEPTH_STENCIL,
     GL_UNSIGNED_INT_24_8,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     4,
     false,
     true,
     true},
};
} // namespace

// Returns a pointer into the static table, valid for the life of the program, or null for a format
// that has no entry.
const SFormatGL* FindFormatGL(D3DFORMAT format)
{
    for (const SFormatGL& f : kFormats)
        if (f.format == format)
            return &f;
    return nullptr;
}

// True for A8R8G8B8 and X8R8G8B8 only; A8B8G8R8 shares the internal format but is uploaded as
// GL_RGBA.
bool KeptInTransferOrder(const SFormatGL& f)
{
    return f.internalFormat == GL_RGBA8 && f.uploadFormat == GL_BGRA &&
           f.uploadType == GL_UNSIGNED_INT_8_8_8_8_REV;
}

bool AllocateTextureLevels(GLuint texture, GLenum target, const SFormatGL& f, UINT levels, UINT width,
                           UINT height)
{
    // Empties the error queue, so that the check after the allocation sees only errors raised by
    // it.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    if (!KeptInTransferOrder(f))
        glTextureStorage2D(texture, GLsizei(levels), f.internalFormat, GLsizei(width), GLsizei(height));
    else
    {
        // Mutable levels are specified through a binding; the unit's own
        // binding is put back, as the draw path keeps track of it.
        const bool cube = target == GL_TEXTURE_CUBE_MAP;
        GLint previous = 0;
        glGetIntegerv(cube ? GL_TEXTURE_BINDING_CUBE_MAP : GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(target, texture);
        for (UINT level = 0; level < levels; ++level)
        {
            // A side stops at 1 once it is shifted out: level 7 of a 256x64 texture is 2x1.
            const GLsizei w = GLsizei(std::max(1u, width >> level)),
                          h = GLsizei(std::max(1u, height >> level));
            // The six cube face targets are consecutive GL values, so adding the face number
            // reaches each of them.
            for (GLenum face = 0; face < (cube ? 6u : 1u); ++face)
                glTexImage2D(cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target, GLint(level), GL_RGBA, w,
                             h, 0, f.uploadFormat, f.uploadType, nullptr);
        }
        glBindTexture(target, GLuint(previous));
        // Mutable textures start with a maximum level of 1000; without this, a shorter chain would
        // count as incomplete when sampled with mipmaps. levels must be at least 1, or the
        // subtraction wraps.
        glTextureParameteri(texture, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    }
    if (glGetError() != GL_NO_ERROR)
        return false;
    // New storage has undefined content; a null pointer fills it with zeros. Compressed formats
    // are left out, having no transfer format to clear with.
    if (!f.compressed)
        for (UINT level = 0; level < levels; ++level)
            glClearTexImage(texture, GLint(level), f.uploadFormat, f.uploadType, nullptr);
    return true;
}

// Compressed rows count whole blocks, rounded up: a DXT1 row 10 pixels wide has 3 blocks and takes
// 24 bytes, an R5G6B5 row of that width 20.
size_t FormatPitch(const SFormatGL& f, UINT width)
{
    const uint64_t units = f.compressed ? (uint64_t(width) + 3) / 4 : uint64_t(width);
    return size_t(units * f.bytesPerUnit);
}

// For compressed formats this counts rows of blocks, so a height of 5 gives 2.
size_t FormatRows(const SFormatGL& f, UINT height)
{
    return f.compressed ? (size_t(height) + 3) / 4 : size_t(height);
}

size_t FormatImageSize(const SFormatGL& f, UINT width, UINT height)
{
    const uint64_t size = uint64_t(FormatPitch(f, width)) * FormatRows(f, height);
    // 0 is the answer for an image that is too large, so callers must test for it; a zero width or
    // height gives 0 as well. Very large sides could wrap the product above, but such sides are
    // refused by themselves. The size limit still matters within them: 65536x65536 at 16 bytes per
    // pixel is 2^36.
    if (width > 65536 || height > 65536 || size > (uint64_t(1) << 34))
        return 0;
    return size_t(size);
}
