/*
 * Turns a Direct3D result into a modal message box: the HRESULT picks the caption, the source
 * position and the call text fill the body, and the caller is held up until the box is closed.
 */
#include "gui_core_check.h"

#include "d3d9.h"
#include "logging.h"

#include <cwchar>

namespace
{
const wchar_t* ShortName(HRESULT hr)
{
    switch (hr)
    {
    case D3DERR_INVALIDCALL:
        return L"INVALIDCALL";
    case D3DERR_DEVICELOST:
        return L"DEVICELOST";
    case D3DERR_DEVICENOTRESET:
        return L"DEVICENOTRESET";
    case D3DERR_OUTOFVIDEOMEMORY:
        return L"OUTOFVIDEOMEMORY";
    case D3DERR_NOTAVAILABLE:
        return L"NOTAVAILABLE";
    case D3DERR_DRIVERINTERNALERROR:
        return L"DRIVERINTERNALERROR";
    case E_OUTOFMEMORY:
        return L"OUTOFMEMORY";
    default:
        return L"HRESULT < 0";
    }
}
} // namespace

HRESULT GUI2CheckD3DResult(const char* file, int line, const char* call, HRESULT hr)
{
    // Success codes other than 0, such as S_FALSE, are reported too; a FAILED test would let them
    // pass.
    if (hr == 0)
        return hr;
    wchar_t text[1024];
    std::swprintf(text, sizeof text / sizeof text[0], L"FILE: %s\nLINE: %d\n\n%s", file, line, call);
    MessageBoxW(nullptr, text, ShortName(hr), MB_OK);
    return hr;
}
