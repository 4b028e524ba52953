// Static geometry strips on the headless device at 1024 x 768, in a local
// game on the shipped test map. BM_SkidSegment times one skid-mark
// segment: a 4002-vertex strip whose drawn count grows by two and whose
// two new vertices are written (argument: the vertices already drawn).
// BM_FrameWithSkidStrips times the simple path's whole frame with four
// wheels' worth of skid strips in view (argument: strips, 200 vertices
// each, in the skid material), the transparent sort included.
#include "IStaticGeometry.h"
#include "engine.h"
#include "frame_scopes.h"
#include "gamepath.h"
#include "headless_device.h"
#include "test_map_game.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int kRoom = 4002;

struct StripBench : CTestMapGame
{
    StripBench() : CTestMapGame(xVec3(0, 12, -20), xVec3(0, 0, 10)) {}
    ~StripBench()
    {
        for (IStaticGeometry* strip : strips)
            strip->Release();
    }
    // A skid strip of `drawn` vertices along z at x, on the floor.
    IStaticGeometry* Skid(float x, int drawn)
    {
        IStaticGeometry* strip = engine->CreateStaticGeometryStrip(kRoom, nullptr);
        if (!strip)
            return nullptr;
        strip->SetVertexCount(drawn);
        strip->SetMaterial("\\dev\\tools\\skid");
        std::vector<StaticGeometryVertex> vertices;
        for (int i = 0; i < drawn; ++i)
            vertices.push_back(
                StaticGeometryVertex::Make(xVec3(x + (i % 2 ? 0.1f : -0.1f), 0.01f, 0.05f * float(i / 2)),
                                           xVec3(0, 1, 0), 0.2f * float(i / 2), float(i % 2)));
        strip->SetVertices(vertices.data(), 0, drawn);
        strips.push_back(strip);
        return strip;
    }
    std::vector<IStaticGeometry*> strips;
};

void BM_SkidSegment(benchmark::State& state)
{
    StripBench bench;
    const int drawn = int(state.range(0));
    IStaticGeometry* strip = bench.Skid(0, drawn);
    const StaticGeometryVertex pair[2] = {
        StaticGeometryVertex::Make(xVec3(-0.1f, 0.01f, 0), xVec3(0, 1, 0), 0, 0),
        StaticGeometryVertex::Make(xVec3(0.1f, 0.01f, 0), xVec3(0, 1, 0), 0, 1)};
    int count = drawn;
    for (auto _ : state)
    {
        // Back to the start every 100 segments: the strip stays near its size.
        count = count + 2 > drawn + 200 ? drawn : count + 2;
        strip->SetVertexCount(count);
        strip->SetVertices(pair, count - 2, 2);
    }
}
BENCHMARK(BM_SkidSegment)->Arg(2)->Arg(2000)->Arg(3800)->ArgName("drawn")->Unit(benchmark::kMicrosecond);

void BM_FrameWithSkidStrips(benchmark::State& state)
{
    StripBench bench;
    for (int i = 0; i < int(state.range(0)); ++i)
        bench.Skid(0.25f * float(i % 80) - 10.0f, 200);
    IDirect3DDevice9* device = bench.headless.device;
    for (auto _ : state)
    {
        bench.engine->Think(1.0f / 60.0f, nullptr);
        device->BeginScene();
        bench.engine->RenderFrame(1.0f / 60.0f, nullptr);
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.counters["transparent_drawn"] = bench.engine->GetRenderState().m_nVisibleTransparent;
    state.counters["triangles"] = bench.engine->GetRenderState().m_nTriangles;
}
BENCHMARK(BM_FrameWithSkidStrips)->Arg(0)->Arg(400)->ArgName("strips")->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
