// Swap chains and presentation.
#include "device_gl.h"
#include "direct3d_gl.h"
#include "logging.h"

CSwapChain* CSwapChain::Create(CDevice* device, const D3DPRESENT_PARAMETERS& ppIn, HWND window, bool implicit)
{
    D3DPRESENT_PARAMETERS pp = ppIn;
    if (pp.BackBufferFormat == D3DFMT_UNKNOWN)
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (!CDirect3D9::IsBackBufferFormat(pp.BackBufferFormat))
    {
        LogPrintf(LogLevel::Error, "CreateDevice: back buffer format %d is not supported", int(pp.BackBufferFormat));
        return nullptr;
    }
    if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0)
    {
        // A windowed chain of size 0 takes the display's size when the
        // window's cannot be known.
        D3DDISPLAYMODE mode{};
        device->Direct3D()->GetAdapterDisplayMode(0, &mode);
        if (pp.BackBufferWidth == 0)
            pp.BackBufferWidth = mode.Width;
        if (pp.BackBufferHeight == 0)
            pp.BackBufferHeight = mode.Height;
    }
    if (pp.BackBufferCount == 0)
        pp.BackBufferCount = 1;
    CSwapChain* chain = new CSwapChain(device, implicit);
    chain->m_params = pp;
    chain->m_window = window;
    IUnknown* container = implicit ? static_cast<IUnknown*>(device) : static_cast<IUnknown*>(chain);
    chain->m_backBuffer = CreateRenderbufferSurface(device, container, pp.BackBufferWidth, pp.BackBufferHeight,
                                                    pp.BackBufferFormat, pp.MultiSampleType, D3DUSAGE_RENDERTARGET);
    if (!chain->m_backBuffer)
    {
        if (implicit)
            delete chain;
        else
            chain->Release();
        return nullptr;
    }
    return chain;
}

CSwapChain::~CSwapChain()
{
    if (m_backBuffer)
        CSurface::DestroyOwned(m_backBuffer);
}

ULONG CSwapChain::AddRef()
{
    return m_implicit ? m_device->AddRef() : TResource::AddRef();
}

ULONG CSwapChain::Release()
{
    return m_implicit ? m_device->Release() : TResource::Release();
}

HRESULT CSwapChain::Present(const RECT* pSourceRect, const RECT*, HWND hDestWindowOverride, const void*, DWORD)
{
    return m_device->PresentSurface(m_backBuffer, pSourceRect, hDestWindowOverride ? hDestWindowOverride : m_window);
}

HRESULT CSwapChain::GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE, IDirect3DSurface9** ppBackBuffer)
{
    if (!ppBackBuffer || iBackBuffer != 0)
        return D3DERR_INVALIDCALL;
    m_backBuffer->AddRef();
    *ppBackBuffer = m_backBuffer;
    return D3D_OK;
}

HRESULT CSwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters)
{
    if (!pPresentationParameters)
        return D3DERR_INVALIDCALL;
    *pPresentationParameters = m_params;
    return D3D_OK;
}

HRESULT CSwapChain::GetDevice(IDirect3DDevice9** ppDevice)
{
    if (!ppDevice)
        return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *ppDevice = m_device;
    return D3D_OK;
}

HRESULT CDevice::PresentSurface(CSurface* backBuffer, const RECT*, HWND)
{
    CDeviceScope scope(this);
    if (m_lostState != ELost::None)
        return D3DERR_DEVICELOST;
    if (!backBuffer)
        return D3DERR_INVALIDCALL;
    // No window is shown yet: the frame stays in the back buffer.
    glFlush();
    return D3D_OK;
}
