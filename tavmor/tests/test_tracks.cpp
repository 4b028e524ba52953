// Trains on chains of path tracks: movement between nodes, the nodes'
// outputs and speeds, alternatives, orientation along the track, and the
// speed inputs.
#include "game_test_support.h"
#include "tracks.h"

#include "IEntityGeometry.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace gametest;

namespace
{
// Brush geometry as the map loader hands it to an entity; the physics makes
// its stand-in body from it.
class CBoxGeometry : public IEntityGeometry
{
  public:
    void SubtractOffset(const xVec3* offset) override { subtracted = subtracted + *offset; }
    xVec3* GetBounds(xVec3* min, xVec3* max) override
    {
        *min = xVec3(-1, -1, -1);
        *max = xVec3(1, 1, 1);
        return max;
    }
    xVec3 subtracted{};
};

// Records the inputs "Pass" that reach it, by caller.
class CPassProbe : public CBaseEntity
{
  public:
    DECLARE_DATAMAP();
    void InputPass(InputData* data) { passes.push_back(data->caller ? data->caller->getName() : "?"); }
    std::vector<std::string> passes;
};

// clang-format off
BEGIN_DATAMAP(CPassProbe, CBaseEntity)
DATAMAP_INPUT("Pass", CPassProbe::InputPass)
END_DATAMAP()
// clang-format on

std::string Node(const char* name, const char* origin, const char* extra = "")
{
    return std::string("entity\n{\n\tpath_track\n\tkeyvalues\tname\t") + name + "\n\tkeyvalues\torigin\t\"" +
           origin + "\"\n" + extra + "\toutput\n\t{\n\t\tprobe\tOnPass\tPass\t0\t\"\"\n\t}\n}\n";
}

std::string Kv(const char* key, const char* value)
{
    return std::string("\tkeyvalues\t") + key + "\t\"" + value + "\"\n";
}

struct Tracks : GameFixture
{
    CPassProbe* probe = nullptr;
    CFuncTracktrain* train = nullptr;
    CBoxGeometry geometry;

    void TearDown() override
    {
        // The geometry is the test's: the train used it at initialisation only.
        if (train && engine->GetEntity(train->getID()) == train)
            train->m_pGeometry = nullptr;
        GameFixture::TearDown();
    }

    void StartWith(const std::string& map)
    {
        Start(map);
        probe = new CPassProbe();
        std::snprintf(probe->m_szName, sizeof(probe->m_szName), "probe");
        std::vector<Output*> none;
        ASSERT_TRUE(engine->GetEntityManager().AddEntity(probe, CEntityManager::NewId, nullptr, 0, none));
    }

    // A train made as the map loader makes brush entities: with its geometry.
    void MakeTrain(const char* origin, const char* target, float speed, const char* extra = "")
    {
        train = new CFuncTracktrain();
        std::snprintf(train->m_szName, sizeof(train->m_szName), "train");
        train->m_pGeometry = &geometry;
        std::vector<KeyValuePair> pairs;
        auto add = [&](const char* key, const std::string& value)
        {
            KeyValuePair p{};
            std::snprintf(p.key, sizeof(p.key), "%s", key);
            std::snprintf(p.value, sizeof(p.value), "%s", value.c_str());
            pairs.push_back(p);
        };
        add("origin", origin);
        add("target", target);
        add("speed", std::to_string(speed));
        add("startspeed", std::to_string(speed));
        if (extra[0])
            add("orientationtype", extra);
        std::vector<Output*> none;
        ASSERT_TRUE(engine->GetEntityManager().AddEntity(train, CEntityManager::NewId, pairs.data(),
                                                         static_cast<int>(pairs.size()), none));
        train->OnSpawn();
        ASSERT_NE(train->m_pPhysicsModel, nullptr);
    }

    xVec3 At() const { return train->m_mWorld.translation(); }
    void Input(const char* input, const char* parameter = "")
    {
        train->InvokeInput(train, train, input, 0.0f, parameter);
    }
};
} // namespace

TEST_F(Tracks, TrainFollowsTheChainFiringEachNodesOutput)
{
    // A -> B -> C -> E; B slows the train to half speed; E ends the chain.
    StartWith(Node("A", "0 0 0", Kv("target", "B").c_str()) +
              Node("B", "10 0 0", (Kv("target", "C") + Kv("speed", "200")).c_str()) +
              Node("C", "10 0 10", Kv("target", "E").c_str()) + Node("E", "10 0 20"));
    MakeTrain("0 0 0", "A", 400);
    EXPECT_FLOAT_EQ(geometry.subtracted.x, 0.0f);
    EXPECT_EQ(train->m_nCurrentTrack, static_cast<int>(engine->FindEntityByName("A", nullptr)->getID()));

    // 400 units a second go 10 units a second along the track: half-way to
    // B after 0.5 s.
    Frames(45);
    EXPECT_NEAR(At().x, 5.0f, 0.15f);
    EXPECT_NEAR(At().z, 0.0f, 1e-4f);
    Frames(50);
    EXPECT_EQ(probe->passes, std::vector<std::string>{"B"});
    EXPECT_FLOAT_EQ(train->m_fCurrentSpeed, 200.0f);
    // Half speed to C: a second and a bit more.
    Frames(90);
    EXPECT_NEAR(At().x, 10.0f, 1e-3f);
    EXPECT_LT(At().z, 10.0f);
    Frames(100);
    EXPECT_EQ(probe->passes, (std::vector<std::string>{"B", "C"}));
    // The end of the chain stops the train at E.
    Frames(300);
    EXPECT_EQ(probe->passes, (std::vector<std::string>{"B", "C", "E"}));
    EXPECT_FLOAT_EQ(train->m_fCurrentSpeed, 0.0f);
    EXPECT_FLOAT_EQ(train->m_fProgress, 0.0f);
    EXPECT_NEAR(At().z, 20.0f, 1e-3f);
    Frames(30);
    EXPECT_NEAR(At().z, 20.0f, 1e-3f);
    EXPECT_EQ(probe->passes.size(), 3u);
}

TEST_F(Tracks, AlternativeServesTheDirectionItsFlagsName)
{
    // B's alternative D serves trains moving forwards; C is its plain next.
    StartWith(
        Node("A", "0 0 0", Kv("target", "B").c_str()) +
        Node("B", "10 0 0", (Kv("target", "C") + Kv("altpath", "D") + Kv("spawnflags", "32768")).c_str()) +
        Node("C", "20 0 0") + Node("D", "10 0 -10"));
    // 20 units a second: half a second from node to node.
    MakeTrain("0 0 0", "A", 800);
    Frames(50);
    EXPECT_EQ(probe->passes, std::vector<std::string>{"B"});
    Frames(50);
    EXPECT_EQ(probe->passes, (std::vector<std::string>{"B", "D"}));
    EXPECT_NEAR(At().z, -10.0f, 1e-3f);
    EXPECT_FLOAT_EQ(train->m_fCurrentSpeed, 0.0f);
    // Backwards from D the train comes back to B (D's previous), then A.
    Input("StartBackward");
    Frames(50);
    EXPECT_EQ(probe->passes, (std::vector<std::string>{"B", "D", "B"}));
    Frames(50);
    EXPECT_EQ(probe->passes, (std::vector<std::string>{"B", "D", "B", "A"}));
}

TEST_F(Tracks, OrientationFollowsTheTrackBetweenDirectionNodes)
{
    // Both nodes turn the train along its travel; the brush faces +x.
    StartWith(Node("A", "0 0 0", (Kv("target", "B") + Kv("orientationtype", "1")).c_str()) +
              Node("B", "0 0 10", (Kv("target", "C") + Kv("orientationtype", "1")).c_str()) +
              Node("C", "0 0 20", Kv("orientationtype", "1").c_str()));
    MakeTrain("0 0 0", "A", 400);
    Frames(30);
    const xVec3 along = train->m_mWorld.column(0);
    EXPECT_NEAR(along.z, 1.0f, 1e-3f);
    EXPECT_NEAR(train->m_mWorld.column(1).y, 1.0f, 1e-3f);
}

TEST_F(Tracks, SpeedInputs)
{
    StartWith(Node("A", "0 0 0", Kv("target", "B").c_str()) + Node("B", "100 0 0"));
    MakeTrain("0 0 0", "A", 40);
    struct Case
    {
        const char* input;
        const char* parameter;
        float speed;
        float direction;
    } cases[] = {
        {"Toggle", "", 0, 1},           {"Toggle", "", 40, 1},        {"Reverse", "", -40, -1},
        {"Reverse", "", 40, 1},         {"SetSpeed", "0.25", 10, 1},  {"SetSpeedDir", "-0.5", -20, -1},
        {"SetSpeedDir", "3", 40, 1},    {"SetSpeedReal", "-7", 7, 1}, {"Stop", "", 0, 1},
        {"StartBackward", "", -40, -1}, {"StartForward", "", 40, 1},  {"SetSpeed", "fast", 0, 1},
        {"Resume", "", 0, 1},
    };
    for (const Case& c : cases)
    {
        Input(c.input, c.parameter);
        EXPECT_FLOAT_EQ(train->m_fCurrentSpeed, c.speed) << c.input << " " << c.parameter;
        EXPECT_FLOAT_EQ(train->m_fDirection, c.direction) << c.input << " " << c.parameter;
    }
    EXPECT_NE(Printed().find("TRAIN(train), speed to 40.00\n"), std::string::npos);
}

// A node that was killed left the nodes and trains that pointed at it with
// a pointer to a deleted entity.
TEST_F(Tracks, RegressionKilledNodeLeavesNoDanglingLink)
{
    StartWith(Node("A", "0 0 0", Kv("target", "B").c_str()) + Node("B", "10 0 0", Kv("target", "C").c_str()) +
              Node("C", "20 0 0"));
    MakeTrain("0 0 0", "A", 400);
    Frames(20);
    engine->DeleteEntity(engine->FindEntityByName("B", nullptr)->getID());
    Frames(200);
    // The train stands at A: its next node is gone.
    EXPECT_TRUE(probe->passes.empty());
    EXPECT_NEAR(At().x, 0.0f, 1e-3f);
}

TEST_F(Tracks, TrainWithoutTrackOrBodyStandsStill)
{
    StartWith("");
    MakeTrain("3 4 5", "nowhere", 400);
    Frames(30);
    EXPECT_EQ(train->m_nCurrentTrack, -1);
    EXPECT_NEAR(At().x, 3.0f, 1e-4f);
    EXPECT_NEAR(At().y, 4.0f, 1e-4f);
}
