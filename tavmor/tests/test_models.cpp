// The module's models and shapes, made by our tools at build time, on the
// shipped maps: every entity that draws or collides through a model has it,
// with the bones, controllers and attachments its class drives, and a body
// cooked from the model's shape file. Without a device (a dedicated server)
// the models are made too; on a headless device the car, its wheels and the
// speedometer are drawn where the physics puts them.
#include "game_test_support.h"
#include "tracks.h"
#include "vehicle_car.h"

#include "checked_device.h"
#include "model.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

using namespace gametest;

namespace
{
const C_Model* Drawn(IModel* model)
{
    return dynamic_cast<const C_Model*>(model);
}

// The model was made from the file of that name (not the error model).
::testing::AssertionResult HasModel(IModel* model, const char* name)
{
    const C_Model* m = Drawn(model);
    if (!m)
        return ::testing::AssertionFailure() << "no model (wanted " << name << ")";
    if (!m->GetMesh() || !std::strstr(m->GetName(), name))
        return ::testing::AssertionFailure() << "model " << m->GetName() << ", wanted " << name;
    return ::testing::AssertionSuccess();
}

CDeformable* Deformable(CEngine* engine, const char* name)
{
    return dynamic_cast<CDeformable*>(engine->FindEntityByName(name, nullptr));
}

// The car's drawn parts as its class wires them: body with its animated
// bones and attachments, a wheel model on each wheel attachment, the
// speedometer with its needle's controller and the boot lid as a chunk.
void ExpectCarModels(CVehicleCar* car)
{
    ASSERT_TRUE(HasModel(car->m_pModel, "car_body"));
    EXPECT_NE(car->m_nSteeringController, -1);
    ASSERT_EQ(car->m_Visuals.count, 4);
    for (int i = 0; i < 4; ++i)
    {
        const WheelVisual& v = car->m_Visuals[i];
        EXPECT_NE(v.suspensionController, -1) << i;
        EXPECT_NE(v.rotationController, -1) << i;
        ASSERT_NE(v.attachment, -1) << i;
        ASSERT_TRUE(HasModel(v.model, "wheel1")) << i;
        EXPECT_EQ(Drawn(v.model)->m_pParent, Drawn(car->m_pModel)) << i;
        EXPECT_EQ(Drawn(v.model)->m_nParentAttachment, v.attachment) << i;
    }
    EXPECT_NE(car->m_pModel->GetAttachment("cubemap"), -1);
    ASSERT_TRUE(HasModel(car->m_pDisplayModel, "speedo_v1"));
    EXPECT_NE(car->m_nRpmController, -1);
    EXPECT_NE(car->m_pDisplayModel->GetAttachment("speed"), -1);
    EXPECT_NE(car->m_pDisplayModel->GetAttachment("gear"), -1);
    ASSERT_NE(car->m_nTrunkChunk, -1);
    CDeformable* trunk = car->GetChunkEntity(car->m_nTrunkChunk);
    ASSERT_NE(trunk, nullptr);
    EXPECT_TRUE(HasModel(trunk->m_pModel, "car_trunk"));
    ASSERT_NE(trunk->m_pPhysicsModel, nullptr);
    EXPECT_NEAR(trunk->m_pPhysicsModel->GetMass(), 25.0f, 0.01f);
    ASSERT_NE(car->m_pPhysicsModel, nullptr);
    // The body's shape file, and the wheel hubs' spheres that the car adds.
    EXPECT_GE(car->m_pPhysicsModel->GetMass(), 1200.0f);
}
} // namespace

TEST_F(GameFixture, PlaygroundEntitiesHaveTheirModelsAndShapesWithoutADevice)
{
    UseRoot({});
    engine->StartLocalGame("maps/playground.mapa");
    ASSERT_EQ(engine->GetState(), EngineState::Running);
    Frames(2);

    auto* car = dynamic_cast<CVehicleCar*>(engine->FindEntityByName("!player", nullptr));
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(car->IsReady());
    ExpectCarModels(car);

    // Props and test boxes: the crate, 20 kg from its shape file.
    int crates = 0;
    for (CBaseEntity* e = engine->NextEntity(nullptr); e; e = engine->NextEntity(e))
    {
        IModel* model = nullptr;
        if (auto* prop = dynamic_cast<CPropPhysics*>(e))
            model = prop->m_pModel;
        else if (auto* box = dynamic_cast<CTest*>(e))
            model = box->m_pModel;
        else
            continue;
        auto* body = dynamic_cast<CPhysicBox*>(e)->m_pPhysicsModel;
        EXPECT_TRUE(HasModel(model, "item_item_crate")) << e->getName();
        ASSERT_NE(body, nullptr) << e->getName();
        EXPECT_NEAR(body->GetMass(), 20.0f, 0.01f) << e->getName();
        ++crates;
    }
    EXPECT_EQ(crates, 5);

    // The breakable fence and its board.
    CDeformable* fence = Deformable(engine, "fence");
    ASSERT_NE(fence, nullptr);
    EXPECT_TRUE(HasModel(fence->m_pModel, "fence"));
    ASSERT_NE(fence->m_pPhysicsModel, nullptr);
    EXPECT_NEAR(fence->m_pPhysicsModel->GetMass(), 60.0f, 0.01f);
    ASSERT_EQ(fence->GetChunkCount(), 1);
    CDeformable* board = fence->GetChunkEntity(0);
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(HasModel(board->m_pModel, "fence_board"));
    ASSERT_NE(board->m_pPhysicsModel, nullptr);
    EXPECT_NEAR(board->m_pPhysicsModel->GetMass(), 8.0f, 0.01f);

    // The train is drawn from its brushes.
    auto* train = dynamic_cast<CFuncTracktrain*>(engine->FindEntityByName("train", nullptr));
    ASSERT_NE(train, nullptr);
    ASSERT_NE(Drawn(train->m_pModel), nullptr);
    EXPECT_STREQ(Drawn(train->m_pModel)->GetName(), C_Model::BrushModelName);
    EXPECT_NE(train->m_pPhysicsModel, nullptr);
}

namespace
{
constexpr UINT kWidth = 160, kHeight = 120;

struct DrawnGame : GameFixture
{
    std::unique_ptr<CCheckedDevice> device;

    void SetUp() override
    {
        GameFixture::SetUp();
        device = std::make_unique<CCheckedDevice>(kWidth, kHeight);
        ASSERT_NE(device->device, nullptr);
        // The renderer's start-up reads its shaders and commands from the root.
        UseRoot({});
        engine->Init(device->device, nullptr, int(kWidth), int(kHeight), false, D3DFMT_A8R8G8B8, D3DFMT_D24S8,
                     0, false, false, 0, nullptr, RecordPrint, L"tavmor.dll");
        engine->StartRenderer();
    }
    void TearDown() override
    {
        GameFixture::TearDown();
        engine = nullptr;
        device.reset();
    }
    std::vector<uint32_t> DrawnFrame()
    {
        engine->Think(kStep, nullptr);
        engine->RenderFrame(kStep, nullptr);
        return ReadBackBuffer(device->device);
    }
};

// Pixels of the region [x0, x1) x [y0, y1) that differ between two frames
// by more than 24 in a channel.
int Changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, UINT x0, UINT y0, UINT x1,
            UINT y1)
{
    int n = 0;
    for (UINT y = y0; y < y1; ++y)
        for (UINT x = x0; x < x1; ++x)
        {
            const uint32_t p = a[y * kWidth + x], q = b[y * kWidth + x];
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > 24)
                {
                    ++n;
                    break;
                }
        }
    return n;
}
} // namespace

TEST_F(DrawnGame, TheCarItsWheelsAndItsSpeedometerAreDrawnWhereThePhysicsPutsThem)
{
    engine->StartLocalGame("maps/test.mapa");
    ASSERT_EQ(engine->GetState(), EngineState::Running);
    auto* car = dynamic_cast<CVehicleCar*>(engine->FindEntityByName("!player", nullptr));
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(car->IsReady());
    ExpectCarModels(car);
    // The car falls onto the map's floor and settles on its springs.
    Frames(240);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(car->Wheel(i)->grounded) << i;
    const std::vector<uint32_t> shown = DrawnFrame();
    ASSERT_EQ(shown.size(), size_t(kWidth) * kHeight);

    // Each wheel model stands on its wheel's point of contact: the body's
    // suspension controllers put it there.
    for (int i = 0; i < 4; ++i)
    {
        const CarWheel* wheel = car->Wheel(i);
        const xVec3 centre = wheel->contactPoint + wheel->contactNormal * wheel->fRadius;
        const xVec3 drawn = Drawn(car->m_Visuals[i].model)->GetInstance().m_World.translation();
        EXPECT_LT((drawn - centre).length(), 0.08f)
            << i << ": drawn at " << drawn.x << " " << drawn.y << " " << drawn.z << ", wheel at " << centre.x
            << " " << centre.y << " " << centre.z;
    }

    // The needle shows the engine's rpm: 135 degrees at 0 rpm to -135 at
    // 7000, about the view's axis.
    const MyMeshInstanceInfo& speedo = Drawn(car->m_pDisplayModel)->GetInstance();
    ASSERT_GE(speedo.m_nBones, 2);
    const float needle = std::atan2(speedo.m_pBones[1].R(1, 0), speedo.m_pBones[1].R(0, 0)) * 57.29578f;
    EXPECT_GT(car->m_fRpm, 500.0f);
    EXPECT_NEAR(needle, 135.0f - 270.0f * car->m_fRpm / 7000.0f, 1.0f);

    // The chase camera looks down at the car (it fell straight down onto the
    // floor): drawn again without the body and its wheels (as if render
    // preparation had found them outside the view), the middle of the frame
    // changes and the rest does not.
    C_Model* parts[5] = {dynamic_cast<C_Model*>(car->m_pModel)};
    for (int i = 0; i < 4; ++i)
        parts[i + 1] = dynamic_cast<C_Model*>(car->m_Visuals[i].model);
    for (C_Model* part : parts)
        part->m_nVisible = 0;
    engine->RenderFrame(0.0f, nullptr);
    const std::vector<uint32_t> withoutCar = ReadBackBuffer(device->device);
    EXPECT_GT(Changed(shown, withoutCar, kWidth / 4, kHeight / 4, kWidth * 3 / 4, kHeight * 3 / 4), 80);
    EXPECT_EQ(Changed(shown, withoutCar, 0, 0, kWidth, kHeight / 4), 0);
    // The speedometer stands in the lower right; the overlay reads its flags
    // as it draws.
    car->m_pDisplayModel->SetFlags(0);
    engine->RenderFrame(0.0f, nullptr);
    const std::vector<uint32_t> withoutDisplay = ReadBackBuffer(device->device);
    EXPECT_GT(Changed(withoutCar, withoutDisplay, kWidth * 3 / 4, kHeight * 2 / 3, kWidth, kHeight), 300);
    EXPECT_EQ(Changed(withoutCar, withoutDisplay, 0, 0, kWidth / 2, kHeight / 2), 0);
}
