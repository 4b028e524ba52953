// What the frame benchmarks report beside Google Benchmark's wall time and
// the main thread's CPU time, each per iteration: the draw calls the mesh
// library counted (solids, models, transparent ranges, shadow casters; not
// the screen quads of the sky, the sun disc, the overlay or the copies)
// and the whole process's CPU time, the software rasteriser's threads
// included (on a shared machine the wall time also holds the waits for a
// core; this does not).
#pragma once

#include "VertexFormats.h"
#include "d3d9.h"
#include "engine.h"

#include <benchmark/benchmark.h>

#include <ctime>

class CFrameCosts
{
  public:
    // Construct right before the timed loop.
    CFrameCosts() : m_nDrawCalls(drawCalls), m_Cpu(std::clock()) {}

    void Report(benchmark::State& state) const
    {
        const double n = double(state.iterations());
        if (n <= 0)
            return;
        state.counters["draw_calls"] = double(drawCalls - m_nDrawCalls) / n;
        state.counters["process_cpu_ms"] = double(std::clock() - m_Cpu) * 1000.0 / CLOCKS_PER_SEC / n;
    }

  private:
    long long m_nDrawCalls;
    std::clock_t m_Cpu;
};

// One frame's drawing between the device's BeginScene and EndScene, then
// Present, which finishes the frame on the device (so its time counts).
template <typename Draw> void PresentedFrame(IDirect3DDevice9* device, Draw draw)
{
    device->BeginScene();
    draw();
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}

// Times frame() per iteration after `warmup` untimed calls; reports the
// frame costs and the triangles of the engine's last frame.
template <typename Frame> void TimeFrames(benchmark::State& state, CEngine* engine, int warmup, Frame frame)
{
    for (int i = 0; i < warmup; ++i)
        frame();
    const CFrameCosts costs;
    for (auto _ : state)
        frame();
    costs.Report(state);
    state.counters["triangles"] = engine->GetRenderState().m_nTriangles;
}
