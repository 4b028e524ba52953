// Clears, pre-transformed quads, textures, blending, depth and culling on
// a headless device (EGL surfaceless, Mesa).
#include "d3d9_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Draws small shapes with known state and compares the pixels read back with values worked out by
// hand. The tests set state on their own headless device, draw with DrawScreenQuad or a direct
// draw call, and take 0xAARRGGBB words, top row first, from ReadBackBuffer; single pixels are
// picked by position and split into channels. State persists between draws within a test, so loops
// set whatever differs from case to case before they draw. Shaders, textures and declarations are
// unbound before their last release.
uint32_t At(const std::vector<uint32_t>& p, UINT width, UINT x, UINT y)
{
    return p[size_t(y) * width + x];
}

// Shifts are 16 for red, 8 for green, 0 for blue and 24 for alpha: 0xFF302010 with 16 gives 0x30.
// The result is signed, so it can be compared within a tolerance.
int Channel(uint32_t c, int shift)
{
    return int((c >> shift) & 0xFF);
}

// Writes pixel constant c3 unchanged, alpha included. A test using it has to set c3 before it
// draws; the constant belongs to the device, so setting it before or after binding the shader
// makes no difference.
const char* kSolidPixel = R"(
void main() { out_Color = pc[3]; }
)";
} // namespace

TEST(D3D9Draw, ClearReadsBackExactlyAndRespectsRects)
{
    SHeadlessDevice h(16, 8);
    ASSERT_NE(h.device, nullptr);
    // An alpha of 0x80 shows that the target stores alpha and that a clear writes it unblended.
    ASSERT_EQ(h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF4010, 1.0f, 0), D3D_OK);
    // The right and bottom edges are exclusive: this covers x 2..4 and y 1..2. It lies near the
    // top on purpose, since a vertically flipped clear or readback would put it in rows 5..6.
    const D3DRECT r{2, 1, 5, 3};
    ASSERT_EQ(h.device->Clear(1, &r, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    const std::vector<uint32_t> p = ReadBackBuffer(h.device);
    ASSERT_EQ(p.size(), 128u);
    EXPECT_EQ(At(p, 16, 0, 0), 0x80FF4010u);
    EXPECT_EQ(At(p, 16, 2, 1), 0xFF00FF00u);
    EXPECT_EQ(At(p, 16, 4, 2), 0xFF00FF00u);
    // This pixel and the next one checked lie just past the right and the bottom edge, where an
    // inclusive rectangle would have painted.
    EXPECT_EQ(At(p, 16, 5, 2), 0x80FF4010u);
    EXPECT_EQ(At(p, 16, 4, 3), 0x80FF4010u);
}

TEST(D3D9Draw, PreTransformedQuadCoversExactlyItsPixels)
{
    SHeadlessDevice h(16, 16);
    ASSERT_NE(h.device, nullptr);
    IDirect3DPixelShader9* ps = MakePixelShader(h.device, kSolidPixel);
    ASSERT_NE(ps, nullptr);
    const float white[4] = {1, 1, 1, 1};
    h.device->SetPixelShaderConstantF(3, white, 1);
    h.device->SetPixelShader(ps);
    h.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // With culling off the result doesn't depend on the winding of the quad.
    h.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Direct3D's rule: corners at (3 - 0.5, 2 - 0.5) .. (7 - 0.5, 9 - 0.5)
    // cover pixels x 3..6, y 2..8.
    DrawScreenQuad(h.device, 3, 2, 7, 9);
    const std::vector<uint32_t> p = ReadBackBuffer(h.device);
    // Pixels outside the quad are checked as well, so a shift by half a pixel shows up as an extra
    // row or column on one side and a gap on the other.
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x)
        {
            const bool inside = x >= 3 && x < 7 && y >= 2 && y < 9;
            EXPECT_EQ(At(p, 16, x, y), inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
    // The device lets go of the shader before the test drops its own reference.
    h.device->SetPixelShader(nullptr);
    ps->Release();
}

TEST(D3D9Draw, ClipSpaceQuadCoversEveryPixelAsDirect3DDoes)
{
    // A quad from -1 to 1 has its edges exactly on the first row's and
    // column's pixel centres; Direct3D's top-left rule puts them inside.
    SHeadlessDevice h(8, 6);
    ASSERT_NE(h.device, nullptr);
    // Positions go through as clip space with w = 1, so no matrix or viewport-sized input affects
    // where the edges fall.
    IDirect3DVertexShader9* vs =
        MakeVertexShader(h.device, "void main() { gl_Position = vec4(in_Position.xyz, 1.0); }");
    IDirect3DPixelShader9* ps = MakePixelShader(h.device, "void main() { out_Color = vec4(1.0); }");
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(h.device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    h.device->SetVertexDeclaration(decl);
    h.device->SetVertexShader(vs);
    h.device->SetPixelShader(ps);
    // The clears in this test don't touch the depth buffer, so the depth test must be off for the
    // result to depend on coverage alone.
    h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    h.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Full screen, then the left half: x from -1 to 0 covers columns 0..3
    // (column 4's centre lies on the right edge, outside).
    const float full[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    // The stride of 12 bytes is the three floats of one position, matching the single declared
    // element. Four strip vertices make two triangles.
    ASSERT_EQ(h.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, full, 12), D3D_OK);
    for (uint32_t pixel : ReadBackBuffer(h.device))
        EXPECT_EQ(pixel, 0xFFFFFFFFu);
    h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // x = 0 lands at (0 + 1) * 8 / 2 = 4, exactly on the centre of column 4, and a right edge
    // doesn't own the centres it touches. x = -1 lands on the centre of column 0, which a left
    // edge does own.
    const float left[4][3] = {{-1, 1, 0.5f}, {0, 1, 0.5f}, {-1, -1, 0.5f}, {0, -1, 0.5f}};
    ASSERT_EQ(h.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, left, 12), D3D_OK);
    const std::vector<uint32_t> p = ReadBackBuffer(h.device);
    for (UINT y = 0; y < 6; ++y)
        for (UINT x = 0; x < 8; ++x)
            EXPECT_EQ(At(p, 8, x, y), x < 4 ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
    h.device->SetVertexShader(nullptr);
    h.device->SetPixelShader(nullptr);
    h.device->SetVertexDeclaration(nullptr);
    vs->Release();
    ps->Release();
    decl->Release();
}

TEST(D3D9Draw, TexturedQuadSamplesArgbAndA8Textures)
{
    struct SCase
    {
        D3DFORMAT format;
        uint8_t bytes[4]; // texel memory
        // Bytes per texel: how many of the four bytes above are copied, and the step from one
        // texel to the next. For D3DFMT_A8 that is 1.
        UINT size;
        uint32_t expected; // 0xAARRGGBB as drawn with no blending
    };
    const SCase cases[] = {
        {D3DFMT_A8R8G8B8, {0x10, 0x20, 0x30, 0xFF}, 4, 0xFF302010u}, // B,G,R,A in memory
        {D3DFMT_X8R8G8B8, {0x40, 0x50, 0x60, 0x00}, 4, 0xFF605040u}, // alpha reads as 1
        {D3DFMT_A8, {0x7F, 0, 0, 0}, 1, 0x7F000000u},                // (0, 0, 0, a)
    };
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    for (const SCase& c : cases)
    {
        IDirect3DTexture9* tex = nullptr;
        // All four texels get the same value, so neither filtering nor the exact texture
        // coordinates can change the result.
        ASSERT_EQ(h.device->CreateTexture(2, 2, 1, 0, c.format, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // Rows start lr.Pitch bytes apart, which can be more than the two texels take up, above
        // all for the one-byte format.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + x * c.size, c.bytes, c.size);
        ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
        // Clearing to zero makes a draw that writes nothing visible in every case, since all
        // expected values have a non-zero alpha.
        h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
        // No pixel shader is bound, so the colour comes from the fixed texture stage 0.
        h.device->SetTexture(0, tex);
        h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
        DrawScreenQuad(h.device, 0, 0, 4, 4);
        const std::vector<uint32_t> p = ReadBackBuffer(h.device);
        EXPECT_EQ(At(p, 4, 1, 2), c.expected) << "format " << int(c.format);
        h.device->SetTexture(0, nullptr);
        tex->Release();
    }
}

// Blend factors as Direct3D defines them, on colours in 0..1.
static float BlendFactor(DWORD mode, const float src[4], const float dst[4], int channel)
{
    switch (mode)
    {
    case D3DBLEND_ONE:
        return 1.0f;
    case D3DBLEND_SRCALPHA:
        return src[3];
    case D3DBLEND_INVSRCALPHA:
        return 1.0f - src[3];
    case D3DBLEND_DESTALPHA:
        return dst[3];
    case D3DBLEND_SRCCOLOR:
        return src[channel];
    // Modes without a case above count as zero. A new row in the blend test that uses another
    // factor needs a case here first, or its expected value comes out wrong.
    default:
        return 0.0f;
    }
}

TEST(D3D9Draw, EachBlendModeInUseFollowsItsFormula)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    IDirect3DPixelShader9* ps = MakePixelShader(h.device, kSolidPixel);
    ASSERT_NE(ps, nullptr);
    // The source and destination factors the system's drawing uses: alpha
    // blending, additive light, the HUD target's destination alpha, and
    // blending switched off.
    const struct
    {
        const char* name;
        BOOL enable;
        DWORD srcBlend, destBlend;
        // Red, green, blue, alpha as written to c3, whereas dst is packed with alpha in the top
        // byte.
        float src[4];
        // The first row worked through: red 0.25 * 1 + 0.75 * 0 = 0.25, or 64; blue 0.75 * 1, or
        // 191; alpha 0.25 * 0.25 + 0.75 * 1 = 0.8125, or 207. In the last row the factors are ONE
        // and ONE over white, so blending that stayed on would give 255 in every channel.
        uint32_t dst;
    } cases[] = {
        {"alpha", TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, {1.0f, 0.0f, 0.0f, 0.25f}, 0xFF0000FFu},
        {"alpha grey", TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, {0.2f, 0.6f, 1.0f, 0.5f}, 0x80808080u},
        {"additive", TRUE, D3DBLEND_ONE, D3DBLEND_ONE, {0.25f, 0.5f, 0.75f, 0.5f}, 0x40204060u},
        {"additive saturates", TRUE, D3DBLEND_ONE, D3DBLEND_ONE, {0.75f, 0.75f, 0.0f, 1.0f}, 0xFF808080u},
        {"destination alpha", TRUE, D3DBLEND_SRCALPHA, D3DBLEND_DESTALPHA, {0.5f, 0.25f, 1.0f, 0.5f},
         0x40C08040u},
        {"premultiplied", TRUE, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, {0.3f, 0.1f, 0.2f, 0.6f}, 0xFF6080A0u},
        {"off", FALSE, D3DBLEND_ONE, D3DBLEND_ONE, {0.5f, 0.25f, 0.0f, 0.75f}, 0xFFFFFFFFu},
    };
    h.device->SetPixelShader(ps);
    h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    h.device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    for (const auto& c : cases)
    {
        // Cleared anew for each case, because the previous draw has replaced the destination that
        // the formula assumes.
        h.device->Clear(0, nullptr, D3DCLEAR_TARGET, c.dst, 1.0f, 0);
        h.device->SetPixelShaderConstantF(3, c.src, 1);
        h.device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.enable);
        h.device->SetRenderState(D3DRS_SRCBLEND, c.srcBlend);
        h.device->SetRenderState(D3DRS_DESTBLEND, c.destBlend);
        DrawScreenQuad(h.device, 0, 0, 4, 4);
        // Index 5 is pixel (1, 1) of the 4-wide target.
        const uint32_t got = ReadBackBuffer(h.device)[5];
        // Channels in r, g, b, a order.
        const int shifts[4] = {16, 8, 0, 24};
        float dst[4];
        for (int k = 0; k < 4; ++k)
            dst[k] = float(Channel(c.dst, shifts[k])) / 255.0f;
        for (int k = 0; k < 4; ++k)
        {
            float expected = c.src[k];
            // Alpha goes through the same two factors as the colour channels. With blending off
            // the source is stored as it is and the destination plays no part.
            if (c.enable)
                expected = c.src[k] * BlendFactor(c.srcBlend, c.src, dst, k) +
                           dst[k] * BlendFactor(c.destBlend, c.src, dst, k);
            // Only the upper bound needs a clamp, as no term can be negative here. In the
            // saturating row red is 0.75 + 128 / 255 = 1.25, which is stored as 255.
            expected = std::min(1.0f, expected) * 255.0f;
            // Allows one step of 8-bit rounding, plus a little for float error.
            EXPECT_NEAR(float(Channel(got, shifts[k])), expected, 1.01f) << c.name << " channel " << k;
        }
    }
    h.device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    h.device->SetPixelShader(nullptr);
    ps->Release();
}

TEST(D3D9Draw, DepthTestUsesZeroToOneRange)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    IDirect3DPixelShader9* ps = MakePixelShader(h.device, kSolidPixel);
    ASSERT_NE(ps, nullptr);
    h.device->SetPixelShader(ps);
    h.device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // The quads don't overlap the red one, so the depth it writes can't influence the later two.
    h.device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
    // Depth cleared to 0.3: a quad at 0.2 passes, one at 0.4 and one at
    // -0.1 (outside 0..1, clipped) do not.
    h.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.3f, 0);
    h.device->SetPixelShaderConstantF(3, red, 1);
    DrawScreenQuad(h.device, 0, 0, 2, 4, 0.2f);
    h.device->SetPixelShaderConstantF(3, green, 1);
    DrawScreenQuad(h.device, 2, 0, 4, 4, 0.4f);
    h.device->SetPixelShaderConstantF(3, blue, 1);
    // -0.1 is less than 0.3 and would pass the comparison, so a black pixel here can come only
    // from clipping at depth 0.
    DrawScreenQuad(h.device, 2, 0, 4, 2, -0.1f);
    const std::vector<uint32_t> p = ReadBackBuffer(h.device);
    EXPECT_EQ(At(p, 4, 0, 0), 0xFFFF0000u);
    // Pixel (3, 3) is covered by the green quad alone and shows the failed depth test. Pixel (3,
    // 0) is covered by green and blue, so it also shows the clipping.
    EXPECT_EQ(At(p, 4, 3, 3), 0xFF000000u);
    EXPECT_EQ(At(p, 4, 3, 0), 0xFF000000u);
    h.device->SetPixelShader(nullptr);
    ps->Release();
}

TEST(D3D9Draw, CullModeTreatsClockwiseAsFront)
{
    SHeadlessDevice h(8, 8);
    ASSERT_NE(h.device, nullptr);
    IDirect3DPixelShader9* ps = MakePixelShader(h.device, kSolidPixel);
    ASSERT_NE(ps, nullptr);
    const float white[4] = {1, 1, 1, 1};
    h.device->SetPixelShader(ps);
    h.device->SetPixelShaderConstantF(3, white, 1);
    h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    h.device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    // Clockwise on screen (y down): top-left, top-right, bottom-left.
    const SScreenVertex cw[3] = {
        {-0.5f, -0.5f, 0.5f, 1, 0, 0}, {7.5f, -0.5f, 0.5f, 1, 0, 0}, {-0.5f, 7.5f, 0.5f, 1, 0, 0}};
    // Swapping the last two corners reverses the winding but covers the same area, so a difference
    // between the two can come only from culling.
    const SScreenVertex ccw[3] = {cw[0], cw[2], cw[1]};
    const struct
    {
        // The mode names the winding that is dropped: D3DCULL_CCW draws the clockwise triangle and
        // removes the other.
        DWORD cull;
        const SScreenVertex* tri;
        bool drawn;
    } cases[] = {{D3DCULL_CCW, cw, true}, {D3DCULL_CCW, ccw, false}, {D3DCULL_CW, cw, false},
                 {D3DCULL_CW, ccw, true}, {D3DCULL_NONE, cw, true},  {D3DCULL_NONE, ccw, true}};
    for (const auto& c : cases)
    {
        h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        h.device->SetRenderState(D3DRS_CULLMODE, c.cull);
        h.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, c.tri, sizeof(SScreenVertex));
        // Index 9 is pixel (1, 1), well inside the half of the target above the diagonal where
        // both triangles lie.
        EXPECT_EQ(ReadBackBuffer(h.device)[8 + 1], c.drawn ? 0xFFFFFFFFu : 0xFF000000u)
            << "cull " << c.cull << (c.tri == cw ? " cw" : " ccw");
    }
    h.device->SetPixelShader(nullptr);
    ps->Release();
}

TEST(D3D9Draw, ShaderConstantsReachTheirRegisters)
{
    SHeadlessDevice h(2, 2);
    ASSERT_NE(h.device, nullptr);
    // Float c3, int i2 and bool b5 of the pixel side; the vertex side's c3
    // is a different register file.
    IDirect3DPixelShader9* ps = MakePixelShader(h.device, R"(
void main() {
    out_Color = pc[3];
    if (pi[2].y != 7 || !pb[5]) out_Color = vec4(1.0, 0.0, 1.0, 1.0);
})");
    ASSERT_NE(ps, nullptr);
    const float pixel3[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const float vertex3[4] = {1, 1, 1, 1};
    // The shader tests just the y component against 7. If that or the boolean is wrong, it outputs
    // magenta, which fails the red and blue checks below.
    const int ints[4] = {0, 7, 0, 0};
    const BOOL yes = TRUE;
    h.device->SetVertexShaderConstantF(3, vertex3, 1);
    h.device->SetPixelShaderConstantF(3, pixel3, 1);
    h.device->SetPixelShaderConstantI(2, ints, 1);
    h.device->SetPixelShaderConstantB(5, &yes, 1);
    h.device->SetPixelShader(ps);
    h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    DrawScreenQuad(h.device, 0, 0, 2, 2);
    const uint32_t got = ReadBackBuffer(h.device)[0];
    // 0.25, 0.5 and 0.75 of 255 are 63.75, 127.5 and 191.25. Each channel has its own value, so
    // swapped components are noticed.
    EXPECT_NEAR(Channel(got, 16), 64, 1);
    EXPECT_NEAR(Channel(got, 8), 128, 1);
    EXPECT_NEAR(Channel(got, 0), 191, 1);
    // c223 exists but the second register of this range would be c224, past the end of the 224
    // pixel float registers, so the call has to fail.
    EXPECT_EQ(h.device->SetPixelShaderConstantF(223, pixel3, 2), D3DERR_INVALIDCALL);

    // The highest registers the renderer uses, read by a shader that uses
    // nothing lower (so the compiled arrays are short of the full files).
    IDirect3DVertexShader9* vs = MakeVertexShader(h.device, R"(
void main() { gl_Position = vec4(in_Position.xy, 0.5, 1.0); out_Color0 = vc[227]; })");
    IDirect3DPixelShader9* high =
        MakePixelShader(h.device, "void main() { out_Color = pc[218] * in_Color0; }");
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(high, nullptr);
    // The shaders multiply this by c218 of the pixel side: red 1 * 0.5, green 0.5 * 1, blue 1 *
    // 0.25. Red and blue depend on the pixel constant and green on the vertex constant, so losing
    // either one shows.
    const float v227[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    const float p218[4] = {0.5f, 1.0f, 0.25f, 1.0f};
    h.device->SetVertexShaderConstantF(227, v227, 1);
    h.device->SetPixelShaderConstantF(218, p218, 1);
    h.device->SetVertexShader(vs);
    h.device->SetPixelShader(high);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(h.device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    h.device->SetVertexDeclaration(decl);
    // Two floats per vertex, hence the stride of 8; the vertex shader supplies depth and w. The
    // quad covers the whole target, so no clear is needed.
    const float quad[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    h.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(h.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 8), D3D_OK);
    const uint32_t highGot = ReadBackBuffer(h.device)[0];
    EXPECT_NEAR(Channel(highGot, 16), 128, 1);
    EXPECT_NEAR(Channel(highGot, 8), 128, 1);
    EXPECT_NEAR(Channel(highGot, 0), 64, 1);
    h.device->SetVertexShader(nullptr);
    h.device->SetVertexDeclaration(nullptr);
    vs->Release();
    high->Release();
    decl->Release();
    h.device->SetPixelShader(nullptr);
    ps->Release();
}

// Only the registers written since the last draw are sent to the program
// that drew last; another program must still see every register.
TEST(D3D9Draw, ConstantsWrittenBetweenDrawsReachEveryProgram)
{
    SHeadlessDevice h(2, 2);
    ASSERT_NE(h.device, nullptr);
    // The second register is chosen at run time by i1.x, so the shader text doesn't tell which
    // constants it reads. Upload code that sends just the registers named in the source would miss
    // c150.
    IDirect3DPixelShader9* first = MakePixelShader(h.device, "void main() { out_Color = pc[10] + pc[pi[1].x]; }");
    IDirect3DPixelShader9* second = MakePixelShader(h.device, "void main() { out_Color = pc[20]; }");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    // Binds, draws and reads back in one step, so the constant writes between two calls are
    // exactly those made between two draws. The quad covers the target, so nothing of the previous
    // draw remains.
    auto draw = [&](IDirect3DPixelShader9* ps)
    {
        h.device->SetPixelShader(ps);
        DrawScreenQuad(h.device, 0, 0, 2, 2);
        return ReadBackBuffer(h.device)[0] & 0xFFFFFFu;
    };
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1}, none[4] = {0, 0, 0, 0};
    const int zero[4] = {0, 0, 0, 0}, index150[4] = {150, 0, 0, 0};
    // With index 0 the shader adds c0, which is set to zero next, so the first two results are c10
    // alone.
    h.device->SetPixelShaderConstantI(1, zero, 1);
    h.device->SetPixelShaderConstantF(0, none, 1);
    h.device->SetPixelShaderConstantF(150, blue, 1);
    h.device->SetPixelShaderConstantF(10, red, 1);
    EXPECT_EQ(draw(first), 0xFF0000u);
    h.device->SetPixelShaderConstantF(10, green, 1);
    // Same program, one register rewritten: a stale upload would still give red.
    EXPECT_EQ(draw(first), 0x00FF00u);
    h.device->SetPixelShaderConstantI(1, index150, 1); // now also adds c150
    // Green from c10 plus blue from c150. No float constant changed since the last draw, only the
    // integer index, so integer writes must be sent on too. c150 itself was written before the
    // first draw.
    EXPECT_EQ(draw(first), 0x00FFFFu);
    h.device->SetPixelShaderConstantF(20, blue, 1);
    EXPECT_EQ(draw(second), 0x0000FFu);
    // Written while the other program drew: the first still sees it.
    h.device->SetPixelShaderConstantF(10, red, 1);
    h.device->SetPixelShaderConstantF(150, none, 1);
    EXPECT_EQ(draw(second), 0x0000FFu);
    // Both writes were made before a draw of the other program. If that draw marked them as sent
    // for all programs, this one would still show cyan, 0x00FFFF.
    EXPECT_EQ(draw(first), 0xFF0000u);
    h.device->SetPixelShaderConstantF(10, grey, 1);
    // i1.x is still 150 and c150 is now zero, so the blue channel is c10's 0.5 alone, about 128.
    EXPECT_NEAR(int(draw(first) & 0xFF), 128, 1);
    h.device->SetPixelShader(nullptr);
    first->Release();
    second->Release();
}

TEST(D3D9Draw, VertexDeclarationFeedsUsagesAndDefaultsMissingStreams)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    // Field order and sizes have to match the offsets 0, 12 and 24 in the declaration below; the
    // size check catches padding or a changed field.
    struct SVertex
    {
        float pos[3];
        float normal[3];
        float uv[2];
    };
    static_assert(sizeof(SVertex) == 32);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(h.device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    // A clip-space quad; the normal goes to red, the texcoord to green and
    // the (missing stream 1) colour to blue.
    IDirect3DVertexShader9* vs = MakeVertexShader(h.device, R"(
void main() {
    gl_Position = vec4(in_Position.xyz, 1.0);
    out_Color0 = vec4(in_Normal.x, in_TexCoord0.y, in_Color0.b, 1.0);
})");
    IDirect3DPixelShader9* ps = MakePixelShader(h.device, "void main() { out_Color = in_Color0; }");
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);
    // All corners share one normal and one texcoord, so interpolation leaves them constant and any
    // pixel can be checked.
    const SVertex quad[4] = {{{-1, 1, 0.5f}, {0.5f, 0, 0}, {0, 0.25f}},
                             {{1, 1, 0.5f}, {0.5f, 0, 0}, {0, 0.25f}},
                             {{-1, -1, 0.5f}, {0.5f, 0, 0}, {0, 0.25f}},
                             {{1, -1, 0.5f}, {0.5f, 0, 0}, {0, 0.25f}}};
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(h.device->CreateVertexBuffer(sizeof(quad), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* data = nullptr;
    // Offset 0 with size 0 locks the whole buffer.
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, quad, sizeof(quad));
    vb->Unlock();
    h.device->SetVertexDeclaration(decl);
    h.device->SetVertexShader(vs);
    h.device->SetPixelShader(ps);
    h.device->SetStreamSource(0, vb, 0, sizeof(SVertex));
    // The declaration still names stream 1, yet nothing is bound there. The draw must succeed and
    // the colour must read its default.
    h.device->SetStreamSource(1, nullptr, 0, 4);
    h.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    ASSERT_EQ(h.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    const uint32_t got = ReadBackBuffer(h.device)[5];
    EXPECT_NEAR(Channel(got, 16), 128, 1);
    EXPECT_NEAR(Channel(got, 8), 64, 1);
    // Blue comes from the unbound stream, so its default is 1.0. That is exactly 255, so no
    // tolerance is needed, unlike 0.5 and 0.25 above.
    EXPECT_EQ(Channel(got, 0), 255);
    h.device->SetStreamSource(0, nullptr, 0, 0);
    h.device->SetVertexShader(nullptr);
    h.device->SetPixelShader(nullptr);
    h.device->SetVertexDeclaration(nullptr);
    vb->Release();
    vs->Release();
    ps->Release();
    decl->Release();
}

// The alpha test keeps a pixel when its alpha (as 0..255) passes the
// comparison with the reference; the sRGB write encodes the colour.
TEST(D3D9Draw, AlphaTestAndSrgbWrite)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    IDirect3DPixelShader9* ps = MakePixelShader(h.device, kSolidPixel);
    ASSERT_NE(ps, nullptr);
    h.device->SetPixelShader(ps);
    h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    h.device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    // The reference is 128, and alpha 128 / 255 hits it exactly: GREATER must drop that pixel and
    // GREATEREQUAL must keep it. The last row pairs NEVER with the test switched off, so the
    // function must be ignored.
    const struct
    {
        BOOL enable;
        DWORD func;
        float alpha;
        bool drawn;
    } cases[] = {{TRUE, D3DCMP_GREATER, 0.75f, true},   {TRUE, D3DCMP_GREATER, 0.25f, false},
                 {TRUE, D3DCMP_GREATER, 128.0f / 255, false}, {TRUE, D3DCMP_GREATEREQUAL, 128.0f / 255, true},
                 {TRUE, D3DCMP_LESS, 0.25f, true},      {TRUE, D3DCMP_NEVER, 1.0f, false},
                 {FALSE, D3DCMP_NEVER, 0.0f, true}};
    for (const auto& c : cases)
    {
        h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        const float colour[4] = {1, 1, 1, c.alpha};
        h.device->SetPixelShaderConstantF(3, colour, 1);
        h.device->SetRenderState(D3DRS_ALPHATESTENABLE, c.enable);
        h.device->SetRenderState(D3DRS_ALPHAFUNC, c.func);
        DrawScreenQuad(h.device, 0, 0, 4, 4);
        // The stored alpha differs from case to case, so just the colour is compared: white if
        // drawn, the cleared black if not.
        EXPECT_EQ(ReadBackBuffer(h.device)[5] & 0xFFFFFF, c.drawn ? 0xFFFFFFu : 0u)
            << "func " << c.func << " alpha " << c.alpha;
    }
    h.device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // Linear 0.5 is sRGB 188.
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    h.device->SetPixelShaderConstantF(3, grey, 1);
    // The encoding is 1.055 * 0.5^(1/2.4) - 0.055 = 0.735, times 255 is about 188.
    h.device->SetRenderState(D3DRS_SRGBWRITEENABLE, TRUE);
    DrawScreenQuad(h.device, 0, 0, 4, 4);
    EXPECT_NEAR(Channel(ReadBackBuffer(h.device)[5], 8), 188, 1);
    h.device->SetRenderState(D3DRS_SRGBWRITEENABLE, FALSE);
    // The same constant drawn again must give the plain 0.5 * 255, about 128, which shows that
    // switching the state off takes effect for the next draw.
    DrawScreenQuad(h.device, 0, 0, 4, 4);
    EXPECT_NEAR(Channel(ReadBackBuffer(h.device)[5], 8), 128, 1);
    h.device->SetPixelShader(nullptr);
    ps->Release();
}
