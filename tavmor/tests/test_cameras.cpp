// The cameras in a local game (server and view in one process, so every
// camera's flag is set): the free camera's flight and the view control's
// inputs and target. Which client gets the flag over the network is the
// network test's matter.
#include "cameras.h"
#include "game_test_support.h"
#include "physic_box.h"

#include "NetworkVar.h"

#include <cmath>

using namespace gametest;

namespace
{
constexpr int kW = 0x57;
} // namespace

TEST_F(GameFixture, FreeCameraFliesAndComesToRest)
{
    Start("entity\n{\n\tlight\n\tkeyvalues\tname\tview\n}\n");
    auto* camera = Spawn<CFreeCamera>("point_freecam\nname cam\norigin 0 2 0\nclient 0\nend");
    ASSERT_NE(camera, nullptr);
    Frames(1);
    EXPECT_EQ(camera->m_bView, 1);
    // W for a second: it accelerates along its forward axis (+z at yaw 0).
    Key(kW, true);
    Frames(90);
    EXPECT_GT(camera->m_vVelocity.z, 20.0f);
    EXPECT_NEAR(camera->m_vVelocity.x, 0.0f, 1e-4f);
    const xVec3 eye = CameraEye();
    EXPECT_NEAR(eye.z, camera->m_mWorld.translation().z, 1e-3f);
    EXPECT_GT(eye.z, 5.0f);
    // Released, it loses 10 % a step (at 90 steps a second: 1/9) while
    // faster than 1, then 10 units/s each second, and rests below 0.1.
    Key(kW, false);
    Frames(1);
    const float before = camera->m_vVelocity.z;
    Frames(1);
    EXPECT_NEAR(camera->m_vVelocity.z, before * (1.0f - 10.0f * kStep), 1e-3f);
    Frames(90 * 3);
    EXPECT_EQ(camera->m_vVelocity.z, 0.0f);
    const float rest = camera->m_mWorld.translation().z;
    Frames(10);
    EXPECT_EQ(camera->m_mWorld.translation().z, rest);
}

TEST_F(GameFixture, FreeCameraLookStopsStraightUpAndDown)
{
    Start("entity\n{\n\tlight\n\tkeyvalues\tname\tview\n}\n");
    auto* camera = Spawn<CFreeCamera>("point_freecam\nname cam\nclient 0\nend");
    ASSERT_NE(camera, nullptr);
    Frames(1);
    for (int dy : {100000, -100000})
    {
        Mouse(0, dy);
        Frames(2);
        EXPECT_FLOAT_EQ(camera->m_fPitch, dy > 0 ? 1.5707964f : -1.5707964f);
    }
    Mouse(400, 0); // one radian of yaw
    Frames(2);
    EXPECT_NEAR(camera->m_fYaw, 1.0f, 1e-5f);
}

TEST_F(GameFixture, ViewControlFollowsItsTargetWhileEnabled)
{
    Start("entity\n{\n\tlight\n\tkeyvalues\tname\tview\n}\n"
          "entity\n{\n\tinfo_target\n\tkeyvalues\tname\tspot\n\tkeyvalues\torigin\t\"10 0 0\"\n}\n"
          "entity\n{\n\tpoint_viewcontrol\n\tkeyvalues\tname\tvc\n\tkeyvalues\torigin\t\"0 5 0\"\n"
          "\tkeyvalues\ttarget\tspot\n\tkeyvalues\tclient\t0\n"
          "\toutput\n\t{\n\t\trec\tOnEndFollow\tIn1\t0\t\"\"\n\t}\n}\n"
          "entity\n{\n\tpoint_viewcontrol\n\tkeyvalues\tname\tlost\n\tkeyvalues\torigin\t\"0 1 0\"\n"
          "\tkeyvalues\ttarget\tnobody\n}\n");
    CRecorder* rec = Recorder("rec");
    auto* vc = dynamic_cast<CPointViewcontrol*>(engine->FindEntityByName("vc", nullptr));
    ASSERT_NE(vc, nullptr);
    // Disabled from the start: the view stays where it is.
    Frames(2);
    EXPECT_NEAR(CameraEye().y, 0.0f, 1e-4f);
    vc->InvokeInput(vc, vc, "Enable", 0, "");
    Frames(1);
    xVec3 eye, at;
    engine->GetCamera(&eye, &at, nullptr);
    EXPECT_NEAR(eye.y, 5.0f, 1e-4f);
    const xVec3 towards = (at - eye).normalized();
    const xVec3 expected = (xVec3(10, 0, 0) - xVec3(0, 5, 0)).normalized();
    EXPECT_NEAR(towards.dot(expected), 1.0f, 1e-4f);
    // Each Disable fires OnEndFollow once.
    vc->InvokeInput(vc, vc, "Disable", 0, "");
    vc->InvokeInput(vc, vc, "Disable", 0, "");
    Frames(1);
    EXPECT_EQ(rec->calls.size(), 2u);
    // A control without a target looks along its negative forward axis.
    auto* lost = dynamic_cast<CPointViewcontrol*>(engine->FindEntityByName("lost", nullptr));
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->m_nTargetId, -1);
    lost->InvokeInput(lost, lost, "Enable", 0, "");
    Frames(1);
    engine->GetCamera(&eye, &at, nullptr);
    EXPECT_NEAR(eye.y, 1.0f, 1e-4f);
    EXPECT_NEAR((at - eye).normalized().z, -1.0f, 1e-4f);
}

// A camera marked its view flag changed for every client before marking it
// for its owner, so its first think (already inside its initialisation)
// handed every client's view to it.
TEST_F(GameFixture, RegressionViewFlagIsSentToItsOwnerOnly)
{
    Start("entity\n{\n\tlight\n\tkeyvalues\tname\tview\n}\n");
    auto* free = Spawn<CFreeCamera>("point_freecam\nclient 2\nend");
    auto* control = Spawn<CPointViewcontrol>("point_viewcontrol\nclient 3\nend");
    ASSERT_TRUE(free && control);
    for (const auto& [var, owner] : {std::pair{free->m_pViewVar, 2}, std::pair{control->m_pViewVar, 3}})
    {
        EXPECT_TRUE(var->m_bChanged);
        EXPECT_EQ(var->m_nTarget, owner);
    }
    auto* box = Spawn<CTest2>("test_dwa\nclient 4\nmodel /models/items/item_item_crate\nend");
    ASSERT_NE(box, nullptr);
    Frames(1);
    EXPECT_TRUE(box->m_pViewVar->m_bChanged);
    EXPECT_EQ(box->m_pViewVar->m_nTarget, 4);
}
