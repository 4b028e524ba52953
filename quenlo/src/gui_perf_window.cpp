// The performance monitor window and its text columns (multiline texts).
#include "GUI2PerformanceMonitorWindow.h"

#include "GUI2MultilineText.h"
#include "GUI2Static.h"
#include "gui_control_util.h"
#include "gui_core_lock.h"

#include <cwchar>

// Both sizes count the terminating zero, so equal sizes are enough for setText() to take a whole
// report without cutting it.
static_assert(CGUI2MultilineText::kChars >= int(CPerformanceMonitor::kContentChars),
              "a monitor's report must fit a column's text");

// The multiline text.

CGUI2MultilineText::CGUI2MultilineText(CGUI2Manager* manager) : CGUI2Control(manager), m_Buffer{}
{
    m_Text.loadFont(manager, "Tahoma", 7, true);
}

CGUI2MultilineText::~CGUI2MultilineText() = default;

void CGUI2MultilineText::release()
{
    m_Text.release();
    CGUI2Control::release();
}

// Null gives an empty text. Longer texts are cut to kChars - 1 characters, which leaves room for
// the terminator.
void CGUI2MultilineText::setText(const wchar_t* text)
{
    int n = 0;
    for (; text && text[n] && n < kChars - 1; ++n)
        m_Buffer[n] = text[n];
    m_Buffer[n] = 0;
}

// The drawing area is the clipped rectangle, but the text starts at the unclipped corner. If the
// control begins at y 20 and the clip at y 50, the lines above 50 are cut off and the rest do not
// slide down.
void CGUI2MultilineText::paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset)
{
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Render, L"Multiline");
    const GUI2Rect r = GUI2Rect(clip) & m_TotalRect;
    if (r.w <= 0.0f || r.h <= 0.0f || !m_Buffer[0])
        return;
    DirectDraw(target, m_Text.getFont(), GUI2Moved(GUI2Quad(r), offset.x, offset.y),
               xVec2(m_TotalRect.x + offset.x, m_TotalRect.y + offset.y), m_Buffer);
}

// The rectangles are laid out at the origin with the position zeroed to match, so both agree when
// setPosition() puts the control back in its place.
void CGUI2MultilineText::rebuildStyles()
{
    const xVec2 kept = m_vPosition;
    m_Rect = m_TotalRect = GUI2Rect(xVec2(0.0f, 0.0f), m_vDimmensions);
    m_vPosition = xVec2(0.0f, 0.0f);
    setPosition(kept);
}

// The window.

namespace
{
// Factors that turn a frame time into a load, in the order of kHeadings. Times of 0.01, 0.001 and
// 0.03 each give a load of 1.0, the value at which update() caps the average.
constexpr double kScale[CGUI2PerformanceMonitorWindow::COLUMN_COUNT] = {100.0, 1000.0, 33.333333333333336};
const wchar_t* const kHeadings[CGUI2PerformanceMonitorWindow::COLUMN_COUNT] = {L"MESSAGES", L"UPDATE",
                                                                               L"RENDER"};
} // namespace

CGUI2PerformanceMonitorWindow::CGUI2PerformanceMonitorWindow(CGUI2Manager* manager)
    : CGUI2OSWindow(manager), m_pTexts{}, m_pHeadings{}, m_fSamples{}, m_fSums{}
{
    CGUI2Lock lock(m_pManager);
    for (int c = 0; c < COLUMN_COUNT; ++c)
    {
        // A column that the window does not accept is released and set to null. The layout and
        // update code test for that, so the window works with some columns absent.
        m_pTexts[c] = new CGUI2MultilineText(m_pManager);
        if (!addControl(m_pTexts[c]))
        {
            m_pTexts[c]->release();
            m_pTexts[c] = nullptr;
        }
    }
    for (int c = 0; c < COLUMN_COUNT; ++c)
    {
        m_pHeadings[c] = CGUI2Label::create(m_pManager);
        if (!m_pHeadings[c])
            continue;
        m_pHeadings[c]->setStyle("FONTS.performance_manager.category");
        m_pHeadings[c]->setText(kHeadings[c]);
        if (!addControl(m_pHeadings[c]))
        {
            m_pHeadings[c]->release();
            m_pHeadings[c] = nullptr;
        }
    }
    // The children must exist by now, since this call places them.
    setDimmensions(xVec2(400.0f, 500.0f));
    m_onClose.memberHandlers.add(
        GUI2ClickEvent::MemberHandler::bind<CGUI2PerformanceMonitorWindow,
                                            &CGUI2PerformanceMonitorWindow::onClose>(this, false));
    // Last step of the constructor: from here messages reach the object, and its children and
    // close handler are ready.
    bindWindow();
}

CGUI2PerformanceMonitorWindow::~CGUI2PerformanceMonitorWindow() = default;

// Closing the window also releases it. This runs inside HandleMessages(), whose dispatch scope
// delays the end of the object until the message is done.
bool CGUI2PerformanceMonitorWindow::onClose(CGUI2Control*)
{
    release();
    return true;
}

// The base goes first because the columns are cut from the new m_ClientRect. A client area of 390
// by 460 gives columns 130 wide at x 0, 130 and 260, with headings 20 high and texts 440 high
// below them.
void CGUI2PerformanceMonitorWindow::setDimmensions(const xVec2& size)
{
    CGUI2OSWindow::setDimmensions(size);
    const float c = m_ClientRect.w / 3.0f;
    const float below = m_ClientRect.h - 20.0f;
    for (int i = 0; i < COLUMN_COUNT; ++i)
    {
        if (m_pHeadings[i])
        {
            m_pHeadings[i]->setPosition(xVec2(c * float(i), 0.0f));
            m_pHeadings[i]->setDimmensions(xVec2(c, 20.0f));
        }
    }
    for (int i = 0; i < COLUMN_COUNT; ++i)
        if (m_pTexts[i])
        {
            m_pTexts[i]->setPosition(xVec2(c * float(i), 20.0f));
            m_pTexts[i]->setDimmensions(xVec2(c, below));
        }
}

// Keeps a sliding average of the last kSamples loads per column without adding them all up each
// time.
void CGUI2PerformanceMonitorWindow::update(float dt)
{
    for (int c = 0; c < COLUMN_COUNT; ++c)
    {
        // The oldest sample leaves the sum before the shift overwrites it; the new one joins
        // further down. With samples 1, 2, 3 and a new 4, the sum goes from 6 to 5 to 9.
        m_fSums[c] -= m_fSamples[c][0];
        for (int i = 1; i < kSamples; ++i)
            m_fSamples[c][i - 1] = m_fSamples[c][i];
    }
    // Each column has to appear once in this list. One left out would lose samples from its sum
    // without gaining new ones.
    const struct
    {
        EColumn column;
        const CPerformanceMonitor& monitor;
        bool detailed;
    } order[] = {{COLUMN_UPDATE, m_pManager->m_UpdateMonitor, true},
                 {COLUMN_RENDER, m_pManager->m_RenderMonitor, false},
                 {COLUMN_MESSAGES, m_pManager->m_MessagesMonitor, false}};
    for (const auto& o : order)
    {
        if (CGUI2MultilineText* text = m_pTexts[o.column])
        {
            // The lock covers the text change and the repaint request together, so a painter
            // holding the same lock does not meet a half-written buffer.
            CGUI2Lock lock(m_pManager);
            // The report is bounded by the monitor and copied within the
            // column's buffer.
            wchar_t report[CPerformanceMonitor::kContentChars];
            o.monitor.getContent(report, o.detailed);
            text->setText(report);
            if (text->getParent())
                text->getParent()->setRepaint(text);
        }
        const double sample = o.monitor.getFrameTime() * kScale[o.column];
        m_fSamples[o.column][kSamples - 1] = sample;
        m_fSums[o.column] += sample;
        double f = m_fSums[o.column] / double(kSamples);
        // The colour blend needs a share of at most 1, so any heavier load looks the same as a
        // full one.
        if (f > 1.0)
            f = 1.0;
        if (m_pHeadings[o.column])
            m_pHeadings[o.column]->setModeColors(
                0, GUI2Color(GUI2Color(0xFFFF0000u), GUI2Color(0xFF00FF00u), float(f)),
                GUI2Color(0xFF606060u));
    }
    wchar_t title[260];
    // A dt of 0.02 shows 50 frames per second; a dt of zero shows 0 instead of dividing by it.
    std::swprintf(title, 260, L"Performance Monitor( FPS = %lf )", dt > 0.0f ? 1.0 / double(dt) : 0.0);
    setTitle(title);
    CGUI2OSWindow::update(dt);
}
