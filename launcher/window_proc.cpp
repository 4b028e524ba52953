// The window procedure: the keys and messages that switch between the game
// and the menus, the cursor and the engine's input kept in step with them,
// and every message passed on to the engine while a game runs and to the
// menus while they are shown.
#include "launcher_state.h"

#include "GUIControls.h"
#include "IEngine.h"

namespace
{
constexpr WPARAM kPauseKey = 0x50;   // 'P'
constexpr WPARAM kConsoleKey = 0x60; // '`'

void SetEngineInput(bool enabled)
{
    if (g_Launcher.pEngine)
        g_Launcher.pEngine->SetInputEnabled(enabled);
}

bool ConsoleVisible()
{
    CGUIDialog* console = MenuDialog(g_Menus.dlgConsole);
    return console && console->IsVisible();
}

void HideConsole()
{
    if (CGUIDialog* console = MenuDialog(g_Menus.dlgConsole))
        console->SetVisible(false);
}

// The console key. Returns true when the message is to be forwarded.
bool ToggleConsole()
{
    if (g_Launcher.bGameRunning && !g_Launcher.bShowMenu)
    {
        g_Launcher.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        g_Launcher.bShowMenu = true;
        SetEngineInput(false);
        OpenConsole();
        return false;
    }
    if (g_Launcher.bGameRunning && !ConsoleVisible())
    {
        SetEngineInput(false);
        OpenConsole();
        return false;
    }
    if (g_Launcher.bGameRunning)
    {
        g_Launcher.hCursor = nullptr;
        g_Launcher.bShowMenu = false;
        SetEngineInput(true);
        HideConsole();
        return true;
    }
    if (!ConsoleVisible())
    {
        OpenConsole();
        return false;
    }
    HideConsole();
    return true;
}

void ToggleMenus()
{
    if (!g_Launcher.bGameRunning)
        return;
    const bool show = !g_Launcher.bShowMenu;
    g_Launcher.hCursor = show ? LoadCursorW(nullptr, IDC_ARROW) : nullptr;
    SetEngineInput(!show);
    g_Launcher.bShowMenu = show;
}
} // namespace

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_DESTROY:
        PostQuitMessage(0);
        break;
    case WM_CLOSE:
        // The window stays while a map loads into its device; the program
        // ends once the load is over (WinMain destroys the window then).
        if (g_Launcher.bLoading)
        {
            PostQuitMessage(0);
            return 0;
        }
        // Destroyed here, so not handed on.
        DestroyWindow(window);
        return 0;
    case WM_ACTIVATE:
        if (g_Launcher.pEngine)
            g_Launcher.pEngine->SetInputEnabled(LOWORD(wParam) != WA_INACTIVE && !g_Launcher.bShowMenu);
        break;
    case WM_ACTIVATEAPP:
        g_Launcher.bAppActive = wParam == TRUE;
        if (!g_Launcher.bAppActive)
            SetCursor(g_Launcher.hCursor);
        break;
    case WM_SETCURSOR:
        if (g_Launcher.bAppActive && g_Launcher.bGameRunning && !g_Launcher.bShowMenu)
            SetCursor(nullptr);
        else
            SetCursor(g_Launcher.hCursor);
        break;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE)
            ToggleMenus();
        else if (wParam == VK_UP || wParam == VK_DOWN)
            NavigateHistory(wParam == VK_UP);
        else if (wParam == kPauseKey)
        {
            if (frameTimer.IsStopped())
                frameTimer.Start();
            else
                frameTimer.Stop();
        }
        break;
    case WM_CHAR:
        if (wParam == kConsoleKey && g_Menus.pGUI && !ToggleConsole())
            return DefWindowProcW(window, message, wParam, lParam);
        break;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4)
            return 0;
        break;
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMRESUMEAUTOMATIC)
            frameTimer.Reset();
        break;
    default:
        break;
    }
    if (g_Launcher.bGameRunning && g_Launcher.pEngine)
        g_Launcher.pEngine->HandleMessage(window, message, wParam, lParam);
    if (g_Menus.pGUI && g_Launcher.bShowMenu)
        g_Menus.pGUI->HandleMessages(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}
