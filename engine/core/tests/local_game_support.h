// Shared set-up of the tests that run whole games on the real engine: the
// game root, console variables, recorded host callbacks, and an entity class
// that records its frame work, made through the engine's own factories.
#pragma once

#include "CBaseLight.h"
#include "CConsole.h"
#include "engine.h"
#include "gamepath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct ProgressStep
{
    float fraction;
    std::string text;
};

inline std::vector<ProgressStep>& Progress()
{
    static std::vector<ProgressStep> steps;
    return steps;
}

inline void RecordProgress(float fraction, const char* text)
{
    Progress().push_back({fraction, text});
}

inline std::string& Printed()
{
    static std::string printed;
    return printed;
}

inline void RecordPrint(const char* text)
{
    Printed() += text;
}

inline void SetConsole(const wchar_t* line)
{
    ASSERT_NE(CConsole::getConsole(), nullptr);
    CConsole::getConsole()->Parse(line);
}

inline std::string ReadFile(const char* path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts its frame work; on its first physics step it deletes the entity
// named in "victim" through the engine.
class CFrameProbe : public CBaseEntity
{
  public:
    DECLARE_DATAMAP();
    void OnThink(float dt) override
    {
        ++thinks;
        lastThink = dt;
    }
    void OnUpdatePhysics(float step) override
    {
        ++physicsSteps;
        lastStep = step;
        if (physicsSteps == 1 && m_szVictim[0])
            if (CBaseEntity* victim = CEngine::CurrentEngine()->FindEntityByName(m_szVictim, nullptr))
                CEngine::CurrentEngine()->DeleteEntity(victim->getID());
    }
    char m_szVictim[260] = {};
    int thinks = 0;
    int physicsSteps = 0;
    float lastThink = 0.0f;
    float lastStep = 0.0f;
};

// clang-format off
inline BEGIN_DATAMAP(CFrameProbe, CBaseEntity)
DATAMAP_KEYVALUE("victim", DataMapType::String, m_szVictim)
END_DATAMAP()
// clang-format on

    // Takes the place of the game's car class where a test asks for it: keeps
    // the key values the module's spawn text gives.
    class CCarStandIn : public CBasePointEntity
{
  public:
    DECLARE_DATAMAP();
    int m_nDriver = -1;
    char m_szModel[260] = {};
};

// clang-format off
inline BEGIN_DATAMAP(CCarStandIn, CBasePointEntity)
DATAMAP_KEYVALUE("driver", DataMapType::Int, m_nDriver)
DATAMAP_KEYVALUE("model", DataMapType::String, m_szModel)
END_DATAMAP()
// clang-format on

    // Factory names asked for through the manager (entity text blocks), in order.
    inline std::vector<std::string>& RequestedFactories()
{
    static std::vector<std::string> names;
    return names;
}

inline bool& CarStandInEnabled()
{
    static bool enabled = false;
    return enabled;
}

// The engine's factories, plus "frame_probe" (and the car's stand-in when
// enabled).
// A game root of the test's own, `folder` in its working folder: every
// entry of the shared laid-out root linked in except the map log, so that
// what a game writes into its root is this test's alone. Made afresh.
inline std::string LinkedGameRoot(const char* folder)
{
    namespace fs = std::filesystem;
    const fs::path shared = std::getenv("ENGINE_TEST_GAME_ROOT");
    const fs::path mine = fs::current_path() / folder;
    fs::remove_all(mine);
    fs::create_directories(mine);
    for (const fs::directory_entry& entry : fs::directory_iterator(shared))
        if (entry.path().filename() != "log.txt")
            fs::create_symlink(entry.path(), mine / entry.path().filename());
    return mine.string();
}

inline CBaseEntity* ProbeFactory(const char* factoryName, void* engine)
{
    RequestedFactories().push_back(factoryName);
    if (std::string(factoryName) == "frame_probe_factory")
        return new CFrameProbe();
    if (CarStandInEnabled() && std::string(factoryName) == "prop_vehicle_car_factory")
        return new CCarStandIn();
    return static_cast<CEngine*>(engine)->InvokeEntityFactory(factoryName);
}

struct LocalGameFixture : ::testing::Test
{
    void SetUp() override
    {
        const char* root = std::getenv("ENGINE_TEST_GAME_ROOT");
        ASSERT_NE(root, nullptr);
        SetGameRootA(root);
        engine = static_cast<CEngine*>(CreateEngine());
        ASSERT_NE(engine, nullptr);
        engine->GetEntityManager().SetFactoryResolver(ProbeFactory, engine);
        Progress().clear();
        Printed().clear();
        RequestedFactories().clear();
        // The engine's tests put a stand-in in the car's place: the real
        // car's lights, chunks and sound are the game module's tests' matter.
        CarStandInEnabled() = true;
        SetConsole(L"time 1");
        InitModule(L"tavmor.dll");
    }
    void TearDown() override
    {
        if (engine)
            engine->Release();
    }
    void InitModule(const wchar_t* module)
    {
        engine->Init(nullptr, nullptr, 800, 600, false, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 0, false, false, 0,
                     RecordProgress, RecordPrint, module);
    }
    CBaseLight* Light(const char* name)
    {
        return dynamic_cast<CBaseLight*>(engine->FindEntityByName(name, nullptr));
    }
    void Frames(int count, float elapsed)
    {
        for (int i = 0; i < count; ++i)
            engine->Think(elapsed, nullptr);
    }

    CEngine* engine = nullptr;
};
