// The one-line text field of an input combo box.
#include "GUIControls.h"
#include "gui_painter.h"

#include "crtsecure.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

void CGUIEdit::SetText(const wchar_t* text, bool)
{
    wcsncpy_s(m_szText, kMaxText, text ? text : L"", _TRUNCATE);
    m_nCaret = int(std::wcslen(m_szText));
}

void CGUIEdit::ClearText()
{
    m_szText[0] = 0;
    m_nCaret = 0;
}

// Returns whether the text changed; *used separately says whether the key was consumed. Caret keys
// and Backspace at the start give false with *used true.
bool CGUIEdit::HandleKeyboard(UINT msg, WPARAM wParam, bool* used)
{
    const int length = int(std::wcslen(m_szText));
    // Text may have been shortened since the last key; a caret past its end would make the move
    // lengths below wrong.
    m_nCaret = std::clamp(m_nCaret, 0, length);
    *used = true;
    if (msg == WM_CHAR)
    {
        // A printable character that finds the field full is consumed without effect, as one place
        // is kept for the terminator.
        const wchar_t c = wchar_t(wParam);
        // Control characters (Enter, Backspace, Escape...) come as keys.
        if (c < 32 || c == 127 || length + 1 >= kMaxText)
        {
            *used = c >= 32 && c != 127;
            return false;
        }
        // The + 1 moves the terminator too. Typing c into "abd" with the caret at 2 moves two
        // elements and gives "abcd", caret 3.
        std::wmemmove(m_szText + m_nCaret + 1, m_szText + m_nCaret, size_t(length - m_nCaret + 1));
        m_szText[m_nCaret++] = c;
        return true;
    }
    if (msg != WM_KEYDOWN)
    {
        *used = false;
        return false;
    }
    switch (wParam)
    {
    case VK_LEFT:
        m_nCaret = std::max(0, m_nCaret - 1);
        return false;
    case VK_RIGHT:
        m_nCaret = std::min(length, m_nCaret + 1);
        return false;
    case VK_HOME:
        m_nCaret = 0;
        return false;
    case VK_END:
        m_nCaret = length;
        return false;
    case VK_BACK:
        if (m_nCaret == 0)
            return false;
        std::wmemmove(m_szText + m_nCaret - 1, m_szText + m_nCaret, size_t(length - m_nCaret + 1));
        --m_nCaret;
        return true;
    case VK_DELETE:
        if (m_nCaret >= length)
            return false;
        // Here the tail starts one past the caret, so length - caret already covers the
        // terminator: "abc" at 1 moves two elements and becomes "ac".
        std::wmemmove(m_szText + m_nCaret, m_szText + m_nCaret + 1, size_t(length - m_nCaret));
        return true;
    default:
        *used = false;
        return false;
    }
}

void CGUIEdit::Render(CGUIPainter& painter, const RECT& rect, D3DCOLOR colour, const wchar_t* font, int size,
                      bool focused, float time) const
{
    const int length = int(std::wcslen(m_szText));
    const int caret = std::clamp(m_nCaret, 0, length);
    const int width = int(rect.right - rect.left);
    // Drop leading characters until the caret fits.
    int first = 0;
    // Only the text up to the caret is measured; the 2 pixels spared leave room for the caret
    // line.
    while (first < caret && painter.TextWidth(m_szText + first, caret - first, font, size) > width - 2)
        ++first;
    painter.Text(rect, m_szText + first, -1, DT_LEFT | DT_VCENTER | DT_SINGLELINE, colour, font, size);
    // The caret shows for the first half of each second: drawn at 3.2, hidden at 3.7.
    if (!focused || std::fmod(time, 1.0f) >= 0.5f)
        return;
    const int x = int(rect.left) + painter.TextWidth(m_szText + first, caret - first, font, size);
    const int line = painter.LineHeight(font, size);
    const int top = int(rect.top) + (int(rect.bottom - rect.top) - line) / 2;
    painter.FillRect(x, top, 1, line, colour);
}
