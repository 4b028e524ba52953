// The engine's videos: one record per PlayVideo, in the order they were
// started, each with its filter graph and its allocator-presenter. The
// engine object holds one list (engine lifetime); a record lives from
// PlayVideo to StopVideo, and the list stops whatever is left when it is
// destroyed, so that no streaming thread outlives the engine.
//
// Handles are small numbers handed out in turn (never 0, never a pointer,
// which an int cannot hold here); a record without an allocator has the
// handle 0. All calls come from the engine's main thread.
#pragma once

#include "EngineExport.h"
#include "d3d9.h"

#include <vector>

struct IGraphBuilder;
class TextureRenderer;

class ENGINE_API CVideoList
{
  public:
    CVideoList() = default;
    ~CVideoList();
    CVideoList(const CVideoList&) = delete;
    CVideoList& operator=(const CVideoList&) = delete;

    // Builds a graph for the file with the engine's device and runs it.
    // The handle of the new record, or 0 when no graph could be made. A
    // file that cannot be played keeps its record (and its handle) but is
    // reported finished and not playing, with a log line.
    int Play(IDirect3DDevice9* device, const wchar_t* file);
    // Takes one event of the video's graph; its completion marks it
    // finished. Nothing for an unknown, finished or graph-less video.
    void Update(int handle);
    // True for a handle that matches no record.
    bool IsFinished(int handle) const;
    // False for a handle that matches no record; stays true after the end
    // until the video is stopped.
    bool IsPlaying(int handle) const;
    // Stops and forgets the video; *handle becomes 0. Nothing when no
    // record matches (or handle is null).
    void Stop(int* handle);
    // Around a device reset: every allocator-presenter lets go of its
    // surfaces and texture, then makes them again.
    void OnLostDevice();
    void OnResetDevice();

    // The allocator-presenter of a video (not referenced), for callers of
    // TextureRenderer::GetLatestFrame; null when none matches.
    TextureRenderer* GetRenderer(int handle) const;
    size_t Count() const { return m_Videos.size(); }

  private:
    // Fields in the order of the video record.
    struct SVideo
    {
        IDirect3DDevice9* pDevice = nullptr; // referenced once the file renders
        IGraphBuilder* pGraph = nullptr;
        TextureRenderer* pAllocator = nullptr; // one reference of ours
        bool bFinished = false;
        bool bPlaying = false;
        int nHandle = 0;
    };

    // The renderer, the allocator-presenter and RenderFile; the result of
    // the first step that fails.
    HRESULT BuildGraph(SVideo& video, IDirect3DDevice9* device, const wchar_t* file);
    // Runs a built graph (its media control asked for a bounded number of
    // times); a graph that does not run leaves the video finished.
    void Run(SVideo& video, const wchar_t* file);
    // Stops the graph, releases what the record holds and deletes it.
    static void Destroy(SVideo* video);
    SVideo* Find(int handle) const;
    int NextHandle();

    std::vector<SVideo*> m_Videos;
    int m_nLastHandle = 0;
};
