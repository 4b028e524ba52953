// The frame overlay (CEngine::RenderOverlay), the last step of every game
// frame: the map's GUI manager repaints its canvas when it must, the HUD
// models and, while the frame reports timing scopes, the timing text and
// the frame's draw statistics go into the full-screen HUD target, and then
// the HUD layer and the GUI layer are blended over the back buffer, each by
// its own alpha (transparent black where nothing was drawn into it).
//
// The GUI repaints only when it changes: its canvas keeps the last image
// and is blended again each frame. The HUD target is cleared every frame.
//
// States left for the next pass: render target 0 the back buffer with the
// device's depth-stencil, depth test and writes on, blending off with the
// factors source alpha / inverse source alpha (the simple path's
// transparent phase starts from them), the view matrix in vertex c72-c75,
// no texture on stage 0 (a default-pool texture left bound would keep the
// device from being reset), and stage 0's filters as the overlay found them.
#include "frame_overlay.h"

#include "Diagnostics.h"
#include "GUI2Manager.h"
#include "MaterialLoadList.h"
#include "PerformanceMonitor.h"
#include "VertexFormats.h"
#include "d3dx9core.h"
#include "engine.h"
#include "shader_constants.h"
#include "shader_table.h"

#include <cwchar>

namespace
{
constexpr int kPostPixelSlot = 84; // "post": the HUD models' default pixel shader

// Point sampling on stage 0 while it lives; the stage's filters as they
// were afterwards.
class CPointSampling
{
  public:
    explicit CPointSampling(IDirect3DDevice9* device) : m_pDevice(device)
    {
        for (int i = 0; i < kStates; ++i)
        {
            device->GetSamplerState(0, kFilters[i], &m_Saved[i]);
            device->SetSamplerState(0, kFilters[i], D3DTEXF_POINT);
        }
    }
    ~CPointSampling()
    {
        for (int i = 0; i < kStates; ++i)
            m_pDevice->SetSamplerState(0, kFilters[i], m_Saved[i]);
    }
    CPointSampling(const CPointSampling&) = delete;
    CPointSampling& operator=(const CPointSampling&) = delete;

  private:
    static constexpr int kStates = 3;
    static constexpr D3DSAMPLERSTATETYPE kFilters[kStates] = {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER,
                                                              D3DSAMP_MIPFILTER};
    IDirect3DDevice9* m_pDevice;
    DWORD m_Saved[kStates] = {};
};

// Draws the full-screen quad with the texture on stage 0 and the states set.
void DrawLayer(IDirect3DDevice9* device, IDirect3DBaseTexture9* texture, const PPVERT (&quad)[4])
{
    device->SetTexture(0, texture);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PPVERT));
}
} // namespace

void FormatDrawStatistics(wchar_t (&out)[kStatisticsChars], int triangles, int vertices)
{
    swprintf_s(out, L"Rendered:\n  %d triangles\n  %d vertices", triangles, vertices);
}

void CEngine::RenderOverlay(CPerformanceMonitor* monitor)
{
    CRenderState& r = m_Render;
    SDeviceResources& d = r.m_Device;
    IDirect3DDevice9* const m_pd3dDevice = m_pDevice;
    // Without the map's objects (no device, no map, or between a loss and
    // its reset) there is nothing to draw into or over.
    if (!m_pd3dDevice || !d.m_pBackBuffer)
        return;
    if (m_pGUI)
        m_pGUI->render();

    const float w = float(m_nWidth) - 0.5f, h = float(m_nHeight) - 0.5f;
    const PPVERT quad[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, 0.0f, 0.0f},
                            {w, -0.5f, 0.5f, 1.0f, 1.0f, 0.0f},
                            {-0.5f, h, 0.5f, 1.0f, 0.0f, 1.0f},
                            {w, h, 0.5f, 1.0f, 1.0f, 1.0f}};

    IDirect3DSurface9* const m_pFullScreenDepth = d.m_pFullScreenDepth;
    IDirect3DSurface9* const DepthBuffer = d.m_pDepthBuffer;
    if (d.m_pHUDBuffer)
    {
        m_pd3dDevice->SetRenderTarget(0, d.m_pHUDBuffer);
        // The checks name the calls as written here (spaces included).
        // clang-format off
        D3D_CHECK(m_pd3dDevice->SetRenderState( D3DRS_CULLMODE, D3DCULL_CCW ));
        // clang-format on
        m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_pd3dDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_pd3dDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_DESTALPHA);
        m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
        m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        m_pd3dDevice->SetVertexDeclaration(r.m_pVertDecl);
        // clang-format off
        D3D_CHECK(m_pd3dDevice->SetDepthStencilSurface( m_pFullScreenDepth ));
        // clang-format on
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x00000000,
                            1.0f, 0);
        if (m_bAntialiasing)
            m_pd3dDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);

        // HUD models are placed in view space, through the camera's
        // projection whatever the passes before left in c68-c71 (in render
        // mode 1 no pass of this frame sets it).
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        SetVertexMatrix(m_pd3dDevice, 72, identity);
        SetVertexMatrix(m_pd3dDevice, 68, r.m_Projection);
        m_pd3dDevice->SetVertexShader(r.m_pVertexShaders[SHADER_AMBIENT]);
        m_pd3dDevice->SetPixelShader(r.m_pPixelShaders[kPostPixelSlot]);
        // Those shaders, and the layers' textures of the last frame, were
        // set behind the material list's back: every material applies whole.
        if (m_pMaterialLoadList)
            m_pMaterialLoadList->ResetAppliedState();
        DrawHudModels();

        if (r.m_bPerformanceScopes && d.m_pFont)
        {
            RECT rect = kOverlayTextRect;
            if (monitor)
            {
                // The monitor's text of its last finished frame.
                static wchar_t timing[CPerformanceMonitor::kContentChars];
                timing[0] = L'\0';
                monitor->getContent(timing, true);
                d.m_pFont->DrawTextW(nullptr, timing, -1, &rect, DT_EXPANDTABS, kTimingTextColour);
            }
            // The HUD models' draws are counted; the two layers below are not.
            wchar_t statistics[kStatisticsChars];
            FormatDrawStatistics(statistics, r.m_nTriangles, r.m_nVertices);
            rect = kOverlayTextRect;
            d.m_pFont->DrawTextW(nullptr, statistics, -1, &rect, DT_RIGHT, kStatisticsTextColour);
        }
    }
    // Restored for whatever draws next.
    SetVertexMatrix(m_pd3dDevice, 72, r.m_View);

    if (m_bAntialiasing)
        m_pd3dDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
    // clang-format off
    D3D_CHECK(m_pd3dDevice->SetDepthStencilSurface( DepthBuffer ));
    // clang-format on
    m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
    m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_pd3dDevice->SetRenderTarget(0, d.m_pBackBuffer);
    m_pd3dDevice->SetVertexShader(nullptr);
    m_pd3dDevice->SetPixelShader(nullptr);
    m_pd3dDevice->SetVertexDeclaration(r.m_pPPVertDecl);

    m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_pd3dDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_pd3dDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    {
        // Texel for texel, whatever filter stage 0 has (an anisotropic one
        // may blur even a one-to-one copy); the filter is put back after.
        CPointSampling point(m_pd3dDevice);
        if (d.m_pTexture_HUD)
            DrawLayer(m_pd3dDevice, d.m_pTexture_HUD, quad);
        if (m_pGUI && m_pGUI->getCanvas()->getTexture())
            DrawLayer(m_pd3dDevice, m_pGUI->getCanvas()->getTexture(), quad);
        m_pd3dDevice->SetTexture(0, nullptr);
    }

    m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}
