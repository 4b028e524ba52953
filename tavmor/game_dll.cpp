// The module's exports: initialisation, the client notifications, the
// saved-game notifications and one "<class>_factory" per entity class. A
// factory allocates the object (null when that fails); the engine owns it
// from then on and destroys it through its virtual destructor.
#include "CBaseWorldEntity.h"
#include "IEngine.h"
#include "cameras.h"
#include "game_module.h"
#include "logging.h"
#include "logic_entities.h"
#include "tracks.h"
#include "vehicle_car.h"
#include "world_entities.h"

#include <new>

IEngine2* g_pEngine = nullptr;

TAVMOR_EXPORT void InitGameDll(IEngine2* engine)
{
    g_pEngine = engine;
}

// Every client's car starts just above the first player start, named
// "!player" (while no other car has that name: the car's brake lights find
// their car by its name, so the next cars are "!player#2", "!player#3",
// ...); without a start, an entity named "view" serves as the view; else
// the client gets a free camera of its own.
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
        char name[CBaseEntity::NameLength];
        if (!FreeEntityName(name, sizeof(name), "!player") ||
            !CreateEntityFromText(
                "OnClientConnected",
                "prop_vehicle_car\norigin %f %f %f\nname %s\nangles %f %f %f\ndriver %d\nmodel %s\nend",
                static_cast<double>(origin.x), static_cast<double>(y), static_cast<double>(origin.z), name,
                0.0, 0.0, 0.0, client, kCarBodyModel))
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

#define TAVMOR_FACTORY(name, Class)                                                                          \
    TAVMOR_EXPORT CBaseEntity* name##_factory()                                                              \
    {                                                                                                        \
        return new (std::nothrow) Class();                                                                   \
    }

TAVMOR_FACTORY(test, CTest)
TAVMOR_FACTORY(test_jeden, CTest1)
TAVMOR_FACTORY(test_dwa, CTest2)
TAVMOR_FACTORY(prop_physics, CPropPhysics)
TAVMOR_FACTORY(prop_vehicle_car, CVehicleCar)
TAVMOR_FACTORY(phys_deformable, CDeformable)
TAVMOR_FACTORY(path_track, CPathTrack)
TAVMOR_FACTORY(func_tracktrain, CFuncTracktrain)
TAVMOR_FACTORY(logic_auto, CLogicAuto)
TAVMOR_FACTORY(logic_branch, CLogicBranch)
TAVMOR_FACTORY(logic_compare, CLogicCompare)
TAVMOR_FACTORY(logic_relay, CLogicRelay)
TAVMOR_FACTORY(point_freecam, CFreeCamera)
TAVMOR_FACTORY(point_viewcontrol, CPointViewcontrol)
TAVMOR_FACTORY(env_beam, CBeam)
TAVMOR_FACTORY(entity_maker, CEntityMaker)
TAVMOR_FACTORY(info_target, CInfoTarget)
TAVMOR_FACTORY(info_player_start, CPlayerStart)
TAVMOR_FACTORY(func_detail, CFuncDetail)
