// The film reader on libavformat, libavcodec, libswscale and libswresample.
#include "media_reader.h"

#include "av_headers.h"
#include "dshow.h"
#include "logging.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

namespace dshow
{
namespace
{

// Turns a film's bytes into a sequence of timed pictures and blocks of 16-bit sound. Open sets up
// the container over the byte source and one decoder each for the best picture and sound streams;
// Next then takes finished output from the decoders and feeds them one packet whenever both have
// nothing to give. At the end of the input the decoders are drained before Next reports the end,
// and Rewind clears all of that progress for another pass. Pictures are converted to BGRA only
// when asked, through a converter they share with the reader, while sound is converted as it is
// decoded.
constexpr int kIoBufferBytes = 32768;
// Container formats a film may come in. Anything else (playlists, image
// sequences, device inputs, raw protocols) is refused at the probe.
constexpr const char* kContainers = "avi,matroska,webm,mov,mp4,m4a,3gp,3g2,mj2,ogg,asf,mpeg,mpegts,flv,nut";
constexpr int kMaxChannelsIn = 8;
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 192000;
// A block of sound larger than this (in frames) is a broken packet.
constexpr int kMaxAudioFrames = 1 << 18;
// A timestamp further than this past the previous picture is a break in
// the stream, not a pause: the picture follows on directly.
constexpr double kMaxGapSeconds = 2.0;
constexpr int kMaxPendingRetries = 16;
// Failures in a row after which a decoder being drained counts as drained.
constexpr int kMaxDrainErrors = 64;

int DecoderThreads()
{
    // hardware_concurrency may return 0 when the count is unknown, which becomes 1 thread; 16
    // cores give 4.
    const unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(n, 1u, 4u));
}

// FFmpeg's own messages go to our log at debug level: a damaged film
// yields many, and the reader logs its own summary.
void ForwardAvLog(void*, int level, const char* format, va_list args)
{
    // FFmpeg's levels grow with detail, so a larger number is a less important message.
    if (level > AV_LOG_WARNING)
        return;
    // A local buffer, since FFmpeg may log from several decoder threads at once; longer messages
    // are cut to fit.
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    LogPrintf(LogLevel::Debug, "FFmpeg: %s", line);
}

// The callback is global to the process, so it is set once however many readers are opened.
void InstallAvLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(ForwardAvLog); });
}

// Translates the source's results into FFmpeg's: the end of the data must be reported as
// AVERROR_EOF, because a plain 0 is not a valid answer from a read callback.
int ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    const int n = static_cast<CByteSource*>(opaque)->Read(buffer, size);
    if (n < 0)
        return AVERROR(EIO);
    return n == 0 ? AVERROR_EOF : n;
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence)
{
    auto* source = static_cast<CByteSource*>(opaque);
    // FFmpeg asks for the total length through the seek callback, and the position must not move
    // for it. AVSEEK_FORCE is only a hint and is masked off below, so that the source sees a plain
    // SEEK_ value.
    if (whence & AVSEEK_SIZE)
        return source->Size();
    const int64_t at = source->Seek(offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(EIO) : at;
}

// A container may name other files or addresses (playlists, references
// inside a movie file); none is ever opened.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char* url, int, AVDictionary**)
{
    LogPrintf(LogLevel::Warning, "RenderFile: the film refers to \"%.200s\", which is not opened", url);
    return AVERROR(EPERM);
}

// The comparison gives 0 for equal, 1 for different and a negative error; an error counts as
// different, so the sound converter is rebuilt rather than used with a wrong layout.
bool SameLayout(const AVChannelLayout& a, const AVChannelLayout& b)
{
    return av_channel_layout_compare(&a, &b) == 0;
}

} // namespace

// Converts decoded pictures to BGRA at the film's size; one per reader,
// shared with the pictures it handed out.
class CFrameConverter
{
  public:
    CFrameConverter(int width, int height) : m_width(width), m_height(height) {}
    ~CFrameConverter() { sws_freeContext(m_sws); }

    // Writes m_height rows of pitch bytes each, so dst must have room for them; a film 640 wide
    // needs a pitch of at least 2560. The cached scaler is changed here without a lock, so
    // pictures of one reader must not be converted on two threads at once.
    bool Convert(const AVFrame* frame, uint8_t* dst, int pitch)
    {
        if (frame->width <= 0 || frame->height <= 0 || frame->width > kMaxFilmSide ||
            frame->height > kMaxFilmSide || pitch < m_width * 4)
            return false;
        // A picture whose size changed within the film is scaled to the
        // film's size: the output is always m_width x m_height.
        m_sws = sws_getCachedContext(m_sws, frame->width, frame->height,
                                     static_cast<AVPixelFormat>(frame->format), m_width, m_height,
                                     AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        // When the picture's size or format changes, the cached call frees the old scaler and
        // makes a new one, so the returned pointer must replace m_sws, even when it is null.
        if (!m_sws)
            return false;
        // BGRA is a packed format: all four channels lie in the first plane and the others stay
        // unused.
        uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
        int pitches[4] = {pitch, 0, 0, 0};
        return sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, planes, pitches) == m_height;
    }

  private:
    int m_width;
    int m_height;
    SwsContext* m_sws = nullptr;
};

CVideoFrame::~CVideoFrame()
{
    av_frame_free(&m_frame);
}

bool CVideoFrame::WriteBgra(uint8_t* dst, int pitch) const
{
    return m_frame && m_converter && m_converter->Convert(m_frame, dst, pitch);
}

// Everything FFmpeg allocates for one open film. The destructor accepts a partly filled state, so
// Open can return at any step without cleaning up by hand.
struct CMediaReader::SState
{
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVPacket* packet = nullptr;
    // Shared by both decoders as the receiving frame, so each receive must move its content out or
    // unref it.
    AVFrame* frame = nullptr;
    bool packetPending = false; // sent back by a full decoder: send again
    int pendingRetries = 0;

    AVCodecContext* video = nullptr;
    int videoStream = -1;
    AVRational videoTimeBase{0, 1};
    std::shared_ptr<CFrameConverter> converter;

    AVCodecContext* audio = nullptr;
    int audioStream = -1;
    SwrContext* swr = nullptr;
    // Layout, format and rate of the decoded sound that swr was built for; ReceiveAudio compares
    // each block with them.
    AVChannelLayout swrLayout{};
    int swrFormat = -1;
    int swrRate = 0;

    double origin = 0.0;   // film start in seconds of the container's clock
    bool draining = false; // the input has ended; the decoders are flushed
    bool videoEnded = false;
    bool audioEnded = false;
    int drainErrors = 0;

    ~SState()
    {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        swr_free(&swr);
        av_channel_layout_uninit(&swrLayout);
        av_packet_free(&packet);
        av_frame_free(&frame);
        // Before the I/O context, which the container still refers to. With custom I/O, closing
        // the input leaves that context to us.
        avformat_close_input(&format);
        // FFmpeg may have replaced the buffer given in Open, so the current one is freed through
        // the context, which does not free it itself.
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

CMediaReader::CMediaReader(int decoderThreads)
    : m_decoderThreads(decoderThreads > 0 ? decoderThreads : DecoderThreads())
{
}

CMediaReader::~CMediaReader() = default;

HRESULT CMediaReader::Open(std::unique_ptr<CByteSource> source)
{
    InstallAvLog();
    // The old state goes before the old source: its I/O context holds a bare pointer to that
    // source.
    m_s = std::make_unique<SState>();
    m_source = std::move(source);
    m_info = SFilmInfo{};
    const char* name = m_source->Name().c_str();

    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (buffer)
        m_s->io =
            avio_alloc_context(buffer, kIoBufferBytes, 0, m_source.get(), ReadPacket, nullptr, SeekPacket);
    // Without a context nobody has taken over the buffer; freeing null is harmless.
    if (!m_s->io)
        av_free(buffer);
    m_s->format = avformat_alloc_context();
    m_s->packet = av_packet_alloc();
    m_s->frame = av_frame_alloc();
    if (!m_s->io || !m_s->format || !m_s->packet || !m_s->frame)
        return E_OUTOFMEMORY;
    m_s->format->pb = m_s->io;
    m_s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_s->format->io_open = RefuseNestedOpen;
    // Copied with FFmpeg's allocator, because the context frees its option strings itself.
    m_s->format->format_whitelist = av_strdup(kContainers);
    if (avformat_open_input(&m_s->format, nullptr, nullptr, nullptr) < 0)
    {
        // avformat_open_input has freed the context.
        LogPrintf(LogLevel::Warning, "RenderFile: %s is not a film in a known container", name);
        return VFW_E_UNKNOWN_FILE_TYPE;
    }
    if (avformat_find_stream_info(m_s->format, nullptr) < 0)
    {
        LogPrintf(LogLevel::Warning, "RenderFile: %s: the container is broken", name);
        return VFW_E_INVALID_FILE_FORMAT;
    }
    const int64_t start = m_s->format->start_time;
    // start_time is in microseconds: 1400000 gives an origin of 1.4 s, and a picture stamped 1.44
    // s then plays at 0.04 s. A start that is unknown, not positive, or an hour or more leaves the
    // origin at 0.
    if (start != AV_NOPTS_VALUE && start > 0 && start < INT64_C(3600) * AV_TIME_BASE)
        m_s->origin = static_cast<double>(start) / AV_TIME_BASE;
    // Each stream is optional: one that cannot be opened is left out, and the film fails only when
    // both are.
    m_info.hasVideo = OpenVideo();
    m_info.hasAudio = OpenAudio();
    if (!m_info.hasVideo && !m_info.hasAudio)
    {
        LogPrintf(LogLevel::Warning, "RenderFile: %s has no stream that can be decoded", name);
        return VFW_E_UNSUPPORTED_STREAM;
    }
    char video[32] = "no video";
    char sound[32] = "no sound";
    if (m_info.hasVideo)
        std::snprintf(video, sizeof video, "video %dx%d", m_info.width, m_info.height);
    if (m_info.hasAudio)
        std::snprintf(sound, sizeof sound, "sound %d Hz x %d", m_info.sampleRate, m_info.channels);
    LogPrintf(LogLevel::Info, "RenderFile: %s (%s): %s, %s (FFmpeg)", name, m_s->format->iformat->name, video,
              sound);
    return S_OK;
}

bool CMediaReader::OpenVideo()
{
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(m_s->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        return false;
    AVStream* stream = m_s->format->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    // An attached picture is cover art, a single still and not a film. The size limits are checked
    // before a decoder is made.
    if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || par->width <= 0 || par->height <= 0 ||
        par->width > kMaxFilmSide || par->height > kMaxFilmSide)
    {
        LogPrintf(LogLevel::Warning, "RenderFile: %s: a picture of %dx%d is not played",
                  m_source->Name().c_str(), par->width, par->height);
        return false;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx || avcodec_parameters_to_context(ctx, par) < 0)
    {
        avcodec_free_context(&ctx);
        return false;
    }
    ctx->thread_count = m_decoderThreads;
    // The check above covers only the size in the container's header; the coded stream may
    // announce another, and this limit makes the decoder refuse one with too many pixels.
    ctx->max_pixels = static_cast<int64_t>(kMaxFilmSide) * kMaxFilmSide;
    ctx->pkt_timebase = stream->time_base;
    if (avcodec_open2(ctx, codec, nullptr) < 0)
    {
        LogPrintf(LogLevel::Warning, "RenderFile: %s: the %s picture decoder does not open",
                  m_source->Name().c_str(), codec->name);
        avcodec_free_context(&ctx);
        return false;
    }
    m_s->video = ctx;
    m_s->videoStream = index;
    m_s->videoTimeBase = stream->time_base;
    m_info.width = par->width;
    m_info.height = par->height;
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    const double fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 25.0;
    // The average rate is used, then the stream's base rate, then 25. A film of 25 pictures a
    // second gives 0.04 s each; a claimed 1000 is held to 240, about 0.0042 s, and anything below
    // 1 lasts one second.
    m_info.frameSeconds = 1.0 / std::clamp(fps, 1.0, 240.0);
    m_s->converter = std::make_shared<CFrameConverter>(m_info.width, m_info.height);
    return true;
}

bool CMediaReader::OpenAudio()
{
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(m_s->format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        return false;
    AVStream* stream = m_s->format->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    if (par->sample_rate < kMinSampleRate || par->sample_rate > kMaxSampleRate ||
        par->ch_layout.nb_channels < 1 || par->ch_layout.nb_channels > kMaxChannelsIn)
    {
        LogPrintf(LogLevel::Warning, "RenderFile: %s: sound of %d Hz x %d is not played",
                  m_source->Name().c_str(), par->sample_rate, par->ch_layout.nb_channels);
        return false;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx || avcodec_parameters_to_context(ctx, par) < 0 || avcodec_open2(ctx, codec, nullptr) < 0)
    {
        LogPrintf(LogLevel::Warning, "RenderFile: %s: the %s sound decoder does not open",
                  m_source->Name().c_str(), codec->name);
        avcodec_free_context(&ctx);
        return false;
    }
    m_s->audio = ctx;
    m_s->audioStream = index;
    m_info.sampleRate = par->sample_rate;
    // Mono stays mono; anything with more channels comes out as stereo, so a film with six is
    // mixed down by the converter in ReceiveAudio.
    m_info.channels = std::min(par->ch_layout.nb_channels, 2);
    return true;
}

// Moves the film on by one packet at most. Next calls it when neither decoder gave anything, and
// draining then keeps it from being called again after the input has ended.
void CMediaReader::FeedDecoder()
{
    SState& s = *m_s;
    if (!s.packetPending)
    {
        const int r = av_read_frame(s.format, s.packet);
        if (r < 0)
        {
            // A read error ends the film in the same way as a true end, so what was already
            // decoded is still played.
            if (r != AVERROR_EOF)
                LogPrintf(LogLevel::Warning, "Video: %s: read error; the film ends here",
                          m_source->Name().c_str());
            s.draining = true;
            // A null packet tells the decoder that no more input comes, so that it gives out the
            // pictures it was holding back.
            if (s.video)
                avcodec_send_packet(s.video, nullptr);
            if (s.audio)
                avcodec_send_packet(s.audio, nullptr);
            return;
        }
    }
    // Packets of streams that are not played match neither index and are dropped at the end.
    AVCodecContext* ctx = s.packet->stream_index == s.videoStream   ? s.video
                          : s.packet->stream_index == s.audioStream ? s.audio
                                                                    : nullptr;
    // Cleared before the send and set again only if the decoder refuses. That can happen when
    // ReceiveAudio has dropped a bad block while the decoder still holds more output. Refusals 1
    // to 16 keep the packet and the 17th gives it up, without counting it as a decode error.
    s.packetPending = false;
    if (ctx)
    {
        const int r = avcodec_send_packet(ctx, s.packet);
        // The decoder has output to give first; the packet waits (a few
        // times at most: a decoder that takes nothing and gives nothing
        // loses it).
        if (r == AVERROR(EAGAIN) && ++s.pendingRetries <= kMaxPendingRetries)
        {
            s.packetPending = true;
            return;
        }
        s.pendingRetries = 0;
        // A packet the decoder rejects is counted and skipped; the film goes on with the next one.
        if (r < 0 && r != AVERROR(EAGAIN))
            ++m_decodeErrors;
    }
    av_packet_unref(s.packet);
    return;
}

bool CMediaReader::ReceiveVideo()
{
    SState& s = *m_s;
    if (!s.video || s.videoEnded)
        return false;
    const int r = avcodec_receive_frame(s.video, s.frame);
    // Once drained, a decoder gives pictures until EOF; anything else, a
    // number of times over, ends it too.
    if (r == AVERROR_EOF || (r < 0 && s.draining && ++s.drainErrors > kMaxDrainErrors))
        s.videoEnded = true;
    if (r < 0)
    {
        // AVERROR(EAGAIN) only asks for more input and is no error. While draining it still counts
        // towards the limit above, so a decoder that never reports its end cannot hold Next for
        // ever.
        if (r != AVERROR(EAGAIN) && r != AVERROR_EOF)
            ++m_decodeErrors;
        return false;
    }
    m_video.reset(new CVideoFrame());
    m_video->m_frame = av_frame_alloc();
    if (!m_video->m_frame)
    {
        av_frame_unref(s.frame);
        m_video.reset();
        return false;
    }
    // Moves the picture's buffers into the new object without copying pixels and leaves the shared
    // frame empty for the next receive.
    av_frame_move_ref(m_video->m_frame, s.frame);
    m_video->m_converter = s.converter;
    StampVideo(*m_video, m_video->m_frame->best_effort_timestamp);
    return true;
}

// Places a picture on the film's clock so that it never starts before the previous one ends. With
// an origin of 0, a time base of 1/1000, a previous end of 0.04 s and 0.04 s a picture, a
// timestamp of 80 gives 0.08 to 0.12 s. A timestamp of 5000 lies beyond the limit of 2.04 s, and a
// missing or earlier one is no use either: the picture then takes 0.04 to 0.08 s.
void CMediaReader::StampVideo(CVideoFrame& frame, int64_t pts)
{
    double start = m_videoEnd;
    if (pts != AV_NOPTS_VALUE)
    {
        const double at = static_cast<double>(pts) * av_q2d(m_s->videoTimeBase) - m_s->origin;
        if (std::isfinite(at) && at > m_videoEnd && at <= m_videoEnd + kMaxGapSeconds)
            start = at;
    }
    frame.m_start = start;
    frame.m_end = start + m_info.frameSeconds;
    m_videoEnd = frame.m_end;
}

// Receives one block of sound and leaves it in m_audio as interleaved 16-bit samples at the rate
// and channel count announced in the film's info. False means no block this time, whether the
// decoder was empty, the block was unusable or the converter gave nothing yet.
bool CMediaReader::ReceiveAudio()
{
    SState& s = *m_s;
    if (!s.audio || s.audioEnded)
        return false;
    AVFrame* f = s.frame;
    const int r = avcodec_receive_frame(s.audio, f);
    if (r == AVERROR_EOF || (r < 0 && s.draining && ++s.drainErrors > kMaxDrainErrors))
        s.audioEnded = true;
    if (r < 0)
    {
        if (r != AVERROR(EAGAIN) && r != AVERROR_EOF)
            ++m_decodeErrors;
        return false;
    }
    bool ok = f->nb_samples > 0 && f->nb_samples <= kMaxAudioFrames && f->sample_rate >= kMinSampleRate &&
              f->sample_rate <= kMaxSampleRate && f->ch_layout.nb_channels >= 1 &&
              f->ch_layout.nb_channels <= kMaxChannelsIn;
    // The converter follows the decoded format, which may differ from the
    // stream's header and may change within the film.
    if (ok && (!s.swr || s.swrFormat != f->format || s.swrRate != f->sample_rate ||
               !SameLayout(s.swrLayout, f->ch_layout)))
    {
        AVChannelLayout in{};
        // An unspecified layout carries only a channel count, so the usual layout for that count
        // is assumed: two channels become stereo.
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, f->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&in, &f->ch_layout);
        AVChannelLayout out{};
        av_channel_layout_default(&out, m_info.channels);
        swr_free(&s.swr);
        ok = swr_alloc_set_opts2(&s.swr, &out, AV_SAMPLE_FMT_S16, m_info.sampleRate, &in,
                                 static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) >= 0 &&
             swr_init(s.swr) >= 0;
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        av_channel_layout_uninit(&s.swrLayout);
        // The decoded layout is kept, not the one assumed above; otherwise a block with an
        // unspecified layout would differ every time and rebuild the converter for each block.
        av_channel_layout_copy(&s.swrLayout, &f->ch_layout);
        s.swrFormat = f->format;
        s.swrRate = f->sample_rate;
        // With no converter left, the next block tries to build one again although its format is
        // already recorded.
        if (!ok)
            swr_free(&s.swr);
    }
    int got = 0;
    if (ok)
    {
        // An upper bound in frames, including what the resampler still holds, so the conversion
        // cannot run out of room. It is limited to 2 x 262144 = 524288 frames.
        const int room = swr_get_out_samples(s.swr, f->nb_samples);
        ok = room > 0 && room <= 2 * kMaxAudioFrames;
        if (ok)
        {
            m_audio.resize(static_cast<size_t>(room) * static_cast<size_t>(m_info.channels));
            auto* out = reinterpret_cast<uint8_t*>(m_audio.data());
            got =
                swr_convert(s.swr, &out, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
            // Zero frames is no error: the resampler may keep the first samples back until it has
            // enough.
            ok = got > 0;
        }
    }
    // Only now, since the conversion reads straight from the frame's buffers.
    av_frame_unref(f);
    if (!ok)
    {
        if (got < 0)
            ++m_decodeErrors;
        return false;
    }
    // Cut from the upper bound to what was written: 1000 frames of stereo leave 2000 samples.
    m_audio.resize(static_cast<size_t>(got) * static_cast<size_t>(m_info.channels));
    return true;
}

CMediaReader::EItem CMediaReader::Next()
{
    // Covers a reader that was never opened or whose container was refused, where FFmpeg has set
    // the pointer to null.
    if (!m_s || !m_s->format)
        return EItem::End;
    // Output lasts only until the next call: a picture not fetched with TakeVideo is dropped here.
    m_video.reset();
    m_audio.clear();
    for (;;)
    {
        if (ReceiveVideo())
            return EItem::Video;
        if (ReceiveAudio())
            return EItem::Audio;
        if (m_s->draining)
        {
            // A stream that is absent counts as ended; otherwise a film without sound would never
            // finish.
            if ((!m_s->video || m_s->videoEnded) && (!m_s->audio || m_s->audioEnded))
                return EItem::End;
            continue;
        }
        FeedDecoder();
    }
}

std::unique_ptr<CVideoFrame> CMediaReader::TakeVideo()
{
    return std::move(m_video);
}

// Puts the reader back to the state it had after Open, so that Next delivers the film again from
// its start.
bool CMediaReader::Rewind()
{
    if (!m_s || !m_s->format)
        return false;
    SState& s = *m_s;
    const int64_t start = s.format->start_time != AV_NOPTS_VALUE ? s.format->start_time : 0;
    // First to a key frame at or before the start; some containers have none there, so the second
    // try accepts any position FFmpeg can reach.
    if (av_seek_frame(s.format, -1, start, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(s.format, -1, INT64_MIN, start, INT64_MAX, 0) < 0)
    {
        LogPrintf(LogLevel::Warning, "Video: %s cannot go back to its start", m_source->Name().c_str());
        return false;
    }
    // Flushing also ends the draining state; without it a decoder that has reported its end would
    // refuse all packets of the new pass.
    if (s.video)
        avcodec_flush_buffers(s.video);
    if (s.audio)
        avcodec_flush_buffers(s.audio);
    // Drops sound the resampler still held from the last pass; ReceiveAudio builds a new converter
    // at the next block.
    swr_free(&s.swr);
    av_packet_unref(s.packet);
    s.packetPending = false;
    s.pendingRetries = 0;
    s.draining = s.videoEnded = s.audioEnded = false;
    s.drainErrors = 0;
    // Otherwise StampVideo would find the new pass's timestamps earlier than the last picture and
    // ignore them.
    m_videoEnd = 0.0;
    m_video.reset();
    m_audio.clear();
    return true;
}

} // namespace dshow
