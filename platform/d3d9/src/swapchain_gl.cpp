// Swap chains and presentation.
#include "device_gl.h"
#include "direct3d_gl.h"
#include "logging.h"
#include "win32_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

CSwapChain* CSwapChain::Create(CDevice* device, const D3DPRESENT_PARAMETERS& ppIn, HWND window, bool implicit)
{
    D3DPRESENT_PARAMETERS pp = ppIn;
    if (pp.BackBufferFormat == D3DFMT_UNKNOWN)
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (!CDirect3D9::IsBackBufferFormat(pp.BackBufferFormat))
    {
        LogPrintf(LogLevel::Error, "CreateDevice: back buffer format %d is not supported",
                  int(pp.BackBufferFormat));
        return nullptr;
    }
    if ((pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) && window)
    {
        // A windowed chain of size 0 takes the window's client size.
        if (SDL_Window* sdlWindow = Win32GetSDLWindow(window))
        {
            CWin32VideoLock video;
            int w = 0, h = 0;
            SDL_GetWindowSize(sdlWindow, &w, &h);
            if (pp.BackBufferWidth == 0 && w > 0)
                pp.BackBufferWidth = UINT(w);
            if (pp.BackBufferHeight == 0 && h > 0)
                pp.BackBufferHeight = UINT(h);
        }
    }
    if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0)
    {
        // Without a window the display's size is taken.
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
    // An additional chain's back buffer keeps the chain alive while bound.
    IUnknown* container = implicit ? static_cast<IUnknown*>(device) : static_cast<IUnknown*>(chain);
    IBindable* bind = implicit ? nullptr : static_cast<IBindable*>(chain);
    chain->m_backBuffer =
        CreateTargetSurface(device, container, pp.BackBufferWidth, pp.BackBufferHeight, pp.BackBufferFormat,
                            pp.MultiSampleType, D3DUSAGE_RENDERTARGET, bind);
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

HRESULT CSwapChain::Present(const RECT* pSourceRect, const RECT*, HWND hDestWindowOverride, const void*,
                            DWORD)
{
    return m_device->PresentSurface(*this, pSourceRect, hDestWindowOverride ? hDestWindowOverride : m_window);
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

HRESULT CDevice::PresentSurface(CSwapChain& chain, const RECT* sourceRect, HWND window)
{
    CDeviceScope scope(this);
    if (m_lostState != ELost::None)
        return D3DERR_DEVICELOST;
    CSurface* backBuffer = chain.BackBuffer();
    if (!backBuffer)
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& desc = backBuffer->Desc();
    RECT source{0, 0, LONG(desc.Width), LONG(desc.Height)};
    if (sourceRect)
    {
        source = RECT{std::max(0, int(sourceRect->left)), std::max(0, int(sourceRect->top)),
                      std::min(LONG(desc.Width), sourceRect->right),
                      std::min(LONG(desc.Height), sourceRect->bottom)};
        if (source.right <= source.left || source.bottom <= source.top)
            return D3DERR_INVALIDCALL;
    }
    SDL_Window* sdlWindow = window ? Win32GetSDLWindow(window) : nullptr;
    if (!sdlWindow)
    {
        // No window to show it in (headless device): the frame stays in
        // the back buffer.
        glFlush();
        return D3D_OK;
    }
    // A window surface shows only the chain's own window; a multisampled
    // back buffer cannot be resolved and mirrored in one blit.
    SContextGL* ctx = scope.Context();
    if (ctx && window == chain.Window() && backBuffer->Samples() == 0 &&
        PresentThroughWindowSurface(*ctx, chain, source))
        return D3D_OK;
    return PresentByReadBack(backBuffer, source, sdlWindow);
}

bool CDevice::PresentThroughWindowSurface(SContextGL& ctx, CSwapChain& chain, const RECT& source)
{
    // The window stays while it is drawn to (looked up again under the lock:
    // another thread may have destroyed it since).
    CWin32VideoLock video;
    SDL_Window* window = Win32GetSDLWindow(chain.Window());
    bool hasAlpha = false;
    const EGLSurface surface = chain.WindowSurface().For(window, hasAlpha);
    if (surface == EGL_NO_SURFACE)
        return false;
    EGLint width = 0, height = 0;
    chain.WindowSurface().Size(window, width, height);
    BindBlitSurfaces(ctx, chain.BackBuffer(), nullptr);
    const EGLint interval = chain.Params().PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
    return SwapThroughWindowSurface(
        ctx.context, surface, interval,
        [&]
        {
            // The window's frame buffer is bound, and blitted to through the
            // bindings, so that the GL driver takes the surface's buffer of
            // this frame; a context first made current without a surface
            // has no draw buffer in it.
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, ctx.blitRead);
            ctx.drawFramebufferBound = false;
            glDrawBuffer(GL_BACK);
            glDisable(GL_SCISSOR_TEST);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // The back buffer keeps its top row first, the window's frame
            // buffer last: the blit mirrors the rows (and scales the source
            // to the window, as Direct3D does). A software GL stores a
            // window's rows top row first too, so a whole frame of the
            // window's size in the window's byte order (see
            // KeptInTransferOrder) is copied as it is, not drawn.
            glBlitFramebuffer(source.left, source.top, source.right, source.bottom, 0, height, width, 0,
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
            if (hasAlpha)
            {
                // Windows show no alpha.
                glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
                glClearColor(0, 0, 0, 1);
                glClear(GL_COLOR_BUFFER_BIT);
            }
            ctx.ForgetGroups((1u << kGroupScissor) | (1u << kGroupRaster));
        });
}

HRESULT CDevice::PresentByReadBack(CSurface* backBuffer, const RECT& source, SDL_Window* sdlWindow)
{
    // The frame is read back and copied into the window's surface: one
    // path for every window, any thread and any number of swap chains.
    const UINT w = UINT(source.right - source.left), h = UINT(source.bottom - source.top);
    std::vector<uint32_t> pixels(size_t(w) * h);
    const SFormatGL* argb = FindFormatGL(D3DFMT_A8R8G8B8);
    if (backBuffer->Format().format == D3DFMT_R5G6B5)
    {
        std::vector<uint16_t> packed(size_t(w) * h);
        if (!backBuffer->Read(source, reinterpret_cast<uint8_t*>(packed.data()), size_t(w) * 2))
            return D3DERR_DRIVERINTERNALERROR;
        for (size_t i = 0; i < packed.size(); ++i)
        {
            const uint32_t r = (packed[i] >> 11) & 31, g = (packed[i] >> 5) & 63, b = packed[i] & 31;
            pixels[i] = 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) |
                        ((b << 3) | (b >> 2));
        }
    }
    else if (!backBuffer->Read(source, reinterpret_cast<uint8_t*>(pixels.data()),
                               size_t(w) * argb->bytesPerUnit))
        return D3DERR_DRIVERINTERNALERROR;
    for (uint32_t& p : pixels)
        p |= 0xFF000000u; // windows show no alpha
    CWin32VideoLock video;
    // The window's surface must be plain memory: SDL would otherwise back
    // it with a renderer of its own, which takes its GL context for still
    // current and sets its pixel-store and texture state in the layer's.
    static const bool s_plainSurfaces = SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    (void)s_plainSurfaces;
    SDL_Surface* target = SDL_GetWindowSurface(sdlWindow);
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), int(w), int(h), 32, int(w * 4),
                                                            SDL_PIXELFORMAT_ARGB8888);
    if (!target || !frame)
    {
        static bool logged = false;
        if (!logged)
            LogPrintf(LogLevel::Error, "Present: the window has no surface to show the frame in: %s",
                      SDL_GetError());
        logged = true;
        if (frame)
            SDL_FreeSurface(frame);
        return D3DERR_DRIVERINTERNALERROR;
    }
    SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
    if (target->w == int(w) && target->h == int(h))
        SDL_BlitSurface(frame, nullptr, target, nullptr);
    else
        SDL_BlitScaled(frame, nullptr, target, nullptr);
    SDL_FreeSurface(frame);
    SDL_UpdateWindowSurface(sdlWindow);
    return D3D_OK;
}
