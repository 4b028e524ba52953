#include "context_egl.h"

#include "logging.h"
#include "shader_gl.h"

#include <mutex>
#include <system_error>
#include <thread>

namespace
{
std::once_flag g_displayOnce;
EGLDisplay g_display = EGL_NO_DISPLAY;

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
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    const char* chosen = nullptr;
    if (getPlatformDisplay)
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

void DestroyGLContext(EGLContext context)
{
    if (context == EGL_NO_CONTEXT)
        return;
    const EGLDisplay display = GetEGLDisplay();
    if (eglGetCurrentContext() == context)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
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

bool MakeContextCurrent(EGLContext context)
{
    if (eglGetCurrentContext() == context)
        return true;
    t_release.armed = true;
    if (!eglMakeCurrent(GetEGLDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    {
        // EGL_BAD_ACCESS: the context is current on another thread.
        LogPrintf(LogLevel::Error,
                  "Direct3D 9 layer: cannot make GL context %p current on this thread (EGL error 0x%x)",
                  context, eglGetError());
        return false;
    }
    return true;
}

bool RunOnPrivateContext(const std::function<void()>& work)
{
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
