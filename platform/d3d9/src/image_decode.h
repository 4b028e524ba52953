// Image files decoded on the CPU, before any device resource exists: the
// D3DX loaders decode, then create and fill a texture. Safe on any bytes:
// every size is checked against the data's length.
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

// False (with a log line naming `name` and the fault) for anything that is
// not a readable image.
bool DecodeImage(const uint8_t* data, size_t length, const wchar_t* name, SDecodedImage& image);
