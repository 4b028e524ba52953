// libFuzzer entry for the wave files of a wave bank: each input is written
// as a file in the scratch game root (the run's working folder) and loaded
// with LoadWaveFile, as CreateInMemoryWaveBank loads each wave, so both
// readers are reached: RIFF WAV, and Ogg Vorbis for inputs that begin with
// "OggS". A loaded wave must hold whole frames of its channels.
#include "xact_internal.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{
const std::string& InputPath()
{
    static const std::string path = "fuzz_wave_" + std::to_string(getpid()) + ".wav";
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
    xaudio::Pcm16 pcm;
    if (!xaudio::LoadWaveFile(InputPath().c_str(), pcm))
        return 0;
    if ((pcm.channels != 1 && pcm.channels != 2) || pcm.samples.empty() ||
        pcm.samples.size() % static_cast<size_t>(pcm.channels) != 0)
        __builtin_trap();
    return 0;
}
