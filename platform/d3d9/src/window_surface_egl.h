// EGL window surfaces of SDL's X11 windows, for presenting without a
// read-back: the back buffer is blitted into the window's own frame buffer
// and swapped. Only where the device's display is the windows' X11 display
// (DisplayHasWindowSurfaces); other windows (SDL's offscreen driver,
// windows without GL) are presented by reading the frame back.
#pragma once

#include "gl_headers.h"

#include <cstdint>
#include <functional>

struct SDL_Window;

// One window's surface. Made for the window it is first used with and
// made again when a different window is given (a window's SDL id names
// it); a window that cannot have one is not tried again.
class CWindowSurface
{
  public:
    CWindowSurface() = default;
    ~CWindowSurface();
    CWindowSurface(const CWindowSurface&) = delete;
    CWindowSurface& operator=(const CWindowSurface&) = delete;

    // The surface of window (the caller holds the video lock, so that the
    // window stays while it is drawn to); EGL_NO_SURFACE when it can have
    // none. hasAlpha: the window keeps the alpha it is given.
    EGLSurface For(SDL_Window* window, bool& hasAlpha);
    // The size of the surface For gave for window. EGL's answer costs a
    // round trip to the X server, which first finishes the frames sent
    // before, so it is asked again only while it differs from SDL's size
    // of the window (SDL learns of a resize from the window's events).
    void Size(SDL_Window* window, EGLint& width, EGLint& height);

  private:
    EGLSurface m_surface = EGL_NO_SURFACE;
    uint32_t m_windowId = 0; // of m_surface, or of the window that failed
    bool m_hasAlpha = false;
    EGLint m_width = 0, m_height = 0; // of m_surface, as EGL last gave it
};

// Binds surface to context on this thread (unless it is bound already),
// calls draw (the surface's frame buffer is frame buffer 0) and swaps with
// the interval. The surface stays bound for the next frame
// (binding a window surface anew costs the GL driver new buffers); the
// next context the layer makes current takes none. False when the surface
// could not be bound (it is bound on another thread) or swapped: the
// caller presents another way. The caller holds the video lock and has
// checked that the window is still there (a swap to a window that is gone
// is an X error).
bool SwapThroughWindowSurface(EGLContext context, EGLSurface surface, EGLint interval,
                              const std::function<void()>& draw);
