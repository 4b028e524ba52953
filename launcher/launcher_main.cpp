// Start-up and shutdown: WinMain's steps, the main window, the one-frame
// loading screen and the fixed order in which everything is taken down.
#include "launcher_state.h"

#include "Diagnostics.h"
#include "GameInfo.h"
#include "GamePaths.h"
#include "IAudio.h"
#include "IEngine.h"
#include "crtsecure.h"
#include "gamepath.h"
#include "logging.h"
#include "objbase.h"
#include "VertexFormats.h"

#include <chrono>

// Owns the launcher's global state and carries the program from process entry to exit.
// StartLauncher builds in dependency order, each step reading globals that earlier ones filled:
// the settings name the adapter, the adapter places the window, the window gets the device, and
// the engine receives the device before audio and menus follow. RunLoopTurn then handles messages
// and idle frames until WM_QUIT, and StopLauncher takes everything down. A failed start undoes
// itself through AbandonStartup, so StopLauncher belongs only after a successful one.
LauncherSettings g_Settings;
LauncherState g_Launcher;
LauncherDeviceResources g_DeviceResources;
LauncherMenus g_Menus;
CConsoleHistory g_ConsoleHistory;
CPerformanceMonitor perfMonitor;
CDXUTTimer frameTimer;

namespace
{
constexpr const wchar_t* kWindowClass = L"MY_WND_CLASS";
constexpr const wchar_t* kWindowTitle = L"Game Engine";
constexpr int kIconResource = 103;

HINSTANCE g_hInstance = nullptr;

// Draws and presents a single frame outside the message loop, so it stays on screen while the
// slower start-up steps run. It needs the device, but neither the menus nor the caption font.
void ShowLoadingScreen()
{
    IDirect3DDevice9* device = g_Launcher.pd3dDevice;
    ID3DXFont* font = nullptr;
    D3D_CHECK(D3DXCreateFontW(device, -50, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tachoma", &font));
    // The path must be stored before LoadBackground, which reads it from g_Launcher here and after
    // later resets.
    MakeGlobalDirW(g_Launcher.szBackgroundPath, kBackgroundPicture);
    g_DeviceResources.background = LoadBackground();
    D3D_CHECK(device->BeginScene());
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* back = nullptr;
    D3D_CHECK(device->GetRenderTarget(0, &target));
    if (g_DeviceResources.background && target &&
        D3D_CHECK(g_DeviceResources.background->GetSurfaceLevel(0, &back)) == D3D_OK)
        D3D_CHECK(device->StretchRect(back, nullptr, target, nullptr, D3DTEXF_NONE));
    // GetRenderTarget and GetSurfaceLevel each add a reference. Keeping one would hold the
    // device's surfaces alive and make a later device reset fail.
    if (target)
        target->Release();
    if (back)
        back->Release();
    if (font)
    {
        RECT whole{0, 0, g_Settings.nBufferWidth, g_Settings.nBufferHeight};
        // White at alpha 0xCF, that is 207 of 255 or about 81 percent. Format flags of 0 put the
        // text at the top left.
        font->DrawTextW(nullptr, L"Loading...", -1, &whole, 0, 0xCFFFFFFF);
        font->Release();
    }
    D3D_CHECK(device->EndScene());
    D3D_CHECK(device->Present(nullptr, nullptr, nullptr, nullptr));
}

// The window's place: the work area of the adapter's monitor, 20 pixels
// down when windowed; full screen, the display mode's size.
void PlaceWindow()
{
    // GetMonitorInfoW fails unless cbSize is set first. On failure the window goes to the origin
    // 0, 0.
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    LONG left = 0, top = 0;
    if (!GetMonitorInfoW(g_Launcher.pD3D->GetAdapterMonitor(g_Settings.nAdapter), &info))
        MessageBoxW(nullptr, L"could not get monitor info", L"error", MB_OK);
    else
    {
        left = info.rcWork.left;
        top = info.rcWork.top;
    }
    // The buffer size is the default for both modes; full screen replaces it below only when the
    // display mode can be read. With a work area starting at 0, 0, a windowed start lands at 0,
    // 20.
    g_Launcher.nPendingWidth = g_Settings.nBufferWidth;
    g_Launcher.nPendingHeight = g_Settings.nBufferHeight;
    if (g_Settings.bWindowed)
    {
        g_Launcher.nWindowX = int(left);
        g_Launcher.nWindowY = int(top) + 20;
        return;
    }
    D3DDISPLAYMODE mode{};
    if (SUCCEEDED(g_Launcher.pD3D->GetAdapterDisplayMode(g_Settings.nAdapter, &mode)))
    {
        g_Launcher.nPendingWidth = int(mode.Width);
        g_Launcher.nPendingHeight = int(mode.Height);
    }
    g_Launcher.nWindowX = int(left);
    g_Launcher.nWindowY = int(top);
}

// Undoes the start-up steps made before a failure.
void AbandonStartup()
{
    if (g_Launcher.pd3dDevice)
        g_Launcher.pd3dDevice->Release();
    if (g_Launcher.pD3D)
        g_Launcher.pD3D->Release();
    if (g_Launcher.hWnd)
        DestroyWindow(g_Launcher.hWnd);
    UnregisterClassW(kWindowClass, g_hInstance);
    g_Launcher.pd3dDevice = nullptr;
    g_Launcher.pD3D = nullptr;
    g_Launcher.hWnd = nullptr;
    CoUninitialize();
}
} // namespace

// LoadingProgress dispatches window messages in the middle of a load, so a command can arrive
// while StartMap or CmdConnect is still on the stack. Functions that start or leave a game ask
// here first and return when the answer is true.
bool RefuseWhileLoading(const char* what)
{
    if (!g_Launcher.bLoading)
        return false;
    LogPrintf(LogLevel::Warning, "launcher: %s is ignored while a game is loading", what);
    return true;
}

// Called at start-up and again before each map start or join, so the engine gets the current
// device, size, formats and options. The device must exist by then. LoadingProgress and
// ConsoleOutput may be called before CreateGui, since MenuControl gives null until then.
void InitEngine()
{
    if (!g_Launcher.pEngine)
        return;
    // The light option is passed inverted: bLight true gives 0, false gives 1.
    g_Launcher.pEngine->Init(g_Launcher.pd3dDevice, g_Launcher.hWnd, g_Settings.nBufferWidth,
                             g_Settings.nBufferHeight, g_Settings.bAntiAliasing, g_Launcher.BackBufferFormat,
                             g_Launcher.DepthStencilFormat, g_Settings.nCubeMap, g_Settings.bHdr,
                             g_Settings.bBlur, g_Settings.bLight ? 0 : 1, LoadingProgress, ConsoleOutput,
                             kGameModule);
}

// The stream number is kept because EnterGame and ShutdownLauncher need it to stop the music.
// Without audio nothing changes.
void PlayMenuMusic()
{
    if (g_Launcher.pAudio)
        g_Launcher.nMusicStream = g_Launcher.pAudio->PlayOgg(kMenuMusic);
}

// Takes position and size from g_Launcher, so PlaceWindow must run first.
bool CreateMainWindow(HINSTANCE instance, HWND* window, const wchar_t* title)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
    // No class cursor: WM_SETCURSOR sets it.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&wc))
        return false;
    *window = CreateWindowExW(0, kWindowClass, title, WS_OVERLAPPED, g_Launcher.nWindowX, g_Launcher.nWindowY,
                              g_Launcher.nPendingWidth, g_Launcher.nPendingHeight, nullptr, nullptr, instance,
                              nullptr);
    if (!*window)
    {
        // The class is removed again so that a later attempt can register the same name.
        UnregisterClassW(kWindowClass, instance);
        return false;
    }
    return true;
}

bool StartLauncher(HINSTANCE instance, int nCmdShow, CScriptXP& parser)
{
    const auto started = std::chrono::steady_clock::now();
    g_hInstance = instance;
    // A second start in the same process begins from defaults. The old pointers are overwritten,
    // not released, so an earlier run must have ended through StopLauncher.
    g_Launcher = LauncherState{};
    g_DeviceResources = LauncherDeviceResources{};
    g_Menus = LauncherMenus{};
    g_Settings = LauncherSettings{};
    g_ConsoleHistory.Clear();
    frameTimer = CDXUTTimer();
    // The launcher runs with the game root as its working directory.
    SetGameInfoRootA(GetGameRootA());

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    g_Settings.bWindowed = true;
    g_Launcher.pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!g_Launcher.pD3D)
    {
        MessageBoxW(nullptr, L"Kup se porzadna karte graficzna, bo na tej nie da sie odpalic gry!!!!",
                    L"Uwaga!", MB_OK);
        AbandonStartup();
        return false;
    }
    ReadSettings(parser, kSettingsPath, &g_Settings);
    // Valid adapters run from 0 to count - 1: with two adapters, 2 is replaced by 0. This must
    // precede PlaceWindow, which asks Direct3D about this adapter.
    if (g_Settings.nAdapter >= g_Launcher.pD3D->GetAdapterCount())
    {
        LogPrintf(LogLevel::Warning, "settings: adapter %u does not exist; adapter 0 is used",
                  g_Settings.nAdapter);
        g_Settings.nAdapter = 0;
    }
    PlaceWindow();
    if (!CreateMainWindow(instance, &g_Launcher.hWnd, kWindowTitle))
    {
        AbandonStartup();
        return false;
    }
    ShowWindow(g_Launcher.hWnd, nCmdShow);
    UpdateWindow(g_Launcher.hWnd);
    g_Launcher.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    if (FAILED(CreateD3DDevice(g_Launcher.hWnd)))
    {
        AbandonStartup();
        return false;
    }
    g_Launcher.bAppActive = true;
    g_Launcher.bShowMenu = true;
    g_Launcher.bGameRunning = false;

    g_Launcher.pEngine = CreateEngine();
    if (!g_Launcher.pEngine)
    {
        LogPrintf(LogLevel::Error, "launcher: the engine could not be made");
        AbandonStartup();
        return false;
    }
    InitEngine();
    ShowLoadingScreen();

    // Audio is made from the engine and may be missing; the launcher then runs silently.
    g_Launcher.pAudio = CreateAudio(g_Launcher.pEngine);
    if (g_Launcher.pAudio)
    {
        g_Launcher.pAudio->SetSoundFxVolume(g_Settings.fFXVolume);
        g_Launcher.pAudio->SetMusicVolume(g_Settings.fMusicVolume);
    }
    PlayMenuMusic();
    OnResetDevice();
    g_Launcher.pEngine->StartRenderer();
    D3D_CHECK(g_Launcher.pd3dDevice->CreateVertexDeclaration(PPVERT::Decl, &g_Launcher.vd));
    CreateGui();

    MSG msg;
    // Only looks at the queue; a waiting message stays there for RunLoopTurn.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    // Started after the slow steps, so that their time is not counted as frame time.
    frameTimer.Start();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    LogPrintf(LogLevel::Info, "launcher: started in %.0f ms (%dx%d, %s)", ms, g_Settings.nBufferWidth,
              g_Settings.nBufferHeight, g_Settings.bWindowed ? "windowed" : "full screen");
    return true;
}

// Takes at most one message per turn, so a frame runs only when the queue is empty: three waiting
// messages use three turns before the next frame.
bool RunLoopTurn(int* exitCode)
{
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        IdleFrame();
        return true;
    }
    if (msg.message == WM_QUIT)
    {
        *exitCode = int(msg.wParam);
        return false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

void ShutdownLauncher()
{
    // Ends a running game while engine and device still exist. That also restarts the menu music,
    // which is why the stream is stopped further down. A quit during a load is posted again by
    // LoadingProgress, so the load has returned before this runs.
    ReturnToMenu();
    OnLostDevice();
    if (g_Menus.pGUI)
        g_Menus.pGUI->OnDestroy();
    if (g_Launcher.vd)
        g_Launcher.vd->Release();
    g_Launcher.vd = nullptr;
    if (g_Launcher.pAudio)
        g_Launcher.pAudio->StopOgg(g_Launcher.nMusicStream);
    if (g_Launcher.pEngine)
        g_Launcher.pEngine->Release();
    g_Launcher.pEngine = nullptr;
    // Only cleared, not released: the audio object belongs to the engine and is not used after the
    // engine's release.
    g_Launcher.pAudio = nullptr;
    delete g_Menus.pGUI;
    g_Menus.pGUI = nullptr;
    // Release returns the references that remain. It comes after the engine and menus are gone, so
    // a count above 0 means something else still holds the device.
    const ULONG refs = g_Launcher.pd3dDevice ? g_Launcher.pd3dDevice->Release() : 0;
    g_Launcher.pd3dDevice = nullptr;
    g_Launcher.nDeviceRefsAtShutdown = refs;
    if (g_Launcher.pD3D)
        g_Launcher.pD3D->Release();
    g_Launcher.pD3D = nullptr;
    g_ConsoleHistory.Clear();
    // Hidden but not destroyed: the message box below still uses it as its owner, and StopLauncher
    // destroys it afterwards.
    ShowWindow(g_Launcher.hWnd, SW_HIDE);
    if (refs > 0)
        MessageBoxW(g_Launcher.hWnd, L"Nie wszystko zostało zwolnione", L"Ostrzeżenie", MB_OK);
}

void StopLauncher()
{
    ShutdownLauncher();
    DestroyWindow(g_Launcher.hWnd);
    g_Launcher.hWnd = nullptr;
    UnregisterClassW(kWindowClass, g_hInstance);
    frameTimer.Stop();
    // Nothing of this run stays in the thread's queue (the WM_QUIT that
    // WM_DESTROY posts, messages for the destroyed window).
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
    }
    CoUninitialize();
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int nCmdShow)
{
    // The settings parser lives until WinMain returns.
    CScriptXP parser;
    // A failed start has already cleaned up after itself, so the program leaves without
    // StopLauncher.
    if (!StartLauncher(instance, nCmdShow, parser))
        return 0;
    int exitCode = 0;
    while (RunLoopTurn(&exitCode))
    {
    }
    StopLauncher();
    return exitCode;
}
