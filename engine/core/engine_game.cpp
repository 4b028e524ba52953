// Starting and ending games: local games and the dedicated server.
//
// Each start moves the state 0 -> 3 -> 1 and writes the network mode into
// the engine and into the entity manager's network role; each end moves the
// state to 0 and leaves the last mode in place. Between games there is no
// physics world, GUI manager, material list or game module.
#include "engine.h"

#include "GameModule.h"
#include "net_session.h"
#include "text_util.h"

void CEngine::SetNetworkMode(NetworkMode mode)
{
    m_nNetworkMode = mode;
    m_EntityManager.setRole(static_cast<uint32_t>(mode));
}

void CEngine::StartServer(const ServerParams* params)
{
    if (!params)
        return;
    m_nState = EngineState::Loading;
    BeginNetworkServer(*params);
    SetNetworkMode(NetworkMode::DedicatedServer);
    OpenServerSocket();
    if (!CreatePhysicsWorld())
    {
        CloseServerSocket();
        m_nState = EngineState::Idle;
        return;
    }
    // The record's map is not necessarily terminated.
    char map[sizeof(params->map) + 1];
    CopyTextN(map, sizeof(map), params->map, sizeof(params->map));
    if (!LoadMap(map))
    {
        CloseServerSocket();
        AbandonGame(map);
        return;
    }
    m_nState = EngineState::Running;
}

void CEngine::StopServer()
{
    m_nState = EngineState::Idle;
    CloseAllClients();
    CloseServerSocket();
    UnloadMap();
    DestroyPhysicsWorld();
}

void CEngine::StartLocalGame(const char* mapPath)
{
    m_nState = EngineState::Loading;
    m_pNetwork->Clock().engineTime = 0.0;
    if (m_pProgress)
        m_pProgress(0.0f, "Initializing physics");
    if (!CreatePhysicsWorld())
    {
        m_nState = EngineState::Idle;
        return;
    }
    SetNetworkMode(NetworkMode::LocalGame);
    if (!LoadMap(mapPath))
    {
        AbandonGame(mapPath);
        return;
    }
    NotifyClientConnected(0);
    m_nState = EngineState::Running;
}

void CEngine::EndLocalGame()
{
    m_nState = EngineState::Idle;
    UnloadMap();
    DestroyPhysicsWorld();
}
