// The static text and the label: a styled one-line text with cross-faded
// colour pairs from a font class.
#include "GUI2Static.h"

#include "GUI2ControlParent.h"
#include "GUI2Style.h"
#include "gui_control_util.h"
#include "gui_core_lock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// Draws one line of text with a pair of canvases, one for the text and one for its back, chosen by
// mode. A font class lists its modes in pairs, and rebuildStyles renders each pair into one record
// and loads the font. setMode selects a record by name, update advances the progress and asks the
// parent to repaint, and paint draws with the current record's pair. Measuring relies on the
// loaded font, which is why the constructor already runs rebuildStyles.
constexpr const char* kDefaultFontClass = "FONTS.system.main";
} // namespace

CGUI2Static::CGUI2Static(CGUI2Manager* manager)
    : CGUI2Control(manager), m_nMode(0), m_nPrevMode(0), m_fProgress(0.0f), m_bHover(false),
      m_bHoverLast(false)
{
    CGUI2Lock lock(m_pManager);
    m_Rect = m_TotalRect = GUI2Rect(0, 0, 0, 0);
    m_vPosition = xVec2(0.0f, 0.0f);
    // rebuildStyles writes variables 0 and 1 and reads the style name, so all of these must be set
    // before the call at the end.
    GUI2AddVariable(m_Variables, "$width", 0.0);
    GUI2AddVariable(m_Variables, "$height", 0.0);
    std::snprintf(m_szStyle, sizeof m_szStyle, "%s", kDefaultFontClass);
    rebuildStyles();
}

CGUI2Static::~CGUI2Static() = default;

CGUI2Static* CGUI2Static::create(CGUI2Manager* manager)
{
    // Gives null when the object cannot be allocated; the button's constructor tests for that.
    return new (std::nothrow) CGUI2Static(manager);
}

CGUI2Label* CGUI2Label::create(CGUI2Manager* manager)
{
    return new (std::nothrow) CGUI2Label(manager);
}

CGUI2Label::~CGUI2Label() = default;

// Both canvases of each record are released before the array drops the records.
void CGUI2Static::release()
{
    m_Text.release();
    for (int i = 0; i < m_Modes.count; ++i)
    {
        m_Modes[i].text.release();
        m_Modes[i].back.release();
    }
    m_Modes.removeAll();
    CGUI2Control::release();
}

void CGUI2Static::setText(const wchar_t* text)
{
    CGUI2Lock lock(m_pManager);
    m_Text.clear();
    // Null and an empty string both leave the text empty. The repaint goes through the parent, so
    // a control without one only stores the text.
    if (text && *text)
        m_Text.insertString(0, text, int(std::wcslen(text)));
    if (m_pParent)
        m_pParent->setRepaint(this);
}

// The height is the font's line step, whatever the text holds, and the width is the x position
// behind the last character. Empty text therefore measures 0 wide but one line high.
void CGUI2Static::getTextBB(xVec2* out)
{
    if (!out)
        return;
    out->y = float(m_Text.getFontVerticalStep());
    out->x = float(m_Text.getLength() > 0 ? m_Text.CPtoX(m_Text.getLength()) : 0);
}

void CGUI2Static::setStyle(const char* name)
{
    // The base call comes first, since rebuildStyles looks the font class up by the stored name.
    CGUI2Control::setStyle(name);
    rebuildStyles();
}

void CGUI2Static::rebuildStyles()
{
    const xVec2 kept = m_vPosition;
    CGUI2Style* style = m_pManager ? m_pManager->getStyle() : nullptr;
    const GUI2FontDef* def = nullptr;
    if (style)
    {
        m_Variables[0].value = m_vDimmensions.x;
        m_Variables[1].value = m_vDimmensions.y;
        def = style->getFontOf(m_szStyle[0] ? m_szStyle : "SIMPLE");
        // An unknown name is cleared, so the next rebuild looks up "SIMPLE". This run skips the
        // block below and keeps the records and font it had.
        if (!def)
            m_szStyle[0] = 0;
    }
    if (def)
    {
        style->evaluate(m_Variables.data, m_Variables.count, def->handle);
        // Two modes make one record, so 6 modes give 3 records, and the last of an odd number is
        // left out.
        const int n = def->modes.count / 2;
        for (int i = n; i < m_Modes.count; ++i)
        {
            m_Modes[i].text.release();
            m_Modes[i].back.release();
        }
        const int old = m_Modes.count < n ? m_Modes.count : n;
        if (SUCCEEDED(m_Modes.resize(n)))
            for (int i = old; i < n; ++i)
            {
                ModeRecord& r = m_Modes[i];
                r = ModeRecord{CGUI2Canvas(true, false), CGUI2Canvas(true, false), {}, 0.0f};
                r.text.init(m_pManager);
                r.back.init(m_pManager);
            }
        const xVec2 size(def->rect[2], def->rect[3]);
        for (int i = 0; i < m_Modes.count; ++i)
        {
            // Record 1 takes mode 2 for the text and mode 3 for the back. Name and transition time
            // come from the first of the two, so those of the second have no effect.
            const GUI2ItemMode& first = def->modes.data[2 * i];
            renderStyle(&first, &size, &m_Modes[i].text);
            renderStyle(&def->modes.data[2 * i + 1], &size, &m_Modes[i].back);
            std::memcpy(m_Modes[i].name, first.name, sizeof first.name);
            m_Modes[i].transitionTime = first.transitionTime;
        }
        // Indices must name records of the new set.
        if (m_nMode >= m_Modes.count || m_nPrevMode >= m_Modes.count)
        {
            m_nMode = m_nPrevMode = 0;
            m_fProgress = 0.0f;
        }
        m_Text.release();
        m_Text.loadFont(m_pManager, def->font, def->size, def->mono);
    }
    // Read after loadFont so that the height follows the new font.
    const float step = float(m_Text.getFontVerticalStep());
    // The rectangle is at most one line high: with a step of 14, a height of 40 becomes 14 and a
    // height of 8 stays 8. Without a size it is empty, and paint draws nothing.
    m_Rect = m_TotalRect = GUI2Rect(0, 0, m_vDimmensions.x, std::min(step, m_vDimmensions.y));
    m_vPosition = xVec2(0.0f, 0.0f);
    setPosition(kept);
}

void CGUI2Static::setMode(const char* name)
{
    CGUI2Style* style = m_pManager ? m_pManager->getStyle() : nullptr;
    const GUI2FontDef* def = style ? style->getFontOf(m_szStyle[0] ? m_szStyle : kDefaultFontClass) : nullptr;
    if (!def)
        return;
    // Record i bears the name of mode 2i: a name found at position k
    // selects record k / 2.
    const int found = findModeIndex(def->modes, name);
    // A name found at position 3 selects record 1; one that is not found selects record 0.
    GUI2SelectMode(found > 0 ? found / 2 : 0, m_nMode, m_nPrevMode, m_fProgress);
}

void CGUI2Static::update(float dt)
{
    if (!m_bVisible)
        return;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Update, L"Simple");
    const float t = m_nMode < m_Modes.count ? m_Modes[m_nMode].transitionTime : 0.0f;
    if (GUI2AdvanceFade(dt, t, m_nMode, m_nPrevMode, m_fProgress) && m_pParent)
        m_pParent->setRepaint(this);
    m_bHoverLast = m_bHover;
}

void CGUI2Static::paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset)
{
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Render, L"Stt");
    if (m_Modes.count == 0 || m_nMode >= m_Modes.count)
        return;
    // Cut in the control's own coordinates; the offset is added only afterwards, to both the
    // visible part and the text's origin. With the control at x 10, a clip from 30 and an offset
    // of 5, the text starts at 15 but shows from 35 on.
    const GUI2Rect r = m_TotalRect & GUI2Rect(clip);
    if (r.w <= 0.0f || r.h <= 0.0f)
        return;
    // The text keeps its place and is cut by the visible part, so a label
    // clipped at its top or left shows the part of the text that is inside.
    const GUI2Quad visible = GUI2Moved(GUI2Quad(r), offset.x, offset.y);
    const xVec2 at(m_TotalRect.x + offset.x, m_TotalRect.y + offset.y);
    ModeRecord& m = m_Modes[m_nMode];
    m_Text.draw(target, visible, at, m.text, m.back);
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Static::onMouseMove(const xVec2& pos, const GUI2Quad& clip,
                                                              const xVec2&)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, L"Simple");
    m_bHover = GUI2Inside(GUI2Quad(m_Rect) & clip, pos);
    // Hover is only recorded. The move is reported as ignored, so text lying on a button does not
    // claim the pointer from it.
    return GUI2_EVENT_IGNORED;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Static::onMouseLeft()
{
    if (m_bVisible)
        m_bHover = false;
    return GUI2_EVENT_IGNORED;
}

// Takes a record number, not a mode number. The colours last until rebuildStyles renders the
// canvases again.
bool CGUI2Static::setModeColors(int record, GUI2Color text, GUI2Color back)
{
    if (record < 0 || record >= m_Modes.count)
        return false;
    for (CGUI2Canvas* c : {&m_Modes[record].text, &m_Modes[record].back})
    {
        // A canvas that cannot be locked or has no texture is skipped, and the result is still
        // true: it says that the record exists, not that colours were written.
        if (!c->isLockable() || !c->getTexture())
            continue;
        c->begin();
        // Only the first pixel of the canvas is written, and the pointer is asked for between
        // begin and end.
        if (c->getRawData())
            *c->getRawData() = c == &m_Modes[record].text ? text : back;
        c->end();
    }
    return true;
}
