// The editor's object properties window on an embedded GUI manager: its
// fixed layout, how it follows a resize, and its scroll bars' ranges.
#include "GUI2Manager.h"
#include "GUI2ScrollBar.h"
#include "GUI2Simple.h"
#include "checked_device.h"
#include "editor_properties_window.h"
#include "gamepath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
// SetUp leaves a 300 x 400 window at (300, 200) inside a 640 x 480 manager. A fatal assertion
// there skips the test body but not TearDown, so the pointers start null.
class EditorProperties : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const char* root = std::getenv("ENGINE_TEST_GAME_ROOT");
        ASSERT_NE(root, nullptr);
        SetGameRootA(root);
        device = std::make_unique<CCheckedDevice>(64, 64);
        ASSERT_NE(device->device, nullptr);
        manager = CGUI2Manager::create(device->device);
        ASSERT_NE(manager, nullptr);
        manager->setDimmensions(xVec2(640.0f, 480.0f));
        window = new CEditorObjectPropertiesWindow(manager);
        window->setPosition(xVec2(300.0f, 200.0f));
        manager->addControl(window);
    }
    void TearDown() override
    {
        if (manager)
            manager->release();
        // The manager was created on this device's raw pointer, so the device goes only after the
        // manager's release.
        device.reset();
    }
    std::unique_ptr<CCheckedDevice> device;
    CGUI2Manager* manager = nullptr;
    CEditorObjectPropertiesWindow* window = nullptr;
};

// A null rectangle ends only this helper, not the calling test; the label tells which control
// failed.
void ExpectRect(const GUI2Rect* r, float x, float y, float w, float h, const char* what)
{
    ASSERT_NE(r, nullptr) << what;
    EXPECT_FLOAT_EQ(r->x, x) << what;
    EXPECT_FLOAT_EQ(r->y, y) << what;
    EXPECT_FLOAT_EQ(r->w, w) << what;
    EXPECT_FLOAT_EQ(r->h, h) << what;
}
} // namespace

TEST_F(EditorProperties, HoldsItsButtonAndThreeRangedScrollBarsAndFollowsAResize)
{
    EXPECT_EQ(window->getDimmensions().x, 300.0f);
    EXPECT_EQ(window->getDimmensions().y, 400.0f);
    EXPECT_EQ(window->getPosition()->x, 300.0f);
    ASSERT_NE(window->getButton(), nullptr);
    EXPECT_EQ(window->getButton()->getParent(), window);
    // Child rectangles are relative to the window, not the screen: x is 200 although the window
    // itself starts at 300. The button ends at 275, 360, which leaves 25 to the right edge and 40
    // to the bottom.
    ExpectRect(window->getButton()->getPosition(), 200, 335, 75, 25, "button");
    const float barX[] = {20, 60, 100};
    for (int i = 0; i < CEditorObjectPropertiesWindow::kBarCount; ++i)
    {
        CGUI2ScrollBar* bar = window->getScrollBar(i);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->getParent(), window);
        ExpectRect(bar->getPosition(), barX[i], 30, 10, 260, "bar");
        int min = 0, max = 0;
        bar->getRange(&min, &max);
        // The limits come from the window's own table, so this checks that they reach the bars,
        // not their values.
        EXPECT_EQ(min, CEditorObjectPropertiesWindow::kBarRanges[i].min);
        EXPECT_EQ(max, CEditorObjectPropertiesWindow::kBarRanges[i].max);
    }
    // The third bar takes positions from -500 to 1500.
    CGUI2ScrollBar* wide = window->getScrollBar(2);
    // Pairs of requested and resulting position: both limits are themselves reachable, and
    // requests beyond them are clamped, such as 2000 to 1500.
    const int asked[][2] = {{-1000, -500}, {-500, -500}, {700, 700}, {1500, 1500}, {2000, 1500}};
    for (const auto& a : asked)
    {
        wide->setThumbPosition(a[0]);
        EXPECT_EQ(wide->getThumbPosition(), a[1]) << a[0];
    }

    // Enlarged by 100 x 60: the bars stretch in height, the button keeps its
    // distance from the bottom-right corner.
    window->setDimmensions(xVec2(400.0f, 460.0f));
    // The margins stay 25 and 40: 400 - 375 and 460 - 420. The bars keep 110 below them, so their
    // height grows from 260 to 320.
    ExpectRect(window->getButton()->getPosition(), 300, 395, 75, 25, "button after the resize");
    for (int i = 0; i < CEditorObjectPropertiesWindow::kBarCount; ++i)
        ExpectRect(window->getScrollBar(i)->getPosition(), barX[i], 30, 10, 320, "bar after the resize");
    // It draws: the manager paints it without complaint.
    manager->render();
    EXPECT_FALSE(manager->isRepaintPending());
}
