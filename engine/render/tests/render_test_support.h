// Shared set-up of the renderer's tests: an engine on a headless device
// (the game root shipped with the build, or the test's own folder), a
// local game on the shipped test map, and the log captured to a file.
#pragma once

#include "CConsole.h"
#include "checked_device.h"
#include "engine.h"
#include "gamepath.h"
#include "logging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

inline void SetConsoleLine(const wchar_t* line)
{
    ASSERT_NE(CConsole::getConsole(), nullptr);
    CConsole::getConsole()->Parse(line);
}

// The console variable of that name (the engine's own are not exported).
inline const ConsVar* FindConsVar(const wchar_t* name)
{
    CConsole* console = CConsole::getConsole();
    for (int i = 0; console && i < console->getNbConsoleInputs(); ++i)
        if (std::wcscmp(console->getConsoleInputs()[i]->getName(), name) == 0)
            return dynamic_cast<const ConsVar*>(console->getConsoleInputs()[i]);
    return nullptr;
}

inline std::wstring ConsoleValue(const wchar_t* name)
{
    const ConsVar* var = FindConsVar(name);
    return var ? var->getValue() : L"(none)";
}

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes text to a path under the working folder, making its folders.
inline void WriteFileText(const std::string& path, const std::string& text)
{
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    std::ofstream(path, std::ios::binary) << text;
}

// Copies the log into a file of the working folder while it lives.
class CCapturedLog
{
  public:
    CCapturedLog() : m_Path(MakePath())
    {
        std::remove(m_Path.c_str());
        LogSetFile(m_Path.c_str());
    }
    ~CCapturedLog() { LogSetFile(nullptr); }
    std::string Text() const { return ReadWholeFile(m_Path); }

  private:
    static std::string MakePath()
    {
        char cwd[PATH_MAX];
        return std::string(getcwd(cwd, sizeof(cwd)) ? cwd : ".") + "/captured_log.txt";
    }
    std::string m_Path;
};

struct SRenderOptions
{
    UINT width = 64;
    UINT height = 48;
    bool hdr = false;
    bool antialiasing = false;
    bool blur = false;
    int cubeMapMode = 3; // the environment cube's faces per frame (3: all six)
    D3DFORMAT backBufferFormat = D3DFMT_A8R8G8B8; // as Init is told (the device's stays A8R8G8B8)
    // Called with the map loads' progress (in the middle of each load).
    ProgressCallback progress = nullptr;
};

class RenderFixture : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        if (engine && engine->GetState() != EngineState::Idle)
            engine->EndLocalGame();
        if (engine)
            engine->Release();
        engine = nullptr;
        device.reset();
        SetConsoleLine(L"render_mode 0");
    }
    // The shipped game root: its data and the game module's classes.
    static void UseShippedRoot()
    {
        const char* root = std::getenv("ENGINE_TEST_GAME_ROOT");
        ASSERT_NE(root, nullptr);
        SetGameRootA(root);
    }
    static void UseWorkingFolderAsRoot()
    {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        SetGameRootA(cwd);
    }
    // An engine given the device, as the host does before StartRenderer.
    void MakeEngine(const SRenderOptions& options = SRenderOptions())
    {
        m_options = options;
        device = std::make_unique<CCheckedDevice>(options.width, options.height);
        ASSERT_NE(device->device, nullptr);
        engine = static_cast<CEngine*>(CreateEngine());
        ASSERT_NE(engine, nullptr);
        engine->Init(device->device, nullptr, int(options.width), int(options.height), options.antialiasing,
                     options.backBufferFormat, D3DFMT_D24S8, options.cubeMapMode, options.hdr, options.blur, 0,
                     options.progress, nullptr, L"tavmor.dll");
    }
    // A local game on the shipped test map: its spawn creates the device
    // resources. The map's player start gives the local client the game
    // module's car, which takes over the camera and brings brake lights, a
    // boot lid and a head-up model; these tests are about the map's own
    // objects, so the car and what it made (every entity made after it: the
    // client's car is the last thing a map load makes) go again.
    void StartTestMap()
    {
        engine->StartLocalGame("maps/test.mapa");
        ASSERT_EQ(engine->GetState(), EngineState::Running);
        CBaseEntity* car = engine->FindEntityByName("!player", nullptr);
        ASSERT_NE(car, nullptr);
        std::vector<unsigned> made;
        for (CBaseEntity* e = engine->NextEntity(nullptr); e; e = engine->NextEntity(e))
            if (e->getID() >= car->getID())
                made.push_back(e->getID());
        std::sort(made.rbegin(), made.rend());
        for (unsigned id : made)
            engine->GetEntityManager().RemoveEntity(id);
    }
    CRenderState& State() { return engine->GetRenderState(); }
    // What the scene pass drew, before the post-processing adds its bloom:
    // the frame copy that the bloom's bright pass takes of the back buffer
    // (without HDR; with HDR there is none and the back buffer is read).
    // The camera at eye looking at `at`, y up.
    void Look(const xVec3& eye, const xVec3& at)
    {
        const xVec3 up(0, 1, 0);
        engine->SetCameraLookAt(&eye, &at, &up);
    }
    // Frames of the update (render preparation last) and the render, each
    // m_frameStep seconds long.
    float m_frameStep = 0.01f;
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            engine->Think(m_frameStep, nullptr);
            engine->RenderFrame(m_frameStep, nullptr);
        }
    }
    // One more frame, and what its scene pass drew.
    std::vector<uint32_t> Frame()
    {
        Frames(1);
        return SceneOutput();
    }
    // The pixel of a frame where a world point is seen (clamped to the
    // back buffer; the point is expected on it).
    uint32_t PixelOf(const std::vector<uint32_t>& pixels, const xVec3& point)
    {
        int x = -1, y = -1;
        const int width = int(m_options.width), height = int(m_options.height);
        EXPECT_TRUE(engine->WorldToScreen(&point, &x, &y));
        EXPECT_TRUE(x >= 0 && x < width && y >= 0 && y < height) << x << " " << y;
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return pixels.at(size_t(y) * size_t(width) + size_t(x));
    }
    SRenderOptions m_options;
    std::vector<uint32_t> SceneOutput()
    {
        IDirect3DSurface9* copy = State().m_Device.m_pFullScreenSurf[0];
        return copy && !m_options.hdr ? ReadTarget(device->device, copy) : ReadBackBuffer(device->device);
    }

    std::unique_ptr<CCheckedDevice> device;
    CEngine* engine = nullptr;
};
