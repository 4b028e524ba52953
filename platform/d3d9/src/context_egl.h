// GL contexts from EGL. Every device owns one share group: the context
// made at CreateDevice and one more per other thread that calls the
// device (D3DCREATE_MULTITHREADED). Frame buffers and vertex arrays are
// per context, so each context record keeps its own.
#pragma once

#include "gl_headers.h"

#include <functional>
#include <string>

// The process-wide EGL display: the X11 one when SDL's windows are on a
// real X11 display (so that windows can be presented to through window
// surfaces), else surfaceless Mesa, else the first EGL device, else the
// default display. Null when none initialises; the choice is logged once.
EGLDisplay GetEGLDisplay();

// A new GL 4.5 core context sharing with shareWith (may be EGL_NO_CONTEXT).
EGLContext CreateGLContext(EGLContext shareWith);
// A context current on another thread (a device released on one thread
// while another thread still has its context of the device current) is
// freed by EGL only once that thread lets go of it, at its next switch or
// when it ends. Until then the handle is invalid: eglGetCurrentContext on
// that thread still returns it, but it can never be made current again.
void DestroyGLContext(EGLContext context);
class CDevice;
struct SContextGL;

// What the layer knows of the calling thread (one record per thread, so
// that a device call reads one thread-local block). The context the layer
// made current last is trusted while only the layer makes contexts
// current on the thread: a call that finds its context there asks EGL
// nothing (a query of the current context costs a system call in the GL
// dispatch library). The record is read afresh after the thread made SDL
// video calls (which may bind SDL's own contexts) and where
// RefreshCurrentContext is called.
struct SThreadGL
{
    EGLContext current = EGL_NO_CONTEXT;  // EGL_NO_CONTEXT: none or unknown
    EGLSurface surface = EGL_NO_SURFACE;  // the window surface bound with it, if any
    unsigned videoCallsSeen = 0;          // *videoCalls when current was recorded
    const unsigned* videoCalls = nullptr; // the thread's count of SDL video calls
    // The device this thread called last and its context record there;
    // the serial tells a later device at the same address apart.
    const CDevice* lastDevice = nullptr;
    unsigned long long lastDeviceSerial = 0;
    SContextGL* lastContext = nullptr;

    bool Trusted() const { return *videoCalls == videoCallsSeen; }
};
// The calling thread's record, filled in (videoCalls set) by ThreadGL().
// The library is loaded with the program, so the record sits in the
// static thread-local block: a device call reaches it without a lookup.
extern thread_local constinit SThreadGL t_threadGL __attribute__((tls_model("initial-exec")));
SThreadGL& ThreadGL();

// Makes context current on the calling thread (see SThreadGL).
bool MakeContextCurrent(EGLContext context);
void RefreshCurrentContext();
// Whether the display is the X11 one SDL's windows are on (see
// window_surface_egl.h).
bool DisplayHasWindowSurfaces();

// Runs work with the process's private context current, on a short-lived
// thread of its own, so that the calling thread's current context is never
// switched, saved or restored (it may be a destroyed one, see
// DestroyGLContext, or a device's context used under its lock). Calls are
// serialised. False, with work not run, when there is no private context.
bool RunOnPrivateContext(const std::function<void()>& work);

// Compiles one shader stage on the private context. Used to report
// compile errors where no device is at hand (D3DXCompileShader).
bool CheckShaderCompiles(GLenum stage, const std::string& source, std::string& log);
