// The engine's allocator-presenter: the device's render target as the
// renderer's surfaces, a render-target texture that keeps the latest frame.
#include "TextureRenderer.h"

#include <algorithm>
#include <new>

namespace
{

// More surfaces than this are not asked for by any renderer; the array is
// refused rather than tried.
constexpr DWORD kMaxSurfaces = 4096;

// Bytes per pixel, with 0 for a format not listed.
unsigned PitchOf(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 4;
    case D3DFMT_R8G8B8:
        return 3;
    default:
        return 0;
    }
}

// 640 gives 1024, 1024 stays, and 0 gives 1. The bound at 0x80000000 ends the loop for larger
// values, where another shift would make p zero and the loop endless.
DWORD NextPowerOfTwo(DWORD v)
{
    DWORD p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

// The lock for one call, on top of the hold a GetSurface may have left.
class CLockScope
{
  public:
    // A critical section can be entered again by the thread that owns it, so this nests inside a
    // hold left by GetSurface, and the destructor undoes only this one entry.
    explicit CLockScope(CRITICAL_SECTION* lock) : m_lock(lock) { EnterCriticalSection(m_lock); }
    ~CLockScope() { LeaveCriticalSection(m_lock); }
    // A copy would leave the section a second time.
    CLockScope(const CLockScope&) = delete;
    CLockScope& operator=(const CLockScope&) = delete;

  private:
    CRITICAL_SECTION* m_lock;
};

} // namespace

// The count starts at 1 for the creator, who gives it up with Release. The device is referenced
// for the object's whole life.
TextureRenderer::TextureRenderer(IDirect3DDevice9* device, unsigned adapter)
    : m_cRef(1), m_pDevice(device), m_pTexture(nullptr), m_ppSurfaces(nullptr), m_nSurfaces(0),
      m_nAdapter(adapter), m_pNotify(nullptr), m_nWidth(0), m_nHeight(0), m_nPitch(0), m_bPresenting(false),
      m_Format(D3DFMT_UNKNOWN), m_Lock{}, m_nPresented(0), m_bLockHeld(false)
{
    if (m_pDevice)
        m_pDevice->AddRef();
    InitializeCriticalSection(&m_Lock);
}

TextureRenderer::~TextureRenderer()
{
    // Whatever the renderer did not terminate goes too.
    ReleaseSurfaces();
    // Surfaces and texture go before the device reference that they were made with.
    delete[] m_ppSurfaces;
    if (m_pTexture)
        m_pTexture->Release();
    DeleteCriticalSection(&m_Lock);
    if (m_pDevice)
        m_pDevice->Release();
}

HRESULT TextureRenderer::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // IUnknown is answered with the allocator's pointer each time, since COM compares that pointer
    // to tell whether two interfaces belong to one object.
    if (riid == IID_IVMRSurfaceAllocator9 || riid == IID_IUnknown)
        *ppv = static_cast<IVMRSurfaceAllocator9*>(this);
    else if (riid == IID_IVMRImagePresenter9)
        *ppv = static_cast<IVMRImagePresenter9*>(this);
    else
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG TextureRenderer::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG TextureRenderer::Release()
{
    // The result is kept in a local because the member is gone after the delete.
    const LONG left = InterlockedDecrement(&m_cRef);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

// Powers of two come first, then the square: with both limits 640 x 480 becomes 1024 x 512 and
// then 1024 x 1024. The larger of two powers of two is itself one, so the second step keeps the
// first limit.
void TextureRenderer::FitToTextureCaps(DWORD textureCaps, DWORD* width, DWORD* height)
{
    if (textureCaps & D3DPTEXTURECAPS_POW2)
    {
        *width = NextPowerOfTwo(*width);
        *height = NextPowerOfTwo(*height);
    }
    if (textureCaps & D3DPTEXTURECAPS_SQUAREONLY)
        *width = *height = std::max(*width, *height);
}

// Gives up the references but keeps the array and its count, so that FillSurfaces can fill the
// same slots after a reset. Emptied slots make a second call harmless. Except in the destructor,
// the callers hold the lock.
void TextureRenderer::ReleaseSurfaces()
{
    for (unsigned i = 0; m_ppSurfaces && i < m_nSurfaces; ++i)
        if (m_ppSurfaces[i])
        {
            m_ppSurfaces[i]->Release();
            m_ppSurfaces[i] = nullptr;
        }
}

HRESULT TextureRenderer::FillSurfaces()
{
    ReleaseSurfaces();
    for (unsigned i = 0; i < m_nSurfaces; ++i)
    {
        // Every slot gets the same surface, the device's current render target 0, with a reference
        // of its own. On a failure the slots already filled stay so, and the callers release them.
        const HRESULT hr = m_pDevice->GetRenderTarget(0, &m_ppSurfaces[i]);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// A failure is not reported but leaves the texture null; PresentImage then skips its copies and
// GetLatestFrame hands out null. The default pool is required for a render target, which is why
// OnLostDevice has to release it before a reset.
void TextureRenderer::CreateTexture()
{
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = nullptr;
    if (FAILED(m_pDevice->CreateTexture(m_nWidth, m_nHeight, 1, D3DUSAGE_RENDERTARGET, m_Format,
                                        D3DPOOL_DEFAULT, &m_pTexture, nullptr)))
        m_pTexture = nullptr;
}

HRESULT TextureRenderer::InitializeDevice(DWORD_PTR userId, VMR9AllocationInfo* info, DWORD* count)
{
    (void)userId;
    if (!count || !info)
        return E_POINTER;
    if (!m_pDevice)
        return E_FAIL;
    CLockScope lock(&m_Lock);
    // A second initialisation replaces the first.
    ReleaseSurfaces();
    delete[] m_ppSurfaces;
    m_ppSurfaces = nullptr;
    m_nSurfaces = 0;
    // By now the earlier array is gone, so a refused count leaves the object without surfaces.
    if (*count > kMaxSurfaces)
        return E_OUTOFMEMORY;
    // The extra element keeps the array non-empty for a count of 0. The parentheses set all slots
    // to null, which ReleaseSurfaces and GetSurface rely on.
    m_ppSurfaces = new (std::nothrow) IDirect3DSurface9*[*count + 1]();
    if (!m_ppSurfaces)
        return E_OUTOFMEMORY;

    D3DCAPS9 caps{};
    HRESULT hr = m_pDevice->GetDeviceCaps(&caps);
    if (FAILED(hr))
        return hr;
    // The raised size is written back into the caller's info, so the renderer learns of it: on a
    // device limited to powers of two, 640 x 360 becomes 1024 x 512.
    FitToTextureCaps(caps.TextureCaps, &info->dwWidth, &info->dwHeight);
    IDirect3DSurface9* target = nullptr;
    hr = m_pDevice->GetRenderTarget(0, &target);
    if (FAILED(hr))
        return hr;
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    target->Release();
    // Format 0 is D3DFMT_UNKNOWN, the renderer leaving the choice to us; the render target's own
    // format is taken then.
    m_Format = info->Format != 0 ? info->Format : desc.Format;
    m_nWidth = info->dwWidth;
    m_nHeight = info->dwHeight;
    m_nPitch = PitchOf(m_Format);
    CreateTexture();
    // Set only now: after any earlier return the count is 0 and GetSurface refuses every index.
    m_nSurfaces = *count;
    hr = FillSurfaces();
    if (FAILED(hr))
        ReleaseSurfaces();
    return hr;
}

// Dropping the array also turns a later OnResetDevice into a no-op, until InitializeDevice is
// called again.
HRESULT TextureRenderer::TerminateDevice(DWORD_PTR userId)
{
    (void)userId;
    CLockScope lock(&m_Lock);
    ReleaseSurfaces();
    delete[] m_ppSurfaces;
    m_ppSurfaces = nullptr;
    m_nSurfaces = 0;
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = nullptr;
    return S_OK;
}

// Hands out a referenced surface. While presenting, the first call keeps its entry into the lock,
// so OnLostDevice cannot come between drawing and presenting; further calls before PresentImage
// leave again at once. The thread that got the surface must also be the one that presents or
// stops, as only the owner can leave a critical section.
HRESULT TextureRenderer::GetSurface(DWORD_PTR userId, DWORD index, DWORD flags, IDirect3DSurface9** surface)
{
    (void)userId;
    (void)flags;
    if (!surface)
        return E_POINTER;
    *surface = nullptr;
    // The slot is read under the lock: a device loss on the main thread
    // may be releasing it.
    EnterCriticalSection(&m_Lock);
    // An empty slot below the count is what OnLostDevice leaves until the reset; it gives E_FAIL,
    // an index past the count E_INVALIDARG.
    if (index >= m_nSurfaces || !m_ppSurfaces[index])
    {
        LeaveCriticalSection(&m_Lock);
        return index >= m_nSurfaces ? E_INVALIDARG : E_FAIL;
    }
    *surface = m_ppSurfaces[index];
    (*surface)->AddRef();
    // While presenting, the lock stays held until PresentImage.
    if (m_bPresenting && !m_bLockHeld)
        m_bLockHeld = true;
    else
        LeaveCriticalSection(&m_Lock);
    return S_OK;
}

HRESULT TextureRenderer::AdviseNotify(IVMRSurfaceAllocatorNotify9* notify)
{
    m_pNotify = notify;
    if (!notify)
        return S_OK;
    if (!m_pDevice)
        return E_FAIL;
    IDirect3D9* d3d = nullptr;
    const HRESULT hr = m_pDevice->GetDirect3D(&d3d);
    if (FAILED(hr))
        return hr;
    // The renderer is given the engine's device and the monitor of its adapter, so that it works
    // on this device instead of creating one.
    const HMONITOR monitor = d3d->GetAdapterMonitor(m_nAdapter);
    d3d->Release();
    return notify->SetD3DDevice(m_pDevice, monitor);
}

HRESULT TextureRenderer::StartPresenting(DWORD_PTR userId)
{
    (void)userId;
    m_bPresenting = true;
    return S_OK;
}

HRESULT TextureRenderer::StopPresenting(DWORD_PTR userId)
{
    (void)userId;
    m_bPresenting = false;
    // Ends the hold of a surface that was fetched but never presented. The flag is cleared while
    // the lock is still owned.
    if (m_bLockHeld)
    {
        m_bLockHeld = false;
        LeaveCriticalSection(&m_Lock);
    }
    return S_OK;
}

HRESULT TextureRenderer::PresentImage(DWORD_PTR userId, VMR9PresentationInfo* info)
{
    (void)userId;
    HRESULT hr = S_OK;
    if (!info || !info->lpSurf)
        hr = E_POINTER;
    else
    {
        CLockScope lock(&m_Lock);
        IDirect3DSurface9* const frame = info->lpSurf;
        // A value equal to the count means that the frame is none of our surfaces.
        m_nPresented = m_nSurfaces;
        for (unsigned i = 0; i < m_nSurfaces; ++i)
            if (m_ppSurfaces[i] == frame)
            {
                m_nPresented = i;
                break;
            }
        // A scene the host has begun is not ours to end or present.
        const bool ownScene = SUCCEEDED(m_pDevice->BeginScene());
        IDirect3DSurface9* level = nullptr;
        if (m_pTexture && SUCCEEDED(m_pTexture->GetSurfaceLevel(0, &level)))
        {
            // The frame covers (0, 0, width, height) of the surface; after a
            // size was raised for the texture that can be more than the
            // surface holds, and the copy takes only what is there.
            D3DSURFACE_DESC desc{};
            frame->GetDesc(&desc);
            // With a 1024 x 512 texture over a 640 x 360 surface the rectangle is 640 x 360, and
            // the copy stretches it over the whole texture.
            const RECT rect{0, 0, static_cast<LONG>(std::min(m_nWidth, desc.Width)),
                            static_cast<LONG>(std::min(m_nHeight, desc.Height))};
            if (rect.right > 0 && rect.bottom > 0)
                m_pDevice->StretchRect(frame, &rect, level, nullptr, D3DTEXF_NONE);
            // The picture then goes back from the texture over the entire surface, also where the
            // film covered only its corner.
            if (level != frame)
                m_pDevice->StretchRect(level, nullptr, frame, nullptr, D3DTEXF_NONE);
            level->Release();
        }
        if (ownScene)
        {
            m_pDevice->EndScene();
            m_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
        }
    }
    // The hold from GetSurface ends here, after the scope above has undone its own entry, and also
    // when info was null; otherwise the lock would stay taken.
    if (m_bPresenting && m_bLockHeld)
    {
        m_bLockHeld = false;
        LeaveCriticalSection(&m_Lock);
    }
    return hr;
}

// The caller gets a reference to release, or null when there is no texture. The lock protects the
// pointer only during this call; to read a picture that does not change meanwhile, the caller
// holds GetCriticalSection itself.
void TextureRenderer::GetLatestFrame(IDirect3DTexture9** texture)
{
    if (!texture)
        return;
    CLockScope lock(&m_Lock);
    *texture = m_pTexture;
    if (m_pTexture)
        m_pTexture->AddRef();
}

// The array, count, size and format stay for OnResetDevice. Until then GetSurface fails and
// PresentImage copies nothing, while the film can run on.
void TextureRenderer::OnLostDevice()
{
    CLockScope lock(&m_Lock);
    ReleaseSurfaces();
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = nullptr;
}

void TextureRenderer::OnResetDevice()
{
    CLockScope lock(&m_Lock);
    // No array means that the renderer has not initialised or has terminated, and there is nothing
    // to make again.
    if (!m_pDevice || !m_ppSurfaces)
        return;
    CreateTexture();
    // A partly filled array is emptied, so that GetSurface fails for all slots alike.
    if (FAILED(FillSurfaces()))
        ReleaseSurfaces();
}
