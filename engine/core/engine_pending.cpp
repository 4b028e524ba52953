// Engine slots and game steps whose subsystems are not part of the build
// yet: the renderer and its device resources. Each one answers
// as a call that cannot be honoured (null, false, 0, nothing done) and logs
// that once.
// When a subsystem lands, its owner moves the slot into the subsystem's own
// file and takes it out of here.
#include "engine.h"

#include "GUI2Manager.h"
#include "logging.h"

namespace
{
void NotBuilt(bool& logged, const char* what)
{
    if (logged)
        return;
    logged = true;
    LogPrintf(LogLevel::Warning, "CEngine::%s: not available in this build", what);
}
} // namespace

#define ENGINE_NOT_BUILT(what)                                                                               \
    do                                                                                                       \
    {                                                                                                        \
        static bool logged = false;                                                                          \
        NotBuilt(logged, what);                                                                              \
    } while (0)

void CEngine::RunEditor()
{
    ENGINE_NOT_BUILT("RunEditor");
}

void CEngine::StartRenderer()
{
    ENGINE_NOT_BUILT("StartRenderer");
}

void CEngine::RenderFrame(float elapsed, CPerformanceMonitor* monitor)
{
    (void)elapsed;
    (void)monitor;
    ENGINE_NOT_BUILT("RenderFrame");
}

// The videos' textures and surfaces are device resources like the
// renderer's: they are let go before a reset and made again after it,
// whatever the engine's run state. The device-resource step keeps these
// two calls when it takes the slots.
// Until the renderer's device resources exist, a loss and a reset reach the
// videos, and the map's GUI manager and entities, which hold default-pool
// objects of their own; the map's part is skipped while the engine is idle.
void CEngine::OnResetDevice()
{
    m_Videos.OnResetDevice();
    ENGINE_NOT_BUILT("OnResetDevice");
    if (GetState() == EngineState::Idle)
        return;
    if (m_pGUI)
    {
        m_pGUI->lost();
        m_pGUI->reset();
    }
    m_EntityManager.NotifyDeviceReset();
}

void CEngine::OnLostDevice()
{
    m_Videos.OnLostDevice();
    ENGINE_NOT_BUILT("OnLostDevice");
    if (m_pGUI)
        m_pGUI->lost();
    m_EntityManager.NotifyDeviceLost();
}

IModel* CEngine::CreateModelFromGeometry(IEntityGeometry* geometry, int renderList, CBaseEntity* owner)
{
    (void)geometry;
    (void)renderList;
    (void)owner;
    ENGINE_NOT_BUILT("CreateModelFromGeometry");
    return nullptr;
}

IModel* CEngine::CreateModel(const char* name, int renderList, CBaseEntity* owner,
                             IEntityGeometry* vertexColours)
{
    (void)name;
    (void)renderList;
    (void)owner;
    (void)vertexColours;
    ENGINE_NOT_BUILT("CreateModel");
    return nullptr;
}

IStaticGeometry* CEngine::CreateStaticGeometryStrip(int vertexCount, IEditorObject* pickOwner)
{
    (void)vertexCount;
    (void)pickOwner;
    ENGINE_NOT_BUILT("CreateStaticGeometryStrip");
    return nullptr;
}

IStaticGeometry* CEngine::CreateStaticLineList(int vertexCount, IEditorObject* pickOwner)
{
    (void)vertexCount;
    (void)pickOwner;
    ENGINE_NOT_BUILT("CreateStaticLineList");
    return nullptr;
}

IParticleEmitter* CEngine::CreateParticleEmitter(const char* file, int ignored)
{
    (void)file;
    (void)ignored;
    ENGINE_NOT_BUILT("CreateParticleEmitter");
    return nullptr;
}

void CEngine::ReleaseRenderResources() {}
