// The scene pass (CEngine::RenderScene): the visible world of one frame
// into the frame's colour target, lit forward. In order: the sky, the sun
// disc, the editor's axis marker, the brush solids, the heightmap terrain,
// the static and dynamic models, then the transparent objects far to near.
// Every opaque brush and model is drawn once with its (at most three)
// lights and both sun shadow maps bound; the shaders read the registers
// below, the materials choose the shaders (a material that names none
// draws with the lit defaults of the scene, _test_shadowmask).
//
// The pass decides nothing: render preparation wrote visibility, levels of
// detail and lights into the objects, the sun-shadow pass drew its maps
// and the transparent list is sorted. It owns nothing but the screen bias,
// built from the size of its first run and kept for the process.
//
// Frame registers (matrices transposed, four registers each):
//   pixel c0-c3        inverse of (V x P x B), the sky
//   vertex c159-c162   V x P x B (with the own projection around a model
//                      of render list 3)
//   pixel c200, c201   the sun disc's screen position and the aspect
//   pixel c16, c17     the map's ambient and light colour; vertex c81 and
//                      pixel c30 the sun direction: not set here, the
//                      environment cube pass (the editor frame in the
//                      editor) leaves them for the frame
//   pixel c21          small-map texel (x, y), large-map texel (y)
//   vertex c155.x      one small-map texel along the sun, in map depth
//   vertex c68-c75     P and V; vertex c163-c166 V x P
//   vertex c80, pixel c110, pixel c218   the eye
//   vertex c76-c79, pixel c210-c213      small sun-shadow matrix x BS
//   vertex c196-c199, pixel c214-c217    large sun-shadow matrix x BL
//   stages 8, 9        the large and small sun shadow maps
// and per object the light registers of light_registers.h.
#include "CBaseLight.h"
#include "Diagnostics.h"
#include "ITransparent.h"
#include "Material.h"
#include "MaterialLoadList.h"
#include "VertexFormats.h"
#include "engine.h"
#include "light_registers.h"
#include "model.h"
#include "shader_constants.h"
#include "shader_table.h"
#include "shadow_casting.h"
#include "solid.h"

namespace
{
constexpr int kSkybox = 14;
constexpr int kSunDisc = 40;
constexpr int kLitPixel = 16; // _test_shadowmask: the lit default of materials
constexpr int kLitModelVertex = 16;
constexpr int kLitBrushVertex = 17; // _test_shadowmask_s
constexpr int kModelSlot = 69;      // the model pair the table leaves empty: the materials decide
constexpr int kTerrain = 19;

// Half a texel of the 2048 and 4096 texel sides of the sun shadow maps.
constexpr float kHalfTexel2048 = 0.500244140625f;
constexpr float kHalfTexel4096 = 0.5001220703125f;

// Clip space to texture space, with Direct3D's half-texel offset.
D3DXMATRIX TextureBias(float halfTexelX, float halfTexelY)
{
    return D3DXMATRIX(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, halfTexelX,
                      halfTexelY, 0.0f, 1.0f);
}

// The screen bias of the size of the first frame drawn this way, kept for
// the process (a later change of the back-buffer size does not rebuild it).
const D3DXMATRIX& ScreenBias(int width, int height)
{
    static const D3DXMATRIX bias =
        TextureBias(0.5f + 0.5f / (float(width) - 0.5f), 0.5f + 0.5f / (float(height) - 0.5f));
    return bias;
}

D3DXVECTOR4 Point(const xVec3& p)
{
    return D3DXVECTOR4(p.x, p.y, p.z, 1.0f);
}

void SetLinearSampler(IDirect3DDevice9* device, DWORD stage, D3DTEXTUREFILTERTYPE minification,
                      D3DTEXTUREFILTERTYPE mip)
{
    device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(stage, D3DSAMP_MINFILTER, minification);
    device->SetSamplerState(stage, D3DSAMP_MIPFILTER, mip);
}

void SetAddress(IDirect3DDevice9* device, DWORD stage, D3DTEXTUREADDRESS address)
{
    device->SetSamplerState(stage, D3DSAMP_ADDRESSU, address);
    device->SetSamplerState(stage, D3DSAMP_ADDRESSV, address);
    device->SetSamplerState(stage, D3DSAMP_ADDRESSW, address);
}

// The pre-transformed quad over W x H pixels at depth 1, texture
// coordinates 0 to 1 across it.
void BuildScreenQuad(PPVERT (&quad)[4], float width, float height)
{
    const float x1 = width - 0.5f, y1 = height - 0.5f;
    quad[0] = PPVERT{-0.5f, -0.5f, 1.0f, 1.0f, 0.0f, 0.0f};
    quad[1] = PPVERT{x1, -0.5f, 1.0f, 1.0f, 1.0f, 0.0f};
    quad[2] = PPVERT{-0.5f, y1, 1.0f, 1.0f, 0.0f, 1.0f};
    quad[3] = PPVERT{x1, y1, 1.0f, 1.0f, 1.0f, 1.0f};
}

void DrawQuad(IDirect3DDevice9* device, const PPVERT (&quad)[4])
{
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PPVERT));
}

// The editor's axis marker: three lines from the world origin, 2 units
// along +X (red), +Y (green) and +Z (blue), depth tested.
void DrawAxisMarker(IDirect3DDevice9* const m_pd3dDevice, const CRenderState& r)
{
    IDirect3DVertexDeclaration9* const vd_bones = r.m_pBonesVertDecl;
    IDirect3DVertexShader9* const* Vs = r.m_pVertexShaders;
    IDirect3DPixelShader9* const* Ps = r.m_pPixelShaders;
    // clang-format off
    D3D_CHECK(m_pd3dDevice->SetVertexDeclaration( vd_bones ));
    D3D_CHECK(m_pd3dDevice->SetVertexShader( Vs[TEST] ));
    D3D_CHECK(m_pd3dDevice->SetPixelShader( Ps[BONES] ));
    D3D_CHECK(m_pd3dDevice->SetRenderState( D3DRS_ALPHABLENDENABLE, FALSE ));
    D3D_CHECK(m_pd3dDevice->SetRenderState( D3DRS_STENCILENABLE, FALSE ));
    // clang-format on
    struct SAxis
    {
        D3DXVECTOR3 towards, up;
        D3DXVECTOR4 colour;
    };
    static const SAxis axes[3] = {
        {{1, 0, 0}, {0, 1, 0}, {1, 0, 0, 0}},
        {{0, 1, 0}, {0, 0, -1}, {0, 1, 0, 0}},
        {{0, 0, 1}, {0, 1, 0}, {0, 0, 1, 0}},
    };
    // One line from the origin, 0.1 long before the scaling of 20.
    static const SIMPLEVERTEX line[2] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.1f}};
    const D3DXVECTOR3 origin(0, 0, 0);
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, 20.0f, 20.0f, 20.0f);
    const D3DXMATRIX viewProjection = r.m_View * r.m_Projection;
    for (const SAxis& axis : axes)
    {
        D3DXMATRIX lookAt, turn;
        D3DXMatrixLookAtLH(&lookAt, &origin, &axis.towards, &axis.up);
        D3DXMatrixInverse(&turn, nullptr, &lookAt);
        SetVertexMatrix(m_pd3dDevice, 0, turn * scaling * viewProjection);
        SetPixelRegister(m_pd3dDevice, 0, axis.colour);
        m_pd3dDevice->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(SIMPLEVERTEX));
    }
    m_pd3dDevice->SetVertexDeclaration(r.m_pVertDecl);
}
} // namespace

void CEngine::RenderScene()
{
    CRenderState& r = m_Render;
    SDeviceResources& d = r.m_Device;
    IDirect3DDevice9* const m_pd3dDevice = m_pDevice;
    // Without a map's device objects (none spawned yet) there is nothing
    // to draw into.
    if (!m_pd3dDevice || !d.m_pBackBuffer)
        return;
    IDirect3DSurface9* const m_pHDRFullScreenSurfFSAA = d.m_pHDRFullScreenSurfFSAA;
    IDirect3DSurface9* const BackBuffer = d.m_pBackBuffer;
    IDirect3DSurface9* const DepthBuffer = d.m_pDepthBuffer;
    IDirect3DVertexShader9* const* Vs = r.m_pVertexShaders;
    IDirect3DPixelShader9* const* Ps = r.m_pPixelShaders;
    CMaterialLoadList* const materials = m_pMaterialLoadList;
    const D3DXMATRIX& V = r.m_View;
    const D3DXMATRIX& P = r.m_Projection;
    const xVec3 eye = r.m_vCameraPosition;
    const auto resetMaterialState = [materials]
    {
        if (materials)
            materials->ResetAppliedState();
    };

    // Base states.
    m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
    for (DWORD stage = 0; stage < 4; ++stage)
        SetLinearSampler(m_pd3dDevice, stage, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR);
    SetLinearSampler(m_pd3dDevice, 5, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
    SetAddress(m_pd3dDevice, 5, D3DTADDRESS_CLAMP);

    // The frame's colour target and depth.
    // clang-format off
    if (m_bHdr)
        D3D_CHECK(m_pd3dDevice->SetRenderTarget( 0, m_pHDRFullScreenSurfFSAA ));
    else
        D3D_CHECK(m_pd3dDevice->SetRenderTarget( 0, BackBuffer ));
    D3D_CHECK(m_pd3dDevice->SetDepthStencilSurface( DepthBuffer ));
    // clang-format on
    m_pd3dDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, m_bAntialiasing ? TRUE : FALSE);

    // The size drawn: the editor's viewport, else the whole target (which
    // the target change made the viewport).
    int width = m_nWidth, height = m_nHeight;
    if (m_bEditor)
    {
        width = r.m_nEditorViewportWidth;
        height = r.m_nEditorViewportHeight;
        D3DVIEWPORT9 vp{0, 0, DWORD(width), DWORD(height), 0.0f, 1.0f};
        // clang-format off
        D3D_CHECK(m_pd3dDevice->SetViewport( &vp ));
        // clang-format on
    }
    PPVERT quad[4];
    BuildScreenQuad(quad, float(width), float(height));
    m_pd3dDevice->SetVertexDeclaration(r.m_pPPVertDecl);
    const D3DXMATRIX& B = ScreenBias(width, height);
    const D3DXMATRIX viewProjection = V * P;
    const D3DXMATRIX screen = viewProjection * B;

    // The sky, behind everything (depth test and writes are off).
    D3DXMATRIX screenToWorld;
    D3DXMatrixInverse(&screenToWorld, nullptr, &screen);
    SetPixelMatrix(m_pd3dDevice, 0, screenToWorld);
    m_pd3dDevice->SetVertexShader(nullptr);
    m_pd3dDevice->SetPixelShader(Ps[kSkybox]);
    SetAddress(m_pd3dDevice, 0, D3DTADDRESS_CLAMP);
    m_pd3dDevice->SetTexture(0, r.m_pSkyboxTex);
    DrawQuad(m_pd3dDevice, quad);

    // The sun disc, blended over the sky where the sun is ahead.
    m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_pd3dDevice->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    m_pd3dDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_pd3dDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    m_pd3dDevice->SetPixelShader(Ps[kSunDisc]);
    m_pd3dDevice->SetVertexShader(Vs[kSunDisc]);
    SetVertexMatrix(m_pd3dDevice, 159, screen);
    const xVec3 towardsSun = eye - r.m_vSunDirection;
    const D3DXVECTOR3 sunPoint(towardsSun.x, towardsSun.y, towardsSun.z);
    D3DXVECTOR4 sun;
    D3DXVec3Transform(&sun, &sunPoint, &viewProjection);
    const float aspect = (float(width) - 0.5f) / (float(height) - 0.5f);
    SetPixelRegister(m_pd3dDevice, 200,
                     D3DXVECTOR4((sun.x / sun.w * 0.5f + 0.5f) * aspect, 1.0f - (sun.y / sun.w * 0.5f + 0.5f),
                                 sun.z, sun.w));
    SetPixelRegister(m_pd3dDevice, 201, D3DXVECTOR4(aspect, 0.0f, 0.0f, 0.0f));
    if (sun.z > 0.0f)
        DrawQuad(m_pd3dDevice, quad);

    // The world: depth cleared, the sky's colour kept.
    m_pd3dDevice->SetVertexDeclaration(r.m_pVertDecl);
    SetAddress(m_pd3dDevice, 0, D3DTADDRESS_WRAP);
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_pd3dDevice->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    m_pd3dDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    m_pd3dDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    SetLinearSampler(m_pd3dDevice, 0, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR);
    SetLinearSampler(m_pd3dDevice, 8, D3DTEXF_NONE, D3DTEXF_NONE);
    SetLinearSampler(m_pd3dDevice, 9, D3DTEXF_NONE, D3DTEXF_NONE);

    if (m_bEditor)
        DrawAxisMarker(m_pd3dDevice, r);

    // The frame's constants.
    const D3DXMATRIX largeShadow = r.m_LargeSunShadowMatrix * TextureBias(kHalfTexel2048, kHalfTexel2048);
    const D3DXMATRIX smallShadow = r.m_SmallSunShadowMatrix * TextureBias(kHalfTexel4096, kHalfTexel2048);
    SetPixelRegister(m_pd3dDevice, 21, D3DXVECTOR4(1.0f / 4096.0f, 1.0f / 2048.0f, 0.0f, 0.0f));
    SetVertexRegister(m_pd3dDevice, 155,
                      D3DXVECTOR4(2.0f * kSmallShadowHalfWidth / 2048.0f / 3000.0f, 0.0f, 0.0f, 0.0f));
    SetVertexMatrix(m_pd3dDevice, 72, V);
    SetVertexMatrix(m_pd3dDevice, 68, P);
    SetVertexMatrix(m_pd3dDevice, 163, viewProjection);
    SetVertexRegister(m_pd3dDevice, 80, Point(eye));
    SetPixelRegister(m_pd3dDevice, 110, Point(eye));
    m_pd3dDevice->SetTexture(8, d.m_pLargeShadowTexture);
    m_pd3dDevice->SetTexture(9, d.m_pSmallShadowTexture);
    SetVertexMatrix(m_pd3dDevice, 196, largeShadow);
    SetPixelMatrix(m_pd3dDevice, 214, largeShadow);
    SetPixelRegister(m_pd3dDevice, 218, Point(eye));
    SetVertexMatrix(m_pd3dDevice, 76, smallShadow);
    SetPixelMatrix(m_pd3dDevice, 210, smallShadow);

    m_pd3dDevice->SetSamplerState(10, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    m_pd3dDevice->SetStreamSource(1, nullptr, 0, 0);
    // The lit defaults for materials that name no shaders of their own.
    m_pd3dDevice->SetVertexShader(Vs[kLitBrushVertex]);
    m_pd3dDevice->SetPixelShader(Ps[kLitPixel]);
    resetMaterialState();

    // Brush solids: their opaque ranges with their lights (the
    // transparent ranges come with the transparent list); then the
    // editor's, with the selected ones' ranges drawn again in additive red
    // (pixel c0 and the one-one blend of the opaque states).
    const auto drawSolids = [&](const std::vector<CSolid*>& solids, bool editor)
    {
        for (CSolid* solid : solids)
        {
            if (solid->m_nVisible == 0 || !solid->m_pVB || !solid->m_pIB)
                continue;
            UploadObjectLights(m_pd3dDevice, solid->m_pLights, solid->m_nLights);
            for (int k = 0; k < solid->m_nLights && k < CSolid::MaxLights; ++k)
                if (solid->m_pLights[k])
                    solid->m_pLights[k]->m_bUsedThisFrame = true;
            m_pd3dDevice->SetStreamSource(0, solid->m_pVB, 0, sizeof(BASEVERTEX));
            m_pd3dDevice->SetStreamSource(2, solid->m_pColourBuffer, 0, sizeof(COLORVERTEX));
            m_pd3dDevice->SetIndices(solid->m_pIB);
            const float red[4] = {1.0f, 0.0f, 0.0f, 0.5f};
            if (editor)
                m_pd3dDevice->SetPixelShaderConstantF(0, red, 1);
            for (const SDrawRange& range : solid->m_Ranges)
            {
                IMaterialManager* material = range.material;
                if (!material || !material->IsValid() || material->IsTransparent())
                    continue;
                material->Apply(m_pd3dDevice, materials, MATERIAL_STATES_DEPTH | MATERIAL_STATES_BLEND,
                                MATERIAL_PASS_OPAQUE | MATERIAL_PASS_BRUSH, nullptr);
                DrawRange(m_pd3dDevice, range);
                if (!editor || !solid->m_bSelected)
                    continue;
                m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
                m_pd3dDevice->SetPixelShader(Ps[BONES]);
                m_pd3dDevice->SetPixelShaderConstantF(0, red, 1);
                DrawRange(m_pd3dDevice, range);
                m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
                resetMaterialState();
            }
        }
    };
    drawSolids(r.m_Solids, false);
    drawSolids(r.m_EditorSolids, true);
    m_pd3dDevice->SetStreamSource(2, nullptr, 0, 0);
    UploadObjectLights(m_pd3dDevice, nullptr, 0);

    // Static geometry: the opaque strips (their materials choose the
    // shaders, the lit brush defaults standing in), then the line lists
    // flagged drawn, in their colours.
    DrawOpaqueStrips();
    DrawLineLists();
    // The heightmap terrain: the patches in view, lit by the sun.
    m_pd3dDevice->SetStreamSource(2, nullptr, 0, 0);
    m_pd3dDevice->SetVertexShader(Vs[kTerrain]);
    m_pd3dDevice->SetPixelShader(Ps[kTerrain]);
    DrawTerrain(ETerrainPatches::InView);

    // Models: those lit (flag 0x1) and visible, with their lights; the
    // materials choose the shaders (the pair 69 is empty), the lit model
    // defaults standing in for materials that name none.
    m_pd3dDevice->SetVertexShader(Vs[kLitModelVertex]);
    m_pd3dDevice->SetPixelShader(Ps[kLitPixel]);
    resetMaterialState();
    for (CRenderModel* model : r.m_StaticModels)
    {
        if (model->m_nVisible == 0 || !(model->m_nFlags & MODEL_LIT))
            continue;
        UploadObjectLights(m_pd3dDevice, model->m_pLights, model->m_nLights);
        model->DrawOpaque(kModelSlot, kModelSlot);
    }
    for (CRenderModel* model : r.m_DynamicModels)
    {
        if (model->m_nVisible == 0 || !(model->m_nFlags & MODEL_LIT))
            continue;
        UploadObjectLights(m_pd3dDevice, model->m_pLights, model->m_nLights);
        const auto* placed = dynamic_cast<const C_Model*>(model);
        const bool ownProjection = placed && placed->m_bNoCull;
        const bool wireframe = (model->m_nFlags & MODEL_WIREFRAME) != 0;
        if (ownProjection)
        {
            // Render list 3 (a model drawn over the world, such as a view
            // model): 55 degrees out to 10000.
            D3DXMATRIX own;
            D3DXMatrixPerspectiveFovLH(&own, 0.95993108f, float(m_nWidth) / float(m_nHeight), 0.1f, 10000.0f);
            SetVertexMatrix(m_pd3dDevice, 68, own);
            SetVertexMatrix(m_pd3dDevice, 159, V * own * B);
        }
        // clang-format off
        if (wireframe)
            D3D_CHECK(m_pd3dDevice->SetRenderState( D3DRS_FILLMODE, D3DFILL_WIREFRAME ));
        model->DrawOpaque(kModelSlot, kModelSlot);
        if (wireframe)
            D3D_CHECK(m_pd3dDevice->SetRenderState( D3DRS_FILLMODE, D3DFILL_SOLID ));
        // clang-format on
        if (ownProjection)
        {
            SetVertexMatrix(m_pd3dDevice, 68, P);
            SetVertexMatrix(m_pd3dDevice, 159, screen);
        }
    }

    // The transparent phase: blended over the opaque world, depth tested
    // but not written, far to near.
    m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_pd3dDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_pd3dDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    m_pd3dDevice->SetTexture(3, d.m_pEarlyDepthTex);
    SetLinearSampler(m_pd3dDevice, 3, D3DTEXF_LINEAR, D3DTEXF_NONE);
    PrepareParticleDrawing(*this, r.m_Particles);
    for (int i = 0; i < r.m_nVisibleTransparent; ++i)
        r.m_VisibleTransparent[size_t(i)]->Render(m_pd3dDevice);
}
