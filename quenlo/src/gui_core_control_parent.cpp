// The control parent: the child list, routing front to back, painting back
// to front, repaint propagation and relayout on resize.
#include "GUI2ControlParent.h"

#include "gui_core_lock.h"

CGUI2ControlParent::CGUI2ControlParent(CGUI2Manager* manager) : CGUI2Control(manager), m_nHot(-1) {}

CGUI2ControlParent::~CGUI2ControlParent() = default;

// Releases the children before the parent itself. Index 0 is taken each round because a released
// child removes itself through removeControl and the rest move down.
void CGUI2ControlParent::release()
{
    while (m_Children.count > 0)
    {
        CGUI2Control* const c = m_Children[0];
        c->release();
        // A child that does not take itself out of the list is dropped.
        if (m_Children.count > 0 && m_Children[0] == c)
            removeControl(c);
    }
    CGUI2Control::release();
}

// The clip is intersected with this rectangle and shifted into child coordinates, and the offset
// grows by the same origin. With the rectangle at x 100 to 300 and a clip from 0 to 150, the
// children get 0 to 50.
void CGUI2ControlParent::paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset)
{
    const GUI2Quad q = clip & GUI2Quad(m_Rect);
    const GUI2Quad childClip(q.left - m_Rect.x, q.top - m_Rect.y, q.right - m_Rect.x, q.bottom - m_Rect.y);
    const xVec2 childOffset(offset.x + m_Rect.x, offset.y + m_Rect.y);
    // Index 0 is painted last and so lies in front, matching the order of routeToChildren. The
    // second test covers a child that shortens the list while painting.
    for (int i = m_Children.count - 1; i >= 0; --i)
        if (i < m_Children.count)
            m_Children[i]->paint(childClip, target, childOffset);
}

// Tells the former hot child that the mouse left before the index changes. The range test covers
// an index left over from a longer list.
void CGUI2ControlParent::setHot(int i)
{
    if (m_nHot >= 0 && m_nHot != i && m_nHot < m_Children.count)
        m_Children[m_nHot]->onMouseLeft();
    m_nHot = i;
}

// Offers the event from the front child on and stops at the first that does not ignore it; that
// child becomes hot.
template <typename Call> CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2ControlParent::routeToChildren(Call call)
{
    for (int i = 0; i < m_Children.count; ++i)
    {
        const GUI2_CRTL_HNALDE_EVENT r = call(m_Children[i]);
        if (r != GUI2_EVENT_IGNORED)
        {
            // The handler may have removed children, so the index is checked again before it is
            // stored.
            if (i < m_Children.count)
                setHot(i);
            return r;
        }
    }
    return GUI2_EVENT_IGNORED;
}

// Defines one mouse handler per use. Position and clip are made relative to this rectangle, so
// pos.x 120 with m_Rect.x 100 reaches the children as 20. A hidden parent keeps the event from its
// whole subtree. No hit test is made here; that is left to the children.
#define GUI2_PARENT_MOUSE(Name, ArgDecl, ArgUse)                                                             \
    CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2ControlParent::Name(                                           \
        const xVec2& pos, ArgDecl const GUI2Quad& clip, const xVec2& offset)                                 \
    {                                                                                                        \
        if (!m_bVisible)                                                                                     \
            return GUI2_EVENT_IGNORED;                                                                       \
        const xVec2 p(pos.x - m_Rect.x, pos.y - m_Rect.y);                                                   \
        const GUI2Quad q = clip & GUI2Quad(m_Rect);                                                          \
        const GUI2Quad c(q.left - m_Rect.x, q.top - m_Rect.y, q.right - m_Rect.x, q.bottom - m_Rect.y);      \
        const xVec2 o(offset.x + m_Rect.x, offset.y + m_Rect.y);                                             \
        return routeToChildren([&](CGUI2Control* child) { return child->Name(p, ArgUse c, o); });            \
    }
// A bare comma would split the macro arguments; this name expands only after they are separated.
// It lets ArgDecl carry its own trailing comma and stay empty for onMouseMove.
#define GUI2_COMMA ,
GUI2_PARENT_MOUSE(onMouseMove, , )
GUI2_PARENT_MOUSE(onMouseButtonDown, int button GUI2_COMMA, button GUI2_COMMA)
GUI2_PARENT_MOUSE(onMouseButtonUp, int button GUI2_COMMA, button GUI2_COMMA)
GUI2_PARENT_MOUSE(onMouseButtonDouble, int button GUI2_COMMA, button GUI2_COMMA)
GUI2_PARENT_MOUSE(onMouseWheel, int notches GUI2_COMMA, notches GUI2_COMMA)
GUI2_PARENT_MOUSE(onMouseHWheel, int notches GUI2_COMMA, notches GUI2_COMMA)
#undef GUI2_PARENT_MOUSE

#define GUI2_PARENT_KEY(Name)                                                                                \
    CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2ControlParent::Name(wchar_t key)                               \
    {                                                                                                        \
        if (!m_bVisible || m_Children.count == 0)                                                            \
            return GUI2_EVENT_IGNORED;                                                                       \
        return routeToChildren([&](CGUI2Control* child) { return child->Name(key); });                       \
    }
GUI2_PARENT_KEY(onKeyDown)
GUI2_PARENT_KEY(onKeyUp)
GUI2_PARENT_KEY(onKeyChar)
#undef GUI2_PARENT_KEY
#undef GUI2_COMMA

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2ControlParent::onMouseLeft()
{
    // Not sent through routeToChildren, whose setHot would itself call onMouseLeft on a child.
    if (!m_bVisible || m_Children.count == 0)
        return GUI2_EVENT_IGNORED;
    for (int i = 0; i < m_Children.count; ++i)
    {
        const GUI2_CRTL_HNALDE_EVENT r = m_Children[i]->onMouseLeft();
        if (r != GUI2_EVENT_IGNORED)
            return r;
    }
    return GUI2_EVENT_IGNORED;
}

void CGUI2ControlParent::update(float dt)
{
    forEachChild([dt](CGUI2Control* c) { c->update(dt); });
}

void CGUI2ControlParent::setDimmensions(const xVec2& size)
{
    CGUI2Lock lock(m_pManager);
    // Taken before the base call overwrites m_vDimmensions: going from 200 to 260 wide gives the
    // children a delta of 60.
    const xVec2 delta(size.x - m_vDimmensions.x, size.y - m_vDimmensions.y);
    CGUI2Control::setDimmensions(size);
    forEachChild([&delta](CGUI2Control* c) { c->parentResize(delta); });
}

void CGUI2ControlParent::onFocusChange(bool focused)
{
    forEachChild([focused](CGUI2Control* c) { c->onFocusChange(focused); });
}

void CGUI2ControlParent::fireEvents()
{
    forEachChild([](CGUI2Control* c) { c->fireEvents(); });
}

void CGUI2ControlParent::setRepaint(const CGUI2Control*)
{
    CGUI2Lock lock(m_pManager);
    // Passes itself on as the source, so the request climbs one level at a time and ends at a
    // parent without a parent of its own.
    if (m_pParent)
        m_pParent->setRepaint(this);
}

bool CGUI2ControlParent::addControl(CGUI2Control* const child)
{
    if (!child)
        return false;
    CGUI2Lock lock(m_pManager);
    if (FAILED(m_Children.add(child)))
        return false;
    // The link is set only after the list accepted the child, so a failed add leaves the child
    // untouched.
    child->m_pParent = this;
    setRepaint(child);
    return true;
}

void CGUI2ControlParent::removeControl(CGUI2Control* const child)
{
    if (!child)
        return;
    const int i = m_Children.indexOf(child);
    if (i >= 0)
    {
        m_Children.removeAt(i);
        // Keeps the hot index on the same child after the shift: with 3 hot, removing 1 makes it
        // 2.
        if (m_nHot >= i)
            --m_nHot;
    }
    child->m_pParent = nullptr;
}

const GUI2Rect& CGUI2ControlParent::getClientRect() const
{
    return m_Rect;
}

bool CGUI2ControlParent::hasFocus(const CGUI2Control*) const
{
    return getFocus();
}

void CGUI2ControlParent::rebuildStylesAll()
{
    // Copied by value: getClientRect returns a reference to m_Rect, which the rebuild may change,
    // and through a reference the delta would then be 0.
    const GUI2Rect before = getClientRect();
    rebuildStyles();
    const GUI2Rect after = getClientRect();
    const xVec2 delta(after.w - before.w, after.h - before.h);
    setRepaint(nullptr);
    forEachChild(
        [&delta](CGUI2Control* c)
        {
            // A nested parent rebuilds its own subtree; parentResize comes last so that its shift
            // applies to the rebuilt rectangles.
            if (CGUI2ControlParent* p = dynamic_cast<CGUI2ControlParent*>(c))
                p->rebuildStylesAll();
            else
                c->rebuildStyles();
            c->parentResize(delta);
        });
}
