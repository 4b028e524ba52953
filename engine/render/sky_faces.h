// The faces of the sky cube, filled on the processor from what a face's
// file gives: a loaded image level (nearest texel to the face's 512 x 512)
// or a raw file of half-float texels. Used by the map's sky step
// (map_sky.cpp) on locked surfaces, and by its tests and fuzz target on
// memory.
#pragma once

#include "EngineExport.h"
#include "d3d9.h"

#include <cstddef>
#include <cstdint>

constexpr UINT SKYBOX_TEX_SIZE = 512;

// A locked image level: rows of pitch bytes, top row first.
struct SSkyImage
{
    const uint8_t* bits = nullptr;
    int pitch = 0;
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
};

// A locked face: SKYBOX_TEX_SIZE rows of SKYBOX_TEX_SIZE texels, pitch
// bytes apart.
struct SSkyFace
{
    uint8_t* bits = nullptr;
    int pitch = 0;
};

// A face of a map's own sky (D3DFMT_A16B16G16R16F: red, green, blue,
// alpha as halves in memory order). Each face texel takes the image texel
// at row floor(y * height / 512), column floor(x * width / 512): from an
// 8-bit colour image (A8R8G8B8, X8R8G8B8) its channels over 255, alpha 1
// without an alpha channel; from an A32B32G32R32F image its floats. Halves
// round to nearest even; beyond the half range they are infinite. Any
// other format (or an empty image) leaves the face as it was: false.
ENGINE_API bool FillHalfFloatFace(const SSkyImage& image, const SSkyFace& face);

// A face of the fallback sky (D3DFMT_X8R8G8B8): the chosen texel of an
// 8-bit colour image copied as its 32-bit value. False, the face as it
// was, for any other format.
ENGINE_API bool FillColourFace(const SSkyImage& image, const SSkyFace& face);

// A raw face file: a header of kRawFaceHeaderBytes, then kRawFaceTexels
// texels of four halves in rows of kRawFaceWidth. Face texel (r, c) is
// file texel (r, 2c), its eight bytes copied as they are. A file shorter
// than that leaves the face as it was: false.
constexpr size_t kRawFaceHeaderBytes = 208;
constexpr size_t kRawFaceWidth = 2 * SKYBOX_TEX_SIZE;
constexpr size_t kRawFaceTexels = kRawFaceWidth * SKYBOX_TEX_SIZE;
constexpr size_t kRawFaceBytes = kRawFaceHeaderBytes + 8 * kRawFaceTexels;
static_assert(8 * kRawFaceTexels == 4194304);
ENGINE_API bool FillRawHalfFace(const uint8_t* file, size_t size, const SSkyFace& face);
