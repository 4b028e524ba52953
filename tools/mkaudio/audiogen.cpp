/*
 * Synthesises sounds, stores them as WAV or Ogg Vorbis, and measures sound that was played into a
 * WAV file. The generators take a silent Pcm from Make and fill it frame by frame through Put,
 * which gives every channel the same value. WriteWav writes its file itself, while EncodeOgg
 * returns bytes that WriteFile can store. For measuring, UseWaveWriter directs OpenAL Soft to a
 * file through the environment, so it must run before that library reads its configuration.
 * ReadStereoWav turns such a file into interleaved floats, which Rms and ZeroCrossingFrequency
 * address by frame and channel.
 */
#include "audiogen.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace audiogen
{
namespace
{

int16_t ToSample(double v)
{
    v = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
    return static_cast<int16_t>(std::lround(v * 32767.0));
}

Pcm Make(int channels, int rate, double seconds)
{
    Pcm p;
    p.channels = channels;
    p.rate = rate;
    // Frames are rounded before the channels are multiplied in, so the buffer holds whole frames:
    // 0.5 s of stereo at 44100 is 22050 frames, or 44100 samples.
    p.samples.assign(static_cast<size_t>(std::lround(seconds * rate)) * static_cast<size_t>(channels), 0);
    return p;
}

// Samples are interleaved: in stereo, frame 3 fills samples 6 and 7. The frame must be below
// p.Frames(), as nothing checks it here.
void Put(Pcm& p, size_t frame, double v)
{
    const int16_t s = ToSample(v);
    for (int c = 0; c < p.channels; ++c)
        p.samples[frame * static_cast<size_t>(p.channels) + static_cast<size_t>(c)] = s;
}

void PutLe32(std::vector<unsigned char>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void PutLe16(std::vector<unsigned char>& b, uint16_t v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

} // namespace

Pcm Sine(double frequency, double seconds, double amplitude, int channels, int rate)
{
    Pcm p = Make(channels, rate, seconds);
    for (size_t i = 0; i < p.Frames(); ++i)
        Put(p, i, amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate));
    return p;
}

Pcm EngineTone(double frequency, double seconds, double amplitude, int channels, int rate)
{
    Pcm p = Make(channels, rate, seconds);
    for (size_t i = 0; i < p.Frames(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double w = 2.0 * M_PI * frequency * t;
        // The four weights add up to 1, so the sum stays within the amplitude. All partials are
        // whole multiples of the frequency, so the wave repeats at that frequency.
        const double v =
            0.55 * std::sin(w) + 0.25 * std::sin(2 * w) + 0.12 * std::sin(3 * w) + 0.08 * std::sin(5 * w);
        Put(p, i, amplitude * v);
    }
    return p;
}

Pcm SkidNoise(double seconds, double amplitude, int channels, int rate, uint32_t seed)
{
    Pcm p = Make(channels, rate, seconds);
    // The shifts and XORs below would keep a zero at zero for good, hence the 1. The same seed
    // gives the same noise.
    uint32_t x = seed ? seed : 1;
    double lp = 0.0, hp = 0.0, prev = 0.0;
    for (size_t i = 0; i < p.Frames(); ++i)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const double white = (static_cast<double>(x) / 4294967295.0) * 2.0 - 1.0;
        lp += 0.35 * (white - lp);   // low-pass
        hp = 0.9 * (hp + lp - prev); // then high-pass: a hiss band
        prev = lp;
        Put(p, i, amplitude * 2.0 * hp);
    }
    return p;
}

Pcm MusicLoop(double seconds, double amplitude, int channels, int rate)
{
    static const double notes[] = {220.0, 277.18, 329.63, 440.0, 329.63, 277.18};
    Pcm p = Make(channels, rate, seconds);
    // A quarter of a second for each note, so the six notes repeat every 1.5 s. The rate must be
    // at least 4, or the divisions below would be by zero.
    const size_t noteFrames = static_cast<size_t>(rate / 4);
    for (size_t i = 0; i < p.Frames(); ++i)
    {
        const size_t n = (i / noteFrames) % (sizeof notes / sizeof notes[0]);
        const double local = static_cast<double>(i % noteFrames) / rate;
        const double env = std::exp(-6.0 * local);
        const double t = static_cast<double>(i) / rate;
        Put(p, i, amplitude * env * std::sin(2.0 * M_PI * notes[n] * t));
    }
    return p;
}

bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a failed write, and closing counts towards the result because
    // buffered bytes may only reach the disk then.
    return std::fclose(f) == 0 && ok;
}

bool WriteWav(const std::string& path, const Pcm& pcm)
{
    const uint32_t dataBytes = static_cast<uint32_t>(pcm.samples.size() * 2);
    std::vector<unsigned char> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data chunk's header make 36.
    PutLe32(b, 36 + dataBytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe32(b, 16);
    PutLe16(b, 1);
    PutLe16(b, static_cast<uint16_t>(pcm.channels));
    PutLe32(b, static_cast<uint32_t>(pcm.rate));
    PutLe32(b, static_cast<uint32_t>(pcm.rate * pcm.channels * 2));
    PutLe16(b, static_cast<uint16_t>(pcm.channels * 2));
    PutLe16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    PutLe32(b, dataBytes);
    for (int16_t s : pcm.samples)
        PutLe16(b, static_cast<uint16_t>(s));
    return WriteFile(path, b);
}

std::string UseWaveWriter(const std::string& folder, const char* channels)
{
    const std::string wave = folder + "/output.wav";
    const std::string conf = folder + "/alsoft-wave.conf";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the environment names it.
    std::ofstream(conf) << "[general]\ndrivers = wave\nchannels = " << channels
                        << "\nsample-type = int16\nfrequency = 44100\n[wave]\nfile = " << wave << "\n";
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    return wave;
}

std::vector<float> ReadStereoWav(const std::string& path, int rate)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    auto le16 = [&](size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); };
    auto le32 = [&](size_t at)
    { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24); };
    std::vector<float> out;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return out;
    int channels = 0, bits = 0;
    bool isFloat = false;
    uint32_t fileRate = 0;
    // Walks the chunks in file order. The format must come before the data: until it is read
    // channels is 0, and the data chunk is passed over.
    for (size_t at = 12; at + 8 <= b.size();)
    {
        const uint32_t size = le32(at + 4);
        const size_t body = at + 8;
        // A chunk may claim more bytes than the file has, so reading stops at the file's end.
        const size_t end = std::min(b.size(), body + size);
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16 && body + 16 <= b.size())
        {
            const uint16_t tag = le16(body);
            channels = le16(body + 2);
            fileRate = le32(body + 4);
            bits = le16(body + 14);
            // Tag 3 is float. The extensible tag 0xFFFE keeps the real tag in the first two bytes
            // of its subformat, 24 bytes into the chunk.
            isFloat =
                tag == 3 || (tag == 0xFFFE && size >= 40 && body + 26 <= b.size() && le16(body + 24) == 3);
        }
        else if (std::memcmp(b.data() + at, "data", 4) == 0 && channels == 2 &&
                 fileRate == static_cast<uint32_t>(rate))
        {
            if (bits == 16 && !isFloat)
                for (size_t i = body; i + 2 <= end; i += 2)
                    out.push_back(static_cast<int16_t>(le16(i)) / 32768.0f);
            else if (bits == 32 && isFloat)
                for (size_t i = body; i + 4 <= end; i += 4)
                {
                    const uint32_t v = le32(i);
                    float f;
                    std::memcpy(&f, &v, 4);
                    out.push_back(f);
                }
        }
        // Chunks are padded to even lengths: one of 5 bytes is followed by a pad byte that its
        // size does not count.
        at = body + size + (size & 1);
    }
    return out;
}

std::vector<unsigned char> EncodeOgg(const Pcm& pcm, int serial)
{
    std::vector<unsigned char> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, pcm.channels, pcm.rate, 0.4f) != 0)
    {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page og;
    auto emit = [&](const ogg_page& page)
    {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    // Flushing forces the three header packets out, so that the audio starts on a page of its own,
    // as Ogg Vorbis requires.
    while (ogg_stream_flush(&os, &og) != 0)
        emit(og);

    const size_t frames = pcm.Frames();
    size_t pos = 0;
    bool eos = false;
    while (!eos)
    {
        // 10000 frames go in as 4096, 4096 and 1808; the next chunk is 0, and writing 0 frames
        // tells the encoder that the stream ends. The outer loop stops once the page with the end
        // mark is out.
        const size_t chunk = frames - pos < 4096 ? frames - pos : 4096;
        if (chunk == 0)
            vorbis_analysis_wrote(&vd, 0);
        else
        {
            float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(chunk));
            for (size_t i = 0; i < chunk; ++i)
                for (int c = 0; c < pcm.channels; ++c)
                    buf[c][i] =
                        pcm.samples[(pos + i) * static_cast<size_t>(pcm.channels) + static_cast<size_t>(c)] /
                        32768.0f;
            vorbis_analysis_wrote(&vd, static_cast<int>(chunk));
            pos += chunk;
        }
        // One write can yield no block or several, so blocks are drawn until none is ready.
        while (vorbis_analysis_blockout(&vd, &vb) == 1)
        {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op))
            {
                ogg_stream_packetin(&os, &op);
                while (!eos && ogg_stream_pageout(&os, &og) != 0)
                {
                    emit(og);
                    if (ogg_page_eos(&og))
                        eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    // The block goes before the state it was set up on, and vi goes last because the state refers
    // to it.
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

double Rms(const std::vector<float>& stereo, int channel, size_t firstFrame, size_t frames)
{
    const size_t total = stereo.size() / 2;
    // This test also keeps total - firstFrame below from wrapping round. A span that reaches past
    // the end is shortened to what is there.
    if (firstFrame >= total)
        return 0.0;
    const size_t n = frames < total - firstFrame ? frames : total - firstFrame;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double v = stereo[(firstFrame + i) * 2 + static_cast<size_t>(channel)];
        sum += v * v;
    }
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

double ZeroCrossingFrequency(const std::vector<float>& stereo, int channel, int rate, size_t firstFrame,
                             size_t frames)
{
    const size_t total = stereo.size() / 2;
    if (firstFrame >= total)
        return 0.0;
    const size_t n = frames < total - firstFrame ? frames : total - firstFrame;
    // Time between the first and the last rising crossing, over the
    // number of periods between them: independent of where the span cuts.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < n; ++i)
    {
        const float a = stereo[(firstFrame + i - 1) * 2 + static_cast<size_t>(channel)];
        const float b = stereo[(firstFrame + i) * 2 + static_cast<size_t>(channel)];
        // With < on one side and >= on the other, a sample of exactly 0 is counted for one
        // crossing only.
        if (a < 0.0f && b >= 0.0f)
        {
            // A straight line between the two samples places the crossing: a = -0.25 and b = 0.75
            // put it 0.25 of a frame after a.
            const double t = static_cast<double>(i - 1) + a / static_cast<double>(a - b);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    // Crossings at frames 10, 110 and 210 span two periods in 200 frames; at a rate of 44100 that
    // gives 441 Hz.
    return (crossings - 1) * static_cast<double>(rate) / (last - first);
}

} // namespace audiogen
