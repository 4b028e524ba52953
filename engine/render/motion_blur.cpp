// Motion blur, post-processing's first step with the blur flag (with HDR
// its last, on the tone-mapped frame): the back buffer is copied into
// full-screen target 0 and drawn back smeared.
//   Camera blur (motion_blur_static, slot 81): one clip-space quad over the
//   screen; each pixel is smeared along the way its view direction moved on
//   the screen between the previous frame's view and this one (vertex
//   c86-c89 inverse(previous view) x view). Nothing writes the early-depth
//   target in a game frame, so the shader takes every pixel as far away: a
//   turning camera smears the frame, a moving one does not.
//   Object blur (motion_blur, slot 80): each visible dynamic model with the
//   flags lit and motion blur is drawn again, depth-tested against the
//   scene, with its skinning palette of this frame (vertex c4-c67) and of
//   the previous one (c90-c153, and the previous view in c86-c89); its
//   pixels are smeared along their motion on the screen. A rigid sub-part
//   (no palette) takes its world matrix as palette entry 0, as in every
//   other model draw.
// Vertex c154.x is the frame's elapsed time: the shaders scale the smear to
// a fixed exposure time. The pass sets the view and projection registers
// it reads (c68-c75, c163-c166) itself.
#include "engine.h"

#include "Diagnostics.h"
#include "model.h"
#include "render_model.h"
#include "shader_constants.h"

#include <algorithm>

namespace
{
constexpr int kObjectBlurSlot = 80;
constexpr int kCameraBlurSlot = 81;
constexpr UINT kPaletteRegister = 4;
constexpr UINT kPrevPaletteRegister = 90;
constexpr UINT kBlurViewRegister = 86;
constexpr UINT kElapsedRegister = 154;
constexpr UINT kProjectionRegister = 68;
constexpr UINT kViewRegister = 72;
constexpr UINT kViewProjectionRegister = 163;

// Rows 0-2 of a transform and (0, 0, 0, 1), as the mesh's palettes hold
// it: register reg + i is row i (rotation row, then translation).
void UploadPaletteEntry(IDirect3DDevice9* device, UINT reg, const xMat34& m)
{
    const float rows[16] = {m.m[0], m.m[1], m.m[2], m.m[9],  m.m[3], m.m[4], m.m[5], m.m[10],
                            m.m[6], m.m[7], m.m[8], m.m[11], 0.0f,   0.0f,   0.0f,   1.0f};
    device->SetVertexShaderConstantF(reg, rows, 4);
}

// A sub-part's palette for one pose from reg on: world x skinning matrix
// per palette entry (identity for a bone the pose lacks), or the world
// matrix alone for a rigid sub-part.
void UploadPalette(IDirect3DDevice9* device, UINT reg, const std::vector<int>& palette, const xMat34& world,
                   const xMat34* bones, int boneCount)
{
    if (palette.empty())
    {
        UploadPaletteEntry(device, reg, world);
        return;
    }
    const size_t entries = std::min(palette.size(), kMdlMaxPalette);
    for (size_t j = 0; j < entries; ++j)
    {
        const int bone = palette[j];
        const xMat34 skinning = bones && bone >= 0 && bone < boneCount ? bones[bone] : xMat34::Identity();
        UploadPaletteEntry(device, reg + 4 * UINT(j), world * skinning);
    }
}

// The clip-space quad over the whole screen (56-byte vertices, positions
// only).
constexpr BASEVERTEX kCameraBlurQuad[4] = {
    {-1.0f, -1.0f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1.0f, -1.0f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {-1.0f, 1.0f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1.0f, 1.0f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
} // namespace

void CEngine::RenderMotionBlur(float elapsed)
{
    CRenderState& r = m_Render;
    SDeviceResources& d = r.m_Device;
    IDirect3DDevice9* const m_pd3dDevice = m_pDevice;
    IDirect3DSurface9* const DepthBuffer = d.m_pDepthBuffer;
    // The checks name the calls as written here (spaces included).
    // clang-format off
    D3D_CHECK(m_pd3dDevice->SetDepthStencilSurface( DepthBuffer ));
    // clang-format on
    m_pd3dDevice->SetRenderTarget(0, d.m_pBackBuffer);
    m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
    m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    m_pd3dDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    m_pd3dDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    m_pd3dDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_pd3dDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    m_pd3dDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    SetVertexRegister(m_pd3dDevice, kElapsedRegister, D3DXVECTOR4(elapsed, 0.0f, 0.0f, 0.0f));
    SetVertexMatrix(m_pd3dDevice, kProjectionRegister, r.m_Projection);
    SetVertexMatrix(m_pd3dDevice, kViewRegister, r.m_View);
    SetVertexMatrix(m_pd3dDevice, kViewProjectionRegister, r.m_View * r.m_Projection);

    // Camera blur.
    if (d.m_pFullScreenSurf[0])
        m_pd3dDevice->StretchRect(d.m_pBackBuffer, nullptr, d.m_pFullScreenSurf[0], nullptr, D3DTEXF_NONE);
    m_pd3dDevice->SetTexture(0, d.m_pFullScreenTex[0]);
    m_pd3dDevice->SetTexture(1, d.m_pEarlyDepthTex);
    m_pd3dDevice->SetVertexShader(r.m_pVertexShaders[kCameraBlurSlot]);
    m_pd3dDevice->SetPixelShader(r.m_pPixelShaders[kCameraBlurSlot]);
    D3DXMATRIX inversePrevious;
    D3DXMatrixInverse(&inversePrevious, nullptr, &r.m_PrevView);
    SetVertexMatrix(m_pd3dDevice, kBlurViewRegister, inversePrevious * r.m_View);
    m_pd3dDevice->SetVertexDeclaration(r.m_pVertDecl);
    // The quad has no weights or colours: streams 1 and 2 must not hold a
    // buffer of an earlier draw.
    m_pd3dDevice->SetStreamSource(1, nullptr, 0, 0);
    m_pd3dDevice->SetStreamSource(2, nullptr, 0, 0);
    m_pd3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    if (d.m_pFullScreenTex[0] && r.m_pVertexShaders[kCameraBlurSlot])
        m_pd3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kCameraBlurQuad, sizeof(BASEVERTEX));
    m_pd3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    m_pd3dDevice->SetTexture(1, nullptr);

    // Object blur.
    m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    m_pd3dDevice->SetVertexDeclaration(r.m_pVertDecl);
    SetVertexMatrix(m_pd3dDevice, kBlurViewRegister, r.m_PrevView);
    m_pd3dDevice->SetVertexShader(r.m_pVertexShaders[kObjectBlurSlot]);
    m_pd3dDevice->SetPixelShader(r.m_pPixelShaders[kObjectBlurSlot]);
    m_pd3dDevice->SetTexture(0, d.m_pFullScreenTex[0]);
    if (d.m_pFullScreenTex[0] && r.m_pVertexShaders[kObjectBlurSlot])
        for (CRenderModel* listed : r.m_DynamicModels)
        {
            if (listed->m_nVisible == 0 ||
                (listed->m_nFlags & (MODEL_LIT | MODEL_MOTION_BLUR)) != (MODEL_LIT | MODEL_MOTION_BLUR))
                continue;
            const C_Model* model = dynamic_cast<const C_Model*>(listed);
            const CMyMesh* mesh = model ? model->GetMesh() : nullptr;
            if (!mesh)
                continue;
            const MyMeshInstanceInfo& instance = model->GetInstance();
            for (int g = 0; g < mesh->GetBodyGroupCount(); ++g)
                for (const auto& part : mesh->GetBodyGroup(g)->m_SubParts)
                {
                    if (instance.m_nLod < part->m_nMinLod || instance.m_nLod > part->m_nMaxLod ||
                        !part->m_pVB || !part->m_pIB)
                        continue;
                    UploadPalette(m_pd3dDevice, kPaletteRegister, part->m_Palette, instance.m_World,
                                  instance.m_pBones, instance.m_nBones);
                    UploadPalette(m_pd3dDevice, kPrevPaletteRegister, part->m_Palette, model->m_PrevWorld,
                                  model->m_pPrevBones, instance.m_nBones);
                    m_pd3dDevice->SetStreamSource(0, part->m_pVB, 0, sizeof(BASEVERTEX));
                    m_pd3dDevice->SetStreamSource(1, part->m_pBlendBuffer, 0, sizeof(BONEWEIGHTVERTEX));
                    m_pd3dDevice->SetIndices(part->m_pIB);
                    for (const SDrawRange& range : part->m_Ranges)
                    {
                        DrawRange(m_pd3dDevice, range);
                    }
                }
        }
    m_pd3dDevice->SetStreamSource(1, nullptr, 0, 0);

    // Sampler 0 back to the engine's standing state.
    m_pd3dDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    m_pd3dDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    m_pd3dDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_pd3dDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    m_pd3dDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
}
