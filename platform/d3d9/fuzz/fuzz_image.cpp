// libFuzzer entry for the image readers: each input is a whole file given
// to DecodeImage, the entry the D3DX loaders use, with the limits of the
// layer's device, so every format (told by its first bytes) is reached.
// Every byte a parsed DDS level claims is read, so a layout that points
// outside the input is caught by the address sanitizer; a decoded image
// must hold exactly its width x height texels. An allocation beyond the
// run's memory limit (tools/fuzz.sh) is a finding.
#include "image_decode.h"

#include <cstdint>

namespace
{
// The device's MaxTextureWidth and MaxTextureHeight.
constexpr SImageLimits kDeviceLimits{16384, 16384};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SDecodedImage image;
    if (!DecodeImage(data, size, L"fuzz input", kDeviceLimits, image))
        return 0;
    if (image.width == 0 || image.height == 0 || image.width > kDeviceLimits.maxWidth ||
        image.height > kDeviceLimits.maxHeight)
        __builtin_trap();
    volatile uint8_t sink = 0;
    if (image.isDDS)
    {
        for (size_t i = 0; i < image.dds.offsets.size(); ++i)
        {
            const uint8_t* level = data + image.dds.offsets[i];
            uint8_t sum = 0;
            for (size_t b = 0; b < image.dds.sizes[i]; ++b)
                sum = uint8_t(sum + level[b]);
            sink = sink + sum;
        }
    }
    else if (image.texels.size() != size_t(image.width) * image.height)
        __builtin_trap();
    (void)sink;
    return 0;
}
