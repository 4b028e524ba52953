// CGUI2ControlParent: a control holding an ordered list of children; index
// 0 is the front. Input is offered front to back, painting runs back to
// front, repaint requests go up the tree. Children's rects are relative to
// the parent's rect origin. The list does not own the children: they end
// through release(), which removes them from it.
#pragma once

#include "GUI2Control.h"
#include "growarray.h"

class QUENLO_API CGUI2ControlParent : public CGUI2Control
{
  public:
    ~CGUI2ControlParent() override;
    // Releases every child first, then itself.
    void release() override;
    void paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseMove(const xVec2& pos, const GUI2Quad& clip, const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseButtonDown(const xVec2& pos, int button, const GUI2Quad& clip,
                                             const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseButtonUp(const xVec2& pos, int button, const GUI2Quad& clip,
                                           const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseButtonDouble(const xVec2& pos, int button, const GUI2Quad& clip,
                                               const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseWheel(const xVec2& pos, int notches, const GUI2Quad& clip,
                                        const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseHWheel(const xVec2& pos, int notches, const GUI2Quad& clip,
                                         const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseLeft() override;
    GUI2_CRTL_HNALDE_EVENT onKeyDown(wchar_t key) override;
    GUI2_CRTL_HNALDE_EVENT onKeyUp(wchar_t key) override;
    GUI2_CRTL_HNALDE_EVENT onKeyChar(wchar_t character) override;
    void update(float dt) override;
    // Also sends the size change to every child's parentResize.
    void setDimmensions(const xVec2& size) override;
    void onFocusChange(bool focused) override;
    void fireEvents() override;

    virtual void setRepaint(const CGUI2Control* child);
    // Under the lock: appends at the back. A child that cannot be appended
    // is not adopted (its parent stays null); false then.
    virtual bool addControl(CGUI2Control* const child);
    // Removes the child keeping the order; always clears its parent.
    virtual void removeControl(CGUI2Control* const child);
    virtual const GUI2Rect& getClientRect() const;
    virtual bool hasFocus(const CGUI2Control* child) const;

    int getChildCount() const { return m_Children.count; }
    CGUI2Control* getChild(int i) const { return (i >= 0 && i < m_Children.count) ? m_Children[i] : nullptr; }
    int getHot() const { return m_nHot; }

  protected:
    explicit CGUI2ControlParent(CGUI2Manager* manager);
    // Rebuilds this control's and every descendant's styles (style change).
    void rebuildStylesAll();

    // Calls fn on every child in list order, safe against the list changing
    // under the call (a child removed or released by a handler): each child
    // present when its turn comes is visited once.
    template <typename Fn> void forEachChild(Fn fn)
    {
        for (int i = 0; i < m_Children.count;)
        {
            CGUI2Control* const c = m_Children[i];
            fn(c);
            if (i < m_Children.count && m_Children[i] == c)
                ++i;
            else
            {
                const int at = m_Children.indexOf(c);
                if (at >= 0)
                    i = at + 1;
            }
        }
    }
    // Offers a mouse event front to back as a plain parent does.
    template <typename Call> GUI2_CRTL_HNALDE_EVENT routeToChildren(Call call);
    void setHot(int i);
    // Sets a child's parent pointer (for subclasses' own list edits).
    static void setParentOf(CGUI2Control* child, CGUI2ControlParent* parent) { child->m_pParent = parent; }

    GrowArray<CGUI2Control*> m_Children;
    int m_nHot;
};
