// The simple render path ("render_mode" 0, the default): the visible world
// straight into the back buffer with the "simple", "ambient" and
// "terrain_small" shaders and the models' own materials; no HDR, shadows,
// environment cube or post-processing. Only what render preparation marked
// visible is drawn; the transparent objects follow back to front, then the
// overlay.
#include "Material.h"
#include "MaterialLoadList.h"
#include "d3dx9math.h"
#include "engine.h"
#include "model.h"
#include "shader_constants.h"
#include "shader_table.h"
#include "solid.h"

namespace
{
constexpr int kTerrainSmall = 20;

// The screen bias: clip space to texture space. Built from the size of the
// first frame drawn this way and kept for the process.
const D3DXMATRIX& ScreenBias(int width, int height)
{
    static const D3DXMATRIX bias(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
                                 0.5f + 0.5f / float(width), 0.5f + 0.5f / float(height), 0.0f, 1.0f);
    return bias;
}
} // namespace

void CEngine::RenderSimple(CPerformanceMonitor* monitor)
{
    CRenderState& r = m_Render;
    IDirect3DDevice9* const device = m_pDevice;
    BakePointLightShadows();
    if (!device)
        return;
    SDeviceResources& d = r.m_Device;

    device->SetVertexShader(r.m_pVertexShaders[SHADER_SIMPLE]);
    device->SetPixelShader(r.m_pPixelShaders[SHADER_SIMPLE]);
    const D3DXMATRIX viewProjection = r.m_View * r.m_Projection;
    SetVertexMatrix(device, 68, r.m_Projection);
    SetVertexMatrix(device, 72, r.m_View);
    SetVertexMatrix(device, 163, viewProjection);

    device->SetDepthStencilSurface(d.m_pDepthBuffer);
    device->SetRenderTarget(0, d.m_pBackBuffer);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x00000000, 1.0f, 0);
    device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, m_bAntialiasing ? TRUE : FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetVertexDeclaration(r.m_pVertDecl);
    device->SetStreamSource(1, nullptr, 0, 0);
    device->SetStreamSource(2, nullptr, 0, 0);

    // Solids: their opaque ranges, textured, without lights.
    for (CSolid* solid : r.m_Solids)
    {
        if (solid->m_nVisible == 0 || !solid->m_pVB || !solid->m_pIB)
            continue;
        device->SetStreamSource(0, solid->m_pVB, 0, sizeof(BASEVERTEX));
        device->SetIndices(solid->m_pIB);
        for (const SDrawRange& range : solid->m_Ranges)
        {
            if (!range.material || !range.material->IsValid() || range.material->IsTransparent())
                continue;
            range.material->SetTexture(device, 0);
            DrawRange(device, range);
        }
    }

    // Terrain: its shaders and stages are set also when the map has none.
    device->SetVertexShader(r.m_pVertexShaders[kTerrainSmall]);
    device->SetPixelShader(r.m_pPixelShaders[kTerrainSmall]);
    DrawTerrain();

    const D3DXMATRIX& bias = ScreenBias(m_nWidth, m_nHeight);
    const D3DXMATRIX screen = viewProjection * bias;

    // Models: their materials choose their shaders; these are the default.
    device->SetPixelShader(r.m_pPixelShaders[SHADER_SIMPLE]);
    device->SetVertexShader(r.m_pVertexShaders[SHADER_AMBIENT]);
    // The solids bound textures behind the material list's back.
    if (m_pMaterialLoadList)
        m_pMaterialLoadList->ResetAppliedState();
    for (CRenderModel* model : r.m_StaticModels)
        if (model->m_nVisible != 0)
            model->DrawOpaque(-1, -1);
    for (CRenderModel* listed : r.m_DynamicModels)
    {
        if (listed->m_nVisible == 0)
            continue;
        const auto* model = dynamic_cast<const C_Model*>(listed);
        const bool ownProjection = model && model->m_bNoCull;
        if (ownProjection)
        {
            D3DXMATRIX projection;
            D3DXMatrixPerspectiveFovLH(&projection, 0.95993108f, float(m_nWidth) / float(m_nHeight), 0.1f,
                                       10000.0f);
            SetVertexMatrix(device, 68, projection);
            SetVertexMatrix(device, 159, r.m_View * projection * bias);
        }
        listed->DrawOpaque(-1, -1);
        if (ownProjection)
        {
            SetVertexMatrix(device, 68, r.m_Projection);
            SetVertexMatrix(device, 159, screen);
        }
    }

    // Transparent objects, far to near, over the opaque world.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    const D3DXVECTOR4 white(1.0f, 1.0f, 1.0f, 1.0f);
    SetPixelRegister(device, 17, white);
    SetPixelRegister(device, 16, white);
    PrepareParticleDrawing(*this, r.m_Particles);
    for (int i = 0; i < r.m_nVisibleTransparent; ++i)
        r.m_VisibleTransparent[size_t(i)]->Render(device);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);

    RenderOverlay(monitor);
}
