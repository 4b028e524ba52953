// The sun shadow maps (CEngine::RenderSunShadowMaps): two orthographic
// depth maps seen along the sun direction D. The large one (2048 x 2048
// texels over 500 x 500 units around the eye) holds every static caster,
// solid and patch and is redrawn on the first call after a map load and
// then on every 100th; the small one (4096 x 2048 texels over 60 x 30
// units just ahead of the eye, its long side along the camera's right
// vector) holds what render preparation found inside its region and is
// redrawn on every call. The scene pass samples both through the matrices
// left in the render state.
//
// Each map is cleared to 1.0 (the far plane) and holds the nearest
// caster's depth from the depth shaders (slots 61-64, which read the
// sun's matrix from vertex c82-c85). The pass leaves the small map and its
// depth surface bound, culling counter-clockwise and multisampling off;
// the caller binds its own targets again.
#include "Diagnostics.h"
#include "engine.h"
#include "shader_constants.h"
#include "shader_table.h"
#include "shadow_casting.h"
#include "solid.h"

namespace
{
constexpr int kDynamicDepth = 61;       // models; its pixel part serves all opaque casters
constexpr int kDynamicDepthBrush = 62;  // solids and patches
constexpr int kDepthTransBrush = 64;    // alpha-tested solids, with pixel slot 63
constexpr UINT kSunMatrixRegister = 82; // vertex c82-c85
constexpr int kLargeRedrawPeriod = 100;
// Red 255: the R32F targets take 1.0, the far plane.
constexpr D3DCOLOR kFarDepth = 0xFFFF0000;

// Where a map is looked at from along D, and how far it reaches.
constexpr float kLargeBackOff = 1000.0f, kSmallBackOff = 1300.0f;
constexpr float kLargeExtent = 500.0f;
constexpr float kNear = 20.0f, kFar = 3000.0f;
} // namespace

void CEngine::RenderSunShadowMaps()
{
    CRenderState& r = m_Render;
    SDeviceResources& d = r.m_Device;
    IDirect3DDevice9* const m_pd3dDevice = m_pDevice;
    // Without a map's device objects (none spawned yet) there is nothing
    // to draw into.
    if (!m_pd3dDevice || !d.m_pLargeShadowSurface || !d.m_pSmallShadowSurface)
        return;
    IDirect3DSurface9* const m_pLargeShadowSurface = d.m_pLargeShadowSurface;
    IDirect3DSurface9* const m_pLargeShadowDepthSurface = d.m_pLargeShadowDepthSurface;
    IDirect3DSurface9* const m_pSmallShadowSurface = d.m_pSmallShadowSurface;
    IDirect3DSurface9* const m_pSmallShadowDepthSurface = d.m_pSmallShadowDepthSurface;
    IDirect3DVertexShader9* const* Vs = r.m_pVertexShaders;
    IDirect3DPixelShader9* const* Ps = r.m_pPixelShaders;
    const xVec3 eye = r.m_vCameraPosition;
    const xVec3 sun = r.m_vSunDirection;

    // The depth test and writes the maps need, whatever the frame's last
    // pass left (the scene pass ends with depth writes off and blending on).
    m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_pd3dDevice->SetVertexDeclaration(r.m_pVertDecl);
    m_pd3dDevice->SetStreamSource(2, nullptr, 0, 0);

    if (r.m_nSunShadowCounter % kLargeRedrawPeriod == 0)
    {
        // clang-format off
        D3D_CHECK(m_pd3dDevice->SetDepthStencilSurface( m_pLargeShadowDepthSurface ));
        D3D_CHECK(m_pd3dDevice->SetRenderTarget( 0, m_pLargeShadowSurface ));
        // clang-format on
        m_pd3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kFarDepth, 1.0f,
                            0);
        D3DXMATRIX projection;
        D3DXMatrixOrthoLH(&projection, kLargeExtent, kLargeExtent, kNear, kFar);
        r.m_LargeSunShadowMatrix = ShadowLookAt(eye - sun * kLargeBackOff, eye, xVec3(0, 1, 0)) * projection;

        m_pd3dDevice->SetPixelShader(Ps[kDynamicDepth]);
        m_pd3dDevice->SetVertexShader(Vs[kDynamicDepth]);
        SetVertexMatrix(m_pd3dDevice, kSunMatrixRegister, r.m_LargeSunShadowMatrix);
        DrawCasterGeometry(ECasterSet::AllStatic);

        m_pd3dDevice->SetVertexShader(Vs[kDynamicDepthBrush]);
        m_pd3dDevice->SetStreamSource(1, nullptr, 0, 0);
        for (const CSolid* solid : r.m_Solids)
            DrawSolidRanges(m_pd3dDevice, *solid, ESolidRanges::Opaque);
        // Every heightmap patch (their vertices are in the terrain's frame,
        // which the brushes' depth shader takes for the world).
        DrawTerrain(ETerrainPatches::All);

        m_pd3dDevice->SetPixelShader(Ps[SHADER_DEPTH_TRANS]);
        m_pd3dDevice->SetVertexShader(Vs[kDepthTransBrush]);
        m_pd3dDevice->SetStreamSource(1, nullptr, 0, 0);
        for (const CSolid* solid : r.m_Solids)
            DrawSolidRanges(m_pd3dDevice, *solid, ESolidRanges::AlphaTested);
        m_pd3dDevice->SetVertexShader(Vs[SHADER_DEPTH_TRANS]);
        DrawCasterAlphaTested(false);
    }
    ++r.m_nSunShadowCounter;

    // The large map's alpha-tested materials may have left their blending on.
    m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_pd3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // clang-format off
    D3D_CHECK(m_pd3dDevice->SetDepthStencilSurface( m_pSmallShadowDepthSurface ));
    D3D_CHECK(m_pd3dDevice->SetRenderTarget( 0, m_pSmallShadowSurface ));
    // clang-format on
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kFarDepth, 1.0f, 0);
    D3DXMATRIX projection;
    D3DXMatrixOrthoLH(&projection, 2.0f * kSmallShadowHalfWidth, 2.0f * kSmallShadowHalfHeight, kNear, kFar);
    // The map's up vector: across the sun and the camera's right, so that
    // the map's long side runs along the right vector; zero when the sun
    // shines along it (the look-at then takes a stable frame of its own).
    xVec3 up = sun.cross(r.m_vCameraRight);
    up.normalize();
    const xVec3 centre = eye + up * (kSmallShadowHalfHeight - 4.0f);
    r.m_SmallSunShadowMatrix = ShadowLookAt(centre - sun * kSmallBackOff, centre, up) * projection;

    m_pd3dDevice->SetPixelShader(Ps[kDynamicDepth]);
    m_pd3dDevice->SetVertexShader(Vs[kDynamicDepth]);
    SetVertexMatrix(m_pd3dDevice, kSunMatrixRegister, r.m_SmallSunShadowMatrix);
    DrawCasterGeometry(ECasterSet::StaticInView);
    DrawCasterGeometry(ECasterSet::DynamicInView);

    m_pd3dDevice->SetVertexShader(Vs[kDynamicDepthBrush]);
    m_pd3dDevice->SetStreamSource(1, nullptr, 0, 0);
    for (const CSolid* solid : r.m_Solids)
        if (solid->m_nShadowVisible != 0)
            DrawSolidRanges(m_pd3dDevice, *solid, ESolidRanges::Opaque);
    DrawTerrain(ETerrainPatches::InSunView);

    // Alpha-tested brushes come from the sorted transparent list: only the
    // solids among its entries that lie inside the small region.
    m_pd3dDevice->SetPixelShader(Ps[SHADER_DEPTH_TRANS]);
    m_pd3dDevice->SetVertexShader(Vs[kDepthTransBrush]);
    m_pd3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    m_pd3dDevice->SetStreamSource(1, nullptr, 0, 0);
    for (int i = 0; i < r.m_nVisibleTransparent; ++i)
    {
        const auto* solid = dynamic_cast<const CSolid*>(r.m_VisibleTransparent[size_t(i)]);
        if (solid && solid->m_nShadowVisible != 0)
            DrawSolidRanges(m_pd3dDevice, *solid, ESolidRanges::AlphaTested);
    }
    m_pd3dDevice->SetVertexShader(Vs[SHADER_DEPTH_TRANS]);
    DrawCasterAlphaTested(false);
    DrawCasterAlphaTested(true);
    m_pd3dDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
}
