// The self-hosted editor run's game: a local game on the editor's fixed
// map, started with the editor flag set and taken down by the run's end.
#include "engine.h"

#include "logging.h"

void CEngine::StartEditorGame()
{
    SetEditorFlag(true);
    SetNetworkMode(NetworkMode::LocalGame);
    m_nState = EngineState::Idle;
    OnResetDevice();
    StartRenderer();
    // A world that cannot be made leaves none: the editor steps no physics.
    CreatePhysicsWorld();
    m_nState = EngineState::Loading;
    if (!LoadEditorMap())
        LogPrintf(LogLevel::Warning, "RunEditor: the map %s did not load; the editor shows an empty world",
                  EditorMapPath);
    m_nState = EngineState::Running;
}

void CEngine::EndEditorGame()
{
    // The editor's load made no collision actors, so the world may go first.
    DestroyPhysicsWorld();
    m_nState = EngineState::Idle;
    UnloadMap();
}
