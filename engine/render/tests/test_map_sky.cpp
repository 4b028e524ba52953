// The map's sky cube and light values: the colours and the sun direction
// from a map's keys and their defaults, a map's own sky with one face of
// each kind (larger and smaller images, a format the cube does not take, a
// missing file, float texels, a raw file), the fallback sky and no sky,
// the shipped fallback, a dedicated server, a device reset mid-map and the
// release at unload; and the face filling on memory.
#include "d3dx9math.h"
#include "map_sky.h"
#include "render_test_support.h"
#include "sky_faces.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr UINT kEdge = SKYBOX_TEX_SIZE;

void Put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char(v >> (8 * i)));
}

// A one-level DDS image of a device format, texel(x, y) giving each
// texel's bytes as they lie in memory.
std::string MakeDDS(uint32_t width, uint32_t height, D3DFORMAT format,
                    const std::function<std::string(uint32_t, uint32_t)>& texel)
{
    const bool fourCC = format == D3DFMT_A32B32G32R32F;
    const uint32_t bits = format == D3DFMT_R5G6B5 ? 16 : format == D3DFMT_A32B32G32R32F ? 128 : 32;
    std::string out;
    Put32(out, 0x20534444); // "DDS "
    Put32(out, 124);
    Put32(out, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);
    Put32(out, height);
    Put32(out, width);
    Put32(out, width * bits / 8);
    Put32(out, 0);
    Put32(out, 1);
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);
    Put32(out, 32);
    Put32(out, fourCC ? 0x4 : format == D3DFMT_A8R8G8B8 ? 0x41 : 0x40);
    Put32(out, fourCC ? uint32_t(format) : 0);
    Put32(out, fourCC ? 0 : bits);
    const bool wide = bits == 32;
    Put32(out, fourCC ? 0 : wide ? 0x00FF0000 : 0xF800);
    Put32(out, fourCC ? 0 : wide ? 0x0000FF00 : 0x07E0);
    Put32(out, fourCC ? 0 : wide ? 0x000000FF : 0x001F);
    Put32(out, format == D3DFMT_A8R8G8B8 ? 0xFF000000 : 0);
    Put32(out, 0x1000);
    for (int i = 0; i < 4; ++i)
        Put32(out, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            out += texel(x, y);
    return out;
}

std::string Argb(uint32_t argb)
{
    std::string out;
    Put32(out, argb);
    return out;
}

// An 8-bit texel that names its own position: blue and green the low bytes
// of x and y, red their high bits.
uint32_t PositionColour(uint32_t x, uint32_t y)
{
    return 0xFF000000u | ((x >> 8) | (y >> 8) << 4) << 16 | (y & 0xFF) << 8 | (x & 0xFF);
}

uint16_t Half(float value)
{
    D3DXFLOAT16 half;
    D3DXFloat32To16Array(&half, &value, 1);
    return half.value;
}

// The halves of an 8-bit colour as a map sky's face holds them: red,
// green, blue, alpha.
std::vector<uint16_t> HalvesOf(uint32_t argb)
{
    return {Half(float((argb >> 16) & 0xFF) / 255.0f), Half(float((argb >> 8) & 0xFF) / 255.0f),
            Half(float(argb & 0xFF) / 255.0f), Half(float(argb >> 24) / 255.0f)};
}

// A face's texels as raw words: four halves (map sky) or one 32-bit word
// (fallback) per texel.
template <typename Word> std::vector<Word> ReadFace(IDirect3DCubeTexture9* cube, int face)
{
    const size_t perTexel = sizeof(Word) == 2 ? 4 : 1;
    std::vector<Word> words;
    D3DLOCKED_RECT rect{};
    if (FAILED(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &rect, nullptr, D3DLOCK_READONLY)))
        return words;
    words.resize(size_t(kEdge) * kEdge * perTexel);
    for (UINT y = 0; y < kEdge; ++y)
        std::memcpy(&words[size_t(y) * kEdge * perTexel],
                    static_cast<const uint8_t*>(rect.pBits) + y * rect.Pitch,
                    kEdge * perTexel * sizeof(Word));
    cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    return words;
}

std::vector<uint16_t> TexelHalves(const std::vector<uint16_t>& face, UINT x, UINT y)
{
    const size_t at = (size_t(y) * kEdge + x) * 4;
    return std::vector<uint16_t>(face.begin() + long(at), face.begin() + long(at) + 4);
}

bool AllZero(const std::vector<uint16_t>& face)
{
    for (uint16_t v : face)
        if (v != 0)
            return false;
    return !face.empty();
}

void ExpectVector(const D3DXVECTOR4& got, float x, float y, float z, float w, const char* what)
{
    EXPECT_FLOAT_EQ(got.x, x) << what;
    EXPECT_FLOAT_EQ(got.y, y) << what;
    EXPECT_FLOAT_EQ(got.z, z) << what;
    EXPECT_FLOAT_EQ(got.w, w) << what;
}

D3DFORMAT CubeFormat(IDirect3DCubeTexture9* cube)
{
    D3DSURFACE_DESC desc{};
    cube->GetLevelDesc(0, &desc);
    return desc.Format;
}

// A raw face file whose texel i holds i in its first four bytes.
std::string RawFaceFile(size_t bytes = kRawFaceBytes)
{
    std::string file(bytes, '\0');
    for (size_t i = 0; kRawFaceHeaderBytes + 8 * i + 8 <= bytes; ++i)
        std::memcpy(&file[kRawFaceHeaderBytes + 8 * i], &i, 4);
    return file;
}
} // namespace

class MapSky : public RenderFixture
{
  protected:
    void SetUp() override
    {
        UseWorkingFolderAsRoot();
        std::remove("engine/dev/skybox/sky_.txt");
        MakeEngine();
    }
    // A map of no entities with the given keys, loaded as a local game.
    void LoadMap(const std::string& keys)
    {
        WriteFileText("maps/sky.mapa", keys + "\n");
        engine->StartLocalGame("maps/sky.mapa");
        ASSERT_EQ(engine->GetState(), EngineState::Running);
    }
    void WriteFallbackSky()
    {
        WriteFileText("sky/fallback.dds",
                      MakeDDS(2, 2, D3DFMT_X8R8G8B8,
                              [](uint32_t x, uint32_t y) { return Argb(0xFF102030u + x + 4 * y); }));
        WriteFileText("engine/dev/skybox/sky_.txt", "front sky/fallback.dds\nback sky/fallback.dds\n"
                                                    "left sky/fallback.dds\nright sky/fallback.dds\n"
                                                    "top sky/fallback.dds\nbottom sky/fallback.dds\n");
    }
};

// The colours are the file's colour times its intensity (units of 1/256)
// with alpha 1; the sun travels along Ry(yaw) Rx(pitch) (0, 0, 1).
TEST_F(MapSky, LightValuesFromTheMapAndTheirDefaults)
{
    struct SCase
    {
        const char* keys;
        float light[4], ambient[4], sun[3];
    };
    const SCase cases[] = {
        {"",
         {0.96875f, 0.96875f, 0.84765625f, 1},
         {0.390625f, 0.390625f, 0.390625f, 1},
         {0.2120f, -0.5736f, -0.7912f}},
        {"map_light 256 256 256 128\nmap_ambient 512 0 256 256\nmap_light_dir 7 90 7 0",
         {0.5f, 0.5f, 0.5f, 1},
         {2, 0, 1, 1},
         {1, 0, 0}},
        {"map_light_dir 0 0 0 90\nmap_ambient 0 0 0 0",
         {0.96875f, 0.96875f, 0.84765625f, 1},
         {0, 0, 0, 1},
         {0, -1, 0}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.keys);
        LoadMap(c.keys);
        const CRenderState& r = State();
        ExpectVector(r.m_vMapLight, c.light[0], c.light[1], c.light[2], c.light[3], "light");
        ExpectVector(r.m_vMapAmbient, c.ambient[0], c.ambient[1], c.ambient[2], c.ambient[3], "ambient");
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(r.m_vSunDirection[i], c.sun[i], 1e-4f) << i;
        engine->EndLocalGame();
    }
    const xVec3 none = SunDirection(0.0f, 0.0f);
    EXPECT_EQ(none.z, 1.0f);
}

// One map sky, one face of each kind: every face is built on its own, the
// key of each is its cube face, and what cannot be used stays blank.
TEST_F(MapSky, MapSkyBuildsEachFaceFromItsKey)
{
    WriteFileText("sky/large.dds",
                  MakeDDS(1024, 1024, D3DFMT_A8R8G8B8,
                          [](uint32_t x, uint32_t y) { return Argb(PositionColour(x, y)); }));
    WriteFileText("sky/small.dds",
                  MakeDDS(256, 256, D3DFMT_A8R8G8B8,
                          [](uint32_t x, uint32_t y) { return Argb(PositionColour(x, y)); }));
    WriteFileText("sky/rgb565.dds", MakeDDS(4, 4, D3DFMT_R5G6B5,
                                            [](uint32_t, uint32_t) { return std::string("\xFF\xFF", 2); }));
    WriteFileText("sky/float.dds", MakeDDS(2, 1, D3DFMT_A32B32G32R32F,
                                           [](uint32_t x, uint32_t)
                                           {
                                               const float v[4] = {x ? 1e6f : 0.25f, 2.0f, -1.5f, 1.0f};
                                               return std::string(reinterpret_cast<const char*>(v),
                                                                  sizeof(v));
                                           }));
    WriteFileText("sky/raw.vtf", RawFaceFile());
    WriteFileText("sky/day.txt", "// a day\nleft sky/large.dds\nright \"sky/small.dds\"\ntop sky/rgb565.dds\n"
                                 "bottom sky/missing.png\nback sky/float.dds\nfront sky/raw.vtf\n");
    CCapturedLog log;
    LoadMap("map_sky sky/day.txt");
    IDirect3DCubeTexture9* cube = State().m_pSkyboxTex;
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(CubeFormat(cube), D3DFMT_A16B16G16R16F);
    D3DSURFACE_DESC desc{};
    cube->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, kEdge);
    EXPECT_EQ(cube->GetLevelCount(), 1u);

    // +X "left": 1024 x 1024, every second texel of every second row.
    const std::vector<uint16_t> left = ReadFace<uint16_t>(cube, 0);
    // -X "right": 256 x 256, each texel over 2 x 2.
    const std::vector<uint16_t> right = ReadFace<uint16_t>(cube, 1);
    for (const auto& [x, y] :
         std::vector<std::pair<UINT, UINT>>{{0, 0}, {1, 0}, {300, 17}, {511, 511}, {128, 401}})
    {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_EQ(TexelHalves(left, x, y), HalvesOf(PositionColour(2 * x, 2 * y)));
        EXPECT_EQ(TexelHalves(right, x, y), HalvesOf(PositionColour(x / 2, y / 2)));
    }
    // +Y "top" has a format the cube does not take, -Y "bottom" no file.
    EXPECT_TRUE(AllZero(ReadFace<uint16_t>(cube, 2)));
    EXPECT_TRUE(AllZero(ReadFace<uint16_t>(cube, 3)));
    // +Z "back": float texels, nearest of a 2 x 1 image.
    const std::vector<uint16_t> back = ReadFace<uint16_t>(cube, 4);
    EXPECT_EQ(TexelHalves(back, 0, 300),
              (std::vector<uint16_t>{Half(0.25f), Half(2.0f), Half(-1.5f), Half(1.0f)}));
    EXPECT_EQ(TexelHalves(back, 256, 0)[0], 0x7C00u) << "beyond the half range: infinite";
    // -Z "front": the raw file, face texel (r, c) from file texel (r, 2c).
    const std::vector<uint16_t> front = ReadFace<uint16_t>(cube, 5);
    for (const auto& [r, c] : std::vector<std::pair<UINT, UINT>>{{0, 0}, {0, 300}, {7, 511}})
    {
        uint32_t index = 0;
        std::memcpy(&index, &TexelHalves(front, c, r)[0], 4);
        EXPECT_EQ(index, r * kRawFaceWidth + 2 * c) << r << "," << c;
    }
    const std::string text = log.Text();
    EXPECT_NE(text.find("sky/rgb565.dds has a format the sky does not take"), std::string::npos);
    EXPECT_NE(text.find("the sky face \"sky/missing.png\" cannot be loaded"), std::string::npos);
}

// A map without a usable sky script of its own gets the fallback sky, an
// X8R8G8B8 cube of 32-bit copies; when the fallback cannot be read either,
// the map has no sky. The light values are built all the same.
TEST_F(MapSky, FallbackSkyAndNoSky)
{
    WriteFileText("sky/broken.txt", "left { sky/fallback.dds\n");
    struct SCase
    {
        const char* keys;
        bool fallbackPresent;
        const char* logged;
    };
    const SCase cases[] = {
        {"", true, nullptr},
        {"map_sky sky/none.txt", true,
         "the sky script \"sky/none.txt\" cannot be read; the fallback sky stands in"},
        {"map_sky sky/broken.txt", true, "the sky script \"sky/broken.txt\" cannot be read"},
        {"map_sky sky/none.txt", false, "the fallback sky script /engine/dev/skybox/sky_.txt cannot be read"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.keys);
        if (c.fallbackPresent)
            WriteFallbackSky();
        else
            std::remove("engine/dev/skybox/sky_.txt");
        CCapturedLog log;
        LoadMap(c.keys);
        IDirect3DCubeTexture9* cube = State().m_pSkyboxTex;
        if (c.fallbackPresent)
        {
            ASSERT_NE(cube, nullptr);
            EXPECT_EQ(CubeFormat(cube), D3DFMT_X8R8G8B8);
            for (int f = 0; f < 6; ++f)
            {
                const std::vector<uint32_t> face = ReadFace<uint32_t>(cube, f);
                ASSERT_EQ(face.size(), size_t(kEdge) * kEdge);
                EXPECT_EQ(face[0], 0xFF102030u);
                EXPECT_EQ(face[size_t(kEdge - 1) * kEdge + kEdge - 1], 0xFF102035u);
            }
        }
        else
            EXPECT_EQ(cube, nullptr);
        EXPECT_FLOAT_EQ(State().m_vMapLight.x, 0.96875f);
        if (c.logged)
        {
            EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
        }
        engine->EndLocalGame();
        EXPECT_EQ(State().m_pSkyboxTex, nullptr) << "released by the unload";
    }
}

// The shipped game root: the test map has no sky of its own and shows the
// made fallback sky, blue above and darker below the horizon.
TEST_F(MapSky, ShippedMapShowsTheFallbackSky)
{
    UseShippedRoot();
    StartTestMap();
    IDirect3DCubeTexture9* cube = State().m_pSkyboxTex;
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(CubeFormat(cube), D3DFMT_X8R8G8B8);
    const uint32_t top = ReadFace<uint32_t>(cube, 2)[size_t(kEdge / 2) * kEdge + kEdge / 2];
    const uint32_t bottom = ReadFace<uint32_t>(cube, 3)[size_t(kEdge / 2) * kEdge + kEdge / 2];
    EXPECT_GT(top & 0xFF, (top >> 16) & 0xFF) << std::hex << top << " is blue";
    EXPECT_LT(bottom & 0xFF, top & 0xFF) << std::hex << bottom;
}

// A dedicated server builds no sky and keeps the file's own units.
TEST_F(MapSky, DedicatedServerKeepsTheRawValues)
{
    WriteFallbackSky();
    WriteFileText("maps/sky.mapa", "map_light 100 200 300 400\n");
    ServerParams params{};
    std::strcpy(params.map, "maps/sky.mapa");
    params.maxClients = 1;
    params.tickInterval = 0.05;
    engine->StartServer(&params);
    ASSERT_EQ(engine->GetState(), EngineState::Running);
    EXPECT_EQ(State().m_pSkyboxTex, nullptr);
    ExpectVector(State().m_vMapLight, 100, 200, 300, 400, "light");
    ExpectVector(State().m_vMapAmbient, 100, 100, 100, 256, "ambient");
    engine->StopServer();
}

// The sky cube is a managed texture: a device loss and reset mid-map keep
// it and its faces, and the light values; the unload releases it (the
// checked device sees nothing outstanding at its end).
TEST_F(MapSky, DeviceResetMidMapKeepsTheSky)
{
    WriteFallbackSky();
    LoadMap("map_light 256 0 0 256");
    IDirect3DCubeTexture9* cube = State().m_pSkyboxTex;
    ASSERT_NE(cube, nullptr);
    const std::vector<uint32_t> before = ReadFace<uint32_t>(cube, 4);
    engine->OnLostDevice();
    device->device->SetTexture(7, nullptr); // the noise material's stage
    D3DPRESENT_PARAMETERS pp = HeadlessPresentParameters(64, 48);
    ASSERT_EQ(device->device->Reset(&pp), D3D_OK);
    engine->OnResetDevice();
    EXPECT_EQ(State().m_pSkyboxTex, cube);
    EXPECT_EQ(ReadFace<uint32_t>(cube, 4), before);
    ExpectVector(State().m_vMapLight, 1, 0, 0, 1, "light");
    engine->EndLocalGame();
    EXPECT_EQ(State().m_pSkyboxTex, nullptr);
}

// Face filling on memory.
class SkyFaces : public ::testing::Test
{
  protected:
    std::vector<uint8_t> face = std::vector<uint8_t>(size_t(kEdge) * kEdge * 8, 0xAB);
    SSkyFace Target() { return SSkyFace{face.data(), int(kEdge * 8)}; }
    std::vector<uint16_t> Texel(UINT x, UINT y) const
    {
        std::vector<uint16_t> halves(4);
        std::memcpy(halves.data(), &face[(size_t(y) * kEdge + x) * 8], 8);
        return halves;
    }
};

// Regression: an 8-bit image's bytes (blue, green, red, alpha in memory)
// went into the half face (red, green, blue, alpha) in memory order, so a
// map sky showed red and blue swapped. Without an alpha channel the face
// is opaque.
TEST_F(SkyFaces, EightBitImageKeepsItsChannels)
{
    const uint32_t texels[2] = {0x80FF4000u, 0x00FF4000u};
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8})
    {
        SCOPED_TRACE(int(format));
        const SSkyImage image{
            reinterpret_cast<const uint8_t*>(format == D3DFMT_A8R8G8B8 ? &texels[0] : &texels[1]), 4, 1, 1,
            format};
        ASSERT_TRUE(FillHalfFloatFace(image, Target()));
        const std::vector<uint16_t> expected = {Half(1.0f), Half(64.0f / 255.0f), Half(0.0f),
                                                Half(format == D3DFMT_A8R8G8B8 ? 128.0f / 255.0f : 1.0f)};
        EXPECT_EQ(Texel(0, 0), expected);
        EXPECT_EQ(Texel(511, 511), expected);
    }
}

// Regression: a float beyond the half range became the bit pattern 0x7FFF,
// which is not a number; it is infinite, with its sign.
TEST_F(SkyFaces, FloatBeyondTheHalfRangeIsInfinite)
{
    const float texel[4] = {65536.0f, -1e30f, 65504.0f, std::ldexp(1.0f, -20)};
    const SSkyImage image{reinterpret_cast<const uint8_t*>(texel), 16, 1, 1, D3DFMT_A32B32G32R32F};
    ASSERT_TRUE(FillHalfFloatFace(image, Target()));
    EXPECT_EQ(Texel(3, 9), (std::vector<uint16_t>{0x7C00, 0xFC00, 0x7BFF, 0x0010}));
}

// Regression: the raw file's texel for face texel (r, c) was r * 512 + 2c,
// so the second half of each face row came from the next file row (and
// odd rows began mid-row); it is r * 1024 + 2c. A short file is refused
// whole instead of leaving unread bytes in the face.
TEST_F(SkyFaces, RawFileRowsStayInTheirRow)
{
    const std::string file = RawFaceFile();
    ASSERT_TRUE(FillRawHalfFace(reinterpret_cast<const uint8_t*>(file.data()), file.size(), Target()));
    for (const auto& [r, c] :
         std::vector<std::pair<UINT, UINT>>{{0, 255}, {0, 256}, {1, 0}, {1, 511}, {511, 511}})
    {
        uint32_t index = 0;
        std::memcpy(&index, &face[(size_t(r) * kEdge + c) * 8], 4);
        EXPECT_EQ(index, r * kRawFaceWidth + 2 * c) << r << "," << c;
    }
    std::fill(face.begin(), face.end(), uint8_t(0xAB));
    EXPECT_FALSE(FillRawHalfFace(reinterpret_cast<const uint8_t*>(file.data()), file.size() - 1, Target()));
    EXPECT_EQ(face[0], 0xAB);
}

// Formats other than the 8-bit colours and four floats leave the face; the
// fallback copies only 8-bit colours, as 32-bit words.
TEST_F(SkyFaces, FormatsEachFaceTakes)
{
    const uint32_t texel[4] = {0xFF204060u, 0, 0, 0};
    const auto* bits = reinterpret_cast<const uint8_t*>(texel);
    for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_A16B16G16R16F, D3DFMT_L8, D3DFMT_UNKNOWN})
    {
        EXPECT_FALSE(FillHalfFloatFace(SSkyImage{bits, 16, 1, 1, format}, Target())) << int(format);
        EXPECT_FALSE(FillColourFace(SSkyImage{bits, 16, 1, 1, format}, Target())) << int(format);
    }
    EXPECT_FALSE(FillColourFace(SSkyImage{bits, 16, 1, 1, D3DFMT_A32B32G32R32F}, Target()));
    EXPECT_FALSE(FillHalfFloatFace(SSkyImage{bits, 4, 0, 1, D3DFMT_A8R8G8B8}, Target())) << "an empty image";
    EXPECT_EQ(face[0], 0xAB);
    ASSERT_TRUE(
        FillColourFace(SSkyImage{bits, 4, 1, 1, D3DFMT_X8R8G8B8}, SSkyFace{face.data(), int(kEdge * 4)}));
    uint32_t copied = 0;
    std::memcpy(&copied, &face[(size_t(kEdge) * kEdge - 1) * 4], 4);
    EXPECT_EQ(copied, 0xFF204060u);
}
