// IDirect3D9: the one adapter (the GL device of the process).
#pragma once

#include "d3d9.h"
#include "object_gl.h"

#include <string>

// The constructor is private, so objects come from Create(). The destructor is private as well:
// outside code can neither delete one through a CDirect3D9 pointer nor place one on the stack, and
// destruction goes through the virtual destructor of the base.
class CDirect3D9 final : public TComObject<IDirect3D9>
{
  public:
    static CDirect3D9* Create();

    // Adapter ordinals run from 0 to the count less one, so 0 is the one ordinal an application
    // may pass as Adapter.
    UINT GetAdapterCount() override { return 1; }
    HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) override;
    UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override;
    HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override;
    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                            D3DFORMAT BackBufferFormat, BOOL bWindowed) override;
    HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                              D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                       BOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType,
                                       DWORD* pQualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                   D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override;
    HMONITOR GetAdapterMonitor(UINT Adapter) override;
    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice9** ppReturnedDeviceInterface) override;

    // Static, so the caps can be filled and a format tested without an adapter object at hand.
    static void FillCaps(D3DCAPS9& caps, D3DDEVTYPE type);
    static bool IsBackBufferFormat(D3DFORMAT format);

  private:
    CDirect3D9() = default;
    ~CDirect3D9() override = default;
    std::string m_renderer;
    // The defaulted constructor asks GL nothing: this stays 0, and the string above stays empty,
    // until they are set after construction.
    int m_maxSamples = 0;
};
