// The physics world of a game: created before its map loads, exited and
// deleted after its unload; and the surface services of IEngine2.
#include "engine.h"

#include "CPhysics.h"
#include "SurfaceProps.h"
#include "logging.h"
#include "text_util.h"

#include <cstring>
#include <new>

void CEngine::CreatePhysicsWorld()
{
    DestroyPhysicsWorld();
    m_pPhysics = new (std::nothrow) CPhysics();
    if (!m_pPhysics)
    {
        LogPrintf(LogLevel::Error, "CreatePhysicsWorld: out of memory");
        return;
    }
    CPhysics::SetPrintCallback(m_pPrint);
    // A world whose SDK or scene failed steps as nothing and is exited as usual.
    if (!m_pPhysics->Init())
        LogPrintf(LogLevel::Error, "CreatePhysicsWorld: the physics world did not start");
}

void CEngine::DestroyPhysicsWorld()
{
    if (!m_pPhysics)
        return;
    CPhysics::SetPerformanceScopes(nullptr, nullptr, nullptr);
    m_pPhysics->Exit();
    delete m_pPhysics;
    m_pPhysics = nullptr;
    FreeSurfaceProps();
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
    const char* skid = surface ? surface->skid : "";
    const char* track = surface ? surface->track : "";
    CopyText(out, SURFACEPROP::NameLength, skid);
    CopyText(out + SURFACEPROP::NameLength, SURFACEPROP::NameLength, track);
    return out;
}

int CEngine::GetSurfacePropIndex(const char* name)
{
    return m_pPhysics && name ? m_pPhysics->getMaterialIndex(name) : 0;
}
