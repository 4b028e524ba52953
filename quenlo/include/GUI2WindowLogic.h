// CGUI2WindowLogic: a control parent that behaves like a desktop. Its
// children form three groups, front to back: windows (other window
// logics), controls added through addControl, and built-in children that a
// subclass appends uncounted. It tracks the focused child, brings a child
// that claims focus to the front of its group, clips the counted children
// to the client area, and caches the picture of its children in m_Canvas
// (a render target the subclass sizes to its total rect), redrawn only
// while a repaint is pending and otherwise just blended onto the target.
#pragma once

#include "GUI2ControlParent.h"

class QUENLO_API CGUI2WindowLogic : public CGUI2ControlParent
{
  public:
    ~CGUI2WindowLogic() override;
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
    void setPosition(const xVec2& position) override;
    void setDimmensions(const xVec2& size) override;
    void onFocusChange(bool focused) override;
    void setRepaint(const CGUI2Control* child) override;
    bool addControl(CGUI2Control* const child) override;
    void removeControl(CGUI2Control* const child) override;
    const GUI2Rect& getClientRect() const override;
    bool hasFocus(const CGUI2Control* child) const override;

    virtual void setClipChildren(bool clip);
    virtual bool getClipChildren() const;
    // -1 when the child is absent or already focused.
    virtual int bringToFront(CGUI2Control* child);
    // -1 for an index that names no child.
    virtual int bringToFront(int index);

    int getWindowCount() const { return m_nWindows; }
    int getControlCount() const { return m_nControls; }
    int getFocused() const { return m_nFocused; }
    bool isRepaintPending() const { return m_bRepaint; }
    // Marks the cached picture out of date without passing it up.
    void invalidateCache() { m_bRepaint = true; }

  protected:
    explicit CGUI2WindowLogic(CGUI2Manager* manager);
    void renderStyleBase(const GUI2ItemDef* def) override;

    enum class EMouse
    {
        Move,
        Down,
        Up,
        Double,
        Wheel,
        HWheel
    };
    GUI2_CRTL_HNALDE_EVENT routeMouse(EMouse kind, const xVec2& pos, int arg, const GUI2Quad& clip,
                                      const xVec2& offset);
    template <typename Call> GUI2_CRTL_HNALDE_EVENT routeGroups(Call call);
    GUI2_CRTL_HNALDE_EVENT claimFocus(int i);

    int m_nWindows;
    int m_nFocused;
    bool m_bClipChildren;
    int m_nControls;
    bool m_bRepaint;
    GUI2Rect m_ClientRect;
    CGUI2Canvas m_Canvas;
};
