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

// Bytes per row and per whole image of a width x height image (rows of
// 4x4 blocks for compressed formats). 0 when the sizes overflow.
size_t FormatPitch(const SFormatGL& f, UINT width);
size_t FormatRows(const SFormatGL& f, UINT height);
size_t FormatImageSize(const SFormatGL& f, UINT width, UINT height);
