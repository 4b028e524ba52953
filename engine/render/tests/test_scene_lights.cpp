// Lights of solids and models and the culling planes, on small maps in a
// scratch game root: the map load's choice of static lights, each frame's
// assignment (switched-off, moving and out-of-range lights, the primary
// light), what a light lights on screen, and the view planes' extent.
#include "CBaseLight.h"
#include "light_choice.h"
#include "model.h"
#include "scene_test_files.h"
#include "solid.h"

#include <cmath>

namespace
{
// Light entity text for a map.
std::string Light(const char* cls, const char* name, const char* origin, const char* colour,
                  const std::string& extra = "")
{
    return std::string("entity\n{\n\t") + cls + "\n\tkeyvalues\tname\t" + name + "\n\tkeyvalues\torigin\t\"" +
           origin + "\"\n\tkeyvalues\tlight_color\t\"" + colour + "\"\n" + extra + "}\n";
}

// A flat square brush of half size h at height y (map coordinates: z up).
std::string FloorBrush(float h, float y, const char* material)
{
    char text[1024];
    std::snprintf(text, sizeof text,
                  "brush\n{\n\tvertices\t%g %g %g\t0 0 1\t0 0\t0\t255 255 255 255\n"
                  "\tvertices\t%g %g %g\t0 0 1\t1 0\t1\t255 255 255 255\n"
                  "\tvertices\t%g %g %g\t0 0 1\t1 1\t2\t255 255 255 255\n"
                  "\tvertices\t%g %g %g\t0 0 1\t0 1\t3\t255 255 255 255\n"
                  "\ttriangles\n\t{\n\t\tmaterial\t\"%s\"\n\t\tindices\t0 2 1\n\t\tindices\t0 3 2\n\t}\n}\n",
                  -h, -h, y, h, -h, y, h, h, y, -h, h, y, material);
    return text;
}

class SceneLights : public RenderFixture
{
  protected:
    void SetUp() override
    {
        UseWorkingFolderAsRoot();
        const std::string shipped = std::getenv("ENGINE_TEST_GAME_ROOT");
        for (const char* file :
             {"engine/shaders/simple.glsl", "engine/shaders/ambient.glsl", "engine/shaders/skin.glsl",
              "engine/shaders/lit_transparent.glsl", "engine/tools/error.mdl", "models/props/glass_crate.mdl",
              "models/props/glass.m", "models/props/glass.tga"})
            WriteFileText(file, ReadWholeFile(shipped + "/" + file));
        WriteFileText("test/plain.m", "texture 0 test/missing.bmp\n");
        SetConsoleLine(L"time 1");
    }
    // The map, and an entity named "view", so that the game module makes
    // no free camera: the tests place the camera themselves.
    void Start(const std::string& map)
    {
        WriteFileText("maps/lights.mapa", map + "entity\n{\n\tinfo_target\n\tkeyvalues\tname\tview\n}\n");
        MakeEngine();
        engine->StartRenderer();
        engine->StartLocalGame("maps/lights.mapa");
        ASSERT_EQ(engine->GetState(), EngineState::Running);
    }
    void Look(const xVec3& eye, const xVec3& at)
    {
        const xVec3 up(0, 1, 0);
        engine->SetCameraLookAt(&eye, &at, &up);
    }
    CBaseLight* L(const char* name)
    {
        return dynamic_cast<CBaseLight*>(engine->FindEntityByName(name, nullptr));
    }
    CRenderState& State() { return engine->GetRenderState(); }
    C_Model* StaticModel()
    {
        return State().m_StaticModels.empty() ? nullptr : dynamic_cast<C_Model*>(State().m_StaticModels[0]);
    }
};

// Lights at 5, 9 and 7 from the floor's centre and a spot light at 3, in
// that order; a dim light beside the pillar, out of everyone's range but
// nearest to the pillar; a moving light carried near the floor.
std::string ChoiceMap()
{
    return FloorBrush(2, 0, "test/plain") + Light("light", "l5", "5 0 0", "255 255 255") +
           Light("light", "l9", "0 0 9", "255 255 255") + Light("light", "l7", "-7 0 0", "255 255 255") +
           Light("light_spot", "s3", "0 0 -3", "255 255 255",
                 "\tkeyvalues\t_cone\t60\n\tkeyvalues\t_inner_cone\t30\n") +
           Light("light", "dim", "0 6 0", "0.01 0.01 0.01") +
           Light("light", "carrier", "100 100 100", "0 0 0") +
           Light("light_dynamic", "moving", "-99 -99 -99", "255 255 255",
                 "\tkeyvalues\tparentname\tcarrier\n") +
           // A pillar (a brush entity drawn as a static model) from 5 to 6 high.
           "entity\n{\n\tfunc_detail\n" + FloorBrush(0.5f, 5, "test/plain") +
           FloorBrush(0.5f, 6, "test/plain") + "}\n";
}
} // namespace

TEST_F(SceneLights, MapLoadChoosesStaticLightsOfSolidsAndModels)
{
    Start(ChoiceMap());
    ASSERT_EQ(State().m_Solids.size(), 1u);
    const CSolid& floor = *State().m_Solids[0];
    // Offered in spawn order, at distances less the floor's radius: l5,
    // l9, l7 fill the three places; s3 replaces the farthest (l9), l7
    // moving into its place. dim is out of range; the moving light's
    // carrier has no range.
    ASSERT_EQ(floor.m_nStaticLights, 3);
    EXPECT_EQ(floor.m_pStaticLights[0], L("l5"));
    EXPECT_EQ(floor.m_pStaticLights[1], L("l7"));
    EXPECT_EQ(floor.m_pStaticLights[2], L("s3"));
    // The nearest is the spot light, which no environment cube can use.
    EXPECT_EQ(floor.m_nStaticPrimaryLight, 0);
    EXPECT_EQ(floor.m_nLights, 3);

    // The pillar's static model takes the three nearest static lights,
    // ranges aside: dim (0.5 away), s3, l5.
    C_Model* pillar = StaticModel();
    ASSERT_NE(pillar, nullptr);
    ASSERT_EQ(pillar->m_nStaticLights, 3);
    EXPECT_EQ(pillar->m_pStaticLights[0], L("dim"));
    EXPECT_EQ(pillar->m_pStaticLights[1], L("s3"));
    EXPECT_EQ(pillar->m_pStaticLights[2], L("l5"));
    EXPECT_EQ(pillar->m_nStaticPrimaryLight, 0);
}

TEST_F(SceneLights, EachFrameTakesLightsThatAreOnAndMovingLightsInRange)
{
    Start(ChoiceMap());
    const CSolid& floor = *State().m_Solids[0];
    // The moving light (made at -99, -99, -99) comes to (1, 1.5, 1), beside
    // the floor; l5 goes off.
    CBaseLight* carrier = L("carrier");
    const xMat34 near = xMat34::Translation(xVec3(200, 200.5f, 200));
    carrier->SetTransform(&near);
    L("l5")->InvokeInput(nullptr, nullptr, "TurnOff", 0.0f, "");
    Look(xVec3(0, 10, -10), xVec3(0, 0, 0));
    engine->Think(0.01f, nullptr);
    ASSERT_NE(floor.m_nVisible, 0);
    ASSERT_EQ(floor.m_nLights, 3);
    EXPECT_EQ(floor.m_pLights[0], L("l7"));
    EXPECT_EQ(floor.m_pLights[1], L("s3"));
    EXPECT_EQ(floor.m_pLights[2], L("moving"));
    EXPECT_EQ(floor.m_nPrimaryLight, 2) << "the nearest that is not a spot light";
    // Out of sight, the floor keeps its load-time lights.
    Look(xVec3(0, 10, -10), xVec3(0, 10, -20));
    engine->Think(0.01f, nullptr);
    EXPECT_EQ(floor.m_nVisible, 0);
    EXPECT_EQ(floor.m_pLights[0], L("l5"));

    // A dynamic model without flag 0x1 gets no light, even in view; one
    // made for render list 3 is never culled.
    auto* unlit = static_cast<C_Model*>(engine->CreateModel("models/props/glass_crate", 1, nullptr, nullptr));
    auto* own = static_cast<C_Model*>(engine->CreateModel("models/props/glass_crate", 3, nullptr, nullptr));
    ASSERT_TRUE(unlit && own);
    unlit->SetFlags(0xE);
    Look(xVec3(0, 10, -10), xVec3(0, 0, 0));
    engine->Think(0.01f, nullptr);
    EXPECT_NE(unlit->m_nVisible, 0);
    EXPECT_EQ(unlit->m_nLights, 0);
    Look(xVec3(0, 10, -10), xVec3(0, 10, -20));
    engine->Think(0.01f, nullptr);
    EXPECT_EQ(own->m_nVisible, 2);
    unlit->Release();
    own->Release();
}

TEST_F(SceneLights, ALightLightsWhatIsWithinItsRange)
{
    // A light of range 16 beside the first crate; the second is 30 away.
    Start(Light("light", "lamp", "0 2 0", "3 3 3"));
    auto* nearCrate =
        static_cast<C_Model*>(engine->CreateModel("models/props/glass_crate", 1, nullptr, nullptr));
    auto* farCrate =
        static_cast<C_Model*>(engine->CreateModel("models/props/glass_crate", 1, nullptr, nullptr));
    ASSERT_TRUE(nearCrate && farCrate);
    const xMat34 nearAt = xMat34::Translation(xVec3(1, 1, 0)), farAt = xMat34::Translation(xVec3(1, 1, 30));
    nearCrate->SetTransform(&nearAt);
    farCrate->SetTransform(&farAt);
    Look(xVec3(-20, 1, 15), xVec3(1, 1, 15));
    const auto brightness = [&](const xVec3& point)
    {
        engine->Think(0.01f, nullptr);
        engine->RenderFrame(0.01f, nullptr);
        const std::vector<uint32_t> pixels = ReadBackBuffer(device->device);
        int x = 0, y = 0;
        EXPECT_TRUE(engine->WorldToScreen(&point, &x, &y)) << x << " " << y;

        const uint32_t c = pixels.at(size_t(y) * 64 + size_t(x));
        return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF);
    };
    const int lit = brightness(xVec3(1, 1, 0)), unlit = brightness(xVec3(1, 1, 30));
    ASSERT_EQ(nearCrate->m_nLights, 1);
    EXPECT_EQ(nearCrate->m_pLights[0], L("lamp"));
    EXPECT_EQ(farCrate->m_nLights, 0);
    EXPECT_GT(unlit, 0) << "both crates are drawn";
    EXPECT_GT(lit, unlit + 30);
    // Switched off, it lights nothing.
    L("lamp")->InvokeInput(nullptr, nullptr, "TurnOff", 0.0f, "");
    EXPECT_LT(std::abs(brightness(xVec3(1, 1, 0)) - unlit), 12);
    EXPECT_EQ(nearCrate->m_nLights, 0);
    nearCrate->Release();
    farCrate->Release();
}

TEST_F(SceneLights, ViewPlanesOfAFourByThreeWindow)
{
    Start(Light("light", "lamp", "0 2 0", "3 3 3"));
    Look(xVec3(0, 0, 0), xVec3(0, 0, 1));
    engine->ComputeCullingPlanes();
    const CullingPlanes& view = State().m_CullingPlanes;
    ASSERT_EQ(view.count, 5);
    const auto inside = [&](float yawDegrees, float pitchDegrees)
    {
        const float yaw = yawDegrees * 3.14159265f / 180.0f, pitch = pitchDegrees * 3.14159265f / 180.0f;
        const xVec3 p(10 * std::sin(yaw) * std::cos(pitch), 10 * std::sin(pitch),
                      10 * std::cos(yaw) * std::cos(pitch));
        for (int i = 0; i < view.count; ++i)
            if (view.planes[i].distance(p) < 0.0f)
                return false;
        return true;
    };
    // The side planes lean 50 degrees from the axis (the aspect ratio times
    // the 75-degree vertical angle), the top and bottom 37.5.
    EXPECT_TRUE(inside(45, 0));
    EXPECT_TRUE(inside(-49, 0));
    EXPECT_FALSE(inside(51, 0));
    EXPECT_FALSE(inside(-51, 0));
    EXPECT_TRUE(inside(0, 36));
    EXPECT_FALSE(inside(0, 39));
    EXPECT_FALSE(inside(0, -39));
    EXPECT_FALSE(inside(180, 0));
}

TEST(LightChoice, TheThreeNearestOfferedInTheirPlaces)
{
    // Distances 5, 9, 7, 3 offered in order: the fourth replaces the 9 by
    // moving the 7 into its place.
    CBaseLight* lights[4] = {reinterpret_cast<CBaseLight*>(1), reinterpret_cast<CBaseLight*>(2),
                             reinterpret_cast<CBaseLight*>(3), reinterpret_cast<CBaseLight*>(4)};
    SLightChoice choice;
    const float distances[4] = {5, 9, 7, 3};
    for (int i = 0; i < 4; ++i)
        choice.Offer(lights[i], distances[i]);
    ASSERT_EQ(choice.count, 3);
    EXPECT_EQ(choice.distances[0], 5.0f);
    EXPECT_EQ(choice.distances[1], 7.0f);
    EXPECT_EQ(choice.distances[2], 3.0f);
    EXPECT_EQ(choice.lights[2], lights[3]);
    // A farther light than all three changes nothing.
    choice.Offer(lights[1], 20);
    EXPECT_EQ(choice.lights[1], lights[2]);
}
