// The renderer's own costs on the headless device: the start-up (the
// configuration commands, the three declarations and every entry of the
// shader table present as a small but real file: 39 files, 62 shaders),
// and the CPU time of one frame per render_mode with nothing prepared to
// draw (a local game on the shipped test map, 1024 x 768, with and without
// HDR, no render preparation: the frame's own dispatch, clears, copies,
// the sun shadow maps' clears and, with HDR, the eye adaptation's
// read-back); the frame overlay alone, with and without the performance
// monitor; and the lit scene on the test map: the whole frame of
// render_mode 2 with the sun's shadows (update, render and present, so
// that the device's work counts), its two shadowed passes alone, the
// bake of its lights' shadow cubes, and the environment cube.
#include "CBaseLight.h"
#include "CConsole.h"
#include "IEngine.h"
#include "PerformanceMonitor.h"
#include "engine.h"
#include "frame_costs.h"
#include "gamepath.h"
#include "headless_device.h"
#include "shader_table.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{
// Both parts of a shader about as long as a pass's: a transform, a few
// texture reads and some arithmetic.
const char* kShaderFile = R"(//@vertex
void main() {
    mat4 world = mat4(vc[68], vc[69], vc[70], vc[71]);
    mat4 view = mat4(vc[72], vc[73], vc[74], vc[75]);
    gl_Position = vec4(in_Position.xyz, 1.0) * view * world;
    out_TexCoord0 = vec4(in_TexCoord0.xy, in_Normal.xy);
    out_TexCoord1 = vec4(in_Tangent.xyz, 1.0);
}
//@pixel
uniform sampler2D s0;
uniform sampler2D s1;
void main() {
    vec4 base = texture(s0, in_TexCoord0.xy);
    vec4 detail = texture(s1, in_TexCoord0.xy * 8.0);
    float light = max(dot(normalize(in_TexCoord1.xyz), pc[30].xyz), 0.0);
    out_Color = base * detail * (pc[16] + pc[17] * light);
}
)";

struct BenchRoot
{
    BenchRoot()
    {
        path = std::filesystem::temp_directory_path().string() + "/bench_render_" + std::to_string(getpid());
        std::filesystem::create_directories(path + "/engine/shaders");
        std::filesystem::create_directories(path + "/engine/scripts");
        std::ofstream(path + "/engine/scripts/config.txt")
            << "commands time 1\ncommands render_mode 0\ncommands smooth_shadows 0\ncommands water_physics "
               "1\n";
        for (int i = 0; i < kShaderTableSize; ++i)
            std::ofstream(path + "/engine/shaders/" + kShaderTable[i].file + ".glsl") << kShaderFile;
        std::ofstream(path + "/engine/shaders/" + kBrightPassFileLdr + ".glsl") << kShaderFile;
    }
    ~BenchRoot() { std::filesystem::remove_all(path); }
    std::string path;
};

struct BenchEngine
{
    BenchEngine(UINT width, UINT height, bool hdr, int cubeMapMode = 3) : headless(width, height)
    {
        engine = CreateEngine();
        engine->Init(headless.device, nullptr, int(width), int(height), false, D3DFMT_A8R8G8B8, D3DFMT_D24S8,
                     cubeMapMode, hdr, false, 0, nullptr, nullptr, L"tavmor.dll");
    }
    ~BenchEngine() { engine->Release(); }
    CHeadlessDevice headless;
    IEngine* engine = nullptr;
};

void BM_StartRenderer(benchmark::State& state)
{
    BenchRoot root;
    SetGameRootA(root.path.c_str());
    BenchEngine bench(1024, 768, false);
    for (auto _ : state)
        bench.engine->StartRenderer(); // a second start releases the first table
    state.counters["shader_files"] = kShaderTableSize;
}
BENCHMARK(BM_StartRenderer)->Unit(benchmark::kMillisecond)->Iterations(10);

// Arguments: render_mode, HDR.
void BM_RenderFrame(benchmark::State& state)
{
    SetGameRootA(BENCH_GAME_ROOT);
    const bool hdr = state.range(1) != 0;
    BenchEngine bench(1024, 768, hdr);
    CConsole::getConsole()->Parse(L"time 1");
    bench.engine->StartRenderer();
    bench.engine->StartLocalGame("maps/test.mapa");
    const std::wstring mode = L"render_mode " + std::to_wstring(state.range(0));
    CConsole::getConsole()->Parse(mode.c_str());
    IDirect3DDevice9* device = bench.headless.device;
    for (auto _ : state)
    {
        device->BeginScene();
        bench.engine->RenderFrame(1.0f / 60.0f, nullptr);
        device->EndScene();
    }
    bench.engine->EndLocalGame();
    CConsole::getConsole()->Parse(L"render_mode 0");
}
BENCHMARK(BM_RenderFrame)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->ArgNames({"mode", "hdr"})
    ->Unit(benchmark::kMicrosecond);
// The overlay alone (a local game on the shipped test map, 1024 x 768):
// the HUD target's clear, the two full-screen layers and, with the
// performance monitor on (argument 1), the timing text of a small monitor
// frame and the draw statistics.
void BM_RenderOverlay(benchmark::State& state)
{
    SetGameRootA(BENCH_GAME_ROOT);
    BenchEngine bench(1024, 768, false);
    bench.engine->StartRenderer();
    bench.engine->StartLocalGame("maps/test.mapa");
    const bool monitorOn = state.range(0) != 0;
    CConsole::getConsole()->Parse(monitorOn ? L"performance_monitor 1" : L"performance_monitor 0");
    CPerformanceMonitor monitor;
    bench.engine->Think(0.0f, &monitor); // the frame reads the variable
    auto* engine = static_cast<CEngine*>(bench.engine);
    IDirect3DDevice9* device = bench.headless.device;
    for (auto _ : state)
    {
        monitor.Start();
        monitor.EnterNamespace(L"Render");
        device->BeginScene();
        engine->RenderOverlay(&monitor);
        device->EndScene();
        monitor.LeaveNamespace();
        monitor.Stop();
    }
    bench.engine->EndLocalGame();
    CConsole::getConsole()->Parse(L"performance_monitor 0");
}
BENCHMARK(BM_RenderOverlay)->Arg(0)->Arg(1)->ArgName("monitor")->Unit(benchmark::kMicrosecond);

// The test map in render_mode 2 at 1024 x 768, the camera over the middle
// of the floor looking at the props, the ramp, the water and the pillar.
struct LitTestMap
{
    explicit LitTestMap(int cubeMapMode = 3) : bench(1024, 768, false, cubeMapMode)
    {
        SetGameRootA(BENCH_GAME_ROOT);
        CConsole::getConsole()->Parse(L"time 1");
        bench.engine->StartRenderer();
        bench.engine->StartLocalGame("maps/test.mapa");
        CConsole::getConsole()->Parse(L"render_mode 2");
        engine = static_cast<CEngine*>(bench.engine);
        const xVec3 eye(-8, 6, 4), at(0, 1, 40), up(0, 1, 0);
        engine->SetCameraLookAt(&eye, &at, &up);
        for (int i = 0; i < 3; ++i)
            Frame(); // past the first frame's light cubes and the large sun map
    }
    ~LitTestMap()
    {
        bench.engine->EndLocalGame();
        CConsole::getConsole()->Parse(L"render_mode 0");
    }
    void Frame()
    {
        engine->Think(1.0f / 60.0f, nullptr);
        PresentedFrame(bench.headless.device, [&] { engine->RenderFrame(1.0f / 60.0f, nullptr); });
    }
    BenchEngine bench;
    CEngine* engine = nullptr;
};

void BM_SceneFrame(benchmark::State& state)
{
    LitTestMap map;
    TimeFrames(state, map.engine, 0, [&] { map.Frame(); });
}
BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond);

// Argument 0: the sun shadow maps (the small map, the large one on every
// 100th call); 1: the scene pass. Each is finished on the device.
void BM_ShadowedPass(benchmark::State& state)
{
    LitTestMap map;
    IDirect3DDevice9* device = map.bench.headless.device;
    const bool scene = state.range(0) != 0;
    const CFrameCosts costs;
    for (auto _ : state)
        PresentedFrame(device,
                       [&]
                       {
                           if (scene)
                               map.engine->RenderScene();
                           else
                               map.engine->RenderSunShadowMaps();
                       });
    costs.Report(state);
}
BENCHMARK(BM_ShadowedPass)->Arg(0)->Arg(1)->ArgName("scene")->Unit(benchmark::kMillisecond);

// The light cubes of the test map's lights that do not move, baked again
// on every iteration as on the first frame after the load (each cube
// dropped beforehand, untimed), finished on the device.
void BM_LightCubeBake(benchmark::State& state)
{
    LitTestMap map;
    IDirect3DDevice9* device = map.bench.headless.device;
    CRenderState& r = map.engine->GetRenderState();
    int baked = 0;
    const CFrameCosts costs;
    for (auto _ : state)
    {
        state.PauseTiming();
        baked = 0;
        for (CBaseLight* light : map.engine->GetLights())
        {
            if (light->solid)
            {
                light->solid->Release();
                ++baked;
            }
            light->solid = nullptr;
            light->m_pShadowCube = nullptr;
        }
        const uint32_t frame = r.m_nFrame;
        r.m_nFrame = 1;
        state.ResumeTiming();
        device->BeginScene();
        map.engine->BakePointLightShadows();
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        state.PauseTiming();
        r.m_nFrame = frame;
        state.ResumeTiming();
    }
    costs.Report(state);
    state.counters["lights_baked"] = baked;
}
BENCHMARK(BM_LightCubeBake)->Unit(benchmark::kMillisecond);

// The environment cube of the test map around the eye, finished on the
// device: argument 3, all six faces a call (the launcher's default); 0,
// one face a call.
void BM_EnvironmentCube(benchmark::State& state)
{
    LitTestMap map(int(state.range(0)));
    IDirect3DDevice9* device = map.bench.headless.device;
    const CFrameCosts costs;
    for (auto _ : state)
        PresentedFrame(device, [&] { map.engine->RenderEnvironmentCubeMap(); });
    costs.Report(state);
}
BENCHMARK(BM_EnvironmentCube)->Arg(3)->Arg(0)->ArgName("mode")->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
