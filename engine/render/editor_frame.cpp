// One frame of the in-engine editor (CEngine::RenderEditorFrame): the
// scene pass into the back buffer with the map's light, last frame's
// matrices kept for motion blur, the frame counter advanced, and the
// picture handed to the editor viewport. Runs on the main thread inside
// the device's scene, after the pick pass when there was one. The editor
// draws no sun shadow maps and bakes no light cubes: the scene pass reads
// whatever the maps hold.
#include "Diagnostics.h"
#include "editor_viewport.h"
#include "editor_window.h"
#include "engine.h"
#include "frame_scopes.h"
#include "light_registers.h"
#include "shader_constants.h"

void CEngine::RenderEditorFrame(CPerformanceMonitor* monitor)
{
    CRenderState& r = m_Render;
    SDeviceResources& d = r.m_Device;
    IDirect3DDevice9* const m_pd3dDevice = m_pDevice;
    if (!m_pd3dDevice || !d.m_pBackBuffer)
        return;
    FrameScopes scopes(monitor, r.m_bPerformanceScopes);
    scopes.Enter(L"Render");
    r.m_nTriangles = 0;
    r.m_nVertices = 0;

    m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    UploadMapLighting(m_pd3dDevice, r.m_vMapLight, r.m_vMapAmbient, r.m_vSunDirection);

    // The frame copy reads as opaque white; the back buffer starts empty.
    if (d.m_pFullScreenSurf[0])
    {
        // clang-format off
        D3D_CHECK(m_pd3dDevice->SetRenderTarget( 0, d.m_pFullScreenSurf[0] ));
        // clang-format on
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    }
    // clang-format off
    D3D_CHECK(m_pd3dDevice->SetRenderTarget( 0, d.m_pBackBuffer ));
    D3D_CHECK(m_pd3dDevice->SetDepthStencilSurface( d.m_pDepthBuffer ));
    // clang-format on
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);

    // The scene pass sets the view, projection, eye and sun-shadow
    // registers of the frame itself (with the editor's viewport).
    RenderScene();
    KeepMotionBlurHistory();
    ++r.m_nFrame;
    scopes.Leave();

    m_pd3dDevice->SetVertexDeclaration(r.m_pPPVertDecl);
    if (g_pEditorWindow && g_pEditorWindow->m_pViewport)
        g_pEditorWindow->m_pViewport->copyRenderedView(d.m_pBackBuffer);
    m_pd3dDevice->SetVertexDeclaration(r.m_pVertDecl);
}
