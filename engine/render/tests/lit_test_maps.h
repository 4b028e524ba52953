// Small maps for the shadow and scene-pass tests, written into a scratch
// game root (the working folder) with the shipped shaders and no-shadow
// cube: boxes and quads of brush geometry in engine coordinates, lights,
// one-colour textures and their materials, and the fixture that starts a
// map, places the camera and reads pixels back.
#pragma once

#include "CBaseLight.h"
#include "render_test_support.h"
#include "shader_table.h"
#include "test_images.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace lit_test
{
// One face of brush geometry in the map's own frame (z up): four corners
// counter-clockwise around the outward normal, as the map files give them.
inline std::string MapFace(const xVec3 (&corners)[4], const xVec3& normal, const char* material)
{
    std::string text = "brush\n{\n";
    char line[256];
    const float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i)
    {
        std::snprintf(line, sizeof line, "\tvertices\t%g %g %g\t%g %g %g\t%g %g\t%d\t255 255 255 255\n",
                      corners[i].x, corners[i].y, corners[i].z, normal.x, normal.y, normal.z, u[i], v[i], i);
        text += line;
    }
    text += std::string("\ttriangles\n\t{\n\t\tmaterial\t\"") + material +
            "\"\n\t\tindices\t0 2 1\n\t\tindices\t0 3 2\n\t}\n}\n";
    return text;
}

// The map's frame of an engine point: the engine's y is the map's z.
inline xVec3 ToMap(const xVec3& p)
{
    return xVec3(p.x, p.z, p.y);
}

// An axis-aligned box brush (engine coordinates) with its faces facing
// out. A quad (lo and hi equal on one axis) gives that face alone, facing
// the positive side of the axis.
inline std::string Box(const xVec3& lo, const xVec3& hi, const char* material)
{
    const xVec3 mapLo = ToMap(lo), mapHi = ToMap(hi);
    std::string text;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 1; side >= 0; --side)
        {
            bool degenerate = side == 0 && mapLo[axis] == mapHi[axis];
            for (int k = 0; k < 3; ++k)
                degenerate |= k != axis && mapLo[k] == mapHi[k];
            if (degenerate)
                continue;
            // (a, b, axis) is a right-handed frame: corners (0, 0), (1, 0),
            // (1, 1), (0, 1) in (a, b) go counter-clockwise around +axis.
            const int a = (axis + 1) % 3, b = (axis + 2) % 3;
            xVec3 n(0, 0, 0), c[4];
            n[axis] = side ? 1.0f : -1.0f;
            const bool sa[4] = {false, true, true, false}, sb[4] = {false, false, true, true};
            for (int i = 0; i < 4; ++i)
            {
                c[i][axis] = side ? mapHi[axis] : mapLo[axis];
                c[i][a] = sa[i] ? mapHi[a] : mapLo[a];
                c[i][b] = sb[i] ? mapHi[b] : mapLo[b];
            }
            if (!side)
                std::swap(c[1], c[3]);
            text += MapFace(c, n, material);
        }
    return text;
}

// A quad of half size h facing up at height y, centred on (x, z).
inline std::string Floor(float x, float z, float h, float y, const char* material)
{
    return Box(xVec3(x - h, y, z - h), xVec3(x + h, y, z + h), material);
}

inline std::string Entity(const char* cls, const std::string& keys, const std::string& body = "")
{
    return std::string("entity\n{\n\t") + cls + "\n" + keys + body + "}\n";
}

inline std::string Key(const char* key, const std::string& value)
{
    return std::string("\tkeyvalues\t") + key + "\t\"" + value + "\"\n";
}

inline std::string Light(const char* name, const xVec3& at, const char* colour, const std::string& extra = "")
{
    char origin[96];
    std::snprintf(origin, sizeof origin, "%g %g %g", at.x, at.y, at.z);
    return Entity("light", Key("name", name) + Key("origin", origin) + Key("light_color", colour) + extra);
}

inline int Red(uint32_t c)
{
    return int((c >> 16) & 0xFF);
}
inline int Green(uint32_t c)
{
    return int((c >> 8) & 0xFF);
}
inline int Blue(uint32_t c)
{
    return int(c & 0xFF);
}

// The texels of an R32F render target (width x height), rows top-down;
// empty when it cannot be read.
inline std::vector<float> ReadFloatTarget(IDirect3DDevice9* device, IDirect3DSurface9* target, UINT width,
                                          UINT height)
{
    std::vector<float> texels;
    IDirect3DSurface9* copy = nullptr;
    if (!target || FAILED(device->CreateOffscreenPlainSurface(width, height, D3DFMT_R32F, D3DPOOL_SYSTEMMEM,
                                                              &copy, nullptr)))
        return texels;
    D3DLOCKED_RECT rect{};
    if (SUCCEEDED(device->GetRenderTargetData(target, copy)) &&
        SUCCEEDED(copy->LockRect(&rect, nullptr, D3DLOCK_READONLY)))
    {
        for (UINT y = 0; y < height; ++y)
        {
            const auto* row = reinterpret_cast<const float*>(static_cast<const uint8_t*>(rect.pBits) +
                                                             size_t(y) * size_t(rect.Pitch));
            texels.insert(texels.end(), row, row + width);
        }
        copy->UnlockRect();
    }
    copy->Release();
    return texels;
}

// Texel (x, y) of a face of a lockable R32F cube (a light's baked cube);
// NaN when it cannot be read.
inline float CubeTexel(IDirect3DCubeTexture9* cube, int face, UINT x, UINT y)
{
    D3DLOCKED_RECT rect{};
    if (!cube || FAILED(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &rect, nullptr, D3DLOCK_READONLY)))
        return NAN;
    const float texel = reinterpret_cast<const float*>(static_cast<const uint8_t*>(rect.pBits) +
                                                       size_t(y) * size_t(rect.Pitch))[x];
    cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    return texel;
}

// A scratch game root with the shipped shaders and no-shadow cube, grey
// and white textures (materials test/grey and test/white, which name no
// shaders), and a map started on a 96 x 72 back buffer.
class LitFixture : public RenderFixture
{
  protected:
    static constexpr UINT kWidth = 96, kHeight = 72;
    UINT m_nWidth = kWidth, m_nHeight = kHeight;

    void SetUp() override
    {
        UseWorkingFolderAsRoot();
        const std::string shipped = std::getenv("ENGINE_TEST_GAME_ROOT");
        std::vector<std::string> files = {"engine/dev/noshadow.dds", "engine/tools/error.mdl"};
        // Every shader file, the parts that the shaders include among them.
        for (const auto& entry : std::filesystem::directory_iterator(shipped + "/engine/shaders"))
            files.push_back("engine/shaders/" + entry.path().filename().string());
        for (const std::string& file : files)
        {
            const std::string text = ReadWholeFile(shipped + "/" + file);
            if (!text.empty())
                WriteFileText(file, text);
        }
        WriteFileText("test/grey.bmp", SolidBmp(4, 4, 0xC0C0C0));
        WriteFileText("test/grey.m", "texture 0 test/grey.bmp\n");
        WriteFileText("test/white.bmp", SolidBmp(4, 4, 0xFFFFFF));
        WriteFileText("test/white.m", "texture 0 test/white.bmp\n");
        SetConsoleLine(L"time 1");
        SetConsoleLine(L"render_mode 2");
    }
    // The map's keys and entities, with an entity named "view" so that the
    // game module makes no free camera: the tests place it.
    void Start(const std::string& map)
    {
        WriteFileText("maps/lit.mapa", map + Entity("info_target", Key("name", "view")));
        MakeEngine(SRenderOptions{m_nWidth, m_nHeight});
        engine->StartRenderer();
        engine->StartLocalGame("maps/lit.mapa");
        ASSERT_EQ(engine->GetState(), EngineState::Running);
    }
    CBaseLight* LightNamed(const char* name)
    {
        return dynamic_cast<CBaseLight*>(engine->FindEntityByName(name, nullptr));
    }
};
} // namespace lit_test
