// Whole frames compared with reference images kept as text beside this
// file (tests/reference/*.ppm, plain "P3" PPM). A frame may differ from its
// reference by a small tolerance per channel, and in a few edge pixels.
// Run with ENGINE_UPDATE_REFERENCE=1 to write the frames as the new
// references (into the source tree), after checking them by eye.
#include "d3d9_test_util.h"
#include "reference_check.h"
#include "d3dx9math.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
constexpr UINT kSize = 64;

std::string ReferencePath(const char* name)
{
    const char* source = std::getenv("ENGINE_SOURCE_DIR");
    return std::string(source ? source : ".") + "/platform/d3d9/tests/reference/" + name + ".ppm";
}

void CompareFrame(const char* name, const std::vector<uint32_t>& frame)
{
    CompareWithReference(ReferencePath(name), name, frame, kSize, kSize);
}

struct SColourVertex
{
    float x, y, z;
    D3DCOLOR colour;
};
static_assert(sizeof(SColourVertex) == 16);

// A cube of side 2 around the origin, one colour per face, each face wound
// clockwise as seen from outside (Direct3D's front faces).
std::vector<SColourVertex> Cube()
{
    const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const D3DCOLOR colours[6] = {0xFFE04040, 0xFF40E040, 0xFF4040E0, 0xFFE0E040, 0xFF40E0E0, 0xFFE040E0};
    std::vector<SColourVertex> out;
    for (int f = 0; f < 6; ++f)
    {
        const D3DXVECTOR3 n(normals[f][0], normals[f][1], normals[f][2]);
        const D3DXVECTOR3 d = -n; // looking at the face from outside
        const D3DXVECTOR3 up = n.y != 0 ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(0, 1, 0);
        D3DXVECTOR3 right;
        D3DXVec3Cross(&right, &up, &d);
        const D3DXVECTOR3 corners[4] = {n - right + up, n + right + up, n + right - up, n - right - up};
        for (int i : {0, 1, 2, 0, 2, 3})
            out.push_back({corners[i].x, corners[i].y, corners[i].z, colours[f]});
    }
    return out;
}
} // namespace

// A lit-looking cube seen from above and to the side (matrices by D3DX,
// depth test, back faces culled in Direct3D's winding), under a half
// transparent checkered pre-transformed quad.
TEST(D3D9Reference, CubeUnderABlendedQuad)
{
    SHeadlessDevice h(kSize, kSize);
    ASSERT_NE(h.device, nullptr);
    IDirect3DVertexShader9* vs = MakeVertexShader(h.device, R"(
void main() {
    vec4 p = vec4(in_Position.xyz, 1.0);
    gl_Position = vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3]));
    out_Color0 = in_Color0;
})");
    IDirect3DPixelShader9* ps = MakePixelShader(h.device, "void main() { out_Color = in_Color0; }");
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(h.device->CreateVertexDeclaration(elements, &decl), D3D_OK);

    D3DXMATRIX world, view, projection, wvp, rows;
    D3DXMatrixRotationY(&world, 0.5f);
    const D3DXVECTOR3 eye(0.0f, 2.5f, -4.5f), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 1.0f, 0.5f, 20.0f);
    D3DXMatrixMultiply(&wvp, &world, &view);
    D3DXMatrixMultiply(&wvp, &wvp, &projection);
    D3DXMatrixTranspose(&rows, &wvp); // the shader dots with rows

    h.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
    h.device->BeginScene();
    h.device->SetVertexDeclaration(decl);
    h.device->SetVertexShader(vs);
    h.device->SetPixelShader(ps);
    h.device->SetVertexShaderConstantF(0, &rows._11, 4);
    h.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    const std::vector<SColourVertex> cube = Cube();
    ASSERT_EQ(h.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(cube.size() / 3), cube.data(),
                                        sizeof(SColourVertex)),
              D3D_OK);

    // A 4x4 checker over the top-left quarter, blended at half strength.
    IDirect3DTexture9* checker = nullptr;
    ASSERT_EQ(h.device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &checker, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(checker->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] =
                (x + y) % 2 ? 0x80FFFFFFu : 0x80000000u;
    checker->UnlockRect(0);
    h.device->SetVertexShader(nullptr);
    h.device->SetPixelShader(nullptr);
    h.device->SetTexture(0, checker);
    h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    h.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    h.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    h.device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    struct SQuadVertex
    {
        float x, y, z, rhw;
        D3DCOLOR diffuse;
        float u, v;
    };
    static_assert(sizeof(SQuadVertex) == 28);
    const SQuadVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                                 {23.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                                 {-0.5f, 23.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                                 {23.5f, 23.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
    h.device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    h.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(h.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SQuadVertex)), D3D_OK);
    h.device->EndScene();

    CompareFrame("cube_under_quad", ReadBackBuffer(h.device));

    h.device->SetTexture(0, nullptr);
    h.device->SetVertexDeclaration(nullptr);
    checker->Release();
    decl->Release();
    vs->Release();
    ps->Release();
}
