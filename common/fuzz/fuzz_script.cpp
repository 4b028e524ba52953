// libFuzzer entry for the script parser: each input is written to a file in
// the game root and parsed with the map schema, the settings schema and a
// style schema (whose expressions are then evaluated), as the readers do.
// Every record is freed again, so a leak is reported as a failure.
#include "ScriptXP.h"
#include "gamepath.h"
#include "script_schemas.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{

const std::string& InputPath()
{
    static const std::string path = "fuzz_input_" + std::to_string(getpid()) + ".txt";
    return path;
}

bool WriteInput(const uint8_t* data, size_t size)
{
    FILE* f = OpenGameFileA(InputPath().c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!WriteInput(data, size))
        return 0;
    const char* path = InputPath().c_str();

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
