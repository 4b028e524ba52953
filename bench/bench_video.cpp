// CPU per picture of a 1280x720 film (MPEG-4 Part 2, 25 pictures a second,
// 3 s, no sound) three ways over the same file:
//   plain_decode   libavformat + libavcodec alone, as fast as they go;
//   plain_convert  the same, plus the conversion to BGRA that the video
//                  layer does before its upload;
//   engine_play    IEngine::PlayVideo through the video layer into the
//                  engine's texture on a headless device, in real time:
//                  decoding, conversion, the upload into the layer's
//                  texture, the blit into the back buffer, the presenter's
//                  two copies and Present.
// CPU is the whole process's (user + system, every thread: the decoder's
// threads, the streaming thread, Mesa's), divided by the pictures shown.
// The figures to read are the counters: cpu_ms_per_picture of each, the
// ratio engine_play / plain_decode, the share of engine_play that is not
// decoding (conversion and upload) and that is upload alone (after the
// conversion), and how much of it Mesa's rasteriser threads spend (the
// blits, done on the CPU by llvmpipe; a graphics card does them itself).
// Decoders use the same thread count on both sides.
#include "IEngine.h"
#include "filmgen.h"
#include "gamepath.h"
#include "headless_device.h"
#include "objbase.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace
{

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kPictures = 75;

// Per-picture CPU of the three ways, filled as they run (for the ratios).
double g_decodeMs = 0.0;
double g_convertMs = 0.0;

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// CPU seconds of Mesa's rasteriser threads ("llvmpipe-N"), which live as
// long as the process.
double RasteriserCpuSeconds()
{
    double ticks = 0.0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name.rfind("llvmpipe", 0) != 0)
            continue;
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        // Fields 14 and 15 (utime, stime) follow the parenthesised name.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i >= 14)
                ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

const std::string& FilmFolder()
{
    static const std::string folder = []
    {
        const std::string path = (std::filesystem::temp_directory_path() / "bench_video").string();
        std::filesystem::create_directories(path);
        filmgen::SFilm film;
        film.width = kWidth;
        film.height = kHeight;
        film.frames = kPictures;
        film.toneHz = 0.0;
        if (!filmgen::WriteFilm(path + "/film.avi", film))
            std::fprintf(stderr, "bench_video: the film could not be made\n");
        return path;
    }();
    return folder;
}

// The plain loop; returns the pictures decoded.
int DecodeAll(const std::string& path, bool convert)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return 0;
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, format->streams[stream]->codecpar);
    ctx->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    std::vector<uint8_t> bgra(static_cast<size_t>(kWidth) * kHeight * 4);
    int pictures = 0;
    auto drain = [&]
    {
        while (avcodec_receive_frame(ctx, frame) == 0)
        {
            if (convert)
            {
                sws = sws_getCachedContext(sws, frame->width, frame->height,
                                           static_cast<AVPixelFormat>(frame->format), kWidth, kHeight,
                                           AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                uint8_t* planes[4] = {bgra.data(), nullptr, nullptr, nullptr};
                int pitches[4] = {kWidth * 4, 0, 0, 0};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, pitches);
                benchmark::DoNotOptimize(bgra.data());
            }
            ++pictures;
        }
    };
    while (av_read_frame(format, packet) >= 0)
    {
        if (packet->stream_index == stream && avcodec_send_packet(ctx, packet) >= 0)
            drain();
        av_packet_unref(packet);
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&format);
    return pictures;
}

void PlainLoop(benchmark::State& state, bool convert)
{
    const std::string path = FilmFolder() + "/film.avi";
    double cpu = 0.0;
    long pictures = 0;
    for (auto _ : state)
    {
        const double before = ProcessCpuSeconds();
        pictures += DecodeAll(path, convert);
        cpu += ProcessCpuSeconds() - before;
    }
    const double ms = pictures > 0 ? cpu * 1000.0 / static_cast<double>(pictures) : 0.0;
    (convert ? g_convertMs : g_decodeMs) = ms;
    state.counters["cpu_ms_per_picture"] = ms;
    state.counters["pictures"] = static_cast<double>(pictures);
}

void BM_PlainDecode(benchmark::State& state)
{
    PlainLoop(state, false);
}

void BM_PlainConvert(benchmark::State& state)
{
    PlainLoop(state, true);
}

void BM_EnginePlay(benchmark::State& state)
{
    FilmFolder();
    SetGameRootA(FilmFolder().c_str());
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CHeadlessDevice device(kWidth, kHeight, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
    IEngine* engine = CreateEngine();
    if (!device.device || !engine)
    {
        state.SkipWithError("no device or engine");
        return;
    }
    engine->Init(device.device, nullptr, kWidth, kHeight, false, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 0, false,
                 false, 0, nullptr, nullptr, L"tavmor.dll");
    double cpu = 0.0;
    double raster = 0.0;
    long pictures = 0;
    for (auto _ : state)
    {
        const double before = ProcessCpuSeconds();
        const double rasterBefore = RasteriserCpuSeconds();
        int handle = engine->PlayVideo(L"film.avi");
        while (!engine->IsVideoFinished(handle))
        {
            engine->UpdateVideo(handle);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        engine->StopVideo(&handle);
        cpu += ProcessCpuSeconds() - before;
        raster += RasteriserCpuSeconds() - rasterBefore;
        pictures += kPictures;
    }
    engine->Release();
    CoUninitialize();
    const double ms = cpu * 1000.0 / static_cast<double>(pictures);
    state.counters["cpu_ms_per_picture"] = ms;
    state.counters["share_rasteriser"] = raster * 1000.0 / static_cast<double>(pictures) / ms;
    if (g_decodeMs > 0.0)
    {
        state.counters["ratio_to_plain_decode"] = ms / g_decodeMs;
        state.counters["share_not_decoding"] = (ms - g_decodeMs) / ms;
    }
    if (g_convertMs > 0.0)
        state.counters["share_upload"] = (ms - g_convertMs) / ms;
}

BENCHMARK(BM_PlainDecode)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PlainConvert)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_EnginePlay)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
