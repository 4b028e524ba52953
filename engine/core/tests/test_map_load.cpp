// Map loading on the real engine: failed parses, missing and unusable game
// modules, hostile entity records, the progress rule, and what must not
// cross from one map into the next.
#include "local_game_support.h"
#include "map_file.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

namespace
{
std::string ScratchRoot()
{
    char cwd[1024];
    return getcwd(cwd, sizeof(cwd)) ? cwd : ".";
}

void WriteMap(const std::string& root, const char* name, const std::string& text)
{
    std::filesystem::create_directories(root + "/maps");
    std::ofstream(root + "/maps/" + name) << text;
}

// Registers the entities of a map text with the engine, as a load does.
int RegisterText(CEngine* engine, const std::string& text)
{
    MapFile map;
    CScriptXP script;
    map.Register(script);
    EXPECT_EQ(script.ParseText(text.data(), text.size(), "inline.mapa"), 0);
    return engine->RegisterMapEntities(map);
}

std::string Lights(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "entity\n{\n\tlight\n\tkeyvalues\tname\tl" + std::to_string(i) + "\n}\n";
    return text;
}

int CountProgress(const char* text)
{
    int n = 0;
    for (const ProgressStep& s : Progress())
        n += s.text == text;
    return n;
}
} // namespace

// A map that failed to parse used to leave the game running an empty world
// with its module and physics world loaded; the host heard nothing.
TEST_F(LocalGameFixture, RegressionParseFailureEndsTheLoad)
{
    const std::string root = ScratchRoot();
    WriteMap(root, "unbalanced.mapa", "entity\n{\n\tlight\n");
    WriteMap(root, "quote.mapa", "entity\n{\n\tlight\n\tkeyvalues\tname\t\"lamp\n}\n");
    SetGameRootA(root.c_str());
    for (const char* path : {"maps/missing.mapa", "maps/unbalanced.mapa", "maps/quote.mapa"})
    {
        SCOPED_TRACE(path);
        Progress().clear();
        engine->StartLocalGame(path);
        EXPECT_EQ(engine->GetState(), EngineState::Idle);
        EXPECT_EQ(engine->GetPhysics(), nullptr);
        EXPECT_EQ(engine->GetGameModule(), nullptr);
        EXPECT_EQ(engine->GetEntityManager().getHighWater(), 0);
        EXPECT_TRUE(engine->GetLights().empty());
        EXPECT_EQ(ReadFile((root + "/log.txt").c_str()),
                  std::string("Loading map: ") + path + "\nparsing map filed!!\n");
        ASSERT_EQ(Progress().size(), 4u);
        EXPECT_EQ(Progress()[1].text, "Loading game DLL");
        EXPECT_EQ(Progress()[2].text, "Parsing map file");
        EXPECT_EQ(Progress()[3].text, "Loading map failed");
        // Frames of the failed game do nothing.
        Frames(3, 0.125f);
    }
    // The next start is a whole game again.
    SetGameRootA(std::getenv("ENGINE_TEST_GAME_ROOT"));
    engine->StartLocalGame("maps/test.mapa");
    EXPECT_EQ(engine->GetState(), EngineState::Running);
    EXPECT_EQ(engine->GetEntityManager().getHighWater(), 11);
    engine->EndLocalGame();

    // A path that does not fit the map path field is refused the same way.
    const std::string longPath = "maps/" + std::string(300, 'm') + ".mapa";
    engine->StartLocalGame(longPath.c_str());
    EXPECT_EQ(engine->GetState(), EngineState::Idle);
    EXPECT_EQ(engine->GetPhysics(), nullptr);
}

// An unwritable map log was ignored without a word (and it was opened in
// the working folder, not the game root): now a load that cannot open or
// write it says so in one line on standard error, and the game runs on.
TEST_F(LocalGameFixture, RegressionUnwritableMapLogIsReportedOnceAndTheGameRunsOn)
{
    namespace fs = std::filesystem;
    const std::string root = LinkedGameRoot("unwritable_log_root");
    SetGameRootA(root.c_str());
    const fs::path log = root + "/log.txt";
    const struct
    {
        const char* name;
        std::function<bool()> make;
    } cases[] = {
        {"a folder in its place (not opened)", [&] { return fs::create_directory(log); }},
        {"a full device (not written)",
         [&]
         {
             if (!fs::exists("/dev/full"))
                 return false;
             fs::create_symlink("/dev/full", log);
             return true;
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(log);
        if (!c.make())
            continue;
        testing::internal::CaptureStderr();
        engine->StartLocalGame("maps/test.mapa");
        Frames(3, 0.125f);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(engine->GetState(), EngineState::Running);
        EXPECT_EQ(engine->GetEntityManager().getHighWater(), 11);
        int lines = 0;
        std::istringstream in(err);
        for (std::string line; std::getline(in, line);)
            lines += line.find("map log") != std::string::npos;
        EXPECT_EQ(lines, 1) << err;
        EXPECT_NE(err.find(log.string()), std::string::npos) << err;
        engine->EndLocalGame();
    }
    fs::remove_all(log);
}

TEST_F(LocalGameFixture, UnusableGameModulesLeaveTheEnginesClasses)
{
    // No such file; a library that is no game module (no "InitGameDll");
    // no module named at all.
    for (const wchar_t* module : {L"nosuch.dll", L"engine.dll", L""})
    {
        InitModule(module);
        engine->StartLocalGame("maps/test.mapa");
        EXPECT_EQ(engine->GetState(), EngineState::Running);
        EXPECT_EQ(engine->GetGameModule(), nullptr);
        // The engine's own: the four lights and the static prop.
        EXPECT_EQ(engine->GetEntityManager().getHighWater(), 5);
        EXPECT_EQ(engine->InvokeEntityFactory("info_player_start_factory"), nullptr);
        engine->EndLocalGame();
    }
    // The real module is bound, and its entry point ran against this engine:
    // its player start got the car.
    InitModule(L"tavmor.dll");
    engine->StartLocalGame("maps/test.mapa");
    EXPECT_NE(engine->GetGameModule(), nullptr);
    EXPECT_EQ(engine->GetEntityManager().getHighWater(), 11);
    EXPECT_NE(engine->FindEntityByName("!player", nullptr), nullptr);
    engine->EndLocalGame();
}

TEST_F(LocalGameFixture, PlayerStartGetsTheCarThroughCreateEntity)
{
    // A light named "player_start" stands in for the game's player start.
    const std::string root = ScratchRoot();
    WriteMap(root, "start.mapa",
             "entity\n{\n\tlight\n\tkeyvalues\tname\tplayer_start\n\tkeyvalues\torigin\t\"1 2 3\"\n}\n");
    WriteMap(root, "view.mapa", "entity\n{\n\tlight\n\tkeyvalues\tname\tview\n}\n");
    WriteMap(root, "none.mapa", "entity\n{\n\tlight\n\tkeyvalues\tname\tlamp\n}\n");
    SetGameRootA(root.c_str());

    // The car stands just above the start.
    engine->StartLocalGame("maps/start.mapa");
    ASSERT_EQ(engine->GetState(), EngineState::Running);
    EXPECT_EQ(RequestedFactories(), std::vector<std::string>{"prop_vehicle_car_factory"});
    auto* car = dynamic_cast<CCarStandIn*>(engine->FindEntityByName("!player", nullptr));
    ASSERT_NE(car, nullptr);
    EXPECT_FLOAT_EQ(car->m_vOrigin.x, 1.0f);
    EXPECT_FLOAT_EQ(car->m_vOrigin.y, 2.51f);
    EXPECT_FLOAT_EQ(car->m_vOrigin.z, 3.0f);
    EXPECT_EQ(car->m_nDriver, 0);
    EXPECT_STREQ(car->m_szModel, "\\models\\vehicles\\car_body");
    engine->EndLocalGame();

    // An entity named "view" provides the view: nothing is asked for.
    RequestedFactories().clear();
    engine->StartLocalGame("maps/view.mapa");
    EXPECT_TRUE(RequestedFactories().empty());
    engine->EndLocalGame();

    // Neither: the client gets a free camera of its own.
    engine->StartLocalGame("maps/none.mapa");
    EXPECT_EQ(RequestedFactories(), std::vector<std::string>{"point_freecam_factory"});
    EXPECT_EQ(engine->GetEntityManager().getHighWater(), 2);
    EXPECT_NE(engine->GetEntityManager().getEntityAt(1), nullptr);
    engine->EndLocalGame();
}

TEST_F(LocalGameFixture, HostileEntityRecordsAreSkippedOrCut)
{
    const std::string longClass(300, 'c');
    const std::string longKey(150, 'k');
    const std::string longValue(400, 'v');
    const std::string longName(150, 'n');
    const std::string text = "entity\n{\n\tnosuchclass\n}\n"
                             "entity\n{\n\t" +
                             longClass +
                             "\n}\n"
                             "entity\n{\n}\n"
                             "entity\n{\n\tlight\n\tkeyvalues\t" +
                             longKey + "\t1\n\tkeyvalues\tname\t" + longName +
                             "\n\tkeyvalues\tlight_color\t\"" + longValue +
                             "\"\n}\n"
                             "entity\n{\n\tlight\n\tkeyvalues\tname\tfirst\n\tkeyvalues\tname\tsecond\n"
                             "\toutput\n\t{\n\t\tnobody\tOnNothing\tNothing\t-5\t\"\"\n\t}\n}\n";
    EXPECT_EQ(RegisterText(engine, text), 2);
    CBaseEntity* cut = engine->GetEntityManager().getEntityAt(0);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(std::string(cut->getName()), longName.substr(0, 99));
    // A later "name" wins.
    EXPECT_NE(engine->FindEntityByName("second", nullptr), nullptr);
    EXPECT_EQ(engine->FindEntityByName("first", nullptr), nullptr);
    engine->GetEntityManager().RemoveAllEntities();
}

TEST_F(LocalGameFixture, EntityProgressEverySeventhRecord)
{
    for (const auto& [count, reports] : {std::pair{0, 0}, {7, 1}, {8, 2}, {15, 3}})
    {
        Progress().clear();
        EXPECT_EQ(RegisterText(engine, Lights(count)), count);
        EXPECT_EQ(CountProgress("Loading entities"), reports) << count;
        if (count == 8)
        {
            EXPECT_FLOAT_EQ(Progress()[1].fraction, 0.13f + 0.27f * 7.0f / 8.0f);
        }
        engine->GetEntityManager().RemoveAllEntities();
    }
}

// Outputs queued and deletions asked for in one map used to reach the
// entities that took the same names and ids in the next.
TEST_F(LocalGameFixture, RegressionQueuedOutputsAndDeletionsStayWithTheirMap)
{
    engine->StartLocalGame("maps/test.mapa");
    Frames(4, 0.125f); // lamp3's kill is half a second away, lamp1's toggle one second
    CBaseLight* lamp2 = Light("lamp2");
    ASSERT_NE(lamp2, nullptr);
    // No physics step runs in a frame of 0 s, so the deletion stays queued.
    engine->DeleteEntity(lamp2->getID());
    Frames(1, 0.0f);
    ASSERT_NE(Light("lamp2"), nullptr);
    engine->EndLocalGame();
    EXPECT_TRUE(engine->GetEntityManager().getQueuedRemovals().empty());

    engine->StartLocalGame("maps/test.mapa");
    Frames(1, 0.125f);
    EXPECT_NE(Light("lamp2"), nullptr);
    // The old map's kill would have come at frame 5, its toggle at frame 9.
    Frames(7, 0.125f);
    EXPECT_NE(Light("lamp3"), nullptr);
    ASSERT_NE(Light("lamp1"), nullptr);
    EXPECT_FALSE(Light("lamp1")->m_bOff);
    Frames(1, 0.125f);
    EXPECT_EQ(Light("lamp3"), nullptr);
    engine->EndLocalGame();
}
