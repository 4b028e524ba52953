// The engine's own console variables and commands. They are static objects
// of the library: registered when it loads, before the host's, and
// unregistered in reverse order when it unloads. Their readers read the
// value text each time they need it; nothing is cached.
//
// "spawn" makes an entity of a given class three units in front of the
// camera, with an optional extra key-value line:
//   spawn prop_physics model models/box
// makes the text block
//   prop_physics
//   origin <x> <y> <z>
//   model models/box
//   end
// It only works while a game runs: an entity made between games would
// outlive the level unload and take the slot and id of a map entity.
#include "engine_console.h"

#include "engine.h"
#include "logging.h"
#include "windows.h"

#include <cwchar>

namespace
{
constexpr int kClassLength = 100;
constexpr int kTextLength = 3000;

wchar_t g_szDone[] = L"done.\n";
wchar_t g_szFailed[] = L"failed.\n";

wchar_t* CalcCommand(const wchar_t* args)
{
    (void)args;
    return nullptr;
}
} // namespace

// Scales the frame's elapsed time. The default runs the game at 1 % of real
// time; the game's engine/scripts/config.txt sets "time 1".
ConsVar g_TimeScale(L"time", L"0.01");
// Selects the frame's render path.
ConsVar g_RenderMode(L"render_mode", L"0");
// Registered only; nothing reads it.
ConsVar g_SmoothShadows(L"smooth_shadows", L"0");
// Timing scopes of the frame and its passes while not 0.
ConsVar g_PerformanceMonitor(L"performance_monitor", L"0");
ConsCommand g_CalcCommand(L"calc", CalcCommand);
ConsCommand g_SpawnCommand(L"spawn", SpawnCommand);
// The physics step computes water buoyancy when it reads 1.
ConsVar g_WaterPhysics(L"water_physics", L"0.0");

bool IsWaterPassOn()
{
    return g_WaterPhysics.getInt() == 1;
}

wchar_t* SpawnCommand(const wchar_t* args)
{
    CEngine* engine = CEngine::CurrentEngine();
    if (!engine || !args || engine->GetState() != EngineState::Running)
    {
        LogPrintf(LogLevel::Warning, "spawn: no game is running");
        return g_szFailed;
    }
    wchar_t className[kClassLength] = {};
    if (swscanf(args, L"%99ls", className) != 1)
    {
        LogPrintf(LogLevel::Warning, "spawn: no class name given");
        return g_szFailed;
    }
    const wchar_t* remainder = wcsstr(args, className);
    remainder = remainder ? remainder + wcslen(className) : L"";
    while (*remainder == L' ' || *remainder == L'\t')
        ++remainder;

    xVec3 eye{}, at{};
    engine->GetCamera(&eye, &at, nullptr);
    const xVec3 position = eye + (at - eye) * 3.0f;

    wchar_t wide[kTextLength];
    const int length = swprintf(wide, kTextLength, L"%ls\norigin %f %f %f\n%ls\nend", className, position.x,
                                position.y, position.z, remainder);
    char text[kTextLength];
    if (length < 0 || WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, kTextLength, nullptr, nullptr) <= 0)
    {
        LogPrintf(LogLevel::Warning, "spawn: the entity text is longer than %d characters", kTextLength - 1);
        return g_szFailed;
    }
    text[kTextLength - 1] = 0;
    return static_cast<IEngine2*>(engine)->CreateEntity(text) ? g_szDone : g_szFailed;
}
