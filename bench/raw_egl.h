// The raw twins' own GL: a GL 4.5 core context on an EGL platform display,
// made without the layers, for benchmarks that compare a layer with the
// same work issued directly.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace bench
{
// Opens and initialises the platform's default display and makes a
// context there (no config: it draws to frame buffers, or to any window
// surface). EGL_NO_CONTEXT when either fails.
inline EGLContext CreateRawContext(EGLenum platform, EGLDisplay& display)
{
    display = eglGetPlatformDisplay(platform, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API))
        return EGL_NO_CONTEXT;
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    return eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
}
} // namespace bench
