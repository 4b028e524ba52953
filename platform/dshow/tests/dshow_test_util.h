// The layer tests' set-up: COM, films made into the scratch folder (the
// test's game root), a graph with the renderless renderer, and an
// allocator-presenter that keeps every picture presented to it.
#pragma once

#include "dshow.h"
#include "checked_device.h"
#include "filmgen.h"
#include "video_test_support.h"
#include "vmr9.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dshowtest
{

// Sets the game root to the scratch folder and initialises COM.
struct SComScope
{
    SComScope();
    ~SComScope();
};

// Writes the film under the game root; its path relative to the root.
std::string MakeFilm(const std::string& name, const filmgen::SFilm& film);
std::wstring Wide(const std::string& text);

// Gives render targets of the asked size as its surfaces and reads each
// presented surface back.
class CCaptureAllocator final : public IVMRSurfaceAllocator9, public IVMRImagePresenter9
{
  public:
    struct SPresented
    {
        videotest::Picture picture;
        REFERENCE_TIME start;
        double wallSeconds; // since the allocator was made
    };

    explicit CCaptureAllocator(IDirect3DDevice9* device);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;
    HRESULT InitializeDevice(DWORD_PTR userId, VMR9AllocationInfo* info, DWORD* count) override;
    HRESULT TerminateDevice(DWORD_PTR userId) override;
    HRESULT GetSurface(DWORD_PTR userId, DWORD index, DWORD flags, IDirect3DSurface9** surface) override;
    HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) override;
    HRESULT StartPresenting(DWORD_PTR userId) override;
    HRESULT StopPresenting(DWORD_PTR userId) override;
    HRESULT PresentImage(DWORD_PTR userId, VMR9PresentationInfo* info) override;

    // While set, GetSurface fails (as after a device loss).
    std::atomic<bool> withholdSurfaces{false};
    std::vector<SPresented> Presented();
    size_t PresentedCount();
    // Seconds since the allocator was made (the clock of wallSeconds).
    double Elapsed() const;

    VMR9AllocationInfo allocation{};
    std::atomic<int> initialized{0};
    std::atomic<int> terminated{0};
    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
    std::atomic<bool> calledOnCallerThread{false}; // a streaming call came on the thread that made us
    DWORD_PTR userId = 0;

  private:
    ~CCaptureAllocator();
    void NoteThread();

    std::atomic<ULONG> m_refs{1};
    IDirect3DDevice9* m_device;
    std::thread::id m_creator;
    std::vector<IDirect3DSurface9*> m_surfaces;
    std::mutex m_lock;
    std::vector<SPresented> m_presented;
    double m_born;
};

// A graph with the renderless renderer and the allocator, as the engine
// builds it.
struct SGraph
{
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    CCaptureAllocator* allocator = nullptr;
    // withRenderer false: no renderer is added (the sound alone can play).
    SGraph(IDirect3DDevice9* device, bool withRenderer = true);
    ~SGraph();
    void Release();
    // The renderer as the engine sets it up (the constructor's part).
    void AddRenderer();
    SGraph(const SGraph&) = delete;
    SGraph& operator=(const SGraph&) = delete;
};

// Takes events until EC_COMPLETE or the time runs out.
bool WaitForCompletion(IMediaEvent* events, double seconds);

} // namespace dshowtest
