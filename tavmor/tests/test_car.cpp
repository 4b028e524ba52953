// The car on the real engine and physics world, on flat ground made with
// the physics world, driven through the engine's key input in a local game
// (where the one process is server and driving client at once).
#include "game_test_support.h"
#include "vehicle_car.h"

#include "CBaseLight.h"
#include "model.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

using namespace gametest;

namespace
{
constexpr int kW = 0x57, kS = 0x53, kD = 0x44, kT = 0x54;
constexpr char kCarText[] =
    "prop_vehicle_car\nname car\norigin 0 0.6 0\ndriver 0\nmodel \\models\\vehicles\\car_body\nend";

struct CarFixture : GameFixture
{
    CVehicleCar* car = nullptr;

    void MakeCar(const char* text = kCarText)
    {
        Ground(0.0f);
        car = Spawn<CVehicleCar>(text);
        ASSERT_NE(car, nullptr);
        ASSERT_TRUE(car->IsReady());
    }
    float Speed() const
    {
        xVec3 v;
        car->m_pPhysicsModel->GetLinearVelocity(&v);
        return v.dot(car->m_mWorld.column(2));
    }
    float Heading() const { return std::atan2(car->m_mWorld.R(0, 2), car->m_mWorld.R(2, 2)); }
    // The skin the boot lid's model shows; -1 without one.
    int TrunkSkin() const
    {
        CDeformable* trunk = car->GetChunkEntity(car->m_nTrunkChunk);
        const auto* model = trunk ? dynamic_cast<const C_Model*>(trunk->m_pModel) : nullptr;
        return model ? model->GetInstance().m_nSkin : -1;
    }
    CBaseLight* BrakeLight(int i) const
    {
        return dynamic_cast<CBaseLight*>(engine->GetEntity(static_cast<unsigned>(car->m_nLights[i])));
    }
};
} // namespace

TEST_F(CarFixture, AcceleratesThroughItsGearsWithinItsRpmLimits)
{
    Start("");
    MakeCar();
    // Settled on its springs, the engine idles at about 1000 rpm.
    Frames(180);
    EXPECT_NEAR(car->m_mWorld.translation().y, 0.07f, 0.05f);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(car->Wheel(i)->grounded) << i;
    float low = 1e9f, high = 0;
    for (int i = 0; i < 90; ++i)
    {
        Frames(1);
        low = std::fmin(low, car->m_fRpm);
        high = std::fmax(high, car->m_fRpm);
    }
    EXPECT_GT(low, 900.0f);
    EXPECT_LT(high, 1100.0f);
    EXPECT_NEAR(Speed(), 0.0f, 0.01f);

    // Full throttle for 20 s: gears 1 to 5 in turn, each change shown as
    // neutral while it lasts, the engine never far above its cut.
    Key(kW, true);
    std::vector<int> gears{car->m_nGear};
    bool neutralShown = false;
    high = 0;
    for (int i = 0; i < 90 * 20; ++i)
    {
        Frames(1);
        if (car->m_nGear != gears.back())
            gears.push_back(car->m_nGear);
        neutralShown = neutralShown || car->m_nDisplayedGear == 0;
        high = std::fmax(high, car->m_fRpm);
        ASSERT_TRUE(std::isfinite(car->m_fRpm));
    }
    EXPECT_EQ(gears, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(neutralShown);
    EXPECT_LT(high, 6600.0f);
    EXPECT_GT(Speed(), 30.0f);
    EXPECT_NEAR(car->m_fSpeed, Speed(), 0.5f);
    EXPECT_NEAR(car->m_mWorld.translation().x, 0.0f, 0.5f);
}

TEST_F(CarFixture, SteersBrakesStopsAndReverses)
{
    Start("");
    MakeCar();
    Frames(180);
    Key(kW, true);
    Frames(270);
    const float heading = Heading();
    // D turns the car to its right (towards +x from +z).
    Key(kD, true);
    Frames(90);
    EXPECT_GT(car->m_fSteering, 0.5f);
    Key(kD, false);
    Frames(45);
    EXPECT_GT(Heading() - heading, 0.3f);
    EXPECT_GT(car->m_mWorld.translation().x, 1.0f);

    // Braking: the brake lights and the boot lid's lenses (its skin 1) come
    // on and the car stops.
    Key(kW, false);
    Key(kS, true);
    Frames(1);
    ASSERT_NE(BrakeLight(0), nullptr);
    EXPECT_FALSE(BrakeLight(0)->m_bOff);
    EXPECT_FALSE(BrakeLight(1)->m_bOff);
    EXPECT_EQ(TrunkSkin(), 1);
    int frames = 0;
    while (Speed() > 0.2f && frames < 90 * 6)
    {
        Frames(1);
        ++frames;
    }
    EXPECT_LT(frames, 90 * 6);
    Key(kS, false);
    Frames(1);
    EXPECT_TRUE(BrakeLight(0)->m_bOff);
    EXPECT_EQ(TrunkSkin(), 0);
    // At idle the engaged clutch lets it creep no faster than walking pace.
    Frames(180);
    EXPECT_LT(std::fabs(Speed()), 0.5f);

    // The brake at rest engages reverse after a shift; the car backs away
    // and the throttle key now brakes (the brake lights follow it).
    Key(kS, true);
    Frames(90 * 3);
    EXPECT_EQ(car->m_nGear, -1);
    EXPECT_TRUE(car->m_bReverse);
    EXPECT_LT(Speed(), -1.0f);
    EXPECT_TRUE(BrakeLight(0)->m_bOff);
    Key(kS, false);
    Key(kW, true);
    Frames(1);
    EXPECT_FALSE(BrakeLight(0)->m_bOff);
}

TEST_F(CarFixture, StalledEngineRestartsAtIdle)
{
    Start("");
    MakeCar();
    Frames(90);
    car->m_fRpm = 150.0f;
    Frames(1);
    // 1000 rpm, then one step of the idle throttle.
    EXPECT_NEAR(car->m_fRpm, 1000.0f, 40.0f);
}

// One reference run kept as text: positions and speeds every 30 steps of a
// fixed drive (throttle, a right turn, coasting, braking). Set
// GAME_WRITE_GOLDEN to the file to write it anew.
TEST_F(CarFixture, ReferenceRunFollowsTheGoldenTrajectory)
{
    Start("");
    MakeCar();
    struct Phase
    {
        int frames;
        bool w, s, d;
    } phases[] = {{120, false, false, false},
                  {360, true, false, false},
                  {90, true, false, true},
                  {90, false, false, false},
                  {180, false, true, false}};
    std::ostringstream run;
    int frame = 0;
    for (const Phase& p : phases)
    {
        Key(kW, p.w);
        Key(kS, p.s);
        Key(kD, p.d);
        for (int i = 0; i < p.frames; ++i, ++frame)
        {
            Frames(1);
            if (frame % 30 == 29)
            {
                const xVec3 at = car->m_mWorld.translation();
                char line[160];
                std::snprintf(line, sizeof(line), "%d %.4f %.4f %.4f %.4f %.1f %d\n", frame + 1, at.x, at.y,
                              at.z, Speed(), car->m_fRpm, car->m_nGear);
                run << line;
            }
        }
    }
    const char* source = std::getenv("ENGINE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string path = std::string(source) + "/tavmor/tests/golden/car_run.txt";
    if (const char* write = std::getenv("GAME_WRITE_GOLDEN"))
    {
        std::ofstream(write) << "# step x y z forward-speed rpm gear\n" << run.str();
        GTEST_SKIP() << "written to " << write;
    }
    std::ifstream golden(path);
    ASSERT_TRUE(golden.good()) << path;
    std::istringstream actual(run.str());
    std::string expectedLine, actualLine;
    std::getline(golden, expectedLine); // header
    int lines = 0;
    while (std::getline(golden, expectedLine) && std::getline(actual, actualLine))
    {
        int stepE = 0, stepA = 0, gearE = 0, gearA = 0;
        float e[5], a[5];
        ASSERT_EQ(std::sscanf(expectedLine.c_str(), "%d %f %f %f %f %f %d", &stepE, &e[0], &e[1], &e[2],
                              &e[3], &e[4], &gearE),
                  7);
        ASSERT_EQ(std::sscanf(actualLine.c_str(), "%d %f %f %f %f %f %d", &stepA, &a[0], &a[1], &a[2], &a[3],
                              &a[4], &gearA),
                  7);
        EXPECT_EQ(stepA, stepE);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a[k], e[k], 0.05f) << "step " << stepE << " coordinate " << k;
        EXPECT_NEAR(a[3], e[3], 0.05f) << "step " << stepE;
        EXPECT_NEAR(a[4], e[4], 60.0f) << "step " << stepE;
        EXPECT_EQ(gearA, gearE) << "step " << stepE;
        ++lines;
    }
    EXPECT_EQ(lines, frame / 30);
}

// Without a driven wheel (the mean over them is 0/0) or with no engine
// inertia (a divisor) the engine's speed became NaN and spread to the body.
TEST_F(CarFixture, RegressionRpmStaysFiniteWithoutDrivenWheelsOrInertia)
{
    std::string script = "\\models\\vehicles\\car_body\n{\n";
    for (const char* wheel : {"wheelFL", "wheelFR", "wheelRL", "wheelRR"})
        script += std::string(wheel) + "\n{\n bEngine false\n}\n";
    script += "fEngineInteria 0\n}\n";
    Start("", {{"tavmor/scripts/vehicle.txt", script}});
    MakeCar();
    EXPECT_EQ(car->m_nDrivenWheels, 0);
    EXPECT_GT(car->fEngineInteria, 0.0f);
    Frames(90);
    Key(kW, true);
    Frames(180);
    EXPECT_TRUE(std::isfinite(car->m_fRpm));
    EXPECT_TRUE(std::isfinite(car->m_mWorld.translation().y));
    EXPECT_NEAR(Speed(), 0.0f, 0.05f);
}

// A car without a chunk of the role "Vehicle.trunk" set the skin of
// chunk -1 whenever its brake lights changed.
TEST_F(CarFixture, RegressionCarWithoutTrunkLeavesChunksAlone)
{
    Start("", {{"tavmor/scripts/breakable.txt", "// no blocks\n"}});
    MakeCar();
    EXPECT_EQ(car->GetChunkCount(), 0);
    EXPECT_EQ(car->m_nTrunkChunk, -1);
    for (bool down : {true, false, true, false})
    {
        Key(kS, down);
        Frames(2);
    }
    EXPECT_TRUE(BrakeLight(0)->m_bOff);
}

TEST_F(CarFixture, TrunkIsAChunkAndLeavesTheBrakeLightsWhenDetached)
{
    Start("");
    MakeCar();
    ASSERT_EQ(car->m_nTrunkChunk, 0);
    ASSERT_NE(car->GetChunkEntity(0), nullptr);
    car->BreakChunk(0); // the latch goes: the lid hangs on its hinge
    EXPECT_EQ(car->m_nTrunkChunk, 0);
    car->BreakChunk(0); // the hinge goes: the lid is free
    EXPECT_EQ(car->m_nTrunkChunk, -1);
    Key(kS, true);
    Frames(2);
}

// The engine sound slot had no first value, and the release stopped
// whatever slot it held, also when the car never started its sound.
TEST_F(CarFixture, RegressionEngineSoundSlotStartsEmpty)
{
    {
        const CVehicleCar fresh;
        EXPECT_EQ(fresh.m_nEngineSound, -1);
    }
    // Without audio nothing is started, and the release has nothing to stop.
    Start("");
    MakeCar();
    EXPECT_EQ(car->m_nEngineSound, -1);
    engine->DeleteEntity(car->getID());
    Frames(1);
    EXPECT_EQ(engine->FindEntityByName("car", nullptr), nullptr);
}

// A car whose initialisation ended early (no head-up model) was released
// over wheel and visual arrays it never made.
TEST_F(CarFixture, RegressionReleaseAfterAnEarlyExitTakesEmptyArrays)
{
    Start("", {{"models/speedo/speedo_v1.mdl", "not a model"}});
    Ground(0.0f);
    auto* early = Spawn<CVehicleCar>(kCarText);
    ASSERT_NE(early, nullptr);
    EXPECT_FALSE(early->IsReady());
    EXPECT_NE(Printed().find("vehicle - HUD model missing ( \"models/speedo/speedo_v1\" )\n"),
              std::string::npos);
    EXPECT_EQ(early->m_nEngineSound, -1);
    Frames(2);
    EXPECT_EQ(engine->FindEntityByName("car", nullptr), nullptr);
}

// The server took every control value that any client sent for a car, and
// took them unclamped.
TEST_F(CarFixture, RegressionControlsFromAnotherClientAreRefused)
{
    Start("");
    MakeCar();
    Frames(2);
    car->m_fThrottle = 1.0f;
    car->m_pThrottleVar->m_nChangedBy = 3; // client 3 does not drive the car
    car->m_fSteering = 0.5f;
    car->m_pSteeringVar->m_nChangedBy = 3;
    car->OnThink(0.0f);
    EXPECT_FLOAT_EQ(car->m_fThrottle, 0.0f);
    EXPECT_FLOAT_EQ(car->m_fSteering, 0.0f);
    EXPECT_EQ(car->m_pThrottleVar->getChanged(), -1);
    // Its driver's values count, within their ranges.
    car->m_fThrottle = 7.0f;
    car->m_pThrottleVar->m_nChangedBy = 0;
    car->m_fBrake = NAN;
    car->m_pBrakeVar->m_nChangedBy = 0;
    car->OnUpdatePhysics(kStep);
    EXPECT_FLOAT_EQ(car->m_fThrottle, 1.0f);
    EXPECT_FLOAT_EQ(car->m_fBrake, 0.0f);
}

// Every respawn request made a new car (and its lights and chunks) while
// the old one stayed, so a client could fill the entity table.
TEST_F(CarFixture, RegressionRespawnKeepsOneCarPerClient)
{
    Start("entity\n{\n\tinfo_player_start\n\tkeyvalues\torigin\t\"10 0 0\"\n}\n");
    Ground(0.0f);
    auto cars = [&]
    {
        std::vector<CVehicleCar*> found;
        for (CBaseEntity* e = engine->NextEntity(nullptr); e; e = engine->NextEntity(e))
            if (auto* c = dynamic_cast<CVehicleCar*>(e))
                found.push_back(c);
        return found;
    };
    auto entities = [&]
    {
        int n = 0;
        for (CBaseEntity* e = engine->NextEntity(nullptr); e; e = engine->NextEntity(e))
            ++n;
        return n;
    };
    ASSERT_EQ(cars().size(), 1u); // the local client's, at the start
    CVehicleCar* first = cars()[0];
    EXPECT_EQ(first->m_nDriver, 0);
    Frames(90 * 3);
    const int before = entities();
    const unsigned firstId = first->getID();
    // T (pressed after it was up) asks for a new car at the start.
    // (The request is read in one frame, taken in the next, and the old car
    // goes after the following physics step.)
    Key(kT, false);
    Frames(1);
    Key(kT, true);
    Frames(3);
    ASSERT_EQ(cars().size(), 1u);
    CVehicleCar* second = cars()[0];
    EXPECT_NE(second->getID(), firstId);
    EXPECT_EQ(second->m_nDriver, 0);
    EXPECT_EQ(std::string(second->getName()), std::to_string(firstId));
    EXPECT_EQ(entities(), before);
    // A second request right after is refused.
    Key(kT, false);
    Frames(2);
    Key(kT, true);
    Frames(3);
    ASSERT_EQ(cars().size(), 1u);
    EXPECT_EQ(cars()[0], second);
    EXPECT_EQ(second->m_bRespawn, 0);
}

// Texts made from a car's place and name were formatted into 260
// characters unchecked; a text that does not fit is now refused whole.
TEST_F(CarFixture, RegressionSpawnTextsThatDoNotFitAreRefused)
{
    Start("");
    MakeCar((std::string("prop_vehicle_car\nname ") + std::string(99, 'n') +
             "\norigin 1e30 -1e30 1e30\ndriver 0\nmodel \\models\\vehicles\\car_body\nend")
                .c_str());
    EXPECT_EQ(car->m_nLights[0], -1);
    EXPECT_EQ(car->m_nLights[1], -1);
    Key(kS, true);
    Frames(2);
}

// A wheel's first step took its rates from the set-up values (a fully
// compressed spring and a contact at the mount), so a car placed on the
// ground was thrown by a huge damping force in its first step.
TEST_F(CarFixture, RegressionWheelHasNoRatesBeforeItsFirstStep)
{
    Start("");
    MakeCar(
        "prop_vehicle_car\nname car\norigin 0 0.069 0\ndriver 0\nmodel \\models\\vehicles\\car_body\nend");
    Frames(1);
    EXPECT_TRUE(car->Wheel(0)->grounded);
    xVec3 v;
    car->m_pPhysicsModel->GetLinearVelocity(&v);
    EXPECT_LT(v.length(), 0.5f);
}

// Expiring strips moved the later ones down while the current strip's
// index stayed, pointing at another strip or past the last.
TEST_F(CarFixture, RegressionSkidStripIndexFollowsExpiringStrips)
{
    Start("");
    WheelVisual marks{};
    marks.Initialize();
    const int asphalt = FindSurfacePropIndex("asphalt"), dirt = FindSurfacePropIndex("dirt");
    const xVec3 up(0, 1, 0);
    // Three strips: a slide on asphalt, rolling on dirt (its track) a
    // second later, then a slide on dirt a minute on.
    marks.UpdateSkidMarks(0.1f, xVec3(0, 0, 0), up, asphalt, true);
    marks.UpdateSkidMarks(1.0f, xVec3(0, 0, 1), up, dirt, false);
    marks.UpdateSkidMarks(60.0f, xVec3(0, 0, 2), up, dirt, true);
    ASSERT_EQ(marks.stripCount, 3);
    EXPECT_EQ(marks.currentStrip, 2);
    // 45 s on the first two are over 100 s old and go; the slide goes on in
    // the newest strip.
    const SkidStrip* newest = marks.strips[2];
    marks.UpdateSkidMarks(45.0f, xVec3(0, 0, 3), up, dirt, true);
    ASSERT_EQ(marks.stripCount, 1);
    EXPECT_EQ(marks.currentStrip, 0);
    EXPECT_EQ(marks.strips[0], newest);
    EXPECT_EQ(newest->vertexCount, 4);
    marks.UpdateSkidMarks(0.1f, xVec3(0, 0, 4), up, dirt, true);
    EXPECT_EQ(newest->vertexCount, 6);
    EXPECT_GT(newest->last[0].u, 0.0f);
    marks.Release();
    EXPECT_EQ(marks.stripCount, 0);
}

TEST_F(CarFixture, SpeedometerFontIsLaidOutInTheGameRoot)
{
    UseRoot({});
    CGUI2Font* font = GUI2GetFont("resources/engine_display.ttf", 25, false);
    ASSERT_NE(font, nullptr);
    const std::string path = GUI2GetFontPath(font);
    EXPECT_EQ(path.substr(path.size() - std::strlen("resources/engine_display.ttf")),
              "resources/engine_display.ttf");
    EXPECT_GT(GUI2GetLineHeight(font), 20);
    GUI2ReleaseFont(font);
}

// The chase camera's eye and target had no first value: a first frame
// that looked straight down on the car (which keeps the last frame's view)
// handed garbage to the view.
TEST_F(CarFixture, RegressionChaseCameraHasAViewBeforeItsFirstFrame)
{
    Start("");
    Ground(0.0f);
    auto* fresh = new CVehicleCar();
    std::snprintf(fresh->m_szModel, sizeof(fresh->m_szModel), "\\models\\vehicles\\car_body");
    std::vector<KeyValuePair> pairs(2);
    std::snprintf(pairs[0].key, sizeof(pairs[0].key), "model");
    std::snprintf(pairs[0].value, sizeof(pairs[0].value), "\\models\\vehicles\\car_body");
    std::snprintf(pairs[1].key, sizeof(pairs[1].key), "origin");
    std::snprintf(pairs[1].value, sizeof(pairs[1].value), "0 0.6 0");
    std::vector<Output*> none;
    ASSERT_TRUE(engine->GetEntityManager().AddEntity(fresh, CEntityManager::NewId, pairs.data(), 2, none));
    fresh->OnSpawn();
    // Straight above the car: this frame keeps the view it had.
    fresh->m_vCameraPosition = fresh->m_mWorld.translation() + xVec3(0, 20, 0);
    Frames(1);
    xVec3 eye, at;
    engine->GetCamera(&eye, &at, nullptr);
    EXPECT_TRUE(std::isfinite(eye.x) && std::isfinite(eye.y) && std::isfinite(eye.z));
    EXPECT_GT((at - eye).length(), 0.5f);
    EXPECT_NEAR(eye.z, -fresh->ViewDistance + fresh->LookFromPos.z, 0.5f);
}
