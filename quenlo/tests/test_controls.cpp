// The standard controls under an embedded manager with the shipped style:
// labels, buttons, the fade of mode pictures, panels, splitters, scroll
// bars, windows and the message box.
#include "GUI2Manager.h"
#include "GUI2Panel.h"
#include "GUI2ScrollBar.h"
#include "GUI2Static.h"
#include "GUI2Window.h"
#include "gui_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The manager's image has the device's size, kSize square. The handlers' logs live outside the
// fixture, so a test clears them itself.
class ControlTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        PrepareGameRoot();
        ASSERT_NE(gpu.device, nullptr);
        manager = CGUI2Manager::create(gpu.device);
        ASSERT_NE(manager, nullptr);
        manager->setDimmensions(xVec2(kSize, kSize));
    }
    void TearDown() override
    {
        if (manager)
            manager->release();
        // The clip belongs to the whole system, so a test that stops in mid-drag must not leave it
        // to the next one.
        ClipCursor(nullptr);
    }
    // Renders a frame for each call, so a pending change is drawn before it is read. An empty
    // read-back yields a marker value that the expectations do not contain, instead of an index
    // past the end.
    uint32_t pixel(int x, int y)
    {
        manager->render();
        const std::vector<uint32_t> px = ReadCanvas(gpu.device, *manager->getCanvas());
        return px.empty() ? 0xDEADBEEFu : px[size_t(y) * kSize + size_t(x)];
    }
    static constexpr int kSize = 320;
    SGuiDevice gpu{kSize, kSize};
    CGUI2Manager* manager = nullptr;
};

// Plain handlers get the control but no context of their own, so they report through this global
// list in the order they run.
std::vector<std::string> gEvents;
bool Note(CGUI2Control*, const char* what)
{
    gEvents.push_back(what);
    return false;
}
bool NoteClick(CGUI2Control* c)
{
    return Note(c, "click");
}
bool NotePress(CGUI2Control* c)
{
    return Note(c, "press");
}
bool NoteOutside(CGUI2Control* c)
{
    return Note(c, "outside");
}

TEST_F(ControlTest, AButtonReportsClicksAndShowsItsState)
{
    CGUI2Button* b = CGUI2Button::create(manager);
    ASSERT_NE(b, nullptr);
    b->setDimmensions(xVec2(80, 24));
    b->setPosition(xVec2(10, 10));
    b->setText(L"Go");
    ASSERT_TRUE(manager->addControl(b));
    gEvents.clear();
    // The flag says when a handler runs: true at once inside the message, false when the manager
    // drains its events. The order in gEvents depends on it.
    b->m_onClick.handlers.add({true, NoteClick});
    b->m_onPress.handlers.add({true, NotePress});
    b->m_onReleaseOutside.handlers.add({false, NoteOutside});
    EXPECT_STREQ(b->getModeName(), "idle");
    // Outside the button the canvas keeps the clear colour; inside, the
    // idle picture's gradient.
    EXPECT_EQ(pixel(5, 5), 0x00A800A8u);
    EXPECT_EQ(pixel(40, 20) >> 24, 0xFFu);

    auto step = [&] { manager->update(0.01f); };
    GuiMove(manager, 20, 20);
    step();
    EXPECT_STREQ(b->getModeName(), "hoover");
    GuiButton(manager, WM_LBUTTONDOWN, 20, 20);
    EXPECT_STREQ(b->getModeName(), "press");
    EXPECT_TRUE(b->getPressed());
    GuiButton(manager, WM_LBUTTONUP, 20, 20);
    EXPECT_STREQ(b->getModeName(), "hoover");
    EXPECT_EQ(gEvents, (std::vector<std::string>{"press", "click"}));

    // Press, off and back on: still a click; press and off: released outside
    // (deferred, so it runs when the manager drains after the message), and
    // the button shows "focus" since it holds the focus.
    gEvents.clear();
    // The right and the middle button drive the same states as the left one did above.
    GuiButton(manager, WM_RBUTTONDOWN, 20, 20);
    step();
    GuiMove(manager, 200, 200);
    EXPECT_STREQ(b->getModeName(), "hoover");
    step();
    GuiMove(manager, 20, 20);
    EXPECT_STREQ(b->getModeName(), "press");
    step();
    GuiButton(manager, WM_RBUTTONUP, 20, 20);
    GuiButton(manager, WM_MBUTTONDOWN, 20, 20);
    step();
    GuiMove(manager, 200, 200);
    step();
    GuiButton(manager, WM_MBUTTONUP, 200, 200);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"press", "click", "press", "outside"}));
    EXPECT_STREQ(b->getModeName(), "focus");
    EXPECT_TRUE(b->getFocus());

    // Disabled: gray and deaf; enabled again under the pointer: hoover.
    b->setDisabled(true);
    EXPECT_STREQ(b->getModeName(), "gray");
    gEvents.clear();
    GuiButton(manager, WM_LBUTTONDOWN, 20, 20);
    GuiButton(manager, WM_LBUTTONUP, 20, 20);
    EXPECT_TRUE(gEvents.empty());
    b->setDisabled(false);
    EXPECT_STREQ(b->getModeName(), "hoover");
}

TEST_F(ControlTest, TheButtonLabelIsCentred)
{
    CGUI2Button* b = CGUI2Button::create(manager);
    ASSERT_TRUE(manager->addControl(b));
    b->setDimmensions(xVec2(101, 30));
    b->setText(L"Some text");
    xVec2 bb(0, 0);
    CGUI2Static* label = b->getLabel();
    label->getTextBB(&bb);
    ASSERT_GT(bb.x, 0.0f);
    // The offset is cut to a whole pixel. With no text the width is 0, so x is 101 * 0.5 = 50.5,
    // cut to 50, as checked below.
    EXPECT_FLOAT_EQ(label->getPosition()->x, float(int((101 - bb.x) * 0.5f)));
    EXPECT_FLOAT_EQ(label->getPosition()->y, float(int((30 - bb.y) * 0.5f)));
    b->setText(L"");
    label->getTextBB(&bb);
    EXPECT_FLOAT_EQ(bb.x, 0.0f);
    EXPECT_FLOAT_EQ(label->getPosition()->x, 50.0f);
}

// A class whose modes fade in 0.5 s, so that 0.125 s steps are exact.
const char kFadeStyle[] = R"(control_class
{
	SIMPLE
	rect		0 0 "$width" "$height"
	total_rect	0 0 "$width" "$height"
	client_rect	0 0 "$width" "$height"
	control_mode
	{
		idle
		transition_time	0.5
		draw_object
		{
			rectangle
			rect	0 0 "$width" "$height"
			color	ff000000
		}
	}
	control_mode
	{
		hoover
		transition_time	0.5
		draw_object
		{
			rectangle
			rect	0 0 "$width" "$height"
			color	ffffffff
		}
	}
	control_mode
	{
		instant
		transition_time	0.001
	}
}
)";

TEST_F(ControlTest, ModePicturesFadeAndReverse)
{
    // The file goes below the root that SetUp has set, and the style is loaded before the control
    // is made, so the control finds these three modes: 0 idle, 1 hoover, 2 instant.
    WriteGameFile("engine/gui/skrypty/fade.txt", kFadeStyle);
    manager->reloadStyle("engine/gui/skrypty/fade.txt");
    CGUI2Simple* s = CGUI2Simple::create(manager);
    ASSERT_TRUE(manager->addControl(s));
    s->setDimmensions(xVec2(20, 20));
    ASSERT_EQ(s->getModeCount(), 3);
    s->setMode("hoover");
    EXPECT_EQ(s->getPrevMode(), 0);
    // Each 0.125 s step is a quarter of the 0.5 s transition. The old mode stays the previous one
    // while the fade reaches 1; the update after that completes the change and sets the fade back
    // to 0.
    for (float expected : {0.25f, 0.5f, 0.75f, 1.0f})
    {
        manager->update(0.125f);
        EXPECT_FLOAT_EQ(s->getFade(), expected);
        EXPECT_EQ(s->getPrevMode(), 0);
    }
    // Half way, the canvas shows the two pictures mixed.
    manager->update(0.125f);
    EXPECT_EQ(s->getFade(), 0.0f);
    EXPECT_EQ(s->getPrevMode(), 1);
    // Asking for the mode already shown starts no fade.
    s->setMode("hoover");
    EXPECT_EQ(s->getFade(), 0.0f);

    s->setMode("idle");
    manager->update(0.125f);
    // 0.125 + 0.025 = 0.15 s of 0.5 s is a fade of 0.3. The picture is then 0.7 white and 0.3
    // black, about 178 per channel.
    manager->update(0.025f);
    EXPECT_NEAR(s->getFade(), 0.3f, 1e-6f);
    const uint32_t mixed = pixel(10, 10);
    EXPECT_NEAR(int(mixed & 0xFF), int(255 * 0.7f), 3) << std::hex << mixed;
    // Turning back in mid-fade swaps the two modes and continues at 1 - 0.3 = 0.7, so the picture
    // does not jump.
    s->setMode("hoover");
    EXPECT_NEAR(s->getFade(), 0.7f, 1e-6f);
    EXPECT_EQ(s->getMode(), 1);
    EXPECT_EQ(s->getPrevMode(), 0);
    // A missing name selects mode 0; a quick mode switches at the next
    // update without a fade.
    s->setMode("missing");
    EXPECT_EQ(s->getMode(), 0);
    s->setMode("instant");
    manager->update(0.0f);
    EXPECT_EQ(s->getPrevMode(), 2);
}

TEST_F(ControlTest, RegressionSimpleHiddenWhileResizedIsRebuiltWhenShown)
{
    CGUI2Simple* s = CGUI2Simple::create(manager);
    ASSERT_TRUE(manager->addControl(s));
    s->setDimmensions(xVec2(20, 20));
    s->setVisible(false);
    s->setDimmensions(xVec2(60, 40));
    s->setVisible(true);
    EXPECT_FLOAT_EQ(s->getPosition()->w, 60.0f);
    // The point (50, 30) lies outside the old 20 x 20 and inside the new 60 x 40, so it has this
    // colour only if the picture was rebuilt at the new size.
    EXPECT_EQ(pixel(50, 30), 0xFFD4D0C8u);
}

TEST_F(ControlTest, LabelsPairTheirFontModesAndMeasureTheirText)
{
    CGUI2Static* label = CGUI2Static::create(manager);
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(manager->addControl(label));
    label->setStyle("FONTS.system.button");
    // The font's modes count in pairs, so ten of them make five control modes, and press is the
    // third, index 2.
    EXPECT_EQ(label->getModeCount(), 5); // ten modes
    label->setMode("press");
    EXPECT_EQ(label->getMode(), 2);
    label->setMode("press");
    EXPECT_EQ(label->getProgress(), 0.0f);
    label->setText(L"");
    // Starts at (1, 1) so that the 0 must come from getTextBB. Empty text has no width but keeps
    // the line's height.
    xVec2 bb(1, 1);
    label->getTextBB(&bb);
    EXPECT_EQ(bb.x, 0.0f);
    EXPECT_GT(bb.y, 0.0f);
    // Taller than its line: the rects take the line's height.
    label->setDimmensions(xVec2(50, 200));
    EXPECT_FLOAT_EQ(label->getPosition()->h, bb.y);
    label->setStyle("FONTS.performance_manager.category");
    EXPECT_EQ(label->getModeCount(), 1);
    EXPECT_EQ(label->getMode(), 0);
}

TEST_F(ControlTest, RegressionALabelCutAtItsLeftShowsTheTextInside)
{
    CGUI2Static* label = CGUI2Static::create(manager);
    ASSERT_TRUE(manager->addControl(label));
    label->setText(L"WWWWWW");
    xVec2 bb(0, 0);
    label->getTextBB(&bb);
    label->setDimmensions(bb);
    const int h = int(bb.y);
    auto grab = [&](float x)
    {
        label->setPosition(xVec2(x, 10));
        manager->setRepaint(label);
        manager->render();
        return ReadCanvas(gpu.device, *manager->getCanvas());
    };
    const std::vector<uint32_t> whole = grab(20);
    const std::vector<uint32_t> cut = grab(-6);
    int inked = 0;
    // From x 20 to x -6 the label moves 26 px, so column x of the cut image must equal column x +
    // 26 of the whole one. The loop ends where the shifted text does.
    for (int y = 10; y < 10 + h; ++y)
        for (int x = 0; x < int(bb.x) - 6; ++x)
        {
            EXPECT_EQ(cut[size_t(y) * kSize + size_t(x)], whole[size_t(y) * kSize + size_t(x + 26)])
                << x << "," << y;
            inked += (cut[size_t(y) * kSize + size_t(x)] >> 24) == 0xFF;
        }
    // Two blank images would also agree, so some opaque pixels are required.
    EXPECT_GT(inked, 10);
}

TEST_F(ControlTest, PanelEdgesFollowTheirRules)
{
    CGUI2Panel* p = CGUI2Panel::create(manager);
    ASSERT_TRUE(manager->addControl(p));
    p->setDimmensions(xVec2(40, 40));
    EXPECT_EQ(p->getEdgeWidth(), 1.0);
    EXPECT_EQ(p->getInnerEdge(), 0.0);
    EXPECT_EQ(p->getOuterEdge(), 1.0);
    using E = CGUI2Panel::GUI2_PANEL_EDGE;
    struct Step
    {
        bool inner;
        E edge;
        double inner_after, outer_after;
    };
    // The steps build on each other, so their order counts. The refused one leaves the outer edge
    // at 1; the same request after the inner edge is FLAT sets it to 0.
    const Step steps[] = {
        {true, E::GUI2_PANEL_EDGE_NONE, -1.0, 1.0},
        {false, E::GUI2_PANEL_EDGE_RAISED, -1.0, 1.0}, // refused: inner is NONE
        {true, E::GUI2_PANEL_EDGE_FLAT, 0.0, 1.0},
        {false, E::GUI2_PANEL_EDGE_RAISED, 0.0, 0.0},
        {false, E::GUI2_PANEL_EDGE_NONE, 0.0, -1.0},
        {false, E::GUI2_PANEL_EDGE_FLAT, 0.0, 0.0},
    };
    for (const Step& s : steps)
    {
        if (s.inner)
            p->setInnerEdge(s.edge);
        else
            p->setOuterEdge(s.edge);
        EXPECT_EQ(p->getInnerEdge(), s.inner_after);
        EXPECT_EQ(p->getOuterEdge(), s.outer_after);
    }
    p->setEdgeWidth(3);
    EXPECT_EQ(p->getEdgeWidth(), 3.0);
    // The third rectangle of the shipped panel starts at 2 * edge + inner.
    EXPECT_EQ(pixel(6, 6), 0xFFD4D0C8u);
    // With edge 3 and inner 0 the third rectangle starts at 2 * 3 + 0 = 6, so (4, 4) still belongs
    // to the part before it.
    EXPECT_EQ(pixel(4, 4), 0xFFFFFFFFu);
}

std::vector<int> gMoves;
bool NoteMove(CGUI2Control*, int at)
{
    gMoves.push_back(at);
    return false;
}

TEST_F(ControlTest, ASplitterDragsAlongItsAxis)
{
    CGUI2Splitter* s = CGUI2Splitter::create(manager, true);
    ASSERT_TRUE(manager->addControl(s));
    s->setDimmensions(xVec2(100, 6));
    s->setPosition(xVec2(0, 50));
    gMoves.clear();
    s->m_onMove.handlers.add({true, NoteMove});
    // The press is 2 px below the top at 50, and the drag keeps that distance: pointer 82 puts the
    // splitter at 80, pointer 0 at -2. The x of the pointer has no effect.
    GuiButton(manager, WM_LBUTTONDOWN, 10, 52);
    EXPECT_TRUE(s->getDragging());
    GuiMove(manager, 10, 82);
    EXPECT_FLOAT_EQ(s->getPosition()->y, 80.0f);
    EXPECT_FLOAT_EQ(s->getPosition()->x, 0.0f);
    EXPECT_FLOAT_EQ(s->getAnchor(), 82.0f);
    // No bound: dragged above its parent.
    GuiMove(manager, 90, 0);
    EXPECT_FLOAT_EQ(s->getPosition()->y, -2.0f);
    // Another button's release ends the drag too, so the move that follows reports nothing.
    manager->processMessages(nullptr, WM_RBUTTONUP, 0, GuiAt(90, 0));
    EXPECT_FALSE(s->getDragging());
    GuiMove(manager, 90, 40);
    EXPECT_FLOAT_EQ(s->getPosition()->y, -2.0f);
    EXPECT_EQ(gMoves, (std::vector<int>{80, -2}));
}

// An owner that answers the scroll bar's reports as the text boxes do.
struct SScrollOwner
{
    // The bar does not move itself on an arrow or skip report; the owner has to set the position
    // from its handlers. The bar calls the owner through its address, so the owner must outlive
    // that use.
    CGUI2ScrollBar* bar = nullptr;
    std::vector<std::string> log;
    bool arrow(CGUI2Control*, bool down)
    {
        log.push_back(down ? "arrow+" : "arrow-");
        bar->setThumbPosition(bar->getThumbPosition() + (down ? 1 : -1));
        return false;
    }
    bool skip(CGUI2Control*, bool down)
    {
        log.push_back(down ? "skip+" : "skip-");
        bar->setThumbPosition(bar->getThumbPosition() + (down ? 4 : -4));
        return false;
    }
    bool scroll(CGUI2Control*, int v)
    {
        // Only logs, so a dragged thumb has no position set for it and returns on release.
        log.push_back("scroll " + std::to_string(v));
        return false;
    }
    bool drop(CGUI2Control*, int v)
    {
        log.push_back("drop " + std::to_string(v));
        return false;
    }
};

TEST_F(ControlTest, AScrollBarStepsSkipsAndDragsWithinItsRange)
{
    CGUI2ScrollBar* bar = CGUI2ScrollBar::create(manager, false);
    ASSERT_TRUE(manager->addControl(bar));
    bar->setDimmensions(xVec2(17, 100));
    SScrollOwner owner;
    owner.bar = bar;
    bar->m_onArrow.memberHandlers.add(
        GUI2BoolEvent::MemberHandler::bind<SScrollOwner, &SScrollOwner::arrow>(&owner, true));
    bar->m_onSkip.memberHandlers.add(
        GUI2BoolEvent::MemberHandler::bind<SScrollOwner, &SScrollOwner::skip>(&owner, true));
    bar->m_onScroll.memberHandlers.add(
        GUI2IntEvent::MemberHandler::bind<SScrollOwner, &SScrollOwner::scroll>(&owner, true));
    bar->m_onDrop.memberHandlers.add(
        GUI2IntEvent::MemberHandler::bind<SScrollOwner, &SScrollOwner::drop>(&owner, true));

    // Range 0..10: factor ln 11 / 10; the track is 66 px between the arrows.
    EXPECT_NEAR(bar->getThumbFactor(), 0.2398f, 1e-4f);
    // The bar is 100 long and each arrow takes 17, leaving 66. The thumb gets 66 * 0.2398 = 15.8,
    // cut to 15, which leaves 51 px of travel. At position 0 nothing lies above the thumb, so that
    // skip part is hidden.
    const GUI2Rect* thumb = bar->getPart(CGUI2ScrollBar::PART_THUMB)->getPosition();
    EXPECT_FLOAT_EQ(thumb->h, 15.0f);
    EXPECT_FLOAT_EQ(thumb->y, 17.0f);
    EXPECT_EQ(bar->getTrackLength(), 51);
    EXPECT_FALSE(bar->getPart(CGUI2ScrollBar::PART_SKIP_UP)->getVisible());
    EXPECT_TRUE(bar->getPart(CGUI2ScrollBar::PART_SKIP_DOWN)->getVisible());

    // Positions outside the range are clamped, and setting one from code sends no report.
    bar->setThumbPosition(15);
    EXPECT_EQ(bar->getThumbPosition(), 10);
    EXPECT_EQ(bar->getThumbFraction(), 1.0f);
    EXPECT_FALSE(bar->getPart(CGUI2ScrollBar::PART_SKIP_DOWN)->getVisible());
    bar->setThumbPosition(-3);
    EXPECT_EQ(bar->getThumbPosition(), 0);
    EXPECT_TRUE(owner.log.empty());

    // Held "down" arrow at 0.125 s per update: a step at the press, then at
    // the fifth update, then every second one.
    GuiButton(manager, WM_LBUTTONDOWN, 8, 90);
    EXPECT_EQ(owner.log, (std::vector<std::string>{"arrow+"}));
    std::vector<int> stepsAt;
    // The press has set position 1 and the three repeats add 3, which gives the 4 checked below.
    for (int u = 1; u <= 9; ++u)
    {
        const size_t before = owner.log.size();
        manager->update(0.125f);
        if (owner.log.size() > before)
            stepsAt.push_back(u);
    }
    EXPECT_EQ(stepsAt, (std::vector<int>{5, 7, 9}));
    EXPECT_EQ(bar->getThumbPosition(), 4);
    GuiButton(manager, WM_LBUTTONUP, 8, 90);
    EXPECT_EQ(owner.log.back(), "drop 4");

    // The skip area below the thumb pages down.
    owner.log.clear();
    const GUI2Rect* below = bar->getPart(CGUI2ScrollBar::PART_SKIP_DOWN)->getPosition();
    const int belowY = int(below->y + below->h / 2);
    GuiButton(manager, WM_LBUTTONDOWN, 8, belowY);
    manager->processMessages(nullptr, WM_LBUTTONUP, 0, GuiAt(8, belowY));
    EXPECT_EQ(owner.log, (std::vector<std::string>{"skip+", "drop 8"}));
    EXPECT_EQ(bar->getThumbPosition(), 8);
    // At the top of the range the arrow cannot leave it.
    GuiButton(manager, WM_LBUTTONDOWN, 8, 90);
    GuiButton(manager, WM_LBUTTONUP, 8, 90);
    GuiButton(manager, WM_LBUTTONDOWN, 8, 90);
    GuiButton(manager, WM_LBUTTONUP, 8, 90);
    // The third press asks for 11 and is clamped to 10.
    GuiButton(manager, WM_LBUTTONDOWN, 8, 90);
    GuiButton(manager, WM_LBUTTONUP, 8, 90);
    EXPECT_EQ(bar->getThumbPosition(), 10);

    // Thumb drag on 51 free pixels from position 0.
    bar->setThumbPosition(0);
    owner.log.clear();
    const int thumbY = int(thumb->y + 5);
    GuiButton(manager, WM_LBUTTONDOWN, 8, thumbY);
    // 30 px of the 51 free ones make 30 / 51 * 10 = 5.9, cut to 5. The far moves are limited to
    // the ends of the range, 10 and 0.
    GuiMove(manager, 8, thumbY + 30);
    GuiMove(manager, 8, thumbY + 200);
    GuiMove(manager, 8, thumbY - 50);
    // Released off the bar: the drag ends all the same.
    manager->processMessages(nullptr, WM_LBUTTONUP, 0, GuiAt(8, thumbY - 50));
    EXPECT_EQ(owner.log, (std::vector<std::string>{"scroll 5", "scroll 10", "scroll 0", "drop 0"}));
    // Nobody set the position: the thumb springs back.
    EXPECT_EQ(bar->getThumbPosition(), 0);
    EXPECT_EQ(bar->getThumbFraction(), 0.0f);

    // A new range clamps the position and reports it.
    bar->setThumbPosition(8);
    owner.log.clear();
    // Position 8 does not fit into 0 to 5. Unlike setThumbPosition, setRange reports the position
    // it had to change.
    bar->setRange(0, 5);
    EXPECT_EQ(bar->getThumbPosition(), 5);
    EXPECT_EQ(owner.log, (std::vector<std::string>{"drop 5"}));
    bar->setRange(-500, 1500);
    bar->setThumbPosition(500);
    // Half of the range's 2000 steps above -500 is 500.
    EXPECT_EQ(bar->valueAt(0.5f), 500);
    // An empty range: the thumb fills the track, arrows fire no step.
    bar->setRange(0, 0);
    owner.log.clear();
    GuiButton(manager, WM_LBUTTONDOWN, 8, 90);
    GuiButton(manager, WM_LBUTTONUP, 8, 90);
    // The release is still reported, though no arrow event came before it.
    EXPECT_EQ(owner.log, (std::vector<std::string>{"drop 0"}));
}

TEST_F(ControlTest, WindowHitTestFollowsItsFrame)
{
    CGUI2Window* w = CGUI2Window::create(manager);
    ASSERT_TRUE(manager->addControl(w));
    w->setDimmensions(xVec2(200, 150));
    w->setPosition(xVec2(100, 100));
    const GUI2Rect& client = w->getClientRect();
    ASSERT_EQ(client.x, 104.0f);
    ASSERT_EQ(client.y, 124.0f);
    const GUI2Quad all(0, 0, kSize, kSize);
    const struct
    {
        float x, y;
        int code;
    } cases[] = {{150, 110, 16}, {150, 102, 1},  {101, 102, 3},    {297, 248, 12}, {150, 150, -1},
                 {350, 150, 0},  {104, 110, 16}, {103.5f, 110, 2}, {101, 150, 2},  {299, 150, 4},
                 {150, 248, 8},  {298, 102, 5},  {101, 248, 10}};
    // The cases at y 110 test the border between caption and left frame: x 104 is the caption,
    // 103.5 the frame. The point at x 350 lies outside the window, which ends at 300, and gives 0.
    for (const auto& c : cases)
        EXPECT_EQ(w->getMousePosition(xVec2(c.x, c.y), all), c.code) << c.x << "," << c.y;
}

bool gClosed = false;
bool NoteClose(CGUI2Control*)
{
    gClosed = true;
    return false;
}
bool ReleaseSender(CGUI2Control* c)
{
    c->release();
    return false;
}

TEST_F(ControlTest, AWindowMovesResizesTakesFocusAndCloses)
{
    CGUI2Window* w = CGUI2Window::create(manager);
    ASSERT_TRUE(manager->addControl(w));
    w->setDimmensions(xVec2(200, 150));
    w->setPosition(xVec2(100, 100));
    w->setTitle(L"Tools");
    // Unfocused: the idle caption; a click in the client area focuses it.
    EXPECT_EQ(pixel(105, 10 + 100), 0xFF808080u);
    GuiButton(manager, WM_LBUTTONDOWN, 150, 150);
    GuiButton(manager, WM_LBUTTONUP, 150, 150);
    EXPECT_TRUE(w->getFocus());
    EXPECT_EQ(pixel(105, 110), 0xFF0A246Au);

    // The caption moves it; the corner resizes it from where it is.
    GuiButton(manager, WM_LBUTTONDOWN, 150, 110);
    EXPECT_EQ(w->getDragMode(), 1);
    GuiMove(manager, 170, 130);
    GuiButton(manager, WM_LBUTTONUP, 170, 130);
    EXPECT_FLOAT_EQ(w->getPosition()->x, 120.0f);
    EXPECT_FLOAT_EQ(w->getPosition()->y, 120.0f);
    // The window now ends at (320, 270), so this is 2 px inside the lower right corner, mode 9.
    // The size follows the pointer and the top left corner stays.
    GuiButton(manager, WM_LBUTTONDOWN, 318, 268);
    EXPECT_EQ(w->getDragMode(), 9);
    GuiMove(manager, 328, 273);
    GuiButton(manager, WM_LBUTTONUP, 328, 273);
    EXPECT_FLOAT_EQ(w->getPosition()->w, 210.0f);
    EXPECT_FLOAT_EQ(w->getPosition()->h, 155.0f);
    EXPECT_FLOAT_EQ(w->getPosition()->x, 120.0f);

    // The left edge of a window 20 px wide inside: the client stops at 0,
    // the window moves by what it really shrank.
    w->setDimmensions(xVec2(28, 150));
    ASSERT_FLOAT_EQ(w->getClientRect().w, 20.0f);
    // The pointer goes 30 px to the right, but with 20 px of client width the window can shrink
    // only from 28 to 8. It moves by those 20, from 120 to 140, not by 30.
    GuiButton(manager, WM_LBUTTONDOWN, 121, 200);
    EXPECT_EQ(w->getDragMode(), 2);
    GuiMove(manager, 151, 200);
    EXPECT_FLOAT_EQ(w->getClientRect().w, 0.0f);
    EXPECT_FLOAT_EQ(w->getPosition()->w, 8.0f);
    EXPECT_FLOAT_EQ(w->getPosition()->x, 140.0f);
    GuiButton(manager, WM_LBUTTONUP, 151, 200);

    // A focused window keeps keys nobody takes; the close button closes it.
    w->setDimmensions(xVec2(200, 150));
    w->setPosition(xVec2(20, 20));
    EXPECT_EQ(w->onKeyDown(L'A'), CGUI2Control::GUI2_EVENT_HANDLED);
    gClosed = false;
    w->m_onClose.handlers.add({true, NoteClose});
    // The button's place is relative to the client area, so the client origin is added to get the
    // point to click.
    const GUI2Rect* close = w->getCloseButton()->getPosition();
    const int cx = int(w->getClientRect().x + close->x + close->w / 2);
    const int cy = int(w->getClientRect().y + close->y + close->h / 2);
    GuiButton(manager, WM_LBUTTONDOWN, cx, cy);
    GuiButton(manager, WM_LBUTTONUP, cx, cy);
    EXPECT_TRUE(gClosed);
    EXPECT_FALSE(w->getVisible());
    // Closing hides the window but keeps it as a child; releasing it is left to a handler.
    EXPECT_EQ(manager->getChildCount(), 1);
}

TEST_F(ControlTest, RegressionAWindowReleasedFromItsCloseHandlerIsSafe)
{
    CGUI2Window* w = CGUI2Window::create(manager);
    ASSERT_TRUE(manager->addControl(w));
    w->setDimmensions(xVec2(200, 150));
    // Released at once, inside the close button's release handling.
    w->m_onClose.handlers.add({true, ReleaseSender});
    const GUI2Rect* close = w->getCloseButton()->getPosition();
    const int cx = int(w->getClientRect().x + close->x + close->w / 2);
    const int cy = int(w->getClientRect().y + close->y + close->h / 2);
    GuiButton(manager, WM_LBUTTONDOWN, cx, cy);
    GuiButton(manager, WM_LBUTTONUP, cx, cy);
    EXPECT_EQ(manager->getChildCount(), 0);
    // A move and a frame after the release show whether the manager still refers to the window.
    GuiMove(manager, 10, 10);
    manager->render();
}

TEST_F(ControlTest, RegressionDraggingANestedWindowConfinesToItsParentAndLetsGo)
{
    CGUI2Window* outer = CGUI2Window::create(manager);
    ASSERT_TRUE(manager->addControl(outer));
    outer->setDimmensions(xVec2(300, 300));
    outer->setPosition(xVec2(10, 10));
    CGUI2Window* inner = CGUI2Window::create(manager);
    ASSERT_TRUE(outer->addControl(inner));
    inner->setDimmensions(xVec2(100, 80));
    inner->setPosition(xVec2(20, 20));
    ClipCursor(nullptr);
    // A top-level window does not confine.
    GuiButton(manager, WM_LBUTTONDOWN, 100, 15);
    RECT r{};
    // With no clip set the call returns the whole screen, whose left edge is 0 here.
    GetClipCursor(&r);
    EXPECT_EQ(r.left, 0);
    GuiButton(manager, WM_LBUTTONUP, 100, 15);
    // The nested one confines to the outer client area (no host window
    // here: the image's coordinates are the screen's).
    const GUI2Rect& oc = outer->getClientRect();
    // The inner window sits at (20, 20) in the outer client area, so this point is 50 px right of
    // and 10 px below its corner, on its caption.
    GuiButton(manager, WM_LBUTTONDOWN, int(oc.x + 20 + 50), int(oc.y + 20 + 10));
    ASSERT_EQ(inner->getDragMode(), 1);
    GetClipCursor(&r);
    EXPECT_EQ(r.left, LONG(oc.x));
    EXPECT_EQ(r.top, LONG(oc.y));
    EXPECT_EQ(r.right, LONG(oc.x + oc.w));
    EXPECT_EQ(r.bottom, LONG(oc.y + oc.h));
    // Hidden mid-drag, it never sees the release: the cursor is let go.
    inner->setVisible(false);
    GetClipCursor(&r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
}

TEST_F(ControlTest, AMessageBoxIsCentredAndGoesAwayWhenClosed)
{
    manager->setDimmensions(xVec2(1024, 768));
    manager->messageBox(manager, L"Saved.", L"Editor");
    ASSERT_EQ(manager->getChildCount(), 1);
    CGUI2Window* box = dynamic_cast<CGUI2Window*>(manager->getChild(0));
    ASSERT_NE(box, nullptr);
    // Half of what is left beside the box: 412 = (1024 - 200) / 2 and 309 = (768 - 150) / 2, for a
    // box of 200 x 150.
    EXPECT_FLOAT_EQ(box->getPosition()->x, 412.0f);
    EXPECT_FLOAT_EQ(box->getPosition()->y, 309.0f);
    // The built-in title and close button are not counted, so these two are the box's own, and
    // index 1 is the button.
    EXPECT_EQ(box->getControlCount(), 2);
    CGUI2Button* ok = dynamic_cast<CGUI2Button*>(box->getChild(1));
    ASSERT_NE(ok, nullptr);
    const GUI2Rect& c = box->getClientRect();
    EXPECT_FLOAT_EQ(ok->getPosition()->y, c.h - 29.0f);
    const int x = int(c.x + ok->getPosition()->x + 40), y = int(c.y + ok->getPosition()->y + 12);
    GuiButton(manager, WM_LBUTTONDOWN, x, y);
    GuiButton(manager, WM_LBUTTONUP, x, y);
    // The box is hidden at once but is still a child, since its close handler is deferred.
    EXPECT_FALSE(box->getVisible());
    // The close handler runs at the next drain and releases the box.
    GuiMove(manager, 0, 0);
    EXPECT_EQ(manager->getChildCount(), 0);
}
} // namespace
