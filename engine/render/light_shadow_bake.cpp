// The light shadow cubes (CEngine::BakePointLightShadows): on the first
// frame after a map load every light that does not move gets a managed
// cube of 256 x 256 R32F faces, each texel the distance from the light to
// the nearest static surface in its direction (the static models, every
// world solid, alpha-tested ones included), and uses it as its shadow
// cube. Moving lights get none here (the frame renderer hands them the
// no-shadow cube); lights spawned later get none at all.
//
// A face is drawn into a render-target texture that starts from face 0 of
// the no-shadow cube (so that directions without geometry keep the
// no-shadow distance), read back into system memory and copied row by row
// into the managed cube, which thus survives device resets and is never
// baked again while the map lives. The light releases it (CBaseLight).
//
// Frame counter 1 only; every other frame returns at once. The bake
// leaves render target 0 = BackBuffer, depth-stencil = DepthBuffer and
// multisampling as the engine's flag says.
#include "CBaseLight.h"
#include "Diagnostics.h"
#include "engine.h"
#include "render_model.h"
#include "shader_constants.h"
#include "shader_table.h"
#include "shadow_casting.h"
#include "solid.h"

#include <cstring>

namespace
{
constexpr int kStaticDepthBrush = 57;          // with pixel slot DEPTH_STATIC_POINT
constexpr int kStaticDepthTrans = 58;          // alpha-tested models (both parts), brushes (pixel)
constexpr int kStaticDepthTransBrush = 59;     // alpha-tested brushes
constexpr UINT kLightPositionRegister = 26;    // pixel
constexpr UINT kProjectionRegister = 68;       // vertex c68-c71
constexpr UINT kViewRegister = 72;             // vertex c72-c75
constexpr float kCubeNear = 0.01f, kCubeFar = 1000.0f;

template <typename T> void ReleaseAndNull(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// Copies a locked face row by row: each surface keeps its own pitch.
void CopyFace(const D3DLOCKED_RECT& from, const D3DLOCKED_RECT& to)
{
    const size_t row = size_t(SHADOW_MAP_SIZE_CUBEMAP) * sizeof(float);
    for (UINT y = 0; y < SHADOW_MAP_SIZE_CUBEMAP; ++y)
        std::memcpy(static_cast<uint8_t*>(to.pBits) + size_t(y) * size_t(to.Pitch),
                    static_cast<const uint8_t*>(from.pBits) + size_t(y) * size_t(from.Pitch), row);
}
} // namespace

void CEngine::BakePointLightShadows()
{
    CRenderState& r = m_Render;
    SDeviceResources& d = r.m_Device;
    IDirect3DDevice9* const m_pd3dDevice = m_pDevice;
    // Without a map's device objects (none spawned yet) nothing is baked.
    if (r.m_nFrame != 1 || !m_pd3dDevice || !d.m_pBackBuffer)
        return;
    IDirect3DCubeTexture9* const m_pNoShadow = d.m_pNoShadow;
    IDirect3DSurface9* const DepthBuffer = d.m_pDepthBuffer;
    IDirect3DSurface9* const BackBuffer = d.m_pBackBuffer;
    IDirect3DVertexShader9* const* Vs = r.m_pVertexShaders;
    IDirect3DPixelShader9* const* Ps = r.m_pPixelShaders;
    std::vector<CBaseLight*>& lights = m_Lights;

    IDirect3DSurface9* OffscreenCubeFaceSurface = nullptr;
    IDirect3DTexture9* faceTexture = nullptr;
    IDirect3DSurface9* OffscreenCubeFaceSurfaceTarget = nullptr;
    m_pd3dDevice->CreateOffscreenPlainSurface(SHADOW_MAP_SIZE_CUBEMAP, SHADOW_MAP_SIZE_CUBEMAP, D3DFMT_R32F,
                                              D3DPOOL_SYSTEMMEM, &OffscreenCubeFaceSurface, nullptr);
    m_pd3dDevice->CreateTexture(SHADOW_MAP_SIZE_CUBEMAP, SHADOW_MAP_SIZE_CUBEMAP, 1, D3DUSAGE_RENDERTARGET,
                                D3DFMT_R32F, D3DPOOL_DEFAULT, &faceTexture, nullptr);
    if (faceTexture)
        faceTexture->GetSurfaceLevel(0, &OffscreenCubeFaceSurfaceTarget);

    m_pd3dDevice->SetDepthStencilSurface(d.m_pOffscreenCubeFaceSurfaceDepth);
    if (OffscreenCubeFaceSurfaceTarget)
        m_pd3dDevice->SetRenderTarget(0, OffscreenCubeFaceSurfaceTarget);
    m_pd3dDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    m_pd3dDevice->SetVertexDeclaration(r.m_pVertDecl);
    m_pd3dDevice->SetStreamSource(2, nullptr, 0, 0);

    // A face can be baked only with somewhere to draw it, somewhere to
    // read it back to, and the no-shadow distances to start it from;
    // without them the lights keep no cube (they light unshadowed).
    const bool canBake = OffscreenCubeFaceSurface && OffscreenCubeFaceSurfaceTarget && m_pNoShadow;
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2.0f, 1.0f, kCubeNear, kCubeFar);
    for (size_t i = 0; canBake && i < lights.size(); ++i)
    {
        CBaseLight* light = lights[i];
        D3DXMATRIX toLight;
        D3DXMatrixTranslation(&toLight, -light->pos[0], -light->pos[1], -light->pos[2]);
        SetVertexMatrix(m_pd3dDevice, kProjectionRegister, projection);
        if (light->m_bMoving)
            continue;
        if (light->solid)
            continue; // a cube is made once per light: never leak one
        // clang-format off
        if (FAILED(D3D_CHECK(m_pd3dDevice->CreateCubeTexture( SHADOW_MAP_SIZE_CUBEMAP, 1, 0, D3DFMT_R32F, D3DPOOL_MANAGED, &lights[i]->solid, NULL ))) ||
            !light->solid)
            // clang-format on
            continue;
        light->m_pShadowCube = light->solid;

        for (int nFace = 0; nFace < 6; ++nFace)
        {
            D3DXMATRIX faceView;
            SetVertexMatrix(m_pd3dDevice, kViewRegister, toLight * *CubeFaceViewMatrix(&faceView, nFace));
            m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
            // The last face's alpha-tested materials may have left their
            // blending on.
            m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

            IDirect3DSurface9* pSurf = nullptr;
            // clang-format off
            if (SUCCEEDED(D3D_CHECK(m_pNoShadow->GetCubeMapSurface( (D3DCUBEMAP_FACES) 0, 0, &pSurf ))) && pSurf)
                D3D_CHECK(m_pd3dDevice->StretchRect( pSurf, NULL, OffscreenCubeFaceSurfaceTarget, NULL, D3DTEXF_NONE ));
            // clang-format on
            ReleaseAndNull(pSurf);

            // Opaque static models, then every world solid (visible or
            // not; the editor's are not baked): no material is applied,
            // the depth shaders stay.
            m_pd3dDevice->SetVertexShader(Vs[DEPTH_STATIC_POINT]);
            m_pd3dDevice->SetPixelShader(Ps[DEPTH_STATIC_POINT]);
            SetPixelRegister(m_pd3dDevice, kLightPositionRegister, LightPositionRegister(*light));
            for (CRenderModel* model : r.m_StaticModels)
            {
                model->m_bCullPending = false;
                model->DrawGeometry();
            }
            m_pd3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            m_pd3dDevice->SetVertexShader(Vs[kStaticDepthBrush]);
            m_pd3dDevice->SetStreamSource(1, nullptr, 0, 0);
            for (const CSolid* solid : r.m_Solids)
                DrawSolidRanges(m_pd3dDevice, *solid, ESolidRanges::Opaque);

            m_pd3dDevice->SetPixelShader(Ps[kStaticDepthTrans]);
            m_pd3dDevice->SetVertexShader(Vs[kStaticDepthTransBrush]);
            for (const CSolid* solid : r.m_Solids)
                DrawSolidRanges(m_pd3dDevice, *solid, ESolidRanges::AlphaTested);

            // Alpha-tested static models write light distances too: the
            // distance shaders, not the sun maps' depth_trans pair.
            m_pd3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
            m_pd3dDevice->SetVertexShader(Vs[kStaticDepthTrans]);
            for (CRenderModel* model : r.m_StaticModels)
                model->DrawTransparent(kStaticDepthTrans, kStaticDepthTrans, true);

            // Store the face. A surface that cannot be read or locked
            // leaves the face as it was made.
            // clang-format off
            if (FAILED(D3D_CHECK(lights[i]->solid->GetCubeMapSurface( (D3DCUBEMAP_FACES)nFace, 0, &pSurf ))) || !pSurf)
                continue;
            D3DLOCKED_RECT post2{}, post{};
            if (SUCCEEDED(D3D_CHECK(m_pd3dDevice->GetRenderTargetData( OffscreenCubeFaceSurfaceTarget, OffscreenCubeFaceSurface ))) &&
                SUCCEEDED(D3D_CHECK(OffscreenCubeFaceSurface->LockRect(&post2, NULL, 0))))
            {
                if (SUCCEEDED(D3D_CHECK(pSurf->LockRect(&post, NULL, 0))))
                {
                    CopyFace(post2, post);
                    D3D_CHECK(pSurf->UnlockRect());
                }
                D3D_CHECK(OffscreenCubeFaceSurface->UnlockRect());
            }
            // clang-format on
            ReleaseAndNull(pSurf);
        }
    }

    m_pd3dDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, m_bAntialiasing ? TRUE : FALSE);
    m_pd3dDevice->SetDepthStencilSurface(DepthBuffer);
    m_pd3dDevice->SetRenderTarget(0, BackBuffer);
    ReleaseAndNull(OffscreenCubeFaceSurface);
    ReleaseAndNull(OffscreenCubeFaceSurfaceTarget);
    ReleaseAndNull(faceTexture);
}
