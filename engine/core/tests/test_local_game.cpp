// A host's whole local game on the real engine, the real game module and
// the real physics world: start, frames with outputs and thinks, end, and
// the same map again.
#include "CPhysics.h"
#include "PerformanceMonitor.h"
#include "frame_workers.h"
#include "local_game_support.h"

#include <cmath>

namespace
{
constexpr float kFrame = 0.125f; // exact in binary: delays count down without rounding

// Everything the test map gives, checked after each start of it.
void ExpectTestMapWorld(LocalGameFixture& f)
{
    CEngine* engine = f.engine;
    ASSERT_EQ(engine->GetState(), EngineState::Running);
    EXPECT_NE(engine->GetPhysics(), nullptr);
    EXPECT_NE(engine->GetGameModule(), nullptr);
    EXPECT_STREQ(engine->GetMapPath(), "maps/test.mapa");
    // Four lights, the player start, three props, the pillar, the static
    // prop and the car at the start.
    EXPECT_EQ(engine->GetEntityManager().getHighWater(), 11);
    CBaseLight *lamp1 = f.Light("lamp1"), *lamp2 = f.Light("lamp2"), *lamp3 = f.Light("lamp3"),
               *lamp4 = f.Light("lamp4");
    ASSERT_TRUE(lamp1 && lamp2 && lamp3 && lamp4);
    EXPECT_NE(dynamic_cast<CSpotLight*>(lamp2), nullptr);
    EXPECT_EQ(engine->GetLights().size(), 4u);
    ASSERT_EQ(engine->GetMovingLights().size(), 1u);
    EXPECT_EQ(engine->GetMovingLights()[0], lamp3);
    EXPECT_EQ(engine->GetStaticLights().size(), 3u);
    EXPECT_FALSE(lamp1->m_bOff);
    EXPECT_TRUE(lamp4->m_bOff);
    EXPECT_EQ(lamp4->m_bOn, 0);
    EXPECT_FLOAT_EQ(lamp2->m_fRadius, 16.0f);
    EXPECT_NEAR(dynamic_cast<CSpotLight*>(lamp2)->m_fSpotScale, 2.7320508f, 1e-4f);
    EXPECT_NEAR(dynamic_cast<CSpotLight*>(lamp2)->m_fSpotBias, -1.3660254f, 1e-4f);
}

// The test map's outputs, frame by frame: lamp2 off after 0.5 s, lamp3
// killed after 1 s, lamp1 toggled after 1.5 s. A delay d fires in frame
// d / kFrame + 1 (the queue counts the delay down once per frame first).
void RunTestMapOutputs(LocalGameFixture& f)
{
    struct Step
    {
        int frame;
        bool lamp2Off;
        bool lamp3Alive;
        bool lamp1Off;
    } steps[] = {{4, false, true, false}, {5, true, true, false},   {8, true, true, false},
                 {9, true, false, false}, {12, true, false, false}, {13, true, false, true}};
    int frame = 0;
    for (const Step& s : steps)
    {
        f.Frames(s.frame - frame, kFrame);
        frame = s.frame;
        ASSERT_NE(f.Light("lamp2"), nullptr);
        EXPECT_EQ(f.Light("lamp2")->m_bOff, s.lamp2Off) << "frame " << frame;
        EXPECT_EQ(f.Light("lamp3") != nullptr, s.lamp3Alive) << "frame " << frame;
        EXPECT_EQ(f.Light("lamp1")->m_bOff, s.lamp1Off) << "frame " << frame;
    }
    // The killed light left the light lists.
    EXPECT_EQ(f.engine->GetLights().size(), 3u);
    EXPECT_TRUE(f.engine->GetMovingLights().empty());
}
} // namespace

TEST_F(LocalGameFixture, StartRunEndAndStartAgain)
{
    const std::string root = LinkedGameRoot("game_root");
    SetGameRootA(root.c_str());
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        Progress().clear();
        engine->StartLocalGame("maps/test.mapa");
        ExpectTestMapWorld(*this);

        const std::vector<ProgressStep> expected = {{0.0f, "Initializing physics"},
                                                    {0.03f, "Loading game DLL"},
                                                    {0.13f, "Parsing map file"},
                                                    {0.13f, "Loading entities"},
                                                    {0.13f + 0.27f * 7.0f / 10.0f, "Loading entities"},
                                                    {0.40f, "Loading geometry"},
                                                    {0.57f, "Loading textures"},
                                                    {0.67f, "Generating shaders"},
                                                    {0.85f, "Spawning entities"},
                                                    {1.0f, "Postload processing."}};
        ASSERT_EQ(Progress().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_FLOAT_EQ(Progress()[i].fraction, expected[i].fraction) << i;
            EXPECT_EQ(Progress()[i].text, expected[i].text) << i;
        }
        // The map log is written under the game root.
        const std::string log = ReadFile((root + "/log.txt").c_str());
        // The water brush's surface (its top, 3 high, pushed out by the skin
        // width) comes before the materials.
        const char head[] = "Loading map: maps/test.mapa\n";
        ASSERT_EQ(log.rfind(head, 0), 0u) << log;
        char* end = nullptr;
        const float water = std::strtof(log.c_str() + sizeof(head) - 1, &end);
        EXPECT_NEAR(water, 3.0f, 0.02f) << log;
        EXPECT_EQ(std::string(end).rfind("\n\n\n\n\nLoading materials...   Done.\nLinking...    Done.\n", 0),
                  0u)
            << log;
        EXPECT_NE(log.find("Lights = 4\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Overall polycon count = 26\nClosed map file\n\n\n\nLoading particles..."),
                  std::string::npos)
            << log;
        // The log is a resource of the new map's list.
        EXPECT_EQ(ReadFile("reslist_.txt").rfind("log.txt\n", 0), 0u);

        RunTestMapOutputs(*this);

        engine->EndLocalGame();
        EXPECT_EQ(engine->GetState(), EngineState::Idle);
        EXPECT_EQ(engine->GetPhysics(), nullptr);
        EXPECT_EQ(engine->GetGameModule(), nullptr);
        EXPECT_EQ(engine->GetEntityManager().getHighWater(), 0);
        EXPECT_TRUE(engine->GetLights().empty());
        EXPECT_TRUE(engine->GetStaticLights().empty());
    }
}

TEST_F(LocalGameFixture, FramesStepPhysicsAndThinkEveryEntity)
{
    engine->StartLocalGame("maps/test.mapa");
    ASSERT_EQ(engine->GetState(), EngineState::Running);
    auto* probe =
        dynamic_cast<CFrameProbe*>(engine->CreateEntity("frame_probe\nname probe\nvictim lamp4\nend"));
    ASSERT_NE(probe, nullptr);
    auto* physics = static_cast<CPhysics*>(engine->GetPhysics());

    // A parent's move reaches its child through the thinks of one frame.
    CBaseLight* lamp1 = Light("lamp1");
    ASSERT_NE(lamp1, nullptr);
    const xMat34 moved = xMat34::Translation(xVec3(10, 128, 0));
    lamp1->SetTransform(&moved);
    Frames(1, 0.0f);
    CBaseLight* lamp3 = Light("lamp3");
    ASSERT_NE(lamp3, nullptr);
    EXPECT_FLOAT_EQ(lamp3->pos[0], 10.0f);
    EXPECT_FLOAT_EQ(lamp3->pos[1], -32.0f);

    // 90 sub-steps per second of real time: 1/60 s frames alternate one and
    // two steps; the remainder carries, so 60 frames make 90 steps give or take one.
    const int before = physics->getFrameCount();
    const int thinks = probe->thinks;
    Frames(60, 1.0f / 60.0f);
    EXPECT_NEAR(physics->getFrameCount() - before, 90, 1);
    EXPECT_EQ(probe->physicsSteps, physics->getFrameCount() - before);
    EXPECT_FLOAT_EQ(probe->lastStep, 1.0f / 90.0f);
    EXPECT_EQ(probe->thinks - thinks, 60);
    EXPECT_FLOAT_EQ(probe->lastThink, 1.0f / 60.0f);
    // The deletion asked for in the first physics step ran at its end.
    EXPECT_EQ(Light("lamp4"), nullptr);

    // "time" 0.5: still 90 steps per real second, each half as long.
    SetConsole(L"time 0.5");
    const int steps = probe->physicsSteps;
    Frames(60, 1.0f / 60.0f);
    EXPECT_NEAR(probe->physicsSteps - steps, 90, 1);
    EXPECT_FLOAT_EQ(probe->lastStep, 0.5f / 90.0f);
    EXPECT_FLOAT_EQ(probe->lastThink, 1.0f / 120.0f);

    // A long frame is simulated as one second.
    SetConsole(L"time 1");
    const int longSteps = probe->physicsSteps;
    Frames(1, 5.0f);
    EXPECT_NEAR(probe->physicsSteps - longSteps, 90, 1);
    EXPECT_FLOAT_EQ(probe->lastThink, 1.0f);

    // A time scale of 0 or one that is no number stops nothing for ever.
    for (const wchar_t* line : {L"time 0", L"time -1", L"time abc"})
    {
        SetConsole(line);
        Frames(3, kFrame);
    }
    SetConsole(L"time 1");
    engine->EndLocalGame();
}

TEST_F(LocalGameFixture, IdleAndLoadingEnginesOnlyUpdateAudio)
{
    engine->StartLocalGame("maps/test.mapa");
    auto* probe = dynamic_cast<CFrameProbe*>(engine->CreateEntity("frame_probe\nend"));
    ASSERT_NE(probe, nullptr);
    engine->EndLocalGame();
    // Between games nothing thinks and nothing steps.
    Frames(10, kFrame);
    EXPECT_EQ(engine->GetEntityManager().getHighWater(), 0);
}

namespace
{
// One real worker thread on Win32 events, as the particle workers are
// driven. A Wait that finds no started step would block; it gives up after
// two seconds and counts that instead, so the test reports rather than hangs.
class CCountingWorkers : public CFrameWorkers
{
  public:
    CCountingWorkers()
    {
        m_hStart = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_hGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_hThread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    ~CCountingWorkers() override
    {
        m_bQuit = true;
        SetEvent(m_hStart);
        WaitForSingleObject(m_hThread, INFINITE);
        for (HANDLE h : {m_hThread, m_hStart, m_hGo, m_hDone})
            CloseHandle(h);
    }
    void Start(float step) override
    {
        m_fStep = step;
        ++starts;
        SetEvent(m_hStart);
    }
    void Wait() override
    {
        if (WaitForSingleObject(m_hDone, 2000) != WAIT_OBJECT_0)
        {
            ++stalls;
            return;
        }
        ResetEvent(m_hDone);
        ResetEvent(m_hStart);
        SetEvent(m_hGo);
        ++waits;
    }
    int starts = 0, waits = 0, stalls = 0;
    std::atomic<int> steps{0};

  private:
    static DWORD WINAPI Run(LPVOID self)
    {
        auto* w = static_cast<CCountingWorkers*>(self);
        for (;;)
        {
            WaitForSingleObject(w->m_hStart, INFINITE);
            if (w->m_bQuit)
                return 0;
            ResetEvent(w->m_hGo);
            ++w->steps;
            SetEvent(w->m_hDone);
            WaitForSingleObject(w->m_hGo, INFINITE);
        }
    }
    HANDLE m_hStart, m_hGo, m_hDone, m_hThread;
    std::atomic<bool> m_bQuit{false};
    float m_fStep = 0.0f;
};
} // namespace

// Lowering "time" after fast frames leaves whole old steps in the
// accumulator while a frame is too short to start the workers; the frame
// used to wait for their step all the same, from its second physics step on.
TEST_F(LocalGameFixture, RegressionLoweringTimeNeverWaitsForIdleWorkers)
{
    engine->StartLocalGame("maps/test.mapa");
    CCountingWorkers workers;
    engine->SetFrameWorkers(&workers);
    SetConsole(L"time 4");
    Frames(3, 0.2f); // dt 0.8, steps of 4/90 s with a remainder
    EXPECT_EQ(workers.stalls, 0);
    EXPECT_EQ(workers.starts, workers.waits);
    EXPECT_GT(workers.steps.load(), 3);
    SetConsole(L"time 0.01");
    Frames(5, 0.001f); // dt far below the new step, old remainder many steps long
    EXPECT_EQ(workers.stalls, 0);
    EXPECT_EQ(workers.starts, workers.waits);
    SetConsole(L"time 1");
    engine->SetFrameWorkers(nullptr);
    engine->EndLocalGame();
}

namespace
{
// The depth of a scope's line in the monitor's text ("\t" per level); -1
// when the scope is not there.
int ScopeDepth(const std::wstring& text, const std::wstring& name)
{
    size_t pos = 0;
    while (pos < text.size())
    {
        const size_t end = text.find(L'\n', pos);
        const std::wstring line = text.substr(pos, end - pos);
        size_t d = 0;
        while (d < line.size() && line[d] == L'\t')
            ++d;
        if (line.compare(d, name.size() + 1, name + L"\t") == 0)
            return static_cast<int>(d);
        if (end == std::wstring::npos)
            break;
        pos = end + 1;
    }
    return -1;
}

std::wstring MonitoredFrame(LocalGameFixture& f, CPerformanceMonitor& monitor)
{
    monitor.Start();
    f.engine->Think(1.0f / 30.0f, &monitor);
    // Whatever path the update took, it left every scope it entered.
    monitor.EnterNamespace(L"AfterThink");
    monitor.LeaveNamespace();
    monitor.Stop();
    std::vector<wchar_t> text(CPerformanceMonitor::kContentChars);
    monitor.getContent(text.data(), false);
    return text.data();
}
} // namespace

TEST_F(LocalGameFixture, PerformanceScopesNestAndBalance)
{
    CPerformanceMonitor monitor;
    SetConsole(L"performance_monitor 1");
    // Idle: only the audio part of the update.
    std::wstring text = MonitoredFrame(*this, monitor);
    EXPECT_EQ(ScopeDepth(text, L"Audio"), ScopeDepth(text, L"Think") + 1);
    EXPECT_EQ(ScopeDepth(text, L"Server"), -1);
    EXPECT_EQ(ScopeDepth(text, L"AfterThink"), ScopeDepth(text, L"Think"));

    engine->StartLocalGame("maps/test.mapa");
    text = MonitoredFrame(*this, monitor);
    const int think = ScopeDepth(text, L"Think");
    ASSERT_GE(think, 0);
    for (const wchar_t* inThink : {L"Audio", L"Clients", L"Server"})
        EXPECT_EQ(ScopeDepth(text, inThink), think + 1) << inThink;
    for (const wchar_t* inServer : {L"PhysX", L"Water", L"GameDLL", L"OnThink"})
        EXPECT_EQ(ScopeDepth(text, inServer), think + 2) << inServer;
    // A local game prepares the render last, in its own scopes.
    EXPECT_EQ(ScopeDepth(text, L"Render Prepare"), think + 1);
    for (const wchar_t* inPrepare :
         {L"Frustum computation", L"Particles", L"Check Visibility & Update Animations", L"Sort transparent",
          L"Lods", L"Lights Static Geometry", L"Light Dynamic Geometry"})
        EXPECT_EQ(ScopeDepth(text, inPrepare), think + 2) << inPrepare;
    EXPECT_EQ(ScopeDepth(text, L"AfterThink"), think);

    // With the flag clear no scope is entered.
    SetConsole(L"performance_monitor 0");
    text = MonitoredFrame(*this, monitor);
    EXPECT_EQ(ScopeDepth(text, L"Think"), -1);
    engine->EndLocalGame();
}
