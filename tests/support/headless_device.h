// Test support shared by the Direct3D 9 layer's tests, the GUI library's
// tests and the benchmarks: a headless device (EGL on Mesa, no window) and
// read-back of render targets and textures. The library uses no test
// framework; callers check what it returns (checked_device.h does so for
// GoogleTest).
#pragma once

#include "d3d9.h"

#include <cstdint>
#include <vector>

// The presentation of the devices below: a windowed A8R8G8B8 back buffer
// of width x height, D24S8 depth when autoDepth is set, immediate
// presentation. Tests pass it to Reset to keep the device as it was made.
D3DPRESENT_PARAMETERS HeadlessPresentParameters(UINT width, UINT height, bool autoDepth = true);

// A device on a windowed A8R8G8B8 back buffer of width x height, with a
// D24S8 depth-stencil buffer when autoDepth is set and immediate
// presentation. device is null when it could not be made.
class CHeadlessDevice
{
  public:
    CHeadlessDevice(UINT width, UINT height, DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING,
                    bool autoDepth = true);
    ~CHeadlessDevice();
    CHeadlessDevice(const CHeadlessDevice&) = delete;
    CHeadlessDevice& operator=(const CHeadlessDevice&) = delete;

    // Releases the device, then the Direct3D object. Returns the count that
    // the device's Release left: 0 when nothing else held the device (1
    // or more is a leaked reference). Later calls return 0.
    ULONG Close();

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    // The parameters the device was made with (a test's Reset takes them).
    D3DPRESENT_PARAMETERS params{};
};

// Pixels as 0xAARRGGBB words, rows top-down; empty when the surface could
// not be read. A render target is read through GetRenderTargetData into a
// system-memory copy.
std::vector<uint32_t> ReadTarget(IDirect3DDevice9* device, IDirect3DSurface9* target);
std::vector<uint32_t> ReadBackBuffer(IDirect3DDevice9* device);
// The level of a render-target texture.
std::vector<uint32_t> ReadTextureLevel(IDirect3DDevice9* device, IDirect3DTexture9* texture, UINT level = 0);
