/*
 * Answers Direct3D 9's questions about a single adapter, number 0, and starts devices on it.
 * Direct3DCreate9 yields an object only after a private GL context has reported version 4.5 or
 * later; the renderer name and sample limit read there are kept for the identifier and the
 * multisample check. Mode queries ask SDL afresh on each call, format checks go through
 * FindFormatGL, and the caps are set from constants. CreateDevice hands over to CDevice::Create
 * and, on success, copies the parameters in force back to the caller.
 */
#include "direct3d_gl.h"

#include "context_egl.h"
#include "device_gl.h"
#include "format_gl.h"
#include "logging.h"
#include "win32_sdl.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Rebuilt on every call, in SDL's order. An index from EnumAdapterModes counts into this list, so
// it agrees with GetAdapterModeCount only while the display's modes stay the same.
std::vector<D3DDISPLAYMODE> DisplayModes()
{
    std::vector<D3DDISPLAYMODE> modes;
    // The window layer owns SDL's video and its lock.
    if (Win32InitVideo() && !Win32IsHeadless())
    {
        // Held to the end of the block, so the count and the modes read by index belong together.
        CWin32VideoLock video;
        const int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i)
        {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0)
            {
                // SDL gives a refresh rate of 0 when it is unspecified; 60 stands in, so 1920x1080
                // at 0 merges with a real 1920x1080 at 60.
                const D3DDISPLAYMODE mode{UINT(m.w), UINT(m.h), UINT(m.refresh_rate ? m.refresh_rate : 60),
                                          D3DFMT_X8R8G8B8};
                // SDL can list a size and rate once per pixel format. The format is dropped here,
                // so such entries would otherwise repeat.
                bool seen = false;
                for (const D3DDISPLAYMODE& e : modes)
                    seen = seen || (e.Width == mode.Width && e.Height == mode.Height &&
                                    e.RefreshRate == mode.RefreshRate);
                if (!seen)
                    modes.push_back(mode);
            }
        }
    }
    // Reached when headless, without video, or when SDL gave no usable mode: callers can rely on a
    // list that is never empty.
    if (modes.empty())
    {
        modes.push_back({640, 480, 60, D3DFMT_X8R8G8B8});
        modes.push_back({800, 600, 60, D3DFMT_X8R8G8B8});
        modes.push_back({1024, 768, 60, D3DFMT_X8R8G8B8});
    }
    return modes;
}

bool ValidAdapter(UINT adapter, D3DDEVTYPE type)
{
    return adapter == 0 && (type == D3DDEVTYPE_HAL || type == D3DDEVTYPE_REF);
}
} // namespace

IDirect3D9* Direct3DCreate9(UINT SDKVersion)
{
    if (SDKVersion != D3D_SDK_VERSION)
    {
        LogPrintf(LogLevel::Error, "Direct3DCreate9: SDK version %u is not %u", SDKVersion, D3D_SDK_VERSION);
        return nullptr;
    }
    return CDirect3D9::Create();
}

CDirect3D9* CDirect3D9::Create()
{
    // The private context proves that GL 4.5 core is there and names it.
    GLint major = 0, minor = 0, samples = 0;
    std::string name = "unknown";
    // The GL queries need the context current, so they run inside the callback; the string is
    // copied there too, as GL owns the original.
    if (!RunOnPrivateContext(
            [&]
            {
                glGetIntegerv(GL_MAJOR_VERSION, &major);
                glGetIntegerv(GL_MINOR_VERSION, &minor);
                glGetIntegerv(GL_MAX_SAMPLES, &samples);
                if (const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER)))
                    name = renderer;
            }))
        return nullptr;
    // 4.5 gives 45 and passes, 4.4 gives 44 and fails. Queries that left the zeros in place are
    // refused as well.
    if (major * 10 + minor < 45)
    {
        LogPrintf(LogLevel::Error, "Direct3DCreate9: OpenGL %d.%d is older than 4.5", major, minor);
        return nullptr;
    }
    CDirect3D9* d3d = new CDirect3D9();
    d3d->m_renderer = "OpenGL 4.5 core: " + name;
    d3d->m_maxSamples = samples;
    return d3d;
}

HRESULT CDirect3D9::GetAdapterIdentifier(UINT Adapter, DWORD, D3DADAPTER_IDENTIFIER9* pIdentifier)
{
    if (Adapter != 0 || !pIdentifier)
        return D3DERR_INVALIDCALL;
    // Fields not written below, such as the vendor and device ids, read as zero. snprintf cuts a
    // long renderer name to fit and still terminates it.
    std::memset(pIdentifier, 0, sizeof(*pIdentifier));
    std::snprintf(pIdentifier->Driver, sizeof(pIdentifier->Driver), "%s", "platform_d3d9");
    std::snprintf(pIdentifier->Description, sizeof(pIdentifier->Description), "%s", m_renderer.c_str());
    std::snprintf(pIdentifier->DeviceName, sizeof(pIdentifier->DeviceName), "%s", "\\\\.\\DISPLAY1");
    return D3D_OK;
}

UINT CDirect3D9::GetAdapterModeCount(UINT Adapter, D3DFORMAT Format)
{
    // The format only decides between zero and the full list; the modes themselves are not
    // filtered by it.
    if (Adapter != 0 || !IsBackBufferFormat(Format))
        return 0;
    return UINT(DisplayModes().size());
}

HRESULT CDirect3D9::EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode)
{
    if (Adapter != 0 || !pMode || !IsBackBufferFormat(Format))
        return D3DERR_INVALIDCALL;
    const std::vector<D3DDISPLAYMODE> modes = DisplayModes();
    // With the three fallback modes, index 2 is the last and 3 is refused.
    if (Mode >= modes.size())
        return D3DERR_INVALIDCALL;
    *pMode = modes[Mode];
    pMode->Format = Format;
    return D3D_OK;
}

HRESULT CDirect3D9::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode)
{
    if (Adapter != 0 || !pMode)
        return D3DERR_INVALIDCALL;
    // Reports the desktop's mode, not one a fullscreen window may have set. Headless, or when SDL
    // fails, it falls through to 1024x768, so valid arguments always succeed.
    if (Win32InitVideo() && !Win32IsHeadless())
    {
        CWin32VideoLock video;
        SDL_DisplayMode m;
        if (SDL_GetDesktopDisplayMode(0, &m) == 0 && m.w > 0 && m.h > 0)
        {
            *pMode = {UINT(m.w), UINT(m.h), UINT(m.refresh_rate ? m.refresh_rate : 60), D3DFMT_X8R8G8B8};
            return D3D_OK;
        }
    }
    *pMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
    return D3D_OK;
}

bool CDirect3D9::IsBackBufferFormat(D3DFORMAT format)
{
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5;
}

HRESULT CDirect3D9::CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                    D3DFORMAT BackBufferFormat, BOOL)
{
    if (!ValidAdapter(Adapter, DevType))
        return D3DERR_INVALIDCALL;
    // A display mode has no alpha, so A8R8G8B8 is refused here though it is accepted as a back
    // buffer format below.
    if (!IsBackBufferFormat(AdapterFormat) || AdapterFormat == D3DFMT_A8R8G8B8)
        return D3DERR_NOTAVAILABLE;
    // D3DFMT_UNKNOWN asks for the display's own format and passes. The two formats need not match:
    // an R5G6B5 adapter with an A8R8G8B8 back buffer is accepted.
    if (BackBufferFormat != D3DFMT_UNKNOWN && !IsBackBufferFormat(BackBufferFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT CDirect3D9::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT, DWORD Usage,
                                      D3DRESOURCETYPE RType, D3DFORMAT CheckFormat)
{
    if (!ValidAdapter(Adapter, DeviceType))
        return D3DERR_INVALIDCALL;
    const SFormatGL* f = FindFormatGL(CheckFormat);
    if (!f)
        return D3DERR_NOTAVAILABLE;
    if (RType == D3DRTYPE_VOLUME || RType == D3DRTYPE_VOLUMETEXTURE)
        return D3DERR_NOTAVAILABLE;
    if ((Usage & D3DUSAGE_DEPTHSTENCIL) && !f->depth)
        return D3DERR_NOTAVAILABLE;
    // A depth format asked for without the depth usage passes only as a plain surface; a depth
    // texture has to be requested with D3DUSAGE_DEPTHSTENCIL.
    if (!(Usage & D3DUSAGE_DEPTHSTENCIL) && f->depth && RType != D3DRTYPE_SURFACE)
        return D3DERR_NOTAVAILABLE;
    if ((Usage & D3DUSAGE_RENDERTARGET) && (f->depth || !f->renderable))
        return D3DERR_NOTAVAILABLE;
    if ((Usage & D3DUSAGE_AUTOGENMIPMAP) && f->compressed)
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT CDirect3D9::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                               BOOL, D3DMULTISAMPLE_TYPE MultiSampleType,
                                               DWORD* pQualityLevels)
{
    if (!ValidAdapter(Adapter, DeviceType))
        return D3DERR_INVALIDCALL;
    const SFormatGL* f = FindFormatGL(SurfaceFormat);
    // The enum's values from 2 up are sample counts, so they compare directly with GL's limit:
    // with a limit of 8, types 2 to 8 pass and 16 fails. D3DMULTISAMPLE_NONMASKABLE is 1 and is
    // refused.
    const bool ok = f && f->renderable && !f->compressed &&
                    (MultiSampleType == D3DMULTISAMPLE_NONE ||
                     (MultiSampleType >= D3DMULTISAMPLE_2_SAMPLES && int(MultiSampleType) <= m_maxSamples));
    // Written on refusal too, as 0; one level means that quality 0 is the sole choice. An invalid
    // adapter or type returns earlier and leaves it untouched.
    if (pQualityLevels)
        *pQualityLevels = ok ? 1 : 0;
    return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT CDirect3D9::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT,
                                           D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat)
{
    if (!ValidAdapter(Adapter, DeviceType))
        return D3DERR_INVALIDCALL;
    const SFormatGL* colour = FindFormatGL(RenderTargetFormat);
    const SFormatGL* depth = FindFormatGL(DepthStencilFormat);
    // Any known colour format pairs with any known depth format; no sizes in bits are compared.
    if (!colour || colour->depth || !depth || !depth->depth)
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

void CDirect3D9::FillCaps(D3DCAPS9& caps, D3DDEVTYPE type)
{
    // Whatever is not set below stays zero, which tells the application that the feature is
    // absent.
    std::memset(&caps, 0, sizeof(caps));
    caps.DeviceType = type;
    caps.AdapterOrdinal = 0;
    caps.Caps2 = D3DCAPS2_CANAUTOGENMIPMAP;
    caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE | D3DDEVCAPS_HWRASTERIZATION;
    caps.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
    caps.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP |
                       D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    caps.CubeTextureCaps = caps.TextureCaps;
    caps.MaxTextureWidth = 16384;
    caps.MaxTextureHeight = 16384;
    caps.MaxAnisotropy = 16;
    caps.MaxSimultaneousTextures = 8;
    // The same constant sizes the device's stream array, so the advertised limit follows it.
    caps.MaxStreams = kMaxStreams;
    caps.MaxStreamStride = 255;
    caps.MaxPrimitiveCount = 0xFFFFFF;
    caps.MaxVertexIndex = 0xFFFFFF;
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.MaxVertexShaderConst = 256;
    caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps.NumSimultaneousRTs = 1;
}

HRESULT CDirect3D9::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps)
{
    if (!ValidAdapter(Adapter, DeviceType) || !pCaps)
        return D3DERR_INVALIDCALL;
    FillCaps(*pCaps, DeviceType);
    return D3D_OK;
}

HMONITOR CDirect3D9::GetAdapterMonitor(UINT Adapter)
{
    if (Adapter != 0)
        return nullptr;
    HMONITOR monitor = Win32MonitorFromDisplay(0);
    // Adapter 0 gets a non-null handle even when the window layer has no monitor to name.
    return monitor ? monitor : reinterpret_cast<HMONITOR>(uintptr_t(1));
}

HRESULT CDirect3D9::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                 D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** ppReturnedDeviceInterface)
{
    // Checked apart from the other arguments so that the result can be cleared first: every later
    // failure leaves the caller with null.
    if (!ppReturnedDeviceInterface)
        return D3DERR_INVALIDCALL;
    *ppReturnedDeviceInterface = nullptr;
    if (!ValidAdapter(Adapter, DeviceType) || !pp)
        return D3DERR_INVALIDCALL;
    // The presentation parameters' window wins; the focus window serves only when that one is
    // null.
    const HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : hFocusWindow;
    CDevice* device = CDevice::Create(this, window, BehaviorFlags, *pp);
    if (!device)
        return D3DERR_NOTAVAILABLE;
    // Sizes filled in (a windowed 0 takes the window's size) go back.
    *pp = device->PresentParams();
    *ppReturnedDeviceInterface = device;
    return D3D_OK;
}
