// libFuzzer entry for the map loader without rendering: each input is parsed
// as a map file, its entities are created and registered through the
// engine's class factories and spawned, their queued outputs run for a few
// entity frames, and everything is removed again, so that a leak is
// reported as a failure.
#include "engine.h"
#include "map_file.h"

#include <cstdint>

namespace
{
CEngine* Engine()
{
    // Process lifetime: one engine serves every input.
    static CEngine* engine = static_cast<CEngine*>(CreateEngine());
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
            map.Release();
            engine->SpawnMapEntities();
            for (int frame = 0; frame < 4; ++frame)
                engine->GetEntityManager().Think(0.5f);
        }
    }
    engine->GetEntityManager().RemoveAllEntities();
    engine->GetEntityManager().SetWorldLive(false);
    return 0;
}
