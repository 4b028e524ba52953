// The engine's videos: graph construction on the video layer, the
// completion event, stop.
#include "video_list.h"

#include "TextureRenderer.h"
#include "dshow.h"
#include "logging.h"
#include "objbase.h"
#include "vmr9.h"

#include <algorithm>
#include <climits>
#include <new>

namespace
{

// The allocator-presenter's user identifier, handed back on every call.
constexpr DWORD_PTR kAllocatorUserId = 0xCAFEF00D;
// A graph that does not give its media control after this many tries, a
// millisecond apart, is not run.
constexpr int kControlQueryAttempts = 100;

// Takes the pointer by reference so that the caller's own copy becomes null; a null pointer is
// accepted, and a second call on the same pointer does nothing.
template <class T> void ReleaseAndClear(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

} // namespace

CVideoList::~CVideoList()
{
    for (SVideo* video : m_Videos)
        Destroy(video);
    m_Videos.clear();
}

// One more candidate is tried than there are records, so at least one of them must be free. With
// handles 1 and 2 in use and INT_MAX handed out last, the tries are 1, 2 and then 3, which is
// returned.
int CVideoList::NextHandle()
{
    // In turn from 1; after a wrap, past every handle still in use.
    for (size_t tries = 0; tries <= m_Videos.size(); ++tries)
    {
        m_nLastHandle = m_nLastHandle == INT_MAX ? 1 : m_nLastHandle + 1;
        if (!Find(m_nLastHandle))
            break;
    }
    return m_nLastHandle;
}

// Linear search, oldest record first. Records that never got an allocator share the handle 0, so 0
// finds the oldest of them.
CVideoList::SVideo* CVideoList::Find(int handle) const
{
    for (SVideo* video : m_Videos)
        if (video->nHandle == handle)
            return video;
    return nullptr;
}

// On failure, whatever was already stored in the record stays there for Destroy to release; only
// the local interfaces are released here.
HRESULT CVideoList::BuildGraph(SVideo& video, IDirect3DDevice9* device, const wchar_t* file)
{
    IBaseFilter* filter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&filter));
    if (FAILED(hr))
        return hr;
    IVMRFilterConfig9* config = nullptr;
    hr = filter->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config));
    if (SUCCEEDED(hr))
    {
        // The rendering mode has to be chosen before the filter's pins are connected, hence before
        // RenderFile.
        hr = config->SetNumberOfStreams(1);
        if (SUCCEEDED(hr))
            hr = config->SetRenderingMode(VMR9Mode_Renderless);
        config->Release();
    }
    IVMRSurfaceAllocatorNotify9* notify = nullptr;
    if (SUCCEEDED(hr))
        hr = filter->QueryInterface(IID_IVMRSurfaceAllocatorNotify9, reinterpret_cast<void**>(&notify));
    if (SUCCEEDED(hr))
        hr = video.pGraph->AddFilter(filter, L"VMR9");
    // Once added, the filter is kept alive by the graph's own reference, so the local one can go
    // on either outcome.
    filter->Release();
    if (SUCCEEDED(hr))
    {
        video.pAllocator = new (std::nothrow) TextureRenderer(device, 0);
        hr = video.pAllocator ? S_OK : E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr))
    {
        // Assigned before the remaining steps, so a file that fails to render still has a nonzero
        // handle.
        video.nHandle = NextHandle();
        hr = notify->AdviseSurfaceAllocator(kAllocatorUserId, video.pAllocator);
        if (SUCCEEDED(hr))
            hr = video.pAllocator->AdviseNotify(notify);
    }
    ReleaseAndClear(notify);
    if (FAILED(hr))
        return hr;
    // The graph tries filters it already contains first, which is why the configured renderer was
    // added before this call.
    hr = video.pGraph->RenderFile(file, nullptr);
    if (FAILED(hr))
        return hr;
    device->AddRef();
    video.pDevice = device;
    video.bFinished = false;
    video.bPlaying = false;
    return hr;
}

void CVideoList::Run(SVideo& video, const wchar_t* file)
{
    IMediaControl* control = nullptr;
    for (int attempt = 0; attempt < kControlQueryAttempts; ++attempt)
    {
        if (SUCCEEDED(video.pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))))
            break;
        control = nullptr;
        Sleep(1);
    }
    // Run may return S_FALSE while the graph is still getting ready; that is not a failure, so the
    // video counts as playing.
    const HRESULT hr = control ? control->Run() : E_NOINTERFACE;
    ReleaseAndClear(control);
    if (FAILED(hr))
    {
        LogPrintf(LogLevel::Warning, "PlayVideo: %ls does not run (0x%08x)", file, static_cast<unsigned>(hr));
        video.bFinished = true;
        return;
    }
    video.bPlaying = true;
}

int CVideoList::Play(IDirect3DDevice9* device, const wchar_t* file)
{
    if (!file)
        file = L"";
    auto* video = new SVideo();
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                  IID_IGraphBuilder, reinterpret_cast<void**>(&video->pGraph));
    if (SUCCEEDED(hr))
        hr = device ? BuildGraph(*video, device, file) : E_POINTER;
    else
        video->pGraph = nullptr;
    // Stored even after a failure, so the list owns the record and Stop or the destructor frees
    // it.
    m_Videos.push_back(video);
    if (SUCCEEDED(hr))
        Run(*video, file);
    else
    {
        // Nothing plays: the video is over before it began.
        LogPrintf(LogLevel::Warning, "PlayVideo: %ls cannot be played (0x%08x)", file,
                  static_cast<unsigned>(hr));
        video->bFinished = true;
    }
    return video->nHandle;
}

// Meant to be called repeatedly: a completion queued behind two other events is seen on the third
// call.
void CVideoList::Update(int handle)
{
    SVideo* video = Find(handle);
    if (!video || !video->pAllocator || !video->pGraph || video->bFinished)
        return;
    IMediaEvent* events = nullptr;
    if (FAILED(video->pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events))))
        return;
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    // With a timeout of 0 the call fails at once when no event is queued, so the caller's thread
    // never waits here.
    if (SUCCEEDED(events->GetEvent(&code, &param1, &param2, 0)))
    {
        if (code == EC_COMPLETE)
            video->bFinished = true;
        // Every event fetched must have its parameters freed, whatever its code.
        events->FreeEventParams(code, param1, param2);
    }
    events->Release();
}

bool CVideoList::IsFinished(int handle) const
{
    const SVideo* video = Find(handle);
    return video ? video->bFinished : true;
}

bool CVideoList::IsPlaying(int handle) const
{
    const SVideo* video = Find(handle);
    return video ? video->bPlaying : false;
}

// The graph is stopped and released before the allocator and the device, because its streaming
// calls into the allocator. The pointer in m_Videos is left for the caller to remove.
void CVideoList::Destroy(SVideo* video)
{
    if (video->pGraph)
    {
        IMediaControl* control = nullptr;
        if (SUCCEEDED(video->pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))))
        {
            control->Stop();
            control->Release();
        }
        video->bPlaying = false;
    }
    ReleaseAndClear(video->pGraph);
    ReleaseAndClear(video->pAllocator);
    ReleaseAndClear(video->pDevice);
    delete video;
}

void CVideoList::Stop(int* handle)
{
    if (!handle)
        return;
    const auto it = std::find_if(m_Videos.begin(), m_Videos.end(),
                                 [handle](const SVideo* video) { return video->nHandle == *handle; });
    if (it == m_Videos.end())
        return;
    // Destroy comes first because erase invalidates the iterator.
    Destroy(*it);
    m_Videos.erase(it);
    *handle = 0;
}

// Finished videos are included too, since their allocators live until Stop.
void CVideoList::OnLostDevice()
{
    for (SVideo* video : m_Videos)
        if (video->pAllocator)
            video->pAllocator->OnLostDevice();
}

void CVideoList::OnResetDevice()
{
    for (SVideo* video : m_Videos)
        if (video->pAllocator)
            video->pAllocator->OnResetDevice();
}

// The pointer is borrowed and should not be used after Stop, which drops the list's reference. It
// is also null for a record whose graph failed before the allocator was made.
TextureRenderer* CVideoList::GetRenderer(int handle) const
{
    const SVideo* video = Find(handle);
    return video ? video->pAllocator : nullptr;
}
