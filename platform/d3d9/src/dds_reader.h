// DDS files: a 4-byte magic "DDS ", a 124-byte header and the images, each
// mip chain top level first, cube faces in +X, -X, +Y, -Y, +Z, -Z order.
// Every size is checked against the file's length before it is used.
#pragma once

#include "d3d9types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SDDSImage
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0;
    UINT height = 0;
    UINT levels = 0;
    bool cube = false;
    // Offset of (face, level) in the file data; faces * levels entries.
    std::vector<size_t> offsets;
    std::vector<size_t> sizes;
};

// False (with a log line naming the fault) for anything malformed,
// truncated or not supported.
bool ParseDDS(const uint8_t* data, size_t length, SDDSImage& image);
