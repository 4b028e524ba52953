// Dedicated server host: starts a server game through the engine's host
// interface and runs its frames until it is stopped (Ctrl+C) or has run the
// number of frames asked for; then it writes how many frames ran and how
// much game time they made (the engine configuration sets "time" 1: real
// time). A map that does not load ends the host at once with exit status 1
// and the reason.
//
//   server [--map maps/<name>.mapa] [--clients N] [--tick SECONDS] [--frames N]
//
// Run it from the game root.
#include "CConsole.h"
#include "IEngine.h"

#include "logging.h"
#include "windows.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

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

// The console variable "time", which scales every frame's step.
float TimeScale()
{
    CConsole* console = CConsole::getConsole();
    for (int i = 0; console && i < console->getNbConsoleInputs(); ++i)
        if (const auto* var = dynamic_cast<const ConsVar*>(console->getConsoleInputs()[i]))
            if (std::wcscmp(var->getName(), L"time") == 0)
                return var->getFloat();
    return 1.0f;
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
    // A game runs exactly when it has a physics world.
    IEngine2* game = dynamic_cast<IEngine2*>(engine);
    if (!game || !game->GetPhysics())
    {
        std::fprintf(stderr, "server: the map %s did not load; see the log above\n", options.params.map);
        engine->StopServer();
        engine->Release();
        return 1;
    }

    // About 100 frames a second; each frame is given the time it really took.
    LARGE_INTEGER frequency, last, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&last);
    long frames = 0;
    double gameTime = 0.0;
    for (; !g_stop && (options.frames < 0 || frames < options.frames); ++frames)
    {
        Sleep(10);
        QueryPerformanceCounter(&now);
        const float elapsed = static_cast<float>(static_cast<double>(now.QuadPart - last.QuadPart) /
                                                 static_cast<double>(frequency.QuadPart));
        last = now;
        engine->Think(elapsed, nullptr);
        // As the engine counts it: scaled, at most one second a frame.
        gameTime += std::min(static_cast<double>(elapsed) * TimeScale(), 1.0);
    }
    std::printf("server: %ld frames, %.3f s of game time\n", frames, gameTime);
    engine->StopServer();
    engine->Release();
    return 0;
}
