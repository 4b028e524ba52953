// TextureRenderer on a headless device, driven as the video renderer
// drives it: its faces and counting, the size rule for textures, the
// surfaces it hands out, the lock held from GetSurface to PresentImage, the
// copy into its texture, and what a device reset, a host's scene or a
// failed texture leave it doing.
#include "TextureRenderer.h"
#include "checked_device.h"
#include "video_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

constexpr UINT kWidth = 320;
constexpr UINT kHeight = 240;

// Whether another thread can take the lock now.
bool LockIsFree(CRITICAL_SECTION* lock)
{
    bool free = false;
    std::thread(
        [&]
        {
            free = TryEnterCriticalSection(lock) != 0;
            if (free)
                LeaveCriticalSection(lock);
        })
        .join();
    return free;
}

class TextureRendererTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(m_device.device, nullptr);
        m_renderer = new TextureRenderer(m_device.device, 0);
    }
    void TearDown() override
    {
        if (m_renderer)
        {
            EXPECT_EQ(m_renderer->Release(), 0u);
        }
    }

    // The renderer's first call, for a film of the given size.
    HRESULT Initialize(DWORD width, DWORD height, D3DFORMAT format = D3DFMT_X8R8G8B8, DWORD count = 2)
    {
        m_info = VMR9AllocationInfo{};
        m_info.dwWidth = width;
        m_info.dwHeight = height;
        m_info.Format = format;
        m_info.MinBuffers = count;
        m_count = count;
        return m_renderer->InitializeDevice(0xCAFEF00D, &m_info, &m_count);
    }

    // A frame in the device's render target, as the renderer draws it.
    IDirect3DSurface9* DrawFrame(D3DCOLOR colour)
    {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(m_renderer->GetSurface(0xCAFEF00D, 0, 0, &surface), S_OK);
        if (surface)
        {
            EXPECT_EQ(m_device.device->ColorFill(surface, nullptr, colour), D3D_OK);
        }
        return surface;
    }

    HRESULT Present(IDirect3DSurface9* surface)
    {
        VMR9PresentationInfo info{};
        info.lpSurf = surface;
        return m_renderer->PresentImage(0xCAFEF00D, &info);
    }

    videotest::Picture Latest()
    {
        IDirect3DTexture9* texture = nullptr;
        m_renderer->GetLatestFrame(&texture);
        videotest::Picture pixels = ReadTextureLevel(m_device.device, texture);
        if (texture)
            texture->Release();
        return pixels;
    }

    CCheckedDevice m_device{kWidth, kHeight, videotest::kDeviceFlags};
    TextureRenderer* m_renderer = nullptr;
    VMR9AllocationInfo m_info{};
    DWORD m_count = 0;
};

bool AllPixels(const videotest::Picture& pixels, uint32_t rgb)
{
    for (uint32_t p : pixels)
        if ((p & 0xFFFFFF) != rgb)
            return false;
    return !pixels.empty();
}

TEST_F(TextureRendererTest, FacesShareOneCount)
{
    void* allocator = nullptr;
    void* presenter = nullptr;
    void* unknown = nullptr;
    ASSERT_EQ(m_renderer->QueryInterface(IID_IVMRSurfaceAllocator9, &allocator), S_OK);
    ASSERT_EQ(m_renderer->QueryInterface(IID_IVMRImagePresenter9, &presenter), S_OK);
    ASSERT_EQ(m_renderer->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(allocator, static_cast<IVMRSurfaceAllocator9*>(m_renderer));
    EXPECT_EQ(unknown, allocator);
    EXPECT_EQ(presenter, static_cast<IVMRImagePresenter9*>(m_renderer));
    EXPECT_EQ(m_renderer->QueryInterface(IID_IGraphBuilder, &unknown), E_NOINTERFACE);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(m_renderer->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Released through the second face: the count is the object's.
    EXPECT_EQ(static_cast<IVMRImagePresenter9*>(presenter)->Release(), 3u);
    EXPECT_EQ(static_cast<IVMRSurfaceAllocator9*>(allocator)->Release(), 2u);
    EXPECT_EQ(m_renderer->Release(), 1u);
}

TEST(TextureRendererSize, DeviceCapsRaiseTheFrameSize)
{
    const struct
    {
        DWORD caps, width, height, wantWidth, wantHeight;
    } cases[] = {
        {0, 640, 480, 640, 480},
        {D3DPTEXTURECAPS_POW2, 640, 480, 1024, 512},
        {D3DPTEXTURECAPS_SQUAREONLY, 640, 480, 640, 640},
        {D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY, 640, 480, 1024, 1024},
        {D3DPTEXTURECAPS_POW2, 512, 1, 512, 1},
        {D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY, 100, 300, 512, 512},
    };
    for (const auto& c : cases)
    {
        DWORD w = c.width, h = c.height;
        TextureRenderer::FitToTextureCaps(c.caps, &w, &h);
        EXPECT_EQ(w, c.wantWidth) << c.caps << " " << c.width << "x" << c.height;
        EXPECT_EQ(h, c.wantHeight) << c.caps << " " << c.width << "x" << c.height;
    }
}

TEST_F(TextureRendererTest, SurfacesAreTheRenderTargetAndTheTextureHasTheFrameSize)
{
    DWORD count = 1;
    EXPECT_EQ(m_renderer->InitializeDevice(0, &m_info, nullptr), E_POINTER);
    EXPECT_EQ(m_renderer->InitializeDevice(0, nullptr, &count), E_POINTER);
    ASSERT_EQ(Initialize(200, 100), S_OK);
    EXPECT_EQ(m_renderer->GetFrameWidth(), 200u);
    EXPECT_EQ(m_renderer->GetFrameHeight(), 100u);
    EXPECT_EQ(m_renderer->GetFrameFormat(), D3DFMT_X8R8G8B8);
    EXPECT_EQ(m_renderer->GetFramePitch(), 4u);
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(m_device.device->GetRenderTarget(0, &target), D3D_OK);
    for (DWORD i = 0; i < 2; ++i)
    {
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(m_renderer->GetSurface(0, i, 0, &surface), S_OK);
        EXPECT_EQ(surface, target);
        surface->Release();
    }
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(m_renderer->GetSurface(0, 2, 0, &surface), E_INVALIDARG);
    EXPECT_EQ(m_renderer->GetSurface(0, 0, 0, nullptr), E_POINTER);
    target->Release();
    IDirect3DTexture9* texture = nullptr;
    m_renderer->GetLatestFrame(&texture);
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 200u);
    EXPECT_EQ(desc.Height, 100u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    texture->Release();

    // No format asked: the render target's.
    ASSERT_EQ(m_renderer->TerminateDevice(0), S_OK);
    ASSERT_EQ(Initialize(64, 64, static_cast<D3DFORMAT>(0)), S_OK);
    EXPECT_EQ(m_renderer->GetFrameFormat(), D3DFMT_A8R8G8B8);
    EXPECT_EQ(m_renderer->TerminateDevice(0), S_OK);
    m_renderer->GetLatestFrame(&texture);
    EXPECT_EQ(texture, nullptr);
}

TEST_F(TextureRendererTest, PresentedFrameReachesTheTextureUnderTheLock)
{
    ASSERT_EQ(Initialize(kWidth, kHeight), S_OK);
    CRITICAL_SECTION* lock = m_renderer->GetCriticalSection();
    ASSERT_EQ(m_renderer->StartPresenting(0), S_OK);
    IDirect3DSurface9* frame = DrawFrame(D3DCOLOR_XRGB(10, 200, 30));
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(LockIsFree(lock)) << "GetSurface keeps the lock while presenting";
    ASSERT_EQ(Present(frame), S_OK);
    EXPECT_TRUE(LockIsFree(lock));
    frame->Release();
    EXPECT_TRUE(AllPixels(Latest(), 0x0AC81E));

    // A surface taken and never presented: StopPresenting lets the lock go.
    frame = DrawFrame(D3DCOLOR_XRGB(1, 2, 3));
    EXPECT_FALSE(LockIsFree(lock));
    EXPECT_EQ(m_renderer->StopPresenting(0), S_OK);
    EXPECT_TRUE(LockIsFree(lock));
    frame->Release();
    // Not presenting: GetSurface does not keep it.
    frame = DrawFrame(D3DCOLOR_XRGB(1, 2, 3));
    EXPECT_TRUE(LockIsFree(lock));
    frame->Release();
}

// Regression: a size raised for the texture (or a film larger than the
// back buffer) made the copy's rectangle larger than the surface it comes
// from, so no frame ever reached the texture.
TEST_F(TextureRendererTest, PresentImageTakesOnlyWhatTheSurfaceHolds)
{
    ASSERT_EQ(Initialize(2 * kWidth, 2 * kHeight), S_OK);
    ASSERT_EQ(m_renderer->StartPresenting(0), S_OK);
    IDirect3DSurface9* frame = DrawFrame(D3DCOLOR_XRGB(200, 40, 90));
    ASSERT_EQ(Present(frame), S_OK);
    frame->Release();
    const videotest::Picture pixels = Latest();
    EXPECT_EQ(pixels.size(), size_t(4) * kWidth * kHeight);
    EXPECT_TRUE(AllPixels(pixels, 0xC8285A));
}

// Regression: a texture that could not be made (the failure is not
// reported) was then used by PresentImage and handed out by
// GetLatestFrame.
TEST_F(TextureRendererTest, WithoutATextureFramesStillReachTheScreen)
{
    ASSERT_EQ(Initialize(1u << 20, 16), S_OK);
    IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
    m_renderer->GetLatestFrame(&texture);
    EXPECT_EQ(texture, nullptr);
    ASSERT_EQ(m_renderer->StartPresenting(0), S_OK);
    IDirect3DSurface9* frame = DrawFrame(D3DCOLOR_XRGB(5, 6, 7));
    EXPECT_EQ(Present(frame), S_OK);
    EXPECT_TRUE(LockIsFree(m_renderer->GetCriticalSection()));
    frame->Release();
    EXPECT_EQ(Present(nullptr), E_POINTER);
}

// Regression: after OnLostDevice the slots were null, and GetSurface
// handed out (and referenced) a null surface; the slots were also read
// outside the lock that the loss takes.
TEST_F(TextureRendererTest, SurfacesReleasedForAResetAreNotHandedOut)
{
    ASSERT_EQ(Initialize(kWidth, kHeight), S_OK);
    ASSERT_EQ(m_renderer->StartPresenting(0), S_OK);
    m_renderer->OnLostDevice();
    IDirect3DSurface9* surface = reinterpret_cast<IDirect3DSurface9*>(1);
    EXPECT_EQ(m_renderer->GetSurface(0, 0, 0, &surface), E_FAIL);
    EXPECT_EQ(surface, nullptr);
    EXPECT_TRUE(LockIsFree(m_renderer->GetCriticalSection()));
    // Nothing of the renderer's holds the device's default pool any more.
    D3DPRESENT_PARAMETERS pp = m_device.params;
    ASSERT_EQ(m_device.device->Reset(&pp), D3D_OK);
    m_renderer->OnResetDevice();
    // The surfaces are the new render target again, the texture is back.
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(m_device.device->GetRenderTarget(0, &target), D3D_OK);
    IDirect3DSurface9* frame = DrawFrame(D3DCOLOR_XRGB(0, 0, 255));
    EXPECT_EQ(frame, target);
    target->Release();
    ASSERT_EQ(Present(frame), S_OK);
    frame->Release();
    EXPECT_TRUE(AllPixels(Latest(), 0x0000FF));
}

// Regression: the presenter's BeginScene failing inside a scene of the
// host's did not stop it from ending that scene and presenting it.
TEST_F(TextureRendererTest, HostSceneIsLeftToTheHost)
{
    ASSERT_EQ(Initialize(kWidth, kHeight), S_OK);
    ASSERT_EQ(m_device.device->BeginScene(), D3D_OK);
    IDirect3DSurface9* frame = DrawFrame(D3DCOLOR_XRGB(90, 90, 0));
    EXPECT_EQ(Present(frame), S_OK);
    frame->Release();
    EXPECT_EQ(m_device.device->EndScene(), D3D_OK) << "the host's scene was ended by the presenter";
    EXPECT_TRUE(AllPixels(Latest(), 0x5A5A00));
}

} // namespace
