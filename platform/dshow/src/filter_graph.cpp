// The filter graph over the film reader, the video renderer and the sound
// output.
#include "filter_graph.h"

#include "logging.h"
#include "video_renderer.h"
#include "vmr9.h"

#include <chrono>
#include <new>

namespace dshow
{

// Builds and plays a film. RenderFile opens the source and the reader, connects picture and sound,
// and keeps the reader only if at least one of them was connected. Run lends raw pointers to the
// reader, the renderer and the sound output to the streaming pump, so the pump has to be stopped
// before any of them goes away. The end of the film comes back from the pump through a callback
// into PostEvent, and GetEvent takes it from the locked queue. Create drops its own reference
// after QueryInterface, so an unknown interface id also destroys the new graph.
HRESULT CFilterGraph::Create(REFIID riid, void** object)
{
    auto* graph = new (std::nothrow) CFilterGraph();
    if (!graph)
        return E_OUTOFMEMORY;
    const HRESULT hr = graph->QueryInterface(riid, object);
    graph->Release();
    return hr;
}

CFilterGraph::~CFilterGraph()
{
    // First, because the streaming thread uses the sound, the reader and the renderer released
    // below.
    m_pump.Stop();
    m_sound.reset();
    m_reader.reset();
    // The renderer's last reference goes with the filter list; it then
    // hands its surfaces back to the allocator.
    if (m_renderer)
        m_renderer->Release();
    for (IBaseFilter* filter : m_filters)
        filter->Release();
}

HRESULT CFilterGraph::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // IUnknown shares the IGraphBuilder face, so every query for it gives the same pointer, as COM
    // identity demands. The casts matter: each face lies at its own address within the object.
    if (riid == IID_IUnknown || riid == IID_IGraphBuilder || riid == IID_IFilterGraph)
        *object = static_cast<IGraphBuilder*>(this);
    else if (riid == IID_IMediaControl)
        *object = static_cast<IMediaControl*>(this);
    else if (riid == IID_IMediaEvent)
        *object = static_cast<IMediaEvent*>(this);
    else
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR)
{
    if (!filter)
        return E_POINTER;
    if (m_running)
        return VFW_E_WRONG_STATE;
    filter->AddRef();
    m_filters.push_back(filter);
    return S_OK;
}

// Asks each filter for a private interface id that yields the renderer object itself, and takes
// the first that answers. The reference gained by the query passes to the caller, who must keep or
// release it.
CVideoRenderer* CFilterGraph::FindVideoRenderer() const
{
    for (IBaseFilter* filter : m_filters)
    {
        void* self = nullptr;
        if (SUCCEEDED(filter->QueryInterface(IID_CVideoRendererSelf, &self)))
            return static_cast<CVideoRenderer*>(self); // referenced
    }
    return nullptr;
}

HRESULT CFilterGraph::RenderFile(LPCWSTR file, LPCWSTR playList)
{
    if (!file)
        return E_POINTER;
    if (playList)
        return E_INVALIDARG;
    // m_reader is set only on success, so another file may be tried after a failure, but not after
    // a film is connected.
    if (m_running || m_reader)
        return VFW_E_WRONG_STATE;
    HRESULT hr = S_OK;
    std::unique_ptr<CByteSource> source = OpenFileSource(file, &hr);
    if (!source)
        return hr;
    auto reader = std::make_unique<CMediaReader>();
    hr = reader->Open(std::move(source));
    if (FAILED(hr))
        return hr;
    const SFilmInfo& info = reader->Info();
    int connected = 0;
    int missed = 0;
    HRESULT videoResult = S_OK;
    if (info.hasVideo)
    {
        CVideoRenderer* renderer = FindVideoRenderer();
        videoResult = renderer ? renderer->Connect(info.width, info.height) : VFW_E_CANNOT_RENDER;
        if (SUCCEEDED(videoResult))
        {
            m_renderer = renderer;
            ++connected;
        }
        else
        {
            if (renderer)
                renderer->Release();
            ++missed;
        }
    }
    if (info.hasAudio)
    {
        auto sound = std::make_unique<CSoundOutput>();
        if (sound->Open(info.sampleRate, info.channels))
        {
            m_sound = std::move(sound);
            ++connected;
        }
        else
            ++missed;
    }
    if (connected == 0)
    {
        if (m_renderer)
            m_renderer->Release();
        m_renderer = nullptr;
        // The renderer's own failure code is preferred; a film with sound alone leaves videoResult
        // at S_OK and gets the general code.
        return FAILED(videoResult) ? videoResult : VFW_E_CANNOT_RENDER;
    }
    m_reader = std::move(reader);
    m_rendered = true;
    return missed > 0 ? VFW_S_PARTIAL_RENDER : S_OK;
}

HRESULT CFilterGraph::Run()
{
    if (m_running)
        return S_OK;
    m_running = true;
    if (!m_rendered)
    {
        // Nothing to play: the end is reached at once.
        PostEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }
    // The first Run uses the reader as Open left it; later ones must rewind. If that fails,
    // m_running is cleared so that Run can be tried again.
    if (m_playedOnce && !m_reader->Rewind())
    {
        m_running = false;
        return E_FAIL;
    }
    m_playedOnce = true;
    if (m_sound)
        m_sound->Start();
    CStreamPump::SParts parts;
    parts.reader = m_reader.get();
    parts.renderer = m_renderer;
    parts.sound = m_sound.get();
    parts.completed = [this] { PostEvent(EC_COMPLETE, S_OK, 0); };
    m_pump.Start(parts);
    return S_OK;
}

HRESULT CFilterGraph::Stop()
{
    // The pump goes first, so that its thread no longer uses the sound output when that is
    // stopped.
    m_pump.Stop();
    if (m_sound)
        m_sound->Stop();
    m_running = false;
    return S_OK;
}

void CFilterGraph::PostEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    {
        std::lock_guard<std::mutex> lock(m_eventLock);
        m_events.push_back(SEvent{code, param1, param2});
    }
    m_eventReady.notify_all();
}

HRESULT CFilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs)
{
    if (!code || !param1 || !param2)
        return E_POINTER;
    std::unique_lock<std::mutex> lock(m_eventLock);
    auto ready = [this] { return !m_events.empty(); };
    // Any negative timeout waits without limit, INFINITE being -1 as a LONG. The predicate is
    // tested under the lock, so an event posted before the wait is not missed, and zero merely
    // polls.
    if (timeoutMs < 0)
        m_eventReady.wait(lock, ready);
    else
        m_eventReady.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    if (m_events.empty())
    {
        *code = 0;
        *param1 = *param2 = 0;
        return E_ABORT;
    }
    const SEvent event = m_events.front();
    m_events.pop_front();
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return S_OK;
}

HRESULT CFilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR)
{
    return S_OK;
}

} // namespace dshow
