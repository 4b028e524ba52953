// Whole frames compared with reference images kept as text beside this
// file (tests/reference/*.ppm, plain "P3" PPM). A frame may differ from its
// reference by a small tolerance per channel, and in a few edge pixels.
// Run with ENGINE_UPDATE_REFERENCE=1 to write the frames as the new
// references (into the source tree), after checking them by eye.
#include "d3d9_test_util.h"
#include "d3dx9math.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
constexpr UINT kSize = 64;

std::string ReferencePath(const char* name)
{
    const char* source = std::getenv("ENGINE_SOURCE_DIR");
    return std::string(source ? source : ".") + "/platform/d3d9/tests/reference/" + name + ".ppm";
}

bool WritePPM(const std::string& path, const std::vector<uint32_t>& pixels, UINT width, UINT height)
{
    std::ofstream out(path);
    out << "P3\n" << width << " " << height << "\n255\n";
    for (UINT y = 0; y < height; ++y)
    {
        for (UINT x = 0; x < width; ++x)
        {
            const uint32_t c = pixels[size_t(y) * width + x];
            out << ((c >> 16) & 0xFF) << " " << ((c >> 8) & 0xFF) << " " << (c & 0xFF) << (x + 1 < width ? " " : "");
        }
        out << "\n";
    }
    return bool(out);
}

// 0xFFRRGGBB pixels, empty when the file is missing or not a P3 of that size.
std::vector<uint32_t> ReadPPM(const std::string& path, UINT width, UINT height)
{
    std::ifstream in(path);
    std::string magic;
    UINT w = 0, h = 0, maxValue = 0;
    in >> magic >> w >> h >> maxValue;
    std::vector<uint32_t> pixels;
    if (!in || magic != "P3" || w != width || h != height || maxValue != 255)
        return pixels;
    pixels.resize(size_t(w) * h);
    for (uint32_t& p : pixels)
    {
        UINT r = 0, g = 0, b = 0;
        in >> r >> g >> b;
        p = 0xFF000000u | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
    }
    if (!in)
        pixels.clear();
    return pixels;
}

void CompareWithReference(const char* name, const std::vector<uint32_t>& frame)
{
    const std::string path = ReferencePath(name);
    if (std::getenv("ENGINE_UPDATE_REFERENCE"))
    {
        ASSERT_TRUE(WritePPM(path, frame, kSize, kSize)) << path;
        return;
    }
    const std::vector<uint32_t> reference = ReadPPM(path, kSize, kSize);
    ASSERT_EQ(reference.size(), frame.size()) << "cannot read " << path;
    constexpr int kTolerance = 3;
    size_t off = 0;
    for (size_t i = 0; i < frame.size(); ++i)
        for (int shift : {16, 8, 0})
            if (std::abs(int((frame[i] >> shift) & 0xFF) - int((reference[i] >> shift) & 0xFF)) > kTolerance)
            {
                ++off;
                break;
            }
    // Edge pixels may fall either way; anything more is a changed frame.
    EXPECT_LE(off, frame.size() / 200) << name << ": " << off << " pixels differ; the frame is written to "
                                       << name << ".ppm in the test's folder";
    if (off > frame.size() / 200)
        WritePPM(std::string(name) + ".ppm", frame, kSize, kSize);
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
    ASSERT_EQ(h.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(cube.size() / 3), cube.data(), sizeof(SColourVertex)),
              D3D_OK);

    // A 4x4 checker over the top-left quarter, blended at half strength.
    IDirect3DTexture9* checker = nullptr;
    ASSERT_EQ(h.device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &checker, nullptr), D3D_OK);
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

    CompareWithReference("cube_under_quad", ReadBackBuffer(h.device));

    h.device->SetTexture(0, nullptr);
    h.device->SetVertexDeclaration(nullptr);
    checker->Release();
    decl->Release();
    vs->Release();
    ps->Release();
}
