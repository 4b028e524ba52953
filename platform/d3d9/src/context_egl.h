// GL contexts from EGL. Every device owns one share group: the context
// made at CreateDevice and one more per other thread that calls the
// device (D3DCREATE_MULTITHREADED). Frame buffers and vertex arrays are
// per context, so each context record keeps its own.
#pragma once

#include "gl_headers.h"

#include <string>

// The process-wide EGL display (surfaceless Mesa, else the first EGL
// device, else the default display). Null when none initialises; the
// choice is logged once.
EGLDisplay GetEGLDisplay();

// A new GL 4.5 core context sharing with shareWith (may be EGL_NO_CONTEXT).
EGLContext CreateGLContext(EGLContext shareWith);
void DestroyGLContext(EGLContext context);
bool MakeContextCurrent(EGLContext context);

// Compiles one shader stage on a private context of the process (the
// calling thread's current context is restored afterwards). Used to report
// compile errors where no device is at hand (D3DXCompileShader).
bool CheckShaderCompiles(GLenum stage, const std::string& source, std::string& log);
