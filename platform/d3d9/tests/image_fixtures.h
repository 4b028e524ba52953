// Image files made by the tests themselves (no binary fixtures): DDS and
// BMP by hand, PNG and JPEG with libpng and libjpeg, TGA by hand, and the
// scratch game root they are written into.
#pragma once

#include "d3d9.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& out, size_t at, uint32_t v);
void Put32(Bytes& out, size_t at, uint32_t v);
void Put32BE(Bytes& out, size_t at, uint32_t v);
Bytes Prefix(Bytes bytes, size_t length);

struct SDDSLayout
{
    uint32_t width, height, mips;
    bool cube;
    uint32_t fourCC;   // 0: uncompressed
    uint32_t bitCount; // uncompressed: 32 (A8R8G8B8) or 16 (R5G6B5)
};
// A DDS with the payload its header describes (or payloadOverride bytes),
// filled with a pattern.
Bytes MakeDDS(const SDDSLayout& s, size_t payloadOverride = SIZE_MAX);

// A bottom-up 24- or 32-bit BMP of width x height pixels given as
// 0xRRGGBB (32 bits: the top byte is the fourth byte), top row first; rows
// padded to 4 bytes as the format asks.
Bytes MakeBMP(uint32_t width, uint32_t height, const std::vector<uint32_t>& rgb, uint32_t bits = 24);

// A PNG written by libpng. `rows` holds the packed samples of each row,
// top row first, as libpng takes them (16-bit samples big-endian).
struct SPngSpec
{
    uint32_t width, height;
    int depth;
    int colourType; // PNG_COLOR_TYPE_*
    bool interlaced;
    Bytes rows;
    std::vector<uint32_t> palette; // 0xRRGGBB entries
    Bytes transparency;            // tRNS: alpha per palette entry
};
Bytes MakePNG(const SPngSpec& spec);
// The byte offset of the first chunk of `type` in a PNG, or 0.
size_t FindPngChunk(const Bytes& png, const char* type);
// Recomputes the CRC of the chunk starting at `at` (its length field).
void FixPngCrc(Bytes& png, size_t at);

// A JPEG written by libjpeg from 8-bit samples (1 or 3 per pixel, RGB),
// every component at full resolution.
Bytes MakeJPEG(uint32_t width, uint32_t height, int components, const Bytes& samples, bool progressive,
               int quality = 100);
// The byte offset of the first marker 0xFF `code` in a JPEG, or 0.
size_t FindJpegMarker(const Bytes& jpeg, uint8_t code);

// An 18-byte TGA header followed by `body` (colour map and pixels).
Bytes MakeTGA(uint8_t type, uint32_t width, uint32_t height, uint8_t bits, uint8_t descriptor,
              const Bytes& body, uint16_t mapLength = 0, uint8_t mapBits = 0);

// The scratch game root of the test (its working folder's "root"), made
// and set on first use.
const std::string& GameRoot();
void WriteGameFile(const char* name, const Bytes& bytes);

// Loads a file at its own size with one level (D3DX_FROM_FILE, no filter);
// on success `texels` holds its A8R8G8B8/X8R8G8B8 words, rows top-down.
HRESULT LoadTexels(IDirect3DDevice9* device, const wchar_t* path, std::vector<uint32_t>& texels, UINT& width,
                   UINT& height, D3DFORMAT& format);
