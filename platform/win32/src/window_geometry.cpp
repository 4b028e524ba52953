// Window placement, frames, visibility, text and window data.
//
// The layer keeps each window's rectangle (screen coordinates, frame
// included) itself; the SDL window is its client area, placed at the
// client origin. The frame is a fixed size per style, the same one that
// AdjustWindowRectEx reports, so "grow the window by what GetClientRect is
// short of" converges as on Windows.
#include "window_internal.h"

#include "logging.h"

#include <algorithm>

namespace win32
{

// Works out where windows and their client areas lie, and carries changes of placement,
// visibility, title and style over to SDL. The stored window rectangle is the source: FrameOf
// gives the frame's offsets for a style, and the client area is derived from the two whenever it
// is needed. Setters change the record under the table lock, release it, then update SDL under the
// video lock and send messages with neither lock held by them. SetWindowPos does this through
// ApplyPlacement, and style changes that touch visibility go through ShowWindow.
RECT FrameOf(DWORD style)
{
    // A sizing frame wins over a thin border. WS_CAPTION is made of WS_BORDER and WS_DLGFRAME, so
    // the caption needs both bits: WS_BORDER alone gives 3 on each side and no caption, both give
    // {-3, -26, 3, 3}.
    const int border = (style & WS_THICKFRAME) ? 8 : (style & (WS_BORDER | WS_DLGFRAME)) ? 3 : 0;
    const int caption = (style & WS_CAPTION) == WS_CAPTION ? 23 : 0;
    return {-border, -(border + caption), border, border};
}

// Subtracting the frame's signed offsets moves each edge inwards. With the frame {-8, -31, 8, 8},
// a window at {100, 100, 740, 580} has the client area {108, 131, 732, 572}. The caller holds the
// table lock.
RECT ClientRectScreenLocked(const Window& w)
{
    const RECT f = FrameOf(w.style);
    RECT r{w.windowRect.left - f.left, w.windowRect.top - f.top, w.windowRect.right - f.right,
           w.windowRect.bottom - f.bottom};
    // A window smaller than its frame gets an empty client area, not a negative one.
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    return r;
}

} // namespace win32

using namespace win32;

namespace
{
// Moves the SDL window to the stored rectangle and reports the change.
void ApplyPlacement(HWND hwnd, const RECT& oldClient)
{
    // Values are copied out because the video lock must not be taken under the table lock, and
    // Deliver may run the procedure.
    SDL_Window* sdl = nullptr;
    RECT client{};
    DWORD style = 0;
    {
        std::lock_guard<std::mutex> lock(TableLock());
        const Window* w = FindWindowLocked(hwnd);
        if (!w)
            return;
        sdl = w->sdl;
        client = ClientRectScreenLocked(*w);
        style = w->style;
    }
    // SDL is given at least one pixel each way; the WM_SIZE below still reports the true size,
    // which may be zero.
    const int cw = std::max<int>(1, client.right - client.left);
    const int ch = std::max<int>(1, client.bottom - client.top);
    {
        CWin32VideoLock video;
        SDL_SetWindowBordered(sdl, (style & (WS_CAPTION | WS_THICKFRAME)) ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowPosition(sdl, client.left, client.top);
        SDL_SetWindowSize(sdl, cw, ch);
    }
    // Each message goes out only if its part changed, so a pure move sends no WM_SIZE. Both use
    // client coordinates, not the outer rectangle.
    if (client.left != oldClient.left || client.top != oldClient.top)
        Deliver(hwnd, WM_MOVE, 0, MAKELPARAM(client.left, client.top), false);
    if (client.right - client.left != oldClient.right - oldClient.left ||
        client.bottom - client.top != oldClient.bottom - oldClient.top)
        Deliver(hwnd, WM_SIZE, SIZE_RESTORED,
                MAKELPARAM(client.right - client.left, client.bottom - client.top), false);
}

// Commands that also take the focus. The rest, such as SW_SHOWNA, SW_MINIMIZE and
// SW_SHOWMINNOACTIVE, leave it where it is.
bool ActivatingCommand(int cmd)
{
    return cmd == SW_SHOWNORMAL || cmd == SW_SHOWMAXIMIZED || cmd == SW_SHOW || cmd == SW_RESTORE ||
           cmd == SW_SHOWDEFAULT || cmd == SW_SHOWMINIMIZED;
}
} // namespace

// Returns whether the window was visible before, not whether the call worked: FALSE comes back for
// an unknown handle and for a window that was hidden until now.
BOOL ShowWindow(HWND hwnd, int cmdShow)
{
    SDL_Window* sdl = nullptr;
    bool wasVisible = false;
    {
        std::lock_guard<std::mutex> lock(TableLock());
        Window* w = FindWindowLocked(hwnd);
        if (!w)
            return FALSE;
        sdl = w->sdl;
        wasVisible = w->visible;
        // A minimised window counts as visible. The flag and the WS_VISIBLE bit change together,
        // since SetWindowLongPtrW compares a new style with the flag.
        w->visible = cmdShow != SW_HIDE;
        if (w->visible)
            w->style |= WS_VISIBLE;
        else
            w->style &= ~WS_VISIBLE;
    }
    {
        CWin32VideoLock video;
        switch (cmdShow)
        {
        case SW_HIDE:
            SDL_HideWindow(sdl);
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            SDL_ShowWindow(sdl);
            SDL_MinimizeWindow(sdl);
            break;
        case SW_SHOWMAXIMIZED:
            SDL_ShowWindow(sdl);
            SDL_MaximizeWindow(sdl);
            break;
        case SW_RESTORE:
            SDL_ShowWindow(sdl);
            SDL_RestoreWindow(sdl);
            break;
        default:
            SDL_ShowWindow(sdl);
            break;
        }
    }
    if (cmdShow == SW_HIDE)
    {
        // A hidden window must not keep the keyboard, so the focus goes to no window.
        if (FocusWindow() == hwnd)
            ChangeFocus(nullptr, false);
    }
    else if (ActivatingCommand(cmdShow) && FocusWindow() != hwnd)
    {
        {
            CWin32VideoLock video;
            if (!Win32IsHeadless())
                SDL_RaiseWindow(sdl);
        }
        // Called once the video lock above is released, because it can run window procedures.
        ChangeFocus(hwnd, false);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(TableLock());
    const Window* w = FindWindowLocked(hwnd);
    return w && w->visible ? TRUE : FALSE;
}

// Nothing is ever invalid between frames here (drawing goes through the
// device), so there is no WM_PAINT to send.
BOOL UpdateWindow(HWND hwnd)
{
    return IsWindow(hwnd);
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags)
{
    RECT oldClient{};
    {
        std::lock_guard<std::mutex> lock(TableLock());
        Window* w = FindWindowLocked(hwnd);
        if (!w)
            return FALSE;
        // Taken before the rectangle changes, so ApplyPlacement can tell a move from a resize.
        oldClient = ClientRectScreenLocked(*w);
        RECT& r = w->windowRect;
        if (!(flags & SWP_NOMOVE))
        {
            // The size is read before r is overwritten, so a move keeps it.
            const LONG width = r.right - r.left, height = r.bottom - r.top;
            r = {x, y, x + width, y + height};
        }
        if (!(flags & SWP_NOSIZE))
        {
            // Uses the left and top already moved above. The size includes the frame, and a
            // negative one becomes zero.
            r.right = r.left + std::max(cx, 0);
            r.bottom = r.top + std::max(cy, 0);
        }
    }
    // Runs even with SWP_NOMOVE and SWP_NOSIZE both set, which lets SDL's border follow a style
    // changed earlier.
    ApplyPlacement(hwnd, oldClient);
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    else if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL)
{
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER);
}

BOOL GetClientRect(HWND hwnd, LPRECT rect)
{
    if (!rect)
        return FALSE;
    std::lock_guard<std::mutex> lock(TableLock());
    const Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    // The client area starts at (0, 0) in its own coordinates, so only its size is taken from the
    // screen rectangle.
    const RECT c = ClientRectScreenLocked(*w);
    *rect = {0, 0, c.right - c.left, c.bottom - c.top};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect)
{
    if (!rect)
        return FALSE;
    std::lock_guard<std::mutex> lock(TableLock());
    const Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    *rect = w->windowRect;
    return TRUE;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL, DWORD)
{
    if (!rect)
        return FALSE;
    // The reverse of ClientRectScreenLocked: {0, 0, 624, 441} with a sizing frame and caption
    // becomes {-8, -31, 632, 449}, which is 640x480. The menu flag and extended style add nothing.
    const RECT f = FrameOf(style);
    rect->left += f.left;
    rect->top += f.top;
    rect->right += f.right;
    rect->bottom += f.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu)
{
    return AdjustWindowRectEx(rect, style, menu, 0);
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point)
{
    if (!point)
        return FALSE;
    std::lock_guard<std::mutex> lock(TableLock());
    const Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    // With the client origin at (108, 131), the client point (10, 10) becomes (118, 141) on the
    // screen. ScreenToClient subtracts the same origin.
    const RECT c = ClientRectScreenLocked(*w);
    point->x += c.left;
    point->y += c.top;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point)
{
    if (!point)
        return FALSE;
    std::lock_guard<std::mutex> lock(TableLock());
    const Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    const RECT c = ClientRectScreenLocked(*w);
    point->x -= c.left;
    point->y -= c.top;
    return TRUE;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text)
{
    // The title goes straight to SDL: the record keeps no copy, and the procedure gets no message.
    SDL_Window* sdl = Win32GetSDLWindow(hwnd);
    if (!sdl)
        return FALSE;
    const std::string title = ToUtf8(text);
    CWin32VideoLock video;
    SDL_SetWindowTitle(sdl, title.c_str());
    return TRUE;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index)
{
    std::lock_guard<std::mutex> lock(TableLock());
    const Window* w = FindWindowLocked(hwnd);
    if (!w)
        return 0;
    switch (index)
    {
    case GWLP_USERDATA:
        return w->userData;
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_STYLE:
        // Going through LONG sign-extends the value where LONG_PTR is wider, so a style with
        // WS_POPUP, the top bit, comes back negative.
        return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(w->exStyle);
    default:
        return 0;
    }
}

// A style change takes effect on the next SetWindowPos with
// SWP_FRAMECHANGED (or any move), as on Windows.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    // Only noted under the lock: ShowWindow takes the table lock itself and would deadlock if
    // called from inside the switch.
    bool show = false, hide = false;
    LONG_PTR previous = 0;
    {
        std::lock_guard<std::mutex> lock(TableLock());
        Window* w = FindWindowLocked(hwnd);
        if (!w)
            return 0;
        switch (index)
        {
        case GWLP_USERDATA:
            previous = w->userData;
            w->userData = value;
            break;
        case GWLP_WNDPROC:
            // A window must keep a procedure, so zero is refused and the old one stays.
            if (!value)
                return 0;
            previous = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWL_STYLE:
        {
            previous = static_cast<LONG>(w->style);
            const DWORD style = static_cast<DWORD>(value);
            show = (style & WS_VISIBLE) && !w->visible;
            hide = !(style & WS_VISIBLE) && w->visible;
            w->style = style;
            break;
        }
        case GWL_EXSTYLE:
            previous = static_cast<LONG>(w->exStyle);
            w->exStyle = static_cast<DWORD>(value);
            break;
        default:
            LogPrintf(LogLevel::Error, "SetWindowLongPtrW: index %d is not supported", index);
            return 0;
        }
    }
    // SW_SHOWNA shows the window without moving the focus, as a style change is no request to
    // activate.
    if (show)
        ShowWindow(hwnd, SW_SHOWNA);
    if (hide)
        ShowWindow(hwnd, SW_HIDE);
    return previous;
}

LONG GetWindowLongW(HWND hwnd, int index)
{
    // Only the two 32-bit values are served here; a pointer-sized one would be cut short by LONG.
    if (index != GWL_STYLE && index != GWL_EXSTYLE)
        return 0;
    return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value)
{
    if (index != GWL_STYLE && index != GWL_EXSTYLE)
    {
        LogPrintf(LogLevel::Error, "SetWindowLongW: index %d needs SetWindowLongPtrW", index);
        return 0;
    }
    // The step through DWORD stops sign extension: a style with the top bit set arrives as
    // 0x80000000, not as a negative 64-bit value.
    return static_cast<LONG>(
        SetWindowLongPtrW(hwnd, index, static_cast<LONG_PTR>(static_cast<DWORD>(value))));
}
