// Diagnostics: the Direct3D call check and the resource-file stream.
//
// Every Direct3D call whose result matters is wrapped in D3D_CHECK(call): a
// result other than S_OK shows a message box with the source file, the line
// and the call's text, captioned with the error's short name, and the call
// site receives the result unchanged and goes on. Without a display (tests,
// servers) the box's text goes to standard error and the log at once.
#pragma once

#include "EngineExport.h"
#include "wintypes.h"

#include <fstream>

// Returns hr. For any value but S_OK (success codes included) shows
// "FILE: <file>\nLINE: <line>\n\n<callText>" (cut to 999 characters).
ENGINE_API HRESULT CheckD3DResult(const char* file, HRESULT hr, int line, const wchar_t* callText);
// The caption CheckD3DResult uses for hr: the Direct3D result name without
// its prefix, or "HRESULT < 0" for any other value.
ENGINE_API const wchar_t* D3DResultCaption(HRESULT hr);

#define D3D_CHECK(call) CheckD3DResult(__FILE__, (call), __LINE__, L"" #call)

// A file stream that records its path in the resource list when opened with
// one ("ERROR: " before the path when the file did not open). The path is
// resolved under the game root; the default constructor opens nothing and
// records nothing.
class ENGINE_API _basic_fstream : public std::fstream
{
  public:
    _basic_fstream() = default;
    _basic_fstream(const char* path, std::ios_base::openmode mode);
};
