// The module's C entry points: initialisation, the client notifications and
// the saved-game notifications. The factories are in game_factories.cpp.
#include "CBaseWorldEntity.h"
#include "IEngine.h"
#include "game_module.h"
#include "logging.h"

IEngine2* g_pEngine = nullptr;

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
    if (CBaseEntity* start = g_pEngine->FindEntityByName("player_start", nullptr))
    {
        auto* parent = dynamic_cast<IParent*>(start);
        const xMat34 transform = parent ? *parent->getTransform() : xMat34::Identity();
        const xVec3 origin = transform.translation();
        const float y = static_cast<float>(origin.y + 0.5) + 0.01f;
        if (!CreateEntityFromText(
                "OnClientConnected",
                "prop_vehicle_car\norigin %f %f %f\nname !player\nangles %f %f %f\ndriver %d\nmodel %s\nend",
                static_cast<double>(origin.x), static_cast<double>(y), static_cast<double>(origin.z), 0.0,
                0.0, 0.0, client, kCarBodyModel))
            LogPrintf(LogLevel::Warning, "OnClientConnected: no car for client %d (class prop_vehicle_car)",
                      client);
        return;
    }
    if (g_pEngine->FindEntityByName("view", nullptr))
        return;
    if (!CreateEntityFromText("OnClientConnected", "point_freecam\nclient %d\nend", client))
        LogPrintf(LogLevel::Warning, "OnClientConnected: no free camera for client %d (class point_freecam)",
                  client);
}

TAVMOR_EXPORT void OnClientDisconnected(int client)
{
    (void)client;
}

TAVMOR_EXPORT void OnGameLoaded() {}

TAVMOR_EXPORT void OnGameSaved() {}
