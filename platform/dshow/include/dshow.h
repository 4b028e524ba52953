// DirectShow playback as this system uses it: a filter graph that builds
// itself for a file (RenderFile), runs and stops (IMediaControl) and tells
// when the film has ended (IMediaEvent). Backed by FFmpeg; the film's
// sound plays through the XAudio2 layer (see platform/dshow/README.md).
//
// The graph is made with CoCreateInstance(CLSID_FilterGraph, ...,
// IID_IGraphBuilder); COM must be initialised (objbase.h). The identifiers
// are objects of this library, as Windows keeps them in a link library.
#pragma once

#include "objbase.h"
#include "windows.h"

// 100-nanosecond units.
typedef LONGLONG REFERENCE_TIME;

extern const CLSID CLSID_FilterGraph;
extern const IID IID_IBaseFilter;
extern const IID IID_IFilterGraph;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaEvent;

// Event codes (IMediaEvent::GetEvent). EC_COMPLETE: every stream of the
// film has been played to its end; parameter 1 is the status (S_OK), 2 is
// 0. EC_ERRORABORT: playback stopped on an error; parameter 1 is its code.
#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03

// Result codes of RenderFile besides the COM ones. A file that does not
// exist gives HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
#define VFW_S_PARTIAL_RENDER ((HRESULT)0x00040242L)
#define VFW_E_NOT_FOUND ((HRESULT)0x80040216L)
#define VFW_E_CANNOT_RENDER ((HRESULT)0x80040218L)
#define VFW_E_WRONG_STATE ((HRESULT)0x80040227L)
#define VFW_E_INVALID_FILE_FORMAT ((HRESULT)0x8004022FL)
#define VFW_E_UNKNOWN_FILE_TYPE ((HRESULT)0x80040240L)
#define VFW_E_UNSUPPORTED_STREAM ((HRESULT)0x80040265L)

// A filter that the caller adds to a graph; the only one made outside the
// graph is the video renderer (vmr9.h).
struct IBaseFilter : IUnknown
{
  protected:
    ~IBaseFilter() = default;
};

struct IFilterGraph : IUnknown
{
    // The graph keeps a reference to the filter until it is destroyed.
    // E_POINTER for a null filter; VFW_E_WRONG_STATE while running.
    virtual HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;

  protected:
    ~IFilterGraph() = default;
};

struct IGraphBuilder : IFilterGraph
{
    // Opens the file through the game-root path resolver and connects each
    // stream that can be played: the video to the video renderer added to
    // the graph (in renderless mode, with an allocator-presenter), the
    // sound to the audio output. S_OK when every stream is connected,
    // VFW_S_PARTIAL_RENDER when only some are; on failure the graph stays
    // empty: the missing-file code, VFW_E_UNKNOWN_FILE_TYPE (not a film),
    // VFW_E_UNSUPPORTED_STREAM (no stream can be decoded),
    // VFW_E_CANNOT_RENDER (streams decode but none can be connected), or
    // the allocator's own failure. pPlayList must be null. Once per graph.
    virtual HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;

  protected:
    ~IGraphBuilder() = default;
};

struct IMediaControl : IUnknown
{
    // Starts the streaming thread: frames are presented at their times and
    // the sound plays from the start. Running again is S_OK and changes
    // nothing; a Run after Stop plays the film again from its start. A
    // graph with nothing connected completes at once.
    virtual HRESULT Run() = 0;
    // Ends the streaming thread (it has returned when Stop returns) and
    // silences the sound. The video renderer keeps its surfaces; the last
    // presented frame stays where the presenter put it.
    virtual HRESULT Stop() = 0;

  protected:
    ~IMediaControl() = default;
};

struct IMediaEvent : IUnknown
{
    // Takes the oldest event. Waits up to msTimeout milliseconds (INFINITE
    // waits for ever) and returns E_ABORT when none came.
    virtual HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) = 0;
    // Events carry no allocated parameters here: always S_OK.
    virtual HRESULT FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;

  protected:
    ~IMediaEvent() = default;
};
