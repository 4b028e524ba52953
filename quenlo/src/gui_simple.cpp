// The simple control (mode pictures and their cross-fade) and the button.
#include "GUI2Simple.h"

#include "GUI2Static.h"
#include "GUI2Style.h"
#include "gui_control_util.h"
#include "gui_core_lock.h"

#include <cstdio>
#include <cstring>
#include <new>

// Draws a control as one pre-rendered canvas per style mode and cross-fades between two of them.
// rebuildStyles fills the canvases from the evaluated style, setMode only picks the current and
// previous index, update moves the fade on, and paint blends the result under the children. The
// button adds no drawing of its own: its mouse, focus and disable handlers turn flags into a mode
// name and queue or fire its events. Hover comes from the last mouse move, so button presses and
// releases depend on a move having come first.
CGUI2Simple::CGUI2Simple(CGUI2Manager* manager)
    : CGUI2ControlParent(manager), m_nMode(0), m_nPrevMode(0), m_fFade(0.0f), m_bHover(false),
      m_bHoverLast(false), m_bStale(false)
{
    // rebuildStyles writes these by index, so width must stay variable 0 and height variable 1.
    GUI2AddVariable(m_Variables, "$width", 0.0);
    GUI2AddVariable(m_Variables, "$height", 0.0);
}

CGUI2Simple::~CGUI2Simple() = default;

CGUI2Simple* CGUI2Simple::create(CGUI2Manager* manager)
{
    return new (std::nothrow) CGUI2Simple(manager);
}

// The canvases are released one by one before the array drops them, and the base class comes last.
void CGUI2Simple::release()
{
    for (int i = 0; i < m_Modes.count; ++i)
        m_Modes[i].canvas.release();
    m_Modes.removeAll();
    CGUI2ControlParent::release();
}

// The index comes from the style's definition, not from m_Modes, so it can be set before the
// canvases exist; update and paint therefore check it against m_Modes.count. A name that is not
// found selects mode 0.
void CGUI2Simple::setMode(const char* name)
{
    CGUI2Style* style = m_pManager ? m_pManager->getStyle() : nullptr;
    const GUI2ItemDef* def = style ? style->getStyleOf(className()) : nullptr;
    if (!def)
        return;
    const int found = findModeIndex(def->modes, name);
    GUI2SelectMode(found > 0 ? found : 0, m_nMode, m_nPrevMode, m_fFade);
}

void CGUI2Simple::update(float dt)
{
    if (!m_bVisible)
        return;
    {
        CGUI2Scope scope(m_pManager, EGUI2Monitor::Update, L"Simple");
        // The time belongs to the mode being faded in, not to the one being left.
        const float t = m_nMode < m_Modes.count ? m_Modes[m_nMode].transitionTime : 0.0f;
        if (GUI2AdvanceFade(dt, t, m_nMode, m_nPrevMode, m_fFade))
            setRepaint(nullptr);
        // Taken once per update, so the button compares its hover flag with the state at the last
        // update, not at the last mouse move.
        m_bHoverLast = m_bHover;
    }
    // The scope above has closed by now, so the children's update is not nested in this control's
    // own entry.
    CGUI2ControlParent::update(dt);
}

void CGUI2Simple::paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset)
{
    if (!m_bVisible)
        return;
    {
        CGUI2Scope scope(m_pManager, EGUI2Monitor::Render, L"Simple");
        if (m_Modes.count > 0 && m_nMode < m_Modes.count && m_nPrevMode < m_Modes.count)
        {
            // The clip is cut to the control, then shifted twice: into canvas coordinates for the
            // source and by the offset for the target. With the control at x 100, a clip starting
            // at 120 and an offset of 5, the source starts at 20 and the target at 125.
            const GUI2Quad c = clip & GUI2Quad(m_TotalRect);
            const GUI2Quad s = GUI2Moved(c, -m_TotalRect.x, -m_TotalRect.y);
            const GUI2Quad d = GUI2Moved(c, offset.x, offset.y);
            // With no fade running both indices are equal and a plain blend of one canvas is
            // enough.
            if (m_nMode == m_nPrevMode)
                target.blendA(m_Modes[m_nMode].canvas, GUI2Bounds(s), GUI2Bounds(d),
                              CGUI2Canvas::GUI2_INTERPOLATION_NONE);
            else
                target.lerp_blendA(m_Modes[m_nPrevMode].canvas, m_Modes[m_nMode].canvas, s, d, m_fFade);
            GUI2LockTarget(m_pManager, target);
        }
    }
    // Children are painted after the control's own picture so that they lie on top of it.
    CGUI2ControlParent::paint(clip, target, offset);
}

// Renders the canvases again for the current size. A hidden control only notes that it is stale,
// and setVisible does the work when it is shown.
void CGUI2Simple::rebuildStyles()
{
    if (!m_bVisible)
    {
        m_bStale = true;
        return;
    }
    m_bStale = false;
    const xVec2 kept = m_vPosition;
    CGUI2Style* style = m_pManager ? m_pManager->getStyle() : nullptr;
    if (!style)
        return;
    // The variables must hold the size before evaluate runs, because the definition's rectangle is
    // read from its result further down.
    variable(0) = m_vDimmensions.x;
    variable(1) = m_vDimmensions.y;
    const GUI2ItemDef* def = style->getStyleOf(className());
    if (!def)
        return;
    style->evaluate(m_Variables.data, m_Variables.count, def->handle);
    renderStyleBase(def);
    const int n = def->modes.count;
    // Canvases past the new count are released before resize drops their records. Going from 4
    // modes to 2 releases 2 and 3 and creates none; going from 1 to 3 keeps canvas 0 and
    // initialises 1 and 2.
    for (int i = n; i < m_Modes.count; ++i)
        m_Modes[i].canvas.release();
    const int old = m_Modes.count < n ? m_Modes.count : n;
    if (SUCCEEDED(m_Modes.resize(n)))
        for (int i = old; i < n; ++i)
        {
            m_Modes[i] = GUI2ModeCanvas{CGUI2Canvas(true, false), {}, 0.0f};
            m_Modes[i].canvas.init(m_pManager);
        }
    const xVec2 size(def->rect[2], def->rect[3]);
    for (int i = 0; i < m_Modes.count; ++i)
    {
        const GUI2ItemMode& mode = def->modes.data[i];
        renderStyle(&mode, &size, &m_Modes[i].canvas);
        m_Modes[i].transitionTime = mode.transitionTime;
        std::memcpy(m_Modes[i].name, mode.name, sizeof mode.name);
    }
    // Indices must name modes of the new set.
    if (m_nMode >= m_Modes.count || m_nPrevMode >= m_Modes.count)
    {
        // Both indices are reset together, which also ends a running fade, since paint sees them
        // as equal.
        m_nMode = m_nPrevMode = 0;
        m_fFade = 0.0f;
    }
    // The position is zeroed first so that setPosition applies the saved one as a move from the
    // origin.
    m_vPosition = xVec2(0.0f, 0.0f);
    setPosition(kept);
}

void CGUI2Simple::setVisible(bool visible)
{
    // The base call comes first because rebuildStyles tests m_bVisible and would only mark the
    // control stale again.
    CGUI2ControlParent::setVisible(visible);
    if (visible && m_bStale)
    {
        CGUI2Lock lock(m_pManager);
        rebuildStyles();
    }
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Simple::onMouseMove(const xVec2& pos, const GUI2Quad& clip,
                                                              const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, L"Simple");
    // Hover is set before the children see the move and does not depend on what they answer. A
    // child's answer wins; the control claims the move and sets the cursor only if they ignored
    // it.
    m_bHover = GUI2Inside(GUI2Quad(m_Rect) & clip, pos);
    GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onMouseMove(pos, clip, offset);
    if (r == GUI2_EVENT_IGNORED && m_bHover)
    {
        r = GUI2_EVENT_HANDLED;
        GUI2SetCursor(IDC_ARROW);
    }
    return r;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Simple::onMouseLeft()
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, L"Simple");
    const GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onMouseLeft();
    m_bHover = false;
    return r;
}

// The button.

CGUI2Button::CGUI2Button(CGUI2Manager* manager) : CGUI2Simple(manager), m_bPressed(false), m_bDisabled(false)
{
    CGUI2Lock lock(m_pManager);
    std::snprintf(m_szStyle, sizeof m_szStyle, "BUTTON");
    setMode("idle");
    // The label has to be the first child, because getLabel takes child 0 and casts it without a
    // check. If addControl refuses it, nobody else holds it and it is released here.
    if (CGUI2Static* label = CGUI2Static::create(m_pManager))
    {
        if (addControl(label))
            label->setStyle("FONTS.system.button");
        else
            label->release();
    }
}

CGUI2Button::~CGUI2Button() = default;

CGUI2Button* CGUI2Button::create(CGUI2Manager* manager)
{
    return new (std::nothrow) CGUI2Button(manager);
}

CGUI2Static* CGUI2Button::getLabel() const
{
    return m_Children.count > 0 ? static_cast<CGUI2Static*>(m_Children[0]) : nullptr;
}

// The order of the tests is the priority: disabled, then hover, then pressed, then focus. A button
// held down with the pointer dragged off shows "hoover" rather than "press".
const char* CGUI2Button::stateMode() const
{
    if (m_bDisabled)
        return "gray";
    if (m_bHover)
        return m_bPressed ? "press" : "hoover";
    if (m_bPressed)
        return "hoover";
    return getFocus() ? "focus" : "idle";
}

namespace
{
// The name of a button's input scope: "Btn: " and the label's text.
struct SButtonScopeName
{
    wchar_t text[260];
    explicit SButtonScopeName(const CGUI2Button* b)
    {
        const CGUI2Static* label = b->getLabel();
        GUI2ScopeName(text, L"Btn: ", label ? label->getBuffer() : nullptr,
                      label ? label->getTextLength() : 0);
    }
};
} // namespace

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Button::onMouseMove(const xVec2& pos, const GUI2Quad& clip,
                                                              const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, SButtonScopeName(this).text);
    // The base call refreshes m_bHover, which the comparison below needs.
    GUI2_CRTL_HNALDE_EVENT r = CGUI2Simple::onMouseMove(pos, clip, offset);
    if (m_bHover != m_bHoverLast && !m_bDisabled)
        setMode(stateMode());
    // A pressed button keeps the pointer while it is dragged off and back.
    if (m_bPressed)
        r = GUI2_EVENT_FOCUS;
    return r;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Button::onMouseButtonDown(const xVec2& pos, int button,
                                                                    const GUI2Quad& clip, const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, SButtonScopeName(this).text);
    GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onMouseButtonDown(pos, button, clip, offset);
    // The position is not tested here; the hover flag decides. The m_bPressed test keeps a second
    // mouse button from firing the press event again.
    if (m_bHover && !m_bPressed && !m_bDisabled)
    {
        setMode("press");
        m_bPressed = true;
        fireEvent(m_onPress, this);
        r = GUI2_EVENT_FOCUS;
    }
    return r;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Button::onMouseButtonUp(const xVec2& pos, int button,
                                                                  const GUI2Quad& clip, const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, SButtonScopeName(this).text);
    GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onMouseButtonUp(pos, button, clip, offset);
    if (m_bPressed && !m_bDisabled)
    {
        r = GUI2_EVENT_FOCUS;
        // The flag is cleared before the event is fired, so the press is already over for whoever
        // receives it.
        m_bPressed = false;
        // Releasing over the button is a click; releasing after dragging off it counts as a
        // release outside.
        if (m_bHover)
        {
            setMode("hoover");
            fireEvent(m_onClick, this);
        }
        else
        {
            setMode("focus");
            fireEvent(m_onReleaseOutside, this);
        }
    }
    return r;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Button::onMouseLeft()
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, SButtonScopeName(this).text);
    const GUI2_CRTL_HNALDE_EVENT r = CGUI2Simple::onMouseLeft();
    // Losing the pointer ends a press without a click.
    if (m_bPressed)
    {
        m_bPressed = false;
        fireEvent(m_onReleaseOutside, this);
    }
    if (!m_bDisabled)
        setMode(getFocus() ? "focus" : "idle");
    return r;
}

void CGUI2Button::onFocusChange(bool focused)
{
    CGUI2Simple::onFocusChange(focused);
    // A hovered button keeps its picture, as hover ranks above focus in stateMode too.
    if (!m_bHover && !m_bDisabled)
        setMode(focused ? "focus" : "idle");
}

void CGUI2Button::setDisabled(bool disabled)
{
    m_bDisabled = disabled;
    setMode(stateMode());
}

void CGUI2Button::placeLabel()
{
    CGUI2Static* label = getLabel();
    if (!label)
        return;
    xVec2 bb(0.0f, 0.0f);
    label->getTextBB(&bb);
    // Centres the text and truncates to whole pixels: a width of 100 with text of 33 gives 33.5,
    // so 33. Text wider than the button gets a negative position and sticks out on both sides.
    label->setPosition(xVec2(float(int((m_Rect.w - bb.x) * 0.5f)), float(int((m_Rect.h - bb.y) * 0.5f))));
}

void CGUI2Button::setText(const wchar_t* text)
{
    CGUI2Lock lock(m_pManager);
    CGUI2Static* label = getLabel();
    if (!label)
        return;
    // The text must be set before it is measured, both for placing the label and for sizing it to
    // its text.
    label->setText(text);
    placeLabel();
    xVec2 bb(0.0f, 0.0f);
    label->getTextBB(&bb);
    label->setDimmensions(bb);
}

void CGUI2Button::setDimmensions(const xVec2& size)
{
    // placeLabel reads m_Rect, so the new size has to be applied first.
    CGUI2Simple::setDimmensions(size);
    placeLabel();
}

void CGUI2Button::fireEvents()
{
    // The first stack to report true ends the call, so a click goes before a press and a press
    // before a release outside. The base class gets its turn only when all three report false.
    if (m_onClick.fireStack(this) || m_onPress.fireStack(this) || m_onReleaseOutside.fireStack(this))
        return;
    CGUI2Simple::fireEvents();
}
