// The panel (edge variables) and the splitter (a dragged bar).
#include "GUI2Panel.h"

#include "gui_control_util.h"
#include "gui_core_lock.h"

#include <cstdio>
#include <new>

namespace
{
// Positions in m_Variables, in the order of the constructor's GUI2AddVariable calls. They start at
// 2, so two entries must already stand in the list before those calls, and a new variable must not
// be inserted among them.
enum
{
    kEdgeWidth = 2,
    kInnerEdge = 3,
    kOuterEdge = 4
};
} // namespace

CGUI2Panel::CGUI2Panel(CGUI2Manager* manager) : CGUI2Simple(manager)
{
    CGUI2Lock lock(m_pManager);
    std::snprintf(m_szStyle, sizeof m_szStyle, "PANEL");
    setMode("idle");
    GUI2AddVariable(m_Variables, "$edge_width", 1.0);
    GUI2AddVariable(m_Variables, "$inner_edge", 0.0);
    GUI2AddVariable(m_Variables, "$outer_edge", 1.0);
}

CGUI2Panel::~CGUI2Panel() = default;

CGUI2Panel* CGUI2Panel::create(CGUI2Manager* manager)
{
    return new (std::nothrow) CGUI2Panel(manager);
}

// Stores one variable, then rebuilds and asks for a repaint under the same lock, so nobody holding
// the lock sees the new value with the old look. An index outside the list stores nothing but
// still rebuilds.
void CGUI2Panel::rebuildWith(int index, double value)
{
    CGUI2Lock lock(m_pManager);
    if (index >= 0 && index < m_Variables.count)
        m_Variables[index].value = value;
    rebuildStyles();
    setRepaint(nullptr);
}

void CGUI2Panel::setEdgeWidth(int width)
{
    rebuildWith(kEdgeWidth, double(width));
}

// The style sees two states: -1 for no edge and 0 for every other edge kind.
void CGUI2Panel::setInnerEdge(GUI2_PANEL_EDGE edge)
{
    rebuildWith(kInnerEdge, edge == GUI2_PANEL_EDGE_NONE ? -1.0 : 0.0);
}

void CGUI2Panel::setOuterEdge(GUI2_PANEL_EDGE edge)
{
    if (edge == GUI2_PANEL_EDGE_NONE)
        return rebuildWith(kOuterEdge, -1.0);
    if (edge == GUI2_PANEL_EDGE_FLAT || m_Variables[kInnerEdge].value == 0.0)
        return rebuildWith(kOuterEdge, 0.0);
    MessageBoxW(nullptr, L"cant set outer edge to NONE, if inner edge is not set to NONE", L"error", 0);
    // Index -1 matches no variable, so this is a plain rebuild.
    rebuildWith(-1, 0.0);
}

CGUI2Splitter::CGUI2Splitter(CGUI2Manager* manager, bool alongY)
    : CGUI2Simple(manager), m_bAlongY(false), m_bDragging(false), m_fAnchor(0.0f)
{
    CGUI2Lock lock(m_pManager);
    std::snprintf(m_szStyle, sizeof m_szStyle, "SPLITTER");
    setMode("idle");
    m_bAlongY = alongY;
}

CGUI2Splitter::~CGUI2Splitter() = default;

CGUI2Splitter* CGUI2Splitter::create(CGUI2Manager* manager, bool alongY)
{
    return new (std::nothrow) CGUI2Splitter(manager, alongY);
}

// The base move handler runs first to bring m_bHover up to date for this position. It is called by
// its qualified name, which bypasses the splitter's own drag code. The button number is not looked
// at.
CGUI2Control::GUI2_CRTL_HNALDE_EVENT
CGUI2Splitter::onMouseButtonDown(const xVec2& pos, int, const GUI2Quad& clip, const xVec2& offset)
{
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, L"Split");
    GUI2_CRTL_HNALDE_EVENT r = CGUI2Simple::onMouseMove(pos, clip, offset);
    if (m_bHover)
    {
        m_bDragging = true;
        m_fAnchor = m_bAlongY ? pos.y : pos.x;
        r = GUI2_EVENT_FOCUS;
    }
    return r;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Splitter::onMouseMove(const xVec2& pos, const GUI2Quad& clip,
                                                                const xVec2& offset)
{
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, L"Split");
    GUI2_CRTL_HNALDE_EVENT r = CGUI2Simple::onMouseMove(pos, clip, offset);
    // The drag goes on when the pointer leaves the bar, because the flag decides here and not
    // m_bHover.
    if (m_bDragging)
    {
        const float along = m_bAlongY ? pos.y : pos.x;
        // The bar moves by the distance since the last event. With the bar at 100, the anchor at
        // 130 and the pointer at 137, it goes to 107 and the anchor becomes 137. Starting from
        // m_vPosition keeps any change made elsewhere between two moves.
        const float at = along - m_fAnchor + (m_bAlongY ? m_vPosition.y : m_vPosition.x);
        setPosition(m_bAlongY ? xVec2(m_vPosition.x, at) : xVec2(at, m_vPosition.y));
        // Listeners get the position cut to a whole number, 107 for 107.6, while the bar keeps the
        // fraction.
        fireEvent(m_onMove, this, int(at));
        m_fAnchor = along;
        if (m_pParent)
            m_pParent->setRepaint(this);
        r = GUI2_EVENT_FOCUS;
    }
    return r;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Splitter::onMouseButtonUp(const xVec2& pos, int,
                                                                    const GUI2Quad& clip, const xVec2& offset)
{
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, L"Split");
    GUI2_CRTL_HNALDE_EVENT r = CGUI2Simple::onMouseMove(pos, clip, offset);
    // A release that ends no drag returns the base answer, so it is not claimed.
    if (m_bDragging)
    {
        m_bDragging = false;
        r = GUI2_EVENT_HANDLED;
    }
    return r;
}

// Move events go first; the base gets its turn when their stack reports nothing fired.
void CGUI2Splitter::fireEvents()
{
    if (!m_onMove.fireStack(this))
        CGUI2Simple::fireEvents();
}
