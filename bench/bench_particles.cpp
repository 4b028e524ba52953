// Particles on the headless device at 1024 x 768, in a local game on the
// shipped test map. BM_ParticleStep times one worker step of one emitter's
// particles (argument: particles, none expiring); BM_FrameWithParticles
// times a whole frame of the simple path with that many particles in view:
// the update (the worker's step beside the physics, the particles' culling
// and the transparent sort) and the billboards' draw.
#include "engine.h"
#include "frame_costs.h"
#include "gamepath.h"
#include "headless_device.h"
#include "particles.h"
#include "test_map_game.h"

#include <benchmark/benchmark.h>

namespace
{
struct ParticleBench : CTestMapGame
{
    explicit ParticleBench(int count) : CTestMapGame(xVec3(0, 12, -20), xVec3(0, 4, 10))
    {
        emitter =
            static_cast<CParticlesEmitter*>(engine->CreateParticleEmitter("particles/tire_smoke.txt", 0));
        emitter->SetActive(false);
        // A block of 20 x 20 columns in front of the camera, long-lived.
        for (int i = 0; i < count; ++i)
        {
            emitter->m_vPosition =
                xVec3(float(i % 20) - 10.0f, 1.0f + 0.02f * float(i / 400), float(i / 20 % 20));
            emitter->SpawnParticle();
            emitter->m_Particles.back()->m_fLife = 1e6f;
        }
    }
    ~ParticleBench() { emitter->Release(); }
    CParticlesEmitter* emitter = nullptr;
};

void BM_ParticleStep(benchmark::State& state)
{
    ParticleBench bench(int(state.range(0)));
    for (auto _ : state)
        bench.emitter->Step(1.0f / 90.0f);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParticleStep)->Arg(1000)->Arg(10000)->ArgName("particles")->Unit(benchmark::kMicrosecond);

void BM_FrameWithParticles(benchmark::State& state)
{
    ParticleBench bench(int(state.range(0)));
    IDirect3DDevice9* device = bench.headless.device;
    CEngine* engine = bench.engine;
    TimeFrames(state, engine, 1,
               [&]
               {
                   engine->Think(1.0f / 60.0f, nullptr);
                   PresentedFrame(device, [&] { engine->RenderFrame(1.0f / 60.0f, nullptr); });
               });
    state.counters["transparent_drawn"] = engine->GetRenderState().m_nVisibleTransparent;
}
BENCHMARK(BM_FrameWithParticles)->Arg(0)->Arg(10000)->ArgName("particles")->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
