// The launcher's state and the operations its parts call on each other.
// Everything here runs on the one thread that enters WinMain.
//
// Lifetimes: the settings and g_Launcher live for the process (g_Launcher
// is reset whole when start-up begins, so that a test can start the
// launcher again); g_DeviceResources exist from OnResetDevice to the next
// OnLostDevice; g_Menus from CreateGui to shutdown; the console history
// from the first line entered to shutdown.
#pragma once

#include "DXUTTimer.h"
#include "GUIDialog.h"
#include "GUIManager.h"
#include "PerformanceMonitor.h"
#include "console_history.h"
#include "d3d9.h"
#include "d3dx9core.h"
#include "settings_file.h"
#include "windows.h"

#include <cstdint>

class IEngine;
class IAudio;

struct LauncherState
{
    // Window and Direct3D.
    HWND hWnd = nullptr;
    int nWindowX = 0, nWindowY = 0;
    // The window's size at creation, later the resolution picked in the
    // Video dialog.
    int nPendingWidth = 1100, nPendingHeight = 652;
    IDirect3D9* pD3D = nullptr;
    IDirect3DDevice9* pd3dDevice = nullptr;
    D3DPRESENT_PARAMETERS pp{};
    // The formats chosen when the present parameters were last filled.
    D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
    D3DFORMAT DepthStencilFormat = D3DFMT_UNKNOWN;
    // The overlay quad's layout (PPVERT).
    IDirect3DVertexDeclaration9* vd = nullptr;
    // Shown while the menus are up; null while a game is played.
    HCURSOR hCursor = nullptr;
    // What the device's last Release answered at shutdown (0: nothing held it).
    ULONG nDeviceRefsAtShutdown = 0;

    // Engine and audio (the audio object belongs to the engine).
    IEngine* pEngine = nullptr;
    IAudio* pAudio = nullptr;
    int nMusicStream = -1;

    // Game and window flags.
    bool bShowMenu = true;
    bool bGameRunning = false;
    bool bHostedGame = false;
    bool bAppActive = true;
    bool bDeviceLost = false;
    // A map is loading or a server being joined: window messages dispatched
    // meanwhile must not start, end or restart a game, or reset the device.
    bool bLoading = false;

    // Frame.
    float fMapListTimer = 0.0f;
    float fCaptionAlpha = 0.0f;
    uint64_t nFramesPresented = 0; // successful Present calls of RenderFrame
    uint64_t nGameFrames = 0;      // engine updates
    int nGamesStarted = 0;         // games entered (started or joined)
    // Where the background picture was first loaded from (it is loaded
    // from there again after every reset).
    wchar_t szBackgroundPath[260] = {};
};

// Device-bound resources of the launcher's own drawing.
struct LauncherDeviceResources
{
    IDirect3DTexture9* pOverlay = nullptr; // the menus are drawn into it
    IDirect3DSurface9* pOverlaySurface = nullptr;
    IDirect3DSurface9* pOverlayDepth = nullptr;
    IDirect3DTexture9* background = nullptr;
    ID3DXFont* pCaptionFont = nullptr;
};

// The menu toolkit's manager and the ids the launcher needs again (-1
// until made).
struct LauncherMenus
{
    CGUIManager* pGUI = nullptr;
    int dlgSettings = -1, dlgAudio = -1, dlgVideo = -1, dlgLoadMap = -1, dlgMain = -1, dlgConsole = -1,
        dlgLoading = -1;
    // Settings
    int idVideo = -1, idAudio = -1, idApply = -1, idCancel = -1;
    // Audio
    int idMusicVolume = -1, idFXVolume = -1;
    // Video
    int idResolution = -1, idWindowed = -1, idCubeMap = -1, idHdr = -1, idBlur = -1, idStaticLight = -1;
    // Load Map
    int idMapList = -1, idLoad = -1;
    // main
    int idPlay = -1, idSettings = -1, idExit = -1;
    // Console
    int idConsoleMemo = -1, idConsoleInput = -1;
    // Loading
    int idLoadingLabel = -1, idLoadingBar = -1;
};

extern LauncherSettings g_Settings;
extern LauncherState g_Launcher;
extern LauncherDeviceResources g_DeviceResources;
extern LauncherMenus g_Menus;
extern CConsoleHistory g_ConsoleHistory;
extern CPerformanceMonitor perfMonitor;
extern CDXUTTimer frameTimer;

// The game module the engine loads at each map start.
inline constexpr const wchar_t* kGameModule = L"tavmor.dll";
inline constexpr const char* kMenuMusic = "engine/audio/menu_music.ogg";
inline constexpr const wchar_t* kBackgroundPicture = L"engine/dev/background.jpg";

// ---- start-up and shutdown (launcher_main.cpp) ----
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int nCmdShow);
// WinMain's steps up to the message loop: settings (through parser, which
// the caller keeps until it is done), window, device, engine, audio,
// renderer, menus. False when the window, the device or the engine could
// not be made; everything made so far is released again.
bool StartLauncher(HINSTANCE instance, int nCmdShow, CScriptXP& parser);
// One turn of the message loop: a waiting message is dispatched, or else an
// idle frame runs. False once WM_QUIT has been taken, its wParam in *exitCode.
bool RunLoopTurn(int* exitCode);
// The end of WinMain: shutdown, the window destroyed, the timer stopped.
void StopLauncher();
bool CreateMainWindow(HINSTANCE instance, HWND* window, const wchar_t* title);
void ShutdownLauncher();
// IEngine::Init with the launcher's fourteen values.
void InitEngine();
// Starts the menu music (into nMusicStream).
void PlayMenuMusic();
// True (with a log line) while a load is under way: the caller does nothing.
bool RefuseWhileLoading(const char* what);

// ---- the Direct3D device (device.cpp) ----
HRESULT CreateD3DDevice(HWND window);
bool FillPresentParameters(D3DPRESENT_PARAMETERS* pp, const D3DCAPS9* caps);
bool CheckDepthFormat(D3DFORMAT depth, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat);
void OnLostDevice();
void OnResetDevice();
enum class ResetCause
{
    LostDevice, // the recovery of a lost device (an idle turn)
    Apply,      // new video settings
};
// The reset sequence. Returns true when the device is usable afterwards.
bool ResetDevice(ResetCause cause);
// Loads the background picture from g_Launcher.szBackgroundPath (null on failure).
IDirect3DTexture9* LoadBackground();

// ---- the frame loop (frame_loop.cpp) ----
void IdleFrame();
void RenderFrame(float elapsed);
// The menus drawn into the overlay and blended over the frame, inside the
// frame's scene. loading: the variant of LoadingProgress.
void DrawMenuOverlay(float elapsed, bool loading);
void LoadingProgress(float fraction, const char* text);
void ConsoleOutput(const char* text);

// ---- menus and dialogs (menus.cpp, console_input.cpp) ----
void CreateGui();
void GuiEvent(message* event);
void RefreshMapList();
void LoadSelectedMap();
void ApplySettings();
void OpenConsole();
// The console's Enter and its completion and history keys.
void RunConsoleLine();
void CompleteConsoleLine();
void NavigateHistory(bool up);
inline CGUIDialog* MenuDialog(int id)
{
    return g_Menus.pGUI ? g_Menus.pGUI->GetDialog(id) : nullptr;
}
// The control as the kind the launcher made it; null before the menus exist.
template <typename T> T* MenuControl(int dialog, int control)
{
    CGUIDialog* d = MenuDialog(dialog);
    return d ? static_cast<T*>(d->GetControl(control)) : nullptr;
}

// ---- console commands and the window procedure (game_commands.cpp, window_proc.cpp) ----
wchar_t* CmdMap(const wchar_t* arguments);
wchar_t* CmdExit(const wchar_t* arguments);
wchar_t* CmdConnect(const wchar_t* arguments);
void StartMap(const char* mapPath);
void ReturnToMenu();
LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A console argument narrowed into a buffer of 260 bytes, always terminated.
void NarrowArgument(const wchar_t* argument, char (&out)[260]);
