#include "context_egl.h"

#include "logging.h"
#include "shader_gl.h"
#include "win32_sdl.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{
std::once_flag g_displayOnce;
EGLDisplay g_display = EGL_NO_DISPLAY;
bool g_windowSurfaces = false; // g_display is the X11 display SDL's windows are on

// Whether SDL's windows are on a real X11 display (SDL's video is started
// here when the environment names a display, as a window would start it).
bool WindowsOnX11()
{
    if (!std::getenv("DISPLAY") || Win32IsHeadless())
        return false;
    CWin32VideoLock video;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0;
}

EGLDisplay TryInitialise(EGLDisplay display)
{
    if (display == EGL_NO_DISPLAY)
        return EGL_NO_DISPLAY;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor))
        return EGL_NO_DISPLAY;
    return display;
}

void OpenDisplay()
{
    // Mesa's software rasteriser has a fast path for simple shaders into
    // 8-bit BGRA targets without depth, which in Mesa 22 draws some
    // constant-colour quads black. The layer's A8R8G8B8 and X8R8G8B8
    // targets are BGRA (see KeptInTransferOrder); they stay on the general
    // path, where their R,G,B,A storage always kept them. Only that
    // rasteriser reads the variable, at its start; a value the environment
    // gives stands.
    setenv("LP_PERF", "no_rast_linear", 0);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    const char* chosen = nullptr;
    if (getPlatformDisplay && WindowsOnX11())
    {
        // Contexts of the windows' own display can present to them through
        // EGL window surfaces; they render to frame buffers without one.
        g_display = TryInitialise(getPlatformDisplay(EGL_PLATFORM_X11_KHR, EGL_DEFAULT_DISPLAY, nullptr));
        if (g_display != EGL_NO_DISPLAY)
        {
            const char* extensions = eglQueryString(g_display, EGL_EXTENSIONS);
            g_windowSurfaces = extensions && std::strstr(extensions, "EGL_KHR_surfaceless_context");
            if (g_windowSurfaces)
                chosen = "X11";
            else
            {
                eglTerminate(g_display);
                g_display = EGL_NO_DISPLAY;
            }
        }
    }
    if (getPlatformDisplay && g_display == EGL_NO_DISPLAY)
    {
        g_display =
            TryInitialise(getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
        if (g_display != EGL_NO_DISPLAY)
            chosen = "surfaceless";
        if (g_display == EGL_NO_DISPLAY)
        {
            auto queryDevices =
                reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
            EGLDeviceEXT devices[4];
            EGLint count = 0;
            if (queryDevices && queryDevices(4, devices, &count) && count > 0)
            {
                g_display = TryInitialise(getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr));
                if (g_display != EGL_NO_DISPLAY)
                    chosen = "device";
            }
        }
    }
    if (g_display == EGL_NO_DISPLAY)
    {
        g_display = TryInitialise(eglGetDisplay(EGL_DEFAULT_DISPLAY));
        if (g_display != EGL_NO_DISPLAY)
            chosen = "default display";
    }
    if (g_display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API))
    {
        LogPrintf(LogLevel::Error, "Direct3DCreate9: no EGL display for OpenGL (error 0x%x)", eglGetError());
        g_display = EGL_NO_DISPLAY;
        return;
    }
    LogPrintf(LogLevel::Info, "Direct3D 9 layer: OpenGL 4.5 core through EGL (%s, %s)", chosen,
              eglQueryString(g_display, EGL_VENDOR));
}

// The private context of RunOnPrivateContext, current only on its worker
// threads and only while g_privateMutex is held.
std::mutex g_privateMutex;
EGLContext g_privateContext = EGL_NO_CONTEXT;
} // namespace

EGLDisplay GetEGLDisplay()
{
    std::call_once(g_displayOnce, OpenDisplay);
    return g_display;
}

EGLContext CreateGLContext(EGLContext shareWith)
{
    const EGLDisplay display = GetEGLDisplay();
    if (display == EGL_NO_DISPLAY)
        return EGL_NO_CONTEXT;
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, shareWith, attributes);
    if (context == EGL_NO_CONTEXT)
    {
        // Without EGL_KHR_no_config_context a pbuffer config is needed.
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                           EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (eglChooseConfig(display, configAttributes, &config, 1, &count) && count > 0)
            context = eglCreateContext(display, config, shareWith, attributes);
    }
    if (context == EGL_NO_CONTEXT)
        LogPrintf(LogLevel::Error, "CreateDevice: no OpenGL 4.5 core context (EGL error 0x%x)",
                  eglGetError());
    return context;
}

namespace
{
// A thread that made one of our contexts current lets go of it when it
// ends; otherwise the context could never be freed.
struct SThreadRelease
{
    bool armed = false;
    ~SThreadRelease()
    {
        if (armed && g_display != EGL_NO_DISPLAY)
            eglReleaseThread();
    }
};
thread_local SThreadRelease t_release;
} // namespace

thread_local constinit SThreadGL t_threadGL;

SThreadGL& ThreadGL()
{
    SThreadGL& t = t_threadGL;
    if (!t.videoCalls)
    {
        t.videoCalls = Win32VideoCallCounter();
        t.videoCallsSeen = *t.videoCalls;
    }
    return t;
}

void DestroyGLContext(EGLContext context)
{
    if (context == EGL_NO_CONTEXT)
        return;
    const EGLDisplay display = GetEGLDisplay();
    SThreadGL& t = ThreadGL();
    if (t.current == context || eglGetCurrentContext() == context)
    {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        t.current = EGL_NO_CONTEXT;
        t.surface = EGL_NO_SURFACE;
    }
    eglDestroyContext(display, context);
}

bool MakeContextCurrent(EGLContext context)
{
    SThreadGL& t = ThreadGL();
    if (!t.Trusted())
        RefreshCurrentContext();
    if (context != EGL_NO_CONTEXT && t.current == context)
        return true;
    t_release.armed = true;
    t.current = EGL_NO_CONTEXT;
    t.surface = EGL_NO_SURFACE;
    if (!eglMakeCurrent(GetEGLDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    {
        // EGL_BAD_ACCESS: the context is current on another thread.
        LogPrintf(LogLevel::Error,
                  "Direct3D 9 layer: cannot make GL context %p current on this thread (EGL error 0x%x)",
                  context, eglGetError());
        return false;
    }
    t.current = context;
    return true;
}

bool RunOnPrivateContext(const std::function<void()>& work)
{
    // The display is opened here, on the caller's thread, never on the
    // short-lived worker: on X11 opening it starts SDL's video, which
    // belongs on a thread that lives on, and SDL frees the per-thread state
    // it makes there (its error buffer) only for threads it made itself.
    if (GetEGLDisplay() == EGL_NO_DISPLAY)
        return false;
    std::lock_guard<std::mutex> lock(g_privateMutex);
    bool ran = false;
    auto run = [&]
    {
        if (g_privateContext == EGL_NO_CONTEXT)
            g_privateContext = CreateGLContext(EGL_NO_CONTEXT);
        eglBindAPI(EGL_OPENGL_API); // a new thread's API is OpenGL ES
        if (g_privateContext == EGL_NO_CONTEXT || !MakeContextCurrent(g_privateContext))
            return;
        work();
        // Let go of it before the thread ends, for the next worker.
        MakeContextCurrent(EGL_NO_CONTEXT);
        ran = true;
    };
    try
    {
        std::thread(run).join();
    }
    catch (const std::system_error& error)
    {
        LogPrintf(LogLevel::Error, "Direct3D 9 layer: no thread for the private GL context (%s)",
                  error.what());
    }
    return ran;
}

void RefreshCurrentContext()
{
    SThreadGL& t = ThreadGL();
    t.current = g_display != EGL_NO_DISPLAY ? eglGetCurrentContext() : EGL_NO_CONTEXT;
    t.surface = t.current != EGL_NO_CONTEXT ? eglGetCurrentSurface(EGL_DRAW) : EGL_NO_SURFACE;
    t.videoCallsSeen = *t.videoCalls;
}

bool DisplayHasWindowSurfaces()
{
    GetEGLDisplay();
    return g_windowSurfaces;
}

bool CheckShaderCompiles(GLenum stage, const std::string& source, std::string& log)
{
    bool compiled = false;
    const bool ran = RunOnPrivateContext(
        [&]
        {
            const GLuint shader = CompileShaderGL(
                stage == GL_VERTEX_SHADER ? EShaderStage::Vertex : EShaderStage::Pixel, source, &log);
            if (shader)
                glDeleteShader(shader);
            compiled = shader != 0;
        });
    if (!ran)
        log = "no OpenGL context to compile in";
    return ran && compiled;
}
