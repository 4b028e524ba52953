// Control trees under an embedded manager: routing, painting order, focus,
// events, releases from handlers, device reset.
#include "GUI2Manager.h"
#include "GUI2WindowLogic.h"
#include "gui_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Boxes and handlers append here, and the tests compare the whole list, so both the entries and
// their order matter. It is global because the event handlers are plain functions with no object
// to write through. Clear it just before the step under test, or entries from setup will join the
// comparison.
std::vector<std::string> gLog;

// A solid box that answers mouse buttons inside its rect with a fixed
// result and keeps a click event.
class CBox : public CGUI2Control
{
  public:
    CBox(CGUI2Manager* m, const char* name, GUI2Rect r, uint32_t colour, GUI2_CRTL_HNALDE_EVENT answer)
        : CGUI2Control(m), m_Name(name), m_Colour(colour), m_Answer(answer), m_Picture(true, false)
    {
        // The order matters: the canvas gets its manager first, then the rectangles are set,
        // because rebuildStyles sizes the canvas from m_Rect and fills it. Called from the
        // constructor, it runs CBox's own version.
        m_Picture.init(m);
        m_Rect = m_TotalRect = r;
        m_vPosition = xVec2(r.x, r.y);
        m_vDimmensions = xVec2(r.w, r.h);
        rebuildStyles();
    }
    void rebuildStyles() override
    {
        // The constructor already adds one, so a test must compare against a count taken
        // beforehand, not against zero.
        ++m_nRebuilds;
        m_Picture.setDimmensions(int(m_Rect.w), int(m_Rect.h));
        m_Picture.begin();
        for (int y = 0; y < m_Picture.getHeight(); ++y)
            for (int x = 0; x < m_Picture.getWidth(); ++x)
                m_Picture.setPixel(GUI2Color(m_Colour), GUI2Point(x, y));
        m_Picture.end();
    }
    // A visible box logs itself before the clip test, so a "paint" entry shows that the call
    // arrived, not that pixels were drawn. A hidden box logs nothing.
    void paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset) override
    {
        if (!m_bVisible)
            return;
        gLog.push_back("paint " + m_Name);
        const GUI2Quad q = clip & GUI2Quad(m_Rect);
        if (q.right <= q.left || q.bottom <= q.top)
            return;
        // The source rectangle is relative to the box's own corner, while the target rectangle
        // keeps the parent's coordinates and adds the offset. For a box at x 10 and a clip
        // starting at x 15, the source starts at 5 and the target at 15 + offset.x.
        target.blendA(m_Picture,
                      GUI2Bounds(GUI2Quad(q.left - m_Rect.x, q.top - m_Rect.y, q.right - m_Rect.x,
                                          q.bottom - m_Rect.y)),
                      GUI2Bounds(GUI2Quad(q.left + offset.x, q.top + offset.y, q.right + offset.x,
                                          q.bottom + offset.y)),
                      CGUI2Canvas::GUI2_INTERPOLATION_NONE);
    }
    GUI2_CRTL_HNALDE_EVENT onMouseButtonDown(const xVec2& p, int button, const GUI2Quad&,
                                             const xVec2&) override
    {
        // The right and bottom edges are exclusive: a box at 0 with width 10 takes x 9 but not x
        // 10, so two boxes side by side never both claim a click.
        if (!m_bVisible || p.x < m_Rect.x || p.y < m_Rect.y || p.x >= m_Rect.x + m_Rect.w ||
            p.y >= m_Rect.y + m_Rect.h)
            return GUI2_EVENT_IGNORED;
        // Logged before the event fires, so "down" precedes whatever the immediate handlers write.
        gLog.push_back("down " + m_Name + " " + std::to_string(button) + " at " + std::to_string(int(p.x)) +
                       "," + std::to_string(int(p.y)));
        fireEvent(m_onClick, this);
        return m_Answer;
    }
    GUI2_CRTL_HNALDE_EVENT onMouseLeft() override
    {
        gLog.push_back("left " + m_Name);
        return GUI2_EVENT_IGNORED;
    }
    GUI2_CRTL_HNALDE_EVENT onMouseWheel(const xVec2&, int notches, const GUI2Quad&, const xVec2&) override
    {
        gLog.push_back("wheel " + m_Name + " " + std::to_string(notches));
        return GUI2_EVENT_IGNORED;
    }
    void onFocusChange(bool focused) override { gLog.push_back((focused ? "focus " : "blur ") + m_Name); }
    // Deferred handlers run from here when the manager drains its children. The result of
    // fireStack, which tells whether a handler stopped the drain, is not passed on.
    void fireEvents() override { m_onClick.fireStack(this); }
    // The picture goes first and the base call last, so no member is touched after the base class
    // has taken over the end of the box's life.
    void release() override
    {
        m_Picture.release();
        CGUI2Control::release();
    }
    // Shows when the object is really deleted, which can be later than the call to release.
    ~CBox() override { gLog.push_back("destroy " + m_Name); }

    std::string m_Name;
    uint32_t m_Colour;
    GUI2_CRTL_HNALDE_EVENT m_Answer;
    CGUI2Canvas m_Picture;
    GUI2ClickEvent m_onClick;
    int m_nRebuilds = 0;
};

// A window logic with a plain frame: rect = total = client = (position,
// size); its cache is cleared to a colour before the children draw.
class CTestWindow : public CGUI2WindowLogic
{
  public:
    CTestWindow(CGUI2Manager* m, GUI2Rect r, uint32_t colour) : CGUI2WindowLogic(m), m_Colour(colour)
    {
        setPosition(xVec2(r.x, r.y));
        setDimmensions(xVec2(r.w, r.h));
    }
    void rebuildStyles() override
    {
        // With no border between the three rectangles, a child's coordinates are the screen
        // position minus the window position: screen 22 in a window at 8 is client 14.
        m_Rect = m_TotalRect = m_ClientRect = GUI2Rect(m_vPosition, m_vDimmensions);
        m_Canvas.setDimmensions(int(m_TotalRect.w), int(m_TotalRect.h));
    }
    void paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset) override
    {
        // Clearing must come before the base paint, which draws the children over the colour. It
        // is tied to m_bRepaint because the cache is otherwise reused as it stands, and a clear
        // would wipe the children from it.
        if (m_bRepaint)
            m_Canvas.clear(GUI2Color(m_Colour));
        CGUI2WindowLogic::paint(clip, target, offset);
    }
    uint32_t m_Colour;
};

// The wheel delta is a signed 16-bit number in the high word. Going through uint16_t keeps the
// sign from spreading: -240 becomes 0xFF10 and the result is 0xFF100000.
WPARAM Wheel(int delta)
{
    return WPARAM(uint32_t(uint16_t(int16_t(delta))) << 16);
}
// Packs x into the low word and y into the high word, so At(7, 9) is 0x00090007.
LPARAM At(int x, int y)
{
    return LPARAM(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
}

class TreeTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gLog.clear();
        PrepareGameRoot();
        ASSERT_NE(gpu.device, nullptr);
        manager = CGUI2Manager::create(gpu.device);
        ASSERT_NE(manager, nullptr);
        manager->setDimmensions(xVec2(64, 64));
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when the manager may still be
        // null.
        if (manager)
            manager->release();
    }
    // The move is needed because a button message is routed by the last stored mouse position, not
    // by its own coordinates.
    void click(int x, int y, UINT down = WM_LBUTTONDOWN)
    {
        manager->processMessages(nullptr, WM_MOUSEMOVE, 0, At(x, y));
        manager->processMessages(nullptr, down, 0, At(x, y));
    }
    uint32_t pixel(int x, int y)
    {
        const std::vector<uint32_t> px = ReadCanvas(gpu.device, *manager->getCanvas());
        // The row length is fixed at 64, so this holds only while the manager's canvas is 64 wide
        // and x and y are within 0 to 63. A failed read returns a value that no test expects as a
        // colour.
        return px.empty() ? 0xDEADBEEFu : px[size_t(y) * 64 + size_t(x)];
    }
    // As a fixture member, the device outlives TearDown and so is still there when the manager is
    // released.
    SGuiDevice gpu{64, 64};
    CGUI2Manager* manager = nullptr;
};

TEST_F(TreeTest, AWindowRoutesClicksFrontToBackAndPaintsBackToFront)
{
    CTestWindow* w = new CTestWindow(manager, GUI2Rect(8, 8, 40, 40), 0xFF202020u);
    ASSERT_TRUE(manager->addControl(w));
    CBox* a = new CBox(manager, "a", GUI2Rect(0, 0, 20, 20), 0xFFFF0000u, CGUI2Control::GUI2_EVENT_HANDLED);
    CBox* b = new CBox(manager, "b", GUI2Rect(10, 10, 20, 20), 0xFF0000FFu, CGUI2Control::GUI2_EVENT_HANDLED);
    ASSERT_TRUE(w->addControl(a));
    ASSERT_TRUE(w->addControl(b));
    EXPECT_EQ(w->getChild(0), a); // a stays in front of b
    EXPECT_EQ(w->getChild(1), b);

    gLog.clear();
    manager->render();
    EXPECT_EQ(gLog, (std::vector<std::string>{"paint b", "paint a"}));
    EXPECT_FALSE(manager->isRepaintPending());
    EXPECT_EQ(pixel(0, 0), 0x00A800A8u); // the manager's clear colour
    EXPECT_EQ(pixel(50, 50), 0x00A800A8u);
    // The window covers 8 to 47, so this is its last pixel; b ends before 38 and leaves the
    // background visible.
    EXPECT_EQ(pixel(47, 47), 0xFF202020u); // window background
    EXPECT_EQ(pixel(12, 12), 0xFFFF0000u); // a alone
    EXPECT_EQ(pixel(22, 22), 0xFFFF0000u); // overlap: a is in front
    EXPECT_EQ(pixel(33, 33), 0xFF0000FFu); // b alone

    // A second render with nothing pending paints nothing.
    gLog.clear();
    manager->render();
    EXPECT_TRUE(gLog.empty());

    // The overlap goes to a (window client coordinates), the b-only area to b.
    gLog.clear();
    click(22, 22);
    click(33, 33);
    // The second press reaches b first, and only then is a told that the mouse left it. The move
    // before it adds no entry, since CBox does not log moves. Both boxes answer "handled" rather
    // than "focus", so their order stays and the hot index 1 is b.
    EXPECT_EQ(gLog, (std::vector<std::string>{"down a 0 at 14,14", "down b 0 at 25,25", "left a"}));
    EXPECT_EQ(w->getHot(), 1);
}

TEST_F(TreeTest, FocusClaimsBringControlsAndWindowsToTheFront)
{
    CTestWindow* back = new CTestWindow(manager, GUI2Rect(0, 0, 30, 30), 0xFF101010u);
    CTestWindow* front = new CTestWindow(manager, GUI2Rect(20, 20, 30, 30), 0xFF303030u);
    CBox* plain =
        new CBox(manager, "plain", GUI2Rect(50, 0, 10, 10), 0xFFFFFFFFu, CGUI2Control::GUI2_EVENT_FOCUS);
    // Added first, yet it ends up last, because windows are inserted ahead of plain controls.
    ASSERT_TRUE(manager->addControl(plain));
    ASSERT_TRUE(manager->addControl(back));
    ASSERT_TRUE(manager->addControl(front));
    // Windows in front of plain controls, the last added window first.
    EXPECT_EQ(manager->getChild(0), front);
    EXPECT_EQ(manager->getChild(1), back);
    EXPECT_EQ(manager->getChild(2), plain);
    EXPECT_EQ(manager->getWindowCount(), 2);

    CBox* x = new CBox(manager, "x", GUI2Rect(0, 0, 10, 10), 0xFFFF0000u, CGUI2Control::GUI2_EVENT_FOCUS);
    CBox* y = new CBox(manager, "y", GUI2Rect(10, 0, 10, 10), 0xFF00FF00u, CGUI2Control::GUI2_EVENT_FOCUS);
    back->addControl(x);
    back->addControl(y);

    // A window cannot take focus by itself here: the box inside it claims
    // it, the window logic passes the claim up and the manager brings the
    // back window forward.
    gLog.clear();
    // The back window sits at the origin, so client and screen coordinates agree. The point lies
    // in y, which covers x 10 to 19, and outside the front window, which starts at 20.
    click(15, 5);
    EXPECT_EQ(manager->getChild(0), back);
    // Focus is an index into the current order, so it reads 0 after the window has moved to the
    // front.
    EXPECT_EQ(manager->getFocused(), 0);
    EXPECT_EQ(back->getChild(0), y);
    EXPECT_EQ(back->getFocused(), 0);
    EXPECT_TRUE(y->getFocus());
    EXPECT_FALSE(x->getFocus());
    // y gets the focus from its window, then again when the manager focuses
    // the window (a window logic passes its focus change to its child).
    EXPECT_EQ(gLog, (std::vector<std::string>{"down y 0 at 15,5", "focus y", "focus y"}));

    gLog.clear();
    click(5, 5);
    EXPECT_EQ(back->getChild(0), x);
    EXPECT_TRUE(x->getFocus());
    EXPECT_FALSE(y->getFocus());
    // Only one "focus x" this time, because the window already holds the manager's focus and just
    // its child changes. The old child hears that the mouse left before it loses focus.
    EXPECT_EQ(gLog, (std::vector<std::string>{"down x 0 at 5,5", "left y", "blur y", "focus x"}));

    // bringToFront of the focused child changes nothing; a bad index fails.
    EXPECT_EQ(back->bringToFront(x), -1);
    EXPECT_EQ(back->bringToFront(7), -1);

    // A left click nobody takes drops the manager's focus; a right one not.
    gLog.clear();
    // The point is outside both windows and the plain box, so no control can answer it.
    click(60, 60, WM_RBUTTONDOWN);
    EXPECT_EQ(manager->getFocused(), 0);
    click(60, 60);
    EXPECT_EQ(manager->getFocused(), -1);
    EXPECT_FALSE(x->getFocus());
}

TEST_F(TreeTest, WheelNotchesAndTheStoredMousePosition)
{
    CBox* a = new CBox(manager, "a", GUI2Rect(0, 0, 64, 64), 0xFFFFFFFFu, CGUI2Control::GUI2_EVENT_HANDLED);
    manager->addControl(a);
    manager->processMessages(nullptr, WM_MOUSEMOVE, 0, At(7, 9));
    struct Case
    {
        int delta;
        int notches;
    };
    gLog.clear();
    // Notches are the delta divided by 120, rounded toward zero: -119 gives 0, where rounding down
    // would give -1. The remainder is not carried between messages. If it were, 60 and -119 would
    // leave -59, and the final 360 would yield 2 instead of 3.
    for (const Case& c : {Case{60, 0}, Case{-119, 0}, Case{-240, -2}, Case{360, 3}})
        manager->processMessages(nullptr, WM_MOUSEWHEEL, Wheel(c.delta), At(50, 50));
    EXPECT_EQ(gLog, (std::vector<std::string>{"wheel a 0", "wheel a 0", "wheel a -2", "wheel a 3"}));
    // A button message carries the position of the last move.
    gLog.clear();
    // Neither this message's 40,40 nor the wheel messages' 50,50 replaces the stored 7,9.
    manager->processMessages(nullptr, WM_MBUTTONDOWN, 0, At(40, 40));
    EXPECT_EQ(gLog, (std::vector<std::string>{"down a 2 at 7,9"}));
    EXPECT_FLOAT_EQ(manager->getMousePosition().x, 7);
}

// The return value of Deferred. SetUp does not reset it, so a test that sets it must put it back
// to false, or later drains through Deferred would stop early.
bool gStopNext = false;
bool Immediate(CGUI2Control*)
{
    gLog.push_back("immediate");
    return false;
}
bool Deferred(CGUI2Control* sender)
{
    // The cast is valid only when the event was fired with a CBox as its sender.
    gLog.push_back("deferred " + static_cast<CBox*>(sender)->m_Name);
    return gStopNext;
}
struct CListener
{
    bool onClick(CGUI2Control*)
    {
        gLog.push_back("member");
        return false;
    }
};

TEST_F(TreeTest, ImmediateHandlersRunAtOnceAndDeferredOnesAfterTheMessage)
{
    CBox* a = new CBox(manager, "a", GUI2Rect(0, 0, 64, 64), 0xFFFFFFFFu, CGUI2Control::GUI2_EVENT_HANDLED);
    manager->addControl(a);
    // The handler keeps this object's address, so it must live until the last queued member call
    // has run.
    CListener listener;
    // The leading flag selects immediate (true) or deferred (false) delivery. The deferred handler
    // is added first on purpose: the immediate one still runs before it.
    a->m_onClick.handlers.add({false, Deferred});
    a->m_onClick.handlers.add({true, Immediate});
    a->m_onClick.memberHandlers.add(
        GUI2EventMemberHandler<GUI2ClickEvent::Function>::bind<CListener, &CListener::onClick>(&listener,
                                                                                               false));

    gLog.clear();
    fireEvent(a->m_onClick, a);
    EXPECT_EQ(gLog, (std::vector<std::string>{"immediate"}));
    EXPECT_TRUE(a->m_onClick.hasQueued());
    gLog.clear();
    manager->processMessages(nullptr, WM_NULL, 0, 0); // unrouted, but drains
    EXPECT_EQ(gLog, (std::vector<std::string>{"deferred a", "member"}));

    // A deferred handler returning true stops the drain; the rest waits
    // for the next one.
    gStopNext = true;
    gLog.clear();
    click(3, 3);
    EXPECT_EQ(gLog, (std::vector<std::string>{"down a 0 at 3,3", "immediate", "deferred a"}));
    gStopNext = false;
    gLog.clear();
    // The drain resumes after the handler that stopped it, so "deferred a" does not run a second
    // time.
    manager->processMessages(nullptr, WM_NULL, 0, 0);
    EXPECT_EQ(gLog, (std::vector<std::string>{"member"}));

    // Records added while calls are queued are safe to add.
    fireEvent(a->m_onClick, a);
    // Enough additions to make the handler list grow while two calls wait. The new records are
    // immediate ones added after the event fired, so none of them may show up in the drain.
    for (int i = 0; i < 100; ++i)
        a->m_onClick.handlers.add({true, Immediate});
    gLog.clear();
    EXPECT_FALSE(a->m_onClick.fireStack(a));
    EXPECT_EQ(gLog, (std::vector<std::string>{"deferred a", "member"}));
}

CGUI2Control* gVictim = nullptr;
bool ReleaseSelfAndVictim(CGUI2Control* sender)
{
    if (gVictim)
    {
        gVictim->release();
        // Cleared so that a later run of the handler does not release the same control twice.
        gVictim = nullptr;
    }
    // The sender releases itself while its own queue is being drained, so deletion has to wait
    // until that drain has finished.
    sender->release();
    return false;
}

// Regression: releasing controls (the sender and a sibling) from a
// deferred handler while the manager drains every top-level child.
TEST_F(TreeTest, ReleasingControlsFromAHandlerDuringTheDrainIsSafe)
{
    CBox* a = new CBox(manager, "a", GUI2Rect(0, 0, 32, 64), 0xFFFFFFFFu, CGUI2Control::GUI2_EVENT_HANDLED);
    CBox* b = new CBox(manager, "b", GUI2Rect(32, 0, 32, 64), 0xFFFFFFFFu, CGUI2Control::GUI2_EVENT_HANDLED);
    CBox* c = new CBox(manager, "c", GUI2Rect(0, 0, 1, 1), 0xFFFFFFFFu, CGUI2Control::GUI2_EVENT_HANDLED);
    manager->addControl(a);
    manager->addControl(b);
    manager->addControl(c);
    a->m_onClick.handlers.add({false, ReleaseSelfAndVictim});
    c->m_onClick.handlers.add({false, Deferred});
    gVictim = b;
    manager->processMessages(nullptr, WM_MOUSEMOVE, 0, At(5, 5));
    // The click lands in a and never reaches c, so c's event is queued by hand. This gives the
    // drain work to do on a child that comes after the released ones.
    fireEvent(c->m_onClick, c);
    gLog.clear();
    manager->processMessages(nullptr, WM_LBUTTONDOWN, 0, At(5, 5));
    // a and b are gone after the message; c still drained its queue.
    EXPECT_EQ(manager->getChildCount(), 1);
    EXPECT_EQ(manager->getChild(0), c);
    // Both "destroy" entries follow "deferred c": deletion happens after every child has been
    // drained, in the order of the release calls.
    EXPECT_EQ(gLog, (std::vector<std::string>{"down a 0 at 5,5", "deferred c", "destroy b", "destroy a"}));
    manager->render();
}

TEST_F(TreeTest, LostThenResetRestoresTheGuiImage)
{
    CTestWindow* w = new CTestWindow(manager, GUI2Rect(4, 4, 40, 30), 0xFF405060u);
    manager->addControl(w);
    w->addControl(
        new CBox(manager, "a", GUI2Rect(5, 5, 10, 10), 0xFFFF8000u, CGUI2Control::GUI2_EVENT_HANDLED));
    manager->render();
    const std::vector<uint32_t> before = ReadCanvas(gpu.device, *manager->getCanvas());
    ASSERT_EQ(before.size(), 64u * 64u);
    // The box covers 9 to 18 on screen (window at 4 plus 5), so 12,12 is inside it.
    EXPECT_EQ(before[size_t(12 * 64 + 12)], 0xFFFF8000u);

    // This must precede the device reset, since Direct3D 9 refuses Reset while default-pool
    // resources are still held.
    manager->lost();
    EXPECT_EQ(manager->getCanvas()->getTexture(), nullptr);
    ASSERT_EQ(D3D9ForceDeviceLost(gpu.device), D3D_OK);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    ASSERT_EQ(gpu.device->Reset(&pp), D3D_OK);
    manager->reset();
    EXPECT_TRUE(manager->isRepaintPending());
    // The reset only marks the image for repainting; the pixels return with this render, so the
    // comparison must come after it.
    manager->render();
    EXPECT_EQ(ReadCanvas(gpu.device, *manager->getCanvas()), before);
}
TEST_F(TreeTest, ParentResizeFollowsTheAlignFlags)
{
    struct Case
    {
        unsigned long align;
        float x, y, w, h;
        bool rebuilt;
    };
    // A parent growing by (20, -10) from a child at (5, 6) of size 30 x 40.
    const Case cases[] = {
        {0, 5, 6, 30, 40, false},
        {GUI2_ALIGN_FOLLOW_RIGHT | GUI2_ALIGN_CENTER_X, 35, 6, 30, 40, false},
        {GUI2_ALIGN_FOLLOW_BOTTOM, 5, -4, 30, 40, false},
        {GUI2_ALIGN_CENTER_Y, 5, 1, 30, 40, false},
        {GUI2_ALIGN_STRETCH_WIDTH | GUI2_ALIGN_STRETCH_HEIGHT, 5, 6, 50, 30, true},
    };
    // Follow flags add the parent's full growth and centre flags add half, and they accumulate: 5
    // + 20 + 10 = 35 in the second case. Vertically, following gives 6 - 10 = -4 and centring 6 -
    // 5 = 1. Stretching changes the size instead, to 30 + 20 = 50 and 40 - 10 = 30, and only that
    // causes a rebuild.
    for (const Case& c : cases)
    {
        CBox* b =
            new CBox(manager, "b", GUI2Rect(5, 6, 30, 40), 0xFFFFFFFFu, CGUI2Control::GUI2_EVENT_HANDLED);
        b->setAlign(c.align);
        const int before = b->m_nRebuilds;
        b->parentResize(xVec2(20, -10));
        EXPECT_FLOAT_EQ(b->getPosition()->x, c.x) << c.align;
        EXPECT_FLOAT_EQ(b->getPosition()->y, c.y) << c.align;
        EXPECT_FLOAT_EQ(b->getDimmensions().x, c.w) << c.align;
        EXPECT_FLOAT_EQ(b->getDimmensions().y, c.h) << c.align;
        EXPECT_EQ(b->m_nRebuilds > before, c.rebuilt) << c.align;
        // The box was never added to the manager's tree, so the loop releases it itself.
        b->release();
    }
}

// Regression: a manager whose image cannot be made stays usable; nothing
// locks or draws through the missing texture.
TEST_F(TreeTest, AManagerWithoutItsImageRendersNothingAndRecovers)
{
    manager->addControl(
        new CBox(manager, "a", GUI2Rect(0, 0, 10, 10), 0xFFFFFFFFu, CGUI2Control::GUI2_EVENT_HANDLED));
    // Too wide for the device to make a texture, which leaves the canvas without one. The control
    // tree stays in place, so the render and click below still run against it.
    manager->setDimmensions(xVec2(40000, 16));
    EXPECT_EQ(manager->getCanvas()->getTexture(), nullptr);
    manager->render();
    click(1, 1);
    manager->setDimmensions(xVec2(64, 64));
    ASSERT_NE(manager->getCanvas()->getTexture(), nullptr);
    manager->render();
    EXPECT_EQ(pixel(5, 5), 0xFFFFFFFFu);
}
struct SCounter
{
    int total = 0;
    int add(int a, int b)
    {
        total += a + b;
        return total;
    }
};

TEST(Events, ProxyCallsAMemberFunctionOnItsObject)
{
    SCounter c;
    EXPECT_EQ(_proxy(&SCounter::add, &c, 2, 3), 5);
    // 7 is the earlier 5 plus 2, which shows that the call acts on the object itself and not on a
    // copy.
    EXPECT_EQ(_proxy(&SCounter::add, &c, 1, 1), 7);
}
} // namespace
