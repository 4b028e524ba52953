// The engine's allocator-presenter for the video renderer in renderless
// mode. It gives the renderer the engine's device and its surfaces (the
// device's render target 0), copies every presented frame into a
// render-target texture and presents the device, so that a film shows on
// screen while the texture keeps its latest frame.
//
// Threads: the renderer's streaming thread calls GetSurface, PresentImage
// and Start/StopPresenting; while presenting it holds the lock from
// GetSurface to PresentImage. A host that draws with the device at the same
// time takes the same lock (GetCriticalSection). The engine calls the rest
// on its main thread; OnLostDevice and OnResetDevice take the lock, so they
// never meet a frame half presented.
//
// Counting: the object starts with one reference and is destroyed by the
// Release that takes the count to 0.
#pragma once

#include "EngineExport.h"
#include "d3d9.h"
#include "vmr9.h"
#include "windows.h"

class ENGINE_API TextureRenderer : public IVMRSurfaceAllocator9, public IVMRImagePresenter9
{
  public:
    // The device is referenced until destruction; adapter names its
    // monitor for the renderer (the engine passes 0).
    TextureRenderer(IDirect3DDevice9* device, unsigned adapter);
    TextureRenderer(const TextureRenderer&) = delete;
    TextureRenderer& operator=(const TextureRenderer&) = delete;

    // Both faces: IID_IUnknown and IID_IVMRSurfaceAllocator9 give the
    // first, IID_IVMRImagePresenter9 the second.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // The texture of the allocation's size (raised to powers of two, or to
    // a square, when the device demands it) in the asked format, or the
    // render target's when none is asked; every surface slot is the
    // device's render target 0. A failed texture creation is not reported:
    // frames then reach the screen but no texture.
    HRESULT InitializeDevice(DWORD_PTR userId, VMR9AllocationInfo* info, DWORD* count) override;
    HRESULT TerminateDevice(DWORD_PTR userId) override;
    // E_POINTER for a null out pointer, E_INVALIDARG past the count, E_FAIL
    // while the surfaces are released for a device reset.
    HRESULT GetSurface(DWORD_PTR userId, DWORD index, DWORD flags, IDirect3DSurface9** surface) override;
    HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) override;

    HRESULT StartPresenting(DWORD_PTR userId) override;
    // Also leaves the lock when a GetSurface of this thread was not yet
    // followed by its PresentImage.
    HRESULT StopPresenting(DWORD_PTR userId) override;
    // Copies the frame's surface into the texture (the part of the surface
    // that the frame size covers, never more than the surface holds) and
    // back over the whole surface, then presents. When the host is inside a
    // scene of its own (BeginScene fails) the texture still gets the frame,
    // but the host's scene is neither ended nor presented.
    HRESULT PresentImage(DWORD_PTR userId, VMR9PresentationInfo* info) override;

    unsigned GetFrameWidth() const { return m_nWidth; }
    unsigned GetFrameHeight() const { return m_nHeight; }
    // Bytes per pixel of the frame format: 4 for A8R8G8B8 and X8R8G8B8, 3
    // for R8G8B8, otherwise 0.
    unsigned GetFramePitch() const { return m_nPitch; }
    D3DFORMAT GetFrameFormat() const { return m_Format; }
    CRITICAL_SECTION* GetCriticalSection() { return &m_Lock; }
    // The texture, referenced for the caller; null while there is none.
    void GetLatestFrame(IDirect3DTexture9** texture);
    // Before a device reset: releases the surfaces and the texture (the
    // renderer's frames are not shown until OnResetDevice).
    void OnLostDevice();
    // After it: the texture again at the stored size and format, and every
    // surface slot the device's render target 0 again, as InitializeDevice
    // makes them. Nothing while the renderer has not initialised us.
    void OnResetDevice();

    // Raises a frame size to what a device's texture capabilities allow:
    // each side to the next power of two under D3DPTEXTURECAPS_POW2, both
    // to the larger side under D3DPTEXTURECAPS_SQUAREONLY.
    static void FitToTextureCaps(DWORD textureCaps, DWORD* width, DWORD* height);

  protected:
    virtual ~TextureRenderer();

  private:
    void ReleaseSurfaces();
    HRESULT FillSurfaces();
    void CreateTexture();

    LONG m_cRef;
    IDirect3DDevice9* m_pDevice;
    IDirect3DTexture9* m_pTexture;
    IDirect3DSurface9** m_ppSurfaces;
    unsigned m_nSurfaces;
    unsigned m_nAdapter;
    IVMRSurfaceAllocatorNotify9* m_pNotify;
    unsigned m_nWidth;
    unsigned m_nHeight;
    unsigned m_nPitch;
    bool m_bPresenting;
    D3DFORMAT m_Format;
    CRITICAL_SECTION m_Lock;
    unsigned m_nPresented;
    // Set by a GetSurface that entered the lock, cleared when it is left.
    bool m_bLockHeld;
};
