// The terrain's costs on the headless device at 1024 x 768, with a height
// file of W x W points (argument W: 256 gives 16 patches, 1024 gives 256).
// BM_TerrainLoad times the map load's terrain step alone (reading the
// file, the grid and its normals, the patches' vertex buffers and
// height-field actors, the level index buffers); BM_TerrainFrame times
// render preparation and the simple path's whole frame over the terrain,
// seen from above one corner. The counters give the patches, those drawn
// and the frame's triangles.
#include "CConsole.h"
#include "engine.h"
#include "frame_costs.h"
#include "frame_scopes.h"
#include "gamepath.h"
#include "headless_device.h"
#include "heightmap.h"
#include "map_file.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
// Writes the lowest byte first whatever the host's byte order, so 1024 goes out as the bytes 00 04
// 00 00.
void Put32(std::ofstream& out, uint32_t v)
{
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    out.write(b, 4);
}

void PutFloat(std::ofstream& out, float f)
{
    // Copying the bytes keeps the exact bit pattern without breaking the aliasing rules: 2.0f
    // becomes 0x40000000, which Put32 writes as 00 00 00 40.
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    Put32(out, bits);
}

// Builds a temporary game folder with a generated height file, starts a local game on it, and
// takes both down again. The device is a member declared before the engine pointer, and the
// destructor's body releases the engine, so the device outlives it.
struct TerrainBench
{
    explicit TerrainBench(int side) : headless(1024, 768)
    {
        // The process id keeps two runs at the same time out of each other's folder.
        path = std::filesystem::temp_directory_path().string() + "/bench_terrain_" + std::to_string(getpid());
        std::filesystem::create_directories(path + "/maps");
        // Creating a link over an existing one throws, so a leftover from an earlier run goes
        // first; remove deletes the link, not the folder it points to.
        std::filesystem::remove(path + "/engine");
        std::filesystem::create_directory_symlink(std::string(BENCH_GAME_ROOT) + "/engine", path + "/engine");
        {
            // The inner block closes the stream, so the whole file is on disk before the engine
            // reads it.
            std::ofstream heights(path + "/maps/hills.raw", std::ios::binary);
            // The header takes 28 bytes and each point six floats, so side 256 gives 28 + 65536 *
            // 24 = 1572892 bytes.
            for (uint32_t v : {7u, 8u, uint32_t(side)})
                Put32(heights, v);
            PutFloat(heights, 2.0f);
            for (int i = 0; i < 3; ++i)
                Put32(heights, 0);
            // The second float of each point rolls between 5 and 35 (20 plus or minus 15); the
            // other five stay zero.
            for (int r = 0; r < side; ++r)
                for (int k = 0; k < side; ++k)
                    for (float f : {0.0f, 20.0f + 15.0f * std::sin(r * 0.05f) * std::cos(k * 0.07f), 0.0f,
                                    0.0f, 0.0f, 0.0f})
                        PutFloat(heights, f);
        }
        // The unnamed stream closes at the end of this statement, before StartLocalGame opens the
        // map.
        std::ofstream(path + "/maps/hills.mapa")
            << "heightmap_noxy\n{\n\tdata\tmaps/"
               "hills.raw\n}\nentity\n{\n\tinfo_target\n\tkeyvalues\tname\tview\n}\n";
        SetGameRootA(path.c_str());
        engine = static_cast<CEngine*>(CreateEngine());
        engine->Init(headless.device, nullptr, 1024, 768, false, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 3, false,
                     false, 0, nullptr, nullptr, L"tavmor.dll");
        engine->StartRenderer();
        engine->StartLocalGame("maps/hills.mapa");
        const xVec3 eye(-20, 80, -20), at(200, 0, 200), up(0, 1, 0);
        engine->SetCameraLookAt(&eye, &at, &up);
    }
    ~TerrainBench()
    {
        engine->EndLocalGame();
        engine->Release();
        // Removes the engine link itself without following it, so the real game folder stays
        // intact.
        std::filesystem::remove_all(path);
    }
    void Counters(benchmark::State& state)
    {
        const STerrainState& t = engine->GetRenderState().m_Terrain;
        int drawn = 0;
        for (const CHeightMap* patch : t.m_Heightmaps)
            drawn += patch->m_nVisible != 0;
        state.counters["patches"] = double(t.m_Heightmaps.size());
        state.counters["patches_in_view"] = drawn;
    }
    std::string path;
    CHeadlessDevice headless;
    CEngine* engine = nullptr;
};

void BM_TerrainLoad(benchmark::State& state)
{
    // The constructor has already started the game on this map, so the loop times repeated loads
    // in a running game.
    TerrainBench bench(int(state.range(0)));
    MapFile map;
    CScriptXP script;
    map.Register(script);
    // Parsed once outside the timed loop, and without the map's entity block, so only the terrain
    // step is measured.
    const std::string text = "heightmap_noxy\n{\n\tdata\tmaps/hills.raw\n}\n";
    script.ParseText(text.data(), text.size(), "hills.mapa");
    for (auto _ : state)
        bench.engine->LoadTerrain(map);
    bench.Counters(state);
}
BENCHMARK(BM_TerrainLoad)->Arg(256)->Arg(1024)->ArgName("W")->Unit(benchmark::kMillisecond);

void BM_TerrainFrame(benchmark::State& state)
{
    TerrainBench bench(int(state.range(0)));
    FrameScopes scopes(nullptr, false);
    IDirect3DDevice9* device = bench.headless.device;
    const auto frame = [&]
    {
        bench.engine->PrepareRender(scopes, 1.0f / 60.0f);
        device->BeginScene();
        bench.engine->RenderFrame(1.0f / 60.0f, nullptr);
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    };
    // One untimed frame first, so that first-use work falls outside both the loop and the costs
    // object created after it.
    frame();
    const CFrameCosts costs;
    for (auto _ : state)
        frame();
    costs.Report(state);
    bench.Counters(state);
    state.counters["triangles"] = bench.engine->GetRenderState().m_nTriangles;
}
BENCHMARK(BM_TerrainFrame)->Arg(256)->Arg(1024)->ArgName("W")->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
