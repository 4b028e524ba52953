// The Video Mixing Renderer 9 in renderless mode, as this system uses it:
// the renderer filter (made with CoCreateInstance(CLSID_VideoMixingRenderer9,
// ..., IID_IBaseFilter)), its configuration, and the allocator-presenter
// interfaces that the caller implements to receive the frames.
//
// How frames travel. RenderFile hands the film's size to the allocator
// (InitializeDevice, on the calling thread). Then, on the graph's
// streaming thread, for every frame at its time: GetSurface(index) -> the
// renderer draws the frame into that surface, scaled to fill the
// allocation's rectangle (the size the allocator left in the allocation
// info, cut to the surface) -> PresentImage with that surface. Surfaces
// are taken in turn (index 0, 1, ... count-1, 0, ...). StartPresenting
// comes on the streaming thread before its first frame and StopPresenting
// on the same thread after its last one, also when the graph is stopped.
// TerminateDevice comes when the renderer is destroyed (it holds a
// reference to the allocator and to its presenter face until then).
//
// When GetSurface fails (the caller released its surfaces for a device
// reset, for instance) the frame is not shown and the film keeps its own
// clock: presentation resumes with the next frame once a surface is given.
#pragma once

#include "d3d9.h"
#include "dshow.h"

#include <cstddef>

extern const CLSID CLSID_VideoMixingRenderer9;
extern const IID IID_IVMRFilterConfig9;
extern const IID IID_IVMRSurfaceAllocatorNotify9;
extern const IID IID_IVMRSurfaceAllocator9;
extern const IID IID_IVMRImagePresenter9;

// Rendering modes; only renderless mode presents anything here (the other
// two would open a window of the renderer's own).
enum VMR9Mode
{
    VMR9Mode_Windowed = 0x1,
    VMR9Mode_Windowless = 0x2,
    VMR9Mode_Renderless = 0x4,
};

enum VMR9SurfaceAllocationFlags
{
    VMR9AllocFlag_3DRenderTarget = 0x0001,
    VMR9AllocFlag_DXVATarget = 0x0002,
    VMR9AllocFlag_TextureSurface = 0x0008,
    VMR9AllocFlag_OffscreenSurface = 0x0010,
};

enum VMR9PresentationFlags
{
    VMR9Sample_SyncPoint = 0x1,
    VMR9Sample_Preroll = 0x2,
    VMR9Sample_Discontinuity = 0x4,
    VMR9Sample_TimeValid = 0x8,
};

// What the renderer asks of the allocator. The allocator may raise Width
// and Height (a device that needs powers of two); the renderer then fills
// that larger rectangle. Format D3DFMT_X8R8G8B8 is asked; 0 would leave the
// choice to the allocator.
typedef struct _VMR9AllocationInfo
{
    DWORD dwFlags; // VMR9AllocFlag_*
    DWORD dwWidth;
    DWORD dwHeight;
    D3DFORMAT Format;
    D3DPOOL Pool;
    DWORD MinBuffers;
    SIZE szAspectRatio;
    SIZE szNativeSize;
} VMR9AllocationInfo;
static_assert(sizeof(VMR9AllocationInfo) == 40);

// One presented frame: lpSurf is the surface GetSurface gave; rcSrc is the
// film's own rectangle, rcDst the part of the surface the frame fills.
typedef struct _VMR9PresentationInfo
{
    DWORD dwFlags; // VMR9Sample_*
    IDirect3DSurface9* lpSurf;
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtEnd;
    SIZE szAspectRatio;
    RECT rcSrc;
    RECT rcDst;
    DWORD dwReserved1;
    DWORD dwReserved2;
} VMR9PresentationInfo;
static_assert(sizeof(VMR9PresentationInfo) == 80);
static_assert(offsetof(VMR9PresentationInfo, lpSurf) == 8);
static_assert(offsetof(VMR9PresentationInfo, rcDst) == 56);

struct IVMRSurfaceAllocator9;

struct IVMRFilterConfig9 : IUnknown
{
    // 1 to 16 input streams (only the first carries a film here);
    // VFW_E_WRONG_STATE once a file is rendered.
    virtual HRESULT SetNumberOfStreams(DWORD dwMaxStreams) = 0;
    // One of VMR9Mode; VFW_E_WRONG_STATE once a file is rendered.
    virtual HRESULT SetRenderingMode(DWORD Mode) = 0;

  protected:
    ~IVMRFilterConfig9() = default;
};

struct IVMRSurfaceAllocatorNotify9 : IUnknown
{
    // The renderer keeps a reference to the allocator and to its
    // IVMRImagePresenter9 face (E_NOINTERFACE when it has none); a null
    // allocator drops them. dwUserID is handed back on every call.
    virtual HRESULT AdviseSurfaceAllocator(DWORD_PTR dwUserID,
                                           IVMRSurfaceAllocator9* lpIVRMSurfaceAllocator) = 0;
    // The device the renderer draws with (referenced); E_POINTER for null.
    // It must have been made with D3DCREATE_MULTITHREADED: the streaming
    // thread calls it.
    virtual HRESULT SetD3DDevice(IDirect3DDevice9* lpD3DDevice, HMONITOR hMonitor) = 0;

  protected:
    ~IVMRSurfaceAllocatorNotify9() = default;
};

// Implemented by the caller.
struct IVMRSurfaceAllocator9 : IUnknown
{
    virtual HRESULT InitializeDevice(DWORD_PTR dwUserID, VMR9AllocationInfo* lpAllocInfo,
                                     DWORD* lpNumBuffers) = 0;
    virtual HRESULT TerminateDevice(DWORD_PTR dwID) = 0;
    virtual HRESULT GetSurface(DWORD_PTR dwUserID, DWORD SurfaceIndex, DWORD SurfaceFlags,
                               IDirect3DSurface9** lplpSurface) = 0;
    virtual HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9* lpIVMRSurfAllocNotify) = 0;

  protected:
    ~IVMRSurfaceAllocator9() = default;
};

// Implemented by the caller.
struct IVMRImagePresenter9 : IUnknown
{
    virtual HRESULT StartPresenting(DWORD_PTR dwUserID) = 0;
    virtual HRESULT StopPresenting(DWORD_PTR dwUserID) = 0;
    virtual HRESULT PresentImage(DWORD_PTR dwUserID, VMR9PresentationInfo* lpPresInfo) = 0;

  protected:
    ~IVMRImagePresenter9() = default;
};
