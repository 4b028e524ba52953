// The game module with 16 cars driving on a dedicated server: each
// iteration is one fixed physics step (1/90 s). The time measured is the
// module's own work of the step, as the engine's frame calls it: every
// entity's OnUpdatePhysics (the cars' wheels, with their suspension rays,
// and drivetrains) and every entity's OnThink; the physics world's own step
// is run outside the timing. Counters: the section-A bytes (the networked
// fields) that one client's tick message carries, per car, with a tick
// every 3 steps (the server's tick of 1/30 s).
#include "IEngine.h"
#include "engine.h"
#include "net_session.h"
#include "gamepath.h"
#include "test_ground.h"
#include "vehicle_car.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr int kCars = 16;
constexpr float kStep = 1.0f / 90.0f;
constexpr int kStepsPerTick = 3;

struct Rig
{
    CEngine* engine = nullptr;
    std::vector<CVehicleCar*> cars;

    Rig()
    {
        char cwd[1024];
        if (!getcwd(cwd, sizeof(cwd)))
            return;
        SetGameRootA((std::string(cwd) + "/root").c_str());
        engine = static_cast<CEngine*>(CreateEngine());
        engine->Init(nullptr, nullptr, 0, 0, false, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, 0, false, false, 0,
                     nullptr, nullptr, L"tavmor.dll");
        ServerParams params{};
        std::snprintf(params.map, sizeof(params.map), "maps/test.mapa");
        params.maxClients = kCars;
        params.tickInterval = kStep * kStepsPerTick;
        engine->GetNetwork().SetPorts(0, 0);
        engine->StartServer(&params);
        if (engine->GetState() != EngineState::Running)
            return;
        MakeGround(*static_cast<CPhysics*>(engine->GetPhysics()), 0.0f, "asphalt", 2000.0f);
        for (int i = 0; i < kCars; ++i)
        {
            char text[260];
            std::snprintf(text, sizeof(text),
                          "prop_vehicle_car\norigin %d 0.6 0\nname car%d\ndriver %d\nmodel "
                          "\\models\\vehicles\\car_body\nend",
                          i * 6, i, i + 1);
            if (auto* car = dynamic_cast<CVehicleCar*>(engine->CreateEntity(text)))
                cars.push_back(car);
        }
    }
    ~Rig()
    {
        if (!engine)
            return;
        if (engine->GetState() == EngineState::Running)
            engine->StopServer();
        engine->Release();
    }
};

void BM_SixteenCarsStep(benchmark::State& state)
{
    Rig rig;
    if (rig.cars.size() != kCars)
    {
        state.SkipWithError("the server or its cars did not start");
        return;
    }
    CEntityManager& manager = rig.engine->GetEntityManager();
    auto* physics = static_cast<CPhysics*>(rig.engine->GetPhysics());
    static char section[CNetworkBase::PacketSize];
    uint64_t step = 0, sectionBytes = 0, ticks = 0;
    auto moduleStep = [&]
    {
        // What the drivers' clients would send: full throttle, a slow weave.
        const float steer = 0.3f * std::sin(static_cast<float>(step) * 0.01f);
        for (CVehicleCar* car : rig.cars)
        {
            car->m_fThrottle = 1.0f;
            car->m_fSteering = steer;
        }
        for (int slot = 0; slot < manager.getHighWater(); ++slot)
            if (CBaseEntity* e = manager.getEntityAt(slot))
                e->OnUpdatePhysics(kStep);
        for (int slot = 0; slot < manager.getHighWater(); ++slot)
            if (CBaseEntity* e = manager.getEntityAt(slot))
                e->OnThink(kStep);
    };
    // Settle on the springs first.
    for (int i = 0; i < 180; ++i, ++step)
    {
        physics->Think(kStep, false);
        moduleStep();
    }
    manager.ResetData();
    for (auto _ : state)
    {
        physics->Think(kStep, false);
        const auto start = std::chrono::steady_clock::now();
        moduleStep();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (++step % kStepsPerTick == 0)
        {
            sectionBytes += static_cast<uint64_t>(manager.WriteSectionA(1, section, sizeof(section)));
            ++ticks;
            manager.ResetData();
        }
    }
    float speed = 0;
    for (CVehicleCar* car : rig.cars)
        speed += car->m_fSpeed / kCars;
    state.counters["bytes_per_car_tick"] = ticks ? static_cast<double>(sectionBytes) / ticks / kCars : 0.0;
    state.counters["mean_speed_m_s"] = speed;
}
BENCHMARK(BM_SixteenCarsStep)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2700);
} // namespace

BENCHMARK_MAIN();
