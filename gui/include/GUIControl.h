// The base of every control of the menu toolkit.
//
// A control is made for one dialog (its kind's static CreateNew), set up
// with its kind's Init, and handed to CGUIDialog::AddControl, which owns it
// and gives it its id. Geometry is in pixels relative to the dialog's
// top-left corner; fractions are cut toward zero. A control made for use
// inside another (a list box's scroll bar) keeps id -1 and fires nothing.
#pragma once

#include "d3d9.h"
#include "windows.h"

class CGUIDialog;
class CGUIPainter;

// Event codes of `message::nEvent`.
enum GUIEventCode
{
    GUI_EVENT_ACTION = 101,  // a button's click; a key in a combo box's input field (nKey = the key)
    GUI_EVENT_CHANGED = 102, // a scroll bar's position, a combo box's selection or input text
    GUI_EVENT_ITEM = 103,    // a list box item chosen (double click or Enter)
};

class CGUIBaseControl
{
  public:
    static constexpr int kDefaultTextSize = 14;

    virtual ~CGUIBaseControl() = default;
    CGUIBaseControl(const CGUIBaseControl&) = delete;
    CGUIBaseControl& operator=(const CGUIBaseControl&) = delete;

    // Draws the control with (originX, originY) as its dialog's corner.
    virtual void Render(CGUIPainter& painter, int originX, int originY) = 0;
    // A mouse message at (x, y) in dialog coordinates: WM_LBUTTONDOWN,
    // WM_LBUTTONDBLCLK and WM_MOUSEWHEEL over the control, WM_MOUSEMOVE and
    // WM_LBUTTONUP while it has the capture. True when it was used; a used
    // button press captures the mouse.
    virtual bool HandleMouse(UINT msg, int x, int y, WPARAM wParam);
    // The integer setting: the height of the control's text in pixels.
    virtual void SetTextSize(int pixels);
    // WM_KEYDOWN and WM_CHAR while the control has the focus.
    virtual bool HandleKeyboard(UINT msg, WPARAM wParam);
    virtual bool CanHaveFocus() const { return false; }
    // A part drawn over the dialog's other controls and beyond its edges
    // (an open drop list), in dialog coordinates; false when none is open.
    virtual bool GetPopupRect(RECT* rect) const;
    virtual void RenderPopup(CGUIPainter& painter, int originX, int originY);
    virtual void ClosePopup() {}

    bool Contains(int x, int y) const;
    RECT GetRect() const;
    int GetID() const { return m_nID; }
    CGUIDialog* GetDialog() const { return m_pDialog; }

    // Set by CGUIDialog::AddControl.
    int m_nID = -1;
    bool m_bFocus = false;
    bool m_bHover = false;

  protected:
    explicit CGUIBaseControl(CGUIDialog* dialog);
    void SetGeometry(float x, float y, float width, float height);
    void SetLook(D3DCOLOR colour, const wchar_t* font);
    // Reports an event for this control (nothing for id -1).
    void Fire(int code, int key = 0, int param = 0);

    CGUIDialog* m_pDialog;
    float m_fX = 0, m_fY = 0, m_fWidth = 0, m_fHeight = 0;
    int m_nTextSize = kDefaultTextSize;
    D3DCOLOR m_Colour = 0xFF000000;
    wchar_t m_szFont[32] = L"Arial";
};
