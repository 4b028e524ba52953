// libFuzzer entry for the image readers the D3DX loaders use, run on
// memory with no device. The first byte picks the reader: even bytes give
// a DDS ("DDS " is put before the rest), odd ones a BMP ("BM" is put
// before the rest), so every input reaches the reader's body. Every byte a
// parsed DDS level claims is read, so a layout that points outside the
// input is caught by the address sanitizer.
#include "image_decode.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool dds = (data[0] & 1) == 0;
    static const uint8_t kDDS[] = {'D', 'D', 'S', ' '};
    static const uint8_t kBMP[] = {'B', 'M'};
    std::vector<uint8_t> file = dds ? std::vector<uint8_t>(kDDS, kDDS + 4) : std::vector<uint8_t>(kBMP, kBMP + 2);
    file.insert(file.end(), data + 1, data + size);

    SDecodedImage image;
    if (!DecodeImage(file.data(), file.size(), L"fuzz input", image))
        return 0;
    volatile uint8_t sink = 0;
    if (image.isDDS)
    {
        for (size_t i = 0; i < image.dds.offsets.size(); ++i)
        {
            const uint8_t* level = file.data() + image.dds.offsets[i];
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
