// The control base: layout, alignment, style rendering and lifetime.
#include "GUI2Control.h"

#include "GUI2ControlParent.h"
#include "GUI2Manager.h"
#include "gui_core_lock.h"
#include "logging.h"

#include <cstdio>
#include <cstring>

namespace
{
// Half away from zero, then truncated.
int RoundAway(float v)
{
    // Zero takes the subtracting branch, and -0.5 truncates back to 0. 2.5 gives 3 and -2.5 gives
    // -3.
    return int(v > 0.0f ? v + 0.5f : v - 0.5f);
}

} // namespace

CGUI2Control::CGUI2Control(CGUI2Manager* manager)
    : m_bVisible(true), m_nAlign(0), m_Rect(0, 0, 0, 0), m_TotalRect(0, 0, 0, 0), m_pParent(nullptr),
      m_pManager(manager), m_szStyle{}, m_vPosition(0.0f, 0.0f), m_vDimmensions(0.0f, 0.0f)
{
}

CGUI2Control::~CGUI2Control() = default;

// Unlinking from the parent comes first, so its child list keeps no pointer to a destroyed object.
// A control without a manager, or one that is its own manager, deletes itself. Treat the pointer
// as dead afterwards.
void CGUI2Control::release()
{
    if (m_pParent)
        m_pParent->removeControl(this);
    if (m_pManager && m_pManager != static_cast<CGUI2Control*>(this))
        m_pManager->destroyControl(this);
    else
        delete this;
}

// The base control handles no input: every event is reported ignored.
CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Control::onMouseMove(const xVec2&, const GUI2Quad&, const xVec2&)
{
    // Ignored makes routeToChildren offer the event to the next sibling; any other value ends the
    // search.
    return GUI2_EVENT_IGNORED;
}
CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Control::onMouseButtonDown(const xVec2&, int, const GUI2Quad&,
                                                                     const xVec2&)
{
    return GUI2_EVENT_IGNORED;
}
CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Control::onMouseButtonUp(const xVec2&, int, const GUI2Quad&,
                                                                   const xVec2&)
{
    return GUI2_EVENT_IGNORED;
}
CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Control::onMouseButtonDouble(const xVec2&, int, const GUI2Quad&,
                                                                       const xVec2&)
{
    return GUI2_EVENT_IGNORED;
}
CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Control::onMouseWheel(const xVec2&, int, const GUI2Quad&,
                                                                const xVec2&)
{
    return GUI2_EVENT_IGNORED;
}
CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Control::onMouseHWheel(const xVec2&, int, const GUI2Quad&,
                                                                 const xVec2&)
{
    return GUI2_EVENT_IGNORED;
}
CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Control::onMouseLeft()
{
    return GUI2_EVENT_IGNORED;
}
CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Control::onKeyDown(wchar_t)
{
    return GUI2_EVENT_IGNORED;
}
CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Control::onKeyUp(wchar_t)
{
    return GUI2_EVENT_IGNORED;
}
CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Control::onKeyChar(wchar_t)
{
    return GUI2_EVENT_IGNORED;
}

void CGUI2Control::update(float) {}

// Shifts both rectangles by the distance moved, which keeps their offset from the position: moving
// from x 10 to 30 takes a rectangle at x 12 to 32. Sizes stay, and no repaint is requested here.
void CGUI2Control::setPosition(const xVec2& p)
{
    const float dx = p.x - m_vPosition.x, dy = p.y - m_vPosition.y;
    m_vPosition = p;
    m_Rect.x += dx;
    m_Rect.y += dy;
    m_TotalRect.x += dx;
    m_TotalRect.y += dy;
}

void CGUI2Control::setDimmensions(const xVec2& size)
{
    CGUI2Lock lock(m_pManager);
    // Stored before the rebuild, because evaluateStyle hands this size to the style as $width and
    // $height.
    m_vDimmensions = size;
    rebuildStyles();
    if (m_pParent)
        m_pParent->setRepaint(this);
}

void CGUI2Control::setRect(const GUI2Rect& r)
{
    // Moving first lets the repaint requested by setDimmensions cover the new position as well.
    setPosition(xVec2(r.x, r.y));
    setDimmensions(xVec2(r.w, r.h));
}

// Applies the parent's size change according to the align flags, which combine. With delta.x 40,
// following right moves x by 40, centring moves it by 20 and stretching widens by 40. Centring
// adds to a follow move instead of replacing it.
void CGUI2Control::parentResize(const xVec2& delta)
{
    xVec2 move(0.0f, 0.0f), grow(0.0f, 0.0f);
    if (m_nAlign & GUI2_ALIGN_STRETCH_HEIGHT)
        grow.y = delta.y;
    if (m_nAlign & GUI2_ALIGN_STRETCH_WIDTH)
        grow.x = delta.x;
    if (m_nAlign & GUI2_ALIGN_FOLLOW_BOTTOM)
        move.y = delta.y;
    if (m_nAlign & GUI2_ALIGN_FOLLOW_RIGHT)
        move.x = delta.x;
    if (m_nAlign & GUI2_ALIGN_CENTER_X)
        move.x += delta.x * 0.5f;
    if (m_nAlign & GUI2_ALIGN_CENTER_Y)
        move.y += delta.y * 0.5f;
    setPosition(xVec2(m_vPosition.x + move.x, m_vPosition.y + move.y));
    // Skipped without growth, since setDimmensions rebuilds the styles and requests a repaint.
    if (grow.x != 0.0f || grow.y != 0.0f)
        setDimmensions(xVec2(m_vDimmensions.x + grow.x, m_vDimmensions.y + grow.y));
}

void CGUI2Control::onFocusChange(bool) {}

const GUI2Rect* CGUI2Control::getPosition() const
{
    return &m_Rect;
}

void CGUI2Control::getPosition(GUI2Rect* out) const
{
    if (out)
        *out = m_Rect;
}

bool CGUI2Control::getFocus() const
{
    // Focus is asked up the chain: CGUI2ControlParent::hasFocus answers with the parent's own
    // getFocus. Without a parent the answer is false.
    return m_pParent ? m_pParent->hasFocus(this) : false;
}

void CGUI2Control::setAlign(unsigned long align)
{
    m_nAlign = align;
}

void CGUI2Control::setVisible(bool visible)
{
    m_bVisible = visible;
}

bool CGUI2Control::getVisible() const
{
    return m_bVisible;
}

// A refused name leaves the old one in place. An accepted one is only stored and takes effect at
// the next evaluateStyle.
void CGUI2Control::setStyle(const char* name)
{
    if (!name || std::strlen(name) >= sizeof m_szStyle)
    {
        LogPrintf(LogLevel::Warning,
                  "CGUI2Control::setStyle: style name refused (empty pointer or over 259 chars)");
        return;
    }
    std::memcpy(m_szStyle, name, std::strlen(name) + 1);
}

void CGUI2Control::renderStyle(const GUI2ItemMode* mode, const xVec2* size, CGUI2Canvas* canvas)
{
    if (!size || !canvas)
        return;
    const int w = RoundAway(size->x), h = RoundAway(size->y);
    if (!canvas->setDimmensions(w, h))
    {
        LogPrintf(LogLevel::Warning, "CGUI2Control::renderStyle: no canvas of %dx%d", w, h);
        return;
    }
    if (!mode)
        return;
    canvas->begin();
    uint32_t* pixels = reinterpret_cast<uint32_t*>(canvas->getRawData());
    if (pixels && !canvas->isAlphaOnly())
    {
        // Painters get the canvas's own size, not w and h, and run in list order on 32-bit pixels,
        // hence the alpha-only test above.
        const int dims[2] = {canvas->getWidth(), canvas->getHeight()};
        for (const GUI2DrawObject& o : mode->drawObjects)
            if (o.render && o.painter)
                o.painter(&o, pixels, dims);
    }
    if (canvas->isLockable())
        canvas->end();
}

void CGUI2Control::renderStyleBase(const GUI2ItemDef* def)
{
    if (!def)
        return;
    m_Rect = GUI2Rect(def->rect);
    m_TotalRect = GUI2Rect(def->total_rect);
}

// Looks up the control's style, or defaultName when none is set, and evaluates it for the current
// size. The 8 variable slots hold $width, $height and up to 6 extras; a seventh extra is dropped.
// Null means no manager, style or definition.
const GUI2ItemDef* CGUI2Control::evaluateStyle(const char* defaultName, const ScriptXPVariable* extra,
                                               int extraCount)
{
    CGUI2Style* style = m_pManager ? m_pManager->getStyle() : nullptr;
    if (!style)
        return nullptr;
    const GUI2ItemDef* def = style->getStyleOf(m_szStyle[0] ? m_szStyle : defaultName);
    if (!def)
        return nullptr;
    ScriptXPVariable vars[8] = {};
    std::snprintf(vars[0].name, sizeof vars[0].name, "$width");
    vars[0].value = m_vDimmensions.x;
    std::snprintf(vars[1].name, sizeof vars[1].name, "$height");
    vars[1].value = m_vDimmensions.y;
    int n = 2;
    for (int i = 0; i < extraCount && n < 8; ++i)
        vars[n++] = extra[i];
    style->evaluate(vars, n, def->handle);
    return def;
}
