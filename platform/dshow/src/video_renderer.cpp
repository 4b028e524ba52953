// The renderless video renderer: surfaces from the caller's allocator, a
// blit per picture, the caller's presenter.
#include "video_renderer.h"

#include "logging.h"
#include "media_reader.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace dshow
{

// {6a3c1f52-0d4e-4b8a-9f21-7c5e0b93d4a1}: private to the layer.
const IID IID_CVideoRendererSelf = {
    0x6a3c1f52, 0x0d4e, 0x4b8a, {0x9f, 0x21, 0x7c, 0x5e, 0x0b, 0x93, 0xd4, 0xa1}};

namespace
{
constexpr DWORD kSurfacesAsked = 1;
constexpr DWORD kMaxSurfaces = 16;
// DirectShow reference time counts units of 100 nanoseconds, so 0.04 seconds becomes 400000.
constexpr double kTicksPerSecond = 1e7;
} // namespace

HRESULT CVideoRenderer::Create(REFIID riid, void** object)
{
    auto* renderer = new (std::nothrow) CVideoRenderer();
    if (!renderer)
        return E_OUTOFMEMORY;
    // On success the caller's reference is the one that remains after the Release below; for an
    // unsupported interface that Release destroys the object.
    const HRESULT hr = renderer->QueryInterface(riid, object);
    renderer->Release();
    return hr;
}

CVideoRenderer::~CVideoRenderer()
{
    // This comes before the releases because TerminateDevice is called on the allocator, which
    // must still be held.
    Disconnect();
    if (m_presenter)
        m_presenter->Release();
    if (m_allocator)
        m_allocator->Release();
    if (m_device)
        m_device->Release();
}

HRESULT CVideoRenderer::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // Each interface base has its own address within the object, so the casts matter. IUnknown is
    // answered through IBaseFilter every time, which gives the object one COM identity.
    if (riid == IID_IUnknown || riid == IID_IBaseFilter)
        *object = static_cast<IBaseFilter*>(this);
    else if (riid == IID_IVMRFilterConfig9)
        *object = static_cast<IVMRFilterConfig9*>(this);
    else if (riid == IID_IVMRSurfaceAllocatorNotify9)
        *object = static_cast<IVMRSurfaceAllocatorNotify9*>(this);
    else if (riid == IID_CVideoRendererSelf)
        *object = this;
    else
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT CVideoRenderer::SetNumberOfStreams(DWORD maxStreams)
{
    if (m_connected)
        return VFW_E_WRONG_STATE;
    if (maxStreams < 1 || maxStreams > 16)
        return E_INVALIDARG;
    m_streams = maxStreams;
    return S_OK;
}

HRESULT CVideoRenderer::SetRenderingMode(DWORD mode)
{
    if (m_connected)
        return VFW_E_WRONG_STATE;
    // All three modes are accepted and stored, but Connect goes ahead only in renderless mode.
    if (mode != VMR9Mode_Windowed && mode != VMR9Mode_Windowless && mode != VMR9Mode_Renderless)
        return E_INVALIDARG;
    m_mode = mode;
    return S_OK;
}

HRESULT CVideoRenderer::AdviseSurfaceAllocator(DWORD_PTR userId, IVMRSurfaceAllocator9* allocator)
{
    if (m_connected)
        return VFW_E_WRONG_STATE;
    IVMRImagePresenter9* presenter = nullptr;
    if (allocator)
    {
        // The allocator must also implement the presenter interface. QueryInterface already
        // returns a counted reference to the presenter, so only the allocator needs an AddRef. A
        // failure leaves the previous pair in place.
        const HRESULT hr =
            allocator->QueryInterface(IID_IVMRImagePresenter9, reinterpret_cast<void**>(&presenter));
        if (FAILED(hr))
            return hr;
        allocator->AddRef();
    }
    // The old pair is released only once the new references are held, so passing the same
    // allocator again cannot destroy it midway. A null allocator clears both pointers, and Connect
    // then refuses.
    if (m_presenter)
        m_presenter->Release();
    if (m_allocator)
        m_allocator->Release();
    m_allocator = allocator;
    m_presenter = presenter;
    m_userId = userId;
    return S_OK;
}

HRESULT CVideoRenderer::SetD3DDevice(IDirect3DDevice9* device, HMONITOR)
{
    if (!device)
        return E_POINTER;
    if (m_connected)
        return VFW_E_WRONG_STATE;
    // Taken before the old reference is dropped, in case both are the same device.
    device->AddRef();
    if (m_device)
        m_device->Release();
    m_device = device;
    return S_OK;
}

HRESULT CVideoRenderer::Connect(int width, int height)
{
    if (m_connected)
        return VFW_E_WRONG_STATE;
    if (m_mode != VMR9Mode_Renderless || !m_allocator || !m_presenter || !m_device)
    {
        LogPrintf(LogLevel::Warning,
                  "RenderFile: the video renderer has no allocator-presenter and device in "
                  "renderless mode; the picture is not shown");
        return VFW_E_CANNOT_RENDER;
    }
    VMR9AllocationInfo info{};
    info.dwFlags = VMR9AllocFlag_3DRenderTarget;
    info.dwWidth = static_cast<DWORD>(width);
    info.dwHeight = static_cast<DWORD>(height);
    info.Format = D3DFMT_X8R8G8B8;
    info.Pool = D3DPOOL_DEFAULT;
    info.MinBuffers = kSurfacesAsked;
    info.szAspectRatio = SIZE{width, height};
    info.szNativeSize = SIZE{width, height};
    DWORD count = kSurfacesAsked;
    // Both info and count are in-out: the allocator may change the size and the number of
    // surfaces, so they are read back below instead of reusing what was asked.
    HRESULT hr = m_allocator->InitializeDevice(m_userId, &info, &count);
    if (FAILED(hr))
    {
        LogPrintf(LogLevel::Warning, "RenderFile: the allocator refused a %dx%d film (0x%08x)", width, height,
                  static_cast<unsigned>(hr));
        return hr;
    }
    // From here the allocator is initialised and TerminateDevice is owed.
    m_connected = true;
    m_width = width;
    m_height = height;
    m_fillWidth = info.dwWidth;
    m_fillHeight = info.dwHeight;
    // A count of zero passes through here and is refused below, before Present could use it as a
    // divisor.
    m_surfaceCount = std::min(count, kMaxSurfaces);
    m_nextSurface = 0;
    // The upload texture keeps the film's own size, which WriteBgra writes, even when the
    // allocator chose another size for its surfaces.
    hr = m_device->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, 0, D3DFMT_X8R8G8B8,
                                 D3DPOOL_MANAGED, &m_upload, nullptr);
    if (FAILED(hr) || m_surfaceCount == 0 || m_fillWidth == 0 || m_fillHeight == 0)
    {
        LogPrintf(LogLevel::Warning, "RenderFile: no %dx%d upload texture or surface (0x%08x)", width, height,
                  static_cast<unsigned>(hr));
        // With m_connected already set, this both frees the texture and makes the TerminateDevice
        // call that is owed.
        Disconnect();
        // The texture may have been created while the allocator gave no surface or an empty size;
        // hr is then a success code and must not be returned.
        return FAILED(hr) ? hr : VFW_E_CANNOT_RENDER;
    }
    return S_OK;
}

void CVideoRenderer::Disconnect()
{
    if (m_upload)
        m_upload->Release();
    m_upload = nullptr;
    // The flag ties one TerminateDevice to each successful InitializeDevice, so a repeated call,
    // such as the destructor's, does nothing more.
    if (m_connected && m_allocator)
        m_allocator->TerminateDevice(m_userId);
    m_connected = false;
}

void CVideoRenderer::BeginStreaming()
{
    // No null check is needed: Connect requires a presenter, and AdviseSurfaceAllocator cannot
    // replace it while connected.
    if (m_connected)
        m_presenter->StartPresenting(m_userId);
}

void CVideoRenderer::EndStreaming()
{
    if (m_connected)
        m_presenter->StopPresenting(m_userId);
}

bool CVideoRenderer::Present(const CVideoFrame& frame)
{
    if (!m_connected)
        return false;
    D3DLOCKED_RECT locked{};
    if (FAILED(m_upload->LockRect(0, &locked, nullptr, 0)))
        return false;
    // The result is tested only after UnlockRect, so a failed conversion does not leave the
    // texture locked. It also returns before a surface is taken, when no PresentImage is owed yet.
    const bool written = frame.WriteBgra(static_cast<uint8_t*>(locked.pBits), locked.Pitch);
    m_upload->UnlockRect(0);
    if (!written)
        return false;

    IDirect3DSurface9* target = nullptr;
    if (FAILED(m_allocator->GetSurface(m_userId, m_nextSurface, 0, &target)) || !target)
        return false;
    // Surfaces are used in turn: with three, the indices run 0, 1, 2, 0. The index moves on only
    // when a surface was obtained.
    m_nextSurface = (m_nextSurface + 1) % m_surfaceCount;
    // The picture fills the allocation's rectangle, never more than the
    // surface holds.
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    // An allocation of 1024x1024 on a surface of 1024x512 gives a fill of 1024x512.
    const RECT fill{0, 0, static_cast<LONG>(std::min(m_fillWidth, desc.Width)),
                    static_cast<LONG>(std::min(m_fillHeight, desc.Height))};
    IDirect3DSurface9* source = nullptr;
    bool shown = false;
    if (SUCCEEDED(m_upload->GetSurfaceLevel(0, &source)))
    {
        // Filtered only when it scales.
        const bool scaled = fill.right != m_width || fill.bottom != m_height;
        // A failed blit does not return early, because the surface must still reach PresentImage
        // below.
        shown = SUCCEEDED(
            m_device->StretchRect(source, nullptr, target, &fill, scaled ? D3DTEXF_LINEAR : D3DTEXF_NONE));
        source->Release();
    }
    // A surface taken is always presented: the presenter pairs the two
    // calls (its lock is held from one to the other).
    VMR9PresentationInfo info{};
    info.dwFlags = VMR9Sample_TimeValid;
    info.lpSurf = target;
    info.rtStart = std::llround(frame.StartSeconds() * kTicksPerSecond);
    info.rtEnd = std::llround(frame.EndSeconds() * kTicksPerSecond);
    info.szAspectRatio = SIZE{m_width, m_height};
    info.rcSrc = RECT{0, 0, m_width, m_height};
    info.rcDst = fill;
    m_presenter->PresentImage(m_userId, &info);
    target->Release();
    // Reports whether the blit succeeded; CStreamPump counts a false as a picture not shown.
    return shown;
}

} // namespace dshow
