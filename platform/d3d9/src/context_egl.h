// GL contexts from EGL. Every device owns one share group: the context
// made at CreateDevice and one more per other thread that calls the
// device (D3DCREATE_MULTITHREADED). Frame buffers and vertex arrays are
// per context, so each context record keeps its own.
#pragma once

#include "gl_headers.h"

#include <functional>
#include <string>

// The process-wide EGL display (surfaceless Mesa, else the first EGL
// device, else the default display). Null when none initialises; the
// choice is logged once.
EGLDisplay GetEGLDisplay();

// A new GL 4.5 core context sharing with shareWith (may be EGL_NO_CONTEXT).
EGLContext CreateGLContext(EGLContext shareWith);
// A context current on another thread (a device released on one thread
// while another thread still has its context of the device current) is
// freed by EGL only once that thread lets go of it, at its next switch or
// when it ends. Until then the handle is invalid: eglGetCurrentContext on
// that thread still returns it, but it can never be made current again.
void DestroyGLContext(EGLContext context);
bool MakeContextCurrent(EGLContext context);

// Runs work with the process's private context current, on a short-lived
// thread of its own, so that the calling thread's current context is never
// switched, saved or restored (it may be a destroyed one, see
// DestroyGLContext, or a device's context used under its lock). Calls are
// serialised. False, with work not run, when there is no private context.
bool RunOnPrivateContext(const std::function<void()>& work);

// Compiles one shader stage on the private context. Used to report
// compile errors where no device is at hand (D3DXCompileShader).
bool CheckShaderCompiles(GLenum stage, const std::string& source, std::string& log);
