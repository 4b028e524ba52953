// Shader compilation: sections, errors, entry points; pre-transformed
// declarations with a pixel shader; copies from non-target textures.
#include "d3d9_test_util.h"
#include "d3dx9math.h"
#include "d3dx9shader.h"

#include "gamepath.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace
{
// Compiles small shaders and draws with them on a headless device, judging the outcome by HRESULT,
// error text, or pixels read back to the CPU. The drawing tests share one path: create resources,
// bind shaders and state, clear to a known colour, draw, read back, then unbind before releasing.
// Shaders are GLSL text in which the vertex inputs appear as in_ names and the constant registers
// as vc[] for the vertex stage and pc[] for the pixel stage. The compile tests need no device;
// those that read shader files first write them under the working directory and make that
// directory the game root.
HRESULT Compile(const char* text, const char* entry, const char* profile, std::string* errors)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* messages = nullptr;
    const HRESULT hr = D3DXCompileShader(text, UINT(std::strlen(text)), nullptr, nullptr, entry, profile, 0,
                                         &code, &messages, nullptr);
    // The text is copied out before Release because the pointer belongs to the buffer. With no
    // message buffer, the caller's string keeps its old value.
    if (messages)
    {
        if (errors)
            *errors = static_cast<const char*>(messages->GetBufferPointer());
        messages->Release();
    }
    // Callers judge by the HRESULT alone, so the compiled code is dropped here.
    if (code)
        code->Release();
    return hr;
}
} // namespace

// Checks how the compiler cuts one text into stages: lines above the first marker go to both
// stages, and lines after //@vertex or //@pixel go to that stage.
TEST(D3D9Shaders, SectionsEntryPointsAndErrors)
{
    // half_of stands above both markers and is called from both, so each entry point compiles only
    // if the shared part is carried into its stage.
    const char* both = R"(// shared part
float half_of(float x) { return x * 0.5; }
//@vertex
void vs_main() { gl_Position = vec4(in_Position.xyz, half_of(2.0)); }
//@pixel
void ps_main() { out_Color = vec4(half_of(pc[0].x)); }
)";
    EXPECT_EQ(Compile(both, "vs_main", "vs_3_0", nullptr), D3D_OK);
    EXPECT_EQ(Compile(both, "ps_main", "ps_3_0", nullptr), D3D_OK);
    // The pixel section does not reach the vertex stage.
    EXPECT_EQ(Compile(both, "ps_main", "vs_3_0", nullptr), D3DERR_INVALIDCALL);
    // The message must name the undeclared identifier, so that a shader author can find the fault
    // from the text and not just from the failure code.
    std::string errors;
    EXPECT_EQ(Compile("void main() { out_Color = undefined_name; }", "main", "ps_2_0", &errors),
              D3DERR_INVALIDCALL);
    EXPECT_NE(errors.find("undefined_name"), std::string::npos) << errors;
    // A well-formed body does not help a profile of another stage: gs_4_0 is neither a vertex nor
    // a pixel profile.
    EXPECT_EQ(Compile("void main() {}", "main", "gs_4_0", nullptr), D3DERR_INVALIDCALL);
    // The entry point must be an identifier. The space in this one makes the call fail even though
    // the text has a valid main.
    EXPECT_EQ(Compile("void main() {}", "bad name", "ps_3_0", nullptr), D3DERR_INVALIDCALL);

    SHeadlessDevice h(2, 2);
    ASSERT_NE(h.device, nullptr);
    // CreatePixelShader takes a bare DWORD pointer with no length, so it has to reject foreign
    // data by its content.
    const DWORD junk[4] = {0x12345678, 1, 4, 0};
    IDirect3DPixelShader9* ps = nullptr;
    EXPECT_EQ(h.device->CreatePixelShader(junk, &ps), D3DERR_INVALIDCALL);
    // A refused create must not hand out an object that the caller would then have to release.
    EXPECT_EQ(ps, nullptr);
}

// Positions marked POSITIONT are already in pixels, so they go to the rasteriser as they are while
// the pixel shader still runs.
TEST(D3D9Shaders, PreTransformedDeclarationSkipsTheVertexShader)
{
    SHeadlessDevice h(8, 8);
    ASSERT_NE(h.device, nullptr);
    // POSITIONT fills bytes 0 to 15 and the texture coordinate starts at 16, the order in which
    // the quad below lists x, y, z, w, then u, v.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(h.device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    // A vertex shader that would put everything off screen is not run.
    IDirect3DVertexShader9* vs =
        MakeVertexShader(h.device, "void main() { gl_Position = vec4(5.0, 5.0, 0.0, 1.0); }");
    // Writing u to red and v to green lets the interpolated coordinates be read straight from the
    // pixel bytes.
    IDirect3DPixelShader9* ps =
        MakePixelShader(h.device, "void main() { out_Color = vec4(in_TexCoord0.xy, 0.0, 1.0); }");
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);
    h.device->SetVertexDeclaration(decl);
    h.device->SetVertexShader(vs);
    h.device->SetPixelShader(ps);
    h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    h.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Opaque black leaves red and green at 0 where nothing is drawn, so a quad sent off screen
    // fails the checks below.
    h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Texture coordinates are interpolated at pixel centres: pixel 0 of an
    // 8-pixel quad with u 0..1 reads u = 1/16.
    const SScreenVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0},
                                   {7.5f, -0.5f, 0.5f, 1, 1, 0},
                                   {-0.5f, 7.5f, 0.5f, 1, 0, 1},
                                   {7.5f, 7.5f, 0.5f, 1, 1, 1}};
    // Direct3D 9 puts pixel centres on whole coordinates, so corners at -0.5 and 7.5 lie on the
    // outer edges of pixels 0 and 7 and the quad covers the target exactly.
    ASSERT_EQ(h.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SScreenVertex)), D3D_OK);
    const std::vector<uint32_t> p = ReadBackBuffer(h.device);
    // Red sits in bits 16 to 23, and 255 / 16 = 15.9 rounds to 16. The tolerance of 1 allows for
    // rounding.
    EXPECT_NEAR(int((p[0] >> 16) & 0xFF), 16, 1);         // u = 1/16
    // Index 7 * 8 + 7 is the last pixel of the last row. Green sits in bits 8 to 15, and 255 * 15
    // / 16 = 239.06.
    EXPECT_NEAR(int((p[7 * 8 + 7] >> 8) & 0xFF), 239, 1); // v = 15/16
    h.device->SetVertexShader(nullptr);
    h.device->SetPixelShader(nullptr);
    h.device->SetVertexDeclaration(nullptr);
    vs->Release();
    ps->Release();
    decl->Release();
}

// Follows known floats through the chain cube face, render target, system memory, and expects them
// unchanged at the end.
TEST(D3D9Shaders, StretchRectCopiesANonTargetCubeFaceIntoAFloatTarget)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    IDirect3DCubeTexture9* cube = nullptr;
    // Usage 0 means the cube is not a render target, so the copy must work from a plain texture.
    // The test also relies on this default-pool texture being lockable.
    ASSERT_EQ(h.device->CreateCubeTexture(4, 1, 0, D3DFMT_R32F, D3DPOOL_DEFAULT, &cube, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0, &lr, nullptr, 0), D3D_OK);
    // Texel i holds i + 0.5. Fractions and values above 1 would not survive a detour through an
    // 8-bit format. The flat index assumes rows of 16 bytes with no padding.
    for (int i = 0; i < 16; ++i)
        static_cast<float*>(lr.pBits)[i] = 0.5f + float(i);
    cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0);
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(
        h.device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &rt, nullptr),
        D3D_OK);
    IDirect3DSurface9* face = nullptr;
    IDirect3DSurface9* target = nullptr;
    // Both getters add a reference, so the surfaces are released separately from their textures.
    cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 0, &face);
    rt->GetSurfaceLevel(0, &target);
    // Null rectangles mean the whole surface on both sides. Size and format match, so no filtering
    // is needed.
    ASSERT_EQ(h.device->StretchRect(face, nullptr, target, nullptr, D3DTEXF_NONE), D3D_OK);
    IDirect3DSurface9* mem = nullptr;
    // GetRenderTargetData needs a system-memory surface of the target's size and format.
    h.device->CreateOffscreenPlainSurface(4, 4, D3DFMT_R32F, D3DPOOL_SYSTEMMEM, &mem, nullptr);
    ASSERT_EQ(h.device->GetRenderTargetData(target, mem), D3D_OK);
    mem->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    // Index 5 is texel (1, 1) and index 15 is the last one, (3, 3), so a shifted or flipped copy
    // shows up.
    EXPECT_EQ(static_cast<const float*>(lr.pBits)[5], 5.5f);
    EXPECT_EQ(static_cast<const float*>(lr.pBits)[15], 15.5f);
    mem->UnlockRect();
    mem->Release();
    face->Release();
    target->Release();
    rt->Release();
    cube->Release();
}

TEST(D3D9Shaders, AutoGeneratedMipsFollowLevelZero)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    IDirect3DTexture9* tex = nullptr;
    // Zero levels asks for the full chain, which for 4x4 is 4, 2 and 1 texels wide.
    ASSERT_EQ(h.device->CreateTexture(4, 4, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex,
                                      nullptr),
              D3D_OK);
    EXPECT_EQ(tex->GetLevelCount(), 1u);
    D3DLOCKED_RECT lr{};
    tex->LockRect(0, &lr, nullptr, 0);
    // With one flat colour, averaging gives the same colour at every level, so the expected value
    // does not depend on the filter used to build the chain.
    for (int i = 0; i < 16; ++i)
        static_cast<uint32_t*>(lr.pBits)[i] = 0xFF8040C0;
    tex->UnlockRect(0);
    tex->GenerateMipSubLevels();
    // Sampled from far away (a 1x1 quad picks the smallest level).
    h.device->SetTexture(0, tex);
    h.device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    // A mip filter other than NONE is what lets the smaller levels be sampled. Four texels across
    // one pixel give level log2(4) = 2, the 1x1 one.
    h.device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    // Clearing to 0 keeps a missed draw or an unfilled level from matching the texture's colour.
    h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    DrawScreenQuad(h.device, 0, 0, 1, 1);
    EXPECT_EQ(ReadBackBuffer(h.device)[0], 0xFF8040C0u);
    h.device->SetTexture(0, nullptr);
    tex->Release();
}

// Checks both sides of the bounds rule: a vertex element outside the stride is replaced by a
// default, while a vertex or index outside its buffer makes the whole draw fail.
TEST(D3D9Shaders, DrawsNeverReadOutsideTheirBuffers)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    // A 56-byte declaration drawn from a 12-byte stream: the elements past
    // the stride read as missing, and the positions are used.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {0, 48, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(h.device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    // The normal's xyz becomes the colour and its w the alpha, which exposes the default that a
    // missing element gets: (0, 0, 0, 1).
    IDirect3DVertexShader9* vs = MakeVertexShader(h.device, R"(
void main() { gl_Position = vec4(in_Position.xyz, 1.0); out_Color0 = vec4(in_Normal.xyz, in_Normal.w); })");
    // The added blue separates a drawn pixel from the black clear.
    IDirect3DPixelShader9* ps =
        MakePixelShader(h.device, "void main() { out_Color = in_Color0 + vec4(0.0, 0.0, 1.0, 0.0); }");
    // The strip is a thin band, y from -0.1 to 0.1. In a 4-row target, row 2 has its centre at y =
    // 1 - 2 * 2 / 4 = 0 and is the row the band covers.
    const float lines[4][3] = {{-1, 0.1f, 0.5f}, {1, 0.1f, 0.5f}, {-1, -0.1f, 0.5f}, {1, -0.1f, 0.5f}};
    IDirect3DVertexBuffer9* vb = nullptr;
    // The buffer holds 48 bytes, four vertices at stride 12, numbered 0 to 3. A two-triangle strip
    // starting at vertex 1 would need vertex 4.
    ASSERT_EQ(h.device->CreateVertexBuffer(sizeof(lines), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, lines, sizeof(lines));
    vb->Unlock();
    h.device->SetVertexDeclaration(decl);
    h.device->SetVertexShader(vs);
    h.device->SetPixelShader(ps);
    // With stride 12, the normal at offset 12 would already be the next vertex's position, and
    // must not be read as such.
    h.device->SetStreamSource(0, vb, 0, 12);
    h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    h.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(h.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // Row 2, column 1. Blue comes from the pixel shader, the alpha of FF from the default w of 1,
    // and the zero red and green from the default xyz.
    EXPECT_EQ(ReadBackBuffer(h.device)[2 * 4 + 1], 0xFF0000FFu);

    // Reading past the end, directly or through an index, is refused.
    EXPECT_EQ(h.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(h.device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    // The first triangle uses vertices 0, 1, 2; the second ends at 40000, far past the four that
    // exist. Together they fill the 12-byte index buffer.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 40000};
    ib->Lock(0, 0, &data, 0);
    std::memcpy(data, indices, sizeof(indices));
    ib->Unlock();
    h.device->SetIndices(ib);
    // One triangle reads slots 0 to 2, so the bad index in slot 5 must not matter.
    EXPECT_EQ(h.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3D_OK);
    // Two triangles also read slot 5, and the draw is refused although its first triangle is
    // valid.
    EXPECT_EQ(h.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    // The base vertex is added to each index, so index 0 becomes vertex -1.
    EXPECT_EQ(h.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -1, 0, 4, 0, 1), D3DERR_INVALIDCALL);
    // Starting at slot 4, a triangle needs slots 4 to 6, but the buffer ends at slot 5.
    EXPECT_EQ(h.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 4, 1), D3DERR_INVALIDCALL);
    // The range of indices a draw reads is known again after they change:
    // the same draw, once its indices point past the end, is refused.
    uint16_t* first = nullptr;
    // Six bytes cover just the three indices of the first triangle; the others keep their values.
    ASSERT_EQ(ib->Lock(0, 6, reinterpret_cast<void**>(&first), 0), D3D_OK);
    // Vertex 5 is past the last one, 3. The same draw succeeded above, so a range remembered from
    // then would wrongly let it through.
    first[2] = 5;
    ib->Unlock();
    EXPECT_EQ(h.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(ib->Lock(0, 6, reinterpret_cast<void**>(&first), 0), D3D_OK);
    // Vertex 3 is the last valid one. The draw must be accepted again, which shows that a refusal
    // does not stick either.
    first[2] = 3;
    ib->Unlock();
    EXPECT_EQ(h.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3D_OK);
    h.device->SetIndices(nullptr);
    h.device->SetStreamSource(0, nullptr, 0, 0);
    h.device->SetVertexShader(nullptr);
    h.device->SetPixelShader(nullptr);
    h.device->SetVertexDeclaration(nullptr);
    ib->Release();
    vb->Release();
    vs->Release();
    ps->Release();
    decl->Release();
}

// Each face's texel (x, y) is sampled from the direction Direct3D assigns
// it: faces in +X, -X, +Y, -Y, +Z, -Z order, row 0 at the face's top.
TEST(D3D9Shaders, CubeFacesSampleInDirect3DOrderAndOrientation)
{
    SHeadlessDevice h(2, 2);
    ASSERT_NE(h.device, nullptr);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(h.device->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    // Gives each texel its own colour: face * 40 in red, x in green, y in blue. Face 2 at (1, 0)
    // is 0xFF50FF00, so a wrong pixel tells which face or axis was mixed up.
    auto texel = [](int face, int x, int y)
    { return 0xFF000000u | uint32_t(face * 40) << 16 | x * 0xFF00u | y * 0xFFu; };
    for (int face = 0; face < 6; ++face)
    {
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &lr, nullptr, 0), D3D_OK);
        // Rows are stepped by Pitch, in bytes, because a row may be longer than its two texels.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] =
                    texel(face, x, y);
        cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    // The direction is a constant, so the whole quad shows one texel and any pixel can be checked.
    IDirect3DPixelShader9* ps = MakePixelShader(h.device, R"(
uniform samplerCube s0;
void main() { out_Color = texture(s0, pc[0].xyz); })");
    ASSERT_NE(ps, nullptr);
    h.device->SetPixelShader(ps);
    h.device->SetTexture(0, cube);
    h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    for (int face = 0; face < 6; ++face)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
            {
                // s and t of the texel centre in -1..1 on the face.
                const float s = x ? 0.5f : -0.5f, t = y ? 0.5f : -0.5f;
                // One row per face, with the face's own axis at 1 or -1. For face 0, texel (1, 0)
                // has s = 0.5 and t = -0.5, giving (1, 0.5, -0.5): row 0 looks upward and x grows
                // toward -Z.
                const float directions[6][3] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t},
                                                {s, -1, -t}, {s, -t, 1},  {-s, -t, -1}};
                // Constants are set in registers of four floats, hence the unused fourth value.
                const float dir[4] = {directions[face][0], directions[face][1], directions[face][2], 0};
                h.device->SetPixelShaderConstantF(0, dir, 1);
                DrawScreenQuad(h.device, 0, 0, 2, 2);
                // On a face two texels wide, -0.5 and 0.5 are exact texel centres, so point and
                // linear filtering should agree.
                EXPECT_EQ(ReadBackBuffer(h.device)[0], texel(face, x, y))
                    << "face " << face << " texel " << x << "," << y;
            }
    h.device->SetTexture(0, nullptr);
    h.device->SetPixelShader(nullptr);
    ps->Release();
    cube->Release();
}

// A render-target cube texture drawn into face by face (each face its own
// render target) reads back and samples in Direct3D's face order and
// orientation; gl_FragCoord is Direct3D's pixel position plus one half.
TEST(D3D9Shaders, RenderTargetCubeFacesDrawnOneByOneSampleBack)
{
    SHeadlessDevice h(2, 2);
    ASSERT_NE(h.device, nullptr);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(h.device->CreateCubeTexture(2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                          &cube, nullptr),
              D3D_OK);
    // The colour each pixel should have: face * 40 in red, x in green, y in blue.
    auto texel = [](int face, int x, int y)
    { return 0xFF000000u | uint32_t(face * 40) << 16 | x * 0xFF00u | y * 0xFFu; };
    // On a 2x2 target, floor(gl_FragCoord.xy) is the pixel's (x, y) as 0 or 1, stored as 00 or FF.
    // The shader thus draws the texel pattern itself, and a flipped y would swap the blue rows.
    IDirect3DPixelShader9* write = MakePixelShader(h.device, R"(
void main() { out_Color = vec4(pc[0].x, floor(gl_FragCoord.xy), 1.0); })");
    IDirect3DPixelShader9* sample = MakePixelShader(h.device, R"(
uniform samplerCube s0;
void main() { out_Color = texture(s0, pc[0].xyz); })");
    ASSERT_NE(write, nullptr);
    ASSERT_NE(sample, nullptr);
    // The back buffer is kept so that it can be bound again once the faces are drawn. The getter
    // adds a reference, released at the end.
    IDirect3DSurface9* back = nullptr;
    h.device->GetRenderTarget(0, &back);
    h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    h.device->SetPixelShader(write);
    for (int face = 0; face < 6; ++face)
    {
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &surface), D3D_OK);
        ASSERT_EQ(h.device->SetRenderTarget(0, surface), D3D_OK);
        // Dividing by 255 makes the 8-bit store come back to face * 40: face 5 is written as 200 /
        // 255 and reads as 200.
        const float red[4] = {float(face * 40) / 255.0f, 0, 0, 0};
        h.device->SetPixelShaderConstantF(0, red, 1);
        DrawScreenQuad(h.device, 0, 0, 2, 2);
        surface->Release();
    }
    // Each face reads back as drawn, after every other face was drawn.
    for (int face = 0; face < 6; ++face)
    {
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &surface), D3D_OK);
        const std::vector<uint32_t> p = ReadTarget(h.device, surface);
        ASSERT_EQ(p.size(), 4u);
        // Pixels come row by row, so i = 2 is x = 0, y = 1.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(p[i], texel(face, i % 2, i / 2)) << "face " << face << " pixel " << i;
        surface->Release();
    }
    // The last face is still the render target here. It has to be unbound before the cube is
    // sampled, as a texture cannot be both source and target of a draw.
    h.device->SetRenderTarget(0, back);
    h.device->SetPixelShader(sample);
    h.device->SetTexture(0, cube);
    for (int face = 0; face < 6; ++face)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
            {
                const float s = x ? 0.5f : -0.5f, t = y ? 0.5f : -0.5f;
                // Same face order as the write loop, with the top row (t = -0.5) of each side face
                // pointing to +Y.
                const float directions[6][3] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t},
                                                {s, -1, -t}, {s, -t, 1},  {-s, -t, -1}};
                const float dir[4] = {directions[face][0], directions[face][1], directions[face][2], 0};
                h.device->SetPixelShaderConstantF(0, dir, 1);
                DrawScreenQuad(h.device, 0, 0, 2, 2);
                EXPECT_EQ(ReadBackBuffer(h.device)[0], texel(face, x, y))
                    << "face " << face << " texel " << x << "," << y;
            }
    h.device->SetTexture(0, nullptr);
    h.device->SetPixelShader(nullptr);
    back->Release();
    write->Release();
    sample->Release();
    cube->Release();
}

// The idioms the engine's shaders rely on: a transposed row-vector matrix
// in four registers multiplies as `v * mat4(...)`; a computed index into
// `vc` reads the register it names; gl_FrontFacing holds on clockwise
// (Direct3D front) triangles only.
TEST(D3D9Shaders, MatrixRegistersDynamicIndexAndFaceFollowDirect3D)
{
    SHeadlessDevice h(1, 1);
    ASSERT_NE(h.device, nullptr);
    IDirect3DSurface9* target = nullptr;
    // A float target keeps the transformed coordinates and the -1 marker as they are; an 8-bit one
    // would clamp them to 0..1.
    ASSERT_EQ(h.device->CreateRenderTarget(1, 1, D3DFMT_A32B32G32R32F, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                           nullptr),
              D3D_OK);
    IDirect3DSurface9* mem = nullptr;
    ASSERT_EQ(
        h.device->CreateOffscreenPlainSurface(1, 1, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM, &mem, nullptr),
        D3D_OK);
    IDirect3DSurface9* back = nullptr;
    h.device->GetRenderTarget(0, &back);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(h.device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    // z of each vertex is the register offset the shader adds to 20.
    IDirect3DVertexShader9* vs = MakeVertexShader(h.device, R"(
void main() {
    gl_Position = vec4(in_Position.xy, 0.5, 1.0);
    mat4 m = mat4(vc[8], vc[9], vc[10], vc[11]);
    out_TexCoord0 = vec4(1.0, 2.0, 3.0, 1.0) * m;
    out_TexCoord1 = vc[20 + int(in_Position.z)];
})");
    // One pixel carries both results: the transformed point in xyz and the indexed register in w.
    // A back-facing triangle gives -1 throughout.
    IDirect3DPixelShader9* ps = MakePixelShader(h.device, R"(
void main() {
    out_Color = gl_FrontFacing ? vec4(in_TexCoord0.xyz, in_TexCoord1.x) : vec4(-1.0);
})");
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);

    D3DXMATRIX rotation, translation, m, transposed;
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.3f, -0.7f, 1.1f);
    D3DXMatrixTranslation(&translation, 4.0f, -5.0f, 6.0f);
    m = rotation * translation;
    // GLSL takes the four registers as columns, and v * mat4 is the dot product of v with each
    // column. Transposing puts the columns of m into the registers, so the result equals the
    // row-vector product v * m.
    D3DXMatrixTranspose(&transposed, &m);
    h.device->SetVertexShaderConstantF(8, static_cast<const float*>(transposed), 4);
    const float marker[4] = {7.0f, 0, 0, 0};
    // Every vertex has z = 3, so the shader reads register 20 + 3 = 23. A wrong index would not
    // find the 7.
    h.device->SetVertexShaderConstantF(23, marker, 1);
    D3DXVECTOR4 expected;
    const D3DXVECTOR3 v(1.0f, 2.0f, 3.0f);
    // D3DXVec3Transform takes w as 1, matching the fourth component in the shader.
    D3DXVec3Transform(&expected, &v, &m);

    h.device->SetRenderTarget(0, target);
    h.device->SetDepthStencilSurface(nullptr);
    h.device->SetVertexDeclaration(decl);
    h.device->SetVertexShader(vs);
    h.device->SetPixelShader(ps);
    // Without culling, the reversed triangle still reaches the pixel shader, which can then report
    // its facing.
    h.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    // One big triangle over the pixel, clockwise on screen, then reversed.
    const float clockwise[9] = {-1, 1, 3, 3, 1, 3, -1, -3, 3};
    // The same three corners with the last two swapped, so coverage is equal and only the winding
    // differs.
    const float counter[9] = {-1, 1, 3, -1, -3, 3, 3, 1, 3};
    struct SCase
    {
        const float* vertices;
        bool front;
    };
    for (const SCase& c : {SCase{clockwise, true}, SCase{counter, false}})
    {
        // Clearing between cases stops the second from passing on what the first one drew.
        h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        ASSERT_EQ(h.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, c.vertices, 12), D3D_OK);
        ASSERT_EQ(h.device->GetRenderTargetData(target, mem), D3D_OK);
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(mem->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        const float* got = static_cast<const float*>(lr.pBits);
        if (c.front)
        {
            // The matrix product may round differently in the shader than in D3DX, hence a
            // tolerance. The register value is merely passed on, so it is compared exactly.
            EXPECT_NEAR(got[0], expected.x, 1e-5f);
            EXPECT_NEAR(got[1], expected.y, 1e-5f);
            EXPECT_NEAR(got[2], expected.z, 1e-5f);
            EXPECT_EQ(got[3], 7.0f);
        }
        else
            EXPECT_EQ(got[0], -1.0f);
        mem->UnlockRect();
    }
    h.device->SetRenderTarget(0, back);
    h.device->SetVertexShader(nullptr);
    h.device->SetPixelShader(nullptr);
    h.device->SetVertexDeclaration(nullptr);
    back->Release();
    mem->Release();
    target->Release();
    decl->Release();
    vs->Release();
    ps->Release();
}

// A file that does not compile names itself and the line of the fault, as
// the file counts lines, whatever macros are defined before it.
TEST(D3D9Shaders, CompileErrorsNameTheFileAndLine)
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // The files below are written by relative name, so the game root is set to the same working
    // directory.
    SetGameRootA(cwd);
    FILE* f = std::fopen("broken.psh", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("//@pixel\nvoid main() {\n    out_Color = vec4(NOT_DECLARED);\n}\n", f);
    std::fclose(f);
    // Two macros, closed by a null pair. Whatever the compiler puts ahead of the text for them
    // must not push the reported line past 3.
    const D3DXMACRO defines[] = {{"ONE", "1"}, {"TWO", "2"}, {nullptr, nullptr}};
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    EXPECT_EQ(D3DXCompileShaderFromFileW(L"broken.psh", defines, nullptr, "main", "ps_3_0", 0, &code, &errors,
                                         nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(code, nullptr);
    ASSERT_NE(errors, nullptr);
    const std::string text = static_cast<const char*>(errors->GetBufferPointer());
    // The 3 is the line in the file, and the parenthesis right after it keeps a number such as 30
    // from matching.
    EXPECT_NE(text.find("broken.psh: 0:3("), std::string::npos) << text;
    EXPECT_NE(text.find("NOT_DECLARED"), std::string::npos) << text;
    errors->Release();
    // A file that does not exist has its own result code, distinct from a compile failure, and a
    // caller may pass no message buffer.
    EXPECT_EQ(D3DXCompileShaderFromFileW(L"missing.psh", nullptr, nullptr, "main", "ps_3_0", 0, &code,
                                         nullptr, nullptr),
              D3DERR_NOTFOUND);
}

// A shader file may include files of its own folder; the compiler's line
// numbers stay the including file's. Includes reach no other folder, nest
// only a few deep, and need a file (not text given in memory).
TEST(D3D9Shaders, IncludesComeFromTheShadersOwnFolder)
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    SetGameRootA(cwd);
    // The result is not looked at, so a folder left by an earlier run does no harm; the files are
    // rewritten anyway.
    mkdir("inc", 0755);
    // ASSERT_NE returns from the function it stands in, so this lambda must return void, and a
    // failure ends the lambda and not the test.
    const auto write = [](const char* path, const char* text)
    {
        FILE* f = std::fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    };
    // colour.glsl pulls in half.glsl, so a shader that uses Colour also proves that an include
    // inside an include works.
    write("inc/colour.glsl", "#include \"half.glsl\"\nvec4 Colour() { return Half(pc[3]); }\n");
    write("inc/half.glsl", "vec4 Half(vec4 c) { return c * 0.5; }\n");
    write("inc/loop.glsl", "#include \"loop.glsl\"\n");
    // The vertex section names a file that is not there. Compiling the pixel part succeeds only if
    // includes are resolved after the section is chosen.
    write("inc/good.psh", "//@vertex\n#include \"missing.glsl\"\n//@pixel\n#include \"colour.glsl\"\n"
                          "void main() { out_Color = Colour(); }\n");
    write("inc/late_fault.psh", "//@pixel\n#include \"colour.glsl\"\nvoid main() {\n"
                                "    out_Color = NOT_DECLARED;\n}\n");
    // The path leads back to the same folder, yet it is refused: the rule looks at how the name is
    // written, not at where it ends up.
    write("inc/outside.psh",
          "//@pixel\n#include \"../inc/colour.glsl\"\nvoid main() { out_Color = Colour(); }\n");
    write("inc/loop.psh", "//@pixel\n#include \"loop.glsl\"\nvoid main() { out_Color = vec4(1.0); }\n");
    write("inc/missing.psh", "//@pixel\n#include \"missing.glsl\"\nvoid main() { out_Color = vec4(1.0); }\n");

    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    // The vertex part's include is never read for the pixel part.
    ASSERT_EQ(D3DXCompileShaderFromFileA("inc/good.psh", nullptr, nullptr, "main", "ps_3_0", 0, &code,
                                         &errors, nullptr),
              D3D_OK);
    code->Release();
    // Compiles a file that must fail and returns its message. Both pointers are cleared first, so
    // leftovers from the previous call cannot pass for results; with no message the text is empty
    // and the caller's search fails.
    const auto errorOf = [&](const char* file)
    {
        code = errors = nullptr;
        EXPECT_EQ(
            D3DXCompileShaderFromFileA(file, nullptr, nullptr, "main", "ps_3_0", 0, &code, &errors, nullptr),
            D3DERR_INVALIDCALL)
            << file;
        EXPECT_EQ(code, nullptr);
        std::string text = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors)
            errors->Release();
        return text;
    };
    // The name keeps the folder as it was passed in, and the line is counted in the including
    // file.
    EXPECT_NE(errorOf("inc/late_fault.psh").find("inc/late_fault.psh: 0:4("), std::string::npos);
    EXPECT_NE(errorOf("inc/outside.psh").find("own folder"), std::string::npos);
    EXPECT_NE(errorOf("inc/loop.psh").find("nested too deep"), std::string::npos);
    EXPECT_NE(errorOf("inc/missing.psh").find("cannot open"), std::string::npos);
    // The same include works from a file in inc, so the failure comes from memory text having no
    // folder to search. The length leaves out the terminating zero.
    const char memory[] = "#include \"colour.glsl\"\nvoid main() { out_Color = Colour(); }\n";
    EXPECT_EQ(D3DXCompileShader(memory, UINT(sizeof(memory) - 1), nullptr, nullptr, "main", "ps_3_0", 0,
                                &code, nullptr, nullptr),
              D3DERR_INVALIDCALL);
}
