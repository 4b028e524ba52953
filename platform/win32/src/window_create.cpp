// Window classes, the window table, creation and destruction.
#include "window_internal.h"

#include "logging.h"

#include <algorithm>
#include <cwctype>
#include <unordered_map>

namespace win32
{
namespace
{
// Keeps the process's window classes and window table, and backs each HWND with a table record
// paired with an SDL window. Creation copies the class settings, makes the SDL window, enters the
// record in the table and only then calls the window procedure with the creation messages.
// Destruction runs the other way: the procedure gets its last messages while the record can still
// be found, then ReleaseWindow drops it. g_tableLock guards both the classes and the table; it is
// not recursive, so it is released before any procedure or other locking call runs.
struct WindowClass
{
    std::wstring name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HCURSOR cursor = nullptr;
    ATOM atom = 0;
};

// Process lifetime. Handles are never reused, so a stale HWND stays invalid.
std::mutex g_tableLock;
// The map holds pointers, so a Window keeps its address when the map rehashes. Erasing the entry
// frees the record.
std::unordered_map<uintptr_t, std::unique_ptr<Window>> g_windows;
uintptr_t g_nextHandle = 0x10000;
std::vector<WindowClass> g_classes;
ATOM g_nextAtom = 0xC000;

// Compares without regard to case. Both strings must end at the same index: "Main" matches "MAIN",
// but against "MainWnd" the loop stops at 4, where b still has a character, so the result is
// false. b must not be null.
bool SameName(const std::wstring& a, const wchar_t* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return i == a.size() && b[i] == 0;
}

// Finds a class by atom or by text, whichever the pointer-sized name carries. The result points
// into g_classes, so it holds only until the lock is released or the vector changes.
const WindowClass* FindClassLocked(LPCWSTR name)
{
    if (!name)
        return nullptr;
    for (const WindowClass& c : g_classes)
        if (IS_INTRESOURCE(name) ? c.atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                                 : SameName(c.name, name))
            return &c;
    return nullptr;
}

ATOM Register(UINT style, WNDPROC proc, HCURSOR cursor, LPCWSTR name)
{
    if (!proc || !name || IS_INTRESOURCE(name) || !*name)
        return 0;
    // One lock spans the duplicate check and the insertion, so two threads cannot both register
    // the same name.
    std::lock_guard<std::mutex> lock(g_tableLock);
    if (FindClassLocked(name))
        return 0; // ERROR_CLASS_ALREADY_EXISTS
    g_classes.push_back({name, style, proc, cursor, g_nextAtom++});
    return g_classes.back().atom;
}

// Destroys the SDL side and drops the table entry. Messages are not sent:
// the caller has sent them already, or the owning thread has ended.
void ReleaseWindow(HWND hwnd)
{
    SDL_Window* sdl = nullptr;
    {
        // The video lock comes first to keep the lock order, and stays held until SDL has
        // destroyed the window. The table lock covers only the lookup and the erase.
        CWin32VideoLock video;
        {
            std::lock_guard<std::mutex> lock(g_tableLock);
            auto it = g_windows.find(reinterpret_cast<uintptr_t>(hwnd));
            if (it == g_windows.end())
                return;
            // Copied out because the erase below frees the record that holds it.
            sdl = it->second->sdl;
            g_windows.erase(it);
        }
        if (sdl)
            SDL_DestroyWindow(sdl);
    }
    // Clears focus, capture and raw input that name this handle. It takes further locks of its
    // own, so it runs after the block above has let go of both.
    ForgetWindow(hwnd);
}
} // namespace

std::mutex& TableLock()
{
    return g_tableLock;
}

// The caller must hold the table lock, and may use the pointer only while it does: another thread
// can erase the record as soon as the lock is free.
Window* FindWindowLocked(HWND hwnd)
{
    auto it = g_windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == g_windows.end() || it->second->destroyed ? nullptr : it->second.get();
}

Window* FindWindowBySDLLocked(uint32_t sdlId)
{
    // SDL gives no window the id 0, and it is also the default of a record without an SDL window.
    if (sdlId == 0)
        return nullptr;
    for (auto& [handle, w] : g_windows)
        if (w->sdlId == sdlId && !w->destroyed)
            return w.get();
    return nullptr;
}

std::vector<Window*> AllWindowsLocked()
{
    std::vector<Window*> out;
    for (auto& [handle, w] : g_windows)
        if (!w->destroyed)
            out.push_back(w.get());
    return out;
}

// Called on a thread's way out: its windows go with it.
void DestroyThreadWindows(const ThreadQueue* queue)
{
    // Handles are gathered first because ReleaseWindow takes the table lock itself and erases from
    // the map that the loop walks.
    std::vector<HWND> mine;
    {
        std::lock_guard<std::mutex> lock(g_tableLock);
        for (auto& [handle, w] : g_windows)
            if (w->owner.get() == queue)
                mine.push_back(w->handle);
    }
    for (HWND hwnd : mine)
    {
        LogPrintf(LogLevel::Debug, "Win32: window %p destroyed with its thread", static_cast<void*>(hwnd));
        ReleaseWindow(hwnd);
    }
}

} // namespace win32

using namespace win32;

SDL_Window* Win32GetSDLWindow(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    const Window* w = FindWindowLocked(hwnd);
    return w ? w->sdl : nullptr;
}

HWND Win32GetWindowFromSDL(uint32_t sdlWindowId)
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    const Window* w = FindWindowBySDLLocked(sdlWindowId);
    return w ? w->handle : nullptr;
}

ATOM RegisterClassExW(const WNDCLASSEXW* wc)
{
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXW))
        return 0;
    return Register(wc->style, wc->lpfnWndProc, wc->hCursor, wc->lpszClassName);
}

ATOM RegisterClassW(const WNDCLASSW* wc)
{
    return wc ? Register(wc->style, wc->lpfnWndProc, wc->hCursor, wc->lpszClassName) : 0;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE)
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    // The pointer stays good down to the erase because the lock is held throughout; subtracting
    // the start of the vector turns it into an index.
    const WindowClass* c = FindClassLocked(className);
    if (!c)
        return FALSE;
    const WNDPROC proc = c->proc;
    for (auto& [handle, w] : g_windows)
        if (w->proc == proc && !w->destroyed)
            return FALSE; // ERROR_CLASS_HAS_WINDOWS
    g_classes.erase(g_classes.begin() + (c - g_classes.data()));
    return TRUE;
}

// Makes a top-level window owned by the calling thread. The size asked for includes the frame,
// while SDL is given the client area. Returns null when the class is unknown, SDL fails or the
// procedure refuses the window.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    if (style & WS_CHILD)
    {
        LogPrintf(LogLevel::Error, "CreateWindowExW: child windows are not supported");
        return nullptr;
    }
    if (!Win32InitVideo())
        return nullptr;
    // An overlapped window always has a caption, as on Windows.
    if (!(style & WS_POPUP))
        style |= WS_CAPTION | WS_CLIPSIBLINGS;

    auto window = std::make_unique<Window>();
    {
        std::lock_guard<std::mutex> lock(g_tableLock);
        const WindowClass* c = FindClassLocked(className);
        if (!c)
        {
            LogPrintf(LogLevel::Error, "CreateWindowExW: class \"%ls\" is not registered",
                      className && !IS_INTRESOURCE(className) ? className : L"#atom");
            return nullptr;
        }
        // The settings are copied, so the record does not depend on the class's place in
        // g_classes.
        window->proc = c->proc;
        window->classStyle = c->style;
        window->classCursor = c->cursor;
    }
    // A default x replaces y too, and a default width replaces the height, whatever the caller
    // passed for them.
    if (x == CW_USEDEFAULT)
        x = y = 100;
    if (width == CW_USEDEFAULT)
    {
        width = 640;
        height = 480;
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    // WS_VISIBLE is left out until ShowWindow sets it together with the visible flag. The local
    // style keeps the bit for CREATESTRUCTW and the test at the end.
    window->style = style & ~WS_VISIBLE;
    window->exStyle = exStyle;
    window->owner = CurrentQueueShared();
    window->windowRect = {x, y, x + width, y + height};

    // With a sizing frame and caption the frame is {-8, -31, 8, 8}: 640x480 at (100, 100) gives a
    // 624x441 client area at (108, 131).
    const RECT frame = FrameOf(style);
    const int clientW = std::max(1, width - (frame.right - frame.left));
    const int clientH = std::max(1, height - (frame.bottom - frame.top));
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (!(style & WS_CAPTION) && !(style & WS_THICKFRAME))
        flags |= SDL_WINDOW_BORDERLESS;
    if (style & WS_THICKFRAME)
        flags |= SDL_WINDOW_RESIZABLE;
    const std::string title = ToUtf8(windowName);
    {
        CWin32VideoLock video;
        window->sdl = SDL_CreateWindow(title.c_str(), x - frame.left, y - frame.top, clientW, clientH, flags);
        if (!window->sdl)
        {
            // The dummy driver has no GL; such a window still carries messages.
            LogPrintf(LogLevel::Warning, "CreateWindowExW: OpenGL window failed (%s); trying without GL",
                      SDL_GetError());
            window->sdl = SDL_CreateWindow(title.c_str(), x - frame.left, y - frame.top, clientW, clientH,
                                           flags & ~SDL_WINDOW_OPENGL);
        }
        if (!window->sdl)
        {
            LogPrintf(LogLevel::Error, "CreateWindowExW: SDL_CreateWindow: %s", SDL_GetError());
            // Nothing has reached the table yet, so the unique_ptr simply frees the record.
            return nullptr;
        }
        window->sdlId = SDL_GetWindowID(window->sdl);
    }

    HWND hwnd;
    {
        // The record enters the table complete, with its SDL window and id set, so no other thread
        // can look up a half-built one.
        std::lock_guard<std::mutex> lock(g_tableLock);
        hwnd = reinterpret_cast<HWND>(g_nextHandle++);
        window->handle = hwnd;
        g_windows.emplace(reinterpret_cast<uintptr_t>(hwnd), std::move(window));
    }

    CREATESTRUCTW cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // From here the procedure can use the handle. Refusing WM_NCCREATE drops the window without
    // further messages, while -1 from WM_CREATE goes through DestroyWindow, so the procedure also
    // gets WM_DESTROY and WM_NCDESTROY.
    if (!CallProcedure(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)))
    {
        ReleaseWindow(hwnd);
        return nullptr;
    }
    if (CallProcedure(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1)
    {
        DestroyWindow(hwnd);
        return nullptr;
    }
    CallProcedure(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(clientW, clientH));
    CallProcedure(hwnd, WM_MOVE, 0, MAKELPARAM(x - frame.left, y - frame.top));
    if (style & WS_VISIBLE)
        ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

BOOL DestroyWindow(HWND hwnd)
{
    {
        std::lock_guard<std::mutex> lock(g_tableLock);
        Window* w = FindWindowLocked(hwnd);
        if (!w)
            return FALSE;
        // The closing messages must run on the owner's thread, so a call from another thread is
        // refused.
        if (w->owner.get() != &CurrentQueue())
        {
            LogPrintf(LogLevel::Error, "DestroyWindow: %p belongs to another thread",
                      static_cast<void*>(hwnd));
            return FALSE;
        }
        // A procedure that calls DestroyWindow again while handling WM_DESTROY gets FALSE here
        // instead of a second round of messages.
        if (w->destroying)
            return FALSE;
        w->destroying = true;
    }
    // Focus goes first, so the window hears of losing it before WM_DESTROY.
    if (FocusWindow() == hwnd)
        ChangeFocus(nullptr, false);
    CallProcedure(hwnd, WM_DESTROY, 0, 0);
    CallProcedure(hwnd, WM_NCDESTROY, 0, 0);
    ReleaseWindow(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    return FindWindowLocked(hwnd) ? TRUE : FALSE;
}
