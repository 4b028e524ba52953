// The memo: read-only lines of text, broken to the memo's width, with a
// vertical scroll bar; new text keeps the view at the end while it was
// there.
#include "GUIControls.h"
#include "GUIDialog.h"
#include "gui_painter.h"

#include <algorithm>

namespace
{
// Taken off the text width at all times, so text does not rewrap when the bar becomes useful.
constexpr int kBarWidth = 16;
constexpr int kPadding = 4;
} // namespace

CGUIMemo* CGUIMemo::CreateNew(CGUIDialog* dialog)
{
    return new CGUIMemo(dialog);
}

CGUIMemo::CGUIMemo(CGUIDialog* dialog) : CGUIBaseControl(dialog), m_ScrollBar(dialog)
{
    // There is always at least one line, which AddText relies on when it calls back().
    m_Lines.emplace_back();
}

void CGUIMemo::Init(float x, float y, float width, float height, unsigned long colour, const wchar_t* font)
{
    SetGeometry(x, y, width, height);
    SetLook(D3DCOLOR(colour), font);
    // The bar lies inside the memo's right edge, in the same dialog coordinates. Its range stays 0
    // to 0 until Wrap has counted the rows.
    m_ScrollBar.Init(m_fX + m_fWidth - kBarWidth, m_fY, kBarWidth, m_fHeight, 0, 0, 0, true);
    m_bRowsDirty = true;
}

void CGUIMemo::AddText(const wchar_t* text, bool newLine)
{
    if (!text)
        return;
    // An empty last line is reused, so asking for a new line after text that ended in a line break
    // leaves no blank line.
    if (newLine && !m_Lines.back().empty())
        m_Lines.emplace_back();
    for (const wchar_t* p = text; *p; ++p)
    {
        // Other control characters are dropped: "ab\r\ncd" becomes the lines "ab" and "cd".
        if (*p == L'\n')
            m_Lines.emplace_back();
        else if (*p == L'\t')
            m_Lines.back() += L' ';
        else if (*p >= 32 && *p != 127)
            m_Lines.back() += *p;
    }
    // The oldest lines go first. The limit counts lines as added, not the rows they wrap to.
    if (m_Lines.size() > kMaxLines)
        m_Lines.erase(m_Lines.begin(), m_Lines.begin() + std::ptrdiff_t(m_Lines.size() - kMaxLines));
    // Wrapping waits for the next Render, which has the painter to measure with, so many calls in
    // a row cost one wrap.
    m_bRowsDirty = true;
}

size_t CGUIMemo::GetLineCount() const
{
    return m_Lines.size();
}

const wchar_t* CGUIMemo::GetLine(size_t index) const
{
    return index < m_Lines.size() ? m_Lines[index].c_str() : nullptr;
}

int CGUIMemo::RowHeight() const
{
    return m_nTextSize + 3;
}

int CGUIMemo::VisibleRows() const
{
    // For a height of 100 and rows of 17 this gives (100 - 8) / 17 = 5. A memo too low for one row
    // still counts one.
    return std::max(1, (int(m_fHeight) - 2 * kPadding) / RowHeight());
}

int CGUIMemo::TextWidth() const
{
    return std::max(1, int(m_fWidth) - kBarWidth - 2 * kPadding);
}

void CGUIMemo::Wrap(CGUIPainter& painter)
{
    const int width = TextWidth();
    if (!m_bRowsDirty && width == m_nWrapWidth)
        return;
    // Must be read before SetRange changes the maximum. An unwrapped memo, at 0 of 0, counts as at
    // the end, so it follows its text from the start.
    const bool atEnd = m_ScrollBar.m_nPosition >= m_ScrollBar.m_nMax;
    m_Rows.clear();
    for (const std::wstring& line : m_Lines)
    {
        size_t start = 0;
        do
        {
            // The longest prefix that fits, broken after a blank where there
            // is one; at least one character per row.
            size_t end = start;
            size_t lastBlank = std::wstring::npos;
            // Measures the row with one more character each time. Without a font the painter
            // measures 0, so each line then stays one row.
            while (end < line.size() && painter.TextWidth(line.c_str() + start, int(end + 1 - start),
                                                          m_szFont, m_nTextSize) <= width)
            {
                if (line[end] == L' ')
                    lastBlank = end;
                ++end;
            }
            // A character wider than the memo is taken anyway, or the loop would never advance.
            if (end == start && end < line.size())
                ++end;
            else if (end < line.size() && lastBlank != std::wstring::npos && lastBlank > start)
                end = lastBlank + 1;
            m_Rows.push_back(line.substr(start, end - start));
            start = end;
        } while (start < line.size());
    }
    // The text ends with a line break: the empty last line takes no row.
    if (m_Rows.size() > 1 && m_Rows.back().empty())
        m_Rows.pop_back();
    m_bRowsDirty = false;
    m_nWrapWidth = width;
    // The position is the index of the first row shown: 12 rows with 5 visible give a maximum of
    // 7.
    m_ScrollBar.SetRange(0, std::max(0, int(m_Rows.size()) - VisibleRows()));
    if (atEnd)
        m_ScrollBar.SetPosition(m_ScrollBar.m_nMax);
}

void CGUIMemo::Render(CGUIPainter& painter, int originX, int originY)
{
    // Has to come first: the rows, the bar's range and its position are all settled here.
    Wrap(painter);
    const RECT r = Translated(GetRect(), originX, originY);
    painter.Panel(r, GUIColours::kField, GUIColours::kEdge);
    const int first = m_ScrollBar.m_nPosition;
    const int rows = VisibleRows();
    for (int i = 0; i < rows && first + i < int(m_Rows.size()); ++i)
    {
        const int top = r.top + kPadding + i * RowHeight();
        const RECT line{r.left + kPadding, top, r.left + kPadding + TextWidth(), top + RowHeight()};
        painter.Text(line, m_Rows[size_t(first + i)].c_str(), -1, DT_LEFT | DT_VCENTER | DT_SINGLELINE,
                     m_Colour, m_szFont, m_nTextSize);
    }
    m_ScrollBar.Render(painter, originX, originY);
}

bool CGUIMemo::HandleMouse(UINT msg, int x, int y, WPARAM wParam)
{
    // Moves and releases go to the bar wherever the pointer is, since a drag may leave it; the
    // wheel works over the text too. Clicks on the text are taken without effect.
    if (msg == WM_MOUSEWHEEL || msg == WM_MOUSEMOVE || msg == WM_LBUTTONUP || m_ScrollBar.Contains(x, y))
        return m_ScrollBar.HandleMouse(msg, x, y, wParam);
    return msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK;
}
