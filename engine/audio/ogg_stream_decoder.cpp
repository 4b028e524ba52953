#include "ogg_stream_decoder.h"

#include "logging.h"

#include <sys/types.h>

#include <cstring>

namespace
{

// vorbisfile's view of the stream's file.
size_t OggRead(void* ptr, size_t size, size_t count, void* source)
{
    return std::fread(ptr, size, count, static_cast<FILE*>(source));
}
int OggSeek(void* source, ogg_int64_t offset, int origin)
{
    return fseeko(static_cast<FILE*>(source), static_cast<off_t>(offset), origin);
}
int OggClose(void* source)
{
    return std::fclose(static_cast<FILE*>(source));
}
long OggTell(void* source)
{
    return static_cast<long>(ftello(static_cast<FILE*>(source)));
}

// Puts each frame's samples from Vorbis's channel order into WAVE's, in
// place: WAVE channel i takes Vorbis channel kFromVorbis[channels][i].
void ToWaveOrder(char* samples, int frames, int channels)
{
    static const int kFromVorbis[kOggMaxChannels + 1][kOggMaxChannels] = {
        {},
        {0},
        {0, 1},
        {0, 2, 1},                // L C R
        {0, 1, 2, 3},             // FL FR RL RR
        {0, 2, 1, 3, 4},          // FL C FR RL RR
        {0, 2, 1, 5, 3, 4},       // FL C FR RL RR LFE
        {0, 2, 1, 6, 5, 3, 4},    // FL C FR SL SR RC LFE
        {0, 2, 1, 7, 5, 6, 3, 4}, // FL C FR SL SR RL RR LFE
    };
    if (channels < 3 || channels > kOggMaxChannels)
        return;
    const int* from = kFromVorbis[channels];
    const size_t frameBytes = 2 * static_cast<size_t>(channels);
    char frame[2 * kOggMaxChannels];
    for (int f = 0; f < frames; ++f)
    {
        char* at = samples + static_cast<size_t>(f) * frameBytes;
        std::memcpy(frame, at, frameBytes);
        for (int c = 0; c < channels; ++c)
            std::memcpy(at + 2 * c, frame + 2 * from[c], 2);
    }
}

} // namespace

bool OpenOggStream(FILE* file, const char* name, OggVorbis_File& decoder, bool& decoderOpen,
                   WAVEFORMATEX& format)
{
    const ov_callbacks callbacks{OggRead, OggSeek, OggClose, OggTell};
    if (ov_open_callbacks(file, &decoder, nullptr, 0, callbacks) != 0)
    {
        std::fclose(file);
        LogPrintf(LogLevel::Warning, "CXAudioOgg: %s is not Ogg Vorbis", name);
        return false;
    }
    decoderOpen = true;
    const vorbis_info* info = ov_info(&decoder, -1);
    if (!info || info->channels < 1 || info->channels > kOggMaxChannels || info->rate < 1000 ||
        info->rate > 200000)
    {
        LogPrintf(LogLevel::Warning, "CXAudioOgg: %s: unsupported channel count or rate", name);
        return false;
    }
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(info->channels);
    format.nSamplesPerSec = static_cast<DWORD>(info->rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(info->channels * 2);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.cbSize = 18;
    return true;
}

int FillOggBuffer(OggVorbis_File& decoder, const char* name, char* buffer, int size, int blockAlign,
                  uint8_t& endOfStream)
{
    // vorbisfile refuses a read with room for less than one frame, and a
    // buffer's size is not a multiple of every frame's.
    const int frameBytes = blockAlign > 0 ? blockAlign : 1;
    const int capacity = size - size % frameBytes;
    int filled = 0;
    int section = 0;
    while (filled < capacity)
    {
        const long got = ov_read(&decoder, buffer + filled, capacity - filled, 0, 2, 1, &section);
        if (got == 0)
        {
            endOfStream = 1;
            break;
        }
        if (got < 0 || got > capacity - filled)
        {
            // Damaged data (a hole, a bad link): the music ends here, with
            // what was decoded so far; nothing is added to the position.
            LogPrintf(LogLevel::Warning, "CXAudioOgg: %s: damaged Ogg data (%ld); the stream ends", name,
                      got);
            endOfStream = 1;
            break;
        }
        filled += static_cast<int>(got);
    }
    filled -= filled % frameBytes;
    ToWaveOrder(buffer, filled / frameBytes, frameBytes / 2);
    return filled;
}
