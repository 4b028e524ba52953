// The engine object's life cycle: construction, Init, Release, and the
// library's C exports.
#include "engine.h"

#include "DXUTTimer.h"
#include "logging.h"
#include "net_session.h"
#include "winsock2.h"

#include <cstring>
#include <new>

CDXUTTimer g_MapLoadTimer;

namespace
{
// Process lifetime: the one engine object, from its construction to its
// destruction.
CEngine* g_pCurrentEngine = nullptr;

// 75 * pi / 180 = 1.3089969. This is the vertical angle; the horizontal one follows from the
// aspect ratio.
constexpr float kFieldOfViewY = 1.3089969f; // 75 degrees
constexpr float kNearPlane = 0.1f;
constexpr float kFarPlane = 3000.0f;

// Plain function that leads the entity manager's callback back to a member. The context must be
// the CEngine pointer itself: with several base classes, a base pointer passed through void* could
// hold another address.
CBaseEntity* ResolveFactory(const char* factoryName, void* context)
{
    return static_cast<CEngine*>(context)->InvokeEntityFactory(factoryName);
}
} // namespace

// The session receives references to the engine and its entity manager. The manager is declared
// before m_pNetwork, so it is already built here, but the network lock is not initialised until
// the body runs.
CEngine::CEngine()
    : m_pNetwork(std::make_unique<CNetSession>(*this, m_EntityManager)),
      m_hGameModule(nullptr), m_szGameModule{}, m_nState(EngineState::Idle),
      m_nNetworkMode(NetworkMode::None), m_bEditor(0), m_pAudio(nullptr), m_pPhysics(nullptr),
      m_pDevice(nullptr), m_Keys{}, m_MouseButtons{}, m_MouseDelta{}, m_MouseSum{}, m_LastAbsolute{},
      m_bInputEnabled(1), m_hWnd(nullptr), m_nWidth(0), m_nHeight(0), m_bAntialiasing(false),
      m_nBackBufferFormat(D3DFMT_UNKNOWN), m_nDepthStencilFormat(D3DFMT_UNKNOWN), m_nCubeMapMode(0),
      m_bHdr(false), m_bBlur(false), m_pProgress(nullptr), m_pPrint(nullptr), m_pGUI(nullptr),
      m_pMaterialLoadList(nullptr)
{
    m_EntityManager.setRole(static_cast<uint32_t>(NetworkMode::None));
    m_EntityManager.SetFactoryResolver(ResolveFactory, this);
    // A failure is only logged, so construction goes on and games without a network remain
    // possible.
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        LogPrintf(LogLevel::Warning, "CEngine: WSAStartup failed; network games will not start");
    InitializeCriticalSection(&m_NetworkLock);
    g_pCurrentEngine = this;
}

// Teardown runs from the users to what they use: network, entities, GUI, map rendering, physics
// world, then the lock. The members are destroyed only after this body, the session before the
// entity manager it refers to.
CEngine::~CEngine()
{
    m_pNetwork->Shutdown(); // no receive thread may outlive the lock and the manager
    m_EntityManager.RemoveAllEntities();
    ReleaseMapGUI();
    // A map still loaded: its solids (with their actors, while the world
    // exists), model cache and materials.
    EndMapRendering();
    DestroyPhysicsWorld();
    WSACleanup();
    DeleteCriticalSection(&m_NetworkLock);
    // Cleared only if it still points here, so an engine recorded later keeps its place.
    if (g_pCurrentEngine == this)
        g_pCurrentEngine = nullptr;
}

// Null before an engine is constructed and after the current one is destroyed.
CEngine* CEngine::CurrentEngine()
{
    return g_pCurrentEngine;
}

// Stores the host's settings and builds the projection. The module name is copied, so the caller's
// string need not outlive the call.
void CEngine::Init(IDirect3DDevice9* device, HWND window, int width, int height, bool antialiasing,
                   D3DFORMAT backBufferFormat, D3DFORMAT depthStencilFormat, int cubeMapMode, bool hdr,
                   bool blur, int ignored, ProgressCallback progress, PrintCallback print,
                   const wchar_t* gameModule)
{
    (void)ignored;
    m_pDevice = device;
    m_hWnd = window;
    m_nWidth = width;
    m_nHeight = height;
    m_bAntialiasing = antialiasing;
    m_nBackBufferFormat = backBufferFormat;
    m_nDepthStencilFormat = depthStencilFormat;
    m_nCubeMapMode = cubeMapMode;
    m_bHdr = hdr;
    m_bBlur = blur;
    m_pProgress = progress;
    m_pPrint = print;

    // The module is loaded by that name at the next map start.
    const size_t length = gameModule ? wcslen(gameModule) : 0;
    // The array holds 260 elements with the null: a name of 259 characters fits, one of 260 loses
    // its last.
    if (length >= static_cast<size_t>(ModuleNameLength))
        LogPrintf(LogLevel::Warning, "CEngine::Init: game module name of %zu characters cut to %d", length,
                  ModuleNameLength - 1);
    size_t i = 0;
    // Stops one element short to leave room for the null. A null name skips the loop, and the line
    // after it then stores an empty string.
    for (; gameModule && i + 1 < static_cast<size_t>(ModuleNameLength) && gameModule[i]; ++i)
        m_szGameModule[i] = gameModule[i];
    m_szGameModule[i] = 0;

    // The casts come before the division: 1280 by 720 gives 1.78, where integers would give 1. A
    // height of 0 falls back to 1.0 instead of dividing by zero.
    const float aspect = height != 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    D3DXMatrixPerspectiveFovLH(&m_Render.m_Projection, kFieldOfViewY, aspect, kNearPlane, kFarPlane);
}

// Deletes the object, so it must have come from new, as in CreateEngine, and no pointer to it may
// be used afterwards.
void CEngine::Release()
{
    ReleaseAudio();
    ReleaseRenderResources();
    delete this;
}

void CEngine::Reserved(uint32_t unused)
{
    (void)unused;
}

// Gives null when the object's own memory cannot be allocated. The caller ends the engine with
// Release.
IEngine* CreateEngine()
{
    return new (std::nothrow) CEngine();
}
