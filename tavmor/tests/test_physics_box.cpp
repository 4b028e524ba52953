// Physics-box entities on the real engine and physics world: a prop falls
// onto a static body, and onto a map's brush, and rests there; its state
// goes to clients only while it moves, a received state is applied once;
// the prop's failure paths.
#include "game_test_support.h"
#include "physic_box.h"

#include "NetworkVar.h"
#include "entity_manager.h"

#include <cmath>

using namespace gametest;

namespace
{
constexpr char kCrate[] = "/models/items/item_item_crate";

std::string PropText(const char* model, float height, const char* extra = "")
{
    return std::string("prop_physics\nname crate\norigin 0 ") + std::to_string(height) + " 0\nmodel " +
           model + "\n" + extra + "end";
}
} // namespace

TEST_F(GameFixture, PropFallsAndRestsOnAStaticBody)
{
    Start("");
    Ground(0.0f, "wood");
    auto* crate = Spawn<CPropPhysics>(PropText(kCrate, 3.0f, "angles 0 0.5 0\n"));
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(crate->m_pPhysicsModel, nullptr);
    // Free fall for 0.5 s: y = 3 - g t²/2 (the crate's half size is 0.4, so
    // it has not reached the ground yet).
    Frames(45);
    const float t = 45 * kStep;
    EXPECT_NEAR(crate->m_mWorld.translation().y, 3.0f - 0.5f * 9.81f * t * t, 0.03f);
    // The rotation about y from the angles.
    EXPECT_NEAR(crate->m_mWorld.R(0, 2), std::sin(0.5f), 1e-4f);
    EXPECT_NEAR(crate->m_mWorld.R(1, 1), 1.0f, 1e-4f);
    // Then it lands, stops and sleeps with its bottom on the ground.
    Frames(400);
    EXPECT_NEAR(crate->m_mWorld.translation().y, 0.4f, 0.02f);
    xVec3 v;
    crate->m_pPhysicsModel->GetLinearVelocity(&v);
    EXPECT_LT(v.length(), 0.01f);
    EXPECT_NEAR(crate->m_mWorld.R(1, 1), 1.0f, 1e-3f);
}

// The map's own floor: a world brush (vertices z up) is a static body too.
TEST_F(GameFixture, PropFallsAndRestsOnABrush)
{
    Start("brush\n{\n"
          "\tvertices\t-20 -20 0\t0 0 1\t0 0\t0\t255 255 255 255\n"
          "\tvertices\t20 -20 0\t0 0 1\t1 0\t1\t255 255 255 255\n"
          "\tvertices\t20 20 0\t0 0 1\t1 1\t2\t255 255 255 255\n"
          "\tvertices\t-20 20 0\t0 0 1\t0 1\t3\t255 255 255 255\n"
          "\ttriangles\n\t{\n\t\tmaterial\t\"dev/floor\"\n\t\tindices\t0 2 1\n\t\tindices\t0 3 2\n\t}\n}\n");
    auto* crate = Spawn<CPropPhysics>(PropText(kCrate, 3.0f, "angles 0 0.5 0\n"));
    ASSERT_NE(crate, nullptr);
    Frames(445);
    EXPECT_NEAR(crate->m_mWorld.translation().y, 0.4f, 0.02f);
    EXPECT_TRUE(crate->m_pPhysicsModel->IsSleeping());
}

TEST_F(GameFixture, BodyStateGoesToClientsWhileAwakeAndAReceivedStateIsAppliedOnce)
{
    Start("");
    Ground(0.0f);
    auto* crate = Spawn<CPropPhysics>(PropText(kCrate, 2.0f));
    ASSERT_NE(crate, nullptr);
    CNetworkVarBase* var = crate->m_pNetState;
    ASSERT_NE(var, nullptr);
    Frames(2);
    EXPECT_TRUE(var->m_bChanged);
    EXPECT_NEAR(crate->m_NetState.position.y, crate->m_mWorld.translation().y, 1e-5f);
    EXPECT_LT(crate->m_NetState.linearVelocity.y, 0.0f);

    // Asleep on the ground: nothing more is marked.
    Frames(600);
    ASSERT_TRUE(crate->m_pPhysicsModel->IsSleeping());
    var->m_bChanged = 0;
    Frames(5);
    EXPECT_FALSE(var->m_bChanged);

    // A state arrives (as a client takes one in): applied to the body once,
    // and acknowledged.
    crate->m_NetState.position = xVec3(5, 3, 1);
    crate->m_NetState.orientation = Quat{0, 0, 0, 1};
    crate->m_NetState.linearVelocity = xVec3(0, 0, 0);
    crate->m_NetState.angularVelocity = xVec3(0, 0, 0);
    var->m_nChangedBy = 0;
    Frames(1);
    EXPECT_EQ(var->getChanged(), -1);
    xMat34 pose;
    crate->m_pPhysicsModel->GetTransform(&pose);
    EXPECT_NEAR(pose.translation().x, 5.0f, 1e-3f);
    EXPECT_NEAR(pose.translation().y, 3.0f, 0.05f);
}

// A received state that is no pose (a bad datagram) never reaches the body.
TEST_F(GameFixture, RegressionReceivedStateThatIsNoPoseIsIgnored)
{
    Start("");
    Ground(0.0f);
    auto* crate = Spawn<CPropPhysics>(PropText(kCrate, 0.4f));
    ASSERT_NE(crate, nullptr);
    Frames(3);
    for (const Quat q : {Quat{NAN, 0, 0, 1}, Quat{0, 0, 0, 0}, Quat{0, 0, 0, 1e30f}})
    {
        crate->m_NetState.position = xVec3(1, 1, 1);
        crate->m_NetState.orientation = q;
        crate->m_pNetState->m_nChangedBy = 0;
        Frames(1);
        xMat34 pose;
        crate->m_pPhysicsModel->GetTransform(&pose);
        EXPECT_NEAR(pose.translation().x, 0.0f, 1e-3f);
        EXPECT_TRUE(std::isfinite(pose.R(0, 0)));
    }
}

TEST_F(GameFixture, PropWithoutShapeFileDeletesItselfWithAMessage)
{
    Start("");
    ASSERT_NE(Spawn<CPropPhysics>(PropText("/models/nosuch", 1.0f)), nullptr);
    EXPECT_NE(Printed().find("Missing physics model file: \"/models/nosuch\"\n"), std::string::npos);
    Frames(1);
    EXPECT_EQ(engine->FindEntityByName("crate", nullptr), nullptr);
}

// test registered the body's state a second time: a second variable over
// the same bytes, sending the state twice and leaving one variable orphaned.
TEST_F(GameFixture, RegressionTestBoxNetworksItsStateOnce)
{
    Start("");
    auto* box = Spawn<CTest>(std::string("test\nname box\norigin 0 1 0\nmodel ") + kCrate + "\nend");
    ASSERT_NE(box, nullptr);
    CEntityManager& manager = engine->GetEntityManager();
    const EntityBinding* binding = manager.getBindingAt(manager.getSlot(box->getID()));
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->networkVars.size(), 1u);
    EXPECT_EQ(binding->networkVars[0], box->m_pNetState);
}

TEST_F(GameFixture, TestJedenMakesACrateEveryThreeSeconds)
{
    Start("");
    ASSERT_NE(Spawn<CTest1>("test_jeden\nend"), nullptr);
    auto crates = [&]
    {
        int n = 0;
        for (CBaseEntity* e = engine->NextEntity(nullptr); e; e = engine->NextEntity(e))
            n += dynamic_cast<CPropPhysics*>(e) != nullptr;
        return n;
    };
    // The first crate comes in the first frame after 3 s, then one every
    // 3 s of frames counted from it.
    Frames(12, 0.25f); // exactly 3 s: not yet
    EXPECT_EQ(crates(), 0);
    Frames(1, 0.25f);
    EXPECT_EQ(crates(), 1);
    Frames(13, 0.25f);
    EXPECT_EQ(crates(), 2);
}
