// The device sends GL only what changed since a context last took it:
// state groups, the vertex input, the program and the current context.
// Each test changes one thing between draws and checks that the next draw
// sees it (and that what the layer's own clears changed is put back).
#include "d3d9_test_util.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Solid colour from pixel register 3.
const char* kSolidPixel = "void main() { out_Color = pc[3]; }";

void SetSolid(IDirect3DDevice9* device, uint32_t argb)
{
    const float c[4] = {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                        float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f};
    device->SetPixelShaderConstantF(3, c, 1);
}

// A clip-space quad over the whole target in a vertex buffer (positions
// only), drawn through a vertex shader.
struct SQuadInput
{
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DVertexDeclaration9* decl = nullptr;
    IDirect3DVertexShader9* vs = nullptr;

    explicit SQuadInput(IDirect3DDevice9* device)
    {
        // Vertices 0-3: the left half; 4-7: the whole target.
        const float v[8][3] = {{-1, 1, 0.5f}, {0, 1, 0.5f}, {-1, -1, 0.5f}, {0, -1, 0.5f},
                               {-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
        void* data = nullptr;
        if (SUCCEEDED(device->CreateVertexBuffer(sizeof(v), 0, 0, D3DPOOL_MANAGED, &vb, nullptr)) &&
            SUCCEEDED(vb->Lock(0, 0, &data, 0)))
        {
            std::memcpy(data, v, sizeof(v));
            vb->Unlock();
        }
        // The whole-target quad as two triangles of vertices 4-7.
        const uint16_t indices[6] = {4, 5, 6, 6, 5, 7};
        if (SUCCEEDED(device->CreateIndexBuffer(sizeof(indices), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib,
                                                nullptr)) &&
            SUCCEEDED(ib->Lock(0, 0, &data, 0)))
        {
            std::memcpy(data, indices, sizeof(indices));
            ib->Unlock();
        }
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        device->CreateVertexDeclaration(elements, &decl);
        vs = MakeVertexShader(device, "void main() { gl_Position = vec4(in_Position.xyz, 1.0); }");
        device->SetVertexDeclaration(decl);
        device->SetVertexShader(vs);
        device->SetStreamSource(0, vb, 0, 12);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
    }
    bool Ok() const { return vb && ib && decl && vs; }
    void Unbind(IDirect3DDevice9* device) const
    {
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        device->SetVertexDeclaration(nullptr);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    }
    ~SQuadInput()
    {
        for (IUnknown* o : std::initializer_list<IUnknown*>{vb, ib, decl, vs})
            if (o)
                o->Release();
    }
};
} // namespace

// A clear sets the colour mask and the scissor rectangle of its own; the
// next draw must use the device's again.
TEST(D3D9DrawState, DrawsAfterAClearUseTheDeviceMasksAndScissor)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    SQuadInput quad(h.device);
    ASSERT_TRUE(quad.Ok());
    IDirect3DPixelShader9* ps = MakePixelShader(h.device, kSolidPixel);
    ASSERT_NE(ps, nullptr);
    h.device->SetPixelShader(ps);
    SetSolid(h.device, 0xFFFFFFFF);

    // Each state is taken by a first draw, then a clear changes GL's copy.
    h.device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED);
    ASSERT_EQ(h.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    ASSERT_EQ(h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    ASSERT_EQ(h.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    EXPECT_EQ(ReadBackBuffer(h.device)[5], 0xFFFFFF00u); // red written, green and alpha from the clear

    h.device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    h.device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    const RECT left{0, 0, 2, 4};
    h.device->SetScissorRect(&left);
    ASSERT_EQ(h.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    h.device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    ASSERT_EQ(h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    h.device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    ASSERT_EQ(h.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    ASSERT_EQ(h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    const D3DRECT corner{0, 0, 1, 1};
    ASSERT_EQ(h.device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(h.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    const std::vector<uint32_t> p = ReadBackBuffer(h.device);
    EXPECT_EQ(p[0], 0xFFFFFFFFu); // inside the clear's rectangle
    EXPECT_EQ(p[1], 0xFFFFFFFFu); // outside it, inside the device's scissor rectangle
    EXPECT_EQ(p[2], 0xFF000000u); // outside both
    h.device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    quad.Unbind(h.device);
    ps->Release();
}

// The vertex array is specified again when a stream, the indices or the
// declaration change; the range check follows the stream's offset; the
// program follows the shaders.
TEST(D3D9DrawState, InputAndProgramFollowEachChange)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    SQuadInput quad(h.device);
    ASSERT_TRUE(quad.Ok());
    IDirect3DPixelShader9* red = MakePixelShader(h.device, "void main() { out_Color = vec4(1, 0, 0, 1); }");
    IDirect3DPixelShader9* blue = MakePixelShader(h.device, "void main() { out_Color = vec4(0, 0, 1, 1); }");
    ASSERT_NE(red, nullptr);
    ASSERT_NE(blue, nullptr);

    // The left half without indices, then the whole target through them:
    // the indices reach the vertex array although nothing else changed.
    h.device->SetPixelShader(red);
    h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(h.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(ReadBackBuffer(h.device)[3], 0xFF000000u);
    h.device->SetIndices(quad.ib);
    h.device->SetPixelShader(blue);
    ASSERT_EQ(h.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 2), D3D_OK);
    EXPECT_EQ(ReadBackBuffer(h.device)[3], 0xFF0000FFu);

    // The same stream from vertex 4 on: index 7 then lies past the end, and
    // the draw that passed a moment ago is refused; the left-half strip
    // (vertices 4..7 of the old numbering are 0..3 now) still draws.
    h.device->SetStreamSource(0, quad.vb, 4 * 12, 12);
    EXPECT_EQ(h.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 2), D3DERR_INVALIDCALL);
    h.device->SetPixelShader(red);
    h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(h.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(ReadBackBuffer(h.device)[3], 0xFFFF0000u); // vertices 4-7: the whole target
    h.device->SetStreamSource(0, quad.vb, 0, 12);
    h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(h.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(ReadBackBuffer(h.device)[3], 0xFF000000u); // vertices 0-3: the left half again
    quad.Unbind(h.device);
    red->Release();
    blue->Release();
}

// A draw whose state did not change since the last one on its context
// sends only its constants: every other change between two draws must
// still reach the second. Here each change comes alone between two like
// draws, the constants left as they were (stage 1 samples, as stage 0's
// texture also feeds the internal uniforms).
TEST(D3D9DrawState, EachChangeBetweenTwoLikeDrawsReachesTheSecond)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    SQuadInput quad(h.device);
    ASSERT_TRUE(quad.Ok());
    h.device->SetIndices(quad.ib);
    IDirect3DPixelShader9* sampled = MakePixelShader(
        h.device, "uniform sampler2D s1;\nvoid main() { out_Color = texture(s1, vec2(0.5)); }");
    IDirect3DPixelShader9* green = MakePixelShader(h.device, "void main() { out_Color = vec4(0, 1, 0, 1); }");
    ASSERT_NE(sampled, nullptr);
    ASSERT_NE(green, nullptr);
    IDirect3DTexture9* textures[2] = {};
    const uint32_t texels[2] = {0xFF800000u, 0xFF000080u};
    for (int t = 0; t < 2; ++t)
    {
        ASSERT_EQ(
            h.device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[t], nullptr),
            D3D_OK);
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(textures[t]->LockRect(0, &lr, nullptr, 0), D3D_OK);
        std::memcpy(lr.pBits, &texels[t], 4);
        textures[t]->UnlockRect(0);
    }
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(h.device->GetRenderTarget(0, &backBuffer), D3D_OK);
    ASSERT_EQ(
        h.device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
        D3D_OK);
    const auto draw = [&] { return h.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 2); };
    h.device->SetPixelShader(sampled);
    h.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    h.device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    h.device->SetTexture(1, textures[0]);
    h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(draw(), D3D_OK);
    EXPECT_EQ(ReadBackBuffer(h.device)[5], texels[0]);

    // A texture.
    h.device->SetTexture(1, textures[1]);
    ASSERT_EQ(draw(), D3D_OK);
    EXPECT_EQ(ReadBackBuffer(h.device)[5], texels[1]);

    // A render state: blending adds the same colour again.
    h.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    ASSERT_EQ(draw(), D3D_OK);
    EXPECT_EQ(ReadBackBuffer(h.device)[5], 0xFF0000FFu);
    h.device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    ASSERT_EQ(draw(), D3D_OK);
    EXPECT_EQ(ReadBackBuffer(h.device)[5], texels[1]);

    // A viewport: the right half only, the left keeps the last draw's.
    const D3DVIEWPORT9 right{2, 0, 2, 4, 0.0f, 1.0f};
    h.device->SetViewport(&right);
    h.device->SetPixelShader(green); // a program
    ASSERT_EQ(draw(), D3D_OK);
    std::vector<uint32_t> p = ReadBackBuffer(h.device);
    EXPECT_EQ(p[4], texels[1]);
    EXPECT_EQ(p[6], 0xFF00FF00u);

    // A render target (which also resets the viewport to all of it).
    h.device->SetRenderTarget(0, target);
    ASSERT_EQ(draw(), D3D_OK);
    p = ReadTarget(h.device, target);
    EXPECT_EQ(p[4], 0xFF00FF00u);
    EXPECT_EQ(p[6], 0xFF00FF00u);
    EXPECT_EQ(ReadBackBuffer(h.device)[4], texels[1]);

    h.device->SetRenderTarget(0, backBuffer);
    h.device->SetTexture(1, nullptr);
    quad.Unbind(h.device);
    for (IUnknown* o :
         std::initializer_list<IUnknown*>{textures[0], textures[1], target, backBuffer, sampled, green})
        o->Release();
}

// Two devices called in turn on one thread each draw into their own back
// buffer; a context that code outside the layer made current between
// frames is replaced at BeginScene.
TEST(D3D9DrawState, DevicesShareAThreadWithEachOtherAndForeignContexts)
{
    SHeadlessDevice a(2, 2), b(2, 2);
    ASSERT_NE(a.device, nullptr);
    ASSERT_NE(b.device, nullptr);
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_EQ(a.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF100000u + uint32_t(round), 1.0f, 0),
                  D3D_OK);
        ASSERT_EQ(b.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF002000u + uint32_t(round), 1.0f, 0),
                  D3D_OK);
        EXPECT_EQ(ReadBackBuffer(a.device)[0], 0xFF100000u + uint32_t(round));
        EXPECT_EQ(ReadBackBuffer(b.device)[0], 0xFF002000u + uint32_t(round));
    }

    const EGLDisplay display = eglGetCurrentDisplay();
    ASSERT_NE(display, EGL_NO_DISPLAY);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_NONE};
    const EGLContext foreign = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    ASSERT_NE(foreign, EGL_NO_CONTEXT);
    ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, foreign));
    ASSERT_EQ(b.device->BeginScene(), D3D_OK);
    ASSERT_EQ(b.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(b.device->EndScene(), D3D_OK);
    EXPECT_EQ(ReadBackBuffer(b.device)[0], 0xFF0000FFu);
    EXPECT_NE(eglGetCurrentContext(), foreign);
    eglDestroyContext(display, foreign);
}
