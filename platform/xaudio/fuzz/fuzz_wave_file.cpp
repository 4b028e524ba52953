// libFuzzer entry for the wave files of a wave bank: each input is written
// as a file in the scratch game root (the run's working folder) and loaded
// with LoadWaveFile, as CreateInMemoryWaveBank loads each wave, so both
// readers are reached: RIFF WAV, and Ogg Vorbis for inputs that begin with
// "OggS". A loaded wave must hold whole frames of its channels.
#include "fuzz_input_file.h"
#include "xact_internal.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = WriteFuzzInputFile(data, size, "wav");
    xaudio::Pcm16 pcm;
    if (!path || !xaudio::LoadWaveFile(path, pcm))
        return 0;
    if ((pcm.channels != 1 && pcm.channels != 2) || pcm.samples.empty() ||
        pcm.samples.size() % static_cast<size_t>(pcm.channels) != 0)
        __builtin_trap();
    return 0;
}
