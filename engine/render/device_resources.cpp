// Device resources, reset and loss: IEngine::OnResetDevice makes every
// default-pool object of the renderer at the sizes of device_resources.h,
// sets the standing sampler and render states and forwards the reset;
// IEngine::OnLostDevice forwards the loss and releases them all.
#include "engine.h"

#include "Diagnostics.h"
#include "GUI2Manager.h"
#include "GamePaths.h"
#include "Material.h"
#include "MaterialLoadList.h"
#include "d3dx9core.h"
#include "d3dx9tex.h"
#include "logging.h"

namespace
{
// Releases the object when it exists; 1 when it did.
template <typename T> int ReleaseAndNull(T*& object)
{
    if (!object)
        return 0;
    object->Release();
    // The pointer comes in by reference, so this clears the caller's own member. A second release
    // of the same member then returns 0 instead of touching a dead object, which lets ReleaseAll
    // run over members that are already gone.
    object = nullptr;
    return 1;
}

// The no-shadow distance: beyond the far plane (1000) of every light cube.
constexpr float kNoShadowDistance = 2000.0f;
constexpr UINT kFallbackCubeEdge = 16;

// A cube whose every texel is the no-shadow distance, for a game root
// without /engine/dev/noshadow.dds. Null when it cannot be made.
IDirect3DCubeTexture9* MakeNoShadowCube(IDirect3DDevice9* device)
{
    IDirect3DCubeTexture9* cube = nullptr;
    if (FAILED(
            device->CreateCubeTexture(kFallbackCubeEdge, 1, 0, D3DFMT_R32F, D3DPOOL_DEFAULT, &cube, nullptr)))
        return nullptr;
    for (int face = 0; face < 6; ++face)
    {
        D3DLOCKED_RECT rect{};
        if (FAILED(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &rect, nullptr, D3DLOCK_DISCARD)))
            continue;
        for (UINT y = 0; y < kFallbackCubeEdge; ++y)
        {
            // Pitch counts bytes and may be larger than the 16 * 4 = 64 bytes of texels in a row,
            // so the row address is worked out on a byte pointer before the cast to float.
            float* row = reinterpret_cast<float*>(static_cast<uint8_t*>(rect.pBits) + size_t(y) * rect.Pitch);
            for (UINT x = 0; x < kFallbackCubeEdge; ++x)
                row[x] = kNoShadowDistance;
        }
        cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    return cube;
}

// The level-0 surface of a texture that exists.
void FetchLevel0(IDirect3DTexture9* texture, IDirect3DSurface9*& surface)
{
    // A creation that failed leaves its texture null, and the surface then stays null too.
    // GetSurfaceLevel adds a reference, so the surface needs its own release beside the texture's.
    if (texture)
        D3D_CHECK(texture->GetSurfaceLevel(0, &surface));
}
} // namespace

// Releases and nulls the members and returns how many existed, so a second call in a row returns
// 0. A texture and its level-0 surface count as two; the order between them is free, because each
// reference keeps the shared object alive until it is released. An object newly added to
// MakeDeviceResources needs its line here: a default-pool object left alive makes the Direct3D 9
// device Reset fail.
int SDeviceResources::ReleaseAll()
{
    int released = 0;
    released += ReleaseAndNull(m_pBackBuffer);
    released += ReleaseAndNull(m_pSmallShadowDepthSurface);
    released += ReleaseAndNull(m_pSmallShadowTexture);
    released += ReleaseAndNull(m_pSmallShadowSurface);
    released += ReleaseAndNull(m_pLargeShadowDepthSurface);
    released += ReleaseAndNull(m_pLargeShadowTexture);
    released += ReleaseAndNull(m_pLargeShadowSurface);
    released += ReleaseAndNull(m_pMatrixSmallTex);
    released += ReleaseAndNull(m_pMatrixOffscreenTex);
    released += ReleaseAndNull(m_pEarlyDepthSurf);
    released += ReleaseAndNull(m_pEarlyDepthTex);
    released += ReleaseAndNull(m_pTmpDepthSurf);
    released += ReleaseAndNull(m_pTmpDepthTex);
    released += ReleaseAndNull(m_pDepthBuffer);
    released += ReleaseAndNull(m_pHUDBuffer);
    released += ReleaseAndNull(m_pTexture_HUD);
    released += ReleaseAndNull(m_pCubeMap);
    released += ReleaseAndNull(m_pDepthCube);
    released += ReleaseAndNull(m_pOffscreenCubeFaceSurfaceDepth);
    released += ReleaseAndNull(m_pFullScreenDepth);
    released += ReleaseAndNull(m_pHalfScreenDepth);
    released += ReleaseAndNull(m_pHDRFullScreenSurfFSAA);
    released += ReleaseAndNull(m_pHDRFullScreenSurf);
    released += ReleaseAndNull(m_pHDRFullScreenTex);
    released += ReleaseAndNull(m_pHDRSmallSurf);
    released += ReleaseAndNull(m_pHDRSmallTex);
    released += ReleaseAndNull(m_pHDROffscreenAutoExposerSurface);
    released += ReleaseAndNull(m_pColorPickOffscreen);
    for (int i = 0; i < 2; ++i)
    {
        released += ReleaseAndNull(m_pFullScreenTex[i]);
        released += ReleaseAndNull(m_pFullScreenSurf[i]);
    }
    for (int i = 0; i < 2; ++i)
    {
        released += ReleaseAndNull(m_pQuarterScreenTex[i]);
        released += ReleaseAndNull(m_pQuarterScreenSurf[i]);
    }
    for (int i = 0; i < 2; ++i)
    {
        released += ReleaseAndNull(m_pHalfScreenTex[i]);
        released += ReleaseAndNull(m_pHalfScreenSurf[i]);
    }
    released += ReleaseAndNull(m_pFont);
    released += ReleaseAndNull(m_pNoShadow);
    return released;
}

// The videos' textures and surfaces are device objects too: they go
// before a device reset and come back after it whatever the run state. A
// map's spawn and unload make and release only the map's share.
void CEngine::OnResetDevice()
{
    // Called ahead of MakeDeviceResources, whose early return in the Idle state would otherwise
    // decide whether the videos come back.
    m_Videos.OnResetDevice();
    MakeDeviceResources();
}

// Must run before the device is reset, with OnResetDevice after it. The videos are told directly
// because ReleaseDeviceResources covers only the map's share.
void CEngine::OnLostDevice()
{
    m_Videos.OnLostDevice();
    ReleaseDeviceResources();
}

// Rebuilds the map's share of device objects from the current size, depth format, HDR and
// antialiasing settings. The order matters: the GUI and materials are reset, leftovers are
// released, the back buffer is fetched, the entities are told, and then the targets are made. A
// failed creation does not stop the rest; its member stays null, so users of these members have to
// allow for null.
void CEngine::MakeDeviceResources()
{
    if (m_nState == EngineState::Idle)
        return;
    if (m_pGUI)
    {
        // The GUI gets its loss call here as well, so a spawn that had no device loss before it
        // still gives the pair in order. In a real loss and reset, ReleaseDeviceResources has
        // already called lost() once, so it runs twice before reset().
        m_pGUI->lost();
        m_pGUI->reset();
    }
    IDirect3DDevice9* const m_pd3dDevice = m_pDevice;
    // The load list gets the width and height as they stand, without the clamp to 1 used for the
    // targets below, and it is called even when the device is null.
    if (m_pMaterialLoadList)
        m_pMaterialLoadList->OnReset(m_pd3dDevice, m_nWidth, m_nHeight);
    // A reset without the loss before it would overwrite (and leak) every
    // object: what still exists is released first.
    SDeviceResources& d = m_Render.m_Device;
    // Zero is the normal result and skips the warning. If, say, only the early depth texture and
    // its surface were left over, the message would report 2 objects.
    if (const int released = d.ReleaseAll())
        LogPrintf(LogLevel::Warning,
                  "OnResetDevice: %d objects of the last reset still existed; released first", released);
    // GetRenderTarget adds a reference to the target bound at index 0. That reference must be
    // dropped before the next device reset, which is why the member is released along with the
    // created objects.
    if (m_pd3dDevice)
        m_pd3dDevice->GetRenderTarget(0, &d.m_pBackBuffer);
    // The entities are told even without a device. At this point the back buffer is the only
    // member of d that can be set, so a handler for this call cannot count on the shadow, depth or
    // screen targets.
    m_EntityManager.NotifyDeviceReset();
    if (!m_pd3dDevice)
        return;

    // The clamp comes before the cast: a negative int turned into UINT would ask for an enormous
    // surface, and a zero size is refused by Direct3D.
    const UINT w = UINT(m_nWidth > 0 ? m_nWidth : 1), h = UINT(m_nHeight > 0 ? m_nHeight : 1);
    const D3DFORMAT depthFormat = m_nDepthStencilFormat;
    // Applies to the half and quarter-screen pairs and the environment cube: 16-bit float channels
    // with HDR, 8-bit without. The full-screen pair and the HUD stay at 8 bits either way.
    const D3DFORMAT scaledFormat = m_bHdr ? D3DFMT_A16B16G16R16F : D3DFMT_A8R8G8B8;

    // Sun shadow maps.
    D3D_CHECK(m_pd3dDevice->CreateDepthStencilSurface(SHADOW_MAP_SIZE_SMALL_X, SHADOW_MAP_SIZE_SMALL_Y,
                                                      depthFormat, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                      &d.m_pSmallShadowDepthSurface, nullptr));
    D3D_CHECK(m_pd3dDevice->CreateDepthStencilSurface(SHADOW_MAP_SIZE_LARGE, SHADOW_MAP_SIZE_LARGE,
                                                      depthFormat, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                      &d.m_pLargeShadowDepthSurface, nullptr));
    // Direct3D 9 wants a bound depth surface to be at least as large as the colour target and of
    // the same multisample type. The colour maps therefore use the same size constants as the
    // depth surfaces above; change the two together.
    D3D_CHECK(D3DXCreateTexture(m_pd3dDevice, SHADOW_MAP_SIZE_LARGE, SHADOW_MAP_SIZE_LARGE, 1,
                                D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT,
                                &d.m_pLargeShadowTexture));
    FetchLevel0(d.m_pLargeShadowTexture, d.m_pLargeShadowSurface);
    D3D_CHECK(D3DXCreateTexture(m_pd3dDevice, SHADOW_MAP_SIZE_SMALL_X, SHADOW_MAP_SIZE_SMALL_Y, 1,
                                D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT,
                                &d.m_pSmallShadowTexture));
    FetchLevel0(d.m_pSmallShadowTexture, d.m_pSmallShadowSurface);

    // Early and temporary depth.
    D3D_CHECK(D3DXCreateTexture(m_pd3dDevice, w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT,
                                &d.m_pEarlyDepthTex));
    FetchLevel0(d.m_pEarlyDepthTex, d.m_pEarlyDepthSurf);
    D3D_CHECK(D3DXCreateTexture(m_pd3dDevice, w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT,
                                &d.m_pTmpDepthTex));
    FetchLevel0(d.m_pTmpDepthTex, d.m_pTmpDepthSurf);

    // Standing states; the noise material keeps its texture on stage 7,
    // which no pass sets otherwise.
    m_pd3dDevice->SetSamplerState(2, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    // A device reset puts sampler, texture and render states back to their defaults, so the
    // standing ones have to be set again here each time.
    if (m_Render.m_pNoiseMaterial)
        m_Render.m_pNoiseMaterial->SetTexture(m_pd3dDevice, 7);
    m_pd3dDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, m_bAntialiasing ? TRUE : FALSE);
    m_pd3dDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    const DWORD linear = D3DTEXF_LINEAR, point = D3DTEXF_POINT;
    // One row per sampler, with the columns in the order magnification, minification, mip filter,
    // as the loop below reads them.
    const DWORD samplers[4][3] = {{linear, D3DTEXF_ANISOTROPIC, linear},
                                  {linear, linear, linear},
                                  {linear, point, point},
                                  {linear, point, point}};
    for (DWORD s = 0; s < 4; ++s)
    {
        m_pd3dDevice->SetSamplerState(s, D3DSAMP_MAGFILTER, samplers[s][0]);
        m_pd3dDevice->SetSamplerState(s, D3DSAMP_MINFILTER, samplers[s][1]);
        m_pd3dDevice->SetSamplerState(s, D3DSAMP_MIPFILTER, samplers[s][2]);
        // Maximum anisotropy takes effect only under an anisotropic filter, which here is sampler
        // 0's minification. On samplers 1 and 2 the value lies ready for a pass that switches
        // their filter; sampler 3 keeps the device's default.
        if (s < 3)
            m_pd3dDevice->SetSamplerState(s, D3DSAMP_MAXANISOTROPY, 16);
    }

    // This takes a reference to the depth surface bound now and creates nothing. Like the back
    // buffer's, the reference has to be released before a reset.
    D3D_CHECK(m_pd3dDevice->GetDepthStencilSurface(&d.m_pDepthBuffer));
    D3D_CHECK(m_pd3dDevice->CreateDepthStencilSurface(w / 2, h / 2, depthFormat, D3DMULTISAMPLE_NONE, 0,
                                                      FALSE, &d.m_pHalfScreenDepth, nullptr));
    D3D_CHECK(m_pd3dDevice->CreateDepthStencilSurface(w, h, depthFormat, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                      &d.m_pFullScreenDepth, nullptr));

    // Half, quarter and full-screen pairs.
    for (int i = 0; i < 2; ++i)
    {
        // Integer division drops the remainder: a 1366 x 768 screen gives 683 x 384 here and 341 x
        // 192 for the quarter pair, so a quarter texel does not always cover exactly four screen
        // pixels.
        D3D_CHECK(m_pd3dDevice->CreateTexture(w / 2, h / 2, 1, D3DUSAGE_RENDERTARGET, scaledFormat,
                                              D3DPOOL_DEFAULT, &d.m_pHalfScreenTex[i], nullptr));
        FetchLevel0(d.m_pHalfScreenTex[i], d.m_pHalfScreenSurf[i]);
    }
    for (int i = 0; i < 2; ++i)
    {
        D3D_CHECK(m_pd3dDevice->CreateTexture(w / 4, h / 4, 1, D3DUSAGE_RENDERTARGET, scaledFormat,
                                              D3DPOOL_DEFAULT, &d.m_pQuarterScreenTex[i], nullptr));
        FetchLevel0(d.m_pQuarterScreenTex[i], d.m_pQuarterScreenSurf[i]);
    }
    for (int i = 0; i < 2; ++i)
    {
        D3D_CHECK(m_pd3dDevice->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                              D3DPOOL_DEFAULT, &d.m_pFullScreenTex[i], nullptr));
        FetchLevel0(d.m_pFullScreenTex[i], d.m_pFullScreenSurf[i]);
    }

    // The text mode's copy of the frame and its read-back.
    D3D_CHECK(m_pd3dDevice->CreateTexture(CONSOLE_X * PARTS_X, CONSOLE_Y * PARTS_Y, 1, D3DUSAGE_RENDERTARGET,
                                          m_nBackBufferFormat, D3DPOOL_DEFAULT, &d.m_pMatrixSmallTex,
                                          nullptr));
    // GetRenderTargetData copies only into a system-memory surface of the same size and format as
    // its source, so these arguments must stay equal to those of the texture above.
    D3D_CHECK(m_pd3dDevice->CreateOffscreenPlainSurface(CONSOLE_X * PARTS_X, CONSOLE_Y * PARTS_Y,
                                                        m_nBackBufferFormat, D3DPOOL_SYSTEMMEM,
                                                        &d.m_pMatrixOffscreenTex, nullptr));

    // Without HDR these members stay null, since ReleaseAll cleared whatever an earlier HDR setup
    // had left.
    if (m_bHdr)
    {
        // A Direct3D 9 texture cannot be multisampled, so the target that may have 4 samples is a
        // plain surface, and a texture of the same size and format is made beside it for shaders
        // to read.
        D3D_CHECK(m_pd3dDevice->CreateRenderTarget(
            w, h, D3DFMT_A16B16G16R16F, m_bAntialiasing ? D3DMULTISAMPLE_4_SAMPLES : D3DMULTISAMPLE_NONE, 0,
            FALSE, &d.m_pHDRFullScreenSurfFSAA, nullptr));
        D3D_CHECK(m_pd3dDevice->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F,
                                              D3DPOOL_DEFAULT, &d.m_pHDRFullScreenTex, nullptr));
        FetchLevel0(d.m_pHDRFullScreenTex, d.m_pHDRFullScreenSurf);
        D3D_CHECK(m_pd3dDevice->CreateTexture(HDR_SMALL_TEXTURE_SIZE, HDR_SMALL_TEXTURE_SIZE, 1,
                                              D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT,
                                              &d.m_pHDRSmallTex, nullptr));
        FetchLevel0(d.m_pHDRSmallTex, d.m_pHDRSmallSurf);
        // Matches the small HDR texture in size and format, as a read-back through
        // GetRenderTargetData requires.
        D3D_CHECK(m_pd3dDevice->CreateOffscreenPlainSurface(HDR_SMALL_TEXTURE_SIZE, HDR_SMALL_TEXTURE_SIZE,
                                                            D3DFMT_A16B16G16R16F, D3DPOOL_SYSTEMMEM,
                                                            &d.m_pHDROffscreenAutoExposerSurface, nullptr));
    }
    // Has the size and R32F format of the early and temporary depth textures, so either can be
    // read back into it.
    D3D_CHECK(m_pd3dDevice->CreateOffscreenPlainSurface(w, h, D3DFMT_R32F, D3DPOOL_SYSTEMMEM,
                                                        &d.m_pColorPickOffscreen, nullptr));

    // Cube faces: the light cubes' depth, the environment cube and its depth.
    D3D_CHECK(m_pd3dDevice->CreateDepthStencilSurface(SHADOW_MAP_SIZE_CUBEMAP, SHADOW_MAP_SIZE_CUBEMAP,
                                                      D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                      &d.m_pOffscreenCubeFaceSurfaceDepth, nullptr));
    D3D_CHECK(m_pd3dDevice->CreateCubeTexture(CUBEMAP_SIZE, 1, D3DUSAGE_RENDERTARGET, scaledFormat,
                                              D3DPOOL_DEFAULT, &d.m_pCubeMap, nullptr));
    // The TRUE is the discard flag, also set for the light cubes' depth: the contents are
    // undefined once another depth surface is bound, so a face must be cleared and finished in one
    // go. The shadow and screen depth surfaces pass FALSE.
    D3D_CHECK(m_pd3dDevice->CreateDepthStencilSurface(
        CUBEMAP_SIZE, CUBEMAP_SIZE, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &d.m_pDepthCube, nullptr));

    D3D_CHECK(D3DXCreateTexture(m_pd3dDevice, w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                D3DPOOL_DEFAULT, &d.m_pTexture_HUD));
    FetchLevel0(d.m_pTexture_HUD, d.m_pHUDBuffer);

    // A negative height asks for 14 units of character height, not of the whole cell with its
    // leading. The font is released and remade with the other objects rather than carried across a
    // reset.
    D3D_CHECK(D3DXCreateFont(m_pd3dDevice, -14, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"display", &d.m_pFont));

    wchar_t path[MakeGlobalDirChars];
    MakeGlobalDirW(path, L"/engine/dev/noshadow.dds");
    // The cube lives in the default pool, so the file is read again at every rebuild.
    if (FAILED(D3DXCreateCubeTextureFromFileEx(m_pd3dDevice, path, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               nullptr, nullptr, &d.m_pNoShadow)))
    {
        // The result may be null as well, and the log line then picks its second wording.
        d.m_pNoShadow = MakeNoShadowCube(m_pd3dDevice);
        LogPrintf(LogLevel::Warning, "OnResetDevice: /engine/dev/noshadow.dds cannot be loaded; %s",
                  d.m_pNoShadow ? "a built-in no-shadow cube stands in" : "lights have no no-shadow cube");
    }
}

// Has no check of the run state, unlike MakeDeviceResources, so whatever is still held is freed
// even when the engine has become Idle. Calling it twice is harmless for the members of m_Device,
// which are null after the first time.
void CEngine::ReleaseDeviceResources()
{
    if (m_pMaterialLoadList)
        m_pMaterialLoadList->OnLost();
    ReleaseAndNull(m_Render.m_Device.m_pBackBuffer);
    if (m_pGUI)
        m_pGUI->lost();
    m_EntityManager.NotifyDeviceLost();
    // Comes after the material list, the GUI and the entities have had their loss calls, so their
    // handlers run while the targets still exist. The back buffer is the exception: it was
    // released and nulled above, and ReleaseAll passes over it.
    m_Render.m_Device.ReleaseAll();
}
