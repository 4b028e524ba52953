// libFuzzer entry for the music stream's reader: each input is written as
// a file in the scratch game root (the run's working folder), opened and
// decoded to its end in the stream's 64 KiB buffers, as a stream's thread
// does, then cleared. At most kMaxBuffers buffers are read, so that a
// small file that decodes to hours of silence stays a quick run.
#include "ogg_stream_decoder.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kBufferBytes = 65536;
constexpr int kMaxBuffers = 64;

const std::string& InputPath()
{
    static const std::string path = "fuzz_music_" + std::to_string(getpid()) + ".ogg";
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* out = std::fopen(InputPath().c_str(), "wb");
    if (!out)
        return 0;
    const bool written = std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written)
        return 0;
    FILE* file = std::fopen(InputPath().c_str(), "rb");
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
