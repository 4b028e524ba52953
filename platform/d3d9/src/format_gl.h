// How each Direct3D format in use is stored in GL, and its memory layout
// as a locked rectangle sees it.
#pragma once

#include "gl_headers.h"
#include "d3d9types.h"

#include <cstddef>

struct SFormatGL
{
    D3DFORMAT format;
    GLenum internalFormat; // sized internal format
    GLenum uploadFormat;   // pixel transfer format (0 for compressed)
    GLenum uploadType;     // pixel transfer type (0 for compressed)
    GLint swizzle[4];      // how a sampler sees the channels
    UINT bytesPerUnit;     // bytes per pixel, or per 4x4 block when compressed
    bool compressed;
    bool depth;
    bool renderable; // colour-renderable (or depth-renderable when depth)
};

// Null for a format the layer does not support.
const SFormatGL* FindFormatGL(D3DFORMAT format);

// Whether the format's images are kept in their transfer order (8-bit
// B,G,R,A in memory: A8R8G8B8 and X8R8G8B8, the order of X11's 24- and
// 32-bit visuals too). GL chooses that order only for mutable images made
// from unsized GL_RGBA with data in it; immutable or sized storage is
// R,G,B,A. In that order uploads and read-backs copy rows as they are,
// and blits between these images or into a window's frame buffer are
// copies rather than draws in a software GL.
bool KeptInTransferOrder(const SFormatGL& f);

// Makes the levels of a texture made with glCreateTextures(target): each
// face of a cube, level 0 width x height. Formats kept in their transfer
// order get mutable levels, complete up to levels - 1; the others
// immutable storage. Every level is cleared to zero. False when GL
// refuses.
bool AllocateTextureLevels(GLuint texture, GLenum target, const SFormatGL& f, UINT levels, UINT width,
                           UINT height);

// Bytes per row and per whole image of a width x height image (rows of
// 4x4 blocks for compressed formats). 0 when the sizes overflow.
size_t FormatPitch(const SFormatGL& f, UINT width);
size_t FormatRows(const SFormatGL& f, UINT height);
size_t FormatImageSize(const SFormatGL& f, UINT width, UINT height);
