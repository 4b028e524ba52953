// The scene pass on the headless device ("render_mode" 2): the shipped test
// map lit by the sun (faces towards it brighter than faces away, a
// reference frame), the sky and the sun disc where no geometry is; and on
// small maps in a scratch root: the lighting of a material that names no
// shaders against its formula, a point light within its range and not
// beyond, sun shadows of a brush and of a model that follow their caster,
// a light's cube shadowing what lies behind an occluder, which models the
// pass draws and with which projection, and the editor's axis marker.
//
// The reference frame is kept as text beside this file
// (reference/scene_frame.ppm, plain "P3" PPM). Run with
// ENGINE_UPDATE_REFERENCE=1 to write the frame as the new reference (into
// the source tree), after checking it by eye.
#include "lit_test_maps.h"
#include "model.h"
#include "reference_check.h"
#include "scene_test_files.h"

#include <cmath>
#include <cstdlib>

using namespace lit_test;

namespace
{
int Sum(uint32_t c)
{
    return Red(c) + Green(c) + Blue(c);
}

// The sun's direction of the maps that give none.
const xVec3 kSun(0.21201214f, -0.57357644f, -0.79124105f);

// Where the sun's ray through p meets the floor (y = 0).
xVec3 OnFloorBelow(const xVec3& p)
{
    return p + kSun * (p.y / -kSun.y);
}

// A floor, a brush slab 4 high, a lamp of range 64 beside a wall that
// stands across its light (facing away from it), at the default sun.
std::string LitMap()
{
    return Floor(0, 0, 120, 0, "test/grey") + Box(xVec3(-14, 4, -2), xVec3(-10, 4.5f, 2), "test/grey") +
           Box(xVec3(27, 0, -2), xVec3(27, 2, 2), "test/grey") + Light("lamp", xVec3(25, 1, 0), "48 48 48");
}

// The shipped test map.
class ScenePass : public RenderFixture
{
  protected:
    static constexpr UINT kWidth = 96, kHeight = 72;
    void SetUp() override
    {
        UseShippedRoot();
        MakeEngine(SRenderOptions{kWidth, kHeight});
        m_frameStep = 1.0f / 60.0f;
        engine->StartRenderer();
        StartTestMap();
        Frames(30); // the props settle (in the quicker simple path)
        SetConsoleLine(L"render_mode 2");
    }
};

class LitScene : public LitFixture
{
  protected:
    // The brightness a light adds at a point: the frame with it less the
    // frame with it switched off.
    int LightAdds(CBaseLight* light, const xVec3& eye, const xVec3& point)
    {
        Look(eye, point);
        const int on = Sum(PixelOf(Frame(), point));
        light->InvokeInput(nullptr, nullptr, "TurnOff", 0.0f, "");
        const int off = Sum(PixelOf(Frame(), point));
        light->InvokeInput(nullptr, nullptr, "TurnOn", 0.0f, "");
        return on - off;
    }
};
} // namespace

// The pillar (a brush entity drawn as a model, the walls' material): its
// face towards the sun (+z) is lit by it, the one facing away only by the
// map's ambient.
TEST_F(ScenePass, SunFacingSurfacesOfTheTestMapAreBrighter)
{
    const xVec3 towards(-10, 4, 60), away(-10, 4, 56);
    Look(xVec3(-10, 4, 75), towards);
    const uint32_t lit = PixelOf(Frame(), towards);
    Look(xVec3(-10, 4, 40), away);
    const uint32_t unlit = PixelOf(Frame(), away);
    EXPECT_GT(Sum(lit), Sum(unlit) * 2) << std::hex << lit << " " << unlit;
    EXPECT_GT(Sum(unlit), 60) << "the ambient lights it";
}

TEST_F(ScenePass, FrameOfTheTestMap)
{
    Look(xVec3(4, 3, 14), xVec3(2, 0.5f, 28));
    const std::vector<uint32_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight);
    const char* source = std::getenv("ENGINE_SOURCE_DIR");
    CompareWithReference(std::string(source ? source : ".") +
                             "/engine/render/tests/reference/scene_frame.ppm",
                         "scene_frame", frame, kWidth, kHeight);
}

// The sky where no geometry is (black without a sky cube), and the sun's
// disc over it where the sun stands, not where it does not.
TEST_F(ScenePass, SkyAndSunDiscWhereNoGeometryIs)
{
    const xVec3 eye(0, 3, 0);
    const xVec3 sun = eye - State().m_vSunDirection * 100.0f;
    Look(eye, sun);
    std::vector<uint32_t> frame = Frame();
    const uint32_t disc = PixelOf(frame, sun);
    const uint32_t sky = frame[2]; // the top left corner
    EXPECT_GT(Sum(sky), 100) << "the fallback sky is light";
    EXPECT_GT(Blue(sky), Red(sky)) << "and blue";
    for (uint32_t c : {Red(disc), Green(disc), Blue(disc)})
        EXPECT_GT(int(c), 230) << std::hex << disc;

    // Turned away (as high up), no disc.
    Look(eye, xVec3(2.0f * eye.x - sun.x, sun.y, 2.0f * eye.z - sun.z));
    frame = Frame();
    const uint32_t noDisc = frame[size_t(kHeight / 2) * kWidth + kWidth / 2];
    EXPECT_LT(Red(noDisc), 200) << std::hex << noDisc;

    IDirect3DCubeTexture9* skyCube = State().m_pSkyboxTex;
    State().m_pSkyboxTex = nullptr;
    Look(eye, sun);
    frame = Frame();
    State().m_pSkyboxTex = skyCube;
    EXPECT_EQ(frame[2] & 0xFFFFFF, 0u) << "no sky cube: nothing behind the disc";
}

// Regression: a material that names no shaders was drawn with whatever
// shaders the pass had set last (the sun disc's); the lit defaults now
// draw it: the base colour times the ambient and the sun's colour turned
// by the surface.
TEST_F(LitScene, RegressionMaterialWithoutShadersIsDrawnLit)
{
    Start(LitMap());
    const xVec3 point(-45, 0, -45); // beyond the lamp and every shadow
    Look(xVec3(-45, 6, -57), point);
    const uint32_t c = PixelOf(Frame(), point);
    const float facing = -kSun.y;
    const float ambient = 100.0f / 256.0f;
    EXPECT_NEAR(Red(c), 192.0f * (ambient + 248.0f / 256.0f * facing), 3.0f) << std::hex << c;
    EXPECT_NEAR(Green(c), 192.0f * (ambient + 248.0f / 256.0f * facing), 3.0f);
    EXPECT_NEAR(Blue(c), 192.0f * (ambient + 217.0f / 256.0f * facing), 3.0f);
}

TEST_F(LitScene, APointLightLightsWithinItsRangeAndNotBeyond)
{
    Start(LitMap());
    CBaseLight* lamp = LightNamed("lamp");
    ASSERT_NE(lamp, nullptr);
    EXPECT_NEAR(lamp->m_fRadius, 64.0f, 0.01f);
    // 4 units aside and 1 below the lamp: 48 / (3 x 17), turned by 1 / sqrt(17).
    EXPECT_NEAR(LightAdds(lamp, xVec3(21, 6, -10), xVec3(21, 0, 0)),
                3.0f * 192.0f * 48.0f / 51.0f / std::sqrt(17.0f), 6.0f);
    EXPECT_TRUE(lamp->m_bUsedThisFrame) << "it lit a brush";
    EXPECT_EQ(LightAdds(lamp, xVec3(25, 6, 54), xVec3(25, 0, 66)), 0) << "66 away";
}

// The slab (a brush) and a box (a dynamic model) cast their sun shadows
// on the floor below them; moved, the box takes its shadow along.
TEST_F(LitScene, CastersShadowTheFloorAndTheShadowFollowsThem)
{
    WriteModelFile("models/test/box", ChainModel(1, "test/white", 1.0f));
    Start(LitMap());
    const xVec3 slabShadow = OnFloorBelow(xVec3(-12, 4, 0)), besideSlab = slabShadow + xVec3(-6, 0, 0);
    Look(xVec3(-12, 7, -20), slabShadow);
    std::vector<uint32_t> frame = Frame();
    EXPECT_LT(Sum(PixelOf(frame, slabShadow)) * 2, Sum(PixelOf(frame, besideSlab)));

    auto* box = static_cast<C_Model*>(engine->CreateModel("models/test/box", 1, nullptr, nullptr));
    ASSERT_NE(box, nullptr);
    xMat34 at = xMat34::Translation(xVec3(0, 4, 20));
    box->SetTransform(&at);
    const xVec3 shadow = OnFloorBelow(xVec3(0, 4, 20)), moved = shadow + xVec3(4, 0, 0);
    Look(xVec3(0, 7, 2), shadow);
    frame = Frame();
    ASSERT_NE(box->m_nShadowVisible, 0) << "inside the small sun map";
    const int shaded = Sum(PixelOf(frame, shadow)), clear = Sum(PixelOf(frame, moved));
    EXPECT_LT(shaded * 2, clear);
    at = xMat34::Translation(xVec3(4, 4, 20));
    box->SetTransform(&at);
    frame = Frame();
    EXPECT_NEAR(Sum(PixelOf(frame, shadow)), clear, 6);
    EXPECT_NEAR(Sum(PixelOf(frame, moved)), shaded, 6);
    box->Release();
}

// The lamp's cube holds the wall: the floor behind the wall (seen from the
// lamp) gets none of its light, the floor as far on the open side does.
TEST_F(LitScene, ALightsCubeShadowsWhatLiesBehindAnOccluder)
{
    Start(LitMap());
    CBaseLight* lamp = LightNamed("lamp");
    const xVec3 eye(25, 8, -10);
    EXPECT_GT(LightAdds(lamp, eye, xVec3(21, 0, 0)), 60);
    ASSERT_NE(lamp->m_pShadowCube, nullptr);
    EXPECT_LE(std::abs(LightAdds(lamp, eye, xVec3(29, 0, 0))), 2);
}

// Only visible lit models (flag 0x1) are drawn; one of render list 3 is
// drawn through its own 55-degree projection, the next one through the
// camera's again.
TEST_F(LitScene, LitModelsWithTheProjectionTheyAskFor)
{
    WriteModelFile("models/test/box", ChainModel(1, "test/white", 0.5f));
    Start(LitMap());
    auto* own = static_cast<C_Model*>(engine->CreateModel("models/test/box", 3, nullptr, nullptr));
    auto* plain = static_cast<C_Model*>(engine->CreateModel("models/test/box", 1, nullptr, nullptr));
    ASSERT_TRUE(plain && own);
    const xVec3 eye(-40, 2, 0);
    Look(eye, xVec3(-40, 2, 10));
    const xVec3 plainAt(-42, 2, 10), ownAt(-37, 2.5f, 10);
    xMat34 at = xMat34::Translation(plainAt);
    plain->SetTransform(&at);
    at = xMat34::Translation(ownAt);
    own->SetTransform(&at);
    std::vector<uint32_t> frame = Frame();
    const int floorSky = Sum(frame[size_t(2) * kWidth + 2]);
    EXPECT_GT(Sum(PixelOf(frame, plainAt)), 250) << "white, in the ambient light";

    // Where the 55-degree projection puts the other box, and where the
    // camera's would.
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.95993108f, float(kWidth) / float(kHeight), 0.1f, 10000.0f);
    const D3DXVECTOR3 p(ownAt.x, ownAt.y, ownAt.z);
    const D3DXMATRIX ownViewProjection = State().m_View * projection;
    D3DXVECTOR3 clip;
    D3DXVec3TransformCoord(&clip, &p, &ownViewProjection);
    const int x = int((clip.x * 0.5f + 0.5f) * kWidth), y = int((0.5f - clip.y * 0.5f) * kHeight);
    EXPECT_GT(Sum(frame.at(size_t(y) * kWidth + size_t(x))), 250);
    EXPECT_EQ(Sum(PixelOf(frame, ownAt)), floorSky) << "nothing where the camera's projection puts it";

    plain->SetFlags(0xE);
    frame = Frame();
    EXPECT_EQ(Sum(PixelOf(frame, plainAt)), floorSky) << "not lit: not drawn";
    plain->Release();
    own->Release();
}

// In the editor the pass draws into the editor viewport's part of the
// target, with the axis marker: red, green and blue lines two units along
// +x, +y and +z from the origin.
TEST_F(LitScene, EditorFrameHasTheAxisMarkerInItsViewport)
{
    Start(Floor(0, 0, 20, -1, "test/grey"));
    Look(xVec3(2.5f, 3, -3), xVec3(0.5f, 0.5f, 0.5f));
    Frames(1);
    const UINT w = 64, h = 48;
    State().m_nEditorViewportWidth = int(w);
    State().m_nEditorViewportHeight = int(h);
    engine->SetEditorFlag(true);
    device->device->SetRenderTarget(0, State().m_Device.m_pBackBuffer);
    device->device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF00FF, 1.0f, 0);
    engine->RenderScene();
    engine->SetEditorFlag(false);
    const std::vector<uint32_t> frame = ReadBackBuffer(device->device);
    EXPECT_EQ(frame[size_t(kHeight - 1) * kWidth + kWidth - 1], 0xFFFF00FFu) << "outside the viewport";
    const D3DXMATRIX viewProjection = State().m_View * State().m_Projection;
    struct SAxis
    {
        xVec3 point;
        uint32_t colour;
    } axes[] = {{xVec3(1, 0, 0), 0xFF0000}, {xVec3(0, 1, 0), 0x00FF00}, {xVec3(0, 0, 1), 0x0000FF}};
    for (const SAxis& axis : axes)
    {
        const D3DXVECTOR3 p(axis.point.x, axis.point.y, axis.point.z);
        D3DXVECTOR3 clip;
        D3DXVec3TransformCoord(&clip, &p, &viewProjection);
        const int x = int((clip.x * 0.5f + 0.5f) * float(w)), y = int((0.5f - clip.y * 0.5f) * float(h));
        bool found = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                found |= (frame.at(size_t(y + dy) * kWidth + size_t(x + dx)) & 0xFFFFFF) == axis.colour;
        EXPECT_TRUE(found) << std::hex << axis.colour << " near " << std::dec << x << " " << y;
    }
}
