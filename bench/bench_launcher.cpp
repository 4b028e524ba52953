// The launcher's start-up and map start, on Mesa with SDL's offscreen
// driver:
// - ProcessStartToMenuFrame: from starting the launcher program to its
//   first frame on screen (the menu over the background), read from the
//   launcher's log line; the process is then ended.
// - MapCommandToFirstMapFrame: in-process, from the console's
//   "map maps/test.mapa" (which ends the game the previous run started) to
//   the first frame of the new game on screen.
#include "launcher_state.h"

#include "CConsole.h"
#include "gamepath.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string BinFolder()
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return ".";
    self[n] = 0;
    return std::filesystem::path(self).parent_path().string();
}

std::string GameRoot()
{
    return (std::filesystem::path(BinFolder()).parent_path() / "root").string();
}

void Headless()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    setenv("EGL_PLATFORM", "surfaceless", 1);
}

void ProcessStartToMenuFrame(benchmark::State& state)
{
    Headless();
    const std::string launcher = BinFolder() + "/launcher";
    const std::string root = GameRoot();
    for (auto _ : state)
    {
        int out[2];
        if (pipe(out) != 0)
        {
            state.SkipWithError("pipe");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0)
        {
            dup2(out[1], 2);
            close(out[0]);
            if (chdir(root.c_str()) != 0)
                _exit(126);
            execl(launcher.c_str(), launcher.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::FILE* log = fdopen(out[0], "r");
        char line[1024];
        bool shown = false;
        while (!shown && std::fgets(line, sizeof(line), log))
            shown = std::strstr(line, "launcher: the first frame is on screen") != nullptr;
        const auto end = std::chrono::steady_clock::now();
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        std::fclose(log);
        if (!shown)
        {
            state.SkipWithError("the launcher showed no frame");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(ProcessStartToMenuFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void MapCommandToFirstMapFrame(benchmark::State& state)
{
    Headless();
    SetGameRootA(GameRoot().c_str());
    CScriptXP parser;
    if (!StartLauncher(nullptr, SW_SHOWNORMAL, parser))
    {
        state.SkipWithError("the launcher did not start");
        return;
    }
    int code = 0;
    for (int i = 0; i < 10; ++i)
        RunLoopTurn(&code);
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        CConsole::getConsole()->Parse(L"map maps/test.mapa");
        // The game's first frame is drawn in one idle turn and shown at the
        // next one's Present.
        const uint64_t presented = g_Launcher.nFramesPresented;
        while (g_Launcher.nFramesPresented < presented + 2 && RunLoopTurn(&code))
        {
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    StopLauncher();
}
BENCHMARK(MapCommandToFirstMapFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
} // namespace

BENCHMARK_MAIN();
