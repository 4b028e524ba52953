// What the frame benchmarks report beside Google Benchmark's wall time and
// the main thread's CPU time, each per iteration: the draw calls the mesh
// library counted (solids, models, transparent ranges, shadow casters; not
// the screen quads of the sky, the sun disc, the overlay or the copies)
// and the whole process's CPU time, the software rasteriser's threads
// included (on a shared machine the wall time also holds the waits for a
// core; this does not).
#pragma once

#include "VertexFormats.h"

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
