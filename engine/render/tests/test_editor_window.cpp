// The editor's tool window on the stand-alone GUI manager: built with its
// GUI thread and OS window, laid out from its figures, resized by real
// drags of its splitters, restyled and ended by its buttons (handlers on
// the GUI thread), flying the viewport's camera from the OS window's keys
// into the engine, and closing with nothing left on the engine's device.
#include "GUI2Manager.h"
#include "GUI2OSWindow.h"
#include "GUI2Panel.h"
#include "GUI2Simple.h"
#include "GUI2Style.h"
#include "GUI2TextBox2.h"
#include "editor_properties_window.h"
#include "editor_viewport.h"
#include "editor_window.h"
#include "render_test_support.h"

#include <atomic>
#include <cstring>

namespace
{
// Packs a point the way mouse messages carry it, x in the low word and y in the high word. The
// casts through uint16_t keep a negative x out of the y half: At(-1, 2) gives 0x0002FFFF.
LPARAM At(int x, int y)
{
    return LPARAM(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
}

// Whether the exit button's handlers ran on the GUI thread.
std::atomic<int> g_ExitOnGuiThread{-1};
// The record of the running test, for the plain function handler below, which can capture nothing.
// SetUp points it at the fixture's record and TearDown clears it.
EditorWindow* g_Record = nullptr;
// Stores 1 or 0, so the initial -1 still tells "not run yet" from "ran on another thread".
bool NoteExitThread(CGUI2Control*)
{
    g_ExitOnGuiThread = g_Record->m_pManager->isGuiThread() ? 1 : 0;
    return false;
}

// Each test gets its own engine, device and tool window. Once the window is built, its GUI thread
// handles the messages while the test thread posts input to the OS window and polls for the
// effect, reading GUI state under the manager's lock.
class EditorToolWindow : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const char* root = std::getenv("ENGINE_TEST_GAME_ROOT");
        ASSERT_NE(root, nullptr);
        SetGameRootA(root);
        // Two threads use this device: the viewport on the GUI side keeps its surfaces on it while
        // the test drives the engine. The multithreaded flag makes Direct3D serialize their calls.
        device = std::make_unique<CCheckedDevice>(
            1024, 768, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
        ASSERT_NE(device->device, nullptr);
        engine = static_cast<CEngine*>(CreateEngine());
        ASSERT_NE(engine, nullptr);
        engine->Init(device->device, nullptr, 1024, 768, false, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 3, false,
                     false, 0, nullptr, nullptr, L"tavmor.dll");
        // Set anew for each test, because the exit button's test leaves it false.
        g_bEditorRunning = true;
        ASSERT_TRUE(BuildEditorWindow(&record, engine));
        g_pEditorWindow = g_Record = &record;
        ASSERT_NE(record.m_pWindow, nullptr);
        hwnd = record.m_pWindow->getWindow();
        ASSERT_TRUE(IsWindow(hwnd));
        // The GUI thread is already running here, so the layout is read under its lock.
        Hold hold(record.m_pManager);
        // The size comes from the window itself. Expected rectangles are written relative to W and
        // H, so they don't depend on a fixed window size.
        W = record.m_pWindow->getClientRect().w;
        H = record.m_pWindow->getClientRect().h;
        // OS-window client pixels of the window's client space.
        originX = int(record.m_pWindow->getClientRect().x - record.m_pWindow->getPosition()->x);
        originY = int(record.m_pWindow->getClientRect().y - record.m_pWindow->getPosition()->y);
    }
    void TearDown() override
    {
        // The order matters: ending the manager destroys the OS window and the viewport with its
        // surfaces, then the engine goes, and the device they both used comes last. The null
        // checks cover a SetUp that stopped early.
        if (record.m_pManager)
            record.m_pManager->terminate();
        EXPECT_FALSE(IsWindow(hwnd));
        g_pEditorWindow = g_Record = nullptr;
        if (engine)
            engine->Release();
        device.reset(); // fails the test when the viewport left anything on the device
    }

    // Holds the manager's critical section for a scope. A critical section may be entered again by
    // the thread that owns it, so a helper such as RectOf can also be called while a Hold is
    // alive.
    class Hold
    {
      public:
        explicit Hold(CGUI2Manager* m) : m_p(m) { EnterCriticalSection(&m_p->getCS()); }
        ~Hold() { LeaveCriticalSection(&m_p->getCS()); }

      private:
        CGUI2Manager* m_p;
    };
    // Polls pred under the GUI lock until it holds (5 s at most).
    template <typename Pred> bool WaitFor(Pred pred)
    {
        for (int i = 0; i < 2500; ++i)
        {
            {
                // The inner scope releases the lock before the sleep, which lets the GUI thread
                // work between two polls.
                Hold hold(record.m_pManager);
                if (pred())
                    return true;
            }
            Sleep(2);
        }
        return false;
    }
    // Messages at a point of the window's client space.
    void Post(UINT msg, WPARAM wParam, float x, float y)
    {
        // Posting returns before the GUI thread has handled the message, so a test has to wait for
        // the effect. Fractions of a pixel are cut off.
        PostMessageW(hwnd, msg, wParam, At(originX + int(x), originY + int(y)));
    }
    void Click(float x, float y)
    {
        Post(WM_MOUSEMOVE, 0, x, y);
        Post(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
        Post(WM_LBUTTONUP, 0, x, y);
    }
    // A button of the right bar, clicked at its middle.
    void ClickButton(const CGUI2Control* button)
    {
        float x = 0, y = 0;
        {
            // A control's position is relative to its parent, so the bar's offset is added to the
            // button's: with the bar at y 30 and a button at 50, the button's top is at 80. This
            // takes the bar to be a direct child of the window.
            Hold hold(record.m_pManager);
            const GUI2Rect* b = button->getPosition();
            const GUI2Rect* bar = button->getParent()->getPosition();
            x = bar->x + b->x + b->w / 2;
            y = bar->y + b->y + b->h / 2;
        }
        Click(x, y);
    }
    // Returns a copy, which stays valid after the lock is released.
    GUI2Rect RectOf(const CGUI2Control* c)
    {
        Hold hold(record.m_pManager);
        return *c->getPosition();
    }

    std::unique_ptr<CCheckedDevice> device;
    CEngine* engine = nullptr;
    EditorWindow record;
    HWND hwnd = nullptr;
    float W = 0, H = 0;
    int originX = 0, originY = 0;
};

void ExpectRect(const GUI2Rect& r, float x, float y, float w, float h, const char* what)
{
    EXPECT_FLOAT_EQ(r.x, x) << what;
    EXPECT_FLOAT_EQ(r.y, y) << what;
    EXPECT_FLOAT_EQ(r.w, w) << what;
    EXPECT_FLOAT_EQ(r.h, h) << what;
}
} // namespace

TEST_F(EditorToolWindow, OpensItsLayoutOnTheGuiThreadWithTheEnginesViewSize)
{
    ASSERT_TRUE(WaitFor([&] { return !record.m_pWindow->isRepaintPending(); }));
    Hold hold(record.m_pManager);
    EXPECT_TRUE(record.m_pManager->isRunning());
    EXPECT_EQ(record.m_pEngine, engine);
    // The figures interlock: 55 + 860 = 915 is where the 5 wide vertical splitter starts, so the
    // side panel starts at 920 and reaches to the right bar at W - 150, giving W - 1070.
    // Downwards, 30 + 570 = 600, the panels start at 605 and end at H - 20, giving H - 625.
    ExpectRect(*record.m_pViewport->getPosition(), 55, 30, 860, 570, "viewport");
    ExpectRect(*record.m_pSidePanel->getPosition(), 920, 30, W - 1070, 570, "side panel");
    ExpectRect(*record.m_pBottomPanel->getPosition(), 55, 605, 860, H - 625, "bottom panel");
    ExpectRect(*record.m_pCornerPanel->getPosition(), 920, 605, W - 1070, H - 625, "corner panel");
    ExpectRect(*record.m_pHorizontalSplitter->getPosition(), 55, 600, W - 205, 5, "horizontal splitter");
    ExpectRect(*record.m_pVerticalSplitter->getPosition(), 915, 30, 5, H - 50, "vertical splitter");
    for (CGUI2Panel* inner : {record.m_pSidePanel, record.m_pBottomPanel, record.m_pCornerPanel})
    {
        EXPECT_EQ(inner->getInnerEdge(), -1.0);
        EXPECT_EQ(inner->getOuterEdge(), -1.0);
    }
    // The buttons sit in the right bar.
    const CGUI2Control* rightBar = record.m_pDefaultButton->getParent();
    ExpectRect(*rightBar->getPosition(), W - 150, 30, 150, H - 50, "right bar");
    const CGUI2Button* buttons[] = {record.m_pDefaultButton, record.m_pDustButton, record.m_pMojeButton,
                                    record.m_pExitButton};
    const float buttonY[] = {50, 80, 110, 250};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(buttons[i]->getParent(), rightBar);
        EXPECT_FLOAT_EQ(buttons[i]->getPosition()->y, buttonY[i]);
    }
    EXPECT_EQ(record.m_pProperties->getParent(), record.m_pWindow);
    EXPECT_FLOAT_EQ(record.m_pProperties->getPosition()->x, 300.0f);
    EXPECT_FLOAT_EQ(record.m_pProperties->getPosition()->y, 200.0f);
    // The two test windows, the first holding the second and the text box.
    int windows = 0;
    CGUI2Window* test1 = nullptr;
    // Looks at direct children only, so the nested second window is not counted here; it is looked
    // for inside the first one below.
    for (int i = 0; i < record.m_pWindow->getChildCount(); ++i)
        if (auto* w = dynamic_cast<CGUI2Window*>(record.m_pWindow->getChild(i));
            w && w != record.m_pProperties)
        {
            ++windows;
            test1 = w;
        }
    ASSERT_EQ(windows, 1);
    bool textBox = false, innerWindow = false;
    for (int i = 0; i < test1->getChildCount(); ++i)
    {
        textBox |= dynamic_cast<CGUI2TextBox2*>(test1->getChild(i)) != nullptr;
        innerWindow |= dynamic_cast<CGUI2Window*>(test1->getChild(i)) != nullptr;
    }
    EXPECT_TRUE(textBox);
    EXPECT_TRUE(innerWindow);
    // The viewport's surfaces on the engine's device, and the engine's
    // editor view size and projection from its first size.
    EXPECT_NE(record.m_pViewport->getOffscreenSurface(), nullptr);
    const CRenderState& state = engine->GetRenderState();
    EXPECT_EQ(state.m_nEditorViewportWidth, 860);
    EXPECT_EQ(state.m_nEditorViewportHeight, 570);
    // The ratio of the two scale terms of a perspective projection is width over height, whatever
    // the field of view.
    EXPECT_NEAR(state.m_Projection(1, 1) / state.m_Projection(0, 0), 860.0f / 570.0f, 1e-5f);
}

TEST_F(EditorToolWindow, DraggingTheSplittersResizesBothSides)
{
    struct SCase
    {
        bool vertical;
        float to;        // the splitter's new coordinate
        float grabOther; // where along the splitter to grab it (clear of the windows)
    };
    // The cases build on each other: the second drag starts from the layout the first one left.
    const SCase cases[] = {{true, 500, 100}, {false, 400, 800}};
    for (const SCase& c : cases)
    {
        CGUI2Control* splitter = c.vertical ? record.m_pVerticalSplitter : record.m_pHorizontalSplitter;
        const GUI2Rect s = RectOf(splitter);
        // Grabs the 5 pixel splitter 2 pixels in and drops it at the target plus the same 2, so
        // the offset cancels out: from 917 to 502 moves its edge from 915 to 500.
        const float from = c.vertical ? s.x + 2 : s.y + 2;
        const float fx = c.vertical ? from : c.grabOther, fy = c.vertical ? c.grabOther : from;
        const float tx = c.vertical ? c.to + 2 : c.grabOther, ty = c.vertical ? c.grabOther : c.to + 2;
        Post(WM_MOUSEMOVE, 0, fx, fy);
        Post(WM_LBUTTONDOWN, MK_LBUTTON, fx, fy);
        Post(WM_MOUSEMOVE, MK_LBUTTON, tx, ty);
        Post(WM_LBUTTONUP, 0, tx, ty);
        // The viewport's left and top edges stay at 55 and 30, so the expected extents are 500 -
        // 55 = 445 and 400 - 30 = 370.
        const float viewExtent = c.vertical ? c.to - 55 : c.to - 30;
        ASSERT_TRUE(WaitFor(
            [&]
            {
                const GUI2Rect* v = record.m_pViewport->getPosition();
                return (c.vertical ? v->w : v->h) == viewExtent;
            }))
            << (c.vertical ? "vertical" : "horizontal");
    }
    // Vertical to x = 500, then horizontal to y = 400.
    ExpectRect(RectOf(record.m_pViewport), 55, 30, 445, 370, "viewport");
    ExpectRect(RectOf(record.m_pSidePanel), 505, 30, W - 500 - 150 - 5, 370, "side panel");
    ExpectRect(RectOf(record.m_pBottomPanel), 55, 405, 445, H - 400 - 20 - 5, "bottom panel");
    ExpectRect(RectOf(record.m_pCornerPanel), 505, 405, W - 500 - 150 - 5, H - 400 - 20 - 5, "corner panel");
    {
        Hold hold(record.m_pManager);
        D3DSURFACE_DESC d{};
        ASSERT_NE(record.m_pViewport->getOffscreenSurface(), nullptr);
        record.m_pViewport->getOffscreenSurface()->GetDesc(&d);
        EXPECT_EQ(d.Width, 445u);
        EXPECT_EQ(d.Height, 370u);
    }
    // The resizes reached the engine through the viewport's handler.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            // The reported size reaches the render state only when applied, so every poll applies
            // it again. Waiting for the height covers both drags, since after the first one the
            // size is still 445 x 570.
            engine->ApplyEditorViewportSize();
            return engine->GetRenderState().m_nEditorViewportHeight == 370;
        }));
    const CRenderState& state = engine->GetRenderState();
    EXPECT_EQ(state.m_nEditorViewportWidth, 445);
    EXPECT_NEAR(state.m_Projection(1, 1) / state.m_Projection(0, 0), 445.0f / 370.0f, 1e-5f);
}

TEST_F(EditorToolWindow, StyleButtonsRestyleAndExitEndsTheLoopFromTheGuiThread)
{
    // The name of one font stands in for the whole style. It is returned as a string of its own,
    // so it can be compared after the style has changed.
    const auto font = [&]
    {
        const GUI2FontDef* f = record.m_pManager->getStyle()->getFontOf("FONTS.system.main");
        return std::string(f ? f->font : "");
    };
    std::string first;
    {
        Hold hold(record.m_pManager);
        first = font();
    }
    ClickButton(record.m_pDustButton);
    ASSERT_TRUE(WaitFor([&] { return font() != first; }));
    const std::string dust = font();
    ClickButton(record.m_pDefaultButton);
    ASSERT_TRUE(WaitFor([&] { return font() == first; }));
    EXPECT_TRUE(g_bEditorRunning);
    EXPECT_TRUE(record.m_pManager->isRunning());

    {
        Hold hold(record.m_pManager);
        record.m_pExitButton->m_onClick.handlers.add({false, &NoteExitThread});
    }
    // Reset before the click, so a value of 0 or 1 can only come from this press.
    g_ExitOnGuiThread = -1;
    ClickButton(record.m_pExitButton);
    ASSERT_TRUE(WaitFor([] { return !g_bEditorRunning; }));
    ASSERT_TRUE(WaitFor([] { return g_ExitOnGuiThread >= 0; }));
    EXPECT_EQ(g_ExitOnGuiThread, 1);
    EXPECT_NE(dust, first);
}

TEST_F(EditorToolWindow, TheOSWindowsKeysFlyTheCameraThatTheEngineTakes)
{
    SetForegroundWindow(hwnd);
    // The first press focuses the viewport, the second picks (at a place
    // no window covers).
    Click(700, 300);
    // The press that claims the focus makes no pick, so the second click waits until the viewport
    // has it.
    ASSERT_TRUE(WaitFor(
        [&] { return record.m_pWindow->getChild(record.m_pWindow->getFocused()) == record.m_pViewport; }));
    // The viewport starts at (55, 30), so this point is (700, 300) inside it, the pick expected
    // below.
    Click(755, 330);
    float x = 0, y = 0;
    // A successful take also clears the pick; the wait ends at that first success and x and y keep
    // its values.
    ASSERT_TRUE(WaitFor([&] { return engine->GetRenderState().m_EditorHandover.TakePick(&x, &y); }));
    EXPECT_EQ(x, 700.0f);
    EXPECT_EQ(y, 300.0f);
    PostMessageW(hwnd, WM_KEYDOWN, 'W', 0);
    // The camera position is stored negated, so z below -1 means more than one unit forward. The
    // engine's eye has the sign turned back and is therefore expected above +1.
    ASSERT_TRUE(WaitFor([&] { return record.m_pViewport->getCameraPosition().z < -1.0f; }));
    PostMessageW(hwnd, WM_KEYUP, 'W', 0);
    engine->UpdateEditorCamera();
    xVec3 eye{};
    engine->GetCamera(&eye, nullptr, nullptr);
    EXPECT_GT(eye.z, 1.0f);
    EXPECT_NEAR(eye.x, 0.0f, 1e-4f);
}
