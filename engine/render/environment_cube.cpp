// The environment cube (CEngine::RenderEnvironmentCubeMap): some or all of
// the six faces of the engine's cube, seen from the cube-map attachment or
// the eye, with the reduced cube-map shaders: the sky, the models that ask
// for it, the opaque brush ranges and the terrain, lit by the map's
// ambient, the sun through the large sun map and one light each. Reflective
// materials sample the cube from stage 6, which the pass leaves bound.
//
// Registers (matrices transposed, four registers each):
//   vertex c68-c71     the face projection (90 degrees, 0.01 to 3000)
//   vertex c72-c75     translation to the centre x the face's view
//   vertex c76-c79     large sun-shadow matrix x its texel bias
//   vertex c80, pixel c0  the eye
//   vertex c155.x      one large-map texel along the sun, in map depth
//   vertex c159-c162   inverse of the face's view (the sky)
//   pixel c21.x        the large map's texel size
//   pixel c23, c26     the object's cube-map light (colour and range,
//                      position), kept from the previous object when it
//                      has none
// and, for the rest of the frame (the scene pass relies on them), pixel
// c16 and c17 the map's ambient and light colour, vertex c81 and pixel c30
// the sun direction.
#include "environment_cube.h"

#include "Diagnostics.h"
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
constexpr int kSkyVertex = 14;
constexpr int kSkyPixel = 75;    // skybox_n
constexpr int kBrushVertex = 10; // cubemap_s, with the models' pixel part
constexpr int kTerrainCube = 21;
constexpr float kLargeTexel = 1.0f / 2048.0f;
constexpr float kLargeTexelDepth = 500.0f / 2048.0f / 3000.0f;

// Clip space to the large sun map's texels, with Direct3D's half-texel
// offset.
const D3DXMATRIX& LargeMapBias()
{
    static const D3DXMATRIX bias(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
                                 0.500244140625f, 0.500244140625f, 0.0f, 1.0f);
    return bias;
}

void SetPointSampler(IDirect3DDevice9* device, DWORD stage)
{
    device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
}

// The quad that fills a face at view depth 1; the skybox vertex part
// turns its corners into world directions.
void DrawSkyQuad(IDirect3DDevice9* device)
{
    BASEVERTEX quad[4] = {};
    const float corners[4][2] = {{-10, -10}, {-10, 10}, {10, -10}, {10, 10}};
    for (int i = 0; i < 4; ++i)
    {
        quad[i].x = corners[i][0];
        quad[i].y = corners[i][1];
        quad[i].z = 1.0f;
    }
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(BASEVERTEX));
}

// Where the cube is seen from: the attachment of the chosen model (what
// the mesh leaves in an identity matrix when it has no such attachment),
// else the eye.
xVec3 CubeCentre(const CRenderState& r)
{
    const auto* model = dynamic_cast<const C_Model*>(r.m_pCubeMapModel);
    if (!model)
        return r.m_vCameraPosition;
    xMat34 global = xMat34::Identity();
    if (model->GetMesh())
        model->GetMesh()->GetAttachmentGlobalMatrix(r.m_nCubeMapAttachment, &model->GetInstance(), &global);
    return global.translation();
}
} // namespace

SCubeFaceRange NextCubeFaces(int mode, int* cursor)
{
    const int start = ((*cursor % 6) + 6) % 6;
    if (mode == 3)
        return SCubeFaceRange{0, 6};
    const int count = mode == 2 ? 2 : mode == 1 ? 3 : 1;
    *cursor = (start + count) % 6;
    return SCubeFaceRange{start, count};
}

void CEngine::ComputeCubeFaceFrustum(int face, const xVec3& centre)
{
    if (face < 0 || face > 5)
        return;
    for (int k = 0; k < 5; ++k)
    {
        m_Render.m_PlaneStorage[k] = xPlane::FromPointNormal(centre, m_Render.m_CubeFaceNormals[face][k]);
    }
}

void CEngine::RenderEnvironmentCubeMap()
{
    CRenderState& r = m_Render;
    SDeviceResources& d = r.m_Device;
    IDirect3DDevice9* const m_pd3dDevice = m_pDevice;
    if (!m_pd3dDevice)
        return;
    IDirect3DVertexShader9* const* Vs = r.m_pVertexShaders;
    IDirect3DPixelShader9* const* Ps = r.m_pPixelShaders;
    const xVec3 eye = r.m_vCameraPosition;

    m_pd3dDevice->SetTexture(8, d.m_pLargeShadowTexture);
    m_pd3dDevice->SetTexture(6, nullptr);

    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2.0f, 1.0f, 0.01f, 3000.0f);
    SetVertexMatrix(m_pd3dDevice, 68, projection);
    SetVertexMatrix(m_pd3dDevice, 76, r.m_LargeSunShadowMatrix * LargeMapBias());
    UploadMapLighting(m_pd3dDevice, r.m_vMapLight, r.m_vMapAmbient, r.m_vSunDirection);
    SetPixelRegister(m_pd3dDevice, 21, D3DXVECTOR4(kLargeTexel, 0.0f, 0.0f, 0.0f));
    SetVertexRegister(m_pd3dDevice, 155, D3DXVECTOR4(kLargeTexelDepth, 0.0f, 0.0f, 0.0f));
    // Without the map's cube (no device objects yet) only the constants
    // above are of use to the frame.
    if (!d.m_pCubeMap || !d.m_pDepthCube)
        return;
    IDirect3DSurface9* const g_pDepthCube = d.m_pDepthCube;

    m_pd3dDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    SetPointSampler(m_pd3dDevice, 0);
    // The depth test and writes the faces need, whatever the frame's last
    // pass left.
    m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

    const xVec3 centre = CubeCentre(r);
    D3DXMATRIX toCentre;
    D3DXMatrixTranslation(&toCentre, -centre.x, -centre.y, -centre.z);
    // clang-format off
    D3D_CHECK(m_pd3dDevice->SetDepthStencilSurface( g_pDepthCube ));
    // clang-format on

    // The camera's planes are borrowed for the faces and given back.
    xPlane cameraPlanes[5];
    for (int k = 0; k < 5; ++k)
        cameraPlanes[k] = r.m_PlaneStorage[k];

    const SCubeFaceRange range = NextCubeFaces(m_nCubeMapMode, &r.m_nCubeFace);
    for (int i = 0; i < range.count; ++i)
    {
        const int face = (range.first + i) % 6;
        ComputeCubeFaceFrustum(face, centre);
        IDirect3DSurface9* target = nullptr;
        if (SUCCEEDED(d.m_pCubeMap->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &target)) && target)
        {
            m_pd3dDevice->SetRenderTarget(0, target);
            target->Release();
        }
        D3DXMATRIX faceView, toWorld;
        CubeFaceViewMatrix(&faceView, face);
        SetVertexMatrix(m_pd3dDevice, 72, toCentre * faceView);
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
        const D3DXVECTOR4 eyePoint(eye.x, eye.y, eye.z, 1.0f);
        SetPixelRegister(m_pd3dDevice, 0, eyePoint);
        SetVertexRegister(m_pd3dDevice, 80, eyePoint);

        // The sky, then the world over it.
        m_pd3dDevice->SetVertexShader(Vs[kSkyVertex]);
        m_pd3dDevice->SetPixelShader(Ps[kSkyPixel]);
        m_pd3dDevice->SetTexture(0, r.m_pSkyboxTex);
        D3DXMatrixInverse(&toWorld, nullptr, &faceView);
        SetVertexMatrix(m_pd3dDevice, 159, toWorld);
        DrawSkyQuad(m_pd3dDevice);
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);

        m_pd3dDevice->SetVertexShader(Vs[SHADER_CUBEMAP]);
        m_pd3dDevice->SetPixelShader(Ps[SHADER_CUBEMAP]);
        DrawModelsIntoCubeMap();

        // Brushes: their opaque ranges, with the models' pixel part.
        m_pd3dDevice->SetVertexShader(Vs[kBrushVertex]);
        m_pd3dDevice->SetStreamSource(1, nullptr, 0, 0);
        for (const CSolid* solid : r.m_Solids)
        {
            if (!solid->IsVisible(nullptr, r.m_CullingPlanes.planes, r.m_CullingPlanes.count))
                continue;
            UploadCubeMapLight(m_pd3dDevice, solid->m_pLights, solid->m_nLights, solid->m_nPrimaryLight);
            m_pd3dDevice->SetStreamSource(2, solid->m_pColourBuffer, 0, sizeof(COLORVERTEX));
            DrawSolidRanges(m_pd3dDevice, *solid, ESolidRanges::OpaqueTextured);
        }

        m_pd3dDevice->SetStreamSource(2, nullptr, 0, 0);
        m_pd3dDevice->SetVertexShader(Vs[kTerrainCube]);
        m_pd3dDevice->SetPixelShader(Ps[kTerrainCube]);
        DrawTerrain(ETerrainPatches::InPlanes, &r.m_CullingPlanes);
    }

    for (int k = 0; k < 5; ++k)
        r.m_PlaneStorage[k] = cameraPlanes[k];
    m_pd3dDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, m_bAntialiasing ? TRUE : FALSE);
    m_pd3dDevice->SetTexture(6, d.m_pCubeMap);
    SetPointSampler(m_pd3dDevice, 6);
}
