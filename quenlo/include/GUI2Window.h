// CGUI2Window: the framed window. A window logic with the look of the
// style class "WINDOW" (mode "focus" while it has focus, "idle" while not),
// a title (a CGUI2Static of "FONTS.system.window.title") and a close
// button ("WINDOW.BUTTONS.close") placed at the class's client positions
// "STATICS.title" and "BUTTONS.close", a caption to move it by and a frame
// and corners to resize it by. The title and the close button are built-in
// children behind every control added later.
//
// close() hides the window and fires m_onClose; it does not release it.
// While a press drags a window nested in another window, the cursor is
// confined to the parent's client area (in screen coordinates).
#pragma once

#include "GUI2WindowLogic.h"

class CGUI2Button;
class CGUI2Static;

class QUENLO_API CGUI2Window : public CGUI2WindowLogic
{
  public:
    static CGUI2Window* create(CGUI2Manager* manager);

    ~CGUI2Window() override;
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
    GUI2_CRTL_HNALDE_EVENT onKeyDown(wchar_t key) override;
    GUI2_CRTL_HNALDE_EVENT onKeyUp(wchar_t key) override;
    GUI2_CRTL_HNALDE_EVENT onKeyChar(wchar_t character) override;
    // Also while invisible.
    void rebuildStyles() override;
    // The client size never becomes negative.
    void setDimmensions(const xVec2& size) override;
    void setVisible(bool visible) override;
    void fireEvents() override;

    void setTitle(const wchar_t* title);
    // Hides the window and fires m_onClose; false (a handler's answer).
    bool close(CGUI2Control* sender);

    CGUI2Button* getCloseButton() const;
    CGUI2Static* getTitle() const;
    int getDragMode() const { return m_nDragMode; }
    // The hit code of pos within area: 0 outside, -1 the client area, 16
    // the caption, 1 top, 2 left, 4 right, 8 bottom, corners the sums.
    int getMousePosition(const xVec2& pos, const GUI2Quad& area) const;

    GUI2ClickEvent m_onClose;

  protected:
    explicit CGUI2Window(CGUI2Manager* manager);
    // Confines the cursor to a rectangle of the manager's image (r) while a
    // drag runs; the stand-alone OS window converts it to the screen.
    void confineCursor(const RECT& r);
    void releaseCursor();
    // Routes through the window logic; unhandled input that reaches a
    // focused window is taken by it.
    GUI2_CRTL_HNALDE_EVENT orFocus(GUI2_CRTL_HNALDE_EVENT r) const;

    CGUI2Canvas m_IdleCanvas;
    CGUI2Canvas m_FocusCanvas;
    xVec2 m_vDragAnchor;
    int m_nDragMode;
    bool m_bCursorConfined;
};
