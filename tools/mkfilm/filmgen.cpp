// Test films with libavformat and libavcodec: MPEG-4 Part 2 at a fixed
// quantiser without B-pictures, MP2 sound, AVI container, all bit-exact.
#include "filmgen.h"

// Builds a small AVI in one pass and supplies the pattern and file helpers around it. WriteFilm
// opens a video encoder and, if the tone has a frequency, a sound encoder, then writes the header,
// the streams and the trailer in that order. WriteStreams draws each picture with PatternRgb,
// converts it to YUV and follows it with the sound that covers it. Both kinds of frame go through
// Encode, which moves finished packets into the container. Failures travel back as false, and the
// steps after them are skipped.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace filmgen
{
namespace
{

constexpr int kQuantiser = 3;
// The longest distance between key pictures: at 25 pictures a second, a seek point at least every
// 0.48 s.
constexpr int kPictureGroup = 12;

struct SBar
{
    uint8_t r, g, b;
};
// The eight on/off combinations of the three channels, with 16 and 235 as off and on.
constexpr SBar kBars[8] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                           {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};

// One encoder and its stream; owns its context.
struct SEncoder
{
    AVCodecContext* ctx = nullptr;
    AVStream* stream = nullptr;
    // Freeing a null context does nothing, so an encoder that was never opened is fine here. The
    // stream belongs to the format context and is not freed.
    ~SEncoder() { avcodec_free_context(&ctx); }
};

// The result is always false, so a caller can write "call succeeded || Fail(...)" inside a
// condition.
bool Fail(const char* what)
{
    std::fprintf(stderr, "filmgen: %s\n", what);
    return false;
}

// Sends a frame (null: the end) and writes every packet that comes out.
bool Encode(AVFormatContext* out, SEncoder& enc, AVFrame* frame)
{
    if (avcodec_send_frame(enc.ctx, frame) < 0)
        return Fail("an encoder refused a frame");
    AVPacket* packet = av_packet_alloc();
    bool ok = packet != nullptr;
    while (ok)
    {
        const int r = avcodec_receive_packet(enc.ctx, packet);
        // Both are normal ends: EAGAIN means the encoder wants another frame first, EOF that it is
        // drained after the null frame.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0)
        {
            ok = Fail("an encoder failed");
            break;
        }
        // The encoder counts in its own time base, but the muxer may have chosen another for the
        // stream when the header was written.
        av_packet_rescale_ts(packet, enc.ctx->time_base, enc.stream->time_base);
        packet->stream_index = enc.stream->index;
        // The muxer takes over the packet's data and leaves the packet blank, so the loop can
        // reuse it.
        ok = av_interleaved_write_frame(out, packet) >= 0 || Fail("the container could not be written");
    }
    av_packet_free(&packet);
    return ok;
}

bool OpenVideo(AVFormatContext* out, const SFilm& film, SEncoder& enc)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec)
        return Fail("no MPEG-4 encoder");
    enc.stream = avformat_new_stream(out, nullptr);
    enc.ctx = avcodec_alloc_context3(codec);
    if (!enc.stream || !enc.ctx)
        return Fail("out of memory");
    AVCodecContext* c = enc.ctx;
    c->width = film.width;
    c->height = film.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, film.fps};
    c->framerate = AVRational{film.fps, 1};
    c->gop_size = kPictureGroup;
    c->max_b_frames = 0;
    c->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
    // Quality is given in lambda units, hence the factor; it holds the quantiser fixed only
    // together with the QSCALE flag above.
    c->global_quality = FF_QP2LAMBDA * kQuantiser;
    // One thread keeps the bytes independent of the machine's core count.
    c->thread_count = 1;
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The parameters are copied after opening because the encoder fills in its global header only
    // then.
    if (avcodec_open2(c, codec, nullptr) < 0 || avcodec_parameters_from_context(enc.stream->codecpar, c) < 0)
        return Fail("the MPEG-4 encoder does not open");
    enc.stream->time_base = c->time_base;
    enc.stream->avg_frame_rate = c->framerate;
    return true;
}

bool OpenAudio(AVFormatContext* out, const SFilm& film, SEncoder& enc)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
    if (!codec)
        return Fail("no MP2 encoder");
    enc.stream = avformat_new_stream(out, nullptr);
    enc.ctx = avcodec_alloc_context3(codec);
    if (!enc.stream || !enc.ctx)
        return Fail("out of memory");
    AVCodecContext* c = enc.ctx;
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    c->sample_rate = film.sampleRate;
    av_channel_layout_default(&c->ch_layout, film.channels);
    c->bit_rate = 192000;
    c->time_base = AVRational{1, film.sampleRate};
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0 || avcodec_parameters_from_context(enc.stream->codecpar, c) < 0)
        return Fail("the MP2 encoder does not open");
    enc.stream->time_base = c->time_base;
    return true;
}

// The tone's samples [first, first + count) into an S16 frame.
void FillTone(const SFilm& film, AVFrame* frame, int64_t first)
{
    auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
    for (int i = 0; i < frame->nb_samples; ++i)
    {
        // Time comes from the absolute sample index, so the sine runs on without a jump from one
        // block to the next.
        const double t = static_cast<double>(first + i) / film.sampleRate;
        const auto v = static_cast<int16_t>(
            std::lround(film.toneAmplitude * 32767.0 * std::sin(2 * M_PI * film.toneHz * t)));
        for (int c = 0; c < film.channels; ++c)
            samples[i * film.channels + c] = v;
    }
}

bool WriteStreams(AVFormatContext* out, const SFilm& film, SEncoder& video, SEncoder* audio)
{
    AVFrame* picture = av_frame_alloc();
    AVFrame* block = av_frame_alloc();
    SwsContext* sws =
        sws_getContext(film.width, film.height, AV_PIX_FMT_RGB24, film.width, film.height, AV_PIX_FMT_YUV420P,
                       SWS_BILINEAR | SWS_BITEXACT, nullptr, nullptr, nullptr);
    bool ok = picture && block && sws;
    if (ok)
    {
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = film.width;
        picture->height = film.height;
        ok = av_frame_get_buffer(picture, 0) >= 0;
    }
    if (ok && audio)
    {
        block->format = AV_SAMPLE_FMT_S16;
        block->sample_rate = film.sampleRate;
        av_channel_layout_copy(&block->ch_layout, &audio->ctx->ch_layout);
        // The encoder takes sound in blocks of exactly this many samples per channel, 1152 for
        // MP2.
        block->nb_samples = audio->ctx->frame_size;
        ok = av_frame_get_buffer(block, 0) >= 0;
    }
    int64_t samplesWritten = 0;
    for (int n = 0; ok && n < film.frames; ++n)
    {
        const std::vector<uint8_t> rgb = PatternRgb(film, n);
        const uint8_t* src[1] = {rgb.data()};
        const int srcPitch[1] = {film.width * 3};
        // The encoder may still hold a reference to the last picture's buffer; drawing into it
        // without this would change a frame already sent.
        ok = av_frame_make_writable(picture) >= 0;
        if (ok)
            sws_scale(sws, src, srcPitch, 0, film.height, picture->data, picture->linesize);
        picture->pts = n;
        ok = ok && Encode(out, video, picture);
        // The sound up to the end of this picture.
        const int64_t until = static_cast<int64_t>(n + 1) * film.sampleRate / film.fps;
        // Whole blocks only, so sound runs slightly ahead. At 44100 Hz and 25 pictures a second,
        // picture 0 ends at sample 1764 and gets two blocks (2304); picture 2 ends at 5292 and
        // needs just one more (4608 to 5760). The last block may pass the film's end.
        while (ok && audio && samplesWritten < until)
        {
            ok = av_frame_make_writable(block) >= 0;
            FillTone(film, block, samplesWritten);
            block->pts = samplesWritten;
            samplesWritten += block->nb_samples;
            ok = ok && Encode(out, *audio, block);
        }
    }
    // Null frames flush what the encoders still hold; this must come before the trailer.
    ok = ok && Encode(out, video, nullptr) && (!audio || Encode(out, *audio, nullptr));
    sws_freeContext(sws);
    av_frame_free(&picture);
    av_frame_free(&block);
    return ok;
}

} // namespace

// Depends only on the film's size and n, so a test can compute the picture it expects. Later
// layers win: bars, then square, then number band.
std::vector<uint8_t> PatternRgb(const SFilm& film, int n)
{
    const int w = film.width;
    const int h = film.height;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    const int barWidth = std::max(1, w / 8);
    const int side = std::max(2, h / 4);
    // The square moves 7 right and 5 down per picture and wraps; at 320x240 its side is 60 and x
    // wraps at 260. The lower bound of 1 avoids a modulo by zero.
    const int squareX = (n * 7) % std::max(1, w - side);
    const int squareY = (n * 5) % std::max(1, h - side);
    const int bandHeight = std::max(2, h / 16);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Bars shift left 4 pixels a picture: at width 320 a bar is 40 wide, so picture 10
            // starts with the second bar.
            SBar c = kBars[((x + n * 4) / barWidth) % 8];
            if (x >= squareX && x < squareX + side && y >= squareY && y < squareY + side)
                c = SBar{128, 128, 128};
            if (y < bandHeight)
            {
                // When the width is not a multiple of 8, the last block takes the leftover
                // columns.
                const int bit = std::min(7, x / barWidth);
                // Highest bit on the left: picture 5 lights blocks 5 and 7, counting from 0. The
                // number repeats after 256 pictures.
                const uint8_t v = ((n >> (7 - bit)) & 1) ? 235 : 16;
                c = SBar{v, v, v};
            }
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    return rgb;
}

bool WriteFilm(const std::string& path, const SFilm& film)
{
    // Sizes must be even because YUV420P halves the colour planes both ways.
    if (film.width <= 0 || film.height <= 0 || (film.width | film.height) & 1 || film.fps <= 0 ||
        film.frames <= 0)
        return Fail("bad film size");
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "avi", path.c_str()) < 0 || !out)
        return Fail("no AVI muxer");
    out->flags |= AVFMT_FLAG_BITEXACT;
    SEncoder video;
    SEncoder audio;
    const bool withSound = film.toneHz > 0.0;
    // Both streams must exist with their parameters before the header is written, since it
    // describes them.
    bool ok = OpenVideo(out, film, video) && (!withSound || OpenAudio(out, film, audio));
    ok =
        ok && (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 || Fail("the file cannot be written"));
    ok = ok && (avformat_write_header(out, nullptr) >= 0 || Fail("the header cannot be written"));
    ok = ok && WriteStreams(out, film, video, withSound ? &audio : nullptr);
    ok = ok && (av_write_trailer(out) >= 0 || Fail("the index cannot be written"));
    // Still null if the file was never opened; otherwise it is closed on failure too.
    if (out->pb)
        avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces an existing file. A failed open leaves the stream in a failed state, so the final test
// reports it as well.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace filmgen
