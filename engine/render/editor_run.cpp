// The self-hosted editor run (CEngine::RunEditor): the engine makes its own
// Direct3D object and device, the editor's tool window, configures itself
// as a local game on the editor's fixed map, and runs the editor loop
// (update, a pick when the viewport was clicked, the editor frame) until
// the window's Exit button ends it; then it takes everything down, the
// engine object included.
//
// The device is made without a window: the layer renders off screen, and
// the frame reaches the screen through the editor viewport, which the
// editor GUI (on its own thread, device and OS window) shows. The viewport
// handlers hand their values over through the render state's editor
// hand-over, which the loop takes on this thread.
#include "editor_run.h"

#include "CAudio.h"
#include "DXUTTimer.h"
#include "Diagnostics.h"
#include "GUI2Manager.h"
#include "IEditorObject.h"
#include "PerformanceMonitor.h"
#include "editor_window.h"
#include "engine.h"
#include "logging.h"
#include "objbase.h"

#include <cstring>

UINT AdapterToUse = 0;
bool g_bAntialiasing = true;
D3DFORMAT g_BackBufferFormat = D3DFMT_UNKNOWN;
D3DFORMAT g_DepthStencilFormat = D3DFMT_UNKNOWN;

bool CheckDepthFormat(IDirect3D9* d3d, D3DFORMAT adapterFormat, D3DFORMAT backBuffer, D3DFORMAT depth)
{
    return SUCCEEDED(d3d->CheckDeviceFormat(AdapterToUse, D3DDEVTYPE_HAL, adapterFormat,
                                            D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth)) &&
           SUCCEEDED(d3d->CheckDeviceFormat(AdapterToUse, D3DDEVTYPE_HAL, adapterFormat,
                                            D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, backBuffer)) &&
           SUCCEEDED(
               d3d->CheckDepthStencilMatch(AdapterToUse, D3DDEVTYPE_HAL, adapterFormat, backBuffer, depth));
}

bool FillPresentParameters(IDirect3D9* d3d, D3DPRESENT_PARAMETERS* pp, const D3DCAPS9* caps)
{
    if (!d3d || !pp || !caps)
        return false;
    pp->PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    pp->Windowed = TRUE;
    pp->EnableAutoDepthStencil = TRUE;
    pp->MultiSampleQuality = 0;
    pp->BackBufferCount = 1;
    pp->SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp->BackBufferFormat = D3DFMT_A8R8G8B8;
    D3DDISPLAYMODE mode{};
    if (FAILED(d3d->GetAdapterDisplayMode(AdapterToUse, &mode)))
        return false;
    pp->BackBufferWidth = mode.Width;
    pp->BackBufferHeight = mode.Height;

    // Back buffer on adapter format, the first pair the device takes.
    const D3DFORMAT pairs[3][2] = {
        {D3DFMT_A8R8G8B8, mode.Format}, {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8}, {D3DFMT_R5G6B5, D3DFMT_R5G6B5}};
    D3DFORMAT adapterFormat = D3DFMT_UNKNOWN;
    for (const auto& pair : pairs)
        if (SUCCEEDED(d3d->CheckDeviceType(AdapterToUse, D3DDEVTYPE_HAL, pair[1], pair[0], TRUE)))
        {
            pp->BackBufferFormat = pair[0];
            adapterFormat = pair[1];
            break;
        }
    if (adapterFormat == D3DFMT_UNKNOWN)
        return false;
    g_BackBufferFormat = pp->BackBufferFormat;

    g_bAntialiasing =
        g_bAntialiasing &&
        SUCCEEDED(d3d->CheckDeviceMultiSampleType(AdapterToUse, D3DDEVTYPE_HAL, pp->BackBufferFormat, TRUE,
                                                  D3DMULTISAMPLE_4_SAMPLES, nullptr));
    pp->MultiSampleType = g_bAntialiasing ? D3DMULTISAMPLE_4_SAMPLES : D3DMULTISAMPLE_NONE;

    const D3DFORMAT depths[] = {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D24FS8, D3DFMT_D15S1};
    D3DFORMAT depth = D3DFMT_UNKNOWN;
    for (const D3DFORMAT candidate : depths)
        if (CheckDepthFormat(d3d, adapterFormat, pp->BackBufferFormat, candidate))
        {
            depth = candidate;
            break;
        }
    if (depth == D3DFMT_UNKNOWN)
        return false;
    pp->AutoDepthStencilFormat = depth;
    g_DepthStencilFormat = depth;
    return caps->PixelShaderVersion >= D3DPS_VERSION(2, 0) &&
           caps->VertexShaderVersion >= D3DVS_VERSION(2, 0);
}

void ChooseEditorAdapter(IDirect3D9* d3d, UINT* adapter, D3DDEVTYPE* type)
{
    *type = D3DDEVTYPE_HAL;
    const UINT count = d3d->GetAdapterCount();
    for (UINT i = 0; i < count; ++i)
    {
        D3DADAPTER_IDENTIFIER9 identifier{};
        if (FAILED(d3d->GetAdapterIdentifier(i, 0, &identifier)))
            continue;
        identifier.Description[sizeof(identifier.Description) - 1] = 0;
        if (std::strstr(identifier.Description, "PerfHUD"))
        {
            *adapter = i;
            *type = D3DDEVTYPE_REF;
            return;
        }
    }
}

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

void CEngine::SelectPicked(IEditorObject* picked)
{
    std::vector<IEditorObject*>& selection = m_Render.m_Selection;
    for (IEditorObject* object : selection)
        object->SetSelected(false);
    std::vector<IEditorObject*>().swap(selection);
    if (!picked)
        return;
    picked->SetSelected(true);
    selection.push_back(picked);
}

bool CEngine::BeginEditorRun(SEditorRun& run)
{
    run.comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    SetEditorFlag(true);
    g_bEditorRunning = true;
    run.d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!run.d3d)
        return false;
    D3DPRESENT_PARAMETERS pp;
    std::memset(&pp, 0, sizeof pp);
    D3DCAPS9 caps{};
    run.d3d->GetDeviceCaps(AdapterToUse, D3DDEVTYPE_HAL, &caps);
    if (!FillPresentParameters(run.d3d, &pp, &caps))
    {
        MessageBoxW(nullptr, L"Kup se porzadna karte graficzna, bo na tej nie da sie odpalic gry!!!!",
                    L"Uwaga!", MB_OK);
        return false;
    }
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    ChooseEditorAdapter(run.d3d, &AdapterToUse, &deviceType);
    m_nWidth = int(pp.BackBufferWidth);
    m_nHeight = int(pp.BackBufferHeight);
    // clang-format off
    if (FAILED(D3D_CHECK(run.d3d->CreateDevice( AdapterToUse, deviceType, nullptr, D3DCREATE_PUREDEVICE | D3DCREATE_MULTITHREADED | D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &m_pDevice ))))
        return false;
    // clang-format on
    if (!(caps.DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES))
        MessageBoxW(nullptr, L"ASdasd", L"Asdasd", MB_OK);
    m_pDevice->GetRenderTarget(0, &run.backBuffer);
    m_pDevice->GetDepthStencilSurface(&run.depthBuffer);

    g_pEditorWindow = new EditorWindow();
    if (!BuildEditorWindow(g_pEditorWindow, this))
        LogPrintf(LogLevel::Warning,
                  "RunEditor: the editor window could not be built; nothing shows the view");
    Init(m_pDevice, nullptr, m_nWidth, m_nHeight, g_bAntialiasing, g_BackBufferFormat, g_DepthStencilFormat,
         0, false, false, 0, nullptr, nullptr, L"tavmor.dll");
    MakeAudio();
    StartEditorGame();
    return true;
}

void CEngine::EditorTurn(CPerformanceMonitor& monitor, CDXUTTimer& timer)
{
    monitor.Stop();
    monitor.Start();
    const float dt = float(timer.GetElapsedTime());
    Think(dt, &monitor);
    if (FAILED(m_pDevice->BeginScene()))
        return;
    float x = 0.0f, y = 0.0f;
    if (m_Render.m_EditorHandover.TakePick(&x, &y))
    {
        RenderPickBuffer(&monitor);
        SelectPicked(ReadPickedObject(x, y));
    }
    RenderEditorFrame(&monitor);
    // clang-format off
    D3D_CHECK(m_pDevice->EndScene());
    // clang-format on
}

void CEngine::EndEditorRun(SEditorRun& run)
{
    IDirect3DDevice9* device = m_pDevice;
    if (device)
    {
        // The selection goes with the objects it names.
        std::vector<IEditorObject*>().swap(m_Render.m_Selection);
        DestroyPhysicsWorld();
        if (g_pEditorWindow)
        {
            if (g_pEditorWindow->m_pManager)
                g_pEditorWindow->m_pManager->terminate();
            delete g_pEditorWindow;
            g_pEditorWindow = nullptr;
        }
        if (run.backBuffer)
            run.backBuffer->Release();
        if (run.depthBuffer)
            run.depthBuffer->Release();
        EndEditorGame();
    }
    Release(); // the engine object goes here
    if (device && device->Release() != 0)
        MessageBoxW(nullptr, L"Not all data was released", L"Warning", MB_OK);
    if (run.d3d)
        run.d3d->Release();
    if (run.comInitialised)
        CoUninitialize();
}

void CEngine::RunEditor()
{
    SEditorRun run;
    // Without a device the run ends at once, and releases the engine all
    // the same: its caller never uses the engine again.
    if (BeginEditorRun(run))
    {
        CPerformanceMonitor monitor;
        CDXUTTimer timer;
        timer.Start();
        while (g_bEditorRunning)
            EditorTurn(monitor, timer);
    }
    EndEditorRun(run);
}
