// The engine's physics world of the running game and the surface lookups
// the game module makes through it.
#include "engine.h"

#include "CPhysics.h"
#include "SurfaceProps.h"
#include "logging.h"
#include "text_util.h"

// The process-wide surface table frees its own storage when the library
// unloads; a second static object calling FreeSurfaceProps then could run
// after the table was destroyed (the order across files is unspecified).

bool CEngine::CreatePhysicsWorld()
{
    DestroyPhysicsWorld();
    auto* world = new CPhysics();
    if (!world->Init())
    {
        // A world without a scene cannot hold the map: the game does not start.
        LogPrintf(LogLevel::Error,
                  "CEngine: the physics world could not be created; the game does not start");
        world->Exit();
        delete world;
        return false;
    }
    m_pPhysics = world;
    return true;
}

void CEngine::DestroyPhysicsWorld()
{
    if (!m_pPhysics)
        return;
    m_pPhysics->Exit();
    delete m_pPhysics;
    m_pPhysics = nullptr;
}

IPhysics* CEngine::GetPhysics()
{
    return m_pPhysics;
}

char* CEngine::GetSurfaceTextures(char* out, int surfaceIndex)
{
    if (!out)
        return out;
    const SURFACEPROP* surface = FindSurfacePropById(surfaceIndex);
    CopyText(out, SURFACEPROP::NameLength, surface ? surface->skid : "");
    CopyText(out + SURFACEPROP::NameLength, SURFACEPROP::NameLength, surface ? surface->track : "");
    return out;
}

int CEngine::GetSurfacePropIndex(const char* name)
{
    return m_pPhysics && name ? m_pPhysics->getMaterialIndex(name) : 0;
}
