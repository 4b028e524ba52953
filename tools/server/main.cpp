// Dedicated server host: starts a server game through the engine's host
// interface and runs its frames until it is stopped (Ctrl+C) or has run the
// number of frames asked for.
//
//   server [--map maps/<name>.mapa] [--clients N] [--tick SECONDS] [--frames N]
#include "IEngine.h"

#include "logging.h"
#include "windows.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

// The statistics text of every tick.
void Progress(float, const char* text)
{
    if (text)
        std::printf("%s", text);
    std::fflush(stdout);
}

void Print(const char* text)
{
    if (text)
        std::printf("%s", text);
}

struct Options
{
    ServerParams params{};
    long frames = -1; // -1: until stopped
};

bool Parse(int argc, char** argv, Options& o)
{
    std::snprintf(o.params.map, sizeof(o.params.map), "%s", "maps/test.mapa");
    o.params.maxClients = 8;
    o.params.tickInterval = 0.05;
    for (int i = 1; i < argc; ++i)
    {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--map") == 0 && hasValue)
            std::snprintf(o.params.map, sizeof(o.params.map), "%s", argv[++i]);
        else if (std::strcmp(argv[i], "--clients") == 0 && hasValue)
            o.params.maxClients = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--tick") == 0 && hasValue)
            o.params.tickInterval = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--frames") == 0 && hasValue)
            o.frames = std::atol(argv[++i]);
        else
            return false;
    }
    return o.params.maxClients >= 0 && o.params.tickInterval > 0.0;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!Parse(argc, argv, options))
    {
        std::fprintf(stderr,
                     "usage: server [--map maps/<name>.mapa] [--clients N] [--tick SECONDS] [--frames N]\n");
        return 2;
    }
    IEngine* engine = CreateEngine();
    if (!engine)
        return 1;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    engine->Init(nullptr, nullptr, 0, 0, false, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, 0, false, false, 0, Progress, Print,
                 L"tavmor.dll");
    // Without a device only the engine configuration's commands run (so
    // that the server's world runs at the same "time" as a player's).
    engine->StartRenderer();
    engine->StartServer(&options.params);

    // About 100 frames a second; each frame is given the time it really took.
    LARGE_INTEGER frequency, last, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&last);
    for (long frame = 0; !g_stop && (options.frames < 0 || frame < options.frames); ++frame)
    {
        Sleep(10);
        QueryPerformanceCounter(&now);
        const float elapsed = static_cast<float>(static_cast<double>(now.QuadPart - last.QuadPart) /
                                                 static_cast<double>(frequency.QuadPart));
        last = now;
        engine->Think(elapsed, nullptr);
    }
    engine->StopServer();
    engine->Release();
    return 0;
}
