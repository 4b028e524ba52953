// libFuzzer target: the film reader on memory (probe, streams, decoders,
// timestamps, sound conversion), every picture converted as the renderer
// would, then a rewind and a second pass. No device, no sound output.
#include "logging.h"
#include "media_reader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
constexpr int kMaxItems = 600;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    LogSetLevel(LogLevel::Error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dshow::CMediaReader reader(1);
    if (FAILED(reader.Open(dshow::MakeMemorySource(data, size, "fuzz"))))
        return 0;
    const dshow::SFilmInfo& info = reader.Info();
    std::vector<uint8_t> picture(static_cast<size_t>(info.width) * static_cast<size_t>(info.height) * 4);
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int i = 0; i < kMaxItems; ++i)
        {
            const dshow::CMediaReader::EItem item = reader.Next();
            if (item == dshow::CMediaReader::EItem::End)
                break;
            if (item == dshow::CMediaReader::EItem::Video)
            {
                const auto frame = reader.TakeVideo();
                if (frame && !picture.empty())
                    frame->WriteBgra(picture.data(), info.width * 4);
            }
        }
        if (!reader.Rewind())
            break;
    }
    return 0;
}
