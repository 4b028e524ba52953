// The light shadow cubes: the first frame after a map load bakes a
// distance cube for every light that does not move (and only then), each
// face holding the distance to the nearest static surface in Direct3D's
// face orientation, the no-shadow distance where there is none; a map
// without the no-shadow cube bakes nothing and does not fail; alpha-tested
// static models write light distances.
#include "lit_test_maps.h"
#include "model.h"
#include "scene_test_files.h"

using namespace lit_test;

namespace
{
constexpr float kNoShadow = 2000.0f; // the shipped no-shadow cube's distance
constexpr UINT kEdge = 256, kMiddle = 128;
// Texels 3 and 252 lie 3.5 texels from the face's edges: their rays leave
// the axis by this much per unit along it.
constexpr float kNearEdge = 1.0f - 7.0f / float(kEdge);
enum Face
{
    PlusX,
    MinusX,
    PlusY,
    MinusY,
    PlusZ,
    MinusZ
};

// A floor, a wall facing +x at x = 3 from z = -4 to 1 and 4 high, two
// static lights and one carried by a target (moving).
std::string BakeMap()
{
    return Floor(0, 0, 20, 0, "test/grey") + Box(xVec3(3, 0, -4), xVec3(3, 4, 1), "test/grey") +
           Light("a", xVec3(0, 2, 0), "48 48 48") + Light("b", xVec3(10, 2, 10), "48 48 48") +
           Entity("info_target", Key("name", "carrier") + Key("origin", "-5 1 -5")) +
           Entity("light_dynamic", Key("name", "carried") + Key("origin", "-5 2 -5") +
                                       Key("light_color", "48 48 48") + Key("parentname", "carrier"));
}

class LightShadowBake : public LitFixture
{
};
} // namespace

TEST_F(LightShadowBake, StaticLightsGetTheirCubesOnTheFirstFrameOnly)
{
    Start(BakeMap());
    SetConsoleLine(L"render_mode 0"); // the simple path bakes too
    CBaseLight* a = LightNamed("a");
    CBaseLight* b = LightNamed("b");
    CBaseLight* carried = LightNamed("carried");
    ASSERT_TRUE(a && b && carried);
    ASSERT_TRUE(carried->m_bMoving);
    Look(xVec3(0, 10, -15), xVec3(0, 0, 0));

    Frames(1);
    const int firstFrame = State().m_nTriangles;
    ASSERT_NE(a->solid, nullptr);
    ASSERT_NE(b->solid, nullptr);
    EXPECT_EQ(a->m_pShadowCube, a->solid);
    EXPECT_EQ(b->m_pShadowCube, b->solid);
    EXPECT_EQ(carried->solid, nullptr);
    EXPECT_EQ(carried->m_pShadowCube, nullptr);
    D3DSURFACE_DESC desc{};
    a->solid->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, kEdge);
    EXPECT_EQ(desc.Format, D3DFMT_R32F);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(a->solid->GetLevelCount(), 1u);
    const float before = CubeTexel(a->solid, MinusY, kMiddle, kMiddle);

    // A light spawned now gets nothing; the frames after the first count
    // no bake (two static lights, six faces, the floor's and the wall's
    // two triangles each) and leave the cubes as they were.
    CBaseEntity* late = engine->CreateEntity("light\nname late\norigin 1 1 1\nlight_color 48 48 48\nend");
    ASSERT_NE(late, nullptr);
    Frames(1);
    EXPECT_EQ(firstFrame - State().m_nTriangles, 2 * 6 * (2 + 2));
    IDirect3DCubeTexture9* baked = a->solid;
    Frames(3);
    EXPECT_EQ(a->solid, baked);
    EXPECT_EQ(CubeTexel(a->solid, MinusY, kMiddle, kMiddle), before);
    EXPECT_EQ(LightNamed("late")->solid, nullptr);
    // The frame's targets are the device's own again.
    IDirect3DSurface9* target = nullptr;
    device->device->GetRenderTarget(0, &target);
    EXPECT_EQ(target, State().m_Device.m_pBackBuffer);
    if (target)
        target->Release();
}

// Light a, 2 above the floor and 3 from the wall: the texels of its cube
// along and beside each axis, in the faces' Direct3D orientation (+X: u
// towards -z, v towards -y).
TEST_F(LightShadowBake, FacesHoldTheDistanceToTheNearestSurface)
{
    Start(BakeMap());
    Frames(1);
    IDirect3DCubeTexture9* cube = LightNamed("a")->solid;
    ASSERT_NE(cube, nullptr);
    struct SCase
    {
        Face face;
        UINT x, y;
        float distance;
        const char* what;
    } cases[] = {
        {MinusY, kMiddle, kMiddle, 2.0f, "the floor below"},
        {PlusY, kMiddle, kMiddle, kNoShadow, "nothing above"},
        {PlusX, kMiddle, kMiddle, 3.0f, "the wall ahead"},
        {MinusX, kMiddle, kMiddle, kNoShadow, "nothing behind"},
        // Near the bottom of +X the ray meets the floor before the wall;
        // near the top it passes over the wall.
        {PlusX, kMiddle, kEdge - 4, 2.0f / kNearEdge * std::sqrt(1.0f + kNearEdge * kNearEdge),
         "down onto the floor"},
        {PlusX, kMiddle, 3, kNoShadow, "over the wall"},
        // Left is +z, where the wall ends at z = 1; right is -z, where it
        // reaches to z = -4.
        {PlusX, 3, kMiddle, kNoShadow, "past the wall's end"},
        {PlusX, kEdge - 4, kMiddle, 3.0f * std::sqrt(1.0f + kNearEdge * kNearEdge), "the wall aside"},
    };
    for (const SCase& c : cases)
        EXPECT_NEAR(CubeTexel(cube, c.face, c.x, c.y), c.distance, c.distance * 0.01f) << c.what;
}

// Regression: the bake started every face from the no-shadow cube without
// asking whether there is one; without it every light now stays without a
// cube (lit unshadowed) and the frame goes on.
TEST_F(LightShadowBake, RegressionBakeWithoutTheNoShadowCube)
{
    Start(BakeMap());
    IDirect3DCubeTexture9*& noShadow = State().m_Device.m_pNoShadow;
    ASSERT_NE(noShadow, nullptr);
    noShadow->Release();
    noShadow = nullptr;
    Look(xVec3(0, 10, -15), xVec3(0, 0, 0));
    Frames(12);
    EXPECT_EQ(LightNamed("a")->solid, nullptr);
    EXPECT_EQ(LightNamed("a")->m_pShadowCube, nullptr);
    EXPECT_EQ(LightNamed("carried")->m_pShadowCube, nullptr);
    IDirect3DSurface9* depth = nullptr;
    device->device->GetDepthStencilSurface(&depth);
    EXPECT_EQ(depth, State().m_Device.m_pDepthBuffer);
    if (depth)
        depth->Release();
}

// Regression: alpha-tested static models were drawn into the light cubes
// with the sun maps' shaders, which write no light distance (and, before
// the first sun map, nothing at all): such a model cast no light shadow.
TEST_F(LightShadowBake, RegressionAlphaTestedStaticModelsWriteLightDistances)
{
    WriteFileText("test/glass.m", "texture 0 test/white.bmp\ntransparent true\n");
    WriteModelFile("models/test/glass_box", ChainModel(1, "test/glass", 0.5f));
    Start(BakeMap());
    auto* box = static_cast<C_Model*>(engine->CreateModel("models/test/glass_box", 0, nullptr, nullptr));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->m_bInTransparentList);
    const xMat34 at = xMat34::Translation(xVec3(0, 2, 3));
    box->SetTransform(&at);
    Frames(1);
    // Light a looks along +z at the box's near face, 2.5 away.
    EXPECT_NEAR(CubeTexel(LightNamed("a")->solid, PlusZ, kMiddle, kMiddle), 2.5f, 0.03f);
    box->Release();
}
