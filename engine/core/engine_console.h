// The engine's console variables, for the engine code that reads them.
#pragma once

#include "CConsole.h"
#include "EngineExport.h"

extern ConsVar g_TimeScale;
extern ConsVar g_RenderMode;
extern ConsVar g_SmoothShadows;
extern ConsVar g_PerformanceMonitor;
extern ConsVar g_WaterPhysics;

// The "spawn" command: creates an entity of the class named by the first
// word three units in front of the camera, with the rest of the argument
// text as one more key-value line. Replies "done.\n" or "failed.\n".
wchar_t* SpawnCommand(const wchar_t* args);

// Whether the physics steps run the water pass: "water_physics" read as a
// decimal integer is 1 ("1", "1.0" and "1.5" are; "0.0", "2" and "x" are
// not).
ENGINE_API bool IsWaterPassOn();
