// Shared set-up of the game module's tests: a real engine running a local
// game on a scratch game root (the shipped root's data, linked, with the
// files a test writes itself), ground made with the physics world directly,
// fixed-step frames and key presses through the engine's raw input.
#pragma once

#include "CConsole.h"
#include "CPhysics.h"
#include "IEngine.h"
#include "NxPhysics.h"
#include "SurfaceProps.h"
#include "engine.h"
#include "gamepath.h"
#include "scratch_root.h"
#include "test_ground.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace gametest
{
// One physics step of the engine: each frame of this length runs exactly one.
constexpr float kStep = 1.0f / 90.0f;

inline std::string& Printed()
{
    static std::string printed;
    return printed;
}

inline void RecordPrint(const char* text)
{
    Printed() += text;
}

// Records every call of its inputs "In1" to "In4": input, parameter and
// caller's name, as "In1 parameter caller".
class CRecorder : public CBaseEntity
{
  public:
    DECLARE_DATAMAP();
    void Record(const char* input, const InputData* data)
    {
        calls.push_back(std::string(input) + " " + data->parameter + " " +
                        (data->caller ? data->caller->getName() : "-"));
    }
    void In1(InputData* d) { Record("In1", d); }
    void In2(InputData* d) { Record("In2", d); }
    void In3(InputData* d) { Record("In3", d); }
    void In4(InputData* d) { Record("In4", d); }
    std::vector<std::string> calls;
};

// clang-format off
inline BEGIN_DATAMAP(CRecorder, CBaseEntity)
DATAMAP_INPUT("In1", CRecorder::In1)
DATAMAP_INPUT("In2", CRecorder::In2)
DATAMAP_INPUT("In3", CRecorder::In3)
DATAMAP_INPUT("In4", CRecorder::In4)
END_DATAMAP()
    // clang-format on

    struct GameFixture : ::testing::Test
{
    void SetUp() override
    {
        const char* shipped = std::getenv("ENGINE_TEST_GAME_ROOT");
        ASSERT_NE(shipped, nullptr);
        m_Shipped = shipped;
        Printed().clear();
        engine = static_cast<CEngine*>(CreateEngine());
        ASSERT_NE(engine, nullptr);
        CConsole::getConsole()->Parse(L"time 1");
        engine->Init(MakeDevice(), nullptr, 800, 600, false, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 0, false, false, 0,
                     nullptr, RecordPrint, L"tavmor.dll");
    }

    void TearDown() override
    {
        if (engine)
        {
            if (engine->GetState() == EngineState::Running)
                engine->EndLocalGame();
            engine->Release();
        }
    }

    // A scratch root in the test's folder, with these files of its own.
    void UseRoot(const std::map<std::string, std::string>& files)
    {
        char cwd[1024];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        const std::filesystem::path root = std::filesystem::path(cwd) / "scratch_root";
        // Never the shipped root itself (a test run from the build folder).
        ASSERT_NE(std::filesystem::weakly_canonical(root), std::filesystem::weakly_canonical(m_Shipped));
        std::filesystem::remove_all(root);
        LayOutGameRoot(root, m_Shipped, files);
        SetGameRootA(root.c_str());
    }

    // Starts a local game on a map of this text (on the scratch root).
    void Start(const std::string& map, std::map<std::string, std::string> files = {})
    {
        files["maps/world.mapa"] = map;
        UseRoot(files);
        engine->StartLocalGame("maps/world.mapa");
        ASSERT_EQ(engine->GetState(), EngineState::Running);
    }

    CPhysics* World() const { return static_cast<CPhysics*>(engine->GetPhysics()); }

    NxActor* Ground(float height, const char* surface = "asphalt", float halfSize = 500.0f)
    {
        NxActor* ground = MakeGround(*World(), height, surface, halfSize);
        EXPECT_NE(ground, nullptr);
        return ground;
    }

    template <typename T> T* Spawn(const std::string& text)
    {
        return dynamic_cast<T*>(engine->CreateEntity(text.c_str()));
    }

    // A recorder registered under name, as the map loader registers entities.
    CRecorder* Recorder(const char* name)
    {
        auto* recorder = new CRecorder();
        std::snprintf(recorder->m_szName, sizeof(recorder->m_szName), "%s", name);
        std::vector<Output*> none;
        EXPECT_TRUE(engine->GetEntityManager().AddEntity(recorder, CEntityManager::NewId, nullptr, 0, none));
        return recorder;
    }

    void Frames(int count, float dt = kStep)
    {
        for (int i = 0; i < count; ++i)
            engine->Think(dt, nullptr);
    }

    void Key(int virtualKey, bool down)
    {
        RAWINPUT record{};
        record.header.dwType = RIM_TYPEKEYBOARD;
        record.data.keyboard.VKey = static_cast<USHORT>(virtualKey);
        record.data.keyboard.Flags = down ? 0 : RI_KEY_BREAK;
        engine->ApplyRawInput(record);
    }

    // Relative mouse movement, read by the next frame.
    void Mouse(int dx, int dy)
    {
        RAWINPUT record{};
        record.header.dwType = RIM_TYPEMOUSE;
        record.data.mouse.lLastX = dx;
        record.data.mouse.lLastY = dy;
        engine->ApplyRawInput(record);
    }

    xVec3 CameraEye()
    {
        xVec3 eye{};
        engine->GetCamera(&eye, nullptr, nullptr);
        return eye;
    }

    // The device the engine is given (before its Init): none, as a
    // dedicated server has, unless a fixture needs one (it then lets it go
    // after this fixture's TearDown).
    virtual IDirect3DDevice9* MakeDevice() { return nullptr; }

    CEngine* engine = nullptr;
    std::filesystem::path m_Shipped;
};
} // namespace gametest
