// The one Direct3D 9 device: formats and multisampling chosen from the
// settings and what the adapter offers, the window shaped for windowed or
// full-screen use, the launcher's own device-bound resources, and the reset
// sequence shared by the recovery of a lost device and by Apply.
#include "launcher_state.h"

#include "Diagnostics.h"
#include "IEngine.h"
#include "d3dx9tex.h"
#include "logging.h"

#include <cstring>

namespace
{
// Null once CreateD3DDevice has failed to create the device, since that path releases the
// interface.
IDirect3D9* D3D()
{
    return g_Launcher.pD3D;
}

void SetSamplerFilters(IDirect3DDevice9* device, DWORD stage, DWORD mag, DWORD min, DWORD mip)
{
    device->SetSamplerState(stage, D3DSAMP_MAGFILTER, mag);
    device->SetSamplerState(stage, D3DSAMP_MINFILTER, min);
    device->SetSamplerState(stage, D3DSAMP_MIPFILTER, mip);
}

// The window at its place, its frame grown by what the client area lacks,
// so that the client area is exactly the back buffer (the window's
// messages then carry the coordinates the menus are drawn in).
void FitWindowToBuffer(HWND window)
{
    // The first call asks for the buffer's size as the outer size, and the client area then shows
    // what the frame takes. For a width of 800 and a client width of 784, the second call asks for
    // 2 * 800 - 784 = 816.
    const int width = g_Settings.nBufferWidth, height = g_Settings.nBufferHeight;
    SetWindowPos(window, HWND_TOP, g_Launcher.nWindowX, g_Launcher.nWindowY, width, height, 0);
    RECT client{};
    GetClientRect(window, &client);
    SetWindowPos(window, HWND_TOP, g_Launcher.nWindowX, g_Launcher.nWindowY, 2 * width - client.right,
                 2 * height - client.bottom, 0);
}

// Takes the pointer by reference so that the owner's field becomes null. A second call then does
// nothing, and OnResetDevice can tell by the null what it has to make again.
template <typename T> void ReleaseAndClear(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}
} // namespace

// Three questions, all of which must be answered yes: the depth format works in this display
// format, the back buffer can be a render target in it, and the two can be used together.
bool CheckDepthFormat(D3DFORMAT depth, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat)
{
    const UINT adapter = g_Settings.nAdapter;
    if (FAILED(D3D()->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                        D3DRTYPE_SURFACE, depth)))
        return false;
    if (FAILED(D3D()->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_RENDERTARGET,
                                        D3DRTYPE_SURFACE, backBufferFormat)))
        return false;
    return SUCCEEDED(
        D3D()->CheckDepthStencilMatch(adapter, D3DDEVTYPE_HAL, adapterFormat, backBufferFormat, depth));
}

// Fills pp from the settings and returns false if no back-buffer or depth format fits or the
// shader versions are below 2.0. It has side effects even then: the chosen formats go to
// g_Launcher, and anti-aliasing may be switched off in g_Settings.
bool FillPresentParameters(D3DPRESENT_PARAMETERS* pp, const D3DCAPS9* caps)
{
    const UINT adapter = g_Settings.nAdapter;
    const BOOL windowed = g_Settings.bWindowed ? TRUE : FALSE;
    pp->BackBufferWidth = UINT(g_Settings.nBufferWidth);
    pp->BackBufferHeight = UINT(g_Settings.nBufferHeight);
    pp->BackBufferCount = 1;
    pp->MultiSampleQuality = 0;
    pp->SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp->hDeviceWindow = nullptr;
    pp->Windowed = windowed;
    pp->EnableAutoDepthStencil = TRUE;
    pp->Flags = 0;
    pp->FullScreen_RefreshRateInHz = 0;
    // Present does not wait for the vertical retrace.
    pp->PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;

    // Windowed, the desktop's format replaces this value, which stays only if the query fails.
    // Full screen, the loop below sets it for each candidate.
    D3DFORMAT adapterFormat = D3DFMT_A8R8G8B8;
    if (windowed)
    {
        D3DDISPLAYMODE mode{};
        if (SUCCEEDED(D3D()->GetAdapterDisplayMode(adapter, &mode)))
            adapterFormat = mode.Format;
    }
    // The best back-buffer format the adapter accepts; full screen, the
    // display takes the same format.
    D3DFORMAT backBuffer = D3DFMT_UNKNOWN;
    // Tried in order of preference, and the first accepted wins. adapterFormat must keep the value
    // that went with it, because the depth check below uses it.
    for (const D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
    {
        if (!windowed)
            adapterFormat = format;
        if (SUCCEEDED(D3D()->CheckDeviceType(adapter, D3DDEVTYPE_HAL, adapterFormat, format, windowed)))
        {
            backBuffer = format;
            break;
        }
    }
    if (backBuffer == D3DFMT_UNKNOWN)
        return false;
    pp->BackBufferFormat = backBuffer;
    g_Launcher.BackBufferFormat = backBuffer;

    pp->MultiSampleType = D3DMULTISAMPLE_NONE;
    // Four samples or none. A refusal clears the setting itself, so the render state set in
    // OnResetDevice agrees with the device and Apply saves the corrected value.
    if (g_Settings.bAntiAliasing)
    {
        if (SUCCEEDED(D3D()->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, backBuffer, windowed,
                                                        D3DMULTISAMPLE_4_SAMPLES, nullptr)))
            pp->MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
        else
            g_Settings.bAntiAliasing = false;
    }

    D3DFORMAT depth = D3DFMT_UNKNOWN;
    // Each candidate has stencil bits, from eight down to one in the last, so a depth format
    // without stencil is never chosen.
    for (const D3DFORMAT format : {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D24FS8, D3DFMT_D15S1})
        if (CheckDepthFormat(format, adapterFormat, backBuffer))
        {
            depth = format;
            break;
        }
    if (depth == D3DFMT_UNKNOWN)
        return false;
    pp->AutoDepthStencilFormat = depth;
    // Kept for OnResetDevice, which makes the overlay's depth surface in the same format.
    g_Launcher.DepthStencilFormat = depth;

    return caps->PixelShaderVersion >= D3DPS_VERSION(2, 0) &&
           caps->VertexShaderVersion >= D3DVS_VERSION(2, 0);
}

// Chooses the parameters, shapes the window to them and only then creates the device. Returns
// E_FAIL after either failure, but only a failed CreateDevice also gives up the Direct3D
// interface.
HRESULT CreateD3DDevice(HWND window)
{
    D3DPRESENT_PARAMETERS& pp = g_Launcher.pp;
    std::memset(&pp, 0, sizeof(pp));
    D3DCAPS9 caps{};
    D3D()->GetDeviceCaps(g_Settings.nAdapter, D3DDEVTYPE_HAL, &caps);
    if (!FillPresentParameters(&pp, &caps))
    {
        MessageBoxW(window, L"Kup se porzadna karte graficzna, bo na tej nie da sie odpalic gry!!!!",
                    L"Uwaga!", MB_OK);
        return E_FAIL;
    }
    if (g_Settings.bWindowed)
        FitWindowToBuffer(window);
    else
    {
        // A popup window has no frame, so its outer size is the client size and no correction is
        // needed. SWP_FRAMECHANGED makes the new style take effect.
        SetWindowLongW(window, GWL_STYLE, LONG(WS_POPUP));
        SetWindowPos(window, HWND_TOP, g_Launcher.nWindowX, g_Launcher.nWindowY, g_Settings.nBufferWidth,
                     g_Settings.nBufferHeight, SWP_FRAMECHANGED);
    }

    UINT adapterToUse = g_Settings.nAdapter;
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    // The first adapter with "PerfHUD" in its description replaces the configured one and is
    // opened with the reference device type; otherwise both keep their defaults.
    for (UINT adapter = 0; adapter < D3D()->GetAdapterCount(); ++adapter)
    {
        D3DADAPTER_IDENTIFIER9 id{};
        if (SUCCEEDED(D3D()->GetAdapterIdentifier(adapter, 0, &id)) && std::strstr(id.Description, "PerfHUD"))
        {
            adapterToUse = adapter;
            deviceType = D3DDEVTYPE_REF;
            break;
        }
    }
    // A pure device needs hardware vertex processing and does not support reading most states
    // back, so drawing code must set the states it relies on instead of saving and restoring them.
    // The multithreaded flag makes the runtime serialise calls from different threads.
    if (D3D_CHECK(D3D()->CreateDevice(adapterToUse, deviceType, window,
                                      D3DCREATE_PUREDEVICE | D3DCREATE_MULTITHREADED |
                                          D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                      &pp, &g_Launcher.pd3dDevice)) != D3D_OK)
    {
        // With pD3D released as well, D3D() returns null from here on, and another attempt needs a
        // new interface first.
        g_Launcher.pd3dDevice = nullptr;
        ReleaseAndClear(g_Launcher.pD3D);
        return E_FAIL;
    }
    if (!(caps.DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES))
        MessageBoxW(nullptr, L"ASdasd", L"Asdasd", MB_OK);
    return S_OK;
}

// Loads the picture scaled to the back buffer, with a single mip level. Null means no device, no
// path or a failed load. The texture is in the default pool, so OnLostDevice has to release it
// before a reset.
IDirect3DTexture9* LoadBackground()
{
    IDirect3DTexture9* texture = nullptr;
    if (!g_Launcher.pd3dDevice || !g_Launcher.szBackgroundPath[0])
        return nullptr;
    if (D3D_CHECK(D3DXCreateTextureFromFileExW(g_Launcher.pd3dDevice, g_Launcher.szBackgroundPath,
                                               UINT(g_Settings.nBufferWidth), UINT(g_Settings.nBufferHeight),
                                               1, 0, D3DFMT_R8G8B8, D3DPOOL_DEFAULT, D3DX_DEFAULT,
                                               D3DX_DEFAULT, 0, nullptr, nullptr, &texture)) != D3D_OK)
        return nullptr;
    return texture;
}

// Reset fails while a default-pool resource is still held, so everything bound to the device goes
// here: the engine's and the menus' through their own handlers, then the launcher's.
void OnLostDevice()
{
    if (g_Launcher.pEngine)
        g_Launcher.pEngine->OnLostDevice();
    if (g_Menus.pGUI)
        g_Menus.pGUI->OnLost();
    ReleaseAndClear(g_DeviceResources.pOverlayDepth);
    // GetSurfaceLevel gave this surface a reference of its own; without this Release it would keep
    // the overlay texture alive.
    ReleaseAndClear(g_DeviceResources.pOverlaySurface);
    ReleaseAndClear(g_DeviceResources.pOverlay);
    ReleaseAndClear(g_DeviceResources.background);
    ReleaseAndClear(g_DeviceResources.pCaptionFont);
}

// Makes again what OnLostDevice released, which must have run before: the overlay's pointers are
// overwritten without a Release. The states come first because a reset puts them back to their
// defaults.
void OnResetDevice()
{
    IDirect3DDevice9* device = g_Launcher.pd3dDevice;
    const UINT width = UINT(g_Settings.nBufferWidth), height = UINT(g_Settings.nBufferHeight);
    device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, g_Settings.bAntiAliasing ? TRUE : FALSE);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    SetSamplerFilters(device, 0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT);
    SetSamplerFilters(device, 1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
    SetSamplerFilters(device, 2, D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_POINT);
    SetSamplerFilters(device, 3, D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_POINT);
    if (g_Menus.pGUI)
        g_Menus.pGUI->OnReset();
    if (g_Launcher.pEngine)
    {
        InitEngine();
        g_Launcher.pEngine->OnResetDevice();
    }
    // The overlay is a texture and so has one sample per pixel. Its depth surface must match that,
    // and the automatic one does not when anti-aliasing is on.
    device->CreateDepthStencilSurface(width, height, g_Launcher.DepthStencilFormat, D3DMULTISAMPLE_NONE, 0,
                                      FALSE, &g_DeviceResources.pOverlayDepth, nullptr);
    D3DXCreateTexture(device, width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                      &g_DeviceResources.pOverlay);
    // If the texture could not be made, the surface pointer stays null.
    if (g_DeviceResources.pOverlay)
        g_DeviceResources.pOverlay->GetSurfaceLevel(0, &g_DeviceResources.pOverlaySurface);
    // From the path it was first loaded from.
    if (!g_DeviceResources.background)
        g_DeviceResources.background = LoadBackground();
    // The negative height asks for characters 72 units high, not for a line cell of that height.
    // After a failure the pointer is null, so the next reset tries again.
    if (!g_DeviceResources.pCaptionFont &&
        FAILED(D3DXCreateFontW(device, -72, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MY_GAME_FONT",
                               &g_DeviceResources.pCaptionFont)))
    {
        g_DeviceResources.pCaptionFont = nullptr;
        MessageBoxW(nullptr, L"Failed \"D3DXCreateFont\"", L"error", MB_OK);
    }
}

// True means the device can be drawn with, even when Apply was abandoned and the old mode kept.
// False means it cannot: its resources are released and the frame timer is stopped.
bool ResetDevice(ResetCause cause)
{
    const bool apply = cause == ResetCause::Apply;
    frameTimer.Stop();
    // Must come before Reset, and it has already happened when choosing the parameters fails,
    // which is why that path has to restore the resources.
    OnLostDevice();
    D3DPRESENT_PARAMETERS& pp = g_Launcher.pp;
    std::memset(&pp, 0, sizeof(pp));
    D3DCAPS9 caps{};
    D3D()->GetDeviceCaps(g_Settings.nAdapter, D3DDEVTYPE_HAL, &caps);
    if (!FillPresentParameters(&pp, &caps))
    {
        MessageBoxW(g_Launcher.hWnd, L"Masz totalnie zwalone wszystko, nie da sie odpalic gry!!!!", L"Uwaga!",
                    MB_OK);
        if (apply)
        {
            // Abandoned before the device was touched: it still works with
            // what it had, so its resources are made again.
            OnResetDevice();
            frameTimer.Start();
            return true;
        }
        // In a recovery the device is still lost, so there is nothing to make the resources on.
        return false;
    }
    if (g_Settings.bWindowed)
        FitWindowToBuffer(g_Launcher.hWnd);
    const HRESULT hr = g_Launcher.pd3dDevice->Reset(&pp);
    if (SUCCEEDED(hr))
    {
        // Written only once the device has accepted the mode, so a refused one does not reach the
        // settings file.
        if (apply)
            WriteSettings(g_Settings, kSettingsPath);
        OnResetDevice();
        // Started after the resources are back, so reloading them falls in the stopped span.
        frameTimer.Start();
        g_Launcher.bDeviceLost = false;
        return true;
    }
    LogPrintf(LogLevel::Error, "launcher: Reset failed (%ls)", D3DResultCaption(hr));
    const wchar_t* text = L"wtf??";
    if (hr == D3DERR_DEVICELOST)
        text = L"cannot reset";
    else if (hr == D3DERR_OUTOFVIDEOMEMORY)
        text = L"out of memory";
    else if (hr == D3DERR_DRIVERINTERNALERROR)
        text = L"driver internal error";
    // Apply can find the device lost although no loss was noted before; the flag hands it over to
    // the recovery. Other errors during Apply end the program below.
    if (apply && hr == D3DERR_DEVICELOST)
        g_Launcher.bDeviceLost = true;
    MessageBoxW(nullptr, text, L"Device error", MB_OK);
    if (apply && hr != D3DERR_DEVICELOST)
    {
        MessageBoxW(g_Launcher.hWnd, L"unable to recover, restart game", L"Uwaga", MB_OK);
        // Only posts the quit message: the function still returns false, and the program ends when
        // its message loop takes it.
        PostQuitMessage(0);
    }
    // The device was not reset: it stays lost, its resources released and
    // the timer stopped, and the next idle turn tries again.
    return false;
}
