// libFuzzer entry for the map loader without rendering: each input is parsed
// as a map file, its world brushes become solids with their collision in a
// physics world, its entities (with their brush geometry) are created and
// registered through the engine's class factories and spawned, their
// queued outputs run for a few entity frames, and everything is removed
// again, so that a leak is reported as a failure.
#include "CPhysics.h"
#include "engine.h"
#include "map_file.h"

#include <cstdint>
#include <string>

namespace
{
CEngine* Engine()
{
    // Process lifetime: one engine and one physics world serve every input.
    static CEngine* engine = static_cast<CEngine*>(CreateEngine());
    static CPhysics* world = []
    {
        auto* physics = new CPhysics();
        physics->Init();
        return physics;
    }();
    (void)world;
    return engine;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CEngine* engine = Engine();
    if (!engine)
        return 0;
    {
        MapFile map;
        CScriptXP script;
        map.Register(script);
        if (script.ParseText(reinterpret_cast<const char*>(data), size, "fuzz.mapa") == 0)
        {
            engine->RegisterMapEntities(map);
            const auto* brushes = static_cast<const MapBrushRecord*>(map.brushes.data);
            std::string log;
            for (int i = 0; brushes && i < map.brushes.count; ++i)
                engine->LoadWorldBrush(brushes[i], i, log);
            map.Release();
            engine->SpawnMapEntities();
            for (int frame = 0; frame < 4; ++frame)
                engine->GetEntityManager().Think(0.5f);
        }
    }
    engine->GetEntityManager().RemoveAllEntities();
    engine->GetEntityManager().SetWorldLive(false);
    engine->ReleaseSolids();
    return 0;
}
