// The small world entities: player starts and the joining client's entity,
// the entity maker's text, the beam's strip and the detail brush's body.
#include "game_test_support.h"
#include "vehicle_car.h"
#include "world_entities.h"

#include "CBaseLight.h"
#include "IEntityGeometry.h"

#include <cmath>
#include <cstring>

using namespace gametest;

namespace
{
std::string Start(const char* name, const char* origin)
{
    return std::string("entity\n{\n\tinfo_player_start\n\tkeyvalues\tname\t") + name +
           "\n\tkeyvalues\torigin\t\"" + origin + "\"\n}\n";
}
} // namespace

// The module's own export, as the engine calls it when a client joins.
extern "C" void OnClientConnected(int client);

TEST_F(GameFixture, EveryClientsCarStartsAtTheFirstPlayerStart)
{
    Start(::Start("north", "5 1 7") + ::Start("south", "-5 1 -7"));
    // Both starts answer to "player_start"; the first one got the car.
    auto* first = engine->FindEntityByName("player_start", nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(engine->FindEntityByName("player_start", first), nullptr);
    EXPECT_EQ(engine->FindEntityByName("north", nullptr), nullptr);
    auto* car = dynamic_cast<CVehicleCar*>(engine->FindEntityByName("!player", nullptr));
    ASSERT_NE(car, nullptr);
    EXPECT_FLOAT_EQ(car->m_vOrigin.x, 5.0f);
    EXPECT_FLOAT_EQ(car->m_vOrigin.y, 1.51f);
    EXPECT_EQ(car->m_nDriver, 0);
    EXPECT_STREQ(car->m_szModel, "\\models\\vehicles\\car_body");
}

// Every client's car was named "!player", and a car's brake lights find
// their car by its name: the second client's lights rode on the first car.
TEST_F(GameFixture, RegressionEachCarsBrakeLightsFollowItsOwnCar)
{
    Start(::Start("start", "0 1 0"));
    OnClientConnected(1);
    auto* first = dynamic_cast<CVehicleCar*>(engine->FindEntityByName("!player", nullptr));
    auto* second = dynamic_cast<CVehicleCar*>(engine->FindEntityByName("!player#2", nullptr));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->m_nDriver, 0);
    EXPECT_EQ(second->m_nDriver, 1);
    for (CVehicleCar* car : {first, second})
        for (int light : car->m_nLights)
        {
            auto* lamp = dynamic_cast<CBaseLight*>(engine->GetEntity(static_cast<unsigned>(light)));
            ASSERT_NE(lamp, nullptr);
            EXPECT_EQ(lamp->getParentId(), static_cast<int>(car->getID())) << car->getName();
        }
}

TEST_F(GameFixture, EntityMakerSpawnsItsEntityAndRefusesATextTooLong)
{
    Start("entity\n{\n\tentity_maker\n\tkeyvalues\tname\tmaker\n\tkeyvalues\tentity_type\tinfo_target\n"
          "\tkeyvalues\tentity_origin\t\"1 2 3\"\n\tkeyvalues\tentity_name\tmade\n"
          "\tkeyvalues\tentity_angles\t\"0 0 0\"\n}\n");
    auto* maker = dynamic_cast<CEntityMaker*>(engine->FindEntityByName("maker", nullptr));
    ASSERT_NE(maker, nullptr);
    // An empty entity_output is an empty line, which the text block takes.
    EXPECT_STREQ(maker->m_szText, "info_target\norigin 1 2 3\nname made\nmodel \n\nangles 0 0 0\nend");
    maker->InvokeInput(maker, maker, "Spawn", 0, "");
    auto* made = dynamic_cast<CInfoTarget*>(engine->FindEntityByName("made", nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_FLOAT_EQ(made->m_mWorld.translation().z, 3.0f);

    // Six fields of up to 259 characters do not fit in 300: nothing is made
    // rather than a cut text.
    const std::string longName(200, 'n');
    auto* big = Spawn<CEntityMaker>("entity_maker\nname big\nentity_type info_target\nentity_name " +
                                    longName + "\nentity_output " + std::string(150, 'o') + "\nend");
    ASSERT_NE(big, nullptr);
    EXPECT_STREQ(big->m_szText, "");
    big->InvokeInput(big, big, "Spawn", 0, "");
    EXPECT_EQ(engine->FindEntityByName(longName.substr(0, 99).c_str(), nullptr), nullptr);
}

// A beam whose two ends were at one place had a zero side vector and so a
// normal of NaN.
TEST_F(GameFixture, RegressionBeamBetweenOnePointHasAFiniteStrip)
{
    Start("entity\n{\n\tinfo_target\n\tkeyvalues\tname\ta\n\tkeyvalues\torigin\t\"0 0 5\"\n}\n"
          "entity\n{\n\tinfo_target\n\tkeyvalues\tname\tb\n\tkeyvalues\torigin\t\"0 0 5\"\n}\n"
          "entity\n{\n\tenv_beam\n\tkeyvalues\tname\tbeam\n\tkeyvalues\tLightningStart\ta\n"
          "\tkeyvalues\tLightningEnd\tb\n}\n"
          "entity\n{\n\tenv_beam\n\tkeyvalues\tname\thalf\n\tkeyvalues\tLightningStart\ta\n"
          "\tkeyvalues\tLightningEnd\tnobody\n}\n"
          "entity\n{\n\tlight\n\tkeyvalues\tname\tview\n}\n");
    const xVec3 eye(3, 0, 2.5f), at(0, 0, 2.5f), up(0, 1, 0);
    engine->SetCameraLookAt(&eye, &at, &up);
    Frames(1);
    auto* beam = dynamic_cast<CBeam*>(engine->FindEntityByName("beam", nullptr));
    ASSERT_NE(beam, nullptr);
    for (const StaticGeometryVertex& v : beam->m_Vertices)
    {
        EXPECT_TRUE(std::isfinite(v.normal.x) && std::isfinite(v.normal.y) && std::isfinite(v.normal.z));
        EXPECT_NEAR(v.position.z, 5.0f, 1e-5f);
    }
    // A beam whose end is missing runs from its start to the world origin,
    // its width across the line to the camera.
    auto* half = dynamic_cast<CBeam*>(engine->FindEntityByName("half", nullptr));
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->m_nEndId, -1);
    EXPECT_NEAR(half->m_Vertices[2].position.z, 0.0f, 0.11f);
    EXPECT_NEAR(half->m_Vertices[0].position.z, 5.0f, 0.11f);
    EXPECT_FLOAT_EQ(half->m_Vertices[3].v, 5.0f);
    EXPECT_NEAR(std::fabs(half->m_Vertices[0].position.y - half->m_Vertices[1].position.y), 0.2f, 1e-4f);
    EXPECT_NEAR(half->m_Vertices[0].position.x, half->m_Vertices[1].position.x, 1e-5f);
}

TEST_F(GameFixture, DetailBrushGetsAStaticBody)
{
    class CGeometry : public IEntityGeometry
    {
      public:
        void SubtractOffset(const xVec3*) override {}
        xVec3* GetBounds(xVec3*, xVec3* max) override { return max; }
    } geometry;
    Start("");
    auto* detail = new CFuncDetail();
    detail->m_pGeometry = &geometry;
    std::vector<Output*> none;
    ASSERT_TRUE(engine->GetEntityManager().AddEntity(detail, CEntityManager::NewId, nullptr, 0, none));
    ASSERT_NE(detail->m_pPhysicsModel, nullptr);
    xVec3 before{}, after{};
    detail->m_pPhysicsModel->GetCenterOfMass(&before);
    Frames(30);
    detail->m_pPhysicsModel->GetCenterOfMass(&after);
    EXPECT_EQ(before, after);
    detail->m_pGeometry = nullptr;
    // Without geometry (a map that gave the class no brush) it has no body.
    auto* bare = Spawn<CFuncDetail>("func_detail\nend");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->m_pPhysicsModel, nullptr);
}
