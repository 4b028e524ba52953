// A dialog of the menu toolkit: a captioned window holding controls.
//
// Made by CreateNew, initialised, filled with AddControl and handed to
// CGUIManager::AddDialog, which owns it from then on. A new dialog is
// visible. Control positions are relative to the dialog's top-left corner;
// the caption bar takes the top kCaptionHeight pixels of its rectangle.
#pragma once

#include "d3d9.h"
#include "windows.h"

#include <memory>
#include <vector>

class CGUIManager;
class CGUIBaseControl;
class CGUIPainter;

class CGUIDialog
{
  public:
    static constexpr int kCaptionHeight = 22;
    static constexpr int kCaptionTextSize = 14;

    static CGUIDialog* CreateNew(CGUIManager* manager);
    virtual ~CGUIDialog();
    CGUIDialog(const CGUIDialog&) = delete;
    CGUIDialog& operator=(const CGUIDialog&) = delete;

    // The dialog's rectangle in pixels of the drawing area, its caption
    // and the caption's font face.
    virtual void Init(float x, float y, float width, float height, const wchar_t* caption,
                      const wchar_t* font);

    // Takes ownership of a control made for this dialog. Returns its id
    // (unique across the manager), or -1 for a null control or one made
    // for another dialog.
    int AddControl(CGUIBaseControl* control);
    CGUIBaseControl* GetControl(int id) const;

    void SetVisible(bool visible);
    bool IsVisible() const { return m_bVisible; }
    // Keyboard focus to the control with this id (any other id: none).
    void SetFocus(int id);
    void SetCaption(const wchar_t* caption);

    // Toolkit side.
    CGUIManager* GetManager() const { return m_pManager; }
    int GetID() const { return m_nID; }
    void SetID(int id) { m_nID = id; }
    RECT GetRect() const;
    // Moves the dialog by whole pixels so that it lies inside width x height
    // where it fits (a larger dialog keeps its left or top edge at 0).
    void KeepInside(int width, int height);
    void Render(CGUIPainter& painter);
    // Whether (x, y), in the drawing area, is on the dialog or on an open
    // popup of one of its controls.
    bool Contains(int x, int y) const;
    // The control under (x, y) in the drawing area, popups first.
    CGUIBaseControl* ControlAt(int x, int y) const;
    // A button message at (x, y) in the drawing area: focus and capture go
    // to the control hit. True when a control used it.
    bool HandleButton(UINT msg, int x, int y, WPARAM wParam);
    bool HandleKeyboard(UINT msg, WPARAM wParam);
    void ClosePopups(const CGUIBaseControl* except);
    CGUIBaseControl* GetFocusControl() const;

  protected:
    explicit CGUIDialog(CGUIManager* manager);

  private:
    CGUIManager* m_pManager;
    int m_nID = -1;
    float m_fX = 0, m_fY = 0, m_fWidth = 0, m_fHeight = 0;
    wchar_t m_szCaption[260] = {};
    wchar_t m_szFont[32] = L"Arial";
    bool m_bVisible = true;
    int m_nFocus = -1; // id of the focused control
    std::vector<std::unique_ptr<CGUIBaseControl>> m_Controls;
};
