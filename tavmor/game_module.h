// Module-wide state of the game module: the engine's interface, stored by
// InitGameDll before any factory or notification runs. Every entity of the
// module reaches the engine only through it and through CBaseEntity.
#pragma once

class IEngine2;

extern IEngine2* g_pEngine;

#define TAVMOR_EXPORT extern "C" __attribute__((visibility("default")))
