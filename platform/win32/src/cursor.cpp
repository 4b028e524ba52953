// The mouse cursor: stock shapes, the shape in use, the display counter,
// the position and the confinement rectangle.
//
// The cursor is shown while a shape is set and the ShowCursor counter is
// not negative. Shapes are SDL system cursors, made once and kept for the
// process. Without a display (offscreen) the state is kept and reported
// all the same, and the position is the one last pumped or set.
#include "window_internal.h"

#include "logging.h"

#include <algorithm>
#include <optional>

namespace win32
{
namespace
{
constexpr uintptr_t kCursorBase = 0x40000;

struct Stock
{
    uintptr_t id;
    SDL_SystemCursor sdl;
};
constexpr Stock kStock[] = {
    {32512, SDL_SYSTEM_CURSOR_ARROW},    {32513, SDL_SYSTEM_CURSOR_IBEAM},
    {32514, SDL_SYSTEM_CURSOR_WAIT},     {32515, SDL_SYSTEM_CURSOR_CROSSHAIR},
    {32642, SDL_SYSTEM_CURSOR_SIZENWSE}, {32643, SDL_SYSTEM_CURSOR_SIZENESW},
    {32644, SDL_SYSTEM_CURSOR_SIZEWE},   {32645, SDL_SYSTEM_CURSOR_SIZENS},
    {32646, SDL_SYSTEM_CURSOR_SIZEALL},  {32648, SDL_SYSTEM_CURSOR_NO},
    {32649, SDL_SYSTEM_CURSOR_HAND},
};

// Process lifetime.
std::mutex g_cursorLock;
HCURSOR g_current = reinterpret_cast<HCURSOR>(kCursorBase + 32512);
int g_showCount = 0;
POINT g_pos{0, 0};
std::optional<RECT> g_clip;
SDL_Cursor* g_sdlCursors[SDL_NUM_SYSTEM_CURSORS] = {};

const Stock* StockOf(HCURSOR cursor)
{
    const auto value = reinterpret_cast<uintptr_t>(cursor);
    for (const Stock& s : kStock)
        if (kCursorBase + s.id == value)
            return &s;
    return nullptr;
}

// Shows the state on the desktop. Called without the cursor lock.
void Apply()
{
    HCURSOR current;
    bool shown;
    {
        std::lock_guard<std::mutex> lock(g_cursorLock);
        current = g_current;
        shown = g_current && g_showCount >= 0;
    }
    if (VideoStarted())
    {
        CWin32VideoLock video;
        if (const Stock* s = shown ? StockOf(current) : nullptr)
        {
            if (!g_sdlCursors[s->sdl])
                g_sdlCursors[s->sdl] = SDL_CreateSystemCursor(s->sdl);
            if (g_sdlCursors[s->sdl])
                SDL_SetCursor(g_sdlCursors[s->sdl]);
        }
        SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
    }
    UpdateRelativeMouse();
}

POINT Clamp(POINT p)
{
    if (g_clip)
    {
        p.x = std::clamp<LONG>(p.x, g_clip->left, std::max(g_clip->left, g_clip->right - 1));
        p.y = std::clamp<LONG>(p.y, g_clip->top, std::max(g_clip->top, g_clip->bottom - 1));
    }
    return p;
}
} // namespace

void NoteCursorPos(int x, int y)
{
    std::lock_guard<std::mutex> lock(g_cursorLock);
    g_pos = {x, y};
}

POINT LastCursorPos()
{
    std::lock_guard<std::mutex> lock(g_cursorLock);
    return g_pos;
}

bool CursorHidden()
{
    std::lock_guard<std::mutex> lock(g_cursorLock);
    return !g_current || g_showCount < 0;
}

} // namespace win32

using namespace win32;

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name)
{
    if (instance || !name || !IS_INTRESOURCE(name))
        return nullptr; // no cursor resources exist here
    const auto handle = reinterpret_cast<HCURSOR>(kCursorBase + reinterpret_cast<uintptr_t>(name));
    return StockOf(handle) ? handle : nullptr;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR previous;
    {
        std::lock_guard<std::mutex> lock(g_cursorLock);
        previous = g_current;
        if (cursor && !StockOf(cursor))
            return previous;
        g_current = cursor;
    }
    if (previous != cursor)
        Apply();
    return previous;
}

HCURSOR GetCursor()
{
    std::lock_guard<std::mutex> lock(g_cursorLock);
    return g_current;
}

int ShowCursor(BOOL show)
{
    int count;
    {
        std::lock_guard<std::mutex> lock(g_cursorLock);
        count = show ? ++g_showCount : --g_showCount;
    }
    if (count == 0 || count == -1)
        Apply();
    return count;
}

BOOL GetCursorPos(LPPOINT point)
{
    if (!point)
        return FALSE;
    if (VideoStarted() && !Win32IsHeadless())
    {
        int x = 0, y = 0;
        {
            CWin32VideoLock video;
            SDL_GetGlobalMouseState(&x, &y);
        }
        NoteCursorPos(x, y);
    }
    *point = LastCursorPos();
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    POINT p;
    {
        std::lock_guard<std::mutex> lock(g_cursorLock);
        g_pos = Clamp({x, y});
        p = g_pos;
    }
    if (VideoStarted() && !Win32IsHeadless())
    {
        CWin32VideoLock video;
        if (SDL_WarpMouseGlobal(p.x, p.y) != 0)
            LogPrintf(LogLevel::Debug, "SetCursorPos: %s", SDL_GetError());
    }
    return TRUE;
}

// The rectangle is in screen coordinates; SDL confines the pointer within
// the focus window's part of it.
BOOL ClipCursor(const RECT* rect)
{
    {
        std::lock_guard<std::mutex> lock(g_cursorLock);
        if (rect)
        {
            g_clip = *rect;
            g_pos = Clamp(g_pos);
        }
        else
            g_clip.reset();
    }
    if (!VideoStarted())
        return TRUE;
    const HWND focus = FocusWindow();
    CWin32VideoLock video;
    std::lock_guard<std::mutex> lock(TableLock());
    for (const Window* w : AllWindowsLocked())
    {
        if (!rect || w->handle != focus)
        {
            SDL_SetWindowMouseRect(w->sdl, nullptr);
            continue;
        }
        const RECT c = ClientRectScreenLocked(*w);
        const SDL_Rect r{rect->left - c.left, rect->top - c.top, std::max<int>(1, rect->right - rect->left),
                         std::max<int>(1, rect->bottom - rect->top)};
        SDL_SetWindowMouseRect(w->sdl, &r);
    }
    return TRUE;
}

BOOL GetClipCursor(LPRECT rect)
{
    if (!rect)
        return FALSE;
    {
        std::lock_guard<std::mutex> lock(g_cursorLock);
        if (g_clip)
        {
            *rect = *g_clip;
            return TRUE;
        }
    }
    *rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return TRUE;
}
