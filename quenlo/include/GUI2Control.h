// CGUI2Control: the abstract node of every GUI tree.
//
// Coordinates: a control's rect is in its parent's client space. Input
// handlers get the position in that space, the visible part of it (clip)
// and where its origin lies in the manager's image (offset); paint gets
// the clip and the origin's place in the target canvas. Mouse buttons are
// 0 left, 1 right, 2 middle; notches = wheel delta / 120.
//
// Lifetime: controls are made with new (by their class's create) and end
// with release(), which detaches the control and destroys it. While the
// manager dispatches (input, update, render) the destruction is deferred
// to the end of the dispatch, so that a control released from an event
// handler never leaves a loop over a freed object.
#pragma once

#include "GUI2Canvas.h"
#include "GUI2Event.h"
#include "GUI2Export.h"
#include "GUI2Style.h"
#include "gui2types.h"

class CGUI2ControlParent;
class CGUI2Manager;

enum : unsigned long
{
    GUI2_ALIGN_STRETCH_HEIGHT = 0x1,
    GUI2_ALIGN_FOLLOW_BOTTOM = 0x2,
    GUI2_ALIGN_STRETCH_WIDTH = 0x4,
    GUI2_ALIGN_FOLLOW_RIGHT = 0x8,
    GUI2_ALIGN_CENTER_X = 0x10,
    GUI2_ALIGN_CENTER_Y = 0x20,
};

class QUENLO_API CGUI2Control
{
  public:
    enum GUI2_CRTL_HNALDE_EVENT
    {
        GUI2_EVENT_IGNORED = 0,
        GUI2_EVENT_HANDLED = 1, // the parent makes this child its hot child
        GUI2_EVENT_FOCUS = 2,   // handled, and the child claims the focus
    };

    virtual ~CGUI2Control();
    // Detaches from the parent and destroys the control.
    virtual void release();
    virtual void paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset) = 0;
    virtual GUI2_CRTL_HNALDE_EVENT onMouseMove(const xVec2& pos, const GUI2Quad& clip, const xVec2& offset);
    virtual GUI2_CRTL_HNALDE_EVENT onMouseButtonDown(const xVec2& pos, int button, const GUI2Quad& clip,
                                                     const xVec2& offset);
    virtual GUI2_CRTL_HNALDE_EVENT onMouseButtonUp(const xVec2& pos, int button, const GUI2Quad& clip,
                                                   const xVec2& offset);
    virtual GUI2_CRTL_HNALDE_EVENT onMouseButtonDouble(const xVec2& pos, int button, const GUI2Quad& clip,
                                                       const xVec2& offset);
    virtual GUI2_CRTL_HNALDE_EVENT onMouseWheel(const xVec2& pos, int notches, const GUI2Quad& clip,
                                                const xVec2& offset);
    virtual GUI2_CRTL_HNALDE_EVENT onMouseHWheel(const xVec2& pos, int notches, const GUI2Quad& clip,
                                                 const xVec2& offset);
    virtual GUI2_CRTL_HNALDE_EVENT onMouseLeft();
    virtual GUI2_CRTL_HNALDE_EVENT onKeyDown(wchar_t key);
    virtual GUI2_CRTL_HNALDE_EVENT onKeyUp(wchar_t key);
    virtual GUI2_CRTL_HNALDE_EVENT onKeyChar(wchar_t character);
    virtual void rebuildStyles() = 0;
    virtual void update(float dt);
    // Moves rect and total rect with the position; no repaint.
    virtual void setPosition(const xVec2& position);
    // Under the manager's lock: store, rebuildStyles, ask the parent to
    // repaint.
    virtual void setDimmensions(const xVec2& size);
    // Applies the align flags to a parent size change.
    virtual void parentResize(const xVec2& delta);
    virtual void onFocusChange(bool focused);
    virtual const GUI2Rect* getPosition() const;
    virtual void getPosition(GUI2Rect* out) const;
    virtual bool getFocus() const;
    // Drains the control's own deferred events (then its children's).
    virtual void fireEvents() = 0;
    virtual void setAlign(unsigned long align);
    virtual void setVisible(bool visible);
    virtual bool getVisible() const;
    // The style class name (at most 259 characters; a longer name is
    // refused and logged).
    virtual void setStyle(const char* name);

    CGUI2Manager* getManager() const { return m_pManager; }
    CGUI2ControlParent* getParent() const { return m_pParent; }
    const char* getStyleName() const { return m_szStyle; }
    const xVec2& getDimmensions() const { return m_vDimmensions; }
    const GUI2Rect& getTotalRect() const { return m_TotalRect; }
    void setRect(const GUI2Rect& r);

  protected:
    explicit CGUI2Control(CGUI2Manager* manager);
    CGUI2Control(const CGUI2Control&) = default;
    CGUI2Control& operator=(const CGUI2Control&) = default;

    // Sizes the canvas to size (rounded half away from zero) and paints the
    // mode's draw objects into it; a null mode only sizes it.
    virtual void renderStyle(const GUI2ItemMode* mode, const xVec2* size, CGUI2Canvas* canvas);
    virtual void renderStyleBase(const GUI2ItemDef* def);

    // Evaluates the style class for the current dimensions with "$width",
    // "$height" and the extra variables; null when the class is missing.
    const GUI2ItemDef* evaluateStyle(const char* defaultName, const ScriptXPVariable* extra = nullptr,
                                     int extraCount = 0);

    friend class CGUI2ControlParent;

    bool m_bVisible;
    unsigned long m_nAlign;
    GUI2Rect m_Rect;
    GUI2Rect m_TotalRect;
    CGUI2ControlParent* m_pParent;
    CGUI2Manager* m_pManager;
    char m_szStyle[260];
    xVec2 m_vPosition;
    xVec2 m_vDimmensions;
};
