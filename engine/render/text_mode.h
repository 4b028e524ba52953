// The text render mode's glyph table, matching and cell drawing, shared
// by the mode (text_mode.cpp), its tests and the benchmark.
//
// The glyph image (/engine/dev/314.bmp) is 8 texels wide and 4096 rows
// high, 32 bits a texel, ink on black: glyph g fills rows 12g to 12g + 11.
// Each glyph is reduced to the coverage of its four quarters (4 x 6 texels
// each: the share of texels with any non-zero byte). A frame read back at
// 320 x 170 becomes 160 x 85 cells of 2 x 2 pixels, and each cell is drawn
// as the glyph whose quarters are nearest its four pixels' brightness (the
// sum of the four absolute differences; the lowest code among equals).
#pragma once

#include "EngineExport.h"
#include "d3d9.h"
#include "device_resources.h"

#include <cstdint>

constexpr int kGlyphCount = 255; // codes 0 to 254
constexpr UINT kGlyphWidth = 8, kGlyphHeight = 12;
constexpr UINT kGlyphImageHeight = 4096;
constexpr int kTextCells = int(CONSOLE_X * CONSOLE_Y);

// Quarters in the order top-left, top-right, bottom-left, bottom-right.
struct SGlyphTable
{
    // Entry g: code g and its four coverages (0 to 1).
    uint8_t code[kGlyphCount] = {};
    float coverage[kGlyphCount][4] = {};
    // The codes the matching has to try: each distinct quarter pattern
    // once, by its lowest code, in rising order (a later code with the same
    // pattern could never win a tie). Filled with the table.
    uint8_t candidates[kGlyphCount] = {};
    int candidateCount = 0;
    bool valid = false; // built from a readable image
};

// Builds the table from level 0 of the glyph image: 32-bit texels, rows
// `pitch` bytes apart. An image of any other size than 8 x 4096 is not
// read (the cells' texture coordinates assume that size): the table is
// left invalid and the result is false.
ENGINE_API bool BuildGlyphTable(const uint8_t* bits, int pitch, UINT width, UINT height, SGlyphTable& table);

// The brightness of an 8-bit R, G, B pixel: (R + G + B) / 256 / 3, from 0
// to 0.99609375.
ENGINE_API float PixelBrightness(uint32_t red, uint32_t green, uint32_t blue);
// The code whose quarters are nearest the brightness values (same quarter
// order as the table). The table must be valid.
ENGINE_API uint8_t MatchGlyph(const SGlyphTable& table, const float (&brightness)[4]);
// Whether the read-back image can be matched: 32-bit pixels with 8-bit R,
// G, B (bits 16-23, 8-15, 0-7), or R5G6B5, whose channels are widened to
// 8 bits first.
ENGINE_API bool CanMatchFormat(D3DFORMAT format);
// Matches every cell of the 320 x 170 read-back image (rows `pitch` bytes
// apart, in a format CanMatchFormat accepts): codes[r * 160 + c] for the
// cell in column c of row r.
ENGINE_API void MatchFrame(const SGlyphTable& table, const uint8_t* bits, int pitch, D3DFORMAT format,
                           uint8_t (&codes)[kTextCells]);

// The cell the next glyph goes to. Engine lifetime: it starts at (0, 0)
// and runs on from frame to frame; a frame draws exactly one grid.
struct STextCursor
{
    int column = 0; // 0 to 159
    int row = 0;    // 0 to 84
};
// Draws one glyph into the cell at the cursor (8 x 12 pixels from
// (8 column, 12 row)) with the device state the caller set, and moves the
// cursor to the next cell (the next row after column 159, row 0 after 84).
ENGINE_API void DrawGlyphCell(IDirect3DDevice9* device, STextCursor& cursor, unsigned char glyph);
