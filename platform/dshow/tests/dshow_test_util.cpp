/*
 * Builds a filter graph whose renderer draws into render targets owned by a capturing allocator,
 * so that a test can compare what was shown with what a film holds. SGraph creates the graph and
 * the allocator, then makes the two known to each other; from then on the renderer asks the
 * allocator for surfaces and hands them back to be presented. Those calls come from the streaming
 * thread while the test polls, so the picture list sits behind a mutex. An SComScope has to exist
 * before an SGraph is made and outlive it.
 */
#include "dshow_test_util.h"

#include "gamepath.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace dshowtest
{
namespace
{
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

SComScope::SComScope()
{
    // The root is the current directory, which MakeFilm also writes under, so "films/x.avi" names
    // the same file to the test and to the graph.
    SetGameRootA(std::filesystem::current_path().string().c_str());
    EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
}

SComScope::~SComScope()
{
    CoUninitialize();
}

std::string MakeFilm(const std::string& name, const filmgen::SFilm& film)
{
    std::filesystem::create_directories("films");
    const std::string path = "films/" + name;
    EXPECT_TRUE(filmgen::WriteFilm(path, film)) << path;
    return path;
}

std::wstring Wide(const std::string& text)
{
    // Each byte becomes one wide character without decoding, which is right for ASCII names only.
    return std::wstring(text.begin(), text.end());
}

CCaptureAllocator::CCaptureAllocator(IDirect3DDevice9* device)
    : m_device(device), m_creator(std::this_thread::get_id()), m_born(Now())
{
    m_device->AddRef();
}

CCaptureAllocator::~CCaptureAllocator()
{
    for (IDirect3DSurface9* s : m_surfaces)
        s->Release();
    m_device->Release();
}

HRESULT CCaptureAllocator::QueryInterface(REFIID riid, void** object)
{
    // Both bases derive from IUnknown, so IUnknown is answered through one fixed face: COM
    // compares objects by that pointer.
    if (riid == IID_IUnknown || riid == IID_IVMRSurfaceAllocator9)
        *object = static_cast<IVMRSurfaceAllocator9*>(this);
    else if (riid == IID_IVMRImagePresenter9)
        *object = static_cast<IVMRImagePresenter9*>(this);
    else
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CCaptureAllocator::Release()
{
    // The count is kept in a local because m_refs is gone once the object has deleted itself.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

void CCaptureAllocator::NoteThread()
{
    if (std::this_thread::get_id() == m_creator)
        calledOnCallerThread = true;
}

HRESULT CCaptureAllocator::InitializeDevice(DWORD_PTR id, VMR9AllocationInfo* info, DWORD* count)
{
    allocation = *info;
    userId = id;
    ++initialized;
    for (DWORD i = 0; i < *count; ++i)
    {
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(m_device->CreateRenderTarget(info->dwWidth, info->dwHeight, D3DFMT_X8R8G8B8,
                                                D3DMULTISAMPLE_NONE, 0, FALSE, &surface, nullptr)))
            return E_FAIL;
        m_surfaces.push_back(surface);
    }
    return S_OK;
}

HRESULT CCaptureAllocator::TerminateDevice(DWORD_PTR)
{
    ++terminated;
    for (IDirect3DSurface9* s : m_surfaces)
        s->Release();
    // Emptying the list keeps the destructor from releasing the surfaces again, and makes
    // GetSurface refuse every index from here on.
    m_surfaces.clear();
    return S_OK;
}

HRESULT CCaptureAllocator::GetSurface(DWORD_PTR, DWORD index, DWORD, IDirect3DSurface9** surface)
{
    NoteThread();
    if (withholdSurfaces || index >= m_surfaces.size())
        return E_FAIL;
    *surface = m_surfaces[index];
    (*surface)->AddRef();
    return S_OK;
}

HRESULT CCaptureAllocator::AdviseNotify(IVMRSurfaceAllocatorNotify9* notify)
{
    return notify->SetD3DDevice(m_device, nullptr);
}

HRESULT CCaptureAllocator::StartPresenting(DWORD_PTR)
{
    NoteThread();
    ++started;
    return S_OK;
}

HRESULT CCaptureAllocator::StopPresenting(DWORD_PTR)
{
    NoteThread();
    ++stopped;
    return S_OK;
}

HRESULT CCaptureAllocator::PresentImage(DWORD_PTR, VMR9PresentationInfo* info)
{
    NoteThread();
    // The braces evaluate left to right, so the time is taken after the read-back. Both happen
    // before the lock, so a slow read-back does not hold up a polling test.
    SPresented p{ReadTarget(m_device, info->lpSurf), info->rtStart, Now() - m_born};
    std::lock_guard<std::mutex> lock(m_lock);
    m_presented.push_back(std::move(p));
    return S_OK;
}

std::vector<CCaptureAllocator::SPresented> CCaptureAllocator::Presented()
{
    // Returns a copy made under the lock, pictures included; polling loops use PresentedCount,
    // which copies nothing.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_presented;
}

double CCaptureAllocator::Elapsed() const
{
    return Now() - m_born;
}

size_t CCaptureAllocator::PresentedCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_presented.size();
}

SGraph::SGraph(IDirect3DDevice9* device, bool withRenderer)
{
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    if (!graph)
        return;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    // Has to exist before AddRenderer, which advises it to the renderer. The count starts at 1,
    // and that reference belongs to this struct until Release.
    allocator = new CCaptureAllocator(device);
    if (withRenderer)
        AddRenderer();
}

void SGraph::AddRenderer()
{
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    IVMRFilterConfig9* config = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config)), S_OK);
    EXPECT_EQ(config->SetNumberOfStreams(1), S_OK);
    EXPECT_EQ(config->SetRenderingMode(VMR9Mode_Renderless), S_OK);
    config->Release();
    IVMRSurfaceAllocatorNotify9* notify = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IVMRSurfaceAllocatorNotify9, reinterpret_cast<void**>(&notify)),
              S_OK);
    EXPECT_EQ(graph->AddFilter(filter, L"VMR9"), S_OK);
    // The graph holds its own reference since AddFilter, and notify still keeps the renderer alive
    // for the calls below.
    filter->Release();
    // The renderer learns of the allocator first; AdviseNotify then calls back into it with the
    // device. The tests look for this id in userId.
    EXPECT_EQ(notify->AdviseSurfaceAllocator(0xCAFEF00D, allocator), S_OK);
    EXPECT_EQ(allocator->AdviseNotify(notify), S_OK);
    notify->Release();
}

void SGraph::Release()
{
    if (control)
        control->Release();
    if (events)
        events->Release();
    if (graph)
        graph->Release();
    // Let go after the graph, so the allocator is still there for the renderer's last calls while
    // the graph is torn down.
    if (allocator)
        allocator->Release();
    // Null pointers make a second call harmless: a test may call Release itself, and the
    // destructor calls it again.
    control = nullptr;
    events = nullptr;
    graph = nullptr;
    allocator = nullptr;
}

SGraph::~SGraph()
{
    Release();
}

bool WaitForCompletion(IMediaEvent* events, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // Waits at most 20 ms at a time, so the deadline is overrun only slightly. Events other
        // than EC_COMPLETE are freed and dropped.
        if (events->GetEvent(&code, &p1, &p2, 20) == S_OK)
        {
            events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE)
                return true;
        }
    }
    return false;
}

} // namespace dshowtest
