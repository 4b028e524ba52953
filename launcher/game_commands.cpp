// The launcher's console commands "map", "exit" and "connect", and the
// operations that start, join and leave games: the switch between the
// menu state and the game state.
#include "launcher_state.h"

#include "CConsole.h"
#include "GUIControls.h"
#include "IAudio.h"
#include "IEngine.h"
#include "crtsecure.h"
#include "logging.h"

namespace
{
// Registered after the engine's own inputs (the engine library is loaded
// first), in this order.
ConsCommand g_MapCommand(L"map", CmdMap);
ConsCommand g_ExitCommand(L"exit", CmdExit);
ConsCommand g_ConnectCommand(L"connect", CmdConnect);

wchar_t g_szMapUsage[] = L"map: give the map file's path, for example: map maps/test.mapa\n";
wchar_t g_szConnectUsage[] = L"connect: give the server's host name or address\n";

// The Loading dialog in front, at the start of its bar.
void ShowLoadingDialog()
{
    CGUIDialog* loading = MenuDialog(g_Menus.dlgLoading);
    if (!loading)
        return;
    loading->SetVisible(true);
    g_Menus.pGUI->BringToFront(loading);
    if (auto* bar = MenuControl<CGUIProgressBar>(g_Menus.dlgLoading, g_Menus.idLoadingBar))
        bar->SetPosition(0);
    if (auto* label = MenuControl<CGUILabel>(g_Menus.dlgLoading, g_Menus.idLoadingLabel))
        label->SetText(L"Stand by");
}

void HideLoadingDialog()
{
    if (CGUIDialog* loading = MenuDialog(g_Menus.dlgLoading))
        loading->SetVisible(false);
}

// The game state after a start or a join.
void EnterGame(bool hosted)
{
    g_Launcher.bHostedGame = hosted;
    g_Launcher.bGameRunning = true;
    g_Launcher.bShowMenu = false;
    ++g_Launcher.nGamesStarted;
    // The loading time does not reach the first game frame.
    frameTimer.GetElapsedTime();
    if (g_Launcher.pAudio)
        g_Launcher.pAudio->StopOgg(g_Launcher.nMusicStream);
    g_Launcher.pEngine->SetInputEnabled(true);
}
} // namespace

void NarrowArgument(const wchar_t* argument, char (&out)[260])
{
    size_t converted = 0;
    out[0] = 0;
    // Cut at a whole character when too long; always terminated.
    if (wcstombs_s(&converted, out, sizeof(out), argument ? argument : L"", _TRUNCATE) != 0 && converted == 0)
        out[0] = 0;
    out[sizeof(out) - 1] = 0;
}

void ReturnToMenu()
{
    if (RefuseWhileLoading("Leaving the game"))
        return;
    g_Launcher.bShowMenu = true;
    if (!g_Launcher.bGameRunning)
        return;
    g_Launcher.bGameRunning = false;
    if (g_Launcher.bHostedGame)
        g_Launcher.pEngine->EndLocalGame();
    else
        g_Launcher.pEngine->Disconnect();
    PlayMenuMusic();
}

void StartMap(const char* mapPath)
{
    if (RefuseWhileLoading("Starting a map") || !g_Launcher.pEngine)
        return;
    g_Launcher.bLoading = true;
    if (CGUIDialog* console = MenuDialog(g_Menus.dlgConsole))
        console->SetVisible(true);
    InitEngine();
    ShowLoadingDialog();
    LoadingProgress(0.0f, "Starting");
    g_Launcher.pEngine->StartLocalGame(mapPath);
    HideLoadingDialog();
    g_Launcher.bLoading = false;
    EnterGame(true);
    LogPrintf(LogLevel::Info, "launcher: game started on %s", mapPath);
}

wchar_t* CmdMap(const wchar_t* arguments)
{
    char path[260];
    NarrowArgument(arguments, path);
    if (!path[0])
        return g_szMapUsage;
    if (RefuseWhileLoading("\"map\""))
        return nullptr;
    ReturnToMenu();
    StartMap(path);
    return nullptr;
}

wchar_t* CmdExit(const wchar_t*)
{
    PostQuitMessage(0);
    return nullptr;
}

wchar_t* CmdConnect(const wchar_t* arguments)
{
    char host[260];
    NarrowArgument(arguments, host);
    if (!host[0])
        return g_szConnectUsage;
    if (RefuseWhileLoading("\"connect\"") || !g_Launcher.pEngine)
        return nullptr;
    ReturnToMenu();
    g_Launcher.bLoading = true;
    InitEngine();
    ShowLoadingDialog();
    LoadingProgress(0.0f, "Connecting");
    const bool joined = g_Launcher.pEngine->Connect(host);
    g_Launcher.bLoading = false;
    if (!joined)
    {
        GUIMessageBox(g_Menus.pGUI, L"Blad laczenia", L"Network");
        HideLoadingDialog();
        return nullptr;
    }
    HideLoadingDialog();
    EnterGame(false);
    LogPrintf(LogLevel::Info, "launcher: joined the game at %s", host);
    return nullptr;
}
