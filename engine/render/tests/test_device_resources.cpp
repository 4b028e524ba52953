// Device resources on a headless device, made at a map's spawn: sizes and
// formats with and without HDR and antialiasing, the standing states, loss
// and reset three times over with nothing left behind, a reset without
// its loss, and a game root without the no-shadow cube.
#include "Material.h"
#include "render_test_support.h"

#include "d3dx9core.h"

namespace
{
struct SSize
{
    UINT width, height;
    D3DFORMAT format;
};

SSize SizeOf(IDirect3DSurface9* surface)
{
    D3DSURFACE_DESC desc{};
    if (!surface || FAILED(surface->GetDesc(&desc)))
        return {0, 0, D3DFMT_UNKNOWN};
    return {desc.Width, desc.Height, desc.Format};
}

SSize SizeOf(IDirect3DTexture9* texture)
{
    D3DSURFACE_DESC desc{};
    if (!texture || FAILED(texture->GetLevelDesc(0, &desc)))
        return {0, 0, D3DFMT_UNKNOWN};
    return {desc.Width, desc.Height, desc.Format};
}

void ExpectSize(const SSize& got, UINT width, UINT height, D3DFORMAT format, const char* what)
{
    EXPECT_EQ(got.width, width) << what;
    EXPECT_EQ(got.height, height) << what;
    EXPECT_EQ(got.format, format) << what;
}

// Every object a reset makes, HDR ones included when asked.
void ExpectAllMade(const SDeviceResources& d, bool hdr)
{
    EXPECT_NE(d.m_pBackBuffer, nullptr);
    EXPECT_NE(d.m_pDepthBuffer, nullptr);
    EXPECT_NE(d.m_pLargeShadowSurface, nullptr);
    EXPECT_NE(d.m_pSmallShadowSurface, nullptr);
    EXPECT_NE(d.m_pLargeShadowDepthSurface, nullptr);
    EXPECT_NE(d.m_pSmallShadowDepthSurface, nullptr);
    EXPECT_NE(d.m_pEarlyDepthSurf, nullptr);
    EXPECT_NE(d.m_pTmpDepthSurf, nullptr);
    EXPECT_NE(d.m_pHalfScreenDepth, nullptr);
    EXPECT_NE(d.m_pFullScreenDepth, nullptr);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_NE(d.m_pFullScreenSurf[i], nullptr);
        EXPECT_NE(d.m_pHalfScreenSurf[i], nullptr);
        EXPECT_NE(d.m_pQuarterScreenSurf[i], nullptr);
    }
    EXPECT_NE(d.m_pMatrixSmallTex, nullptr);
    EXPECT_NE(d.m_pMatrixOffscreenTex, nullptr);
    EXPECT_NE(d.m_pColorPickOffscreen, nullptr);
    EXPECT_NE(d.m_pOffscreenCubeFaceSurfaceDepth, nullptr);
    EXPECT_NE(d.m_pCubeMap, nullptr);
    EXPECT_NE(d.m_pDepthCube, nullptr);
    EXPECT_NE(d.m_pHUDBuffer, nullptr);
    EXPECT_NE(d.m_pFont, nullptr);
    EXPECT_NE(d.m_pNoShadow, nullptr);
    EXPECT_EQ(d.m_pHDRFullScreenSurfFSAA != nullptr, hdr);
    EXPECT_EQ(d.m_pHDRFullScreenSurf != nullptr, hdr);
    EXPECT_EQ(d.m_pHDRSmallSurf != nullptr, hdr);
    EXPECT_EQ(d.m_pHDROffscreenAutoExposerSurface != nullptr, hdr);
}
} // namespace

class DeviceResources : public RenderFixture
{
};

TEST_F(DeviceResources, SizesAndFormatsFollowTheBackBufferAndTheFlags)
{
    struct SCase
    {
        bool hdr;
        bool antialiasing;
    };
    for (const SCase& c : {SCase{false, false}, SCase{true, false}, SCase{true, true}})
    {
        SCOPED_TRACE(testing::Message() << "hdr " << c.hdr << " antialiasing " << c.antialiasing);
        UseShippedRoot();
        MakeEngine(SRenderOptions{1024, 768, c.hdr, c.antialiasing});
        engine->StartRenderer();
        StartTestMap();
        const SDeviceResources& d = State().m_Device;
        ExpectAllMade(d, c.hdr);
        const D3DFORMAT scaled = c.hdr ? D3DFMT_A16B16G16R16F : D3DFMT_A8R8G8B8;
        ExpectSize(SizeOf(d.m_pHalfScreenTex[1]), 512, 384, scaled, "half");
        ExpectSize(SizeOf(d.m_pQuarterScreenTex[0]), 256, 192, scaled, "quarter");
        ExpectSize(SizeOf(d.m_pFullScreenTex[0]), 1024, 768, D3DFMT_A8R8G8B8, "full");
        ExpectSize(SizeOf(d.m_pEarlyDepthTex), 1024, 768, D3DFMT_R32F, "early depth");
        ExpectSize(SizeOf(d.m_pTmpDepthTex), 1024, 768, D3DFMT_R32F, "tmp depth");
        ExpectSize(SizeOf(d.m_pTexture_HUD), 1024, 768, D3DFMT_A8R8G8B8, "HUD");
        ExpectSize(SizeOf(d.m_pColorPickOffscreen), 1024, 768, D3DFMT_R32F, "pick read-back");
        ExpectSize(SizeOf(d.m_pHalfScreenDepth), 512, 384, D3DFMT_D24S8, "half depth");
        ExpectSize(SizeOf(d.m_pLargeShadowTexture), 2048, 2048, D3DFMT_R32F, "large sun map");
        ExpectSize(SizeOf(d.m_pSmallShadowTexture), 4096, 2048, D3DFMT_R32F, "small sun map");
        ExpectSize(SizeOf(d.m_pSmallShadowDepthSurface), 4096, 2048, D3DFMT_D24S8, "small sun depth");
        ExpectSize(SizeOf(d.m_pMatrixSmallTex), 320, 170, D3DFMT_A8R8G8B8, "text matrix");
        ExpectSize(SizeOf(d.m_pOffscreenCubeFaceSurfaceDepth), 256, 256, D3DFMT_D24S8, "light cube depth");
        D3DSURFACE_DESC cube{};
        d.m_pCubeMap->GetLevelDesc(0, &cube);
        EXPECT_EQ(cube.Width, 256u);
        EXPECT_EQ(cube.Format, scaled);
        EXPECT_EQ(cube.Usage & D3DUSAGE_RENDERTARGET, DWORD(D3DUSAGE_RENDERTARGET));
        // The shipped no-shadow cube: 256 x 256 R32F faces.
        D3DSURFACE_DESC noShadow{};
        d.m_pNoShadow->GetLevelDesc(0, &noShadow);
        EXPECT_EQ(noShadow.Width, 256u);
        EXPECT_EQ(noShadow.Format, D3DFMT_R32F);
        if (c.hdr)
        {
            D3DSURFACE_DESC fsaa{};
            d.m_pHDRFullScreenSurfFSAA->GetDesc(&fsaa);
            EXPECT_EQ(fsaa.MultiSampleType, c.antialiasing ? D3DMULTISAMPLE_4_SAMPLES : D3DMULTISAMPLE_NONE);
            ExpectSize(SizeOf(d.m_pHDRSmallTex), 128, 128, D3DFMT_A16B16G16R16F, "eye adaptation");
            D3DSURFACE_DESC copy{};
            d.m_pHDROffscreenAutoExposerSurface->GetDesc(&copy);
            EXPECT_EQ(copy.Pool, D3DPOOL_SYSTEMMEM);
        }
        // Other targets are never multisampled.
        D3DSURFACE_DESC full{};
        d.m_pFullScreenSurf[0]->GetDesc(&full);
        EXPECT_EQ(full.MultiSampleType, D3DMULTISAMPLE_NONE);

        // The standing states, and the noise material on stage 7.
        DWORD value = 0;
        device->device->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
        EXPECT_EQ(value, DWORD(D3DTEXF_ANISOTROPIC));
        device->device->GetSamplerState(2, D3DSAMP_MIPFILTER, &value);
        EXPECT_EQ(value, DWORD(D3DTEXF_POINT));
        device->device->GetRenderState(D3DRS_MULTISAMPLEANTIALIAS, &value);
        EXPECT_EQ(value, DWORD(c.antialiasing));
        ASSERT_NE(State().m_pNoiseMaterial, nullptr);
        EXPECT_TRUE(State().m_pNoiseMaterial->IsValid());
        IDirect3DBaseTexture9* noise = nullptr;
        device->device->GetTexture(7, &noise);
        EXPECT_NE(noise, nullptr);
        if (noise)
            noise->Release();
        TearDown();
    }
}

// Loss and reset three times in a row: after each loss nothing of the
// default pool is held (the device resets), after each reset everything
// exists again, and the device ends with no object outstanding.
TEST_F(DeviceResources, LossAndResetThreeTimesLeaveNothingBehind)
{
    UseShippedRoot();
    MakeEngine(SRenderOptions{320, 240, true, true});
    engine->StartRenderer();
    StartTestMap();
    D3DPRESENT_PARAMETERS pp = HeadlessPresentParameters(320, 240);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        engine->OnLostDevice();
        EXPECT_EQ(State().m_Device.ReleaseAll(), 0) << "the loss left objects behind";
        device->device->SetTexture(7, nullptr);
        EXPECT_EQ(device->device->Reset(&pp), D3D_OK);
        engine->OnResetDevice();
        ExpectAllMade(State().m_Device, true);
    }
    // A second loss in a row, and one with no map, release nothing more.
    engine->OnLostDevice();
    engine->OnLostDevice();
    engine->EndLocalGame();
    engine->OnLostDevice();
    // Idle: a reset makes nothing.
    engine->OnResetDevice();
    EXPECT_EQ(State().m_Device.ReleaseAll(), 0);
}

// Regression: a reset without the loss before it overwrote every pointer
// and leaked the objects of the first reset; it releases them first.
TEST_F(DeviceResources, ResetWithoutLossReleasesFirst)
{
    UseShippedRoot();
    MakeEngine(SRenderOptions{320, 240, true, false});
    engine->StartRenderer();
    StartTestMap();
    CCapturedLog log;
    engine->OnResetDevice();
    engine->OnResetDevice();
    ExpectAllMade(State().m_Device, true);
    EXPECT_NE(log.Text().find("still existed; released first"), std::string::npos);
    engine->OnLostDevice();
    device->device->SetTexture(7, nullptr);
    D3DPRESENT_PARAMETERS pp = HeadlessPresentParameters(320, 240);
    EXPECT_EQ(device->device->Reset(&pp), D3D_OK) << "objects of the first reset were never released";
}

// Regression: without /engine/dev/noshadow.dds the no-shadow cube stayed
// null (and the light cubes' bake then read through it); a built-in cube
// of the no-shadow distance stands in, with a log line.
TEST_F(DeviceResources, MissingNoShadowCubeGetsTheBuiltInOne)
{
    UseShippedRoot();
    const std::string map = ReadWholeFile(std::string(GetGameRootA()) + "/maps/test.mapa");
    ASSERT_FALSE(map.empty());
    UseWorkingFolderAsRoot();
    WriteFileText("maps/test.mapa", map);
    std::remove("engine/dev/noshadow.dds");
    CCapturedLog log;
    MakeEngine();
    StartTestMap();
    IDirect3DCubeTexture9* cube = State().m_Device.m_pNoShadow;
    ASSERT_NE(cube, nullptr);
    EXPECT_NE(log.Text().find("noshadow.dds cannot be loaded; a built-in no-shadow cube stands in"),
              std::string::npos);
    D3DSURFACE_DESC desc{};
    cube->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_R32F);
    for (int face = 0; face < 6; ++face)
    {
        D3DLOCKED_RECT rect{};
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &rect, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_GT(static_cast<const float*>(rect.pBits)[0], 1000.0f) << "beyond every light cube's far plane";
        cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
}
