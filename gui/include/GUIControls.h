// The control kinds of the menu toolkit and their events:
//   button       GUI_EVENT_ACTION on a click (press and release over it)
//   check box    toggles m_bChecked on a click, then GUI_EVENT_ACTION
//   scroll bar   GUI_EVENT_CHANGED when a click, drag or wheel moves it
//   combo box    without an input field: a drop list; choosing an item sets
//                m_nSelected and fires GUI_EVENT_CHANGED. With one: every
//                key pressed fires GUI_EVENT_ACTION with the key's code, and
//                a change of the text GUI_EVENT_CHANGED (the host may then
//                refill the items, which drop open as completions); choosing
//                an item copies it into the field and fires GUI_EVENT_CHANGED
//   list box     a click selects; a double click or Enter fires GUI_EVENT_ITEM
//   label, memo, progress bar: no events
// Texts are wide strings of at most 259 characters (longer ones are cut).
// Items of combo and list boxes are owned copies in m_Items.
#pragma once

#include "GUIArray.h"
#include "GUIControl.h"

#include <string>
#include <vector>

class CGUIButton : public CGUIBaseControl
{
  public:
    static CGUIButton* CreateNew(CGUIDialog* dialog);
    void Init(float x, float y, float width, float height, const wchar_t* text, unsigned long colour,
              const wchar_t* font);
    void Render(CGUIPainter& painter, int originX, int originY) override;
    bool HandleMouse(UINT msg, int x, int y, WPARAM wParam) override;

    wchar_t m_szText[260] = {};
    bool m_bPressed = false;

  protected:
    using CGUIBaseControl::CGUIBaseControl;
};

class CGUILabel : public CGUIBaseControl
{
  public:
    static CGUILabel* CreateNew(CGUIDialog* dialog);
    void Init(float x, float y, float width, float height, const wchar_t* text, unsigned long colour,
              const wchar_t* font);
    void SetText(const wchar_t* text);
    void Render(CGUIPainter& painter, int originX, int originY) override;

    wchar_t m_szText[260] = {};

  protected:
    using CGUIBaseControl::CGUIBaseControl;
};

class CGUICheckBox : public CGUIBaseControl
{
  public:
    static CGUICheckBox* CreateNew(CGUIDialog* dialog);
    void Init(float x, float y, float width, float height, const wchar_t* text, unsigned long colour,
              const wchar_t* font);
    void SetChecked(bool checked) { m_bChecked = checked; }
    void Render(CGUIPainter& painter, int originX, int originY) override;
    bool HandleMouse(UINT msg, int x, int y, WPARAM wParam) override;

    wchar_t m_szText[260] = {};
    bool m_bChecked = false;

  protected:
    using CGUIBaseControl::CGUIBaseControl;
};

class CGUIScrollBar : public CGUIBaseControl
{
  public:
    static CGUIScrollBar* CreateNew(CGUIDialog* dialog);
    explicit CGUIScrollBar(CGUIDialog* dialog) : CGUIBaseControl(dialog) {}
    // vertical false: the thumb moves along the width.
    void Init(float x, float y, float width, float height, int minimum, int maximum, int position,
              bool vertical);
    // Clamped to the range; no event.
    void SetPosition(int position);
    // An empty range (maximum below minimum) becomes minimum..minimum.
    void SetRange(int minimum, int maximum);
    void Render(CGUIPainter& painter, int originX, int originY) override;
    bool HandleMouse(UINT msg, int x, int y, WPARAM wParam) override;

    int m_nPosition = 0;
    int m_nMin = 0;
    int m_nMax = 0;
    bool m_bVertical = false;

  private:
    int ThumbLength() const;
    int TrackLength() const;
    int PositionAt(int along) const;
    void MoveTo(int position);

    bool m_bDragging = false;
    int m_nGrab = 0; // where the thumb was taken, pixels from its start
};

class CGUIProgressBar : public CGUIBaseControl
{
  public:
    static CGUIProgressBar* CreateNew(CGUIDialog* dialog);
    void Init(float x, float y, float width, float height, int maximum);
    // Clamped to 0..maximum.
    void SetPosition(int position);
    void Render(CGUIPainter& painter, int originX, int originY) override;

    int m_nPosition = 0;
    int m_nMax = 100;

  protected:
    using CGUIBaseControl::CGUIBaseControl;
};

// The one-line text field of an input combo box (not a control of its own).
// The caret is an index into m_szText.
class CGUIEdit
{
  public:
    static constexpr int kMaxText = 260;

    // Replaces the text (cut to 259 characters) and puts the caret at its
    // end. Only the player's typing is reported as a change, so a text set
    // here fires nothing; the flag is kept for callers that pass it.
    void SetText(const wchar_t* text, bool notify);
    void ClearText();
    // Editing keys (WM_KEYDOWN: left, right, home, end, backspace, delete)
    // and typed characters (WM_CHAR of 32 and above). Returns whether the
    // text changed; *used says whether the message was one it handles.
    bool HandleKeyboard(UINT msg, WPARAM wParam, bool* used);
    // Draws the text left-aligned in rect, scrolled so that the caret shows,
    // with the caret when focused and in the visible half of its blink.
    void Render(CGUIPainter& painter, const RECT& rect, D3DCOLOR colour, const wchar_t* font, int size,
                bool focused, float time) const;

    wchar_t m_szText[kMaxText] = {};
    int m_nCaret = 0;
};

class CGUIComboBox : public CGUIBaseControl
{
  public:
    static constexpr int kMaxDropRows = 8;

    static CGUIComboBox* CreateNew(CGUIDialog* dialog);
    ~CGUIComboBox() override;
    // The height follows the text size.
    void Init(float x, float y, float width, bool inputField, unsigned long colour, const wchar_t* font);
    // Inserts a copy before index (-1 or any index outside the list: at the
    // end). Returns the item's index, or -1 when memory runs out.
    int AddItem(const wchar_t* text, int index);
    // Orders the items (ascending: digits compare as numbers, then by case-
    // insensitive text); the selection follows its item.
    void SortItems(bool ascending);
    void SetTextSize(int pixels) override;
    void Render(CGUIPainter& painter, int originX, int originY) override;
    bool HandleMouse(UINT msg, int x, int y, WPARAM wParam) override;
    bool HandleKeyboard(UINT msg, WPARAM wParam) override;
    bool CanHaveFocus() const override { return true; }
    bool GetPopupRect(RECT* rect) const override;
    void RenderPopup(CGUIPainter& painter, int originX, int originY) override;
    void ClosePopup() override { m_bOpen = false; }

    CArray<wchar_t*> m_Items;
    int m_nSelected = -1; // below 0: none
    CGUIEdit m_Edit;
    bool m_bInput = false;
    bool m_bOpen = false;

  protected:
    using CGUIBaseControl::CGUIBaseControl;

  private:
    int RowHeight() const;
    int VisibleRows() const;
    void Choose(int index);
    void FitHeight();

    int m_nFirstRow = 0; // first item shown in the open list
};

class CGUIListBox : public CGUIBaseControl
{
  public:
    static CGUIListBox* CreateNew(CGUIDialog* dialog);
    explicit CGUIListBox(CGUIDialog* dialog);
    ~CGUIListBox() override;
    void Init(float x, float y, float width, float height, unsigned long colour, const wchar_t* font);
    // As CGUIComboBox::AddItem.
    int AddItem(const wchar_t* text, int index);
    void Render(CGUIPainter& painter, int originX, int originY) override;
    bool HandleMouse(UINT msg, int x, int y, WPARAM wParam) override;
    bool HandleKeyboard(UINT msg, WPARAM wParam) override;
    bool CanHaveFocus() const override { return true; }

    // Its position is the first row shown; its range follows the items.
    CGUIScrollBar m_ScrollBar;
    CArray<wchar_t*> m_Items;
    int m_nSelected = -1;

  private:
    int RowHeight() const;
    int VisibleRows() const;
    void UpdateScrollRange();
    int RowAt(int y) const;
};

class CGUIMemo : public CGUIBaseControl
{
  public:
    // Lines kept; the oldest go first.
    static constexpr size_t kMaxLines = 500;

    static CGUIMemo* CreateNew(CGUIDialog* dialog);
    explicit CGUIMemo(CGUIDialog* dialog);
    void Init(float x, float y, float width, float height, unsigned long colour, const wchar_t* font);
    // Appends text; '\n' ends a line. newLine: start on a line of its own.
    // While the view shows the last line, it follows the new text.
    void AddText(const wchar_t* text, bool newLine);
    void Render(CGUIPainter& painter, int originX, int originY) override;
    bool HandleMouse(UINT msg, int x, int y, WPARAM wParam) override;
    // The text as lines (test and host inspection).
    size_t GetLineCount() const;
    const wchar_t* GetLine(size_t index) const;

    CGUIScrollBar m_ScrollBar;

  private:
    void Wrap(CGUIPainter& painter);
    int RowHeight() const;
    int VisibleRows() const;
    int TextWidth() const;

    std::vector<std::wstring> m_Lines; // the text, one entry per line
    // The lines broken to the memo's width, remade when the text or the
    // width changed; m_ScrollBar's position is the first row shown.
    std::vector<std::wstring> m_Rows;
    bool m_bRowsDirty = true;
    int m_nWrapWidth = -1;
};
