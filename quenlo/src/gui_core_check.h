// The library's own Direct3D call check: returns the result unchanged and,
// for any result other than 0, first shows a message box "FILE: %s\nLINE:
// %d\n\n%s" captioned with the error's short name (or "HRESULT < 0").
#pragma once

#include "windows.h"

HRESULT GUI2CheckD3DResult(const char* file, int line, const char* call, HRESULT hr);

#define GUI2_CHECK(source, call) GUI2CheckD3DResult(source, __LINE__, #call, (call))
