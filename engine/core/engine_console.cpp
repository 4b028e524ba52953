// The engine's own console variables and commands. They are static objects
// of the library: registered when it loads, before the host's, and
// unregistered in reverse order when it unloads. Their readers read the
// value text each time they need it; nothing is cached.
#include "engine_console.h"

namespace
{
wchar_t* CalcCommand(const wchar_t* args)
{
    (void)args;
    return nullptr;
}
} // namespace

// Scales the frame's elapsed time.
ConsVar g_TimeScale(L"time", L"0.01");
// Selects the frame's render path.
ConsVar g_RenderMode(L"render_mode", L"0");
// Registered only; nothing reads it.
ConsVar g_SmoothShadows(L"smooth_shadows", L"0");
// Timing scopes of the frame and its passes while not 0.
ConsVar g_PerformanceMonitor(L"performance_monitor", L"0");
ConsCommand g_CalcCommand(L"calc", CalcCommand);
// The physics step computes water buoyancy when it reads 1.
ConsVar g_WaterPhysics(L"water_physics", L"0.0");
