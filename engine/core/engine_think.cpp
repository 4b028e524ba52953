// The frame's simulation step: scaled and clamped time, audio, the input
// latch, fixed physics sub-steps with the entities' physics work and the
// deferred deletions, then every entity's think under the network lock.
//
// Physics runs 90 sub-steps per real second whatever the time scale, each
// advancing the world by "time"/90 seconds; the remainder below one step is
// carried from frame to frame (and from map to map) in the engine's
// accumulator. Frame times are single-precision seconds from the host's
// elapsed time to the physics step and the entities; only the accumulator
// sums them in double precision.
#include "engine.h"

#include "CPhysics.h"
#include "CAudio.h"
#include "PerformanceMonitor.h"
#include "engine_console.h"
#include "frame_scopes.h"
#include "frame_workers.h"

#include <cstring>
#include <cwchar>

namespace
{
// A "time" that does not read as a number counts as 1.
float ReadTimeScale()
{
    float value = 1.0f;
    if (swscanf(g_TimeScale.getValue(), L"%f", &value) != 1)
        value = 1.0f;
    return value;
}

} // namespace

void CEngine::Think(float elapsed, CPerformanceMonitor* monitor)
{
    const bool perf = g_PerformanceMonitor.getInt() != 0;
    // The frame that follows reports its scopes by the same reading.
    m_Render.m_bPerformanceScopes = perf;
    FrameScopes scopes(monitor, perf);
    const float timeScale = ReadTimeScale();
    float dt = static_cast<float>(static_cast<double>(elapsed) * static_cast<double>(timeScale));

    scopes.Enter(L"Think");
    scopes.Enter(L"Audio");
    if (m_pAudio)
        m_pAudio->UpdateAudio(dt, &m_Render.m_vCameraForward, &m_Render.m_vCameraUp,
                              &m_Render.m_vCameraPosition);
    scopes.Leave();
    if (dt > 1.0f)
        dt = 1.0f;
    if (m_nState != EngineState::Running)
    {
        scopes.Leave();
        return;
    }
    NetworkFrameBegin(dt);

    scopes.Enter(L"Clients");
    if (m_nNetworkMode != NetworkMode::DedicatedServer)
    {
        if (m_bInputEnabled)
        {
            memcpy(m_MouseDelta, m_MouseSum, sizeof(m_MouseDelta));
            memset(m_MouseSum, 0, sizeof(m_MouseSum));
        }
        else
        {
            memset(m_Keys, 0, sizeof(m_Keys));
            memset(m_MouseButtons, 0, sizeof(m_MouseButtons));
            memset(m_MouseDelta, 0, sizeof(m_MouseDelta));
        }
    }
    if (m_bEditor)
        UpdateEditorCamera();
    scopes.Leave();

    scopes.Enter(L"Server");
    void* physxScope = scopes.Handle(L"PhysX");
    void* waterScope = scopes.Handle(L"Water");
    const PhysicsTimingScopes physicsTiming{scopes.Monitor(), physxScope, waterScope};
    void* gameScope = scopes.Handle(L"GameDLL");
    // Read once for the frame's steps.
    const bool waterPass = IsWaterPassOn();

    m_fPhysicsAccumulator += dt;
    // A scale of 0 or below stops the world: no step could use it up.
    const float step = timeScale * (1.0f / 90.0f);
    bool workersRunning = false;
    if (step > 0.0f && dt >= step && m_pFrameWorkers)
    {
        m_pFrameWorkers->Start(step);
        workersRunning = true;
    }
    int subStep = 0;
    while (step > 0.0f && m_fPhysicsAccumulator >= step && !m_bEditor)
    {
        m_fPhysicsAccumulator -= step;
        if (m_pPhysics)
            m_pPhysics->Think(step, waterPass, physicsTiming);
        scopes.Pause(physxScope);
        // Workers are collected only when this frame started them: a frame
        // too short for a worker step may still owe whole physics steps.
        if (subStep > 0 && workersRunning)
            m_pFrameWorkers->Wait();
        scopes.Resume(gameScope);
        m_EntityManager.UpdatePhysics(step);
        if (subStep > 0 && workersRunning)
            m_pFrameWorkers->Start(step);
        m_EntityManager.RunQueuedRemovals();
        scopes.Pause(gameScope);
        ++subStep;
    }
    if (step <= 0.0f)
        m_fPhysicsAccumulator = 0.0;
    if (workersRunning)
        m_pFrameWorkers->Wait();

    scopes.Enter(L"OnThink");
    EnterCriticalSection(&m_NetworkLock);
    m_EntityManager.Think(dt);
    LeaveCriticalSection(&m_NetworkLock);
    scopes.Leave();
    scopes.Leave(); // Server

    UpdateMapGUI(dt);
    NetworkFrameEnd(dt);
    // A machine with a view prepares the render that follows.
    if (m_nState == EngineState::Running &&
        (m_nNetworkMode == NetworkMode::Client || m_nNetworkMode == NetworkMode::LocalGame))
        PrepareRender(scopes, dt);
    scopes.Leave(); // Think
}
