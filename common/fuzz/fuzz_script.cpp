// libFuzzer entry for the script parser: each input is written to a file in
// the game root and parsed with the map schema, the settings schema and a
// style schema (whose expressions are then evaluated), as the readers do.
// Every record is freed again, so a leak is reported as a failure.
#include "ScriptXP.h"
#include "fuzz_input_file.h"
#include "script_schemas.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = WriteFuzzInputFile(data, size, "txt");
    if (!path)
        return 0;

    {
        MapScript map;
        CScriptXP s;
        map.registerWith(s);
        s.Parse(path);
        map.release();
    }
    {
        SettingsScript settings;
        CScriptXP s;
        settings.registerWith(s);
        s.Parse(path);
    }
    {
        StyleScript style;
        CScriptXP s;
        style.registerWith(s);
        s.Parse(path);
        ScriptXPVariable vars[3] = {};
        std::snprintf(vars[0].name, sizeof vars[0].name, "$width");
        vars[0].value = 640.0;
        std::snprintf(vars[1].name, sizeof vars[1].name, "$height");
        vars[1].value = 1e308;
        for (int i = 0; i < style.classes.count; ++i)
            s.Evaluate(vars, s.getHandle(style.at(i)));
        CScriptXP copy(s);
        copy.Evaluate(vars, 2, -1);
        style.release();
    }
    return 0;
}
