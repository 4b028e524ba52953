// Image files decoded on the CPU, before any device resource exists: the
// D3DX loaders decode, then create and fill a texture. Safe on any bytes:
// before any pixel memory is allocated, the size a header claims is
// checked against the device's limits and against what the file's length
// can hold in its format, and a file that ends early fails.
#pragma once

#include "d3dx9tex.h"
#include "dds_reader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SDecodedImage
{
    D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_BMP;
    // DDS files: the parsed layout; its offsets index the decoded data.
    bool isDDS = false;
    SDDSImage dds;
    // Other files: width x height A8R8G8B8 words (memory B, G, R, A).
    UINT width = 0;
    UINT height = 0;
    bool hasAlpha = false;
    std::vector<uint32_t> texels;
};

// The largest image a decoder may produce: the device's maximum texture
// size (D3DCAPS9::MaxTextureWidth and MaxTextureHeight).
struct SImageLimits
{
    UINT maxWidth = 0;
    UINT maxHeight = 0;
};

// False (with a log line naming `name` and the fault) for anything that is
// not a readable image, that is larger than `limits`, or that is truncated
// or damaged. The format is told by the file's first bytes: "DDS ", "BM",
// the PNG signature, a JPEG start-of-image marker; anything else is read as
// a TGA, whose header is checked first.
bool DecodeImage(const uint8_t* data, size_t length, const wchar_t* name, const SImageLimits& limits,
                 SDecodedImage& image);
