// The shipped test map on a headless device: one frame of the simple path
// draws its brushes, models and transparent objects where the camera
// looks (pixels and a reference image), culls what it does not see, and
// the map's world is solid: bodies rest on its brushes and float in its
// water.
//
// The reference frame is kept as text beside this file
// (reference/simple_frame.ppm, plain "P3" PPM). Run with
// ENGINE_UPDATE_REFERENCE=1 to write the frame as the new reference (into
// the source tree), after checking it by eye.
#include "CBaseLight.h"
#include "CBaseWorldEntity.h"
#include "model.h"
#include "reference_check.h"
#include "render_test_support.h"
#include "solid.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr UINT kWidth = 96, kHeight = 72;
constexpr float kStep = 1.0f / 60.0f;

std::string ReferencePath()
{
    const char* source = std::getenv("ENGINE_SOURCE_DIR");
    return std::string(source ? source : ".") + "/engine/render/tests/reference/simple_frame.ppm";
}

int Channel(uint32_t c, int shift)
{
    return int((c >> shift) & 0xFF);
}

class Scene : public RenderFixture
{
  protected:
    void SetUp() override
    {
        UseShippedRoot();
        MakeEngine(SRenderOptions{kWidth, kHeight});
        engine->StartRenderer();
        StartTestMap();
        // The props settle on the floor and in the water.
        Frames(60);
    }
    void Look(const xVec3& eye, const xVec3& at)
    {
        const xVec3 up(0, 1, 0);
        engine->SetCameraLookAt(&eye, &at, &up);
    }
    // Frames of the update (render preparation last) and the render.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            engine->Think(kStep, nullptr);
            engine->RenderFrame(kStep, nullptr);
        }
    }
    std::vector<uint32_t> Pixels() { return ReadBackBuffer(device->device); }
    uint32_t PixelOf(const std::vector<uint32_t>& pixels, const xVec3& point)
    {
        int x = -1, y = -1;
        EXPECT_TRUE(engine->WorldToScreen(&point, &x, &y));
        EXPECT_TRUE(x >= 0 && x < int(kWidth) && y >= 0 && y < int(kHeight)) << x << " " << y;
        x = std::clamp(x, 0, int(kWidth) - 1);
        y = std::clamp(y, 0, int(kHeight) - 1);
        return pixels[size_t(y) * kWidth + size_t(x)];
    }
    // Where a named entity stands (props are parents, not world entities).
    xVec3 Where(const char* name)
    {
        auto* parent = dynamic_cast<IParent*>(engine->FindEntityByName(name, nullptr));
        EXPECT_NE(parent, nullptr) << name;
        return parent ? parent->getTransform()->translation() : xVec3(NAN, NAN, NAN);
    }
    // The model a prop draws with: the dynamic model standing where it is.
    C_Model* ModelAt(const xVec3& position)
    {
        for (CRenderModel* listed : State().m_DynamicModels)
            if (auto* model = dynamic_cast<C_Model*>(listed))
                if ((model->m_Transform.translation() - position).length() < 0.01f)
                    return model;
        return nullptr;
    }
    CSolid* SolidOf(int brush)
    {
        for (CSolid* solid : State().m_Solids)
            if (solid->m_nIndex == brush)
                return solid;
        return nullptr;
    }
};
} // namespace

TEST_F(Scene, SimpleFrameDrawsTheMapWhereTheCameraLooks)
{
    const xVec3 barrelAt = Where("barrel"), glassAt = Where("glass");
    C_Model* glassModel = ModelAt(glassAt);
    ASSERT_NE(glassModel, nullptr);
    EXPECT_TRUE(glassModel->m_bInTransparentList);

    Look(xVec3(4, 3, 14), xVec3(2, 0.5f, 28));
    Frames(1);
    const std::vector<uint32_t> frame = Pixels();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight);
    EXPECT_GT(State().m_nTriangles, 0);
    EXPECT_GE(State().m_nVisibleTransparent, 1);
    // Above the horizon nothing is drawn; the floor below it is grey.
    EXPECT_EQ(frame[0] & 0xFFFFFF, 0u);
    const uint32_t floor = frame[size_t(kHeight - 2) * kWidth + kWidth / 2];
    EXPECT_NEAR(Channel(floor, 16), Channel(floor, 8), 12);
    EXPECT_GT(Channel(floor, 8), 60);
    // The barrel is red.
    const uint32_t red = PixelOf(frame, barrelAt);
    EXPECT_GT(Channel(red, 16), Channel(red, 8) + 50) << std::hex << red;
    // The glass crate is drawn over the floor behind it: hidden, the pixel
    // shows the floor alone.
    const uint32_t through = PixelOf(frame, glassAt);
    glassModel->SetFlags(0);
    Frames(1);
    const uint32_t behind = PixelOf(Pixels(), glassAt);
    EXPECT_NE(through & 0xFFFFFF, behind & 0xFFFFFF);

    CompareWithReference(ReferencePath(), "simple_frame", frame, kWidth, kHeight);
}

TEST_F(Scene, ObjectsOutsideTheViewAreCulled)
{
    C_Model* barrelModel = ModelAt(Where("barrel"));
    ASSERT_NE(barrelModel, nullptr);
    // Brushes 3 and 4 are the ramp and the water, both ahead of +z.
    CSolid* ramp = SolidOf(3);
    CSolid* water = SolidOf(4);
    ASSERT_TRUE(ramp && water);

    Look(xVec3(0, 20, -20), xVec3(0, 0, 20));
    Frames(1);
    const int toward = State().m_nTriangles;
    EXPECT_NE(barrelModel->m_nVisible, 0);
    EXPECT_NE(ramp->m_nVisible, 0);
    EXPECT_NE(water->m_nVisible, 0);

    Look(xVec3(0, 20, -20), xVec3(0, 20, -60));
    Frames(1);
    EXPECT_EQ(barrelModel->m_nVisible, 0);
    EXPECT_EQ(ramp->m_nVisible, 0);
    EXPECT_EQ(water->m_nVisible, 0);
    EXPECT_EQ(State().m_nVisibleTransparent, 0);
    // The ramp's ten triangles and the barrel's (16 sides: 64) are not drawn.
    EXPECT_LE(State().m_nTriangles, toward - 10 - 64);
}

TEST_F(Scene, BodiesRestOnBrushesAndFloatInTheWater)
{
    CBaseEntity* dropped = engine->CreateEntity("prop_physics\nname dropped\nmodel models/props/glass_crate\n"
                                                "origin 0 5 -20\nend");
    ASSERT_NE(dropped, nullptr);
    Frames(180);
    // On the floor, and still: the crate's body is a unit cube.
    const xVec3 rest = Where("dropped");
    EXPECT_NEAR(rest.y, 0.5f, 0.03f);
    EXPECT_NEAR(rest.x, 0.0f, 2.0f);
    EXPECT_NEAR(rest.z, -20.0f, 2.0f);
    Frames(30);
    EXPECT_NEAR(Where("dropped").y, rest.y, 0.005f);
    // The barrel the map drops into the water (3 deep) floats in it, its
    // wood six tenths under: its centre near the surface, far above where
    // it would rest on the floor below (0.6).
    const xVec3 floating = Where("floater");
    EXPECT_GT(floating.y, 2.5f);
    EXPECT_LT(floating.y, 3.6f);
    Frames(30);
    EXPECT_NEAR(Where("floater").y, floating.y, 0.05f);
}

// Regression: a light that goes (the map kills lamp3 after a second)
// leaves the lights every solid and model chose; they used to keep a
// pointer to it.
TEST_F(Scene, RegressionKilledLightLeavesEveryObject)
{
    const CBaseLight* lamp3 = dynamic_cast<CBaseLight*>(engine->FindEntityByName("lamp3", nullptr));
    ASSERT_NE(lamp3, nullptr);
    bool chosen = false;
    for (CSolid* solid : State().m_Solids)
        for (int i = 0; i < solid->m_nStaticLights; ++i)
            chosen |= solid->m_pStaticLights[i] == lamp3;
    EXPECT_TRUE(chosen) << "the floor takes every light in range";
    Frames(30); // past the kill
    ASSERT_EQ(engine->FindEntityByName("lamp3", nullptr), nullptr);
    for (CSolid* solid : State().m_Solids)
        for (int i = 0; i < CSolid::MaxLights; ++i)
        {
            EXPECT_NE(solid->m_pStaticLights[i], lamp3);
            EXPECT_NE(solid->m_pLights[i], lamp3);
        }
    for (auto* list : {&State().m_StaticModels, &State().m_DynamicModels})
        for (CRenderModel* model : *list)
            for (int i = 0; i < CRenderModel::MaxLights; ++i)
                EXPECT_NE(model->m_pLights[i], lamp3);
}
