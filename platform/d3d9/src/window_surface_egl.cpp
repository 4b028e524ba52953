#include "window_surface_egl.h"

#include "context_egl.h"
#include "logging.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>

namespace
{
// Whether an EGL config's visual draws what the window's visual shows: the
// same class, depth and channel masks (GLX and EGL may name different but
// equal visuals).
bool SameVisual(Display* x, const XVisualInfo& window, EGLint configVisual)
{
    if (VisualID(configVisual) == window.visualid)
        return true;
    XVisualInfo wanted{};
    wanted.visualid = VisualID(configVisual);
    int count = 0;
    XVisualInfo* found = XGetVisualInfo(x, VisualIDMask, &wanted, &count);
    const bool same = found && count > 0 && found->c_class == window.c_class &&
                      found->depth == window.depth && found->red_mask == window.red_mask &&
                      found->green_mask == window.green_mask && found->blue_mask == window.blue_mask;
    if (found)
        XFree(found);
    return same;
}

// A surface for the X window: from a config that draws what its visual
// shows.
EGLSurface CreateFor(Display* x, Window window, bool& hasAlpha)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, window, &attributes))
        return EGL_NO_SURFACE;
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    XVisualInfo* visual = XGetVisualInfo(x, VisualIDMask, &wanted, &count);
    if (!visual || count == 0)
        return EGL_NO_SURFACE;
    const XVisualInfo windowVisual = *visual;
    XFree(visual);

    const EGLDisplay display = GetEGLDisplay();
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_WINDOW_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig configs[64];
    EGLint configCount = 0;
    if (!eglChooseConfig(display, configAttributes, configs, 64, &configCount))
        return EGL_NO_SURFACE;
    // A config with the visual's own alpha (none on a 24-bit visual) lets
    // the driver hand its frames to the server as they are.
    const EGLint visualAlpha = windowVisual.depth == 32 ? 8 : 0;
    for (const bool sameAlpha : {true, false})
        for (EGLint i = 0; i < configCount; ++i)
        {
            EGLint configVisual = 0, alpha = 0;
            eglGetConfigAttrib(display, configs[i], EGL_NATIVE_VISUAL_ID, &configVisual);
            eglGetConfigAttrib(display, configs[i], EGL_ALPHA_SIZE, &alpha);
            if ((alpha == visualAlpha) != sameAlpha || !SameVisual(x, windowVisual, configVisual))
                continue;
            const EGLSurface surface =
                eglCreateWindowSurface(display, configs[i], EGLNativeWindowType(window), nullptr);
            if (surface == EGL_NO_SURFACE)
                continue;
            // A 24-bit visual keeps no alpha whatever the config draws.
            hasAlpha = alpha > 0 && windowVisual.depth == 32;
            return surface;
        }
    return EGL_NO_SURFACE;
}

// A surface current on another thread goes when that thread lets go of it.
void Destroy(EGLSurface surface)
{
    if (surface == EGL_NO_SURFACE)
        return;
    const EGLDisplay display = GetEGLDisplay();
    SThreadGL& t = ThreadGL();
    if (t.surface == surface || eglGetCurrentSurface(EGL_DRAW) == surface)
    {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, eglGetCurrentContext());
        t.surface = EGL_NO_SURFACE;
    }
    eglDestroySurface(display, surface);
}
} // namespace

CWindowSurface::~CWindowSurface()
{
    Destroy(m_surface);
}

EGLSurface CWindowSurface::For(SDL_Window* window, bool& hasAlpha)
{
    hasAlpha = false;
    if (!window || !DisplayHasWindowSurfaces() || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL))
        return EGL_NO_SURFACE;
    const uint32_t id = SDL_GetWindowID(window);
    if (id == m_windowId)
    {
        hasAlpha = m_hasAlpha;
        return m_surface;
    }
    Destroy(m_surface);
    m_surface = EGL_NO_SURFACE;
    m_width = m_height = 0;
    m_windowId = id;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        m_surface = CreateFor(info.info.x11.display, info.info.x11.window, m_hasAlpha);
    if (m_surface == EGL_NO_SURFACE)
        LogPrintf(LogLevel::Warning,
                  "Present: window %u has no EGL window surface (0x%x); its frames are read back", id,
                  eglGetError());
    hasAlpha = m_hasAlpha;
    return m_surface;
}

void CWindowSurface::Size(SDL_Window* window, EGLint& width, EGLint& height)
{
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (m_surface != EGL_NO_SURFACE && (m_width != w || m_height != h))
    {
        const EGLDisplay display = GetEGLDisplay();
        eglQuerySurface(display, m_surface, EGL_WIDTH, &m_width);
        eglQuerySurface(display, m_surface, EGL_HEIGHT, &m_height);
    }
    width = m_width;
    height = m_height;
}

bool SwapThroughWindowSurface(EGLContext context, EGLSurface surface, EGLint interval,
                              const std::function<void()>& draw)
{
    const EGLDisplay display = GetEGLDisplay();
    SThreadGL& t = ThreadGL();
    if (!t.Trusted())
        RefreshCurrentContext();
    if (t.current != context || t.surface != surface)
    {
        // The window's frame buffer is bound when the surface is: a GL
        // driver may size its buffers only for a bound window frame buffer.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!eglMakeCurrent(display, surface, surface, context))
        {
            // EGL keeps the previous binding (the surface may be current on
            // another thread), which the thread's record may not know.
            RefreshCurrentContext();
            return false;
        }
        t.current = context;
        t.surface = surface;
        eglSwapInterval(display, interval);
    }
    draw();
    return eglSwapBuffers(display, surface);
}
