// What the engine calls of the game module. Every export is looked up by
// name (GetProcAddress) at the moment of use; each is called only when the
// module exports it.
#pragma once

class IEngine2;
class CBaseEntity;

// Called once right after every load of the module, before the map is
// parsed; the module keeps the interface for all its later calls.
typedef void (*InitGameDllFunction)(IEngine2* engine);
// One export per entity class, named after the class followed by
// "_factory": a new, unregistered entity (null when it cannot make one);
// the engine owns the result.
typedef CBaseEntity* (*EntityFactoryFunction)();
// Spawns a client's entities: 0 is the local player, 1, 2 ... the clients of
// a dedicated server.
typedef void (*ClientConnectedFunction)(int id);
typedef void (*ClientDisconnectedFunction)(int id);

constexpr const char* kInitGameDllExport = "InitGameDll";
constexpr const char* kClientConnectedExport = "OnClientConnected";
constexpr const char* kClientDisconnectedExport = "OnClientDisconnected";
constexpr const char* kFactorySuffix = "_factory";
