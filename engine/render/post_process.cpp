// Post-processing (CEngine::PostProcess): what turns the scene pass's
// frame into the image the overlay is drawn on, in render modes 2 and up
// and below 0. With the blur flag the frame is first smeared by the
// camera's and the blurred models' motion (motion_blur.cpp). Then one of
// two bloom chains:
//   without HDR the scene is in the back buffer: a bright pass into half
//   target 0, two rounds of the separable blur (half 0 -> 1 -> 0), and the
//   bloom added back to the frame;
//   with HDR the scene is in the 64-bit target: it is resolved into the
//   HDR texture (which the next frame's eye adaptation reads), bright-
//   passed into quarter target 0 with the exposure, blurred (0 -> 1 -> 0
//   -> 1 -> 0: along u, v, v, u) and tone-mapped into the back buffer with
//   the bloom; render mode 3 shows the bloom buffer instead. The motion
//   blur runs after the tone mapping here, on the finished frame (the
//   back buffer holds only the frame's clear before it).
// In render mode 4 the finished frame is also printed as text
// (text_mode.cpp).
//
// The pass leaves: render target 0 the back buffer with the device's
// depth-stencil, depth test and writes on, blending off, the screen-quad
// declaration, no shaders, and no texture on stages 0 and 1 (a default-pool
// texture left bound would keep the device from being reset).
//
// The blur kernel (pixel c0-c14) is made per map by BeginMapRendering.
#include "engine.h"

#include "Diagnostics.h"
#include "MaterialLoadList.h"
#include "engine_console.h"
#include "frame_scopes.h"
#include "screen_quad.h"
#include "shader_constants.h"
#include "shader_table.h"

#include <cmath>

namespace
{
constexpr int kToneMappingSlot = 43;
constexpr int kBlurHSlot = 45;
constexpr int kBlurVSlot = 66;
constexpr int kCompositeSlot = 51;

void SetAddress(IDirect3DDevice9* device, DWORD sampler, D3DTEXTUREADDRESS mode)
{
    device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, mode);
    device->SetSamplerState(sampler, D3DSAMP_ADDRESSV, mode);
}

// The state both bloom chains start from: no blending, no depth, no
// multisampling (when the device has it), the screen-quad declaration.
void BeginScreenQuads(IDirect3DDevice9* device, IDirect3DVertexDeclaration9* declaration, bool antialiasing)
{
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    if (antialiasing)
        device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    device->SetVertexDeclaration(declaration);
}

// One blur draw: the kernel's direction is the shader's; the kernel is in
// pixel c0-c14 already.
void BlurInto(IDirect3DDevice9* device, IDirect3DPixelShader9* shader, IDirect3DTexture9* source,
              IDirect3DSurface9* target, const PPVERT (&quad)[4])
{
    if (!source || !target)
        return;
    device->SetPixelShader(shader);
    device->SetRenderTarget(0, target);
    device->SetTexture(0, source);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PPVERT));
}
} // namespace

float BlurKernelStep(int backBufferWidth)
{
    const int sixth = backBufferWidth / 6;
    return 0.5f / float(sixth > 0 ? sixth : 1);
}

void ComputeBlurKernel(float step, float* offsets, float* weights)
{
    const float pi = 3.14159265f;
    offsets[0] = 0.0f;
    weights[0] = 1.0f / std::sqrt(8.0f * pi);
    const float scale = 2.0f / std::sqrt(18.0f * pi);
    for (int i = 1; i < kBlurTaps; i += 2)
    {
        const float fi = float(i);
        offsets[i] = fi * step;
        offsets[i + 1] = -fi * step;
        weights[i] = scale * std::exp(-(fi * fi) / 18.0f);
        weights[i + 1] = scale * std::exp(-((fi + 1.0f) * (fi + 1.0f)) / 18.0f);
    }
    float sum = 0.0f;
    for (int i = 0; i < kBlurTaps; ++i)
        sum += weights[i];
    for (int i = 0; i < kBlurTaps; ++i)
        weights[i] /= sum;
}

void CEngine::PostProcess(float elapsed, CPerformanceMonitor* monitor)
{
    CRenderState& r = m_Render;
    SDeviceResources& d = r.m_Device;
    IDirect3DDevice9* const m_pd3dDevice = m_pDevice;
    // Without the map's objects (no device, or between a loss and its
    // reset) there is nothing to read or draw into.
    if (!m_pd3dDevice || !d.m_pBackBuffer)
        return;
    FrameScopes scopes(monitor, r.m_bPerformanceScopes);
    const int mode = g_RenderMode.getInt();

    if (m_bBlur && !m_bHdr)
        RenderMotionBlur(elapsed);
    if (m_bHdr)
    {
        scopes.Enter(L"HDR");
        RenderHdrBloom(mode, scopes);
        scopes.Leave();
        if (m_bBlur)
            RenderMotionBlur(elapsed);
    }
    else
        RenderLdrBloom();

    if (mode == 4 && elapsed != 0.0f)
        ReadBackFrameAsText();

    m_pd3dDevice->SetRenderTarget(0, d.m_pBackBuffer);
    m_pd3dDevice->SetDepthStencilSurface(d.m_pDepthBuffer);
    m_pd3dDevice->SetTexture(0, nullptr);
    m_pd3dDevice->SetTexture(1, nullptr);
    m_pd3dDevice->SetVertexShader(nullptr);
    m_pd3dDevice->SetPixelShader(nullptr);
    m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // Shaders and textures were set behind the material list's back.
    if (m_pMaterialLoadList)
        m_pMaterialLoadList->ResetAppliedState();
}

void CEngine::RenderLdrBloom()
{
    CRenderState& r = m_Render;
    SDeviceResources& d = r.m_Device;
    IDirect3DDevice9* const m_pd3dDevice = m_pDevice;
    IDirect3DSurface9* const DepthBuffer = d.m_pDepthBuffer;
    BeginScreenQuads(m_pd3dDevice, r.m_pPPVertDecl, m_bAntialiasing);
    PPVERT half[4], full[4];
    TargetQuad(half, float(m_nWidth) * 0.5f, float(m_nHeight) * 0.5f, 0.0f);
    TargetQuad(full, float(m_nWidth), float(m_nHeight), 0.5f);

    // Bright pass: the frame copy into half target 0.
    SetPixelRegister(m_pd3dDevice, 0, D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
    m_pd3dDevice->SetVertexShader(nullptr);
    m_pd3dDevice->SetPixelShader(r.m_pPixelShaders[SHADER_BRIGHT_PASS]);
    if (d.m_pHalfScreenSurf[0])
        m_pd3dDevice->SetRenderTarget(0, d.m_pHalfScreenSurf[0]);
    // The checks name the calls as written here (spaces included).
    // clang-format off
    D3D_CHECK(m_pd3dDevice->SetDepthStencilSurface( NULL ));
    // clang-format on
    if (d.m_pFullScreenSurf[0])
        m_pd3dDevice->StretchRect(d.m_pBackBuffer, nullptr, d.m_pFullScreenSurf[0], nullptr, D3DTEXF_NONE);
    m_pd3dDevice->SetTexture(0, d.m_pFullScreenTex[0]);
    if (d.m_pHalfScreenSurf[0] && d.m_pFullScreenTex[0])
        m_pd3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, half, sizeof(PPVERT));

    // Two rounds of the separable blur, half 0 -> 1 -> 0.
    SetAddress(m_pd3dDevice, 0, D3DTADDRESS_BORDER);
    for (int round = 0; round < 2; ++round)
    {
        m_pd3dDevice->SetPixelShaderConstantF(0, static_cast<const float*>(r.m_BlurKernel[0]), kBlurTaps);
        BlurInto(m_pd3dDevice, r.m_pPixelShaders[kBlurHSlot], d.m_pHalfScreenTex[0], d.m_pHalfScreenSurf[1],
                 half);
        BlurInto(m_pd3dDevice, r.m_pPixelShaders[kBlurVSlot], d.m_pHalfScreenTex[1], d.m_pHalfScreenSurf[0],
                 half);
    }
    SetAddress(m_pd3dDevice, 0, D3DTADDRESS_WRAP);

    // Composite: the frame with the bloom, into the back buffer.
    m_pd3dDevice->SetPixelShader(r.m_pPixelShaders[kCompositeSlot]);
    m_pd3dDevice->SetRenderTarget(0, d.m_pBackBuffer);
    // clang-format off
    D3D_CHECK(m_pd3dDevice->SetDepthStencilSurface( DepthBuffer ));
    // clang-format on
    m_pd3dDevice->SetTexture(1, d.m_pHalfScreenTex[0]);
    m_pd3dDevice->SetTexture(0, d.m_pFullScreenTex[0]);
    if (m_bAntialiasing)
        m_pd3dDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
    if (d.m_pFullScreenTex[0])
        m_pd3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, full, sizeof(PPVERT));
}

void CEngine::RenderHdrBloom(int renderMode, FrameScopes& scopes)
{
    CRenderState& r = m_Render;
    SDeviceResources& d = r.m_Device;
    IDirect3DDevice9* const m_pd3dDevice = m_pDevice;
    IDirect3DSurface9* const m_pHDRFullScreenSurfFSAA = d.m_pHDRFullScreenSurfFSAA;
    IDirect3DSurface9* const m_pHDRFullScreenSurf = d.m_pHDRFullScreenSurf;
    IDirect3DSurface9* const DepthBuffer = d.m_pDepthBuffer;
    BeginScreenQuads(m_pd3dDevice, r.m_pPPVertDecl, m_bAntialiasing);
    PPVERT quarter[4], full[4];
    TargetQuad(quarter, float(m_nWidth / 4), float(m_nHeight / 4), 0.5f);
    TargetQuad(full, float(m_nWidth), float(m_nHeight), 0.5f);
    // The exposure as a whole register (the shaders read its x).
    const float exposure[4] = {r.m_fExposure, 0.0f, 0.0f, 0.0f};
    const wchar_t* const exposureCall = L"m_pd3dDevice->SetPixelShaderConstantF( 0U, &m_fExposure, 1 )";

    scopes.Enter(L"Get 64bit Buffer");
    if (m_pHDRFullScreenSurfFSAA && m_pHDRFullScreenSurf)
    {
        // clang-format off
        D3D_CHECK(m_pd3dDevice->StretchRect( m_pHDRFullScreenSurfFSAA, NULL, m_pHDRFullScreenSurf, NULL, D3DTEXF_NONE ));
        // clang-format on
    }
    scopes.Leave();

    scopes.Enter(L"Bloom");
    m_pd3dDevice->SetVertexShader(nullptr);
    m_pd3dDevice->SetPixelShader(r.m_pPixelShaders[SHADER_BRIGHT_PASS]);
    // clang-format off
    D3D_CHECK(m_pd3dDevice->SetDepthStencilSurface( NULL ));
    // clang-format on
    m_pd3dDevice->SetTexture(0, d.m_pHDRFullScreenTex);
    CheckD3DResult(__FILE__, m_pd3dDevice->SetPixelShaderConstantF(0U, exposure, 1), __LINE__, exposureCall);
    if (d.m_pQuarterScreenSurf[0] && d.m_pHDRFullScreenTex)
    {
        m_pd3dDevice->SetRenderTarget(0, d.m_pQuarterScreenSurf[0]);
        m_pd3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quarter, sizeof(PPVERT));
    }
    SetAddress(m_pd3dDevice, 0, D3DTADDRESS_BORDER);
    m_pd3dDevice->SetPixelShaderConstantF(0, static_cast<const float*>(r.m_BlurKernel[0]), kBlurTaps);
    IDirect3DPixelShader9* const blurH = r.m_pPixelShaders[kBlurHSlot];
    IDirect3DPixelShader9* const blurV = r.m_pPixelShaders[kBlurVSlot];
    BlurInto(m_pd3dDevice, blurH, d.m_pQuarterScreenTex[0], d.m_pQuarterScreenSurf[1], quarter);
    BlurInto(m_pd3dDevice, blurV, d.m_pQuarterScreenTex[1], d.m_pQuarterScreenSurf[0], quarter);
    BlurInto(m_pd3dDevice, blurV, d.m_pQuarterScreenTex[0], d.m_pQuarterScreenSurf[1], quarter);
    BlurInto(m_pd3dDevice, blurH, d.m_pQuarterScreenTex[1], d.m_pQuarterScreenSurf[0], quarter);
    SetAddress(m_pd3dDevice, 0, D3DTADDRESS_WRAP);
    scopes.Leave();

    scopes.Enter(L"Tone Mapping");
    m_pd3dDevice->SetVertexShader(nullptr);
    if (renderMode == 3)
    {
        // The fixed stage shows the blurred bloom over the whole screen.
        m_pd3dDevice->SetPixelShader(nullptr);
        m_pd3dDevice->SetTexture(0, d.m_pQuarterScreenTex[0]);
    }
    else
    {
        m_pd3dDevice->SetPixelShader(r.m_pPixelShaders[kToneMappingSlot]);
        m_pd3dDevice->SetTexture(0, d.m_pHDRFullScreenTex);
        m_pd3dDevice->SetTexture(1, d.m_pQuarterScreenTex[0]);
    }
    m_pd3dDevice->SetRenderTarget(0, d.m_pBackBuffer);
    // clang-format off
    D3D_CHECK(m_pd3dDevice->SetDepthStencilSurface( DepthBuffer ));
    // clang-format on
    CheckD3DResult(__FILE__, m_pd3dDevice->SetPixelShaderConstantF(0U, exposure, 1), __LINE__, exposureCall);
    if (d.m_pHDRFullScreenTex && d.m_pQuarterScreenTex[0])
        m_pd3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, full, sizeof(PPVERT));
    scopes.Leave();

    if (m_bAntialiasing)
        m_pd3dDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
}
