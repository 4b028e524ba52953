// The engine's side of the network sessions: IEngine::Connect/Disconnect,
// the server run's network steps of StartServer/StopServer and the frame,
// and the services (INetSessionHost) that CNetSession asks of the engine;
// the entity state goes between the session and the entity manager.
#include "engine.h"

#include "CPhysics.h"
#include "NxPhysics.h"
#include "logging.h"
#include "net_session.h"
#include "text_util.h"

bool CEngine::Connect(const char* host)
{
    if (!m_pNetwork->Connect(host))
        return false;
    m_pNetwork->StartReceiving();
    m_nState = EngineState::Running;
    return true;
}

void CEngine::Disconnect()
{
    m_nState = EngineState::Idle;
    m_pNetwork->Disconnect();
    UnloadMap();
    DestroyPhysicsWorld();
}

void CEngine::BeginNetworkServer(const ServerParams& params)
{
    // The record's map is not necessarily terminated.
    char map[sizeof(params.map) + 1];
    CopyTextN(map, sizeof(map), params.map, sizeof(params.map));
    m_pNetwork->BeginServer(map, params.maxClients, params.tickInterval);
}

void CEngine::OpenServerSocket()
{
    // A server without a socket still runs its map; its receive step then
    // finds no socket and does nothing.
    m_pNetwork->OpenServerSocket();
}

void CEngine::CloseServerSocket()
{
    m_pNetwork->StopServer();
}

void CEngine::CloseAllClients()
{
    m_pNetwork->StopServer();
}

void CEngine::NetworkFrameBegin(float dt)
{
    if (m_nNetworkMode == NetworkMode::DedicatedServer && m_pNetwork->IsTickDue())
        m_pNetwork->ServerTick(dt);
}

void CEngine::NetworkFrameEnd(float dt)
{
    m_pNetwork->AdvanceClock(dt);
    if (m_nNetworkMode == NetworkMode::DedicatedServer)
        m_pNetwork->ReceiveFromClients();
}

void CEngine::OnClientConnected(int id)
{
    NotifyClientConnected(id);
}

void CEngine::OnClientDisconnected(int id)
{
    NotifyClientDisconnected(id);
}

void CEngine::WakeAllActors()
{
    NxScene* scene = m_pPhysics ? m_pPhysics->getScene() : nullptr;
    if (!scene)
        return;
    const NxU32 count = scene->getNbActors();
    NxActor** actors = scene->getActors();
    for (NxU32 i = 0; actors && i < count; ++i)
        if (actors[i])
            actors[i]->wakeUp(0.4f);
}

void CEngine::ReportProgress(float fraction, const char* text)
{
    if (m_pProgress)
        m_pProgress(fraction, text);
}

void CEngine::ShowMessage(const char* text, const char* caption)
{
    MessageBoxA(nullptr, text, caption, MB_OK);
}

// Runs the client's game start; on failure everything it began is undone
// and the engine's state and mode are as they were.
bool CEngine::BeginClientGame(const char* mapPath)
{
    const EngineState state = m_nState;
    const NetworkMode mode = m_nNetworkMode;
    m_nState = EngineState::Loading;
    SetNetworkMode(NetworkMode::Client);
    if (CreatePhysicsWorld())
    {
        if (LoadMap(mapPath))
            return true;
        LogPrintf(LogLevel::Error, "Connect: the map \"%s\" could not be loaded", mapPath ? mapPath : "");
        UnloadMap();
        DestroyPhysicsWorld();
    }
    SetNetworkMode(mode);
    m_nState = state;
    return false;
}

void CEngine::OnServerLost(const char* text)
{
    m_nState = EngineState::Idle;
    Print(text);
}

void CEngine::EnterNetworkLock()
{
    EnterCriticalSection(&m_NetworkLock);
}

void CEngine::LeaveNetworkLock()
{
    LeaveCriticalSection(&m_NetworkLock);
}
