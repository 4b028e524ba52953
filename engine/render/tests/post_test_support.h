// Shared by the post-processing and text-mode tests: known pictures put
// into the targets the scene pass would have drawn (the back buffer, or
// the 64-bit HDR target), and a local game on the shipped test map with
// the renderer started.
#pragma once

#include "d3dx9math.h"
#include "engine_console.h"
#include "headless_device.h"
#include "render_test_support.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

// 0xAARRGGBB of a grey level.
inline uint32_t Grey(uint32_t level)
{
    return 0xFF000000u | level << 16 | level << 8 | level;
}

inline uint32_t Channel(uint32_t pixel, int shift)
{
    return pixel >> shift & 0xFF;
}

// Draws width x height texels into target through a managed texture of
// that format: fill(row, y) writes row y's texels.
template <typename TTexel>
void PutTexels(IDirect3DDevice9* device, IDirect3DSurface9* target, UINT width, UINT height, D3DFORMAT format,
               const std::function<void(TTexel*, UINT)>& fill)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT rect{};
    ASSERT_EQ(texture->LockRect(0, &rect, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < height; ++y)
        fill(reinterpret_cast<TTexel*>(static_cast<uint8_t*>(rect.pBits) + size_t(y) * rect.Pitch), y);
    texture->UnlockRect(0);
    IDirect3DSurface9* surface = nullptr;
    texture->GetSurfaceLevel(0, &surface);
    EXPECT_EQ(device->StretchRect(surface, nullptr, target, nullptr, D3DTEXF_NONE), D3D_OK);
    surface->Release();
    texture->Release();
}

// A picture(x, y) of 0xAARRGGBB pixels.
inline void PutPicture(IDirect3DDevice9* device, IDirect3DSurface9* target, UINT width, UINT height,
                       const std::function<uint32_t(UINT, UINT)>& picture)
{
    PutTexels<uint32_t>(device, target, width, height, D3DFMT_A8R8G8B8,
                        [&](uint32_t* row, UINT y)
                        {
                            for (UINT x = 0; x < width; ++x)
                                row[x] = picture(x, y);
                        });
}

// An HDR picture of grey values (any value a half float holds).
inline void PutHdrPicture(IDirect3DDevice9* device, IDirect3DSurface9* target, UINT width, UINT height,
                          const std::function<float(UINT, UINT)>& picture)
{
    PutTexels<D3DXFLOAT16>(device, target, width, height, D3DFMT_A16B16G16R16F,
                           [&](D3DXFLOAT16* row, UINT y)
                           {
                               for (UINT x = 0; x < width; ++x)
                               {
                                   const float v = picture(x, y);
                                   const float texel[4] = {v, v, v, 1.0f};
                                   D3DXFloat32To16Array(row + 4 * x, texel, 4);
                               }
                           });
}

class PostFixture : public RenderFixture
{
  protected:
    // A local game on the shipped test map with the shipped shaders.
    void Start(const SRenderOptions& options)
    {
        UseShippedRoot();
        MakeEngine(options);
        engine->StartRenderer();
        StartTestMap();
        width = options.width;
        height = options.height;
    }
    SDeviceResources& Targets() { return State().m_Device; }
    // The scene's picture: into the back buffer without HDR, into the HDR
    // target with it.
    void PutFrame(const std::function<uint32_t(UINT, UINT)>& picture)
    {
        PutPicture(device->device, Targets().m_pBackBuffer, width, height, picture);
    }
    void PutHdrFrame(const std::function<float(UINT, UINT)>& picture)
    {
        PutHdrPicture(device->device, Targets().m_pHDRFullScreenSurfFSAA, width, height, picture);
    }
    // Post-processing alone (no scene pass, no overlay), then the back buffer.
    std::vector<uint32_t> PostProcessed(float elapsed = 1.0f / 60.0f)
    {
        engine->PostProcess(elapsed, nullptr);
        return ReadBackBuffer(device->device);
    }
    uint32_t At(const std::vector<uint32_t>& frame, UINT x, UINT y) const
    {
        return frame[size_t(y) * width + x];
    }
    // The device's own targets again, with the depth cleared to 1.
    void ClearDepth()
    {
        device->device->SetRenderTarget(0, Targets().m_pBackBuffer);
        device->device->SetDepthStencilSurface(Targets().m_pDepthBuffer);
        device->device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    }
    // A loss and reset of the device in the middle of the map.
    void ResetDevice()
    {
        engine->OnLostDevice();
        device->device->SetTexture(7, nullptr); // the noise material's stage
        D3DPRESENT_PARAMETERS pp = HeadlessPresentParameters(width, height);
        ASSERT_EQ(device->device->Reset(&pp), D3D_OK);
        engine->OnResetDevice();
    }

    UINT width = 0, height = 0;
};
