// The Direct3D call check and the resource-file stream.
#include "Diagnostics.h"

#include "Reslist.h"
#include "gamepath.h"
#include "windows.h"

#include <string>

namespace
{
constexpr HRESULT D3DError(uint32_t code)
{
    return static_cast<HRESULT>(0x88760000u | code);
}
constexpr HRESULT D3DStatus(uint32_t code)
{
    return static_cast<HRESULT>(0x08760000u | code);
}

struct Caption
{
    HRESULT hr;
    const wchar_t* name;
};

// The Direct3D 9 result codes and their names less the prefix.
constexpr Caption kCaptions[] = {
    {D3DError(2072), L"WRONGTEXTUREFORMAT"},
    {D3DError(2073), L"UNSUPPORTEDCOLOROPERATION"},
    {D3DError(2074), L"UNSUPPORTEDCOLORARG"},
    {D3DError(2075), L"UNSUPPORTEDALPHAOPERATION"},
    {D3DError(2076), L"UNSUPPORTEDALPHAARG"},
    {D3DError(2077), L"TOOMANYOPERATIONS"},
    {D3DError(2078), L"CONFLICTINGTEXTUREFILTER"},
    {D3DError(2079), L"UNSUPPORTEDFACTORVALUE"},
    {D3DError(2081), L"CONFLICTINGRENDERSTATE"},
    {D3DError(2082), L"UNSUPPORTEDTEXTUREFILTER"},
    {D3DError(2086), L"CONFLICTINGTEXTUREPALETTE"},
    {D3DError(2087), L"DRIVERINTERNALERROR"},
    {D3DError(2150), L"NOTFOUND"},
    {D3DError(2151), L"MOREDATA"},
    {D3DError(2152), L"DEVICELOST"},
    {D3DError(2153), L"DEVICENOTRESET"},
    {D3DError(2154), L"NOTAVAILABLE"},
    {D3DError(2155), L"INVALIDDEVICE"},
    {D3DError(2156), L"INVALIDCALL"},
    {D3DError(2157), L"DRIVERINVALIDCALL"},
    {D3DError(380), L"OUTOFVIDEOMEMORY"},
    {D3DError(540), L"WASSTILLDRAWING"},
    {D3DStatus(2159), L"NOAUTOGEN"},
};

constexpr size_t kTextLength = 1000;
} // namespace

const wchar_t* D3DResultCaption(HRESULT hr)
{
    for (const Caption& caption : kCaptions)
        if (caption.hr == hr)
            return caption.name;
    return L"HRESULT < 0";
}

HRESULT CheckD3DResult(const char* file, HRESULT hr, int line, const wchar_t* callText)
{
    if (hr == S_OK)
        return hr;
    wchar_t wideFile[kTextLength] = {};
    if (file && MultiByteToWideChar(CP_UTF8, 0, file, -1, wideFile, static_cast<int>(kTextLength)) <= 0)
        wideFile[kTextLength - 1] = 0;
    std::wstring text = L"FILE: ";
    text += wideFile;
    text += L"\nLINE: " + std::to_wstring(line) + L"\n\n";
    text += callText ? callText : L"";
    if (text.size() > kTextLength - 1)
        text.resize(kTextLength - 1);
    MessageBoxW(nullptr, text.c_str(), D3DResultCaption(hr), MB_OK);
    return hr;
}

_basic_fstream::_basic_fstream(const char* path, std::ios_base::openmode mode)
{
    char resolved[4096];
    if (path && ResolveGamePathA(path, resolved, sizeof(resolved)))
        open(resolved, mode);
    gReslist.add(path, !is_open());
}
