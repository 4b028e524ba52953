// Map loading and the per-frame update without rendering: a generated map
// of 5000 entities (the engine's lights, each with a key-value set and an
// output) and 2000 world brushes is started as a local game (parse, create,
// register, spawn; physics world and game module included) and ended; and
// 1000 frames of 1/60 s run on it.
#include "CConsole.h"
#include "IEngine.h"
#include "gamepath.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
constexpr int kEntities = 5000;
constexpr int kBrushes = 2000;

void WriteGeneratedMap(const std::string& root)
{
    std::filesystem::create_directories(root + "/maps");
    std::ofstream out(root + "/maps/bench.mapa");
    for (int b = 0; b < kBrushes; ++b)
    {
        // The brushes form a grid of 50 columns and 40 rows with a pitch of 64: brush 137 is in
        // column 37, row 2, at x 2368, z 128.
        const float x = static_cast<float>(b % 50) * 64.0f, z = static_cast<float>(b / 50) * 64.0f;
        out << "brush\n{\n";
        // Bit 0 of v moves the corner along x and bit 1 along z, which gives a flat square at
        // height 0. The two triangles below share the edge between corners 1 and 2.
        for (int v = 0; v < 4; ++v)
            out << "\tvertices\t" << x + (v & 1) * 64 << " 0 " << z + (v >> 1) * 64
                << "\t0 1 0\t0 0\t-1\t255 255 255 255\n";
        out << "\ttriangles\n\t{\n\t\tmaterial\t\"dev/floor\"\n\t\tindices\t0 1 2\n\t\tindices\t1 3 "
               "2\n\t}\n}\n";
    }
    for (int e = 0; e < kEntities; ++e)
    {
        out << "entity\n{\n\tlight\n\tkeyvalues\tname\tlamp" << e << "\n\tkeyvalues\torigin\t\"" << e % 100
            << " 64 " << e / 100 << "\"\n\tkeyvalues\tlight_color\t\"255 200 100\"\n";
        // Each light names the one before it as parent, which makes a single chain through all
        // 5000; lamp0 is its root.
        if (e > 0)
            out << "\tkeyvalues\tparentname\tlamp" << e - 1 << "\n";
        // The output targets the next light, one not yet written at this point in the file; the
        // modulo sends the last one back to lamp0.
        out << "\toutput\n\t{\n\t\tlamp" << (e + 1) % kEntities << "\tOnCreate\tToggle\t" << 1 + e % 10
            << "\t\"\"\n\t}\n}\n";
    }
}

struct BenchGame
{
    BenchGame()
    {
        // The process id keeps two runs at the same time from sharing, and deleting, one folder.
        root =
            std::filesystem::temp_directory_path().string() + "/bench_map_load_" + std::to_string(getpid());
        WriteGeneratedMap(root);
        SetGameRootA(root.c_str());
        CConsole::getConsole()->Parse(L"time 1");
        engine = CreateEngine();
        engine->Init(nullptr, nullptr, 800, 600, false, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 0, false, false, 0,
                     nullptr, nullptr, L"tavmor.dll");
    }
    ~BenchGame()
    {
        // The engine is released before its game root is deleted from disk.
        engine->Release();
        std::filesystem::remove_all(root);
    }
    std::string root;
    IEngine* engine = nullptr;
};

void BM_StartAndEndGeneratedMap(benchmark::State& state)
{
    BenchGame game;
    for (auto _ : state)
    {
        game.engine->StartLocalGame("maps/bench.mapa");
        // Ending the game inside the loop lets every iteration start without one running, and puts
        // the teardown into the measured time.
        game.engine->EndLocalGame();
    }
    state.counters["entities"] = kEntities;
    state.counters["brushes"] = kBrushes;
}
BENCHMARK(BM_StartAndEndGeneratedMap)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ThousandFrames(benchmark::State& state)
{
    BenchGame game;
    // Loading stays outside the timing. The game is not restarted between iterations, so each
    // continues from the state the last one left.
    game.engine->StartLocalGame("maps/bench.mapa");
    for (auto _ : state)
        for (int frame = 0; frame < 1000; ++frame)
            game.engine->Think(1.0f / 60.0f, nullptr);
    // A rate, inverted, gives seconds per frame: 3 iterations are 3000 frames, and 6 s for them
    // would show as 0.002.
    state.counters["frame"] = benchmark::Counter(1000.0 * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    game.engine->EndLocalGame();
}
BENCHMARK(BM_ThousandFrames)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
