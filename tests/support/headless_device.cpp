/*
 * Creates a Direct3D 9 device without a window and copies what was drawn into vectors of 32-bit
 * pixels. The constructor makes the Direct3D object and then the device; Close lets them go in the
 * opposite order, and the destructor calls it too. The read-back functions fetch a surface, hand
 * it to ReadTarget and release it again, so that reading adds nothing to the count Close returns.
 * A failure shows only as a null device or an empty vector, which callers have to test for.
 */
#include "headless_device.h"

#include <cstring>

D3DPRESENT_PARAMETERS HeadlessPresentParameters(UINT width, UINT height, bool autoDepth)
{
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = autoDepth ? TRUE : FALSE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return pp;
}

CHeadlessDevice::CHeadlessDevice(UINT width, UINT height, DWORD flags, bool autoDepth)
{
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d)
        return;
    params = HeadlessPresentParameters(width, height, autoDepth);
    // CreateDevice may write to the parameters it is given, so it gets a copy and params stays as
    // requested for a later Reset.
    D3DPRESENT_PARAMETERS pp = params;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, flags, &pp, &device)))
        device = nullptr;
}

CHeadlessDevice::~CHeadlessDevice()
{
    Close();
}

ULONG CHeadlessDevice::Close()
{
    ULONG left = 0;
    if (device)
        left = device->Release();
    // The cleared pointers make the destructor's call do nothing after an explicit Close.
    device = nullptr;
    if (d3d)
        d3d->Release();
    d3d = nullptr;
    return left;
}

std::vector<uint32_t> ReadTarget(IDirect3DDevice9* device, IDirect3DSurface9* target)
{
    std::vector<uint32_t> pixels;
    if (!device || !target)
        return pixels;
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData needs a system-memory surface of the target's own size and format, so
    // all three come from its description.
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                   &copy, nullptr)))
        return pixels;
    if (SUCCEEDED(device->GetRenderTargetData(target, copy)))
    {
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        {
            pixels.resize(size_t(desc.Width) * desc.Height);
            // Rows are copied one at a time because Pitch may be larger than a row's width * 4
            // bytes. The 4 also means that the target must have 32-bit pixels.
            for (UINT y = 0; y < desc.Height; ++y)
                std::memcpy(&pixels[size_t(y) * desc.Width],
                            static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                            size_t(desc.Width) * 4);
            copy->UnlockRect();
        }
    }
    copy->Release();
    return pixels;
}

std::vector<uint32_t> ReadBackBuffer(IDirect3DDevice9* device)
{
    IDirect3DSurface9* back = nullptr;
    if (!device || FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
        return {};
    std::vector<uint32_t> pixels = ReadTarget(device, back);
    back->Release();
    return pixels;
}

std::vector<uint32_t> ReadTextureLevel(IDirect3DDevice9* device, IDirect3DTexture9* texture, UINT level)
{
    IDirect3DSurface9* surface = nullptr;
    if (!texture || FAILED(texture->GetSurfaceLevel(level, &surface)))
        return {};
    std::vector<uint32_t> pixels = ReadTarget(device, surface);
    surface->Release();
    return pixels;
}
