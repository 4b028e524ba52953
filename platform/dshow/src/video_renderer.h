// The video renderer filter (CLSID_VideoMixingRenderer9) in renderless
// mode: it asks the caller's allocator for surfaces, draws each picture
// into one and hands it to the caller's presenter (see vmr9.h for the
// order of calls). Each picture is first written into a managed texture of
// the film's size, which survives a device reset, so that a host resetting
// the device never has to wait for the streaming thread; from there a
// blit on the device scales it into the allocator's surface.
#pragma once

#include "comobject.h"
#include "vmr9.h"

namespace dshow
{

class CVideoFrame;

// The graph reaches the concrete renderer through this identifier.
extern const IID IID_CVideoRendererSelf;

class CVideoRenderer final : public TComObject<IBaseFilter>,
                             public IVMRFilterConfig9,
                             public IVMRSurfaceAllocatorNotify9
{
  public:
    static HRESULT Create(REFIID riid, void** object);

    // One count for the three faces.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return TComObject::AddRef(); }
    ULONG Release() override { return TComObject::Release(); }

    HRESULT SetNumberOfStreams(DWORD maxStreams) override;
    HRESULT SetRenderingMode(DWORD mode) override;

    HRESULT AdviseSurfaceAllocator(DWORD_PTR userId, IVMRSurfaceAllocator9* allocator) override;
    HRESULT SetD3DDevice(IDirect3DDevice9* device, HMONITOR monitor) override;

    // The graph's side. Connect runs in RenderFile: the allocator gets the
    // film's size (InitializeDevice) and the upload texture is made;
    // VFW_E_CANNOT_RENDER without renderless mode, an allocator, a
    // presenter or a device. The rest run on the streaming thread.
    HRESULT Connect(int width, int height);
    bool IsConnected() const { return m_connected; }
    void BeginStreaming();
    void EndStreaming();
    // Shows the picture; false when it was not shown (no surface now, a
    // failed upload or blit).
    bool Present(const CVideoFrame& frame);

  private:
    CVideoRenderer() = default;
    ~CVideoRenderer() override;
    void Disconnect();

    DWORD m_streams = 1;
    DWORD m_mode = VMR9Mode_Windowed;
    DWORD_PTR m_userId = 0;
    IVMRSurfaceAllocator9* m_allocator = nullptr;
    IVMRImagePresenter9* m_presenter = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    IDirect3DTexture9* m_upload = nullptr; // film size, X8R8G8B8, managed
    bool m_connected = false;
    int m_width = 0;
    int m_height = 0;
    DWORD m_fillWidth = 0; // the allocation's rectangle, as the allocator left it
    DWORD m_fillHeight = 0;
    DWORD m_surfaceCount = 0;
    DWORD m_nextSurface = 0;
};

} // namespace dshow
