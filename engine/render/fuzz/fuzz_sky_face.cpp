// libFuzzer entry for the sky cube's face filling, on memory and without a
// device. The first byte chooses the source: a raw face file (the rest of
// the input is the file), or an image level of one of the formats a face
// may be given (the next five bytes: width and height, 1 to 1024 each, and
// a row padding; the rest, repeated, the texels). The image is held in an
// allocation of exactly its rows, so a read outside them is caught by the
// address sanitizer; both face kinds are filled from it.
#include "sky_faces.h"

#include <cstring>
#include <vector>

namespace
{
constexpr D3DFORMAT kFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A32B32G32R32F, D3DFMT_R5G6B5,
                                  D3DFMT_A16B16G16R16F};

UINT BytesPerTexel(D3DFORMAT format)
{
    return format == D3DFMT_A32B32G32R32F   ? 16
           : format == D3DFMT_A16B16G16R16F ? 8
           : format == D3DFMT_R5G6B5        ? 2
                                            : 4;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static std::vector<uint8_t> face(size_t(SKYBOX_TEX_SIZE) * SKYBOX_TEX_SIZE * 8);
    const SSkyFace halfFace{face.data(), int(SKYBOX_TEX_SIZE * 8)};
    const SSkyFace colourFace{face.data(), int(SKYBOX_TEX_SIZE * 4)};
    const size_t kinds = sizeof(kFormats) / sizeof(kFormats[0]) + 1;
    const size_t kind = data[0] % kinds;
    if (kind == 0)
    {
        FillRawHalfFace(data + 1, size - 1, halfFace);
        return 0;
    }
    if (size < 6)
        return 0;
    const D3DFORMAT format = kFormats[kind - 1];
    const UINT width = 1 + (UINT(data[1]) | UINT(data[2]) << 8) % 1024;
    const UINT height = 1 + (UINT(data[3]) | UINT(data[4]) << 8) % 1024;
    const UINT pitch = width * BytesPerTexel(format) + 4 * UINT(data[5] % 4);
    std::vector<uint8_t> image(size_t(pitch) * height);
    const uint8_t* texels = data + 6;
    const size_t count = size - 6;
    for (size_t i = 0; count > 0 && i < image.size(); ++i)
        image[i] = texels[i % count];
    const SSkyImage source{image.data(), int(pitch), width, height, format};
    FillHalfFloatFace(source, halfFace);
    FillColourFace(source, colourFace);
    return 0;
}
