// Post-processing's cost on the headless device at 1024 x 768: the whole
// chain (CEngine::PostProcess) in a local game on the shipped test map,
// without and with HDR, without and with motion blur, and in the text
// render mode. Each iteration ends by reading back a 16 x 16 shrink of the
// back buffer, so that the figure is the time until the chain's pixels are
// done, not only the time to issue it (the device renders in software).
// BM_MatchFrame times the text mode's brute-force matching alone, on the
// CPU, for a busy 320 x 170 read-back image.
#include "CConsole.h"
#include "IEngine.h"
#include "engine.h"
#include "gamepath.h"
#include "headless_device.h"
#include "text_mode.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
constexpr UINT kWidth = 1024, kHeight = 768;

struct BenchGame
{
    BenchGame(bool hdr, bool blur) : headless(kWidth, kHeight)
    {
        SetGameRootA(BENCH_GAME_ROOT);
        engine = static_cast<CEngine*>(CreateEngine());
        engine->Init(headless.device, nullptr, int(kWidth), int(kHeight), false, D3DFMT_A8R8G8B8,
                     D3DFMT_D24S8, 3, hdr, blur, 0, nullptr, nullptr, L"tavmor.dll");
        CConsole::getConsole()->Parse(L"time 1");
        engine->StartRenderer();
        engine->StartLocalGame("maps/test.mapa");
        device = headless.device;
        device->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &probe, nullptr);
        device->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &probeCopy, nullptr);
    }
    ~BenchGame()
    {
        if (probe)
            probe->Release();
        if (probeCopy)
            probeCopy->Release();
        engine->EndLocalGame();
        engine->Release();
        CConsole::getConsole()->Parse(L"render_mode 0");
    }
    // Waits until everything drawn so far is done.
    void Finish()
    {
        device->StretchRect(engine->GetRenderState().m_Device.m_pBackBuffer, nullptr, probe, nullptr,
                            D3DTEXF_NONE);
        device->GetRenderTargetData(probe, probeCopy);
    }

    CHeadlessDevice headless;
    IDirect3DDevice9* device = nullptr;
    CEngine* engine = nullptr;
    IDirect3DSurface9* probe = nullptr;
    IDirect3DSurface9* probeCopy = nullptr;
};

// Arguments: HDR, blur, render_mode (2, or 4 for the text mode).
void BM_PostProcess(benchmark::State& state)
{
    BenchGame game(state.range(0) != 0, state.range(1) != 0);
    const std::wstring mode = L"render_mode " + std::to_wstring(state.range(2));
    CConsole::getConsole()->Parse(mode.c_str());
    game.Finish();
    for (auto _ : state)
    {
        game.device->BeginScene();
        game.engine->PostProcess(1.0f / 60.0f, nullptr);
        game.device->EndScene();
        game.Finish();
    }
}
BENCHMARK(BM_PostProcess)
    ->Args({0, 0, 2})
    ->Args({1, 0, 2})
    ->Args({0, 1, 2})
    ->Args({1, 1, 2})
    ->Args({0, 0, 4})
    ->ArgNames({"hdr", "blur", "mode"})
    ->Unit(benchmark::kMillisecond);

// The shipped glyph table against a read-back image of varied 2 x 2 cells.
void BM_MatchFrame(benchmark::State& state)
{
    BenchGame game(false, false);
    const SGlyphTable& table = game.engine->GetRenderState().m_GlyphTable;
    if (!table.valid)
    {
        state.SkipWithError("the glyph image did not load");
        return;
    }
    const UINT width = CONSOLE_X * PARTS_X, height = CONSOLE_Y * PARTS_Y;
    std::vector<uint32_t> image(size_t(width) * height);
    uint32_t seed = 12345;
    for (uint32_t& pixel : image)
    {
        seed = seed * 1664525u + 1013904223u;
        pixel = seed >> 8;
    }
    uint8_t codes[kTextCells];
    for (auto _ : state)
    {
        MatchFrame(table, reinterpret_cast<const uint8_t*>(image.data()), int(4 * width), D3DFMT_X8R8G8B8,
                   codes);
        benchmark::DoNotOptimize(codes);
    }
    state.counters["candidates"] = table.candidateCount;
}
BENCHMARK(BM_MatchFrame)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
