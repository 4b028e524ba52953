// libFuzzer entry for the terrain's two height sources, on memory. The
// first byte chooses the reader: even, the bitmap reader (the rest of the
// input is the file, opened as a stream over memory); odd, the height-file
// reader. A grid that is read must be whole: side x side heights of a side
// that can be cut into patches.
#include "terrain_files.h"

#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<float> heights;
    int side = 0;
    std::string why;
    bool read = false;
    if (data[0] % 2 == 0)
    {
        FILE* file = size > 1 ? fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb") : nullptr;
        read = ReadHeightBitmap(file, heights, side, why);
    }
    else
    {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        float spacing = 0.0f;
        read = ReadHeightFile(in, heights, side, spacing, why);
        if (read && !(spacing > 0.0f))
            std::abort();
    }
    if (read && (!IsTerrainSide(side) || heights.size() != size_t(side) * size_t(side)))
        std::abort();
    return 0;
}
