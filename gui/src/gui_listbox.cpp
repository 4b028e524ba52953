// The list box: rows of items with a vertical scroll bar at the right. Its
// items may be emptied by the host directly (m_Items.SetSize(0)), so the
// scroll range is brought up to date from the item count wherever it
// matters.
#include "GUIControls.h"
#include "GUIDialog.h"
#include "gui_items.h"
#include "gui_painter.h"

#include <algorithm>

namespace
{
constexpr int kBarWidth = 16;
} // namespace

CGUIListBox* CGUIListBox::CreateNew(CGUIDialog* dialog)
{
    return new CGUIListBox(dialog);
}

// The bar is a member that the list box draws and feeds itself, not a control added to the dialog.
CGUIListBox::CGUIListBox(CGUIDialog* dialog) : CGUIBaseControl(dialog), m_ScrollBar(dialog) {}

CGUIListBox::~CGUIListBox() = default;

void CGUIListBox::Init(float x, float y, float width, float height, unsigned long colour, const wchar_t* font)
{
    SetGeometry(x, y, width, height);
    SetLook(D3DCOLOR(colour), font);
    // Uses the fields SetGeometry has just cleaned, so it must follow that call. A list at x 10
    // and 200 wide puts the bar at 194.
    m_ScrollBar.Init(m_fX + m_fWidth - kBarWidth, m_fY, kBarWidth, m_fHeight, 0, 0, 0, true);
}

int CGUIListBox::AddItem(const wchar_t* text, int index)
{
    const int at = AddItemCopy(m_Items, text, index);
    // Keeps the selection on the same text when a row goes in at or above it: with row 4 selected,
    // inserting at 2 makes it 5.
    if (at >= 0 && m_nSelected >= at && index >= 0 && index < m_Items.count - 1)
        ++m_nSelected;
    UpdateScrollRange();
    return at;
}

int CGUIListBox::RowHeight() const
{
    return m_nTextSize + 6;
}

int CGUIListBox::VisibleRows() const
{
    // The 2 is the border. A height of 100 with text size 14 gives 98 / 20 = 4 full rows; a very
    // low box still counts as one row.
    return std::max(1, (int(m_fHeight) - 2) / RowHeight());
}

void CGUIListBox::UpdateScrollRange()
{
    // The last position shows the final full page: 10 items with 4 visible rows scroll from 0 to
    // 6. A list that fits gets an empty range.
    m_ScrollBar.SetRange(0, std::max(0, m_Items.count - VisibleRows()));
    if (m_nSelected >= m_Items.count)
        m_nSelected = -1;
}

int CGUIListBox::RowAt(int y) const
{
    // With the list at y 50 and rows 20 high, a click at 95 gives 44 / 20 = 2; at scroll position
    // 3 that is item 5. Space below the last full row or past the last item gives -1.
    const int row = (y - int(m_fY) - 1) / RowHeight();
    const int index = m_ScrollBar.m_nPosition + row;
    return row >= 0 && row < VisibleRows() && index < m_Items.count ? index : -1;
}

void CGUIListBox::Render(CGUIPainter& painter, int originX, int originY)
{
    UpdateScrollRange();
    const RECT r = Translated(GetRect(), originX, originY);
    painter.Panel(r, GUIColours::kField, m_bFocus ? GUIColours::kSelection : GUIColours::kEdge);
    const RECT inner{r.left + 1, r.top + 1, r.right - kBarWidth, r.bottom - 1};
    RenderItemRows(painter, m_Items, inner, m_ScrollBar.m_nPosition, VisibleRows(), RowHeight(), m_nSelected,
                   m_Colour, m_szFont, m_nTextSize);
    m_ScrollBar.Render(painter, originX, originY);
}

bool CGUIListBox::HandleMouse(UINT msg, int x, int y, WPARAM wParam)
{
    UpdateScrollRange();
    // The wheel scrolls through the bar wherever the pointer is over the list.
    if (msg == WM_MOUSEWHEEL)
        return m_ScrollBar.HandleMouse(msg, x, y, wParam);
    if (msg == WM_MOUSEMOVE || msg == WM_LBUTTONUP)
    {
        // Mouse capture: a drag that began on the bar stays with it.
        m_ScrollBar.HandleMouse(msg, x, y, wParam);
        return true;
    }
    if (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONDBLCLK)
        return false;
    // Tested before the rows because the bar lies inside the list's rectangle and RowAt looks only
    // at y.
    if (m_ScrollBar.Contains(x, y))
        return m_ScrollBar.HandleMouse(msg, x, y, wParam);
    const int row = RowAt(y);
    if (row >= 0)
    {
        // A single click selects without an event; only a double click on a row fires one. A click
        // on empty space keeps the selection.
        m_nSelected = row;
        if (msg == WM_LBUTTONDBLCLK)
            Fire(GUI_EVENT_ITEM);
    }
    return true;
}

bool CGUIListBox::HandleKeyboard(UINT msg, WPARAM wParam)
{
    if (msg != WM_KEYDOWN)
        return false;
    UpdateScrollRange();
    switch (wParam)
    {
    // Enter on a selected item fires the same event as a double click.
    case VK_RETURN:
        if (m_nSelected >= 0 && m_nSelected < m_Items.count)
            Fire(GUI_EVENT_ITEM);
        return true;
    case VK_UP:
    case VK_DOWN:
    {
        // With no items the clamp below would have an upper bound of -1, under its lower one.
        if (m_Items.count == 0)
            return true;
        const int step = wParam == VK_UP ? -1 : 1;
        // With nothing selected, either key picks the first item. At the ends the selection stays
        // put instead of wrapping.
        m_nSelected = std::clamp(m_nSelected < 0 ? 0 : m_nSelected + step, 0, m_Items.count - 1);
        // Keep the selection in view.
        if (m_nSelected < m_ScrollBar.m_nPosition)
            m_ScrollBar.SetPosition(m_nSelected);
        else if (m_nSelected >= m_ScrollBar.m_nPosition + VisibleRows())
            m_ScrollBar.SetPosition(m_nSelected - VisibleRows() + 1);
        return true;
    }
    default:
        return false;
    }
}
