// The filter graph: one object with three faces (IGraphBuilder,
// IMediaControl, IMediaEvent). It owns the film reader, the sound output
// and the streaming thread; the video renderer is the filter the caller
// added. Graph calls come from one caller thread; events are taken on any.
#pragma once

#include "comobject.h"
#include "dshow.h"
#include "media_reader.h"
#include "sound_output.h"
#include "stream_pump.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace dshow
{

class CVideoRenderer;

class CFilterGraph final : public TComObject<IGraphBuilder>, public IMediaControl, public IMediaEvent
{
  public:
    static HRESULT Create(REFIID riid, void** object);

    // One count for the three faces.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return TComObject::AddRef(); }
    ULONG Release() override { return TComObject::Release(); }

    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;

    HRESULT Run() override;
    HRESULT Stop() override;

    HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) override;
    HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override;

  private:
    struct SEvent
    {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    CFilterGraph() = default;
    ~CFilterGraph() override;
    void PostEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
    CVideoRenderer* FindVideoRenderer() const;

    std::vector<IBaseFilter*> m_filters;  // referenced
    CVideoRenderer* m_renderer = nullptr; // referenced; connected by RenderFile
    std::unique_ptr<CMediaReader> m_reader;
    std::unique_ptr<CSoundOutput> m_sound;
    bool m_rendered = false;
    bool m_running = false;
    bool m_playedOnce = false;

    std::mutex m_eventLock;
    std::condition_variable m_eventReady;
    std::deque<SEvent> m_events;

    // Last, so that it is destroyed first: its thread uses everything above.
    CStreamPump m_pump;
};

} // namespace dshow
