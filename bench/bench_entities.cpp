// The entity manager's own bookkeeping: creating and removing entities from
// text blocks, finding one by name among 10000, outputs through the event
// queue, and the think pass over 10000 entities whose OnThink does nothing.
// The frame goal: the manager's share of a frame with 10000 thinking
// entities stays under 1 ms.
#include "CBaseEntity.h"
#include "DataMap.h"
#include "entity_manager.h"
#include "logging.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kEntities = 10000;

class CBenchEntity : public CBaseEntity
{
  public:
    DECLARE_DATAMAP();
    void InputTrigger(InputData*) { ++m_nTriggered; }
    void OnThink(float dt) override { m_fTime += dt; }

    float m_fSpeed = 0.0f;
    output_event* m_pOnTrigger = nullptr;
    long m_nTriggered = 0;
    float m_fTime = 0.0f;
};

BEGIN_DATAMAP(CBenchEntity, CBaseEntity)
DATAMAP_KEYVALUE("speed", DataMapType::Float, m_fSpeed)
DATAMAP_INPUT("Trigger", CBenchEntity::InputTrigger)
DATAMAP_OUTPUT("OnTrigger", m_pOnTrigger)
END_DATAMAP()

CBaseEntity* BenchFactory(const char* factoryName, void*)
{
    return strcmp(factoryName, "bench_factory") == 0 ? new CBenchEntity() : nullptr;
}

std::unique_ptr<CEntityManager> MakeManager()
{
    LogSetLevel(LogLevel::Error);
    auto manager = std::make_unique<CEntityManager>();
    manager->SetFactoryResolver(BenchFactory, nullptr);
    manager->setRole(CNetworkBase::RoleLocal);
    return manager;
}

std::string Block(int i, const char* extra = "")
{
    char text[256];
    snprintf(text, sizeof(text), "bench\nname e%d\nspeed 1.5\n%send\n", i, extra);
    return text;
}

void Fill(CEntityManager& manager, int count)
{
    for (int i = 0; i < count; ++i)
        manager.CreateEntity(Block(i).c_str(), CEntityManager::NewId);
}

// 10000 entities created from text blocks, then removed one by one.
void BM_CreateRemove10000(benchmark::State& state)
{
    auto manager = MakeManager();
    std::vector<std::string> blocks;
    for (int i = 0; i < kEntities; ++i)
        blocks.push_back(Block(i));
    for (auto _ : state)
    {
        for (const std::string& text : blocks)
            benchmark::DoNotOptimize(manager->CreateEntity(text.c_str(), CEntityManager::NewId));
        for (int i = kEntities - 1; i >= 0; --i)
            manager->RemoveEntity(manager->getEntityAt(i)->getID());
        manager->RemoveAllEntities();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
    state.counters["per_entity_ns"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kEntities) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreateRemove10000)->Unit(benchmark::kMillisecond);

// One name among 10000 (the middle one).
void BM_FindByName10000(benchmark::State& state)
{
    auto manager = MakeManager();
    Fill(*manager, kEntities);
    for (auto _ : state)
        benchmark::DoNotOptimize(manager->FindEntitiesByName("e5000"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindByName10000)->Unit(benchmark::kMicrosecond);

// 1 million outputs fired into a target's input through the queue, with
// state.range(0) entities in the manager (each event finds its target by
// name among them).
void BM_FireMillionOutputs(benchmark::State& state)
{
    auto manager = MakeManager();
    const int count = static_cast<int>(state.range(0));
    Fill(*manager, count - 1);
    auto* source = static_cast<CBenchEntity*>(manager->CreateEntity(
        "bench\nname source\noutput 0 e0 OnTrigger Trigger 0\nend\n", CEntityManager::NewId));
    constexpr int kOutputs = 1000000;
    for (auto _ : state)
    {
        for (int fired = 0; fired < kOutputs;)
        {
            // One frame's worth at a time: a pass runs at most MaxEventsPerPass.
            for (int i = 0; i < CEntityManager::MaxEventsPerPass && fired < kOutputs; ++i, ++fired)
                source->m_pOnTrigger->Fire(nullptr, nullptr);
            manager->Think(0.0f);
        }
    }
    const auto* target = static_cast<const CBenchEntity*>(manager->getEntityAt(0));
    if (!target || target->m_nTriggered != static_cast<long>(state.iterations()) * kOutputs)
        state.SkipWithError("not every output reached its input");
    state.SetItemsProcessed(state.iterations() * kOutputs);
}
BENCHMARK(BM_FireMillionOutputs)->Arg(2)->Arg(kEntities)->Unit(benchmark::kMillisecond);

// The manager's Think over 10000 entities with nothing queued: the frame's
// bookkeeping (the goal is under 1 ms).
void BM_ThinkPass10000(benchmark::State& state)
{
    auto manager = MakeManager();
    Fill(*manager, kEntities);
    for (auto _ : state)
        manager->Think(0.016f);
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_ThinkPass10000)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
