// LoadShader on shader files (both parts, one part, a missing file, a part
// that does not compile, the shader-model macro), and the shared vertex
// layouts drawn through their declarations.
#include "MeshShaders.h"
#include "VertexFormats.h"
#include "mesh_test_device.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The shader pair turns vertex inputs into colour: uv goes to red and green, the first blend
// weight to blue, and the vertex colour's green to alpha, so one pixel read back shows what each
// input delivered. The zero branch makes a wrong or absent SHADER_MODEL visible as a failed colour
// check.
const char* kTwoParts = R"(// position through, colour from the uv and the colour stream
//@vertex
void main() {
    gl_Position = vec4(in_Position.xyz, 1.0);
    out_TexCoord0 = vec4(in_TexCoord0.xy, in_BlendWeight.x, in_Color0.g);
}
//@pixel
void main() {
#if SHADER_MODEL == 3
    out_Color = vec4(in_TexCoord0.xy, in_TexCoord0.z, in_TexCoord0.w);
#else
    out_Color = vec4(0.0);
#endif
}
)";

// Rows are 8 pixels wide, so pixel (3, 3) is element 27. A read-back that does not hold exactly 64
// pixels yields 0, which fails every caller's check on alpha.
uint32_t ReadPixel(IDirect3DDevice9* device, int x, int y)
{
    const std::vector<uint32_t> pixels = ReadBackBuffer(device);
    return pixels.size() == 64 ? pixels[size_t(y) * 8 + x] : 0;
}
} // namespace

TEST(MeshShaders, LoadShaderFillsWhatItIsAskedFor)
{
    CCheckedDevice h{8, 8};
    ASSERT_NE(h.device, nullptr);
    WriteTextFile("engine/shaders/two.glsl", kTwoParts);
    // This file has no vertex part, and its pixel part uses an undeclared name, so it fails with
    // or without a vertex shader being asked for.
    WriteTextFile("engine/shaders/broken.glsl", "//@pixel\nvoid main() { out_Color = undeclared; }\n");

    IDirect3DPixelShader9* ps = nullptr;
    IDirect3DVertexShader9* vs = nullptr;
    EXPECT_TRUE(LoadShader(h.device, &ps, &vs, "engine/shaders/two", false));
    EXPECT_NE(ps, nullptr);
    EXPECT_NE(vs, nullptr);
    // Only the pixel part, on the same file.
    IDirect3DPixelShader9* alone = nullptr;
    // The file was written under a lower-case path with forward slashes; this spelling must still
    // find it.
    EXPECT_TRUE(LoadShader(h.device, &alone, nullptr, "Engine\\Shaders\\TWO", true));
    ASSERT_NE(alone, nullptr);
    alone->Release();

    struct SCase
    {
        const char* name;
        bool wantVertex;
    };
    for (const SCase& c : {SCase{"engine/shaders/missing", true}, SCase{"engine/shaders/broken", false},
                           SCase{"engine/shaders/broken", true}})
    {
        // The non-null start values are never dereferenced; they prove that a failed load writes
        // null to each output it was given rather than leaving it untouched.
        IDirect3DPixelShader9* p = reinterpret_cast<IDirect3DPixelShader9*>(1);
        IDirect3DVertexShader9* v = reinterpret_cast<IDirect3DVertexShader9*>(1);
        EXPECT_FALSE(LoadShader(h.device, &p, c.wantVertex ? &v : nullptr, c.name, false)) << c.name;
        EXPECT_EQ(p, nullptr) << c.name;
        if (c.wantVertex)
        {
            EXPECT_EQ(v, nullptr) << c.name;
        }
    }
    EXPECT_FALSE(LoadShader(nullptr, &alone, nullptr, "engine/shaders/two", false));
    // The temporary string lives until the call returns, so its pointer stays valid throughout.
    EXPECT_FALSE(LoadShader(h.device, &alone, nullptr, std::string(300, 'a').c_str(), false));

    // The pair draws a BASEVERTEX quad through VertDecl; streams 1 and 2
    // unset read weight 0 and colour white.
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(h.device->CreateVertexDeclaration(VertDecl, &decl), D3D_OK);
    BASEVERTEX quad[4] = {};
    // The vertex shader passes positions through with w = 1, so these are clip-space corners in
    // strip order and the quad fills the target.
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; ++i)
    {
        quad[i].x = corners[i][0];
        quad[i].y = corners[i][1];
        quad[i].u = 0.25f;
        quad[i].v = 0.5f;
    }
    h.device->SetVertexDeclaration(decl);
    h.device->SetVertexShader(vs);
    h.device->SetPixelShader(ps);
    h.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    ASSERT_EQ(h.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(BASEVERTEX)), D3D_OK);
    const uint32_t pixel = ReadPixel(h.device, 3, 3);
    // 0.25 * 255 = 63.75 rounds to 64, while 0.5 * 255 = 127.5 may land on 127 or 128, hence the
    // tolerance of 1.
    EXPECT_NEAR(int((pixel >> 16) & 0xFF), 64, 1);
    EXPECT_NEAR(int((pixel >> 8) & 0xFF), 128, 1);
    EXPECT_EQ(pixel & 0xFF, 0u);
    // Alpha carries the green of the default white, so it is full.
    EXPECT_EQ(pixel >> 24, 0xFFu);
    h.device->SetVertexShader(nullptr);
    h.device->SetPixelShader(nullptr);
    h.device->SetVertexDeclaration(nullptr);
    decl->Release();
    ps->Release();
    vs->Release();
}

TEST(MeshShaders, ScreenAndPositionDeclarationsAndDrawCounters)
{
    CCheckedDevice h{8, 8};
    ASSERT_NE(h.device, nullptr);
    for (const D3DVERTEXELEMENT9* elements : {PPVERT::Decl, SIMPLEVERTEX::Decl})
    {
        IDirect3DVertexDeclaration9* decl = nullptr;
        ASSERT_EQ(h.device->CreateVertexDeclaration(elements, &decl), D3D_OK);
        decl->Release();
    }
    // A PPVERT quad over the whole 8 x 8 target, by Direct3D's pixel rule.
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(h.device->CreateVertexDeclaration(PPVERT::Decl, &decl), D3D_OK);
    // Direct3D 9 puts pixel centres at whole coordinates, so edges at -0.5 and 7.5 enclose centres
    // 0 to 7, exactly the eight columns and rows.
    const PPVERT quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0},
                            {7.5f, -0.5f, 0.5f, 1, 1, 0},
                            {-0.5f, 7.5f, 0.5f, 1, 0, 1},
                            {7.5f, 7.5f, 0.5f, 1, 1, 1}};
    // Black beforehand means white in two opposite corners can only come from the quad.
    h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    h.device->SetVertexDeclaration(decl);
    h.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    ASSERT_EQ(h.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PPVERT)), D3D_OK);
    EXPECT_EQ(ReadPixel(h.device, 0, 0), 0xFFFFFFFFu); // no texture: the diffuse white
    EXPECT_EQ(ReadPixel(h.device, 7, 7), 0xFFFFFFFFu);
    h.device->SetVertexDeclaration(nullptr);
    decl->Release();

    // The counters count into the library until pointed elsewhere.
    ASSERT_NE(triangles, nullptr);
    int ownTriangles = 0, ownVertices = 0;
    // The counters are global pointers, so they are put back before the locals they point to go
    // out of scope.
    int* const libraryTriangles = triangles;
    int* const libraryVertices = vertices;
    triangles = &ownTriangles;
    vertices = &ownVertices;
    // Successive calls add up: 2 + 10 = 12 triangles and 4 + 30 = 34 vertices.
    CountDraw(2, 4);
    CountDraw(10, 30);
    EXPECT_EQ(ownTriangles, 12);
    EXPECT_EQ(ownVertices, 34);
    triangles = libraryTriangles;
    vertices = libraryVertices;
}
