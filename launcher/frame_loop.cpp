// The idle turns of the message loop: the lost-device recovery, one frame
// (the engine's picture or the launcher's own screen, the menus on top),
// and the engine's two callbacks, LoadingProgress and ConsoleOutput.
#include "launcher_state.h"

#include "GUIControls.h"
#include "IEngine.h"
#include "VertexFormats.h"
#include "crtsecure.h"
#include "logging.h"

namespace
{
// A performance scope for the length of a block.
class CScope
{
  public:
    explicit CScope(const wchar_t* name) { perfMonitor.EnterNamespace(name); }
    ~CScope() { perfMonitor.LeaveNamespace(); }
    CScope(const CScope&) = delete;
    CScope& operator=(const CScope&) = delete;
};

// Present's outcome: false when the frame must end (the device was lost,
// or the program is quitting after "Device trouble").
bool PresentFrame()
{
    const HRESULT hr = g_Launcher.pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    if (hr == D3DERR_DEVICELOST)
    {
        g_Launcher.bDeviceLost = true;
        return false;
    }
    if (FAILED(hr))
    {
        MessageBoxW(nullptr, L"Device trouble", L"Error", MB_OK);
        PostQuitMessage(0);
        return false;
    }
    return true;
}

// The no-game screen: the background, the caption fading in.
void DrawOwnScreen(float elapsed)
{
    IDirect3DDevice9* device = g_Launcher.pd3dDevice;
    IDirect3DSurface9* target = nullptr;
    device->GetRenderTarget(0, &target);
    IDirect3DSurface9* back = nullptr;
    if (g_DeviceResources.background && target &&
        SUCCEEDED(g_DeviceResources.background->GetSurfaceLevel(0, &back)))
        device->StretchRect(back, nullptr, target, nullptr, D3DTEXF_NONE);
    else
        // Without the picture the caption stands on black, not on the
        // previous frames.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    if (back)
        back->Release();
    if (target)
        target->Release();
    if (g_DeviceResources.pCaptionFont)
    {
        RECT top{0, 0, g_Settings.nBufferWidth, g_Settings.nBufferHeight / 4};
        const DWORD alpha = DWORD(g_Launcher.fCaptionAlpha * 255.0f) & 0xFF;
        g_DeviceResources.pCaptionFont->DrawTextW(nullptr, L"To jest napis", -1, &top, DT_CENTER | DT_VCENTER,
                                                  (alpha << 24) | 0x00FFFFFF);
    }
    if (g_Launcher.fCaptionAlpha <= 0.9999f)
    {
        g_Launcher.fCaptionAlpha += elapsed;
        if (g_Launcher.fCaptionAlpha > 0.9999f)
            g_Launcher.fCaptionAlpha = 0.9999f;
    }
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
}

// Copies narrow engine text into a terminated wide buffer of 260.
void Widen(const char* text, wchar_t (&out)[260])
{
    size_t converted = 0;
    if (mbstowcs_s(&converted, out, 260, text ? text : "", _TRUNCATE) != 0 && converted == 0)
        out[0] = 0;
}
} // namespace

void DrawMenuOverlay(float elapsed, bool loading)
{
    IDirect3DDevice9* device = g_Launcher.pd3dDevice;
    if (!g_DeviceResources.pOverlaySurface || !g_DeviceResources.pOverlayDepth)
        return;
    IDirect3DSurface9* savedTarget = nullptr;
    IDirect3DSurface9* savedDepth = nullptr;
    device->GetRenderTarget(0, &savedTarget);
    device->GetDepthStencilSurface(&savedDepth);
    device->SetRenderTarget(0, g_DeviceResources.pOverlaySurface);
    device->SetDepthStencilSurface(g_DeviceResources.pOverlayDepth);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);

    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    if (g_Settings.bAntiAliasing)
        device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    g_Menus.pGUI->Render(elapsed);
    if (g_Settings.bAntiAliasing)
        device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
    const DWORD minFilter = loading ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
    for (DWORD stage = 0; stage < 2; ++stage)
    {
        device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(stage, D3DSAMP_MINFILTER, minFilter);
        device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    }
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetDepthStencilSurface(savedDepth);
    device->SetRenderTarget(0, savedTarget);
    if (savedDepth)
        savedDepth->Release();
    if (savedTarget)
        savedTarget->Release();

    // Blended over the frame with its own alpha, in front of whatever depth
    // the frame left, with the overlay's own vertex layout.
    const float w = float(g_Settings.nBufferWidth) - 0.5f, h = float(g_Settings.nBufferHeight) - 0.5f;
    const PPVERT quad[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, 0.0f, 0.0f},
                            {w, -0.5f, 0.5f, 1.0f, 1.0f, 0.0f},
                            {-0.5f, h, 0.5f, 1.0f, 0.0f, 1.0f},
                            {w, h, 0.5f, 1.0f, 1.0f, 1.0f}};
    device->SetTexture(0, g_DeviceResources.pOverlay);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetVertexDeclaration(g_Launcher.vd);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PPVERT));
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetTexture(0, nullptr);
}

void RenderFrame(float elapsed)
{
    IDirect3DDevice9* device = g_Launcher.pd3dDevice;
    if (g_Launcher.bGameRunning)
    {
        CScope scope(L"Engine");
        g_Launcher.pEngine->Think(elapsed, &perfMonitor);
        ++g_Launcher.nGameFrames;
    }
    {
        // The frame drawn in the previous turn is shown now, after this
        // turn's engine update.
        CScope scope(L"Present()");
        if (!PresentFrame())
            return;
        // The first frame drawn by an idle turn is the one shown now, at
        // the second Present.
        if (++g_Launcher.nFramesPresented == 2)
            LogPrintf(LogLevel::Info, "launcher: the first frame is on screen");
    }
    if (FAILED(device->BeginScene()))
        return;
    if (g_Launcher.bGameRunning)
    {
        CScope scope(L"Engine");
        // After a Present the back buffer's content is undefined (the swap
        // discards it): the engine's frame starts from black.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
        g_Launcher.pEngine->RenderFrame(elapsed, &perfMonitor);
    }
    else
        DrawOwnScreen(elapsed);
    if (g_Menus.pGUI && g_Launcher.bShowMenu)
    {
        CScope scope(L"Render GUI");
        DrawMenuOverlay(elapsed, false);
    }
    device->EndScene();
}

void IdleFrame()
{
    perfMonitor.Stop();
    perfMonitor.Start();
    if (!g_Launcher.bAppActive || g_Launcher.bDeviceLost)
        Sleep(50);
    if (g_Launcher.bDeviceLost)
    {
        const HRESULT hr = g_Launcher.pd3dDevice->TestCooperativeLevel();
        if (hr == D3DERR_DEVICELOST)
            return;
        if (hr == D3DERR_DEVICENOTRESET)
        {
            if (!ResetDevice(ResetCause::LostDevice))
                return;
        }
        else if (hr == D3DERR_DRIVERINTERNALERROR)
        {
            MessageBoxW(nullptr, L"Skontaktuj sie z producentem karty graficzej", L"UWAGA!!", MB_OK);
            PostQuitMessage(0);
        }
        g_Launcher.bDeviceLost = false;
    }
    float elapsed = 0.0f;
    frameTimer.GetTimeValues(nullptr, nullptr, &elapsed);
    RenderFrame(elapsed);
    g_Launcher.fMapListTimer += elapsed;
    if (g_Launcher.fMapListTimer > 5.0f)
        RefreshMapList();
}

void LoadingProgress(float fraction, const char* text)
{
    if (auto* bar = MenuControl<CGUIProgressBar>(g_Menus.dlgLoading, g_Menus.idLoadingBar))
        bar->SetPosition(int(fraction * 199.0f));
    if (auto* label = MenuControl<CGUILabel>(g_Menus.dlgLoading, g_Menus.idLoadingLabel))
    {
        wchar_t wide[260];
        Widen(text, wide);
        label->SetText(wide);
    }
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        // A quit asked for meanwhile is kept for the message loop.
        if (msg.message == WM_QUIT)
            PostQuitMessage(int(msg.wParam));
        else
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    IDirect3DDevice9* device = g_Launcher.pd3dDevice;
    if (!device || g_Launcher.bDeviceLost)
        return;
    device->BeginScene();
    if (g_Menus.pGUI && g_Launcher.bShowMenu)
        DrawMenuOverlay(float(frameTimer.GetElapsedTime()), true);
    device->EndScene();
    PresentFrame();
}

void ConsoleOutput(const char* text)
{
    if (auto* memo = MenuControl<CGUIMemo>(g_Menus.dlgConsole, g_Menus.idConsoleMemo))
    {
        wchar_t wide[260];
        Widen(text, wide);
        memo->AddText(wide, false);
    }
}
