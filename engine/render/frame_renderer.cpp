// The frame renderer (IEngine::RenderFrame): the dispatch of one frame by
// "render_mode" to the simple path or to the chain of passes, with the
// three things the frame does itself: the eye adaptation of the HDR
// exposure, the light-cube bookkeeping and the end-of-frame record that
// motion blur reads.
//
// render_mode  0: the simple path only. 1: the chain without the scene
// pass; the frame copy of the last post-processed frame goes to the back
// buffer. 2 (and above 4): the whole chain. 3: as 2, the tone mapping
// shows the bloom buffer. 4: as 2, and the post-processing prints the
// frame as text. Below 0: as 1 with post-processing instead of the copy.
// A value that is not a number reads as 0.
#include "engine.h"

#include "CBaseLight.h"
#include "Diagnostics.h"
#include "engine_console.h"
#include "eye_adaptation.h"
#include "frame_scopes.h"
#include "render_model.h"

void CEngine::RenderFrame(float elapsed, CPerformanceMonitor* monitor)
{
    CRenderState& r = m_Render;
    SDeviceResources& d = r.m_Device;
    IDirect3DDevice9* const m_pd3dDevice = m_pDevice;
    FrameScopes scopes(monitor, r.m_bPerformanceScopes);
    scopes.Enter(L"Render");
    r.m_nTriangles = 0;
    r.m_nVertices = 0;
    r.m_FrameSteps.Clear();
    if (m_pd3dDevice && d.m_pBackBuffer)
    {
        m_pd3dDevice->SetRenderTarget(0, d.m_pBackBuffer);
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    }
    const int mode = g_RenderMode.getInt();

    if (mode == 0)
    {
        r.m_FrameSteps.Add(ERenderStep::Simple);
        RenderSimple(monitor);
        ++r.m_nFrame;
        scopes.Leave();
        return;
    }

    if (m_bHdr)
    {
        scopes.Enter(L"Eye");
        r.m_FrameSteps.Add(ERenderStep::EyeAdaptation);
        AdaptExposure(elapsed, scopes);
        scopes.Leave();
    }

    scopes.Enter(L"Point Lights Shadowmaps");
    if (m_pd3dDevice)
        m_pd3dDevice->SetVertexDeclaration(r.m_pVertDecl);
    if (r.m_nFrame > 10)
    {
        r.m_FrameSteps.Add(ERenderStep::LightCubes);
        UpdateLightCubes();
    }
    scopes.Leave();
    r.m_FrameSteps.Add(ERenderStep::BakeLightShadows);
    BakePointLightShadows();

    scopes.Enter(L"Cubemap");
    r.m_FrameSteps.Add(ERenderStep::EnvironmentCube);
    RenderEnvironmentCubeMap();
    scopes.Leave();

    scopes.Enter(L"Shadowmap");
    r.m_FrameSteps.Add(ERenderStep::SunShadows);
    RenderSunShadowMaps();
    scopes.Leave();

    scopes.Enter(L"Shadow Mask");
    scopes.Leave();
    scopes.Enter(L"Scene");
    if (mode >= 2)
    {
        r.m_FrameSteps.Add(ERenderStep::Scene);
        RenderScene();
    }
    scopes.Leave();

    scopes.Enter(L"Post Process");
    if (mode == 1)
    {
        r.m_FrameSteps.Add(ERenderStep::CopyFrame);
        if (m_pd3dDevice && d.m_pFullScreenSurf[0] && d.m_pBackBuffer)
            m_pd3dDevice->StretchRect(d.m_pFullScreenSurf[0], nullptr, d.m_pBackBuffer, nullptr,
                                      D3DTEXF_NONE);
    }
    else
    {
        r.m_FrameSteps.Add(ERenderStep::PostProcess);
        PostProcess(elapsed, monitor);
    }
    scopes.Leave();

    r.m_FrameSteps.Add(ERenderStep::Overlay);
    RenderOverlay(monitor);

    r.m_FrameSteps.Add(ERenderStep::MotionBlurHistory);
    KeepMotionBlurHistory();
    ++r.m_nFrame;
    scopes.Leave();
}

void CEngine::AdaptExposure(float elapsed, FrameScopes& scopes)
{
    SDeviceResources& d = m_Render.m_Device;
    IDirect3DDevice9* const m_pd3dDevice = m_pDevice;
    if (!m_pd3dDevice || !d.m_pHDRFullScreenSurf || !d.m_pHDRSmallSurf ||
        !d.m_pHDROffscreenAutoExposerSurface)
        return;
    IDirect3DSurface9* const m_pHDRFullScreenSurf = d.m_pHDRFullScreenSurf;
    IDirect3DSurface9* const m_pHDRSmallSurf = d.m_pHDRSmallSurf;
    IDirect3DSurface9* const m_pHDROffscreenAutoExposerSurface = d.m_pHDROffscreenAutoExposerSurface;

    // The checks name the calls as written here (spaces included).
    // clang-format off
    scopes.Enter(L"Lock Surface");
    D3D_CHECK(m_pd3dDevice->StretchRect( m_pHDRFullScreenSurf, NULL, m_pHDRSmallSurf, NULL, D3DTEXF_NONE ));
    D3D_CHECK(m_pd3dDevice->GetRenderTargetData( m_pHDRSmallSurf, m_pHDROffscreenAutoExposerSurface ));
    D3DLOCKED_RECT rect{};
    const bool locked =
        SUCCEEDED(D3D_CHECK(m_pHDROffscreenAutoExposerSurface->LockRect( &rect, NULL, D3DLOCK_READONLY )));
    // clang-format on
    scopes.Leave();

    // A surface that cannot be locked is not read: the exposure stays.
    scopes.Enter(L"Hash Color");
    if (locked)
    {
        const float sum = SumExposureTexels(static_cast<const uint8_t*>(rect.pBits), rect.Pitch,
                                            HDR_SMALL_TEXTURE_SIZE, HDR_SMALL_TEXTURE_SIZE);
        m_Render.m_fExposure = NextExposure(m_Render.m_fExposure, sum, elapsed);
    }
    scopes.Leave();

    scopes.Enter(L"Unlock Surface");
    if (locked)
        D3D_CHECK(m_pHDROffscreenAutoExposerSurface->UnlockRect());
    scopes.Leave();
}

void CEngine::UpdateLightCubes()
{
    SDeviceResources& d = m_Render.m_Device;
    IDirect3DDevice9* const m_pd3dDevice = m_pDevice;
    IDirect3DSurface9* const OffscreenCubeFaceSurfaceDepth = d.m_pOffscreenCubeFaceSurfaceDepth;
    IDirect3DSurface9* const DepthBuffer = d.m_pDepthBuffer;
    if (m_pd3dDevice)
    {
        // clang-format off
        D3D_CHECK(m_pd3dDevice->SetDepthStencilSurface( OffscreenCubeFaceSurfaceDepth ));
        // clang-format on
        m_pd3dDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
        m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
        m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    }
    // A light that does not move keeps the cube baked on the first frame; a
    // moving one that has lit an object takes the no-shadow cube.
    for (CBaseLight* light : m_Lights)
        if (light && light->m_bMoving && light->m_bUsedThisFrame)
            light->m_pShadowCube = d.m_pNoShadow;
    if (m_pd3dDevice)
    {
        m_pd3dDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, m_bAntialiasing ? TRUE : FALSE);
        // clang-format off
        D3D_CHECK(m_pd3dDevice->SetDepthStencilSurface( DepthBuffer ));
        // clang-format on
        if (d.m_pBackBuffer)
            m_pd3dDevice->SetRenderTarget(0, d.m_pBackBuffer);
    }
}

void CEngine::KeepMotionBlurHistory()
{
    m_Render.m_PrevView = m_Render.m_View;
    for (CRenderModel* model : m_Render.m_DynamicModels)
        if (model->m_nVisible != 0 &&
            (model->m_nFlags & (MODEL_LIT | MODEL_MOTION_BLUR)) == (MODEL_LIT | MODEL_MOTION_BLUR))
            model->KeepPreviousTransform();
}
