// The Direct3D call check and the resource-file stream.
#include "Diagnostics.h"

#include "Reslist.h"
#include "d3d9.h"
#include "gamepath.h"
#include "windows.h"

#include <string>

namespace
{
// One row of the table that D3DResultCaption scans. The name is a string literal, so the pointer
// handed back stays valid for the whole process and is not freed.
struct Caption
{
    HRESULT hr;
    const wchar_t* name;
};

// The Direct3D 9 results and their names less the prefix.
const Caption kCaptions[] = {
    {D3DERR_WRONGTEXTUREFORMAT, L"WRONGTEXTUREFORMAT"},
    {D3DERR_UNSUPPORTEDCOLOROPERATION, L"UNSUPPORTEDCOLOROPERATION"},
    {D3DERR_UNSUPPORTEDCOLORARG, L"UNSUPPORTEDCOLORARG"},
    {D3DERR_UNSUPPORTEDALPHAOPERATION, L"UNSUPPORTEDALPHAOPERATION"},
    {D3DERR_UNSUPPORTEDALPHAARG, L"UNSUPPORTEDALPHAARG"},
    {D3DERR_TOOMANYOPERATIONS, L"TOOMANYOPERATIONS"},
    {D3DERR_CONFLICTINGTEXTUREFILTER, L"CONFLICTINGTEXTUREFILTER"},
    {D3DERR_UNSUPPORTEDFACTORVALUE, L"UNSUPPORTEDFACTORVALUE"},
    {D3DERR_CONFLICTINGRENDERSTATE, L"CONFLICTINGRENDERSTATE"},
    {D3DERR_UNSUPPORTEDTEXTUREFILTER, L"UNSUPPORTEDTEXTUREFILTER"},
    {D3DERR_CONFLICTINGTEXTUREPALETTE, L"CONFLICTINGTEXTUREPALETTE"},
    {D3DERR_DRIVERINTERNALERROR, L"DRIVERINTERNALERROR"},
    {D3DERR_NOTFOUND, L"NOTFOUND"},
    {D3DERR_MOREDATA, L"MOREDATA"},
    {D3DERR_DEVICELOST, L"DEVICELOST"},
    {D3DERR_DEVICENOTRESET, L"DEVICENOTRESET"},
    {D3DERR_NOTAVAILABLE, L"NOTAVAILABLE"},
    {D3DERR_INVALIDDEVICE, L"INVALIDDEVICE"},
    {D3DERR_INVALIDCALL, L"INVALIDCALL"},
    {D3DERR_DRIVERINVALIDCALL, L"DRIVERINVALIDCALL"},
    {D3DERR_OUTOFVIDEOMEMORY, L"OUTOFVIDEOMEMORY"},
    {D3DERR_WASSTILLDRAWING, L"WASSTILLDRAWING"},
    {D3DOK_NOAUTOGEN, L"NOAUTOGEN"},
};

// Counted in wchar_t with the terminating null, so the text holds at most 999 characters.
constexpr size_t kTextLength = 1000;
} // namespace

// Scans the table from the top; a code without a row, such as E_FAIL, gets the fallback, so the
// result is never null.
const wchar_t* D3DResultCaption(HRESULT hr)
{
    for (const Caption& caption : kCaptions)
        if (caption.hr == hr)
            return caption.name;
    return L"HRESULT < 0";
}

HRESULT CheckD3DResult(const char* file, HRESULT hr, int line, const wchar_t* callText)
{
    // Only S_OK passes silently. Other success codes, such as D3DOK_NOAUTOGEN, also bring up the
    // box, and hr is returned unchanged either way.
    if (hr == S_OK)
        return hr;
    // Zero-filled, so a null file leaves an empty name.
    wchar_t wideFile[kTextLength] = {};
    // The length -1 converts the terminating null too. A path that does not fit makes the call
    // fail, perhaps with the buffer partly filled, so the last element is set to null to end the
    // string.
    if (file && MultiByteToWideChar(CP_UTF8, 0, file, -1, wideFile, static_cast<int>(kTextLength)) <= 0)
        wideFile[kTextLength - 1] = 0;
    std::wstring text = L"FILE: ";
    text += wideFile;
    text += L"\nLINE: " + std::to_wstring(line) + L"\n\n";
    text += callText ? callText : L"";
    // The call text comes last, so a long one loses its tail while file and line stay.
    if (text.size() > kTextLength - 1)
        text.resize(kTextLength - 1);
    MessageBoxW(nullptr, text.c_str(), D3DResultCaption(hr), MB_OK);
    return hr;
}

// A null or unresolvable path leaves the stream closed, so callers test is_open().
_basic_fstream::_basic_fstream(const char* path, std::ios_base::openmode mode)
{
    char resolved[4096];
    if (path && ResolveGamePathA(path, resolved, sizeof(resolved)))
        open(resolved, mode);
    // Runs on success and failure alike; the flag is true when either the resolving or the opening
    // failed.
    gReslist.add(path, !is_open());
}
