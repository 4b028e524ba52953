// The window logic: child groups, focus, clipping to the client area and
// the cached picture.
#include "GUI2WindowLogic.h"

#include "gui_core_lock.h"

namespace
{
// Shifts both corners by the same amount, so the size is kept. It is used to change a rectangle
// from one origin to another.
GUI2Quad Moved(const GUI2Quad& q, float dx, float dy)
{
    return GUI2Quad(q.left + dx, q.top + dy, q.right + dx, q.bottom + dy);
}
} // namespace

// m_Children holds three groups in a row: m_nWindows windows, then m_nControls controls, then the
// built-in children. Index 0 is the front. m_nFocused and m_nHot are indexes into this list, with
// -1 for none, so code that moves, adds or removes a child has to keep both indexes and both
// counts in step.
CGUI2WindowLogic::CGUI2WindowLogic(CGUI2Manager* manager)
    : CGUI2ControlParent(manager), m_nWindows(0), m_nFocused(-1), m_bClipChildren(true), m_nControls(0),
      m_bRepaint(true), m_ClientRect(0, 0, 0, 0), m_Canvas(false, false)
{
    // The manager is itself a window logic and passes null here, because its lock does not exist
    // yet at this point. Its canvas is set up later, in CGUI2Manager::create.
    if (manager)
    {
        CGUI2Lock lock(manager);
        m_Canvas.init(manager);
    }
}

CGUI2WindowLogic::~CGUI2WindowLogic() = default;

void CGUI2WindowLogic::release()
{
    m_Canvas.release();
    CGUI2ControlParent::release();
}

void CGUI2WindowLogic::paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset)
{
    if (!m_bVisible)
        return;
    if (m_pManager)
        m_pManager->m_RenderMonitor.EnterNamespace(L"Window logic");
    if (m_bRepaint)
    {
        // The incoming clip is left out on purpose here: the cached picture covers the whole
        // window, so it can serve later calls that come with a different clip.
        const GUI2Quad area = GUI2Quad(m_TotalRect & m_Rect);
        const GUI2Quad fullClip = Moved(area, -m_ClientRect.x, -m_ClientRect.y);
        const GUI2Quad clientClip =
            Moved(GUI2Quad(m_TotalRect & m_ClientRect), -m_ClientRect.x, -m_ClientRect.y);
        // Children are placed from the client origin, while the canvas starts at the corner of
        // m_TotalRect. With m_TotalRect at (10, 10) and m_ClientRect at (14, 34) the offset is (4,
        // 24), so a child at (0, 0) lands on canvas pixel (4, 24).
        const xVec2 childOffset(m_ClientRect.x - m_TotalRect.x, m_ClientRect.y - m_TotalRect.y);
        GUI2Quad c = fullClip;
        for (int i = m_Children.count - 1; i >= 0; --i)
        {
            // Painting runs from the back to the front. With 2 windows, 3 controls and 4 built-in
            // children, indexes 8 to 5 may draw over the whole frame, and from index 4 down the
            // drawing is held to the client area.
            if (m_bClipChildren && i == m_nWindows + m_nControls - 1)
                c = clientClip;
            m_Children[i]->paint(c, m_Canvas, childOffset);
        }
        m_bRepaint = false;
    }
    // The visible part is worked out in the parent's coordinates, then moved twice: to the canvas
    // for the source and by offset for the target. With m_TotalRect.x at 50 and a clip starting at
    // 60, the copy begins at canvas column 10 and lands at 60 + offset.x.
    const GUI2Rect r = m_TotalRect & GUI2Rect(clip);
    const GUI2Quad rq(r);
    target.blendA(m_Canvas, GUI2Bounds(Moved(rq, -m_TotalRect.x, -m_TotalRect.y)),
                  GUI2Bounds(Moved(rq, offset.x, offset.y)), CGUI2Canvas::GUI2_INTERPOLATION_NONE);
    if (m_pManager)
        m_pManager->m_RenderMonitor.LeaveNamespace();
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2WindowLogic::claimFocus(int i)
{
    // The child that was hot until now is told that the mouse has left it before the index is
    // overwritten below.
    if (m_nHot >= 0 && m_nHot != i && m_nHot < m_Children.count)
        m_Children[m_nHot]->onMouseLeft();
    if (m_nFocused != i)
    {
        // A built-in child becomes hot but does not take m_nFocused, so the focused control keeps
        // its place. For the others bringToFront changes the child's index, which is why its
        // result is stored and not i.
        if (i >= m_nWindows + m_nControls)
            m_nHot = i;
        else
            m_nFocused = m_nHot = bringToFront(i);
    }
    else
        m_nHot = i;
    return GUI2_EVENT_FOCUS;
}

// Offers an event to the children front to back with the group rules:
// call(child, builtIn) gives the child's answer.
template <typename Call> CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2WindowLogic::routeGroups(Call call)
{
    for (int i = 0; i < m_Children.count; ++i)
    {
        // Worked out anew in each round, because a handler may add or remove children while the
        // event is on its way.
        const int boundary = m_nWindows + m_nControls;
        // A built-in child that is already hot is asked before the other built-in ones, so a drag
        // on it, for instance, is not taken over by a neighbour. If it is the first of its group,
        // the normal call below reaches it anyway.
        if (i == boundary && m_nHot > i && m_nHot < m_Children.count)
        {
            const GUI2_CRTL_HNALDE_EVENT r = call(m_Children[m_nHot], true);
            if (r != GUI2_EVENT_IGNORED)
                return r;
        }
        const GUI2_CRTL_HNALDE_EVENT r = call(m_Children[i], i >= boundary);
        if (r == GUI2_EVENT_HANDLED)
        {
            // The handler may have shortened the list, so the index is checked again before it is
            // used.
            if (i < m_Children.count)
                setHot(i);
            return GUI2_EVENT_HANDLED;
        }
        if (r == GUI2_EVENT_FOCUS)
            return i < m_Children.count ? claimFocus(i) : GUI2_EVENT_FOCUS;
    }
    return GUI2_EVENT_IGNORED;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2WindowLogic::routeMouse(EMouse kind, const xVec2& pos, int arg,
                                                                  const GUI2Quad& clip, const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    const bool profiled = kind == EMouse::Move || kind == EMouse::Down || kind == EMouse::Up;
    if (profiled && m_pManager)
        m_pManager->m_MessagesMonitor.EnterNamespace(L"Window logic");
    // Position and offset change by opposite amounts: with the client origin at (14, 34), pos (20,
    // 40) becomes (6, 6) and offset grows by (14, 34). Their sum therefore stays the same at each
    // level of nesting.
    const xVec2 p(pos.x - m_ClientRect.x, pos.y - m_ClientRect.y);
    const GUI2Quad full = Moved(clip & GUI2Quad(m_Rect), -m_ClientRect.x, -m_ClientRect.y);
    // Without child clipping, windows and controls can be hit over the whole frame, matching the
    // area that built-in children get.
    const GUI2Quad user =
        m_bClipChildren ? Moved(clip & GUI2Quad(m_ClientRect), -m_ClientRect.x, -m_ClientRect.y) : full;
    const xVec2 o(offset.x + m_ClientRect.x, offset.y + m_ClientRect.y);
    GUI2_CRTL_HNALDE_EVENT r = routeGroups(
        [&](CGUI2Control* c, bool builtIn)
        {
            const GUI2Quad& q = builtIn ? full : user;
            switch (kind)
            {
            case EMouse::Move:
                return c->onMouseMove(p, q, o);
            case EMouse::Down:
                return c->onMouseButtonDown(p, arg, q, o);
            case EMouse::Up:
                return c->onMouseButtonUp(p, arg, q, o);
            case EMouse::Double:
                return c->onMouseButtonDouble(p, arg, q, o);
            case EMouse::Wheel:
                return c->onMouseWheel(p, arg, q, o);
            case EMouse::HWheel:
                return c->onMouseHWheel(p, arg, q, o);
            }
            return GUI2_EVENT_IGNORED;
        });
    // A window with focus swallows a wheel turn that none of its children wanted, so the parent's
    // loop stops here and does not offer it to siblings further back.
    if (r == GUI2_EVENT_IGNORED && (kind == EMouse::Wheel || kind == EMouse::HWheel) && getFocus())
        r = GUI2_EVENT_HANDLED;
    if (profiled && m_pManager)
        m_pManager->m_MessagesMonitor.LeaveNamespace();
    return r;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2WindowLogic::onMouseMove(const xVec2& pos, const GUI2Quad& clip,
                                                                   const xVec2& offset)
{
    return routeMouse(EMouse::Move, pos, 0, clip, offset);
}
CGUI2Control::GUI2_CRTL_HNALDE_EVENT
CGUI2WindowLogic::onMouseButtonDown(const xVec2& pos, int button, const GUI2Quad& clip, const xVec2& offset)
{
    return routeMouse(EMouse::Down, pos, button, clip, offset);
}
CGUI2Control::GUI2_CRTL_HNALDE_EVENT
CGUI2WindowLogic::onMouseButtonUp(const xVec2& pos, int button, const GUI2Quad& clip, const xVec2& offset)
{
    return routeMouse(EMouse::Up, pos, button, clip, offset);
}
CGUI2Control::GUI2_CRTL_HNALDE_EVENT
CGUI2WindowLogic::onMouseButtonDouble(const xVec2& pos, int button, const GUI2Quad& clip, const xVec2& offset)
{
    return routeMouse(EMouse::Double, pos, button, clip, offset);
}
CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2WindowLogic::onMouseWheel(const xVec2& pos, int notches,
                                                                    const GUI2Quad& clip, const xVec2& offset)
{
    return routeMouse(EMouse::Wheel, pos, notches, clip, offset);
}
CGUI2Control::GUI2_CRTL_HNALDE_EVENT
CGUI2WindowLogic::onMouseHWheel(const xVec2& pos, int notches, const GUI2Quad& clip, const xVec2& offset)
{
    return routeMouse(EMouse::HWheel, pos, notches, clip, offset);
}

// Keys carry no position, so the order of the list decides who is asked first: windows, then
// controls, then built-in children. As with the wheel, a focused window swallows a key that nobody
// took.
#define GUI2_WINDOW_KEY(Name)                                                                                \
    CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2WindowLogic::Name(wchar_t key)                                 \
    {                                                                                                        \
        if (!m_bVisible)                                                                                     \
            return GUI2_EVENT_IGNORED;                                                                       \
        const GUI2_CRTL_HNALDE_EVENT r = routeGroups([key](CGUI2Control* c, bool) { return c->Name(key); }); \
        if (r != GUI2_EVENT_IGNORED)                                                                         \
            return r;                                                                                        \
        return getFocus() ? GUI2_EVENT_HANDLED : GUI2_EVENT_IGNORED;                                         \
    }
GUI2_WINDOW_KEY(onKeyDown)
GUI2_WINDOW_KEY(onKeyUp)
GUI2_WINDOW_KEY(onKeyChar)
#undef GUI2_WINDOW_KEY

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2WindowLogic::onMouseLeft()
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    GUI2_CRTL_HNALDE_EVENT r = GUI2_EVENT_IGNORED;
    if (m_nHot >= 0 && m_nHot < m_Children.count)
        r = m_Children[m_nHot]->onMouseLeft();
    m_nHot = -1;
    return r;
}

void CGUI2WindowLogic::setPosition(const xVec2& p)
{
    // The client rectangle follows by the distance moved. The distance has to be taken before the
    // base call, which is handed the new position.
    const float dx = p.x - m_vPosition.x, dy = p.y - m_vPosition.y;
    CGUI2ControlParent::setPosition(p);
    m_ClientRect.x += dx;
    m_ClientRect.y += dy;
}

void CGUI2WindowLogic::setDimmensions(const xVec2& size)
{
    CGUI2ControlParent::setDimmensions(size);
    m_bRepaint = true;
}

void CGUI2WindowLogic::onFocusChange(bool focused)
{
    // The focused child hears of the change too. m_nFocused is kept when focus is lost, so the
    // same child gets it back when the window does.
    if (m_nFocused >= 0 && m_nFocused < m_Children.count)
        m_Children[m_nFocused]->onFocusChange(focused);
    setRepaint(nullptr);
}

void CGUI2WindowLogic::setRepaint(const CGUI2Control*)
{
    // A window that is already marked returns at once, so a burst of changes does not climb the
    // tree again and again.
    if (m_bRepaint)
        return;
    m_bRepaint = true;
    CGUI2Lock lock(m_pManager);
    // The parent's cached picture contains this window's picture, so it is out of date as well.
    if (m_pParent)
        m_pParent->setRepaint(this);
}

bool CGUI2WindowLogic::addControl(CGUI2Control* const child)
{
    if (!child)
        return false;
    CGUI2Lock lock(m_pManager);
    const bool window = dynamic_cast<CGUI2WindowLogic*>(child) != nullptr;
    // A new window goes to the very front. A new control goes behind the existing controls but
    // ahead of the built-in children: with 2 windows and 3 controls that is index 5.
    const int at = window ? 0 : m_nWindows + m_nControls;
    // On failure nothing has changed and the child still belongs to the caller, who has to release
    // it.
    if (FAILED(m_Children.insertAt(at, child)))
        return false;
    if (window)
        ++m_nWindows;
    else
        ++m_nControls;
    // Children at or behind the insertion point moved up by one. If index 3 had focus and a window
    // came in at 0, the focus is now at 4. The value -1 is below any insertion point and stays.
    if (m_nFocused >= at)
        ++m_nFocused;
    if (m_nHot >= at)
        ++m_nHot;
    setParentOf(child, this);
    setRepaint(child);
    return true;
}

void CGUI2WindowLogic::removeControl(CGUI2Control* const child)
{
    if (!child)
        return;
    const int i = m_Children.indexOf(child);
    if (i >= 0)
    {
        m_Children.removeAt(i);
        // The counts mark where the groups end, so they must follow the removal. Taking out a
        // built-in child changes neither.
        if (i < m_nWindows)
            --m_nWindows;
        else if (i < m_nWindows + m_nControls)
            --m_nControls;
        if (m_nHot >= i)
            --m_nHot;
        if (m_nFocused >= i)
            --m_nFocused;
    }
    setParentOf(child, nullptr);
}

const GUI2Rect& CGUI2WindowLogic::getClientRect() const
{
    return m_ClientRect;
}

bool CGUI2WindowLogic::hasFocus(const CGUI2Control* child) const
{
    // Being the chosen child is not enough: the window itself must have focus too. The manager
    // overrides this without the second test, as the root of the chain.
    return m_nFocused >= 0 && m_nFocused < m_Children.count && m_Children[m_nFocused] == child && getFocus();
}

void CGUI2WindowLogic::setClipChildren(bool clip)
{
    // Mouse routing uses the new value from the next event on; the cached picture uses it when it
    // is next redrawn.
    m_bClipChildren = clip;
}

bool CGUI2WindowLogic::getClipChildren() const
{
    return m_bClipChildren;
}

int CGUI2WindowLogic::bringToFront(CGUI2Control* child)
{
    const int i = m_Children.indexOf(child);
    if (i < 0 || i == m_nFocused)
        return -1;
    return bringToFront(i);
}

int CGUI2WindowLogic::bringToFront(int index)
{
    // Moves the child to the front of its own group and passes focus from the old child to it. It
    // returns the new index and leaves storing it in m_nFocused to the caller. Do not pass the
    // index of a built-in child: it would land among the controls without the counts changing.
    if (index < 0 || index >= m_Children.count)
        return -1;
    // Done before the shift, while m_nFocused still points at the right child.
    if (m_nFocused >= 0 && m_nFocused < m_Children.count)
        m_Children[m_nFocused]->onFocusChange(false);
    const int target = index < m_nWindows ? 0 : m_nWindows;
    CGUI2Control* const c = m_Children[index];
    // The children in between move back one place and keep their order. With one window, moving
    // index 3 of A B C D gives A D B C.
    for (int k = index; k > target; --k)
        m_Children[k] = m_Children[k - 1];
    m_Children[target] = c;
    c->onFocusChange(true);
    return target;
}

void CGUI2WindowLogic::renderStyleBase(const GUI2ItemDef* def)
{
    if (!def)
        return;
    CGUI2ControlParent::renderStyleBase(def);
    m_ClientRect = GUI2Rect(def->client_rect);
}
