// libFuzzer entry for the music stream's reader: each input is written as
// a file in the scratch game root (the run's working folder), opened and
// decoded to its end in the stream's 64 KiB buffers, as a stream's thread
// does, then cleared. At most kMaxBuffers buffers are read, so that a
// small file that decodes to hours of silence stays a quick run.
#include "fuzz_input_file.h"
#include "ogg_stream_decoder.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{
constexpr int kBufferBytes = 65536;
constexpr int kMaxBuffers = 64;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = WriteFuzzInputFile(data, size, "ogg");
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return 0;
    OggVorbis_File decoder{};
    bool decoderOpen = false;
    WAVEFORMATEX format{};
    if (OpenOggStream(file, "fuzz input", decoder, decoderOpen, format))
    {
        static std::vector<char> buffer(kBufferBytes);
        uint8_t endOfStream = 0;
        for (int b = 0; b < kMaxBuffers && !endOfStream; ++b)
        {
            const int bytes = FillOggBuffer(decoder, "fuzz input", buffer.data(), kBufferBytes,
                                            format.nBlockAlign, endOfStream);
            if (bytes < 0 || bytes > kBufferBytes || bytes % format.nBlockAlign != 0)
                __builtin_trap();
        }
    }
    if (decoderOpen)
        ov_clear(&decoder);
    return 0;
}
