// The stand-alone manager: the GUI thread with its own device, the OS
// window creation and destruction queues, device recovery and the frame.
//
// Threads. The creator's thread calls create(), builds and edits the tree
// under the manager's lock and calls terminate(). The GUI thread owns the
// device's frame work and the OS windows: it creates and destroys them,
// pumps their messages and renders them. The device is multithreaded, as
// the creator's thread makes the canvases of the controls it builds.
#include "GUI2Manager.h"

#include "DXUTTimer.h"
#include "GUI2OSWindow.h"
#include "GUI2PerformanceMonitorWindow.h"
#include "gui_core_check.h"
#include "gui_core_lock.h"
#include "logging.h"

#include <atomic>
#include <new>

namespace
{
constexpr const char* kSource = "gui_manager";
constexpr const wchar_t* kWindowClass = L"GUI2_WINDOW_CLASS";

// Process lifetime: one stand-alone manager at a time.
struct SStandAlone
{
    std::atomic<bool> active{false};
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    CDXUTTimer clock;
    // The thread ended by itself (WM_QUIT or a fatal device error): it left
    // the emptied manager object for terminate() to delete.
    std::atomic<bool> endedByItself{false};
};
SStandAlone gStandAlone;

// Present parameters of the GUI thread's device: a windowed chain of the
// display's size (the OS windows present through chains of their own).
void FillPresentParameters(D3DPRESENT_PARAMETERS& pp)
{
    pp = D3DPRESENT_PARAMETERS{};
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    pp.MultiSampleQuality = 0;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    D3DDISPLAYMODE mode{};
    if (gStandAlone.d3d &&
        SUCCEEDED(GUI2_CHECK(kSource, gStandAlone.d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))))
    {
        pp.BackBufferWidth = mode.Width;
        pp.BackBufferHeight = mode.Height;
        pp.BackBufferFormat = mode.Format;
    }
}

// The top-level children of a stand-alone manager that are OS windows.
template <typename Fn> void ForEachOSWindow(CGUI2ControlParent* m, Fn fn)
{
    for (int i = 0; i < m->getChildCount(); ++i)
        if (CGUI2OSWindow* w = dynamic_cast<CGUI2OSWindow*>(m->getChild(i)))
            fn(w);
}
} // namespace

CGUI2Manager* CGUI2Manager::create()
{
    if (gStandAlone.active.exchange(true))
    {
        LogPrintf(LogLevel::Error, "CGUI2Manager::create: a stand-alone manager runs already");
        return nullptr;
    }
    gStandAlone.endedByItself = false;
    MainLoopStartupParameters* params = new MainLoopStartupParameters{
        CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr};
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, MainLoop, params, 0, &id);
    if (!thread)
    {
        CloseHandle(params->started);
        CloseHandle(params->managerReady);
        delete params;
        gStandAlone.active = false;
        return nullptr;
    }
    WaitForSingleObject(params->started, INFINITE);
    CloseHandle(params->started);
    if (!gStandAlone.device)
    {
        // The thread could not make its device and has ended.
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        CloseHandle(params->managerReady);
        delete params;
        gStandAlone.active = false;
        return nullptr;
    }
    CGUI2Manager* m = new CGUI2Manager(gStandAlone.device);
    m->m_Canvas.init(m);
    m->m_hThread = thread;
    m->m_nThreadId = id;
    m->m_bTerminate = false;
    params->manager = m;
    SetEvent(params->managerReady);
    if (CGUI2PerformanceMonitorWindow* monitor = new (std::nothrow) CGUI2PerformanceMonitorWindow(m))
        if (!m->addControl(monitor))
            monitor->release();
    return m;
}

bool CGUI2Manager::isGuiThread() const
{
    return m_hThread && GetCurrentThreadId() == m_nThreadId;
}

void CGUI2Manager::terminate()
{
    if (!m_hThread)
        return;
    m_bTerminate = true;
    if (isGuiThread())
        return; // the loop ends after this turn
    HANDLE thread = m_hThread;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    // The thread released and deleted the manager, unless it had ended by
    // itself: then the emptied object is ours to delete.
    if (gStandAlone.endedByItself)
    {
        delete this;
        gStandAlone.active = false;
    }
}

HWND CGUI2Manager::createWindow()
{
    if (!m_hThread || isGuiThread() || m_bThreadEnded)
        return nullptr;
    HWND hwnd = nullptr;
    {
        CGUI2Lock lock(this);
        ResetEvent(m_hCreated);
        if (FAILED(m_CreateQueue.add(&hwnd)))
            return nullptr;
    }
    WaitForSingleObject(m_hCreated, INFINITE);
    if (hwnd)
    {
        ShowWindow(hwnd, SW_SHOW);
        UpdateWindow(hwnd);
    }
    return hwnd;
}

void CGUI2Manager::destroyWindow(HWND hwnd)
{
    if (!hwnd)
        return;
    CGUI2Lock lock(this);
    ResetEvent(m_hDestroyed);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    m_DestroyQueue.add(hwnd);
}

void CGUI2Manager::serveWindowQueues()
{
    CGUI2Lock lock(this);
    for (int i = 0; i < m_CreateQueue.count; ++i)
        *m_CreateQueue[i] = CreateWindowExW(0, kWindowClass, L"New Window", WS_POPUP, 400, 400, 400, 400,
                                            nullptr, nullptr, nullptr, nullptr);
    m_CreateQueue.removeAll();
    // Signalled every turn, inside the lock: a request queued after this
    // pass waits for the next one.
    SetEvent(m_hCreated);
    for (int i = 0; i < m_DestroyQueue.count; ++i)
        DestroyWindow(m_DestroyQueue[i]);
    m_DestroyQueue.removeAll();
    SetEvent(m_hDestroyed);
}

void CGUI2Manager::restoreRenderStates()
{
    IDirect3DDevice9* d = m_pd3dDevice;
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    setGuiStates(kSource);
    GUI2_CHECK(kSource, d->SetPixelShader(nullptr));
    for (DWORD s = 0; s < 2; ++s)
    {
        GUI2_CHECK(kSource, d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR));
        GUI2_CHECK(kSource, d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR));
        GUI2_CHECK(kSource, d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_POINT));
    }
    reset();
}

bool CGUI2Manager::recoverDevice()
{
    if (!m_bDeviceLost)
        return true;
    const HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
    if (hr == D3DERR_DEVICELOST)
        return false;
    if (hr == D3DERR_DRIVERINTERNALERROR)
    {
        MessageBoxW(nullptr, L"D3DERR_DRIVERINTERNALERROR - Skontaktuj sie z producentem karty graficzej",
                    L"UWAGA!!", MB_OK);
        PostQuitMessage(0);
        return false;
    }
    if (hr == D3DERR_DEVICENOTRESET)
    {
        CGUI2Lock lock(this);
        lost();
        ForEachOSWindow(this, [](CGUI2OSWindow* w) { w->releaseSwapChain(); });
        // The device's own chain is sized as at start-up (the display):
        // the manager's rect is no window's size.
        D3DPRESENT_PARAMETERS pp;
        FillPresentParameters(pp);
        const HRESULT reset = m_pd3dDevice->Reset(&pp);
        if (FAILED(reset))
        {
            if (reset == D3DERR_DEVICELOST)
                MessageBoxW(nullptr, L"cannot reset", L"Device error", MB_OK);
            else
            {
                MessageBoxW(nullptr,
                            reset == D3DERR_OUTOFVIDEOMEMORY      ? L"out of memory"
                            : reset == D3DERR_DRIVERINTERNALERROR ? L"driver internal error"
                                                                  : L"wtf??",
                            L"Device error", MB_OK);
                PostQuitMessage(0);
            }
            return false;
        }
        restoreRenderStates();
    }
    m_bDeviceLost = false;
    return true;
}

void CGUI2Manager::runFrame(float dt)
{
    CGUI2Lock lock(this);
    CGUI2DispatchScope dispatch(this);
    m_UpdateMonitor.Start();
    forEachChild([dt](CGUI2Control* c) { c->update(dt); });
    m_UpdateMonitor.Stop();
    m_RenderMonitor.Start();
    forEachChild(
        [](CGUI2Control* c)
        {
            if (CGUI2OSWindow* w = dynamic_cast<CGUI2OSWindow*>(c))
                w->render();
        });
    m_RenderMonitor.Stop();
}

DWORD WINAPI CGUI2Manager::MainLoop(LPVOID parameters)
{
    MainLoopStartupParameters* params = static_cast<MainLoopStartupParameters*>(parameters);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = CGUI2OSWindow::HandleMessages;
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hIconSm = LoadIconW(nullptr, IDI_WINLOGO);
    wc.hCursor = LoadCursorW(nullptr, nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&wc))
        SetLastError(0); // registered by an earlier manager of this process
    gStandAlone.d3d = Direct3DCreate9(D3D_SDK_VERSION);
    gStandAlone.device = nullptr;
    if (gStandAlone.d3d)
    {
        D3DPRESENT_PARAMETERS pp;
        FillPresentParameters(pp);
        if (FAILED(gStandAlone.d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                                 D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE |
                                                     D3DCREATE_MULTITHREADED,
                                                 &pp, &gStandAlone.device)))
            gStandAlone.device = nullptr;
    }
    if (!gStandAlone.device)
    {
        LogPrintf(LogLevel::Error, "CGUI2Manager: the GUI thread has no device");
        if (gStandAlone.d3d)
            gStandAlone.d3d->Release();
        gStandAlone.d3d = nullptr;
        SetEvent(params->started); // the creator frees the record
        return 0;
    }
    SetEvent(params->started);
    WaitForSingleObject(params->managerReady, INFINITE);
    CloseHandle(params->managerReady);
    CGUI2Manager* m = params->manager;
    gStandAlone.clock.Start();
    gStandAlone.clock.GetElapsedTime();
    while (!m->m_bTerminate)
    {
        m->serveWindowQueues();
        MSG msg{};
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (msg.message == WM_QUIT)
                break;
            // A burst of messages is drained before the next frame; mouse
            // moves do not hold frames back.
            if (msg.message != WM_MOUSEMOVE)
                continue;
        }
        if (!m->recoverDevice())
        {
            Sleep(1);
            continue;
        }
        m->runFrame(float(gStandAlone.clock.GetElapsedTime()));
    }
    const bool byItself = !m->m_bTerminate;
    gStandAlone.endedByItself = byItself;
    m->m_bThreadEnded = true;
    if (byItself)
        m->releaseContents();
    else
        m->release();
    if (gStandAlone.device->Release() != 0)
        MessageBoxW(nullptr, L"Nie wszystko zostalo zwolnione", L"Warning", MB_OK);
    gStandAlone.device = nullptr;
    gStandAlone.d3d->Release();
    gStandAlone.d3d = nullptr;
    gStandAlone.clock.Stop();
    delete params;
    if (!byItself)
        gStandAlone.active = false;
    return 0;
}
