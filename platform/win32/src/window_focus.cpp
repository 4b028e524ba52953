// Keyboard focus, activation and mouse capture.
//
// One window of the process has the focus at a time (the desktop's focus
// as SDL reports it, or the one the program gave it). A change sends
// WM_ACTIVATE/WM_KILLFOCUS to the old window, WM_ACTIVATEAPP to every
// window when the process as a whole gains or loses it, and
// WM_ACTIVATE/WM_SETFOCUS to the new one.
#include "window_internal.h"

namespace win32
{
namespace
{
// Process lifetime.
std::mutex g_focusLock;
HWND g_focus = nullptr;
HWND g_capture = nullptr;

void Broadcast(UINT message, WPARAM wParam, LPARAM lParam, bool postOnly)
{
    std::vector<HWND> all;
    {
        std::lock_guard<std::mutex> lock(TableLock());
        for (const Window* w : AllWindowsLocked())
            all.push_back(w->handle);
    }
    for (HWND hwnd : all)
        Deliver(hwnd, message, wParam, lParam, postOnly);
}

bool OwnedByCaller(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(TableLock());
    const Window* w = FindWindowLocked(hwnd);
    return w && w->owner.get() == &CurrentQueue();
}
} // namespace

HWND FocusWindow()
{
    std::lock_guard<std::mutex> lock(g_focusLock);
    return g_focus;
}

HWND CaptureWindow()
{
    std::lock_guard<std::mutex> lock(g_focusLock);
    return g_capture;
}

void ChangeFocus(HWND to, bool postOnly)
{
    HWND from;
    {
        std::lock_guard<std::mutex> lock(g_focusLock);
        from = g_focus;
        if (from == to)
            return;
        g_focus = to;
    }
    if (from)
    {
        Deliver(from, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(to), postOnly);
        if (!to)
            Broadcast(WM_ACTIVATEAPP, FALSE, 0, postOnly);
        Deliver(from, WM_KILLFOCUS, reinterpret_cast<WPARAM>(to), 0, postOnly);
    }
    if (to)
    {
        if (!from)
            Broadcast(WM_ACTIVATEAPP, TRUE, 0, postOnly);
        Deliver(to, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(from), postOnly);
        Deliver(to, WM_SETFOCUS, reinterpret_cast<WPARAM>(from), 0, postOnly);
    }
    UpdateRelativeMouse();
}

void ForgetWindow(HWND hwnd)
{
    {
        std::lock_guard<std::mutex> lock(g_focusLock);
        if (g_focus == hwnd)
            g_focus = nullptr;
        if (g_capture == hwnd)
            g_capture = nullptr;
    }
    ForgetRawInputTarget(hwnd);
    UpdateRelativeMouse();
}

} // namespace win32

using namespace win32;

HWND GetFocus()
{
    HWND focus = FocusWindow();
    return focus && OwnedByCaller(focus) ? focus : nullptr;
}

HWND GetActiveWindow()
{
    return GetFocus();
}

HWND SetFocus(HWND hwnd)
{
    if (hwnd && !IsWindow(hwnd))
        return nullptr;
    HWND previous = GetFocus();
    ChangeFocus(hwnd, false);
    return previous;
}

HWND GetForegroundWindow()
{
    return FocusWindow();
}

BOOL SetForegroundWindow(HWND hwnd)
{
    SDL_Window* sdl = Win32GetSDLWindow(hwnd);
    if (!sdl)
        return FALSE;
    {
        CWin32VideoLock video;
        if (!Win32IsHeadless())
            SDL_RaiseWindow(sdl);
    }
    ChangeFocus(hwnd, false);
    return TRUE;
}

HWND SetCapture(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return nullptr;
    HWND previous;
    {
        std::lock_guard<std::mutex> lock(g_focusLock);
        previous = g_capture;
        g_capture = hwnd;
    }
    // SDL captures the pointer only where the desktop allows it; the
    // layer routes mouse messages to the capturing window either way.
    CWin32VideoLock video;
    SDL_CaptureMouse(SDL_TRUE);
    return previous;
}

BOOL ReleaseCapture()
{
    {
        std::lock_guard<std::mutex> lock(g_focusLock);
        g_capture = nullptr;
    }
    if (VideoStarted())
    {
        CWin32VideoLock video;
        SDL_CaptureMouse(SDL_FALSE);
    }
    return TRUE;
}

HWND GetCapture()
{
    HWND capture = CaptureWindow();
    return capture && OwnedByCaller(capture) ? capture : nullptr;
}
