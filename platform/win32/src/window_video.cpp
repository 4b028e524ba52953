// SDL video start-up, the video lock, the headless test, displays and
// monitors, and the small stock-object calls of window classes.
#include "window_internal.h"

#include "logging.h"

#include <cstring>
#include <thread>

namespace win32
{
namespace
{
// Process lifetime.
std::once_flag g_videoOnce;
std::atomic<bool> g_videoOk{false};
bool g_headless = true;
std::thread::id g_videoThread;

std::recursive_mutex& VideoMutexStorage()
{
    static std::recursive_mutex m;
    return m;
}

void InitVideoOnce()
{
    CWin32VideoLock lock;
    g_videoThread = std::this_thread::get_id();
    // Windows keeps the cursor where the user left it when focus goes;
    // minimising a full-screen window on focus loss is SDL's, not Windows'.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // SIGINT and SIGTERM keep their usual meaning; SDL would turn them
    // into a quit event that nothing here reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        LogPrintf(LogLevel::Error, "Win32InitVideo: SDL video failed: %s", SDL_GetError());
        g_videoOk = false;
        g_headless = true;
        return;
    }
    // Loaded once for the process: SDL would otherwise load and unload
    // the GL library with the first and last GL window, and EGL leaves its
    // display behind each time it is unloaded. Fails harmlessly where the
    // driver has no GL (dummy).
    if (SDL_GL_LoadLibrary(nullptr) != 0)
        LogPrintf(LogLevel::Debug, "Win32InitVideo: no GL library: %s", SDL_GetError());
    // The visual of a window is fixed when it is made (X11 picks it from
    // these), so every window gets the one a Direct3D back buffer needs.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    g_videoOk = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool virtualDriver =
        driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    g_headless = virtualDriver || SDL_GetNumVideoDisplays() <= 0;
    if (driver && std::strcmp(driver, "x11") == 0)
        LogX11Errors();
    LogPrintf(LogLevel::Info, "Win32 windows: SDL2 %s video driver \"%s\"%s", SDL_GetRevision(),
              driver ? driver : "?", g_headless ? " (headless)" : "");
}
} // namespace

std::recursive_mutex& VideoMutex()
{
    return VideoMutexStorage();
}

bool VideoStarted()
{
    return g_videoOk;
}

bool IsVideoThread()
{
    return g_videoOk && std::this_thread::get_id() == g_videoThread;
}

DWORD MessageTime()
{
    return g_videoOk ? static_cast<DWORD>(SDL_GetTicks()) : 0;
}

} // namespace win32

using namespace win32;

bool Win32InitVideo()
{
    std::call_once(g_videoOnce, InitVideoOnce);
    return g_videoOk;
}

bool Win32IsHeadless()
{
    Win32InitVideo();
    return g_headless;
}

namespace
{
thread_local unsigned t_videoCalls = 0;
} // namespace

void Win32LockVideo()
{
    VideoMutexStorage().lock();
}
void Win32UnlockVideo()
{
    ++t_videoCalls;
    VideoMutexStorage().unlock();
}
const unsigned* Win32VideoCallCounter()
{
    return &t_videoCalls;
}

// A monitor handle is the display index plus one.
HMONITOR Win32MonitorFromDisplay(int displayIndex)
{
    if (!Win32InitVideo() || displayIndex < 0)
        return nullptr;
    CWin32VideoLock lock;
    if (displayIndex >= SDL_GetNumVideoDisplays())
        return nullptr;
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(displayIndex) + 1);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info)
{
    if (!info || info->cbSize < sizeof(MONITORINFO) || !monitor || !Win32InitVideo())
        return FALSE;
    const int index = static_cast<int>(reinterpret_cast<uintptr_t>(monitor) - 1);
    CWin32VideoLock lock;
    SDL_Rect bounds, usable;
    if (index < 0 || index >= SDL_GetNumVideoDisplays() || SDL_GetDisplayBounds(index, &bounds) != 0)
        return FALSE;
    if (SDL_GetDisplayUsableBounds(index, &usable) != 0)
        usable = bounds;
    info->rcMonitor = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    info->rcWork = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

int GetSystemMetrics(int index)
{
    if ((index != SM_CXSCREEN && index != SM_CYSCREEN) || !Win32InitVideo())
        return 0;
    CWin32VideoLock lock;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return 0;
    return index == SM_CXSCREEN ? mode.w : mode.h;
}

HMODULE GetModuleHandleW(LPCWSTR moduleName)
{
    static int image;
    return moduleName ? nullptr : reinterpret_cast<HMODULE>(&image);
}

// Stock icons are named handles only: SDL windows take their icon from the
// desktop. Icons from resources do not exist here (there are no resource
// sections), so those loads fail.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    if (instance || !IS_INTRESOURCE(name) || !name)
        return nullptr;
    const auto id = reinterpret_cast<uintptr_t>(name);
    if (id != 32512 && id != 32517)
        return nullptr;
    return reinterpret_cast<HICON>(0x20000 + id);
}

HGDIOBJ GetStockObject(int object)
{
    if (object != WHITE_BRUSH && object != BLACK_BRUSH && object != NULL_BRUSH)
        return nullptr;
    return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0x30000 + object));
}
