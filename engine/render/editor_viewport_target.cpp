// The editor viewport's surfaces on the engine's device and the read-back
// of the rendered view into the viewport's canvas.
//
// The canvas lives on the GUI's own device, the rendered view on the
// engine's: the view crosses over through system memory. Each editor frame
// copies the top-left part of the rendered surface into rt, draws it back
// into the rendered surface with alpha forced to 1, copies it again, reads
// rt back into offsc and copies the pixels into the canvas. This keeps the
// viewport independent of the back buffer's layout and of the two devices.
#include "editor_viewport.h"

#include "Diagnostics.h"
#include "GUI2Manager.h"
#include "d3dx9shader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
constexpr const char* kSource = "editor_viewport";

#define VIEWPORT_CHECK(call) CheckD3DResult(kSource, (call), __LINE__, L"" #call)

// The copy: the texture of stage 0 with its alpha replaced by 1.
const char kCopyShader[] = R"(uniform sampler2D s0;
void main()
{
    out_Color = vec4(texture(s0, in_TexCoord0.xy).xyz, 1.0);
}
)";

// A pre-transformed vertex of the copy quad.
struct SCopyVertex
{
    float x, y, z, rhw;
    float u, v;
};
static_assert(sizeof(SCopyVertex) == 24);
constexpr DWORD kCopyFVF = D3DFVF_XYZRHW | D3DFVF_TEX1;

int BytesPerPixel(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
        return 4;
    case D3DFMT_R8G8B8:
        return 3;
    default:
        return 4;
    }
}

template <typename T> void ReleaseAndClear(T*& p)
{
    if (p)
    {
        p->Release();
        p = nullptr;
    }
}
} // namespace

void CEditorViewport::createCopyShader()
{
    if (!dv)
        return;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    VIEWPORT_CHECK(D3DXCompileShader(kCopyShader, UINT(std::strlen(kCopyShader)), nullptr, nullptr, "main",
                                     "ps_3_0", 0, &code, &errors, nullptr));
    if (code)
    {
        if (FAILED(VIEWPORT_CHECK(
                dv->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &m_pCopyShader))))
            m_pCopyShader = nullptr;
        code->Release();
    }
    if (errors)
        errors->Release();
}

void CEditorViewport::releaseSurfaces()
{
    ReleaseAndClear(offsc);
    ReleaseAndClear(surf_local);
    ReleaseAndClear(rt);
}

void CEditorViewport::createRenderTarget()
{
    releaseSurfaces();
    // Sizes below one pixel (a splitter dragged past the viewport's edge)
    // make no surfaces and no error box: the device refuses them.
    const int width = m_nTargetWidth, height = m_nTargetHeight;
    m_TargetFormat = desc.Format;
    if (!dv || width < 1 || height < 1)
        return;
    VIEWPORT_CHECK(dv->CreateOffscreenPlainSurface(UINT(width), UINT(height), desc.Format, D3DPOOL_SYSTEMMEM,
                                                   &offsc, nullptr));
    if (SUCCEEDED(VIEWPORT_CHECK(dv->CreateTexture(UINT(width), UINT(height), 1, D3DUSAGE_RENDERTARGET,
                                                   desc.Format, D3DPOOL_DEFAULT, &rt, nullptr))) &&
        rt)
        VIEWPORT_CHECK(rt->GetSurfaceLevel(0, &surf_local));
}

void CEditorViewport::drawCopyBack(IDirect3DSurface9* surf, int width, int height)
{
    const float w = float(width), h = float(height);
    const SCopyVertex quad[4] = {{-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f},
                                 {w - 0.5f, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f},
                                 {-0.5f, h - 0.5f, 0.0f, 1.0f, 0.0f, 1.0f},
                                 {w - 0.5f, h - 0.5f, 0.0f, 1.0f, 1.0f, 1.0f}};
    dv->SetRenderTarget(0, surf);
    // The states the copy relies on: every texel lands unblended and
    // untested on its own pixel.
    dv->SetRenderState(D3DRS_ZENABLE, FALSE);
    dv->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    dv->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dv->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    dv->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    dv->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    dv->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dv->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dv->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dv->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    dv->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    dv->SetTexture(0, rt);
    dv->SetVertexShader(nullptr);
    dv->SetPixelShader(m_pCopyShader);
    dv->SetFVF(kCopyFVF);
    VIEWPORT_CHECK(dv->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SCopyVertex)));
    // rt and the shader may be released before the engine binds its own.
    dv->SetTexture(0, nullptr);
    dv->SetPixelShader(nullptr);
}

void CEditorViewport::copyIntoCanvas(const D3DLOCKED_RECT& locked, int width, int height, int bytesPerPixel)
{
    EnterCriticalSection(&m_csCanvas);
    const int pitch = m_Canvas.begin();
    uint8_t* const pixels = reinterpret_cast<uint8_t*>(m_Canvas.getRawData());
    if (pixels && locked.pBits)
    {
        // Row by row with both pitches: the read-back and the canvas may be
        // padded differently, and their sizes differ while a resize runs.
        const int rows = std::min(height, m_Canvas.getHeight());
        const int rowBytes =
            std::min({width * bytesPerPixel, m_Canvas.getWidth() * 4, pitch, int(locked.Pitch)});
        const uint8_t* source = static_cast<const uint8_t*>(locked.pBits);
        for (int y = 0; y < rows && rowBytes > 0; ++y)
            std::memcpy(pixels + size_t(y) * size_t(pitch), source + size_t(y) * size_t(locked.Pitch),
                        size_t(rowBytes));
    }
    m_Canvas.end();
    LeaveCriticalSection(&m_csCanvas);
}

void CEditorViewport::copyRenderedView(IDirect3DSurface9* surf)
{
    if (!surf || !dv)
        return;
    EnterCriticalSection(&m_csTarget);
    D3DSURFACE_DESC rendered{};
    if (SUCCEEDED(VIEWPORT_CHECK(surf->GetDesc(&rendered))))
    {
        desc = rendered;
        if (m_TargetFormat != desc.Format)
            createRenderTarget();
    }
    const int width = m_nTargetWidth, height = m_nTargetHeight;
    if (offsc && rt && surf_local && width > 0 && height > 0)
    {
        const RECT size{0, 0, LONG(width), LONG(height)};
        VIEWPORT_CHECK(dv->StretchRect(surf, &size, surf_local, nullptr, D3DTEXF_NONE));
        drawCopyBack(surf, width, height);
        VIEWPORT_CHECK(dv->StretchRect(surf, &size, surf_local, nullptr, D3DTEXF_NONE));
        VIEWPORT_CHECK(dv->GetRenderTargetData(surf_local, offsc));
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(VIEWPORT_CHECK(offsc->LockRect(&locked, nullptr, D3DLOCK_READONLY))))
        {
            copyIntoCanvas(locked, width, height, BytesPerPixel(desc.Format));
            offsc->UnlockRect();
        }
    }
    LeaveCriticalSection(&m_csTarget);
    if (m_pManager)
    {
        EnterCriticalSection(&m_pManager->getCS());
        setRepaint(nullptr);
        LeaveCriticalSection(&m_pManager->getCS());
    }
}
