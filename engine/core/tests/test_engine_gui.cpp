// The map's GUI manager in the engine: made at map load on the engine's
// device and sized to its back buffer, fed the window messages before the
// game's input, updated by the frame, released at unload.
#include "local_game_support.h"

#include "GUI2Manager.h"
#include "GUI2TextBox2.h"
#include "headless_device.h"

namespace
{
LPARAM At(int x, int y)
{
    return LPARAM(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
}

// Takes every key it is offered and counts its frames.
class CKeyProbe : public CGUI2Control
{
  public:
    explicit CKeyProbe(CGUI2Manager* m) : CGUI2Control(m) {}
    void paint(const GUI2Quad&, CGUI2Canvas&, const xVec2&) override {}
    void rebuildStyles() override {}
    void fireEvents() override {}
    void update(float dt) override
    {
        ++updates;
        lastDt = dt;
    }
    GUI2_CRTL_HNALDE_EVENT onKeyDown(wchar_t key) override
    {
        keys.push_back(key);
        gameSawIt = CEngine::CurrentEngine()->IsKeyDown(key);
        return GUI2_EVENT_HANDLED;
    }
    std::vector<wchar_t> keys;
    bool gameSawIt = false;
    int updates = 0;
    float lastDt = 0.0f;
};
} // namespace

TEST_F(LocalGameFixture, AMapLoadMakesTheGUIThatTakesInputFirstAndUpdatesEachFrame)
{
    CHeadlessDevice gpu(320, 240);
    ASSERT_NE(gpu.device, nullptr);
    engine->Init(gpu.device, nullptr, 320, 240, false, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 0, false, false, 0,
                 RecordProgress, RecordPrint, L"tavmor.dll");
    EXPECT_EQ(engine->GetGUI(), nullptr);
    engine->StartLocalGame("maps/test.mapa");
    ASSERT_EQ(engine->GetState(), EngineState::Running);
    CGUI2Manager* gui = engine->GetGUI();
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->getWidth(), 320);
    EXPECT_EQ(gui->getHeight(), 240);

    // A focused text box gets the keys and characters the host hands the
    // engine.
    CGUI2TextBox2* box = CGUI2TextBox2::create(gui);
    ASSERT_TRUE(gui->addControl(box));
    box->setDimmensions(xVec2(200, 80));
    box->setPosition(xVec2(20, 20));
    engine->HandleMessage(nullptr, WM_MOUSEMOVE, 0, At(40, 30));
    engine->HandleMessage(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, At(40, 30));
    engine->HandleMessage(nullptr, WM_LBUTTONUP, 0, At(40, 30));
    ASSERT_TRUE(box->getFocus());
    for (wchar_t c : std::wstring(L"go"))
        engine->HandleMessage(nullptr, WM_CHAR, WPARAM(c), 0);
    wchar_t text[8] = {};
    box->GetText(text, 8, false);
    EXPECT_EQ(std::wstring(text), L"go");

    // A control in front takes a key before the game has seen it.
    CKeyProbe* probe = new CKeyProbe(gui);
    ASSERT_TRUE(gui->addControl(probe));
    gui->bringToFront(probe);
    engine->HandleMessage(nullptr, WM_KEYDOWN, 'W', 0);
    ASSERT_EQ(probe->keys, std::vector<wchar_t>{L'W'});
    EXPECT_FALSE(probe->gameSawIt);

    // Each frame of the running game updates the GUI with the frame's time.
    Frames(3, 0.125f);
    EXPECT_EQ(probe->updates, 3);
    EXPECT_FLOAT_EQ(probe->lastDt, 0.125f);

    // The unload takes the manager and its controls with it.
    engine->EndLocalGame();
    EXPECT_EQ(engine->GetGUI(), nullptr);
    EXPECT_EQ(engine->HandleMessage(nullptr, WM_KEYDOWN, 'W', 0), 0);

    // The next map has a new manager; without a device there is none.
    engine->StartLocalGame("maps/test.mapa");
    EXPECT_NE(engine->GetGUI(), nullptr);
    engine->EndLocalGame();
    InitModule(L"tavmor.dll");
    engine->StartLocalGame("maps/test.mapa");
    EXPECT_EQ(engine->GetGUI(), nullptr);
    engine->EndLocalGame();
    EXPECT_EQ(gpu.Close(), 0u);
}
