/*
 * Implements the Direct3D 9 device on top of OpenGL and EGL: its lifetime, loss and reset, the
 * creation of resources, and the binding of targets, streams, indices and declarations. Create
 * runs Init, which makes the root context, the swap chain and the automatic depth surface; a
 * thread that calls in later gets a GL context of its own from BindContextSlow. Public setters
 * check their arguments, take the device's lock or scope and go through internal setters, which
 * move the binding's hold and mark what has become stale. Reset and the destructor use the same
 * internal setters with nullptr, before surfaces are replaced or destroyed.
 */
#include "device_gl.h"

#include "direct3d_gl.h"
#include "logging.h"

#include <atomic>

namespace
{
// Hands a new resource to the caller, or releases it and refuses the call
// when its GL storage could not be made.
template <typename Object, typename Interface> HRESULT HandOut(Object* object, Interface** out)
{
    // The Create methods that end here have already set *out to null, so a refused object leaves
    // null with the caller. Their CDeviceScope is still open at this point and covers the Release
    // as well as the construction.
    if (!object->Valid())
    {
        object->Release();
        return D3DERR_INVALIDCALL;
    }
    *out = object;
    return D3D_OK;
}

// A render target or depth-stencil surface of its own (not a texture level).
HRESULT CreateRenderbuffer(CDevice* device, UINT width, UINT height, D3DFORMAT format,
                           D3DMULTISAMPLE_TYPE multiSample, bool depth, IDirect3DSurface9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The format must be of the kind asked for: a colour format given to CreateDepthStencilSurface
    // is refused, as is a depth format given to CreateRenderTarget.
    const SFormatGL* f = FindFormatGL(format);
    if (!f || f->depth != depth)
        return D3DERR_INVALIDCALL;
    CDeviceScope scope(device);
    // The second argument is null for surfaces the application creates. The device's automatic
    // depth surface passes the device there and is freed through DestroyOwned.
    CSurface* surface = CreateTargetSurface(device, nullptr, width, height, format, multiSample,
                                            depth ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET);
    if (!surface)
        return D3DERR_INVALIDCALL;
    *out = surface;
    return D3D_OK;
}
} // namespace

// This and the two functions below forward to the device, so they can be called where CDevice is
// only forward-declared.
std::recursive_mutex& DeviceMutex(CDevice* device)
{
    return device->Mutex();
}

void DeviceAddRef(CDevice* device)
{
    device->AddRef();
}

void DeviceRelease(CDevice* device)
{
    device->Release();
}

// The counter is atomic and shared by the whole process, so threads working on different devices
// still get distinct numbers. Counting starts at 1.
unsigned long long NextObjectSerial()
{
    static std::atomic<unsigned long long> next{1};
    return next++;
}

// The reference taken on the Direct3D object is given back as the last step of the destructor, so
// the object outlives the device's teardown.
CDevice::CDevice(CDirect3D9* d3d, HWND window, DWORD flags) : m_d3d(d3d), m_window(window), m_flags(flags)
{
    m_d3d->AddRef();
}

// A device whose Init fails is disposed of through Release, so the destructor has to cope with one
// that is only partly built.
CDevice* CDevice::Create(CDirect3D9* d3d, HWND window, DWORD flags, const D3DPRESENT_PARAMETERS& pp)
{
    CDevice* device = new CDevice(d3d, window, flags);
    if (!device->Init(pp))
    {
        device->Release();
        return nullptr;
    }
    return device;
}

// Finds or creates the calling thread's context, makes it current and completes its set-up. The
// thread's own record is tried first, then the m_contexts map, and only then is a new context made
// from m_rootContext. Null means that no context could be created or made current.
SContextGL* CDevice::BindContextSlow()
{
    SThreadGL& thread = ThreadGL();
    SContextGL* ctx = nullptr;
    // The address alone is not enough: a new device may be allocated where a destroyed one stood,
    // and the destructor clears the record of its own thread only. The serial tells the two apart.
    if (thread.lastDevice == this && thread.lastDeviceSerial == m_serial)
        ctx = thread.lastContext;
    else
    {
        const std::thread::id self = std::this_thread::get_id();
        auto found = m_contexts.find(self);
        if (found != m_contexts.end())
            ctx = found->second;
        else
        {
            if (m_rootContext == EGL_NO_CONTEXT)
                return nullptr;
            const EGLContext context = CreateGLContext(m_rootContext);
            if (context == EGL_NO_CONTEXT)
                return nullptr;
            ctx = new SContextGL();
            ctx->context = context;
            m_contexts[self] = ctx;
        }
        thread.lastDevice = this;
        thread.lastDeviceSerial = m_serial;
        thread.lastContext = ctx;
    }
    if (!MakeContextCurrent(ctx->context))
        return nullptr;
    // A zero vertex array marks a context that has not been set up, so this block runs once per
    // context, the root context included. Vertex arrays and framebuffers are not shared between GL
    // contexts, so each context needs its own. Its state groups are then forgotten, because a
    // fresh context holds none of the device's state.
    if (ctx->vertexArray == 0)
    {
        // Per-context set-up: Direct3D's top-left origin and 0..1 depth.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glCreateVertexArrays(1, &ctx->vertexArray);
        glBindVertexArray(ctx->vertexArray);
        glCreateFramebuffers(1, &ctx->drawFramebuffer);
        glCreateFramebuffers(1, &ctx->blitRead);
        glCreateFramebuffers(1, &ctx->blitDraw);
        ctx->ForgetGroups(kAllStateGroups);
    }
    return ctx;
}

bool CDevice::Init(const D3DPRESENT_PARAMETERS& ppIn)
{
    const CDeviceCallLock lock(this);
    m_rootContext = CreateGLContext(EGL_NO_CONTEXT);
    if (m_rootContext == EGL_NO_CONTEXT)
        return false;
    // The root context is entered under the creating thread before BindContext is called.
    // Otherwise the lookup would miss it and make a second context for this thread.
    SContextGL* ctx = new SContextGL();
    ctx->context = m_rootContext;
    m_contexts[std::this_thread::get_id()] = ctx;
    if (!BindContext())
        return false;

    D3DPRESENT_PARAMETERS pp = ppIn;
    m_swapChain = CSwapChain::Create(this, pp, m_window, true);
    if (!m_swapChain)
        return false;
    // The depth surface takes its size and sample type from the chain's own parameters rather than
    // from the caller's, so that it matches the back buffer it is used with.
    pp = m_swapChain->Params();
    if (pp.EnableAutoDepthStencil)
    {
        m_autoDepth =
            CreateTargetSurface(this, this, pp.BackBufferWidth, pp.BackBufferHeight,
                                pp.AutoDepthStencilFormat, pp.MultiSampleType, D3DUSAGE_DEPTHSTENCIL);
        if (!m_autoDepth || !m_autoDepth->IsDepth())
            return false;
    }
    glCreateSamplers(kMaxSamplers, m_samplers);
    glCreateBuffers(1, &m_upVertexBuffer);
    glCreateBuffers(1, &m_upIndexBuffer);
    ResetStateToDefaults();
    return true;
}

CDevice::~CDevice()
{
    {
        const CDeviceCallLock lock(this);
        // If no context can be bound, as when Init could not create the root context, the GL
        // objects are skipped and only the context records are cleaned up.
        if (BindContext())
        {
            // Bound objects go first: their last holder may be the binding.
            for (UINT i = 0; i < kMaxSamplers; ++i)
                SetTexture(i, nullptr);
            for (UINT i = 0; i < kMaxStreams; ++i)
                SetStreamInternal(i, nullptr, 0, 0);
            SetIndicesInternal(nullptr);
            SetDeclarationInternal(nullptr);
            SetVertexShader(nullptr);
            SetPixelShader(nullptr);
            SetRenderTargetInternal(nullptr);
            SetDepthStencilInternal(nullptr);
            // The table has its own hold on these declarations, so clearing the binding above does
            // not destroy them. They are destroyed here, after the device has stopped using them.
            for (auto& entry : m_fvfDeclarations)
                CVertexDeclaration::DestroyOwned(entry.second);
            m_fvfDeclarations.clear();
            DestroyRetired();
            // Either pointer is null when Init stopped before creating that object.
            if (m_autoDepth)
                CSurface::DestroyOwned(m_autoDepth);
            if (m_swapChain)
                CSwapChain::DestroyImplicit(m_swapChain);
            m_shaders.Clear();
            glDeleteSamplers(kMaxSamplers, m_samplers);
            glDeleteBuffers(1, &m_upVertexBuffer);
            glDeleteBuffers(1, &m_upIndexBuffer);
            // Submitted work is finished before the contexts below are destroyed.
            glFinish();
        }
        // The map owns the records of all threads that called in, not just that of the thread
        // running the destructor.
        for (auto& entry : m_contexts)
        {
            DestroyGLContext(entry.second->context);
            delete entry.second;
        }
        m_contexts.clear();
        SThreadGL& thread = ThreadGL();
        if (thread.lastDevice == this)
        {
            thread.lastDevice = nullptr;
            thread.lastContext = nullptr;
        }
    }
    m_d3d->Release();
}

const D3DPRESENT_PARAMETERS& CDevice::PresentParams() const
{
    return m_swapChain->Params();
}

HRESULT D3D9ForceDeviceLost(IDirect3DDevice9* pDevice)
{
    if (!pDevice)
        return D3DERR_INVALIDCALL;
    CDevice* device = static_cast<CDevice*>(pDevice);
    const CDeviceCallLock lock(device);
    device->ForceLost();
    return D3D_OK;
}

// Reading the state also advances it. From Lost, successive calls answer D3DERR_DEVICELOST, then
// D3DERR_DEVICENOTRESET again and again until a Reset succeeds.
HRESULT CDevice::TestCooperativeLevel()
{
    const CDeviceCallLock lock(this);
    switch (m_lostState)
    {
    case ELost::None:
        return D3D_OK;
    case ELost::Lost:
        // The first answer after the loss says lost; the device can then
        // be reset at once.
        m_lostState = ELost::NotReset;
        return D3DERR_DEVICELOST;
    case ELost::NotReset:
        return D3DERR_DEVICENOTRESET;
    }
    return D3D_OK;
}

HRESULT CDevice::GetDirect3D(IDirect3D9** ppD3D9)
{
    if (!ppD3D9)
        return D3DERR_INVALIDCALL;
    m_d3d->AddRef();
    *ppD3D9 = m_d3d;
    return D3D_OK;
}

HRESULT CDevice::GetDeviceCaps(D3DCAPS9* pCaps)
{
    if (!pCaps)
        return D3DERR_INVALIDCALL;
    CDirect3D9::FillCaps(*pCaps, D3DDEVTYPE_HAL);
    return D3D_OK;
}

HRESULT CDevice::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode)
{
    if (iSwapChain != 0)
        return D3DERR_INVALIDCALL;
    return m_d3d->GetAdapterDisplayMode(0, pMode);
}

// The new chain presents to the device's window when the caller names none. The parameters written
// back to the caller are those the chain holds, which may differ from the ones passed in.
HRESULT CDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pp, IDirect3DSwapChain9** pSwapChain)
{
    if (!pp || !pSwapChain)
        return D3DERR_INVALIDCALL;
    *pSwapChain = nullptr;
    CDeviceScope scope(this);
    CSwapChain* chain =
        CSwapChain::Create(this, *pp, pp->hDeviceWindow ? pp->hDeviceWindow : m_window, false);
    if (!chain)
        return D3DERR_INVALIDCALL;
    *pp = chain->Params();
    *pSwapChain = chain;
    return D3D_OK;
}

HRESULT CDevice::GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain)
{
    if (!pSwapChain || iSwapChain != 0)
        return D3DERR_INVALIDCALL;
    m_swapChain->AddRef();
    *pSwapChain = m_swapChain;
    return D3D_OK;
}

// Frees the pair set aside by the previous Reset. Null pointers are skipped and both are cleared,
// so calling it again does nothing.
void CDevice::DestroyRetired()
{
    if (m_retiredDepth)
        CSurface::DestroyOwned(m_retiredDepth);
    if (m_retiredChain)
        CSwapChain::DestroyImplicit(m_retiredChain);
    m_retiredDepth = nullptr;
    m_retiredChain = nullptr;
}

// Unbinds everything, builds a new swap chain and depth surface, and swaps them in only when both
// exist. A failed creation therefore leaves m_swapChain, m_autoDepth and the lost state as they
// were.
HRESULT CDevice::Reset(D3DPRESENT_PARAMETERS* pp)
{
    if (!pp)
        return D3DERR_INVALIDCALL;
    CDeviceScope scope(this);
    // Default-pool resources must be released by the application first. This test comes before any
    // unbinding, so a refusal here leaves the bindings alone.
    if (m_defaultResources > 0)
    {
        LogPrintf(LogLevel::Warning, "Reset: %d default-pool resources are still alive", m_defaultResources);
        // A device that was working stays usable after the refusal. One that was lost reports
        // D3DERR_DEVICENOTRESET from now on, even if TestCooperativeLevel was not called after the
        // loss.
        m_lostState = m_lostState == ELost::None ? ELost::None : ELost::NotReset;
        return D3DERR_INVALIDCALL;
    }
    // Reset unbinds everything and returns all state to its defaults.
    for (UINT i = 0; i < kMaxSamplers; ++i)
        SetTexture(i, nullptr);
    for (UINT i = 0; i < kMaxStreams; ++i)
        SetStreamInternal(i, nullptr, 0, 0);
    SetIndicesInternal(nullptr);
    SetDeclarationInternal(nullptr);
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    SetRenderTargetInternal(nullptr);
    SetDepthStencilInternal(nullptr);

    CSwapChain* chain = CSwapChain::Create(this, *pp, pp->hDeviceWindow ? pp->hDeviceWindow : m_window, true);
    if (!chain)
        return D3DERR_INVALIDCALL;
    CSurface* depth = nullptr;
    if (chain->Params().EnableAutoDepthStencil)
    {
        depth = CreateTargetSurface(this, this, chain->Params().BackBufferWidth,
                                    chain->Params().BackBufferHeight, chain->Params().AutoDepthStencilFormat,
                                    chain->Params().MultiSampleType, D3DUSAGE_DEPTHSTENCIL);
        if (!depth || !depth->IsDepth())
        {
            if (depth)
                CSurface::DestroyOwned(depth);
            CSwapChain::DestroyImplicit(chain);
            return D3DERR_INVALIDCALL;
        }
    }
    // The replaced pair is kept for one more round instead of being destroyed at once. If the
    // first Reset retires pair A, the second destroys A and retires B; the destructor frees
    // whatever pair is left.
    DestroyRetired();
    m_retiredDepth = m_autoDepth;
    m_retiredChain = m_swapChain;
    m_swapChain = chain;
    m_autoDepth = depth;
    if (pp->hDeviceWindow)
        m_window = pp->hDeviceWindow;
    *pp = chain->Params();
    // GL can hand out the name of a deleted object again, so a remembered attachment could seem to
    // match a new surface. The record is cleared in every thread's context, since each has its own
    // framebuffers.
    for (auto& entry : m_contexts)
    {
        entry.second->attachedColor = 0;
        entry.second->attachedDepth = 0;
    }
    ResetStateToDefaults();
    // A scene left open before the Reset does not block the next BeginScene.
    m_inScene = false;
    m_lostState = ELost::None;
    return D3D_OK;
}

// The destination rectangle and the dirty region are not used; the swap chain receives null for
// both.
HRESULT CDevice::Present(const RECT* pSourceRect, const RECT*, HWND hDestWindowOverride, const void*)
{
    return m_swapChain->Present(pSourceRect, nullptr, hDestWindowOverride, nullptr, 0);
}

HRESULT CDevice::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                               IDirect3DSurface9** ppBackBuffer)
{
    if (iSwapChain != 0)
        return D3DERR_INVALIDCALL;
    return m_swapChain->GetBackBuffer(iBackBuffer, Type, ppBackBuffer);
}

HRESULT CDevice::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                               D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE*)
{
    if (!ppTexture)
        return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    // Render targets and depth-stencil textures are accepted in the default pool only. The cube
    // version applies the same rule.
    if ((Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && Pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    CDeviceScope scope(this);
    return HandOut(new CTexture2D(this, Width, Height, Levels, Usage, Format, Pool), ppTexture);
}

HRESULT CDevice::CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                   IDirect3DCubeTexture9** ppCubeTexture, HANDLE*)
{
    if (!ppCubeTexture)
        return D3DERR_INVALIDCALL;
    *ppCubeTexture = nullptr;
    if ((Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && Pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    CDeviceScope scope(this);
    return HandOut(new CCubeTexture(this, EdgeLength, Levels, Usage, Format, Pool), ppCubeTexture);
}

HRESULT CDevice::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                    IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE*)
{
    if (!ppVertexBuffer)
        return D3DERR_INVALIDCALL;
    *ppVertexBuffer = nullptr;
    CDeviceScope scope(this);
    return HandOut(new CVertexBuffer(this, Length, Usage, FVF, Pool), ppVertexBuffer);
}

HRESULT CDevice::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                   IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE*)
{
    if (!ppIndexBuffer)
        return D3DERR_INVALIDCALL;
    *ppIndexBuffer = nullptr;
    if (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32)
        return D3DERR_INVALIDCALL;
    CDeviceScope scope(this);
    return HandOut(new CIndexBuffer(this, Length, Usage, Format, Pool), ppIndexBuffer);
}

// The quality and lockable arguments are ignored, and the format must be a colour one.
HRESULT CDevice::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                                    D3DMULTISAMPLE_TYPE MultiSample, DWORD, BOOL,
                                    IDirect3DSurface9** ppSurface, HANDLE*)
{
    return CreateRenderbuffer(this, Width, Height, Format, MultiSample, false, ppSurface);
}

HRESULT CDevice::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                           D3DMULTISAMPLE_TYPE MultiSample, DWORD, BOOL,
                                           IDirect3DSurface9** ppSurface, HANDLE*)
{
    return CreateRenderbuffer(this, Width, Height, Format, MultiSample, true, ppSurface);
}

HRESULT CDevice::CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                             IDirect3DSurface9** ppSurface, HANDLE*)
{
    if (!ppSurface)
        return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    const SFormatGL* f = FindFormatGL(Format);
    // The size test also refuses formats for which FormatImageSize gives no bytes at these
    // dimensions.
    if (!f || f->depth || Width == 0 || Height == 0 || FormatImageSize(*f, Width, Height) == 0 ||
        Pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    CDeviceScope scope(this);
    if (Pool == D3DPOOL_DEFAULT)
    {
        // A default-pool plain surface is a one-level texture's only level.
        CTexture2D* texture = new CTexture2D(this, Width, Height, 1, 0, Format, Pool);
        if (!texture->Valid())
        {
            texture->Release();
            return D3DERR_INVALIDCALL;
        }
        // The surface is handed out first and the creation reference dropped afterwards, so the
        // texture's lifetime then depends on the surface the caller holds. If GetSurfaceLevel
        // fails, the same Release disposes of the texture.
        const HRESULT hr = texture->GetSurfaceLevel(0, ppSurface);
        texture->Release();
        return hr;
    }
    // The other accepted pools get a surface with no texture behind it. Fields not set here, such
    // as Usage and MultiSampleType, stay zero.
    D3DSURFACE_DESC desc{};
    desc.Format = Format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Pool = Pool;
    desc.Width = Width;
    desc.Height = Height;
    *ppSurface = new CSurface(this, nullptr, nullptr, 0, false, 0, desc);
    return D3D_OK;
}

// Rebind needs the old pointer still in the member, so the assignment has to follow it. A null
// surface unbinds the target.
void CDevice::SetRenderTargetInternal(CSurface* surface)
{
    Rebind(surface, m_renderTarget);
    m_renderTarget = surface;
    ++m_drawStamp;
}

void CDevice::SetDepthStencilInternal(CSurface* surface)
{
    Rebind(surface, m_depthStencil);
    m_depthStencil = surface;
    // The depth and stencil tests are on only with a depth surface.
    MarkStates((1u << kGroupDepth) | (1u << kGroupStencil));
}

HRESULT CDevice::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget)
{
    if (RenderTargetIndex != 0 || !pRenderTarget)
        return D3DERR_INVALIDCALL;
    CSurface* surface = static_cast<CSurface*>(pRenderTarget);
    // A texture level qualifies only if its texture was created with D3DUSAGE_RENDERTARGET. The
    // default-pool plain surfaces above are created with usage 0 and are refused here.
    if (surface->IsDepth() || surface->Kind() == CSurface::EKind::Memory || !surface->Format().renderable ||
        (surface->Kind() == CSurface::EKind::TextureLevel &&
         !(surface->Desc().Usage & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    CDeviceScope scope(this);
    SetRenderTargetInternal(surface);
    // Direct3D resets the viewport and the scissor rectangle to the target.
    m_viewport = D3DVIEWPORT9{0, 0, surface->Desc().Width, surface->Desc().Height, 0.0f, 1.0f};
    m_scissor = RECT{0, 0, LONG(surface->Desc().Width), LONG(surface->Desc().Height)};
    MarkStates((1u << kGroupViewport) | (1u << kGroupScissor));
    MarkInternalUniforms();
    return D3D_OK;
}

HRESULT CDevice::GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget)
{
    if (RenderTargetIndex != 0 || !ppRenderTarget)
        return D3DERR_INVALIDCALL;
    const CDeviceCallLock lock(this);
    *ppRenderTarget = m_renderTarget;
    if (!m_renderTarget)
        return D3DERR_NOTFOUND;
    m_renderTarget->AddRef();
    return D3D_OK;
}

HRESULT CDevice::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil)
{
    CSurface* surface = static_cast<CSurface*>(pNewZStencil);
    // Null is allowed and unbinds the depth surface, unlike in SetRenderTarget, where a null
    // target is refused.
    if (surface && !surface->IsDepth())
        return D3DERR_INVALIDCALL;
    CDeviceScope scope(this);
    SetDepthStencilInternal(surface);
    return D3D_OK;
}

HRESULT CDevice::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface)
{
    if (!ppZStencilSurface)
        return D3DERR_INVALIDCALL;
    const CDeviceCallLock lock(this);
    *ppZStencilSurface = m_depthStencil;
    // With nothing bound the caller gets both a null pointer and D3DERR_NOTFOUND. Otherwise the
    // reference added here belongs to the caller.
    if (!m_depthStencil)
        return D3DERR_NOTFOUND;
    m_depthStencil->AddRef();
    return D3D_OK;
}

HRESULT CDevice::BeginScene()
{
    const CDeviceCallLock lock(this);
    // Between frames an application may have made a GL context of its own
    // current: the thread's record of the current context is read afresh.
    RefreshCurrentContext();
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT CDevice::EndScene()
{
    CDeviceScope scope(this);
    if (!m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = false;
    // Pushes the scene's commands towards the GPU without waiting for them to complete.
    glFlush();
    return D3D_OK;
}

HRESULT CDevice::SetViewport(const D3DVIEWPORT9* pViewport)
{
    if (!pViewport || pViewport->Width == 0 || pViewport->Height == 0)
        return D3DERR_INVALIDCALL;
    const CDeviceCallLock lock(this);
    // The rectangle must lie inside render target 0, as Direct3D 9 checks.
    if (m_renderTarget)
    {
        const D3DSURFACE_DESC& target = m_renderTarget->Desc();
        // The sums are made in 64 bits because 32 would wrap: X = 0xFFFFFFFF with Width = 2 would
        // come to 1 and pass. On a target 256 wide, X = 200 with Width = 100 gives 300 and is
        // refused.
        if (uint64_t(pViewport->X) + pViewport->Width > target.Width ||
            uint64_t(pViewport->Y) + pViewport->Height > target.Height)
            return D3DERR_INVALIDCALL;
    }
    m_viewport = *pViewport;
    MarkStates(1u << kGroupViewport);
    MarkInternalUniforms();
    return D3D_OK;
}

HRESULT CDevice::GetViewport(D3DVIEWPORT9* pViewport)
{
    if (!pViewport)
        return D3DERR_INVALIDCALL;
    const CDeviceCallLock lock(this);
    *pViewport = m_viewport;
    return D3D_OK;
}

HRESULT CDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                         IDirect3DVertexDeclaration9** ppDecl)
{
    if (!ppDecl)
        return D3DERR_INVALIDCALL;
    *ppDecl = nullptr;
    const CDeviceCallLock lock(this);
    CVertexDeclaration* decl = CVertexDeclaration::Create(this, pVertexElements, true);
    if (!decl)
        return D3DERR_INVALIDCALL;
    *ppDecl = decl;
    return D3D_OK;
}

void CDevice::SetDeclarationInternal(CVertexDeclaration* decl)
{
    // Pre-transformed vertices take the internal vertex stage.
    if (!decl || !m_declaration || decl->PreTransformed() != m_declaration->PreTransformed())
        MarkProgram();
    Rebind(decl, m_declaration);
    m_declaration = decl;
    MarkInput();
}

HRESULT CDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl)
{
    const CDeviceCallLock lock(this);
    SetDeclarationInternal(static_cast<CVertexDeclaration*>(pDecl));
    // An explicit declaration replaces the vertex format code, so GetFVF answers 0 from here on.
    m_fvf = 0;
    return D3D_OK;
}

HRESULT CDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl)
{
    if (!ppDecl)
        return D3DERR_INVALIDCALL;
    // Having no declaration bound is not an error here: the caller gets null with D3D_OK.
    const CDeviceCallLock lock(this);
    *ppDecl = m_declaration;
    if (m_declaration)
        m_declaration->AddRef();
    return D3D_OK;
}

// Translates a vertex format code into a declaration and binds it. Each code is translated once
// and kept in m_fvfDeclarations until the device is destroyed. A code that cannot be translated
// leaves the current declaration and m_fvf unchanged.
HRESULT CDevice::SetFVF(DWORD FVF)
{
    const CDeviceCallLock lock(this);
    // Zero clears the remembered code but leaves the bound declaration in place.
    if (FVF == 0)
    {
        m_fvf = 0;
        return D3D_OK;
    }
    auto found = m_fvfDeclarations.find(FVF);
    CVertexDeclaration* decl = nullptr;
    if (found != m_fvfDeclarations.end())
        decl = found->second;
    else
    {
        std::vector<D3DVERTEXELEMENT9> elements;
        if (!ElementsFromFVF(FVF, elements))
        {
            LogPrintf(LogLevel::Error, "SetFVF: vertex format 0x%x is not supported", FVF);
            return D3DERR_INVALIDCALL;
        }
        decl = CVertexDeclaration::Create(this, elements.data(), false);
        if (!decl)
            return D3DERR_INVALIDCALL;
        decl->Bind(); // the table's own hold
        m_fvfDeclarations[FVF] = decl;
    }
    SetDeclarationInternal(decl);
    // Set after the declaration is bound, so that GetFVF reports a code only when its declaration
    // is in use.
    m_fvf = FVF;
    return D3D_OK;
}

HRESULT CDevice::GetFVF(DWORD* pFVF)
{
    if (!pFVF)
        return D3DERR_INVALIDCALL;
    *pFVF = m_fvf;
    return D3D_OK;
}

// The stream index is not checked here; SetStreamSource does that, and the loops in Reset and the
// destructor stay below kMaxStreams. Rebind must run before the slot is overwritten, because it
// reads the old buffer from it.
void CDevice::SetStreamInternal(UINT stream, CVertexBuffer* buffer, UINT offset, UINT stride)
{
    Rebind(buffer, m_streams[stream].buffer);
    m_streams[stream] = SStream{buffer, offset, stride};
    MarkInput();
}

HRESULT CDevice::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                 UINT Stride)
{
    if (StreamNumber >= kMaxStreams)
        return D3DERR_INVALIDCALL;
    const CDeviceCallLock lock(this);
    // A null buffer is accepted and empties the stream. Offset and stride are stored as given.
    SetStreamInternal(StreamNumber, static_cast<CVertexBuffer*>(pStreamData), OffsetInBytes, Stride);
    return D3D_OK;
}

// Follows the same order as the other bindings: the hold moves first, then the pointer, and the
// input is marked stale. Null unbinds the index buffer.
void CDevice::SetIndicesInternal(CIndexBuffer* buffer)
{
    Rebind(buffer, m_indices);
    m_indices = buffer;
    MarkInput();
}

HRESULT CDevice::SetIndices(IDirect3DIndexBuffer9* pIndexData)
{
    const CDeviceCallLock lock(this);
    SetIndicesInternal(static_cast<CIndexBuffer*>(pIndexData));
    return D3D_OK;
}
