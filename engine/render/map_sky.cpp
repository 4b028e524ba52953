// The map's sky cube and light values, built while a map loads (after its
// file is parsed, before its entities): the sky cube from the six face
// images a sky script names, and the map light colour, the map ambient and
// the sun direction from the map's keys. A dedicated server builds no sky
// and keeps the colours in the file's own units.
//
// Sky selection: the map's "map_sky" script when it parses, with faces in
// D3DFMT_A16B16G16R16F; otherwise (no key, a missing file, a syntax error)
// the fallback script kFallbackSkyScript, with faces in D3DFMT_X8R8G8B8;
// when neither parses, the map has no sky (the scene pass then binds no
// texture). A face whose image cannot be loaded, or has a format the cube
// does not take, stays as the cube was created and is logged; the others
// are still built. The cube is a managed texture: it survives a device
// reset and is released by the level unload.
//
// A sky script holds six paths under the game root:
//   front "sky/day_front.png"   back ...   top ...   bottom ...   left ...   right ...
// Cube face (Direct3D order) and key: +X "left", -X "right", +Y "top",
// -Y "bottom", +Z "back", -Z "front". A face of a map sky whose image does
// not load and whose path ends in ".vtf" is read as a raw file of half
// texels (sky_faces.h).
#include "map_sky.h"

#include "Diagnostics.h"
#include "GamePaths.h"
#include "ScriptXP.h"
#include "d3dx9tex.h"
#include "engine.h"
#include "gamepath.h"
#include "logging.h"
#include "map_file.h"
#include "sky_faces.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr int kFaces = 6;
// The keys of the cube faces 0 to 5.
constexpr const char* kFaceKeys[kFaces] = {"left", "right", "top", "bottom", "back", "front"};

struct SSkyScript
{
    char faces[kFaces][kMapStringChars] = {};
};

// Parses a sky script at path (resolved under the game root); false when
// it cannot be read.
bool ParseSkyScript(const char* path, SSkyScript& script)
{
    CScriptXP parser;
    for (int f = 0; f < kFaces; ++f)
        parser.addGlobal(-1, kFaceKeys[f], script.faces[f], kMapStringChars, 1, "%s", "");
    return parser.Parse(path) == 0;
}

bool HasRawExtension(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    return dot && std::strcmp(dot, ".vtf") == 0;
}

// A raw face file into a locked face; false (logged) when it cannot be read
// whole.
bool ReadRawFace(const char* path, const SSkyFace& face)
{
    FILE* file = OpenGameFileA(path, "rb");
    if (!file)
        return false;
    std::vector<uint8_t> bytes(kRawFaceBytes);
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    if (FillRawHalfFace(bytes.data(), read, face))
        return true;
    LogPrintf(LogLevel::Warning, "LoadMap: the raw sky face %s holds %zu of its %zu bytes", path, read,
              kRawFaceBytes);
    return false;
}

// Face f of the cube from its file; mapSky picks the map sky's conversion
// (halves, raw files) over the fallback's (32-bit copies).
void FillFace(IDirect3DDevice9* device, IDirect3DCubeTexture9* cube, int f, const char* file, bool mapSky)
{
    if (!file[0])
    {
        LogPrintf(LogLevel::Warning, "LoadMap: the sky script names no \"%s\" face; it stays blank",
                  kFaceKeys[f]);
        return;
    }
    char path[MakeGlobalDirChars];
    MakeGlobalDirA(path, file);
    wchar_t widePath[MakeGlobalDirChars];
    size_t converted = 0;
    mbstowcs_s(&converted, widePath, path, _TRUNCATE);

    const D3DCUBEMAP_FACES cubeFace = D3DCUBEMAP_FACES(f);
    D3DLOCKED_RECT faceRect{};
    if (FAILED(cube->LockRect(cubeFace, 0, &faceRect, nullptr, 0)))
        return;
    const SSkyFace face{static_cast<uint8_t*>(faceRect.pBits), faceRect.Pitch};
    bool filled = false;
    IDirect3DTexture9* image = nullptr;
    if (path[0] && SUCCEEDED(D3DXCreateTextureFromFileW(device, widePath, &image)))
    {
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT imageRect{};
        if (SUCCEEDED(image->GetLevelDesc(0, &desc)) &&
            SUCCEEDED(image->LockRect(0, &imageRect, nullptr, D3DLOCK_READONLY)))
        {
            const SSkyImage source{static_cast<const uint8_t*>(imageRect.pBits), imageRect.Pitch, desc.Width,
                                   desc.Height, desc.Format};
            filled = mapSky ? FillHalfFloatFace(source, face) : FillColourFace(source, face);
            image->UnlockRect(0);
        }
        image->Release();
        if (!filled)
            LogPrintf(LogLevel::Warning, "LoadMap: the sky face %s has a format the sky does not take (%d)",
                      path, int(desc.Format));
    }
    else if (mapSky && HasRawExtension(path))
        filled = ReadRawFace(path, face);
    else
        LogPrintf(LogLevel::Warning, "LoadMap: the sky face \"%s\" cannot be loaded; it stays blank", file);
    cube->UnlockRect(cubeFace, 0);
}
} // namespace

D3DXVECTOR4 MapLightColour(const float raw[4])
{
    const float scale = 1.0f / 256.0f;
    const float intensity = raw[3] * scale;
    return D3DXVECTOR4(raw[0] * scale * intensity, raw[1] * scale * intensity, raw[2] * scale * intensity,
                       1.0f);
}

xVec3 SunDirection(float yawDegrees, float pitchDegrees)
{
    const double radians = 3.14159265358979323846 / 180.0;
    const double yaw = double(yawDegrees) * radians, pitch = double(pitchDegrees) * radians;
    double d[3] = {std::cos(pitch) * std::sin(yaw), -std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length != 0.0)
        for (double& v : d)
            v /= length;
    return xVec3(float(d[0]), float(d[1]), float(d[2]));
}

void CEngine::LoadMapSky(const MapFile& map)
{
    CRenderState& r = m_Render;
    ReleaseMapSky();
    if (m_nNetworkMode == NetworkMode::DedicatedServer)
    {
        r.m_vMapLight = D3DXVECTOR4(map.light[0], map.light[1], map.light[2], map.light[3]);
        r.m_vMapAmbient = D3DXVECTOR4(map.ambient[0], map.ambient[1], map.ambient[2], map.ambient[3]);
        return;
    }
    if (m_pDevice)
        r.m_pSkyboxTex = MakeSkyCube(map.sky);
    r.m_vMapLight = MapLightColour(map.light);
    r.m_vMapAmbient = MapLightColour(map.ambient);
    // Items 2 and 4 of map_light_dir; 1 and 3 are not used.
    r.m_vSunDirection = SunDirection(map.lightDir[1], map.lightDir[3]);
}

IDirect3DCubeTexture9* CEngine::MakeSkyCube(const char* mapSky)
{
    SSkyScript script;
    bool mapOwn = false;
    if (mapSky[0])
    {
        char path[MakeGlobalDirChars];
        MakeGlobalDirA(path, mapSky);
        mapOwn = path[0] && ParseSkyScript(path, script);
        if (!mapOwn)
            LogPrintf(LogLevel::Warning,
                      "LoadMap: the sky script \"%s\" cannot be read; the fallback sky stands in", mapSky);
    }
    if (!mapOwn)
    {
        script = SSkyScript();
        if (!ParseSkyScript(kFallbackSkyScript, script))
        {
            LogPrintf(LogLevel::Warning,
                      "LoadMap: the fallback sky script %s cannot be read; the map has no sky",
                      kFallbackSkyScript);
            return nullptr;
        }
    }

    IDirect3DDevice9* const m_pd3dDevice = m_pDevice;
    IDirect3DCubeTexture9* m_pSkyboxTex = nullptr;
    // The check names the call as written here (spaces included).
    // clang-format off
    const HRESULT made = mapOwn
        ? D3D_CHECK(m_pd3dDevice->CreateCubeTexture( SKYBOX_TEX_SIZE, 1, 0, D3DFMT_A16B16G16R16F, D3DPOOL_MANAGED, &m_pSkyboxTex, NULL ))
        : m_pd3dDevice->CreateCubeTexture(SKYBOX_TEX_SIZE, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &m_pSkyboxTex, nullptr);
    // clang-format on
    if (FAILED(made) || !m_pSkyboxTex)
    {
        MessageBoxW(nullptr, L"lipa ze skyboxem", L"asd", MB_OK);
        return nullptr;
    }
    for (int f = 0; f < kFaces; ++f)
        FillFace(m_pd3dDevice, m_pSkyboxTex, f, script.faces[f], mapOwn);
    return m_pSkyboxTex;
}

void CEngine::ReleaseMapSky()
{
    if (m_Render.m_pSkyboxTex)
        m_Render.m_pSkyboxTex->Release();
    m_Render.m_pSkyboxTex = nullptr;
}
