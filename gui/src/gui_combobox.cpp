// The combo box: a field with a drop list below it (above it where the
// drawing area ends). Without an input field the field shows the selected
// item; with one it is a CGUIEdit whose typing the host answers by refilling
// the items, which then drop open as completions.
#include "GUIControls.h"
#include "GUIDialog.h"
#include "GUIManager.h"
#include "gui_items.h"
#include "gui_painter.h"

#include <algorithm>

namespace
{
constexpr int kArrowWidth = 16;
} // namespace

CGUIComboBox* CGUIComboBox::CreateNew(CGUIDialog* dialog)
{
    return new CGUIComboBox(dialog);
}

CGUIComboBox::~CGUIComboBox() = default;

// Height is passed as 0 because FitHeight derives it from the text size. SetLook runs first, but
// only the text size affects the result.
void CGUIComboBox::Init(float x, float y, float width, bool inputField, unsigned long colour,
                        const wchar_t* font)
{
    SetGeometry(x, y, width, 0);
    SetLook(D3DCOLOR(colour), font);
    m_bInput = inputField;
    FitHeight();
}

void CGUIComboBox::FitHeight()
{
    m_fHeight = float(m_nTextSize + 8);
}

// Refits the field after the base has judged the size. A size the base rejects leaves m_nTextSize
// alone, so FitHeight gives the old height again.
void CGUIComboBox::SetTextSize(int pixels)
{
    CGUIBaseControl::SetTextSize(pixels);
    FitHeight();
}

int CGUIComboBox::AddItem(const wchar_t* text, int index)
{
    const int at = AddItemCopy(m_Items, text, index);
    // The count already includes the new item, so index < count - 1 means it went in before an
    // existing one. With item 2 of three selected, inserting at 1 makes the count 4 and moves the
    // selection to 3, the same text. An appended item shifts nothing.
    if (at >= 0 && m_nSelected >= at && index >= 0 && index < m_Items.count - 1)
        ++m_nSelected;
    return at;
}

void CGUIComboBox::SortItems(bool ascending)
{
    SortItemList(m_Items, ascending, &m_nSelected);
}

int CGUIComboBox::RowHeight() const
{
    return m_nTextSize + 6;
}

int CGUIComboBox::VisibleRows() const
{
    return std::min(m_Items.count, kMaxDropRows);
}

bool CGUIComboBox::GetPopupRect(RECT* rect) const
{
    // An empty list has no popup even while m_bOpen is set, so drawing and hit testing both ignore
    // it.
    if (!m_bOpen || m_Items.count == 0)
        return false;
    const RECT r = GetRect();
    const int height = VisibleRows() * RowHeight() + 2;
    int top = r.bottom;
    if (m_pDialog && m_pDialog->GetManager())
    {
        // The control's rectangle is relative to the dialog, so the dialog's top is added before
        // comparing with the drawing area. With text size 14 and 5 rows the list is 5 * 20 + 2 =
        // 102 high; a field at 560 to 582 in an area 600 high would reach 684, so the list goes
        // above, from 458. If it fits on neither side it stays below.
        const int screenBottom = int(m_pDialog->GetRect().top) + r.bottom + height;
        const int screenTop = int(m_pDialog->GetRect().top) + r.top - height;
        if (screenBottom > m_pDialog->GetManager()->GetHeight() && screenTop >= 0)
            top = r.top - height;
    }
    *rect = RECT{r.left, top, r.right, top + height};
    return true;
}

void CGUIComboBox::Render(CGUIPainter& painter, int originX, int originY)
{
    const RECT r = Translated(GetRect(), originX, originY);
    painter.Panel(r, GUIColours::kField, m_bFocus ? GUIColours::kSelection : GUIColours::kEdge);
    const RECT field{r.left + 4, r.top + 1, r.right - kArrowWidth - 2, r.bottom - 1};
    if (m_bInput)
    {
        const float time = m_pDialog && m_pDialog->GetManager() ? m_pDialog->GetManager()->GetTime() : 0.0f;
        m_Edit.Render(painter, field, m_Colour, m_szFont, m_nTextSize, m_bFocus, time);
    }
    else if (m_nSelected >= 0 && m_nSelected < m_Items.count)
        painter.Text(field, m_Items.data[m_nSelected], -1, DT_LEFT | DT_VCENTER | DT_SINGLELINE, m_Colour,
                     m_szFont, m_nTextSize);
    // The drop button with a small downward wedge.
    const RECT arrow{r.right - kArrowWidth - 1, r.top + 1, r.right - 1, r.bottom - 1};
    painter.FillRect(arrow, m_bHover ? GUIColours::kFaceHover : GUIColours::kFace);
    const int cx = (arrow.left + arrow.right) / 2, cy = (arrow.top + arrow.bottom) / 2 - 2;
    // Four one-pixel rows, 8, 6, 4 and 2 wide, each starting one pixel further right.
    for (int i = 0; i < 4; ++i)
        painter.FillRect(cx - 4 + i, cy + i, 8 - 2 * i, 1, GUIColours::kMark);
}

void CGUIComboBox::RenderPopup(CGUIPainter& painter, int originX, int originY)
{
    RECT popup;
    if (!GetPopupRect(&popup))
        return;
    popup = Translated(popup, originX, originY);
    painter.Panel(popup, GUIColours::kField, GUIColours::kEdge);
    // The items may have been refilled since the last scroll, so the first row is brought back
    // into range before any row is drawn.
    m_nFirstRow = std::clamp(m_nFirstRow, 0, std::max(0, m_Items.count - VisibleRows()));
    const RECT inner{popup.left + 1, popup.top + 1, popup.right - 1, popup.bottom - 1};
    // With an input field the text need not match an item, so no row is highlighted.
    RenderItemRows(painter, m_Items, inner, m_nFirstRow, VisibleRows(), RowHeight(),
                   m_bInput ? -1 : m_nSelected, m_Colour, m_szFont, m_nTextSize);
}

// Ignores an index outside the list. Selection, popup and edit text are all updated before Fire,
// because the host's callback runs inside that call and may read them or refill the items.
void CGUIComboBox::Choose(int index)
{
    if (index < 0 || index >= m_Items.count)
        return;
    m_nSelected = index;
    m_bOpen = false;
    if (m_bInput)
        m_Edit.SetText(m_Items.data[index], false);
    Fire(GUI_EVENT_CHANGED);
}

bool CGUIComboBox::HandleMouse(UINT msg, int x, int y, WPARAM wParam)
{
    // x and y are relative to the dialog, as GetPopupRect's result is, so they compare directly.
    RECT popup;
    const bool open = GetPopupRect(&popup);
    const bool onPopup = open && x >= popup.left && x < popup.right && y >= popup.top && y < popup.bottom;
    switch (msg)
    {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // The 1 skips the popup's border. With rows 20 high, a click 45 pixels below the popup's
        // top gives 44 / 20 = 2, the third row shown.
        if (onPopup)
            Choose(m_nFirstRow + (y - popup.top - 1) / RowHeight());
        else if (Contains(x, y))
        {
            // CGUIDialog::HandleButton spares the control that was hit when it closes popups, so
            // m_bOpen still holds the state before the click and a second click closes the list.
            m_bOpen = !m_bOpen && m_Items.count > 0;
            // Scrolls so that the selected item is the last row shown: item 12 with 10 visible
            // rows gives first row 3.
            if (m_bOpen && !m_bInput && m_nSelected >= 0)
                m_nFirstRow = std::max(0, m_nSelected - VisibleRows() + 1);
        }
        return true;
    case WM_MOUSEWHEEL:
        if (open)
        {
            const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
            m_nFirstRow = std::clamp(m_nFirstRow - (notches != 0 ? notches : 1), 0,
                                     std::max(0, m_Items.count - VisibleRows()));
        }
        return true;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
        return true;
    default:
        return false;
    }
}

bool CGUIComboBox::HandleKeyboard(UINT msg, WPARAM wParam)
{
    // Escape is taken only while the list is open; otherwise it goes on to the handling below,
    // where an input field reports it as an action.
    if (msg == WM_KEYDOWN && wParam == VK_ESCAPE && m_bOpen)
    {
        m_bOpen = false;
        return true;
    }
    if (!m_bInput)
    {
        if (msg != WM_KEYDOWN)
            return false;
        if (wParam == VK_RETURN)
        {
            m_bOpen = false;
            return true;
        }
        if (wParam != VK_UP && wParam != VK_DOWN)
            return false;
        const int step = wParam == VK_UP ? -1 : 1;
        Choose(std::clamp(m_nSelected + step, 0, m_Items.count - 1));
        return true;
    }
    bool used = false;
    const bool changed = m_Edit.HandleKeyboard(msg, wParam, &used);
    if (msg == WM_KEYDOWN)
    {
        // The edit has already applied the key, so the callback sees the new text. A key that also
        // alters the text, such as Backspace, fires this event first and the change event after
        // it.
        Fire(GUI_EVENT_ACTION, int(wParam));
        if (wParam == VK_RETURN)
            m_bOpen = false;
        used = true;
    }
    if (changed)
    {
        // Typed text no longer stands for a chosen item, so the selection is dropped before the
        // host hears of the change.
        m_nSelected = -1;
        Fire(GUI_EVENT_CHANGED);
        // The host has refilled the items by now: offer them.
        m_nFirstRow = 0;
        m_bOpen = m_Items.count > 0 && m_Edit.m_szText[0] != 0;
    }
    return used;
}
