// Level unload: takes down what a map load built. The callers set the
// state to idle first, and delete the physics world only afterwards, so no
// frame runs against a half-released map and the world's actors still
// exist while the entities release their bodies. A second unload finds
// nothing to release.
#include "engine.h"

#include "CAudio.h"
#include "DXUTTimer.h"
#include "SurfaceProps.h"
#include "logging.h"

void CEngine::UnloadMap()
{
    // The renderer's scene (glyph texture, particle workers, solids,
    // models) is released here by its subsystems once they exist.
    g_MapLoadTimer.Stop();
    m_pFrameWorkers = nullptr;
    // The frame's device resources, and every entity's OnLost.
    ReleaseDeviceResources();
    ReleaseMapSky();
    ReleaseTerrain();

    m_EntityManager.RemoveAllEntities();
    // The entities released their own emitters; the worker (parked between
    // frames) and what emitters remain go now, before the materials.
    StopParticleWorkers(m_Render.m_Particles);
    m_EntityManager.SetWorldLive(false);
    // The GUI goes after the entities: one that releases the control it
    // added in its OnRelease finds it still there, and what the others
    // left goes with the manager.
    ReleaseMapGUI();
    // Every light left the lists in its OnRelease; what remains is not ours.
    m_Lights.clear();
    m_MovingLights.clear();
    m_StaticLights.clear();
    // The material list, and the storage of the model and transparent lists.
    EndMapRendering();
    // RemoveAllEntities dropped the queued removals with the entities: the
    // next map reuses their ids.

    if (m_pAudio)
        m_pAudio->StopAudio();
    // The surface table is the map's: the next load rebuilds it.
    FreeSurfaceProps();
    FreeGameModule();
}

void CEngine::AbandonGame(const char* mapPath)
{
    m_nState = EngineState::Idle;
    UnloadMap();
    DestroyPhysicsWorld();
    LogPrintf(LogLevel::Error, "The game did not start: map %s did not load", mapPath ? mapPath : "(none)");
    ReportProgress(1.0f, "Loading map failed");
}
