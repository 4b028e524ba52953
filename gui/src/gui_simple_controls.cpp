// The simple controls: button, label, check box and progress bar.
#include "GUIControls.h"
#include "GUIDialog.h"
#include "gui_painter.h"

#include "crtsecure.h"

#include <algorithm>
#include <cstdint>

namespace
{
// Null becomes an empty text. _TRUNCATE cuts a longer one to 259 characters and the terminator
// instead of treating it as an error. The caller's buffer is not needed afterwards.
void CopyText(wchar_t (&dst)[260], const wchar_t* text)
{
    wcsncpy_s(dst, 260, text ? text : L"", _TRUNCATE);
}
} // namespace

// ---- button ----

CGUIButton* CGUIButton::CreateNew(CGUIDialog* dialog)
{
    return new CGUIButton(dialog);
}

void CGUIButton::Init(float x, float y, float width, float height, const wchar_t* text, unsigned long colour,
                      const wchar_t* font)
{
    SetGeometry(x, y, width, height);
    SetLook(D3DCOLOR(colour), font);
    CopyText(m_szText, text);
}

void CGUIButton::Render(CGUIPainter& painter, int originX, int originY)
{
    const RECT r = Translated(GetRect(), originX, originY);
    // The pressed look wins over hover, and it stays while the pointer is dragged off with the
    // button held.
    const D3DCOLOR face =
        m_bPressed ? GUIColours::kFacePressed : (m_bHover ? GUIColours::kFaceHover : GUIColours::kFace);
    painter.Panel(r, face, GUIColours::kEdge);
    painter.Text(r, m_szText, -1, DT_CENTER | DT_VCENTER | DT_SINGLELINE, m_Colour, m_szFont, m_nTextSize);
}

bool CGUIButton::HandleMouse(UINT msg, int x, int y, WPARAM)
{
    switch (msg)
    {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // A double click's second press counts as a press too, so quick clicks are not lost.
        m_bPressed = true;
        return true;
    case WM_MOUSEMOVE:
        // The press is kept while the pointer wanders off, so coming back before the release still
        // clicks.
        return true;
    case WM_LBUTTONUP:
    {
        const bool click = m_bPressed && Contains(x, y);
        // Cleared before Fire, so the button is already at rest when the host's callback runs.
        m_bPressed = false;
        if (click)
            Fire(GUI_EVENT_ACTION);
        return true;
    }
    default:
        return false;
    }
}

// ---- label ----

CGUILabel* CGUILabel::CreateNew(CGUIDialog* dialog)
{
    return new CGUILabel(dialog);
}

void CGUILabel::Init(float x, float y, float width, float height, const wchar_t* text, unsigned long colour,
                     const wchar_t* font)
{
    SetGeometry(x, y, width, height);
    SetLook(D3DCOLOR(colour), font);
    CopyText(m_szText, text);
}

void CGUILabel::SetText(const wchar_t* text)
{
    // Replaces the text only; position, colour and font stay as Init set them.
    CopyText(m_szText, text);
}

void CGUILabel::Render(CGUIPainter& painter, int originX, int originY)
{
    const RECT r = Translated(GetRect(), originX, originY);
    painter.Text(r, m_szText, -1, DT_LEFT | DT_VCENTER | DT_SINGLELINE, m_Colour, m_szFont, m_nTextSize);
}

// ---- check box ----

CGUICheckBox* CGUICheckBox::CreateNew(CGUIDialog* dialog)
{
    return new CGUICheckBox(dialog);
}

void CGUICheckBox::Init(float x, float y, float width, float height, const wchar_t* text,
                        unsigned long colour, const wchar_t* font)
{
    SetGeometry(x, y, width, height);
    SetLook(D3DCOLOR(colour), font);
    CopyText(m_szText, text);
}

void CGUICheckBox::Render(CGUIPainter& painter, int originX, int originY)
{
    const RECT r = Translated(GetRect(), originX, originY);
    // The box is at most 14 pixels high and centred: in a control 20 high it starts 3 pixels down.
    const int side = std::min<int>(r.bottom - r.top, 14);
    const int top = r.top + (r.bottom - r.top - side) / 2;
    const RECT box{r.left, top, r.left + side, top + side};
    painter.Panel(box, m_bHover ? GUIColours::kFaceHover : GUIColours::kField, GUIColours::kEdge);
    if (m_bChecked)
        painter.FillRect(box.left + 3, box.top + 3, side - 6, side - 6, GUIColours::kMark);
    // The text starts 5 pixels to the right of the box, and clicks on it count as well, since
    // HandleMouse tests the whole control.
    const RECT text{box.right + 5, r.top, r.right, r.bottom};
    painter.Text(text, m_szText, -1, DT_LEFT | DT_VCENTER | DT_SINGLELINE, m_Colour, m_szFont, m_nTextSize);
}

bool CGUICheckBox::HandleMouse(UINT msg, int x, int y, WPARAM)
{
    // No press is recorded: the manager passes a release only to the control that holds the
    // capture, so a release that arrives here belongs to an earlier press.
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_MOUSEMOVE)
        return true;
    if (msg != WM_LBUTTONUP)
        return false;
    if (Contains(x, y))
    {
        // Changed before Fire, so the host's callback already sees the new state.
        m_bChecked = !m_bChecked;
        Fire(GUI_EVENT_ACTION);
    }
    return true;
}

// ---- progress bar ----

CGUIProgressBar* CGUIProgressBar::CreateNew(CGUIDialog* dialog)
{
    return new CGUIProgressBar(dialog);
}

void CGUIProgressBar::Init(float x, float y, float width, float height, int maximum)
{
    SetGeometry(x, y, width, height);
    // At least 1, because Render divides by it.
    m_nMax = maximum > 0 ? maximum : 1;
    m_nPosition = 0;
}

void CGUIProgressBar::SetPosition(int position)
{
    // Clamped to 0 and m_nMax, which keeps the filled part inside the frame. No event is fired.
    m_nPosition = position < 0 ? 0 : (position > m_nMax ? m_nMax : position);
}

void CGUIProgressBar::Render(CGUIPainter& painter, int originX, int originY)
{
    const RECT r = Translated(GetRect(), originX, originY);
    painter.Panel(r, GUIColours::kField, GUIColours::kEdge);
    // Two pixels on each side: the outline and a gap.
    const int inner = r.right - r.left - 4;
    // Multiplied in 64 bits before dividing, so large positions do not overflow. With 100 pixels
    // inside, position 3 of 8 fills 300 / 8 = 37.
    const int filled = int(int64_t(inner) * m_nPosition / m_nMax);
    painter.FillRect(r.left + 2, r.top + 2, filled, r.bottom - r.top - 4, GUIColours::kProgress);
}
