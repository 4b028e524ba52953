// The playground map, which holds every class of the module: it loads, every
// class stands in it, and its wiring runs for twelve seconds of frames.
#include "cameras.h"
#include "game_test_support.h"
#include "logic_entities.h"
#include "tracks.h"
#include "vehicle_car.h"
#include "world_entities.h"

#include "CBaseLight.h"

#include <typeinfo>

using namespace gametest;

namespace
{
template <typename T> int Count(CEngine* engine)
{
    int n = 0;
    for (CBaseEntity* e = engine->NextEntity(nullptr); e; e = engine->NextEntity(e))
        n += typeid(*e) == typeid(T);
    return n;
}
} // namespace

TEST_F(GameFixture, PlaygroundHoldsEveryClassAndRuns)
{
    UseRoot({});
    engine->StartLocalGame("maps/playground.mapa");
    ASSERT_EQ(engine->GetState(), EngineState::Running);
    EXPECT_EQ(Count<CTest>(engine), 1);
    EXPECT_EQ(Count<CTest1>(engine), 1);
    EXPECT_EQ(Count<CTest2>(engine), 1);
    EXPECT_EQ(Count<CPropPhysics>(engine), 3);
    EXPECT_EQ(Count<CVehicleCar>(engine), 1);
    EXPECT_EQ(Count<CDeformable>(engine), 3); // the fence, its board and the car's boot lid
    EXPECT_EQ(Count<CPathTrack>(engine), 4);
    EXPECT_EQ(Count<CFuncTracktrain>(engine), 1);
    EXPECT_EQ(Count<CLogicAuto>(engine), 1);
    EXPECT_EQ(Count<CLogicBranch>(engine), 1);
    EXPECT_EQ(Count<CLogicCompare>(engine), 1);
    EXPECT_EQ(Count<CLogicRelay>(engine), 2);
    EXPECT_EQ(Count<CFreeCamera>(engine), 1);
    EXPECT_EQ(Count<CPointViewcontrol>(engine), 1);
    EXPECT_EQ(Count<CBeam>(engine), 1);
    EXPECT_EQ(Count<CEntityMaker>(engine), 1);
    EXPECT_EQ(Count<CInfoTarget>(engine), 2);
    EXPECT_EQ(Count<CPlayerStart>(engine), 1);
    EXPECT_EQ(Count<CFuncDetail>(engine), 1);

    auto* car = dynamic_cast<CVehicleCar*>(engine->FindEntityByName("!player", nullptr));
    ASSERT_NE(car, nullptr);
    Frames(90 * 12);
    // The car stands at the start, on its wheels.
    EXPECT_NEAR(car->m_mWorld.translation().z, -20.0f, 0.5f);
    EXPECT_TRUE(car->Wheel(0)->grounded);
    // The logic turned the sun on (3 < 5), the maker made its crate, the
    // crate maker was stopped after ten seconds and three crates.
    auto* sun = dynamic_cast<CBaseLight*>(engine->FindEntityByName("sun_lamp", nullptr));
    ASSERT_NE(sun, nullptr);
    EXPECT_FALSE(sun->m_bOff);
    EXPECT_NE(engine->FindEntityByName("made_crate", nullptr), nullptr);
    EXPECT_EQ(Count<CTest1>(engine), 0);
    EXPECT_EQ(Count<CPropPhysics>(engine), 3 + 1 + 3);
    // The beam runs between its two targets.
    auto* beam = dynamic_cast<CBeam*>(engine->FindEntityByName("beam", nullptr));
    ASSERT_NE(beam, nullptr);
    EXPECT_NEAR(beam->m_Vertices[0].position.y, 1.0f, 0.11f);
    EXPECT_NEAR(beam->m_Vertices[2].position.y, 8.0f, 0.11f);
}

TEST_F(GameFixture, EveryClassHasItsFactoryExport)
{
    Start("");
    for (const char* name :
         {"test", "test_jeden", "test_dwa", "prop_physics", "prop_vehicle_car", "phys_deformable", "path_track",
          "func_tracktrain", "logic_auto", "logic_branch", "logic_compare", "logic_relay", "point_freecam",
          "point_viewcontrol", "env_beam", "entity_maker", "info_target", "info_player_start", "func_detail"})
    {
        CBaseEntity* made = engine->InvokeEntityFactory((std::string(name) + "_factory").c_str());
        ASSERT_NE(made, nullptr) << name;
        made->Release();
    }
}
