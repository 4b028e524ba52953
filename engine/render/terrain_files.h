// The terrain's two height sources, read as outside input: an 8-bit
// bitmap (the map's "heightmap") and the height file of a
// "heightmap_noxy" block.
//
// Height file (little-endian):
//   u32, u32          not used
//   i32 W             points per side
//   f32 spacing       distance between grid points
//   u32, u32, u32     not used
//   W x W records of six f32: x, y, z and three not used; record (r, k)
//                     for r = 0..W-1 (outer) and k = 0..W-1 (inner)
// Only y is used: the grid is W + 1 points per side, heights[k][r] := y of
// record (r, k), its last row and column 0.
//
// A bitmap of N x N pixels gives the grid of N points per side,
// heights[r][c] := the byte of pixel c in file row r (rows of N + 3
// bytes: an 8-bit bitmap's rows are padded to 4 bytes).
//
// Either grid must be 64 p + 1 points per side, 65 to kMaxTerrainSide; a
// bitmap must be 8 bits a pixel and square, a spacing a positive number,
// and a file must hold what it states.
#pragma once

#include "EngineExport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <string>
#include <vector>

constexpr int kMaxTerrainSide = 16 * 64 + 1;

// Whether a grid of side points per side can be cut into whole patches.
ENGINE_API bool IsTerrainSide(int side);

// The Windows bitmap headers as they lie in the file (little-endian).
struct SBitmapFileHeader
{
    uint16_t type; // 'B', 'M'
    uint32_t size;
    uint16_t reserved1, reserved2;
    uint32_t pixelOffset; // from the file's start
};
struct SBitmapInfoHeader
{
    uint32_t size;
    int32_t width;
    int32_t height; // positive: rows bottom-up
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression; // 0: uncompressed
    uint32_t sizeImage;   // may be 0 for an uncompressed image
    int32_t xPelsPerMeter, yPelsPerMeter;
    uint32_t colorsUsed, colorsImportant;
};
static_assert(sizeof(SBitmapInfoHeader) == 40);

// Reads a bitmap's info header into info and its pixel data: malloc'd
// bytes (the caller frees them) of *pixelBytes, or null when the file is
// not a whole bitmap (no "BM", a short header, a size over 256 MiB, fewer
// pixel bytes than the header states). The size is the header's image
// size, or the size of its rows when that is 0. Always closes file (which
// may be null: no file).
ENGINE_API uint8_t* ReadBmpFile(SBitmapInfoHeader* info, FILE* file, size_t* pixelBytes);

// The heights of a bitmap terrain from file (closed here), or false with
// why set.
ENGINE_API bool ReadHeightBitmap(FILE* file, std::vector<float>& heights, int& side, std::string& why);
// The heights and spacing of a height file from in, or false with why set.
ENGINE_API bool ReadHeightFile(std::istream& in, std::vector<float>& heights, int& side, float& spacing,
                               std::string& why);
