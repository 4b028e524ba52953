// The engine object through its two interfaces: creation, Init, games'
// states and modes, the game module's entity and view services, "spawn".
#include "CAudio.h"
#include "CBaseWorldEntity.h"
#include "CConsole.h"
#include "engine.h"
#include "entity_test_classes.h"
#include "gamepath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// An entity whose "model" key can be read back, so the spawn tests can see which value the
// command's text was parsed into.
class CSpawnProbe : public CBasePointEntity
{
  public:
    DECLARE_DATAMAP();
    char m_szModel[260];
};

BEGIN_DATAMAP(CSpawnProbe, CBasePointEntity)
DATAMAP_KEYVALUE("model", DataMapType::String, m_szModel)
END_DATAMAP()

CBaseEntity* EngineTestFactory(const char* factoryName, void*)
{
    // The class name "probe" arrives here as "probe_factory". Other names go on to the shared test
    // factory, so "test_entity" works in these tests as well.
    if (strcmp(factoryName, "probe_factory") == 0)
        return new CSpawnProbe();
    return TestFactory(factoryName, nullptr);
}

// Each test gets a fresh engine, seen through three pointers to the same object: the host's
// interface, the concrete class and the game module's interface. Only the first is used to release
// it.
struct EngineFixture : ::testing::Test
{
    void SetUp() override
    {
        engine = CreateEngine();
        ASSERT_NE(engine, nullptr);
        core = static_cast<CEngine*>(engine);
        // The dynamic_cast crosses from one interface to the other through the object's run-time
        // type.
        game = dynamic_cast<IEngine2*>(engine);
        ASSERT_NE(game, nullptr);
        // The resolver belongs to this engine's entity manager, so it has to be set again for each
        // test, before the first entity is created.
        core->GetEntityManager().SetFactoryResolver(EngineTestFactory, nullptr);
        // The call record is shared between tests and would otherwise still hold entries from the
        // previous one.
        Calls().clear();
        if (const char* root = std::getenv("ENGINE_TEST_GAME_ROOT"))
            SetGameRootA(root);
    }
    void TearDown() override
    {
        // A failed assertion in SetUp can leave the pointer null, and TearDown still runs then.
        if (engine)
            engine->Release();
        EXPECT_EQ(CEngine::CurrentEngine(), nullptr);
    }
    // Initialises without a device or window. Only the size, module name and callbacks vary;
    // calling it again within a test replaces the earlier settings.
    void InitSize(int width, int height, const wchar_t* module = L"tavmor.dll", PrintCallback print = nullptr,
                  ProgressCallback progress = nullptr)
    {
        engine->Init(nullptr, nullptr, width, height, false, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 0, false, false,
                     0, progress, print, module);
    }

    IEngine* engine = nullptr;
    CEngine* core = nullptr;
    IEngine2* game = nullptr;
};

// The callbacks are plain functions without a context argument, so what they receive is kept in
// globals. Tests clear these before use.
std::vector<std::string> g_progress;
void RecordProgress(float fraction, const char* text)
{
    // Number and text are joined into one string: 0.0f with "Initializing physics" is stored as
    // "0.000000Initializing physics".
    g_progress.push_back(std::to_string(fraction) + text);
}
std::string g_printed;
void RecordPrint(const char* text)
{
    g_printed += text;
}
} // namespace

// Before any game starts the engine answers yes to both IsServer and IsClient, although its
// network mode is None and its entity role is RoleNone.
TEST_F(EngineFixture, FreshEngine)
{
    EXPECT_EQ(CEngine::CurrentEngine(), core);
    EXPECT_TRUE(game->IsServer());
    EXPECT_TRUE(game->IsClient());
    EXPECT_TRUE(core->IsInputEnabled());
    EXPECT_EQ(engine->GetAudio(), nullptr);
    EXPECT_EQ(game->GetAudio(), nullptr);
    EXPECT_EQ(game->GetPhysics(), nullptr);
    EXPECT_EQ(game->GetGUI(), nullptr);
    EXPECT_EQ(game->GetMaterialLoadList(), nullptr);
    EXPECT_EQ(core->GetState(), EngineState::Idle);
    EXPECT_EQ(core->GetNetworkMode(), NetworkMode::None);
    EXPECT_EQ(core->GetEntityManager().getRole(), CNetworkBase::RoleNone);
}

TEST_F(EngineFixture, InitStoresEverythingAndBuildsTheProjection)
{
    InitSize(800, 600);
    // 1.3089969 is 75 degrees in radians, the vertical field of view. Half of it gives a scale of
    // about 1.303; at 800 by 600 the horizontal scale is that divided by 4/3, about 0.977. The
    // depth terms below use a near plane of 0.1 and a far plane of 3000.
    const float yScale = 1.0f / std::tan(1.3089969f / 2.0f);
    const float* p = core->GetProjection();
    EXPECT_FLOAT_EQ(p[5], yScale);
    EXPECT_FLOAT_EQ(p[0], yScale / (800.0f / 600.0f));
    EXPECT_FLOAT_EQ(p[10], 3000.0f / (3000.0f - 0.1f));
    EXPECT_FLOAT_EQ(p[11], 1.0f);
    EXPECT_FLOAT_EQ(p[14], -0.1f * 3000.0f / (3000.0f - 0.1f));
    EXPECT_FLOAT_EQ(p[15], 0.0f);
    EXPECT_STREQ(core->GetGameModuleName(), L"tavmor.dll");

    InitSize(1024, 512, L"other.dll");
    EXPECT_EQ(core->GetWidth(), 1024);
    EXPECT_EQ(core->GetHeight(), 512);
    // 1024 / 512 is an aspect of 2, so the horizontal scale is half the vertical one. This shows
    // that a second Init rebuilds the matrix.
    EXPECT_FLOAT_EQ(core->GetProjection()[0], yScale / 2.0f);
    EXPECT_STREQ(core->GetGameModuleName(), L"other.dll");

    const std::wstring longName(300, L'm');
    InitSize(640, 480, longName.c_str());
    // The 300 characters are cut to 259, leaving room for the terminator in a buffer of 260.
    EXPECT_EQ(wcslen(core->GetGameModuleName()), 259u);
    // A height of 0 must not reach the aspect division as it is, and a null module name is stored
    // as an empty string.
    InitSize(640, 0, nullptr);
    EXPECT_STREQ(core->GetGameModuleName(), L"");
    EXPECT_TRUE(std::isfinite(core->GetProjection()[0]));
}

TEST_F(EngineFixture, LocalGameStatesAndModes)
{
    g_progress.clear();
    InitSize(800, 600, L"tavmor.dll", nullptr, RecordProgress);
    engine->StartLocalGame("maps/test.mapa");
    EXPECT_EQ(core->GetState(), EngineState::Running);
    EXPECT_EQ(core->GetNetworkMode(), NetworkMode::LocalGame);
    EXPECT_EQ(core->GetEntityManager().getRole(), CNetworkBase::RoleLocal);
    ASSERT_FALSE(g_progress.empty());
    // The first report comes at fraction 0, before physics is set up.
    EXPECT_EQ(g_progress.front(), std::to_string(0.0f) + "Initializing physics");
    EXPECT_TRUE(game->IsServer());
    EXPECT_TRUE(game->IsClient());
    EXPECT_NE(game->GetPhysics(), nullptr);
    // An unknown surface gives index 0. The same query is repeated after the game has ended, when
    // there is no physics object left to ask.
    EXPECT_EQ(game->GetSurfacePropIndex("no such surface"), 0);
    engine->EndLocalGame();
    EXPECT_EQ(core->GetState(), EngineState::Idle);
    // Ending a game resets the state but not the mode, so code that wants to know whether a game
    // is running must look at the state.
    EXPECT_EQ(core->GetNetworkMode(), NetworkMode::LocalGame);
    EXPECT_EQ(game->GetPhysics(), nullptr);
    EXPECT_EQ(game->GetSurfacePropIndex("no such surface"), 0);

    // Without a progress callback, and without a game module, it still runs.
    InitSize(800, 600, L"");
    engine->StartLocalGame("maps/test.mapa");
    EXPECT_EQ(core->GetState(), EngineState::Running);
    engine->EndLocalGame();
}

TEST_F(EngineFixture, DedicatedServerStatesAndModes)
{
    // Null parameters are refused before the mode changes.
    engine->StartServer(nullptr);
    EXPECT_EQ(core->GetState(), EngineState::Idle);
    EXPECT_EQ(core->GetNetworkMode(), NetworkMode::None);

    ServerParams params{};
    memset(params.map, 'x', sizeof(params.map)); // not terminated: no such map
    params.maxClients = 4;
    params.tickInterval = 0.05;
    engine->StartServer(&params);
    EXPECT_EQ(core->GetState(), EngineState::Idle);
    // The size of the literal includes its terminator, so the 'x' bytes left behind it are not
    // read as part of the name.
    memcpy(params.map, "maps/test.mapa", sizeof("maps/test.mapa"));
    engine->StartServer(&params);
    EXPECT_EQ(core->GetState(), EngineState::Running);
    EXPECT_EQ(core->GetNetworkMode(), NetworkMode::DedicatedServer);
    EXPECT_EQ(core->GetEntityManager().getRole(), CNetworkBase::RoleServer);
    EXPECT_TRUE(game->IsServer());
    EXPECT_FALSE(game->IsClient());
    // Input queries remain callable on a dedicated server and report nothing pressed.
    EXPECT_FALSE(game->IsKeyDown('W'));
    EXPECT_FALSE(game->IsMouseButtonDown(0));
    EXPECT_NE(game->GetPhysics(), nullptr);
    engine->StopServer();
    EXPECT_EQ(game->GetPhysics(), nullptr);
    EXPECT_EQ(core->GetState(), EngineState::Idle);
    EXPECT_EQ(core->GetNetworkMode(), NetworkMode::DedicatedServer);
}

TEST_F(EngineFixture, EntityServicesOfTheGameModule)
{
    // The three entities take ids 0, 1 and 2 in order of creation; the lookups below rely on that.
    CBaseEntity* a = game->CreateEntity("test_entity\nname lamp\nend\n");
    CBaseEntity* b = game->CreateEntity("test_entity\nname other\nend\n");
    CBaseEntity* c = game->CreateEntity("test_entity\nname lamp\nend\n");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(game->CreateEntity("nosuchclass\nend\n"), nullptr);
    // The second argument is the entity to search after, and null starts at the beginning. Passing
    // each hit back in visits all entities of one name: a, then c, then null.
    EXPECT_EQ(game->FindEntityByName("lamp", nullptr), a);
    EXPECT_EQ(game->FindEntityByName("lamp", a), c);
    EXPECT_EQ(game->FindEntityByName("lamp", c), nullptr);
    EXPECT_EQ(game->FindEntityByName(nullptr, nullptr), nullptr);

    // Removal through the manager takes effect at once, unlike DeleteEntity at the end of this
    // test.
    core->GetEntityManager().RemoveEntity(b->getID());
    EXPECT_EQ(game->GetEntity(1), nullptr);
    EXPECT_EQ(game->GetEntity(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(game->GetEntity(100000), nullptr);
    std::vector<CBaseEntity*> walk;
    // The walk steps over the empty slot 1 that b left behind, and ends with null after the last
    // entity.
    for (CBaseEntity* e = game->NextEntity(nullptr); e; e = game->NextEntity(e))
        walk.push_back(e);
    EXPECT_EQ(walk, (std::vector<CBaseEntity*>{a, c}));

    // Deletion through the game module waits for the frame.
    game->DeleteEntity(a->getID());
    // The entity can still be found because its id has only been queued, so pointers held during
    // the current frame do not go stale.
    EXPECT_EQ(game->GetEntity(a->getID()), a);
    EXPECT_EQ(core->GetEntityManager().getQueuedRemovals(), (std::vector<unsigned>{a->getID()}));
}

TEST_F(EngineFixture, CameraAndScreenProjection)
{
    InitSize(800, 600);
    const xVec3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
    game->SetCameraLookAt(&eye, &at, &up);
    EXPECT_FLOAT_EQ(game->GetCameraYaw(), 0.0f);
    EXPECT_FLOAT_EQ(game->GetCameraPitch(), 0.0f);
    xVec3 outEye, outAt, outUp;
    game->GetCamera(&outEye, &outAt, &outUp);
    EXPECT_EQ(outAt, xVec3(0, 0, 1));
    EXPECT_EQ(outUp, xVec3(0, 1, 0));
    // Each output is optional, so a caller can ask for just the parts it needs.
    game->GetCamera(nullptr, nullptr, nullptr);

    // A point on the view axis lands in the middle of the screen: 800 / 2 = 400 and 600 / 2 = 300.
    // The coordinates are compared only for visible points.
    struct Case
    {
        xVec3 point;
        bool visible;
        int x, y;
    } cases[] = {
        {{0, 0, 10}, true, 400, 300},
        {{0, 0, -10}, false, -1, -1},
        {{0, 0, 0}, false, -1, -1}, // in the eye: no position, no division by zero
    };
    for (const Case& c : cases)
    {
        int x = -1, y = -1;
        EXPECT_EQ(game->WorldToScreen(&c.point, &x, &y), c.visible);
        if (c.visible)
        {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
        }
    }

    // Looking along +x from (5, 0, 0): yaw pi/2; looking down: pitch pi/4.
    const xVec3 eye2(5, 0, 0), along(6, 0, 0), down(5, -1, 1);
    game->SetCameraLookAt(&eye2, &along, &up);
    // The view direction is (1, 0, 0). Yaw is 0 along +z and grows towards +x.
    EXPECT_NEAR(game->GetCameraYaw(), 1.5707963f, 1e-6f);
    game->SetCameraLookAt(&eye2, &down, &up);
    // The view direction is (0, -1, 1), one down for one forward, so looking down is a positive
    // pitch.
    EXPECT_NEAR(game->GetCameraPitch(), 0.7853982f, 1e-6f);

    const float m[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 7, 8, 9};
    const xMat34 view(m);
    game->SetViewMatrix(&view);
    // The 3 by 3 part arrives transposed: m[1] = 1 ends up in element 4 and m[3] = -1 in element
    // 1. The translation 7, 8, 9 is copied as it is into elements 12 to 14, and element 15 becomes
    // 1.
    const float expected[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(core->GetView()[i], expected[i]) << i;
}

// Tables indexed by the game module's arguments used to be read unchecked.
TEST_F(EngineFixture, RegressionInputQueriesStayInsideTheirTables)
{
    // Negative and too large indexes get the neutral answer of each query: false, 0 or null.
    for (int key : {-1, 256, 100000})
        EXPECT_FALSE(game->IsKeyDown(key));
    for (int button : {-1, 5})
        EXPECT_FALSE(game->IsMouseButtonDown(button));
    for (int axis : {-1, 3})
        EXPECT_EQ(game->GetMouseDelta(axis), 0);
    for (int slot : {-1, 86})
        EXPECT_EQ(game->GetVertexShader(slot), nullptr);
    engine->SetInputEnabled(false);
    EXPECT_FALSE(core->IsInputEnabled());
    engine->SetInputEnabled(true);
    EXPECT_TRUE(core->IsInputEnabled());
}

TEST_F(EngineFixture, SurfaceTexturesOfAnUnknownSurfaceAreEmpty)
{
    char out[520];
    // The fill makes sure that the zeros found below were written by the call. The buffer holds
    // two strings of 260 characters each, so the second starts at offset 260.
    memset(out, 'x', sizeof(out));
    EXPECT_EQ(game->GetSurfaceTextures(out, 12345), out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[260], 0);
    // The caller's buffer is also the return value, so a null buffer gives null back.
    EXPECT_EQ(game->GetSurfaceTextures(nullptr, 0), nullptr);
}

TEST_F(EngineFixture, PrintGoesToTheHost)
{
    g_printed.clear();
    // Text printed before a callback is set is dropped, not kept for later: it is missing from the
    // result below.
    game->Print("no callback yet");
    InitSize(800, 600, L"tavmor.dll", RecordPrint);
    game->Print("hello ");
    // A null text is ignored and does not reach the callback, which would append it to a string.
    game->Print(nullptr);
    game->Print("world");
    EXPECT_EQ(g_printed, "hello world");
}

TEST_F(EngineFixture, SpawnCommandCreatesInFrontOfTheCamera)
{
    InitSize(800, 600);
    CConsole* console = CConsole::getConsole();
    ASSERT_NE(console, nullptr);
    // The map load puts the camera back at the origin: it is placed after.
    engine->StartLocalGame("maps/test.mapa");
    const xVec3 eye(1, 2, 3), at(1, 2, 4), up(0, 1, 0);
    game->SetCameraLookAt(&eye, &at, &up);

    // A null model marks a line that has to fail. In the second line the blanks and the tab
    // between class name and key are skipped, while the blank inside the value "two words" is
    // kept.
    struct Case
    {
        const wchar_t* line;
        const wchar_t* reply;
        const char* model;
    } cases[] = {
        {L"spawn probe model models/box", L"done.\n", "models/box"},
        {L"spawn probe \t model two words", L"done.\n", "two words"},
        {L"spawn probe", L"done.\n", ""},
        {L"spawn nosuchclass model x", L"failed.\n", nullptr},
        {L"spawn", L"failed.\n", nullptr},
        {L"spawn    ", L"failed.\n", nullptr},
    };
    for (const Case& c : cases)
    {
        // The high-water mark is the slot the next new entity takes, so it serves both to find the
        // created entity and to prove that a failed line took no slot.
        const int before = core->GetEntityManager().getHighWater();
        const wchar_t* reply = console->Parse(c.line);
        ASSERT_NE(reply, nullptr) << c.line;
        EXPECT_STREQ(reply, c.reply) << c.line;
        if (!c.model)
        {
            EXPECT_EQ(core->GetEntityManager().getHighWater(), before) << c.line;
            continue;
        }
        auto* probe = dynamic_cast<CSpawnProbe*>(core->GetEntityManager().getEntityAt(before));
        ASSERT_NE(probe, nullptr) << c.line;
        // The camera is at (1, 2, 3) and looks along +z, so the entity stands 3 units in front of
        // it, at z = 6.
        EXPECT_EQ(probe->m_vOrigin, xVec3(1, 2, 6)) << c.line;
        EXPECT_STREQ(probe->m_szModel, c.model) << c.line;
    }
    // Each refusal says why in the log.
    const int before = core->GetEntityManager().getHighWater();
    // The lines are owned strings here because the long ones are built at run time.
    struct Refused
    {
        std::wstring line;
        const char* reason;
    } refused[] = {
        // A remainder that does not fit the 3000-character block.
        {L"spawn probe model " + std::wstring(3500, L'm'), "spawn: the entity text is longer than"},
        // A remainder that fits the block but not one of its lines.
        {L"spawn probe model " + std::wstring(300, L'm'), "line longer than 259 characters"},
        // A class name beyond 99 characters is cut and finds no factory.
        {L"spawn " + std::wstring(150, L'p'), "unknown class"},
        {L"spawn probe angles 1 2", "the value of \"angles\" is not a number"},
        {L"spawn    ", "spawn: no class name given"},
    };
    for (const Refused& r : refused)
    {
        // A new capture for each line, so a reason logged for an earlier one cannot satisfy the
        // check.
        LogCapture log;
        EXPECT_STREQ(console->Parse(r.line.c_str()), L"failed.\n") << r.reason;
        EXPECT_EQ(core->GetEntityManager().getHighWater(), before) << r.reason;
        EXPECT_TRUE(log.Contains(r.reason)) << r.reason << ": " << log.Text();
    }
    engine->EndLocalGame();
}

// "spawn" between games used to leave entities behind that took the slots
// and ids of the next map's entities.
TEST_F(EngineFixture, RegressionSpawnNeedsARunningGame)
{
    // Init alone is not enough for "spawn"; a game has to be running.
    InitSize(800, 600);
    EXPECT_STREQ(CConsole::getConsole()->Parse(L"spawn probe"), L"failed.\n");
    EXPECT_EQ(core->GetEntityManager().getHighWater(), 0);
    engine->StartLocalGame("maps/test.mapa");
    EXPECT_STREQ(CConsole::getConsole()->Parse(L"spawn probe"), L"done.\n");
    engine->EndLocalGame();
    // The end of the game removes the spawned entity and brings the mark back to 0, so the next
    // map's entities start at the first slot again.
    EXPECT_EQ(core->GetEntityManager().getHighWater(), 0);
    EXPECT_STREQ(CConsole::getConsole()->Parse(L"spawn probe"), L"failed.\n");
}

// Repeats the whole life of an engine to show that nothing global left by one blocks the next.
// After each Release there is no current engine.
TEST(Engine, CreateInitReleaseCycles)
{
    for (int i = 0; i < 3; ++i)
    {
        IEngine* engine = CreateEngine();
        ASSERT_NE(engine, nullptr);
        engine->Init(nullptr, nullptr, 320, 240, true, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1, true, true, 0,
                     nullptr, nullptr, L"tavmor.dll");
        // The result is not checked. The two interfaces are reached from each other through the
        // concrete class, as a static_cast cannot go directly between them.
        static_cast<IEngine2*>(static_cast<CEngine*>(engine))->CreateEntity("test_entity\nend\n");
        engine->Release();
        EXPECT_EQ(CEngine::CurrentEngine(), nullptr);
    }
}

// Release cleans up and deletes the engine's own audio object, even when it
// is not the process's current one.
TEST(Engine, RegressionReleaseFreesTheEnginesOwnAudioObject)
{
    IEngine* engine = CreateEngine();
    ASSERT_NE(engine, nullptr);
    IAudio* own = CreateAudio(engine); // not prepared: no COM on this thread
    ASSERT_NE(own, nullptr);
    auto* newer = new CAudio(); // now the process's current audio object
    // The engine keeps the object made for it, although the newer one has since become the
    // process's current audio object.
    EXPECT_EQ(engine->GetAudio(), own);
    EXPECT_EQ(static_cast<IEngine2*>(static_cast<CEngine*>(engine))->GetAudio(), own);
    engine->Release();
    // Had Release gone by the current object instead of its own, the newer one would be gone here.
    EXPECT_EQ(CAudio::Current(), newer);
    // The test made this object itself, so it also has to clean it up and delete it.
    newer->CleanupAudio();
    delete newer;
}
