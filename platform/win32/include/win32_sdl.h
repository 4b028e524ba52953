// Platform-internal bridge between the Win32 window layer and the other
// platform layers that draw into its windows (the Direct3D 9 layer). Only
// code under platform/ includes this header: it names SDL types.
#pragma once

#include "wintypes.h"

#include <cstdint>

struct SDL_Window;

// Initialises SDL's video subsystem once per process and returns whether it
// is usable. The first thread to get here becomes SDL's video thread, the
// one that pumps SDL events inside PeekMessageW/GetMessageW. Other layers
// must call this instead of SDL_Init(SDL_INIT_VIDEO) so that the choice is
// made in one place. Thread-safe.
bool Win32InitVideo();

// The SDL window behind a window made by CreateWindowExW; null for a null,
// unknown or destroyed handle. The pointer stays valid until DestroyWindow
// of that handle (or the end of the thread that created it). Windows are
// made with SDL_WINDOW_OPENGL and an RGBA8, depth-24, stencil-8,
// double-buffered visual; context version, profile and sharing are the
// caller's to set before it makes a context.
SDL_Window* Win32GetSDLWindow(HWND hwnd);

// The window whose SDL window has this id (SDL_GetWindowID); null if none.
HWND Win32GetWindowFromSDL(uint32_t sdlWindowId);

// True when no real display is behind SDL: its video driver is "offscreen"
// or "dummy", it reports no display, or video could not be initialised. A
// headless caller renders through EGL instead of an SDL window's surface.
bool Win32IsHeadless();

// The monitor handle of SDL display index `displayIndex` (0-based), as
// GetMonitorInfoW takes it; null when there is no such display.
HMONITOR Win32MonitorFromDisplay(int displayIndex);

// Every SDL video call (window creation and destruction, GL context
// creation, binding and buffer swaps on a window, event pumping) is made
// while holding this lock: windows are created on any thread while the
// video thread pumps, and the desktop connection is not to be used by two
// threads at once. Recursive. Never call a window procedure, send a
// message or wait on another thread while holding it.
void Win32LockVideo();
void Win32UnlockVideo();
// The calling thread's count of releases of the video lock (valid for the
// thread's lifetime). An SDL video call can make a GL context of SDL's own
// current on its thread (a window surface's renderer, a window's
// destruction), so a layer that keeps a record of the current context
// reads it afresh when this count moved.
const unsigned* Win32VideoCallCounter();

class CWin32VideoLock
{
  public:
    CWin32VideoLock() { Win32LockVideo(); }
    ~CWin32VideoLock() { Win32UnlockVideo(); }
    CWin32VideoLock(const CWin32VideoLock&) = delete;
    CWin32VideoLock& operator=(const CWin32VideoLock&) = delete;
};
