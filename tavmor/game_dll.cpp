// The module's C entry points: initialisation, the client notifications and
// the saved-game notifications. One "<class>_factory" export per entity
// class sits beside each class.
#include "CBaseWorldEntity.h"
#include "IEngine.h"
#include "game_module.h"
#include "logging.h"

#include <cstdio>

IEngine2* g_pEngine = nullptr;

namespace
{
// The car's body model under the data folder.
constexpr char kCarBodyModel[] = "\\models\\vehicles\\car_body";
constexpr int kSpawnTextChars = 260;
} // namespace

TAVMOR_EXPORT void InitGameDll(IEngine2* engine)
{
    g_pEngine = engine;
}

// Every client's car is named "!player" and starts just above the first
// player start; without one, an entity named "view" serves as the view;
// else the client gets a free camera of its own.
TAVMOR_EXPORT void OnClientConnected(int client)
{
    if (!g_pEngine)
        return;
    char text[kSpawnTextChars];
    if (CBaseEntity* start = g_pEngine->FindEntityByName("player_start", nullptr))
    {
        auto* parent = dynamic_cast<IParent*>(start);
        const xMat34 transform = parent ? *parent->getTransform() : xMat34::Identity();
        const xVec3 origin = transform.translation();
        const float y = static_cast<float>(origin.y + 0.5) + 0.01f;
        std::snprintf(
            text, sizeof(text),
            "prop_vehicle_car\norigin %f %f %f\nname !player\nangles %f %f %f\ndriver %d\nmodel %s\nend",
            origin.x, y, origin.z, 0.0, 0.0, 0.0, client, kCarBodyModel);
        if (!g_pEngine->CreateEntity(text))
            LogPrintf(LogLevel::Warning, "OnClientConnected: no car for client %d (class prop_vehicle_car)",
                      client);
        return;
    }
    if (g_pEngine->FindEntityByName("view", nullptr))
        return;
    std::snprintf(text, sizeof(text), "point_freecam\nclient %d\nend", client);
    if (!g_pEngine->CreateEntity(text))
        LogPrintf(LogLevel::Warning, "OnClientConnected: no free camera for client %d (class point_freecam)",
                  client);
}

TAVMOR_EXPORT void OnClientDisconnected(int client)
{
    (void)client;
}

TAVMOR_EXPORT void OnGameLoaded() {}

TAVMOR_EXPORT void OnGameSaved() {}
