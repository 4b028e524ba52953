// The scroll bar: its parts, the layout from the style's client positions,
// arrow and skip repeats, thumb drags and the part modes.
#include "GUI2ScrollBar.h"

#include "GUI2Style.h"
#include "gui_control_util.h"
#include "gui_core_lock.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{
// Indexed by EPart and used to build style names, for example "SCROLLBAR.BUTTONS.skip_up_vt", so
// order and spelling both matter.
const char* const kPartNames[CGUI2ScrollBar::PART_COUNT] = {"up", "down", "thumb", "skip_up", "skip_down"};
// Seconds before a held arrow or skip area repeats for the first time; later repeats use the
// shorter wait below.
constexpr float kFirstRepeat = 0.5f;
constexpr float kNextRepeat = 0.1f;

typedef GUI2ClickEvent::MemberHandler PartHandler;
} // namespace

// The parts.

scrollbar_button* scrollbar_button::create(CGUI2Manager* manager)
{
    return new (std::nothrow) scrollbar_button(manager);
}

scrollbar_button::~scrollbar_button() = default;

// The base updates the hover state, and an event fires just when it changed. Entering claims the
// move. Leaving passes on the base answer, because the pointer may now be over a neighbouring part
// that needs the same move.
CGUI2Control::GUI2_CRTL_HNALDE_EVENT scrollbar_button::onMouseMove(const xVec2& pos, const GUI2Quad& clip,
                                                                   const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    const GUI2_CRTL_HNALDE_EVENT r = CGUI2Simple::onMouseMove(pos, clip, offset);
    if (m_bHover == m_bHoverLast)
        return r;
    if (m_bHover)
    {
        fireEvent(m_onMouseOver, this);
        return GUI2_EVENT_HANDLED;
    }
    fireEvent(m_onMouseLeave, this);
    return r;
}

// A press counts for button 0 with the pointer over the part. The bar reacts through m_onPress,
// and the focus result keeps the input coming.
CGUI2Control::GUI2_CRTL_HNALDE_EVENT
scrollbar_button::onMouseButtonDown(const xVec2& pos, int button, const GUI2Quad& clip, const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    const GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onMouseButtonDown(pos, button, clip, offset);
    if (!m_bHover || button != 0)
        return r;
    fireEvent(m_onPress, this);
    return GUI2_EVENT_FOCUS;
}

// Windows reports the second of two quick clicks as a double click instead of a press. Treating it
// as a press keeps fast clicking on an arrow from losing every other step.
CGUI2Control::GUI2_CRTL_HNALDE_EVENT
scrollbar_button::onMouseButtonDouble(const xVec2& pos, int button, const GUI2Quad& clip, const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    const GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onMouseButtonDouble(pos, button, clip, offset);
    if (!m_bHover || button != 0)
        return r;
    fireEvent(m_onPress, this);
    return GUI2_EVENT_FOCUS;
}

// The event fires with the pointer still over the part. A release anywhere else is finished by the
// bar's own onMouseButtonUp().
CGUI2Control::GUI2_CRTL_HNALDE_EVENT
scrollbar_button::onMouseButtonUp(const xVec2& pos, int button, const GUI2Quad& clip, const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    const GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onMouseButtonUp(pos, button, clip, offset);
    if (!m_bHover || button != 0)
        return r;
    fireEvent(m_onRelease, this);
    return GUI2_EVENT_HANDLED;
}

void scrollbar_button::fireEvents()
{
    // The chain stops at the first stack that fires, so one call serves at most one of them.
    if (m_onMouseOver.fireStack(this) || m_onMouseLeave.fireStack(this) || m_onPress.fireStack(this) ||
        m_onRelease.fireStack(this))
        return;
    CGUI2Simple::fireEvents();
}

// The bar.

CGUI2ScrollBar::CGUI2ScrollBar(CGUI2Manager* manager, bool horizontal)
    : CGUI2ControlParent(manager), m_bHorizontal(horizontal), m_nThumbPos(0), m_fThumbFraction(0.0f),
      m_nMin(0), m_nMax(10), m_nSkipStep(4), m_fThumbFactor(0.0f), m_nTrackLength(0),
      m_vDragStart(0.0f, 0.0f), m_vLastMouse(0.0f, 0.0f), m_fDragStartFraction(0.0f), m_bThumbDrag(false),
      m_fRepeatTimer(0.0f), m_nDirection(0), m_pPressed(nullptr)
{
    CGUI2Lock lock(m_pManager);
    // The thumb factor has to exist before the first layout, and it depends on the default range
    // of 0 to 10.
    updateThumbSize();
    const char* axis = m_bHorizontal ? "_hr" : "_vt";
    // Parts are added in EPart order because getPart() finds them by child index. The thumb's
    // press and release lead to the drag handlers, the other four to the repeat handlers; hover
    // handling is shared.
    for (int i = 0; i < PART_COUNT; ++i)
    {
        scrollbar_button* part = scrollbar_button::create(m_pManager);
        if (!part)
            continue;
        char style[260];
        std::snprintf(style, sizeof style, "SCROLLBAR.BUTTONS.%s%s", kPartNames[i], axis);
        part->setStyle(style);
        if (!addControl(part))
        {
            part->release();
            continue;
        }
        const bool thumb = i == PART_THUMB;
        part->m_onPress.memberHandlers.add(
            thumb ? PartHandler::bind<CGUI2ScrollBar, &CGUI2ScrollBar::on_thumb_start_drag>(this, true)
                  : PartHandler::bind<CGUI2ScrollBar, &CGUI2ScrollBar::on_move_start>(this, true));
        part->m_onRelease.memberHandlers.add(
            thumb ? PartHandler::bind<CGUI2ScrollBar, &CGUI2ScrollBar::on_thumb_end_drag>(this, true)
                  : PartHandler::bind<CGUI2ScrollBar, &CGUI2ScrollBar::on_move_stop>(this, true));
        part->m_onMouseOver.memberHandlers.add(
            PartHandler::bind<CGUI2ScrollBar, &CGUI2ScrollBar::on_mouse_over>(this, true));
        part->m_onMouseLeave.memberHandlers.add(
            PartHandler::bind<CGUI2ScrollBar, &CGUI2ScrollBar::on_mouse_leave>(this, true));
    }
}

CGUI2ScrollBar::~CGUI2ScrollBar() = default;

CGUI2ScrollBar* CGUI2ScrollBar::create(CGUI2Manager* manager, bool horizontal)
{
    return new (std::nothrow) CGUI2ScrollBar(manager, horizontal);
}

scrollbar_button* CGUI2ScrollBar::getPart(EPart part) const
{
    // The parts are the first children, in part order (a part whose
    // creation failed leaves the ones after it one place earlier).
    return static_cast<scrollbar_button*>(getChild(int(part)));
}

// The axis suffix selects the vertical or horizontal form of the style. A name over 256 characters
// does not fit with its suffix and terminator, and is dropped so that the old style stays.
void CGUI2ScrollBar::setStyle(const char* name)
{
    char full[260];
    const int n = std::snprintf(full, sizeof full, "%s%s", name ? name : "", m_bHorizontal ? "_hr" : "_vt");
    if (n >= 0 && n < int(sizeof full))
        CGUI2ControlParent::setStyle(full);
}

// The span is taken in 64 bits because max minus min can exceed an int. With a range of 0 to 10,
// position 7 is stored as 0.7f, slightly under 0.7, so the product cuts to 6; the check on the
// next value brings it back to 7. An empty range skips that division and gives m_nMin.
int CGUI2ScrollBar::valueAt(float f) const
{
    const long long span = static_cast<long long>(m_nMax) - m_nMin;
    long long v = static_cast<long long>(double(span) * double(f));
    // A fraction taken from a position gives that position back, whatever
    // the float rounding of the fraction.
    if (v < span && float(double(v + 1) / double(span)) <= f)
        ++v;
    return int(v + m_nMin);
}

void CGUI2ScrollBar::clampPosition()
{
    if (m_nThumbPos > m_nMax)
        m_nThumbPos = m_nMax;
    else if (m_nThumbPos < m_nMin)
        m_nThumbPos = m_nMin;
}

// With equal ends there is nothing to divide by, and the fraction keeps its last value.
void CGUI2ScrollBar::fractionFromPosition()
{
    if (m_nMax != m_nMin)
        m_fThumbFraction = float(double(static_cast<long long>(m_nThumbPos) - m_nMin) /
                                 double(static_cast<long long>(m_nMax) - m_nMin));
}

// The thumb's share of the track shrinks more slowly than the range grows. A range of 10 gives
// ln(11)/10, about 0.24, and a range of 100 about 0.046: 47 and 9 pixels on a track of 200. An
// empty range lets the thumb fill the track.
void CGUI2ScrollBar::updateThumbSize()
{
    const float r = float(static_cast<long long>(m_nMax) - m_nMin);
    m_fThumbFactor = r == 0.0f ? 1.0f : std::log(r + 1.0f) / r;
}

void CGUI2ScrollBar::getRange(int* min, int* max) const
{
    if (min)
        *min = m_nMin;
    if (max)
        *max = m_nMax;
}

// A max below min collapses the range to min, which keeps min <= max as clampPosition() needs. A
// drop event fires if the clamp moved the position: position 8 under a new range of 0 to 5 reports
// 5.
void CGUI2ScrollBar::setRange(int min, int max)
{
    const int before = m_nThumbPos;
    m_nMin = min;
    m_nMax = max < min ? min : max;
    clampPosition();
    updateThumbSize();
    setRepaint(nullptr);
    rebuildStyles();
    if (m_nThumbPos != before)
        fireEvent(m_onDrop, this, m_nThumbPos);
}

// Limits the position first, then derives the fraction that the layout reads. In a range of 0 to
// 10, a request for 25 gives position 10 and fraction 1. No event fires, so a handler can call
// this without setting off another.
void CGUI2ScrollBar::setThumbPosition(int position)
{
    m_nThumbPos = position;
    clampPosition();
    fractionFromPosition();
    setRepaint(nullptr);
    rebuildStyles();
}

// Lays out the parts from the style, m_fThumbFraction and m_fThumbFactor, and leaves the free
// track length in m_nTrackLength for dragging and stepping. Code that changes the fraction has to
// call this before the thumb moves.
void CGUI2ScrollBar::rebuildStyles()
{
    CGUI2Style* style = m_pManager ? m_pManager->getStyle() : nullptr;
    const GUI2ItemDef* def = nullptr;
    if (style)
        def = style->getStyleOf(m_szStyle[0] ? m_szStyle : (m_bHorizontal ? "SCROLLBAR_hr" : "SCROLLBAR_vt"));
    // Without a style definition the previous layout and track length stay in force.
    if (!def)
        return;
    const xVec2 kept = m_vPosition;
    ScriptXPVariable vars[2] = {{"$width", m_vDimmensions.x}, {"$height", m_vDimmensions.y}};
    // The style's expressions need the current width and height before any client position is read
    // from them.
    style->evaluate(vars, 2, def->handle);
    renderStyleBase(def);
    const float* up = findClientPosition(def, "BUTTONS.up");
    const float* down = findClientPosition(def, "BUTTONS.down");
    const float* track = findClientPosition(def, "track");
    // A part whose client position is missing keeps its place.
    for (const auto& [part, at] : {std::pair{PART_DOWN, down}, std::pair{PART_UP, up}})
        if (scrollbar_button* b = getPart(part); b && at)
        {
            b->setPosition(xVec2(at[0], at[1]));
            b->setDimmensions(xVec2(at[2], at[3]));
        }
    scrollbar_button* thumb = getPart(PART_THUMB);
    if (track && thumb)
    {
        const bool h = m_bHorizontal;
        const float length = h ? track[2] : track[3];
        // Along the axis and across it, as a size.
        auto axisSize = [h](float along) { return h ? xVec2(along, 0.0f) : xVec2(0.0f, along); };
        auto corner = [track, h](float along)
        { return h ? xVec2(track[0] + along, track[1]) : xVec2(track[0], track[1] + along); };
        thumb->setDimmensions(axisSize(float(int(m_fThumbFactor * length))));
        // The length is read back from the thumb, so the sums below hold even if it came out
        // different from the size asked for.
        const GUI2Rect* tr = thumb->getPosition();
        const float t = h ? tr->w : tr->h;
        // On a track of 200 with a thumb of 47, 153 is free. At fraction 0.5 the thumb starts at
        // 76.5, the upper skip area covers 0 to 76.5 and the lower one starts at 123.5 with length
        // 76.5.
        const float free = length - t;
        const float off = m_fThumbFraction * free;
        thumb->setPosition(corner(off));
        const float rest = free - off;
        const struct
        {
            EPart part;
            bool shown;
            float at, along;
        } skips[] = {{PART_SKIP_UP, int(off) >= 1, 0.0f, off},
                     {PART_SKIP_DOWN, int(rest) >= 1, off + t, rest}};
        for (const auto& s : skips)
        {
            scrollbar_button* b = getPart(s.part);
            if (!b)
                continue;
            // A skip area shorter than one pixel is hidden, as happens to the upper one when the
            // thumb is at the start.
            if (!s.shown)
            {
                b->setVisible(false);
                continue;
            }
            // Sized while hidden, then shown: one rebuild at the new size.
            b->setPosition(corner(s.at));
            b->setDimmensions(axisSize(s.along));
            b->setVisible(true);
        }
        m_nTrackLength = int(free);
    }
    // The position is zeroed so that setPosition() places the freshly built bar from the origin.
    m_vPosition = xVec2(0.0f, 0.0f);
    setPosition(kept);
}

// The sign is the direction. Arrows give 1 and the skip areas m_nSkipStep, which is how step()
// tells the two apart later. The thumb gives 0, meaning no repeat.
int CGUI2ScrollBar::directionOf(const CGUI2Control* part) const
{
    if (part == getPart(PART_UP))
        return -1;
    if (part == getPart(PART_DOWN))
        return 1;
    if (part == getPart(PART_SKIP_UP))
        return -m_nSkipStep;
    if (part == getPart(PART_SKIP_DOWN))
        return m_nSkipStep;
    return 0;
}

// Reports the movement without making it: the position changes when a handler calls
// setThumbPosition(). Without free track there is nowhere to go and no event fires.
void CGUI2ScrollBar::step()
{
    if (m_nTrackLength == 0)
        return;
    if (m_nDirection == 1 || m_nDirection == -1)
        fireEvent(m_onArrow, this, m_nDirection > 0);
    else if (m_nDirection != 0)
        fireEvent(m_onSkip, this, m_nDirection > 0);
}

// The first step comes at once, and the long wait starts for the next. The cast holds because this
// handler is bound to the bar's own parts.
bool CGUI2ScrollBar::on_move_start(CGUI2Control* part)
{
    m_fRepeatTimer = kFirstRepeat;
    m_nDirection = directionOf(part);
    m_pPressed = static_cast<scrollbar_button*>(part);
    m_pPressed->setMode("press");
    step();
    return false;
}

void CGUI2ScrollBar::update(float dt)
{
    if (m_nDirection != 0)
    {
        // One call either counts down or steps, so a long frame gives at most one step. With a dt
        // of 0.25 the first wait falls to 0.25, then 0, and the third call steps.
        if (m_fRepeatTimer > 0.0f)
            m_fRepeatTimer -= dt;
        else
        {
            step();
            m_fRepeatTimer = kNextRepeat;
        }
    }
    CGUI2ControlParent::update(dt);
}

// Ends a held press, called by the part's release or by the bar's onMouseButtonUp(). It ignores
// its argument, so null is fine. Stopping the direction first keeps update() from stepping again.
bool CGUI2ScrollBar::on_move_stop(CGUI2Control*)
{
    m_nDirection = 0;
    fireEvent(m_onDrop, this, valueAt(m_fThumbFraction));
    // The fraction is taken anew from the position, which also picks up a position set by a drop
    // handler.
    clampPosition();
    fractionFromPosition();
    setRepaint(nullptr);
    rebuildStyles();
    m_pPressed = nullptr;
    repairModes();
    m_fRepeatTimer = 0.0f;
    return false;
}

bool CGUI2ScrollBar::on_thumb_start_drag(CGUI2Control* thumb)
{
    // The handler gets no coordinates, so the drag starts from the last position that
    // onMouseMove() stored.
    m_vDragStart = m_vLastMouse;
    m_fDragStartFraction = m_fThumbFraction;
    m_bThumbDrag = true;
    m_pPressed = nullptr;
    static_cast<scrollbar_button*>(thumb)->setMode("press");
    return false;
}

// Dragging changes the fraction but not m_nThumbPos. Unless setThumbPosition() has been called
// with the reported value, the thumb returns to the position it had before the drag.
bool CGUI2ScrollBar::on_thumb_end_drag(CGUI2Control*)
{
    m_bThumbDrag = false;
    fireEvent(m_onDrop, this, valueAt(m_fThumbFraction));
    clampPosition();
    fractionFromPosition();
    setRepaint(nullptr);
    rebuildStyles();
    setRepaint(nullptr);
    repairModes();
    return false;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2ScrollBar::onMouseMove(const xVec2& pos, const GUI2Quad& clip,
                                                                 const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, L"Scroll");
    GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onMouseMove(pos, clip, offset);
    if (m_bThumbDrag)
    {
        if (m_nTrackLength != 0)
        {
            // The offset is measured from the start of the drag and not from the last move, so
            // rounding does not build up and the thumb keeps its grip after an overshoot. With 160
            // free pixels, a start of 0.25 and a move of 40, the fraction is 0.5, which is value 5
            // in a range of 0 to 10.
            const float d = m_bHorizontal ? pos.x - m_vDragStart.x : pos.y - m_vDragStart.y;
            float f = d / float(m_nTrackLength) + m_fDragStartFraction;
            f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
            m_fThumbFraction = f;
            setRepaint(nullptr);
            rebuildStyles();
            fireEvent(m_onScroll, this, valueAt(f));
        }
        r = GUI2_EVENT_FOCUS;
    }
    if (m_pPressed)
        r = GUI2_EVENT_FOCUS;
    // Stored after the parts have seen the move, and read when a thumb drag starts.
    m_vLastMouse = pos;
    return r;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT
CGUI2ScrollBar::onMouseButtonUp(const xVec2& pos, int button, const GUI2Quad& clip, const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, L"Scroll");
    GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onMouseButtonUp(pos, button, clip, offset);
    if (button != 0)
        return r;
    // Covers a release away from the held part. If the part's release handler has already run,
    // m_pPressed is null and the drag flag is off, so nothing is ended twice.
    if (m_pPressed)
    {
        on_move_stop(nullptr);
        r = GUI2_EVENT_HANDLED;
    }
    if (m_bThumbDrag)
    {
        on_thumb_end_drag(nullptr);
        r = GUI2_EVENT_HANDLED;
    }
    return r;
}

// The pointer has left the whole bar, so the leave handler is called directly, with no part to
// name.
CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2ScrollBar::onMouseLeft()
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, L"Scroll");
    const GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onMouseLeft();
    on_mouse_leave(nullptr);
    return r;
}

// Gives one part its own mode and the rest another. A null lead matches no part, so all of them
// get othersMode.
void CGUI2ScrollBar::setPartModes(const scrollbar_button* lead, const char* leadMode, const char* othersMode)
{
    for (int i = 0; i < PART_COUNT; ++i)
        if (scrollbar_button* b = getPart(EPart(i)))
            b->setMode(b == lead ? leadMode : othersMode);
}

bool CGUI2ScrollBar::on_mouse_over(CGUI2Control* part)
{
    // During a drag the thumb keeps its pressed look, whatever part the pointer crosses.
    if (m_bThumbDrag)
        return false;
    // Back on the held part, the repeat resumes with the wait where it stopped, since update()
    // does not count while the direction is 0. Other parts do not react while one is held.
    if (part == m_pPressed)
    {
        m_nDirection = directionOf(part);
        m_pPressed->setMode("press");
    }
    else if (!m_pPressed)
        setPartModes(static_cast<scrollbar_button*>(part), "hoover", "focus");
    return false;
}

bool CGUI2ScrollBar::on_mouse_leave(CGUI2Control*)
{
    if (m_bThumbDrag)
        return false;
    // m_pPressed is kept through the pause, so on_mouse_over() can recognise the held part when
    // the pointer returns.
    if (m_nDirection != 0)
    {
        // The repeat pauses while the pointer is off the held part.
        if (m_pPressed)
            m_pPressed->setMode("hoover");
        m_nDirection = 0;
    }
    else if (!m_pPressed)
        setPartModes(nullptr, "idle", "idle");
    return false;
}

// Sets the modes from the real hover state once a press or drag is over, because hover changes
// were ignored during it. The first hovered part in this order takes the lead; with none, all go
// idle.
void CGUI2ScrollBar::repairModes()
{
    for (EPart p : {PART_THUMB, PART_DOWN, PART_UP, PART_SKIP_UP, PART_SKIP_DOWN})
        if (scrollbar_button* b = getPart(p); b && b->getHover())
            return setPartModes(b, "hoover", "focus");
    setPartModes(nullptr, "idle", "idle");
}

void CGUI2ScrollBar::fireEvents()
{
    // A pending drop is served before a scroll, and the base waits until both report nothing
    // fired.
    if (m_onDrop.fireStack(this) || m_onScroll.fireStack(this))
        return;
    CGUI2ControlParent::fireEvents();
}
