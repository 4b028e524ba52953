// The editor viewport's per-frame costs on headless devices: the camera
// step of one GUI update (a 60 Hz frame of 1 ms sub-steps), and showing
// one rendered frame at the editor's first viewport size (860 x 570): the
// copy into the viewport's target, the draw back with alpha 1, the
// read-back to system memory and the copy into the canvas of the GUI's
// own device. The read-back makes the engine device's work finish inside
// the timing.
#include "GUI2Manager.h"
#include "editor_viewport.h"
#include "gamepath.h"
#include "gui_bench_support.h"
#include "headless_device.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int kWidth = 860, kHeight = 570;

struct BenchViewport
{
    BenchViewport()
        : gui(64, 64), engine(1024, 768, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED)
    {
        SetGameRootA(BenchGameRoot().c_str());
        manager = CGUI2Manager::create(gui.device);
        manager->setDimmensions(xVec2(1024.0f, 768.0f));
        viewport = new CEditorViewport(manager, engine.device);
        viewport->setRect(GUI2Rect(55.0f, 30.0f, float(kWidth), float(kHeight)));
        manager->addControl(viewport);
    }
    ~BenchViewport() { manager->release(); }
    CHeadlessDevice gui;
    CHeadlessDevice engine;
    CGUI2Manager* manager = nullptr;
    CEditorViewport* viewport = nullptr;
};

void BM_EditorCameraStep(benchmark::State& state)
{
    BenchViewport bench;
    for (auto _ : state)
        bench.viewport->update(1.0f / 60.0f);
    benchmark::DoNotOptimize(bench.viewport->getView());
}
BENCHMARK(BM_EditorCameraStep)->Unit(benchmark::kMicrosecond);

void BM_EditorShowRenderedView(benchmark::State& state)
{
    BenchViewport bench;
    IDirect3DSurface9* back = nullptr;
    bench.engine.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    bench.engine.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
    for (auto _ : state)
        bench.viewport->copyRenderedView(back);
    back->Release();
    state.counters["pixels"] = kWidth * kHeight;
}
BENCHMARK(BM_EditorShowRenderedView)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
