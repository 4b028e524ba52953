// The video tests' shared support.
#include "video_test_support.h"

// The FFmpeg headers declare C functions without C++ guards of their own; without this the names
// would not link.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace videotest
{

bool DecodeReference(const std::string& path, SReferenceFilm& film)
{
    film = SReferenceFilm{};
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return false;
    bool ok = avformat_find_stream_info(format, nullptr) >= 0;
    const AVCodec* codec = nullptr;
    // A failure at any step leaves ctx null or ok false; the loops below are then skipped and
    // control still reaches the clean-up, whose free functions accept null.
    const int stream = ok ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0) : -1;
    AVCodecContext* ctx = stream >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    ok = ctx && avcodec_parameters_to_context(ctx, format->streams[stream]->codecpar) >= 0 &&
         avcodec_open2(ctx, codec, nullptr) >= 0;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    film.width = ok ? ctx->width : 0;
    film.height = ok ? ctx->height : 0;
    auto drain = [&]
    {
        while (avcodec_receive_frame(ctx, frame) == 0)
        {
            // The context is reused while size and format stay the same, and rebuilt if a frame
            // differs.
            sws = sws_getCachedContext(sws, frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), film.width, film.height,
                                       AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            Picture picture(static_cast<size_t>(film.width) * film.height);
            // BGRA bytes read as a little-endian 32-bit value give 0xAARRGGBB, the channel order
            // of the X8R8G8B8 surfaces these pictures are compared with.
            uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(picture.data()), nullptr, nullptr, nullptr};
            int pitches[4] = {film.width * 4, 0, 0, 0};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, pitches);
            film.pictures.push_back(std::move(picture));
        }
    };
    while (ok && av_read_frame(format, packet) >= 0)
    {
        // Packets of other streams are skipped. Draining after each packet keeps the decoder ready
        // to accept the next one.
        if (packet->stream_index == stream && avcodec_send_packet(ctx, packet) >= 0)
            drain();
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input has ended, so it gives out the frames it was
    // still holding back; without it the last pictures could be missing.
    if (ok && avcodec_send_packet(ctx, nullptr) >= 0)
        drain();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&format);
    return ok && !film.pictures.empty();
}

double MeanDifference(const Picture& a, const Picture& b)
{
    // Pictures that cannot be compared count as 255, the largest difference possible.
    if (a.size() != b.size() || a.empty())
        return 255.0;
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            sum += static_cast<uint64_t>(std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                                                  static_cast<int>((b[i] >> shift) & 0xFF)));
    return static_cast<double>(sum) / (3.0 * static_cast<double>(a.size()));
}

int ClosestPicture(const SReferenceFilm& film, const Picture& picture, double* difference)
{
    int best = -1;
    // Above the largest possible difference, so the first picture always replaces it; -1 is
    // returned only for a film without pictures. On a tie the earlier picture stays.
    double bestDifference = 256.0;
    for (size_t i = 0; i < film.pictures.size(); ++i)
    {
        const double d = MeanDifference(film.pictures[i], picture);
        if (d < bestDifference)
        {
            bestDifference = d;
            best = static_cast<int>(i);
        }
    }
    if (difference)
        *difference = bestDifference;
    return best;
}

// Reads a number from eight blocks along the top edge, highest bit first, sampling each at its
// centre. At 160 x 120 a block is 20 wide, so the samples lie at x = 10, 30 ... 150 in row 3;
// white in the third and eighth blocks alone gives 00100001, or 33. A level between the black and
// white ranges gives -1 rather than a guessed bit.
int PictureNumber(const Picture& picture, int width, int height)
{
    if (width <= 0 || height <= 0 ||
        picture.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return -1;
    const int blockWidth = std::max(1, width / 8);
    const int y = std::max(2, height / 16) / 2;
    int number = 0;
    for (int bit = 0; bit < 8; ++bit)
    {
        const uint32_t p = picture[static_cast<size_t>(y) * width + bit * blockWidth + blockWidth / 2];
        const int level = static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
        // The pattern's black is 16 and its white 235.
        if (level >= 5 && level <= 45)
            number <<= 1;
        else if (level >= 200 && level <= 250)
            number = number << 1 | 1;
        else
            return -1;
    }
    return number;
}

size_t ThreadCount()
{
    size_t n = 0;
    // Linux lists one entry here for each thread of the process.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

bool WaitForThreadCount(size_t n, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (ThreadCount() > n && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Counts afresh, so a thread that went just as the time ran out still passes. Fewer threads
    // than n also pass.
    return ThreadCount() <= n;
}

} // namespace videotest
