// Wave files of a wave bank, decoded whole to 16-bit PCM: RIFF WAV (PCM,
// 8 or 16 bits) or Ogg Vorbis, 1 or 2 channels. Files are game data and
// treated as hostile: every chunk size is checked against the file, and a
// decoding error ends the wave at the last good sample.
#include "gamepath.h"
#include "logging.h"
#include "xact_internal.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>

namespace xaudio
{
namespace
{

// Waves longer than this are refused (a wave bank holds sound effects;
// music is streamed).
constexpr size_t kMaxWaveBytes = 64u << 20;

// Assembles a little-endian value byte by byte, so neither alignment nor the machine's byte order
// matters. The top byte is widened to unsigned before its shift because a value of 128 or more
// would not fit a signed int.
uint32_t Le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Returns the file's bytes for ParseWav. The size is checked before the resize, so a huge file
// costs no memory.
bool ReadWhole(FILE* f, std::vector<unsigned char>& out)
{
    if (std::fseek(f, 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(f);
    if (size < 0 || static_cast<size_t>(size) > kMaxWaveBytes || std::fseek(f, 0, SEEK_SET) != 0)
        return false;
    out.resize(static_cast<size_t>(size));
    // An empty file counts as read; ParseWav then rejects it for having fewer than 12 bytes.
    return out.empty() || std::fread(out.data(), 1, out.size(), f) == out.size();
}

// Walks the chunks after the 12-byte RIFF header until the first data chunk that follows a format.
// out is written only on success.
bool ParseWav(const std::vector<unsigned char>& b, const char* name, Pcm16& out)
{
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return false;
    int channels = 0, bits = 0, rate = 0;
    bool haveFormat = false;
    size_t pos = 12;
    while (pos + 8 <= b.size())
    {
        const uint32_t size = Le32(&b[pos + 4]);
        const size_t body = pos + 8;
        // The loop condition guarantees body <= b.size(), so this subtraction cannot wrap, whereas
        // body + size could where size_t is 32 bits.
        if (size > b.size() - body)
        {
            LogPrintf(LogLevel::Error, "XACT: wave %s: chunk runs past the end of the file", name);
            return false;
        }
        // The fields read below end at byte 16 of the body, so a shorter format chunk is skipped
        // like an unknown one.
        if (std::memcmp(&b[pos], "fmt ", 4) == 0 && size >= 16)
        {
            const uint16_t tag = Le16(&b[body]);
            channels = Le16(&b[body + 2]);
            rate = static_cast<int>(Le32(&b[body + 4]));
            bits = Le16(&b[body + 14]);
            // Limiting channels and bits here also keeps frameBytes below from being zero. A rate
            // too large for int turns negative and fails the lower bound.
            if (tag != WAVE_FORMAT_PCM || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) ||
                rate < 1000 || rate > 200000)
            {
                LogPrintf(LogLevel::Error, "XACT: wave %s: unsupported format (tag %u, %d channels, %d bits)",
                          name, tag, channels, bits);
                return false;
            }
            haveFormat = true;
        }
        else if (std::memcmp(&b[pos], "data", 4) == 0 && haveFormat)
        {
            const size_t frameBytes = static_cast<size_t>(channels) * static_cast<size_t>(bits / 8);
            // A trailing partial frame is dropped: 7 bytes of 16-bit stereo give 7 / 4 = 1 frame.
            const size_t frames = size / frameBytes;
            out.channels = channels;
            out.rate = rate;
            out.samples.resize(frames * static_cast<size_t>(channels));
            // 8-bit WAV samples are unsigned around 128, so 0 becomes -32768, 128 becomes 0 and
            // 255 becomes 32512.
            for (size_t i = 0; i < out.samples.size(); ++i)
                out.samples[i] = bits == 16
                                     ? static_cast<int16_t>(Le16(&b[body + i * 2]))
                                     : static_cast<int16_t>((static_cast<int>(b[body + i]) - 128) << 8);
            return true;
        }
        // RIFF pads odd-sized chunks to an even length: a body of 5 bytes is followed by one pad
        // byte. pos may end up one past the file, which the loop condition handles.
        pos = body + size + (size & 1);
    }
    LogPrintf(LogLevel::Error, "XACT: wave %s: no format or data chunk", name);
    return false;
}

size_t OggRead(void* ptr, size_t size, size_t n, void* src)
{
    return std::fread(ptr, size, n, static_cast<FILE*>(src));
}
int OggSeek(void* src, ogg_int64_t offset, int whence)
{
    return std::fseek(static_cast<FILE*>(src), static_cast<long>(offset), whence);
}
long OggTell(void* src)
{
    return std::ftell(static_cast<FILE*>(src));
}

// f must stand at the start of the stream, and it stays the caller's to close on every path. Once
// the open succeeds, each exit must pass through ov_clear to free the decoder's state.
bool DecodeOgg(FILE* f, const char* name, Pcm16& out)
{
    OggVorbis_File vf;
    const ov_callbacks cb{OggRead, OggSeek, nullptr, OggTell};
    if (ov_open_callbacks(f, &vf, nullptr, 0, cb) != 0)
        return false;
    const vorbis_info* info = ov_info(&vf, -1);
    if (!info || (info->channels != 1 && info->channels != 2))
    {
        LogPrintf(LogLevel::Error, "XACT: wave %s: Ogg with %d channels is not supported", name,
                  info ? info->channels : 0);
        ov_clear(&vf);
        return false;
    }
    out.channels = info->channels;
    out.rate = static_cast<int>(info->rate);
    out.samples.clear();
    char chunk[16384];
    int section = 0;
    for (;;)
    {
        // Asks for little-endian, 2-byte, signed samples. The result is a byte count, often less
        // than the chunk size, with 0 at the end of the stream and a negative value on an error.
        const long got = ov_read(&vf, chunk, sizeof chunk, 0, 2, 1, &section);
        if (got == 0)
            break;
        if (got < 0)
        {
            LogPrintf(LogLevel::Warning, "XACT: wave %s: damaged Ogg data (%ld); wave cut there", name, got);
            break;
        }
        // Checked against the decoded size, since a small Ogg file can expand far beyond its own
        // length. The samples gathered so far are kept.
        if (out.samples.size() * 2 + static_cast<size_t>(got) > kMaxWaveBytes)
            break;
        const size_t n = static_cast<size_t>(got) / 2;
        const size_t at = out.samples.size();
        out.samples.resize(at + n);
        std::memcpy(out.samples.data() + at, chunk, n * 2);
    }
    ov_clear(&vf);
    // Keeps whole frames only: 2047 stereo samples become 2046.
    out.samples.resize(out.samples.size() - out.samples.size() % static_cast<size_t>(out.channels));
    return true;
}

} // namespace

// The decoder is chosen by the first four bytes, not by the file's extension. True means out holds
// at least one sample; after false its contents must not be used.
bool LoadWaveFile(const char* gamePath, Pcm16& out)
{
    FILE* f = OpenGameFileA(gamePath, "rb");
    if (!f)
    {
        LogPrintf(LogLevel::Error, "XACT: wave file %s: cannot open", gamePath);
        return false;
    }
    unsigned char magic[4] = {};
    const bool isOgg = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "OggS", 4) == 0;
    // Both decoders need the file from its beginning, including the four bytes just read.
    std::fseek(f, 0, SEEK_SET);
    bool ok;
    if (isOgg)
    {
        ok = DecodeOgg(f, gamePath, out); // closes nothing: the callbacks have no close
        std::fclose(f);
    }
    else
    {
        std::vector<unsigned char> bytes;
        ok = ReadWhole(f, bytes) && ParseWav(bytes, gamePath, out);
        std::fclose(f);
    }
    if (!ok)
        LogPrintf(LogLevel::Error, "XACT: wave file %s: not a usable WAV or Ogg Vorbis file", gamePath);
    else if (out.samples.empty())
    {
        LogPrintf(LogLevel::Error, "XACT: wave file %s: no samples", gamePath);
        ok = false;
    }
    return ok;
}

} // namespace xaudio
