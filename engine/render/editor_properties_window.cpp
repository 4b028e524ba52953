// The object properties window: its fixed layout.
#include "editor_properties_window.h"

#include "GUI2Manager.h"
#include "GUI2ScrollBar.h"
#include "GUI2Simple.h"

namespace
{
// The window, then each child: rectangle (x, y, width, height, relative
// to the window's client area) and align flags.
constexpr GUI2Rect kWindowRect(0.0f, 0.0f, 300.0f, 400.0f);
constexpr GUI2Rect kButtonRect(200.0f, 335.0f, 75.0f, 25.0f);
// Keeps the margins of the initial layout: 300 - 200 - 75 = 25 on the right and 400 - 335 - 25 =
// 40 at the bottom.
constexpr unsigned long kButtonAlign = GUI2_ALIGN_FOLLOW_RIGHT | GUI2_ALIGN_FOLLOW_BOTTOM;
// The bars end at y = 290, which leaves 45 above the button's top at 335.
constexpr GUI2Rect kBarRects[CEditorObjectPropertiesWindow::kBarCount] = {
    {20.0f, 30.0f, 10.0f, 260.0f}, {60.0f, 30.0f, 10.0f, 260.0f}, {100.0f, 30.0f, 10.0f, 260.0f}};
constexpr unsigned long kBarAlign = GUI2_ALIGN_STRETCH_HEIGHT;
} // namespace

CEditorObjectPropertiesWindow::CEditorObjectPropertiesWindow(CGUI2Manager* manager)
    : CGUI2Window(manager), m_pButton(nullptr), m_pBars{}
{
    // Without a manager there is no lock to take and nothing to create; both getters then return
    // null.
    if (!manager)
        return;
    EnterCriticalSection(&manager->getCS());
    setRect(kWindowRect);
    m_pButton = CGUI2Button::create(manager);
    if (m_pButton)
    {
        m_pButton->setRect(kButtonRect);
        m_pButton->setAlign(kButtonAlign);
        addControl(m_pButton);
    }
    for (int i = 0; i < kBarCount; ++i)
    {
        CGUI2ScrollBar* bar = CGUI2ScrollBar::create(manager, false);
        // A bar that could not be made leaves its slot null, so the others keep their index and
        // their range.
        if (!bar)
            continue;
        bar->setRect(kBarRects[i]);
        bar->setAlign(kBarAlign);
        bar->setRange(kBarRanges[i].min, kBarRanges[i].max);
        addControl(bar);
        m_pBars[i] = bar;
    }
    // Nothing returns between entering and leaving the section, so a failed control still reaches
    // this release.
    LeaveCriticalSection(&manager->getCS());
}

CEditorObjectPropertiesWindow::~CEditorObjectPropertiesWindow() = default;
