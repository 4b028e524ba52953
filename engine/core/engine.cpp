// The engine object's life cycle: construction, Init, Release, and the
// library's C exports.
#include "engine.h"

#include "DXUTTimer.h"
#include "logging.h"
#include "winsock2.h"

#include <cmath>
#include <cstring>
#include <new>

CDXUTTimer g_MapLoadTimer;

namespace
{
// Process lifetime: the one engine object, from its construction to its
// destruction.
CEngine* g_pCurrentEngine = nullptr;

constexpr float kFieldOfViewY = 1.3089969f; // 75 degrees
constexpr float kNearPlane = 0.1f;
constexpr float kFarPlane = 3000.0f;

// Left-handed perspective projection (Direct3D row-vector convention): depth
// 0 at the near plane, 1 at the far plane.
void PerspectiveFovLH(float (&out)[16], float fovY, float aspect, float zn, float zf)
{
    const float yScale = 1.0f / std::tan(fovY * 0.5f);
    const float xScale = yScale / aspect;
    memset(out, 0, sizeof(out));
    out[0] = xScale;
    out[5] = yScale;
    out[10] = zf / (zf - zn);
    out[11] = 1.0f;
    out[14] = -zn * zf / (zf - zn);
}

void Identity(float (&out)[16])
{
    memset(out, 0, sizeof(out));
    out[0] = out[5] = out[10] = out[15] = 1.0f;
}

CBaseEntity* ResolveFactory(const char* factoryName, void* context)
{
    return static_cast<CEngine*>(context)->InvokeEntityFactory(factoryName);
}
} // namespace

CEngine::CEngine()
    : m_hGameModule(nullptr), m_szGameModule{}, m_nState(EngineState::Idle),
      m_nNetworkMode(NetworkMode::None), m_bEditor(0), m_pAudio(nullptr), m_pPhysics(nullptr),
      m_pDevice(nullptr), m_Keys{}, m_MouseButtons{}, m_MouseDelta{}, m_MouseSum{}, m_LastAbsolute{},
      m_bInputEnabled(1), m_fTickInterval(0.0), m_fTimeSinceTick(0.0), m_fEngineTime(0.0), m_nSequence(0),
      m_nMaxClients(0), m_nClientCount(0), m_nLastClientId(0), m_View{}, m_Projection{}, m_vCameraForward{},
      m_vCameraRight{}, m_vCameraUp{}, m_vCameraPosition{}, m_fCameraPitch(0.0f), m_fCameraYaw(0.0f),
      m_pCubeMapModel(nullptr), m_nCubeMapAttachment(-1), m_pVertexShaders{}, m_hWnd(nullptr), m_nWidth(0),
      m_nHeight(0), m_bAntialiasing(false), m_nBackBufferFormat(0), m_nDepthStencilFormat(0),
      m_nCubeMapMode(0), m_bHdr(false), m_bBlur(false), m_pProgress(nullptr), m_pPrint(nullptr),
      m_pGUI(nullptr), m_pMaterialLoadList(nullptr)
{
    Identity(m_View);
    Identity(m_Projection);
    m_EntityManager.setRole(static_cast<uint32_t>(NetworkMode::None));
    m_EntityManager.SetFactoryResolver(ResolveFactory, this);
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        LogPrintf(LogLevel::Warning, "CEngine: WSAStartup failed; network games will not start");
    InitializeCriticalSection(&m_NetworkLock);
    InitializeCriticalSection(&m_TransparentLock);
    g_pCurrentEngine = this;
}

CEngine::~CEngine()
{
    m_EntityManager.RemoveAllEntities();
    WSACleanup();
    DeleteCriticalSection(&m_NetworkLock);
    DeleteCriticalSection(&m_TransparentLock);
    if (g_pCurrentEngine == this)
        g_pCurrentEngine = nullptr;
}

CEngine* CEngine::CurrentEngine()
{
    return g_pCurrentEngine;
}

void CEngine::Init(IDirect3DDevice9* device, HWND window, int width, int height, bool antialiasing,
                   uint32_t backBufferFormat, uint32_t depthStencilFormat, int cubeMapMode, bool hdr,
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
    if (length >= static_cast<size_t>(ModuleNameLength))
        LogPrintf(LogLevel::Warning, "CEngine::Init: game module name of %zu characters cut to %d", length,
                  ModuleNameLength - 1);
    size_t i = 0;
    for (; gameModule && i + 1 < static_cast<size_t>(ModuleNameLength) && gameModule[i]; ++i)
        m_szGameModule[i] = gameModule[i];
    m_szGameModule[i] = 0;

    const float aspect = height != 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    PerspectiveFovLH(m_Projection, kFieldOfViewY, aspect, kNearPlane, kFarPlane);
}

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

IAudio* CEngine::GetAudio()
{
    return m_pAudio;
}

IEngine* CreateEngine()
{
    return new (std::nothrow) CEngine();
}
