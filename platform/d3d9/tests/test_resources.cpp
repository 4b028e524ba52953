// Render targets, blits, read-backs, locks, device loss and reset, and a
// multithreaded device (and what its release leaves the other threads).
#include "d3d9_test_util.h"
#include "d3dx9shader.h"
#include "gl_headers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace
{
// Checks a Direct3D 9 implementation that runs on top of GL, mostly by exact pixel values. A test
// typically makes its own headless device, creates surfaces on it, clears, draws or copies into
// them, and reads the result back through a helper or a locked system-memory surface. kSolidPixel
// paints whatever colour is in pixel constant register 3, so a test that draws with it sets that
// register first. Tests that bind their own render target put the back buffer back before their
// last releases, so that the device no longer refers to the surface being let go.
const char* kSolidPixel = "void main() { out_Color = pc[3]; }";

// D3DXCompileShader, which needs no device, takes a trivial shader.
bool CompilesWithoutADevice()
{
    ID3DXBuffer* code = nullptr;
    // The source length is passed without the terminating zero. No include handler, macros, error
    // buffer or constant table is asked for, so a failure shows only in the result code.
    const HRESULT hr = D3DXCompileShader(kSolidPixel, UINT(std::strlen(kSolidPixel)), nullptr, nullptr,
                                         "main", "ps_3_0", 0, &code, nullptr, nullptr);
    // The buffer pointer stays null when compiling yields no code, so it is released only if it
    // was filled.
    if (code)
        code->Release();
    return SUCCEEDED(hr);
}

// Windowed 16 x 4 with a depth buffer: what the reset tests reset to.
D3DPRESENT_PARAMETERS ResetParameters()
{
    // Every field not set below stays zero, including the window handle. The 16 x 4 size differs
    // from the 8 x 8 devices that the reset tests start with, so a surface's width tells whether
    // it belongs to the old or the new chain.
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 16;
    pp.BackBufferHeight = 4;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    return pp;
}
} // namespace

// The 4 x 4 target is exactly half the back buffer each way, so with nearest sampling source texel
// (x, y) must fill destination pixels 2x to 2x+1 and 2y to 2y+1, with no blended colours at the
// edges.
TEST(D3D9Resources, RenderTargetStretchRectAndReadBack)
{
    SHeadlessDevice h(8, 8);
    ASSERT_NE(h.device, nullptr);
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(h.device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt,
                                      nullptr),
              D3D_OK);
    IDirect3DSurface9* rtSurface = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &rtSurface), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    // GetRenderTarget adds a reference. Holding it keeps the back buffer at hand as the blit's
    // destination and for rebinding at the end.
    ASSERT_EQ(h.device->GetRenderTarget(0, &back), D3D_OK);

    // Binding the 4x4 target resets the viewport to 4x4.
    D3DVIEWPORT9 vp{1, 1, 2, 2, 0, 1};
    h.device->SetViewport(&vp);
    ASSERT_EQ(h.device->SetRenderTarget(0, rtSurface), D3D_OK);
    h.device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 4u);
    EXPECT_EQ(vp.X, 0u);
    h.device->SetDepthStencilSurface(nullptr);
    h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
    // The right and bottom edges of a D3DRECT are exclusive, so this clears the single texel (0,
    // 0) to red.
    const D3DRECT corner{0, 0, 1, 1};
    h.device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);

    // Scale 4x4 up to the 8x8 back buffer with nearest sampling.
    ASSERT_EQ(h.device->StretchRect(rtSurface, nullptr, back, nullptr, D3DTEXF_NONE), D3D_OK);
    const std::vector<uint32_t> p = ReadTarget(h.device, back);
    ASSERT_EQ(p.size(), 64u);
    // The one red texel becomes a 2 x 2 block: pixels (0, 0) and (1, 1) are red, while (2, 2), at
    // index 18, is the first on the diagonal to show the background.
    EXPECT_EQ(p[0], 0xFFFF0000u);
    EXPECT_EQ(p[1 * 8 + 1], 0xFFFF0000u);
    EXPECT_EQ(p[2 * 8 + 2], 0xFF102030u);
    EXPECT_EQ(p[7 * 8 + 7], 0xFF102030u);

    // The bound target survives the caller's release.
    rt->Release();
    // From here only the device's binding keeps the target alive. It lasts until the back buffer
    // is bound again below.
    rtSurface->Release();
    EXPECT_EQ(ReadTarget(h.device, back).size(), 64u);
    h.device->SetRenderTarget(0, back);
    back->Release();
}

// One texel keeps the clear colour and another gets a drawn value, and both are compared without
// tolerance, so the path through shader, target and read-back must keep full 32-bit floats.
TEST(D3D9Resources, FloatTargetsClearAndReadBackExactly)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(
        h.device->CreateTexture(2, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &rt, nullptr),
        D3D_OK);
    IDirect3DSurface9* s = nullptr;
    rt->GetSurfaceLevel(0, &s);
    h.device->SetRenderTarget(0, s);
    h.device->SetDepthStencilSurface(nullptr);
    h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0); // red 255 clears to 1.0
    IDirect3DPixelShader9* ps = MakePixelShader(h.device, kSolidPixel);
    // A value that coarser formats would spoil: it is far above the 0 to 1 range of 8-bit
    // channels, and half floats near it are 8 apart.
    const float pick[4] = {12345.678f, 0, 0, 1};
    h.device->SetPixelShader(ps);
    h.device->SetPixelShaderConstantF(3, pick, 1);
    h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    // The quad starts at (1, 1), so texel (0, 0) still holds the clear value when both are
    // checked.
    DrawScreenQuad(h.device, 1, 1, 2, 2);
    IDirect3DSurface9* mem = nullptr;
    ASSERT_EQ(h.device->CreateOffscreenPlainSurface(2, 2, D3DFMT_R32F, D3DPOOL_SYSTEMMEM, &mem, nullptr),
              D3D_OK);
    ASSERT_EQ(h.device->GetRenderTargetData(s, mem), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(mem->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const float* row0 = static_cast<const float*>(lr.pBits);
    // The second row is found through Pitch, in bytes, because a locked row may be longer than its
    // two texels.
    const float* row1 = reinterpret_cast<const float*>(static_cast<const uint8_t*>(lr.pBits) + lr.Pitch);
    EXPECT_EQ(row0[0], 1.0f);
    EXPECT_EQ(row1[1], 12345.678f); // bit-exact, as a pick value needs
    mem->UnlockRect();
    // Size or format mismatches are refused.
    IDirect3DSurface9* wrong = nullptr;
    // This surface has the right size and pool and differs only in format, so the refusal below
    // can come only from the format.
    h.device->CreateOffscreenPlainSurface(2, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &wrong, nullptr);
    EXPECT_EQ(h.device->GetRenderTargetData(s, wrong), D3DERR_INVALIDCALL);
    wrong->Release();
    mem->Release();
    h.device->SetPixelShader(nullptr);
    ps->Release();
    s->Release();
    rt->Release();
}

// Covers locks on a managed cube map, where data written through one interface must be seen
// through another, and on a mip level of a default-pool texture.
TEST(D3D9Resources, LockRectRoundTripsAndChecksRectangles)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(h.device->CreateCubeTexture(8, 1, 0, D3DFMT_R32F, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    for (int face = 0; face < 6; ++face)
    {
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &lr, nullptr, 0), D3D_OK);
        // Eight texels of 4 bytes make 32 bytes with no padding, which lets the loop below treat
        // the face as one flat array of 64 floats.
        EXPECT_EQ(lr.Pitch, 32);
        // A face has only 64 texels, so steps of 100 keep every value in the cube distinct. A
        // mix-up of faces or rows would show in the number read.
        for (int i = 0; i < 64; ++i)
            static_cast<float*>(lr.pBits)[i] = float(face * 100 + i);
        ASSERT_EQ(cube->UnlockRect(D3DCUBEMAP_FACES(face), 0), D3D_OK);
    }
    IDirect3DSurface9* face3 = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &face3), D3D_OK);
    // A RECT is left, top, right, bottom. The locked pointer must point at the rectangle's own
    // corner, x 2 and y 3, and NEGATIVE_Y is face 3, so the first float is 300 + 3 * 8 + 2 = 326.
    const RECT part{2, 3, 4, 5};
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(face3->LockRect(&lr, &part, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const float*>(lr.pBits)[0], 300.0f + 3 * 8 + 2);
    EXPECT_EQ(face3->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL); // already locked
    face3->UnlockRect();
    // Only the right edge is wrong: 9 on a face 8 wide.
    const RECT outside{6, 6, 9, 7};
    EXPECT_EQ(face3->LockRect(&lr, &outside, 0), D3DERR_INVALIDCALL);
    // Faces run from 0 to 5. The same variable is passed as the output, so the release that
    // follows relies on a refused call leaving the pointer as it was.
    EXPECT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(6), 0, &face3), D3DERR_INVALIDCALL);
    face3->Release();
    cube->Release();

    // A default-pool texture level is read back from GL when locked.
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(h.device->CreateTexture(4, 4, 0, 0, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &tex, nullptr),
              D3D_OK);
    // Asking for 0 levels gives the full chain: 4 x 4, 2 x 2 and 1 x 1.
    EXPECT_EQ(tex->GetLevelCount(), 3u);
    ASSERT_EQ(tex->LockRect(1, &lr, nullptr, 0), D3D_OK);
    // Level 1 is 2 x 2 at 8 bytes a texel, so a row is 16 bytes and the level 32. The fill below
    // covers it exactly, and byte 31 is its last.
    EXPECT_EQ(lr.Pitch, 16);
    std::memset(lr.pBits, 0x3C, 32);
    tex->UnlockRect(1);
    ASSERT_EQ(tex->LockRect(1, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const uint8_t*>(lr.pBits)[31], 0x3C);
    tex->UnlockRect(1);
    tex->Release();
}

// Walks a device through loss and recovery in order: working, lost, ready for reset, a refused
// reset, a successful one. The managed texture is kept throughout to show that its contents
// survive, while the default-pool target has to go first.
TEST(D3D9Resources, LostDeviceResetsOnlyAfterDefaultPoolRelease)
{
    SHeadlessDevice h(8, 8);
    ASSERT_NE(h.device, nullptr);
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(h.device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr{};
    managed->LockRect(0, &lr, nullptr, 0);
    static_cast<uint32_t*>(lr.pBits)[0] = 0xDEADBEEF;
    managed->UnlockRect(0);
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(h.device->CreateTexture(2, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                      &target, nullptr),
              D3D_OK);

    EXPECT_EQ(h.device->TestCooperativeLevel(), D3D_OK);
    ASSERT_EQ(D3D9ForceDeviceLost(h.device), D3D_OK);
    EXPECT_EQ(h.device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // The answer changes between two calls in a row: the first reports the device as still lost,
    // the second that it may now be reset. Another call placed in between would break the next
    // expectation.
    EXPECT_EQ(h.device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(h.device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    D3DPRESENT_PARAMETERS pp = ResetParameters();
    EXPECT_EQ(h.device->Reset(&pp), D3DERR_INVALIDCALL); // the render target is alive
    // A refused Reset must leave the device waiting for one, so that the same call can succeed
    // once the target is released.
    EXPECT_EQ(h.device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    target->Release();
    ASSERT_EQ(h.device->Reset(&pp), D3D_OK);
    EXPECT_EQ(h.device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(h.device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    IDirect3DSurface9* back = nullptr;
    h.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(desc.Height, 4u);
    back->Release();
    // The managed texture was neither released nor refilled around the reset, so the marker can
    // only come from the copy kept for it.
    managed->LockRect(0, &lr, nullptr, D3DLOCK_READONLY);
    EXPECT_EQ(static_cast<uint32_t*>(lr.pBits)[0], 0xDEADBEEFu);
    managed->UnlockRect(0);
    managed->Release();
}

// A back buffer that another thread took just before a Reset (a video
// frame in flight) used to be deleted by the Reset under that thread; the
// replaced chain now stays a valid object until the next Reset.
TEST(D3D9Resources, RegressionABackBufferTakenBeforeAResetOutlivesIt)
{
    SHeadlessDevice h(8, 8);
    ASSERT_NE(h.device, nullptr);
    D3DPRESENT_PARAMETERS pp = ResetParameters();
    IDirect3DSurface9* before = nullptr;
    ASSERT_EQ(h.device->GetRenderTarget(0, &before), D3D_OK);
    // Unlike the created render target in the lost-device test, an outstanding reference to the
    // device's own back buffer does not make Reset fail.
    ASSERT_EQ(h.device->Reset(&pp), D3D_OK);
    // Used and let go after the reset, as the streaming thread does.
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(before->GetDesc(&desc), D3D_OK);
    // The old surface still reports the size it was made with, 8, and not the new chain's 16.
    EXPECT_EQ(desc.Width, 8u);
    before->Release();
    IDirect3DSurface9* after = nullptr;
    ASSERT_EQ(h.device->GetRenderTarget(0, &after), D3D_OK);
    after->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 16u);
    after->Release();
    ASSERT_EQ(h.device->Reset(&pp), D3D_OK);
}

// The device is made by hand here because the test checks the count returned by each Release, down
// to zero. After its own Release the device pointer is not used again; only the buffer keeps the
// object alive.
TEST(D3D9Resources, DeviceReleaseCountsOutstandingObjects)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 4;
    pp.BackBufferHeight = 4;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.Windowed = TRUE;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device), D3D_OK);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    EXPECT_EQ(device->Release(), 1u); // the buffer still holds the device
    EXPECT_EQ(vb->Release(), 0u);     // and its release lets the device go
    EXPECT_EQ(d3d->Release(), 0u);
}

// Queries the adapter without ever creating a device. The format table pairs combinations that
// must be accepted with ones that must be refused.
TEST(D3D9Resources, CapsAndFormatChecks)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // Shader versions carry the major number above the minor one, 3.0 being 0x0300 in the low
    // word, so a plain comparison also accepts later versions.
    EXPECT_GE(caps.PixelShaderVersion, DWORD(D3DPS_VERSION(3, 0)));
    EXPECT_GE(caps.VertexShaderVersion, DWORD(D3DVS_VERSION(3, 0)));
    EXPECT_TRUE(caps.DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES);
    const struct
    {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT expected;
    } cases[] = {
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D15S1, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R8G8B8, D3DERR_NOTAVAILABLE},
    };
    // A usage of 0 asks whether the format works as an ordinary texture. The format number is
    // printed on failure, as the cases have no names.
    for (const auto& c : cases)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format),
                  c.expected)
            << int(c.format);
    DWORD quality = 0;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE,
                                              D3DMULTISAMPLE_4_SAMPLES, &quality),
              D3D_OK);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_GT(mode.Width, 0u);
    // This one is an ASSERT because mode 0 is fetched next, which needs at least one mode to
    // exist.
    ASSERT_GT(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 0u);
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, &mode), D3D_OK);
    d3d->Release();
}

// Only depth and stencil clears need a depth surface that fits the target
// (as many samples, at least its size); a colour clear covers the whole
// target whatever depth surface is bound.
TEST(D3D9Resources, ColourOnlyClearIgnoresADepthSurfaceThatDoesNotFit)
{
    SHeadlessDevice h(16, 8);
    ASSERT_NE(h.device, nullptr);
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* autoDepth = nullptr;
    ASSERT_EQ(h.device->GetRenderTarget(0, &back), D3D_OK);
    ASSERT_EQ(h.device->GetDepthStencilSurface(&autoDepth), D3D_OK);
    struct SCase
    {
        const char* what;
        UINT targetSize;
        D3DMULTISAMPLE_TYPE targetSamples;
        UINT depthSize; // 0: the device's own 16 x 8 depth surface
        D3DMULTISAMPLE_TYPE depthSamples;
    };
    // The first case fails on size alone, 32 against 16 x 8. The other two have equal sizes and
    // differ only in sample count, one in each direction.
    const SCase cases[] = {
        {"target larger than the depth surface", 32, D3DMULTISAMPLE_NONE, 0, D3DMULTISAMPLE_NONE},
        {"multisampled target, plain depth", 8, D3DMULTISAMPLE_4_SAMPLES, 8, D3DMULTISAMPLE_NONE},
        {"plain target, multisampled depth", 8, D3DMULTISAMPLE_NONE, 8, D3DMULTISAMPLE_4_SAMPLES},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        IDirect3DSurface9* target = nullptr;
        ASSERT_EQ(h.device->CreateRenderTarget(c.targetSize, c.targetSize, D3DFMT_A8R8G8B8, c.targetSamples,
                                               0, FALSE, &target, nullptr),
                  D3D_OK);
        // The pointer either borrows the device's own depth surface or is overwritten with a new
        // one that this pass owns. The release at the end of the loop tells the two apart.
        IDirect3DSurface9* depth = autoDepth;
        if (c.depthSize)
        {
            ASSERT_EQ(h.device->CreateDepthStencilSurface(c.depthSize, c.depthSize, D3DFMT_D24S8,
                                                          c.depthSamples, 0, FALSE, &depth, nullptr),
                      D3D_OK);
        }
        ASSERT_EQ(h.device->SetRenderTarget(0, target), D3D_OK);
        ASSERT_EQ(h.device->SetDepthStencilSurface(depth), D3D_OK);
        EXPECT_EQ(h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF3366CC, 1.0f, 0), D3D_OK);
        EXPECT_EQ(h.device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
        // The refused call also asks for a colour clear, to 0. The pixel count below expects the
        // earlier colour everywhere, so a refusal must happen before anything is written.
        EXPECT_EQ(h.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0, 1.0f, 0),
                  D3DERR_INVALIDCALL);
        // Read the target through a single-sampled copy of its size.
        IDirect3DSurface9* copy = nullptr;
        ASSERT_EQ(h.device->CreateRenderTarget(c.targetSize, c.targetSize, D3DFMT_A8R8G8B8,
                                               D3DMULTISAMPLE_NONE, 0, FALSE, &copy, nullptr),
                  D3D_OK);
        ASSERT_EQ(h.device->StretchRect(target, nullptr, copy, nullptr, D3DTEXF_NONE), D3D_OK);
        const std::vector<uint32_t> p = ReadTarget(h.device, copy);
        ASSERT_EQ(p.size(), size_t(c.targetSize) * c.targetSize);
        EXPECT_EQ(std::count(p.begin(), p.end(), 0xFF3366CCu), std::ptrdiff_t(p.size()));
        // Rebinding the device's own pair before the releases gives each pass the same starting
        // state, and the final clear after the loop depends on it.
        h.device->SetRenderTarget(0, back);
        h.device->SetDepthStencilSurface(autoDepth);
        copy->Release();
        target->Release();
        if (depth != autoDepth)
            depth->Release();
    }
    // The device's own pair still clears depth.
    EXPECT_EQ(h.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0),
              D3D_OK);
    autoDepth->Release();
    back->Release();
}

// A viewport must lie inside render target 0; a refused one leaves the
// current viewport as it was.
TEST(D3D9Resources, SetViewportOutsideTheTargetIsRefused)
{
    SHeadlessDevice h(8, 8);
    ASSERT_NE(h.device, nullptr);
    struct SCase
    {
        D3DVIEWPORT9 vp;
        HRESULT expected;
    };
    // The second case fits exactly, 1 + 7 and 2 + 6 both being 8. With X at 0xFFFFFFFF, X + Width
    // wraps round to 1 in 32 bits, so a check on the bare sum would let it through. An empty
    // viewport is refused as well.
    const SCase cases[] = {
        {{0, 0, 8, 8, 0, 1}, D3D_OK},
        {{1, 2, 7, 6, 0, 1}, D3D_OK},
        {{1, 0, 8, 8, 0, 1}, D3DERR_INVALIDCALL},
        {{0, 0, 8, 9, 0, 1}, D3DERR_INVALIDCALL},
        {{0xFFFFFFFFu, 0, 2, 2, 0, 1}, D3DERR_INVALIDCALL},
        {{0, 0, 0, 8, 0, 1}, D3DERR_INVALIDCALL},
    };
    // Neither its X nor its width occurs in any case, so the values read back show plainly whether
    // the old viewport was kept or replaced.
    const D3DVIEWPORT9 start{2, 2, 4, 4, 0, 1};
    for (const SCase& c : cases)
    {
        ASSERT_EQ(h.device->SetViewport(&start), D3D_OK);
        EXPECT_EQ(h.device->SetViewport(&c.vp), c.expected)
            << c.vp.X << "," << c.vp.Y << " " << c.vp.Width << "x" << c.vp.Height;
        D3DVIEWPORT9 now{};
        h.device->GetViewport(&now);
        const D3DVIEWPORT9& want = c.expected == D3D_OK ? c.vp : start;
        EXPECT_EQ(now.X, want.X);
        EXPECT_EQ(now.Width, want.Width);
    }
    // The check follows the bound target: 8 x 8 does not fit a 4 x 4 one.
    IDirect3DSurface9* small = nullptr;
    ASSERT_EQ(
        h.device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &small, nullptr),
        D3D_OK);
    IDirect3DSurface9* back = nullptr;
    h.device->GetRenderTarget(0, &back);
    h.device->SetRenderTarget(0, small);
    const D3DVIEWPORT9 whole{0, 0, 8, 8, 0, 1};
    EXPECT_EQ(h.device->SetViewport(&whole), D3DERR_INVALIDCALL);
    h.device->SetRenderTarget(0, back);
    EXPECT_EQ(h.device->SetViewport(&whole), D3D_OK);
    back->Release();
    small->Release();
}

// One StretchRect has to average four samples and halve the size. The whole source is one colour,
// so the result is exact however the two steps are ordered or filtered.
TEST(D3D9Resources, MultisampledTargetResolvesThroughStretchRect)
{
    SHeadlessDevice h(8, 8);
    ASSERT_NE(h.device, nullptr);
    IDirect3DSurface9* msaa = nullptr;
    ASSERT_EQ(h.device->CreateRenderTarget(8, 8, D3DFMT_A16B16G16R16F, D3DMULTISAMPLE_4_SAMPLES, 0, FALSE,
                                           &msaa, nullptr),
              D3D_OK);
    IDirect3DTexture9* small = nullptr;
    ASSERT_EQ(h.device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT,
                                      &small, nullptr),
              D3D_OK);
    IDirect3DSurface9* smallSurface = nullptr;
    small->GetSurfaceLevel(0, &smallSurface);
    h.device->SetRenderTarget(0, msaa);
    h.device->SetDepthStencilSurface(nullptr);
    ASSERT_EQ(h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    // Resolve and downscale in one call.
    ASSERT_EQ(h.device->StretchRect(msaa, nullptr, smallSurface, nullptr, D3DTEXF_NONE), D3D_OK);
    IDirect3DSurface9* mem = nullptr;
    h.device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A16B16G16R16F, D3DPOOL_SYSTEMMEM, &mem, nullptr);
    ASSERT_EQ(h.device->GetRenderTargetData(smallSurface, mem), D3D_OK);
    D3DLOCKED_RECT lr{};
    mem->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    // A texel is four half floats in the order red, green, blue, alpha. 0x3C00 has a stored
    // exponent of 15, equal to the bias, and no fraction bits, which makes exactly 1.0.
    const uint16_t* half = static_cast<const uint16_t*>(lr.pBits);
    EXPECT_EQ(half[0], 0x0000); // r = 0
    EXPECT_EQ(half[1], 0x3C00); // g = 1.0
    mem->UnlockRect();
    IDirect3DSurface9* back = nullptr;
    h.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    h.device->SetRenderTarget(0, back);
    back->Release();
    mem->Release();
    smallSurface->Release();
    small->Release();
    msaa->Release();
}

// Two threads take turns on one device, 50 draws each. If state leaked from one sequence into the
// other, a target would end up with the wrong colour.
TEST(D3D9Resources, TwoThreadsDrawOnAMultithreadedDevice)
{
    SHeadlessDevice h(8, 8, D3DCREATE_MULTITHREADED | D3DCREATE_HARDWARE_VERTEXPROCESSING, false);
    ASSERT_NE(h.device, nullptr);
    IDirect3DPixelShader9* ps = MakePixelShader(h.device, kSolidPixel);
    ASSERT_NE(ps, nullptr);
    IDirect3DTexture9* targets[2] = {};
    IDirect3DSurface9* surfaces[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(h.device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                          &targets[i], nullptr),
                  D3D_OK);
        targets[i]->GetSurfaceLevel(0, &surfaces[i]);
    }
    // Each thread draws its own colour into its own target; a sequence of
    // calls is kept whole by the caller's lock, as callers of Direct3D do.
    static std::mutex sequence;
    auto draw = [&](int i)
    {
        const float colour[4] = {float(i), float(1 - i), 0.5f, 1.0f};
        for (int n = 0; n < 50; ++n)
        {
            // The render target, shader and constant belong to the device and not to the thread.
            // Without a lock held across all the calls, the other thread could change the target
            // between this thread's setup and its draw.
            std::lock_guard<std::mutex> guard(sequence);
            h.device->SetRenderTarget(0, surfaces[i]);
            h.device->SetPixelShader(ps);
            h.device->SetPixelShaderConstantF(3, colour, 1);
            h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
            DrawScreenQuad(h.device, 0, 0, 8, 8);
        }
    };
    std::thread a(draw, 0), b(draw, 1);
    // Both joins must come before the targets are read or released, since the threads use the
    // surfaces, shader and device by reference.
    a.join();
    b.join();
    // Thread 0 draws (0, 1, 0.5, 1) and thread 1 draws (1, 0, 0.5, 1). In 8 bits 0.5 is 127.5,
    // expected to round up to 0x80, which gives these two values in alpha, red, green, blue order.
    const uint32_t expected[2] = {0xFF00FF80u, 0xFFFF0080u};
    for (int i = 0; i < 2; ++i)
    {
        const std::vector<uint32_t> p = ReadTarget(h.device, surfaces[i]);
        ASSERT_EQ(p.size(), 64u);
        EXPECT_EQ(p[27], expected[i]) << i;
    }
    IDirect3DSurface9* back = nullptr;
    h.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    h.device->SetRenderTarget(0, back);
    h.device->SetPixelShader(nullptr);
    back->Release();
    for (int i = 0; i < 2; ++i)
    {
        surfaces[i]->Release();
        targets[i]->Release();
    }
    ps->Release();
}

TEST(D3D9Resources, RegressionADeviceReleasedOnAnotherThreadLeavesCompilingToEveryThread)
{
    // A multithreaded device made on one thread, called from this one (its
    // context of the device is current here) and released on a third: the
    // context current here is then a destroyed one, which EGL frees only
    // when this thread lets go of it.
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    // Joining at once runs the three threads strictly one after another, so the shared pointers
    // need no lock.
    std::thread(
        [&]
        {
            d3d = Direct3DCreate9(D3D_SDK_VERSION);
            D3DPRESENT_PARAMETERS pp = HeadlessPresentParameters(4, 4);
            if (d3d)
                d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                  D3DCREATE_MULTITHREADED | D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                  &device);
        })
        .join();
    // This also covers a failed Direct3DCreate9, because the device is then never created and
    // stays null.
    ASSERT_NE(device, nullptr);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    // The texture has to be gone before the device is released, or it would hold the device and
    // the count below would not reach zero.
    texture->Release();
    std::thread(
        [&]
        {
            EXPECT_EQ(device->Release(), 0u);
            d3d->Release();
        })
        .join();

    // Compiling here leaves this thread's context alone (it once tried to
    // restore the destroyed one, failed, and kept the private context
    // current here, so that no other thread could compile).
    const EGLContext current = eglGetCurrentContext();
    EXPECT_TRUE(CompilesWithoutADevice());
    EXPECT_EQ(eglGetCurrentContext(), current);
    bool compiledElsewhere = false;
    // An EGL context can be current on only one thread at a time, so this compile would fail if
    // the one above had left its context current here.
    std::thread([&] { compiledElsewhere = CompilesWithoutADevice(); }).join();
    EXPECT_TRUE(compiledElsewhere);

    // A new device works on this thread.
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    ASSERT_EQ(h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0), D3D_OK);
    const std::vector<uint32_t> p = ReadBackBuffer(h.device);
    ASSERT_EQ(p.size(), 16u);
    EXPECT_EQ(p[5], 0xFF336699u);
}

// Covers the two ways of writing to a surface without drawing: filling a rectangle, and copying an
// image from system memory. Each is also tried with an area that runs over the edge.
TEST(D3D9Resources, ColorFillAndUpdateSurface)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(h.device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt,
                                      nullptr),
              D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    rt->GetSurfaceLevel(0, &surface);
    ASSERT_EQ(h.device->ColorFill(surface, nullptr, 0xFF112233), D3D_OK);
    // Right and bottom are exclusive, so this covers x 1 and 2 of row 1, indices 5 and 6 of the 4
    // x 4 target. Index 7 must keep the first colour. The half alpha is stored as given, not
    // blended.
    const RECT part{1, 1, 3, 2};
    ASSERT_EQ(h.device->ColorFill(surface, &part, 0x80445566), D3D_OK);
    std::vector<uint32_t> p = ReadTarget(h.device, surface);
    ASSERT_EQ(p.size(), 16u);
    EXPECT_EQ(p[0], 0xFF112233u);
    EXPECT_EQ(p[5], 0x80445566u);
    EXPECT_EQ(p[6], 0x80445566u);
    EXPECT_EQ(p[7], 0xFF112233u);
    const RECT outside{3, 3, 5, 4};
    EXPECT_EQ(h.device->ColorFill(surface, &outside, 0), D3DERR_INVALIDCALL);

    // A system-memory image goes into a default-pool texture at a point.
    IDirect3DSurface9* mem = nullptr;
    ASSERT_EQ(h.device->CreateOffscreenPlainSurface(2, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr{};
    mem->LockRect(&lr, nullptr, 0);
    // Texel i goes to row i / 2 and column i % 2, so the last digit of each value tells where in
    // the source it came from.
    for (int i = 0; i < 4; ++i)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + (i / 2) * lr.Pitch)[i % 2] =
            0xA0000000u + i;
    mem->UnlockRect();
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(h.device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    tex->GetSurfaceLevel(0, &level);
    // The 2 x 2 image lands on columns 2 and 3 of rows 1 and 2: source texel 0 at (2, 1), texel 1
    // at (3, 1) and texel 3 at (3, 2).
    const POINT at{2, 1};
    ASSERT_EQ(h.device->UpdateSurface(mem, nullptr, level, &at), D3D_OK);
    ASSERT_EQ(level->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint32_t* row1 = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(lr.pBits) + lr.Pitch);
    const uint32_t* row2 = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(lr.pBits) + 2 * lr.Pitch);
    EXPECT_EQ(row1[2], 0xA0000000u);
    EXPECT_EQ(row1[3], 0xA0000001u);
    EXPECT_EQ(row2[3], 0xA0000003u);
    // The texel just left of the copied area was never written, and the test expects a new texture
    // to read as zero there.
    EXPECT_EQ(row1[1], 0u);
    level->UnlockRect();
    // From (3, 3) the image would reach column and row 4, one past the end. It is refused
    // outright, not clipped.
    const POINT tooFar{3, 3};
    EXPECT_EQ(h.device->UpdateSurface(mem, nullptr, level, &tooFar), D3DERR_INVALIDCALL);
    level->Release();
    tex->Release();
    mem->Release();
    surface->Release();
    rt->Release();
}
