// Dialogs and the control base: geometry, focus, drawing order and the
// routing of one dialog's input to its controls.
#include "GUIControl.h"
#include "GUIDialog.h"
#include "GUIManager.h"
#include "gui_painter.h"

#include "crtsecure.h"

#include <cmath>

// ---- the control base ----

CGUIBaseControl::CGUIBaseControl(CGUIDialog* dialog) : m_pDialog(dialog) {}

// The default uses no mouse input. HandleButton then skips the capture but still reports the press
// as used, since it landed on a control.
bool CGUIBaseControl::HandleMouse(UINT, int, int, WPARAM)
{
    return false;
}

void CGUIBaseControl::SetTextSize(int pixels)
{
    // A size outside 1 to 200 keeps the previous one. The lists divide by a row height built from
    // this value, so it has to stay positive.
    if (pixels > 0 && pixels <= 200)
        m_nTextSize = pixels;
}

bool CGUIBaseControl::HandleKeyboard(UINT, WPARAM)
{
    return false;
}

bool CGUIBaseControl::GetPopupRect(RECT*) const
{
    // The rectangle is left unset here, so callers must test the result before reading it.
    return false;
}

void CGUIBaseControl::RenderPopup(CGUIPainter&, int, int) {}

RECT CGUIBaseControl::GetRect() const
{
    // Position and size are truncated separately, so the pixel size does not depend on the
    // position: x 10.6 with width 20.6 spans 10 to 30.
    const LONG x = LONG(m_fX), y = LONG(m_fY);
    return RECT{x, y, x + LONG(m_fWidth), y + LONG(m_fHeight)};
}

bool CGUIBaseControl::Contains(int x, int y) const
{
    const RECT r = GetRect();
    // The right and bottom edges are exclusive, so two controls placed edge to edge never both
    // claim a pixel.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void CGUIBaseControl::SetGeometry(float x, float y, float width, float height)
{
    // Infinity and NaN become 0, because GetRect later casts these values to LONG and that cast is
    // undefined for them. Negative sizes become 0 too.
    auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    m_fX = finite(x);
    m_fY = finite(y);
    m_fWidth = finite(width) > 0 ? finite(width) : 0.0f;
    m_fHeight = finite(height) > 0 ? finite(height) : 0.0f;
}

void CGUIBaseControl::SetLook(D3DCOLOR colour, const wchar_t* font)
{
    m_Colour = colour;
    // _TRUNCATE cuts a long face name to 31 characters instead of treating it as an invalid
    // argument.
    wcsncpy_s(m_szFont, 32, font && font[0] ? font : L"Arial", _TRUNCATE);
}

void CGUIBaseControl::Fire(int code, int key, int param)
{
    // The id comes from AddControl; without one the host could not tell which control the event is
    // from, so nothing is sent.
    if (m_nID < 0 || !m_pDialog || !m_pDialog->GetManager())
        return;
    m_pDialog->GetManager()->Fire(m_nID, code, key, param);
}

// ---- dialogs ----

CGUIDialog* CGUIDialog::CreateNew(CGUIManager* manager)
{
    return new CGUIDialog(manager);
}

CGUIDialog::CGUIDialog(CGUIManager* manager) : m_pManager(manager) {}

CGUIDialog::~CGUIDialog() = default;

void CGUIDialog::Init(float x, float y, float width, float height, const wchar_t* caption,
                      const wchar_t* font)
{
    auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    m_fX = std::floor(finite(x));
    m_fY = std::floor(finite(y));
    m_fWidth = finite(width) > 0 ? finite(width) : 0.0f;
    m_fHeight = finite(height) > 0 ? finite(height) : 0.0f;
    SetCaption(caption);
    wcsncpy_s(m_szFont, 32, font && font[0] ? font : L"Arial", _TRUNCATE);
    // Has to come after the size is set, since KeepInside works from both position and size.
    if (m_pManager)
        KeepInside(m_pManager->GetWidth(), m_pManager->GetHeight());
}

void CGUIDialog::SetCaption(const wchar_t* caption)
{
    wcsncpy_s(m_szCaption, 260, caption ? caption : L"", _TRUNCATE);
}

int CGUIDialog::AddControl(CGUIBaseControl* control)
{
    // A control of another dialog is refused because it reaches its manager and its screen
    // position through its own m_pDialog. After a refusal the caller still owns the control.
    if (!control || control->GetDialog() != this || !m_pManager)
        return -1;
    control->m_nID = m_pManager->NewID();
    m_Controls.emplace_back(control);
    return control->m_nID;
}

CGUIBaseControl* CGUIDialog::GetControl(int id) const
{
    for (const auto& c : m_Controls)
        if (c->m_nID == id)
            return c.get();
    return nullptr;
}

void CGUIDialog::SetVisible(bool visible)
{
    m_bVisible = visible;
    // Otherwise a drop list left open would still be open when the dialog is shown again.
    if (!visible)
        ClosePopups(nullptr);
}

void CGUIDialog::SetFocus(int id)
{
    // The loop rewrites the flag on each control, so the old focus is cleared in the same pass. An
    // unknown id, or a control that cannot take focus, leaves none focused.
    m_nFocus = -1;
    for (const auto& c : m_Controls)
    {
        c->m_bFocus = c->m_nID == id && c->CanHaveFocus();
        if (c->m_bFocus)
            m_nFocus = id;
    }
}

CGUIBaseControl* CGUIDialog::GetFocusControl() const
{
    return m_nFocus >= 0 ? GetControl(m_nFocus) : nullptr;
}

RECT CGUIDialog::GetRect() const
{
    const LONG x = LONG(m_fX), y = LONG(m_fY);
    return RECT{x, y, x + LONG(m_fWidth), y + LONG(m_fHeight)};
}

void CGUIDialog::KeepInside(int width, int height)
{
    // An empty area would otherwise drag the dialog to 0, 0 and lose its position.
    if (width <= 0 || height <= 0)
        return;
    // The far edges come first and the zero checks last, so the top-left corner wins when the
    // dialog is too large. In an area 800 wide, a 300 wide dialog at 600 moves to 500; a 1000 wide
    // one gets -200, then 0.
    if (m_fX + m_fWidth > float(width))
        m_fX = float(width) - m_fWidth;
    if (m_fY + m_fHeight > float(height))
        m_fY = float(height) - m_fHeight;
    if (m_fX < 0)
        m_fX = 0;
    if (m_fY < 0)
        m_fY = 0;
}

void CGUIDialog::Render(CGUIPainter& painter)
{
    const RECT r = GetRect();
    painter.Panel(r, GUIColours::kDialogBody, GUIColours::kDialogEdge);
    const RECT bar{r.left + 1, r.top + 1, r.right - 1, r.top + kCaptionHeight};
    painter.FillRect(bar, GUIColours::kCaptionBar);
    const RECT captionText{bar.left + 6, bar.top, bar.right - 4, bar.bottom};
    painter.Text(captionText, m_szCaption, -1, DT_LEFT | DT_VCENTER | DT_SINGLELINE, GUIColours::kCaptionText,
                 m_szFont, kCaptionTextSize);
    // Popups get a second pass after all controls, or a control added later would be drawn over an
    // open list.
    for (const auto& c : m_Controls)
        c->Render(painter, r.left, r.top);
    for (const auto& c : m_Controls)
        c->RenderPopup(painter, r.left, r.top);
}

bool CGUIDialog::Contains(int x, int y) const
{
    const RECT r = GetRect();
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
        return true;
    // A drop list may hang outside the dialog's rectangle, so its area counts as well. Popup
    // rectangles are dialog-relative, hence the subtraction.
    for (const auto& c : m_Controls)
    {
        RECT p;
        if (c->GetPopupRect(&p) && x - r.left >= p.left && x - r.left < p.right && y - r.top >= p.top &&
            y - r.top < p.bottom)
            return true;
    }
    return false;
}

CGUIBaseControl* CGUIDialog::ControlAt(int x, int y) const
{
    const RECT r = GetRect();
    const int dx = x - r.left, dy = y - r.top;
    // Open popups lie over everything else; later controls over earlier ones.
    for (auto it = m_Controls.rbegin(); it != m_Controls.rend(); ++it)
    {
        RECT p;
        if ((*it)->GetPopupRect(&p) && dx >= p.left && dx < p.right && dy >= p.top && dy < p.bottom)
            return it->get();
    }
    // Reverse order matches Render, where later controls are drawn on top.
    for (auto it = m_Controls.rbegin(); it != m_Controls.rend(); ++it)
        if ((*it)->Contains(dx, dy))
            return it->get();
    return nullptr;
}

bool CGUIDialog::HandleButton(UINT msg, int x, int y, WPARAM wParam)
{
    // The hit is found before popups close; closing first would send a click on a drop list to
    // whatever lies beneath it.
    CGUIBaseControl* hit = ControlAt(x, y);
    ClosePopups(hit);
    // A click on bare dialog area counts as used and leaves the focus as it was.
    if (!hit)
        return Contains(x, y);
    // Focus moves before the control handles the press, so a callback fired from there already
    // sees the new focus.
    if (hit->CanHaveFocus())
        SetFocus(hit->m_nID);
    const RECT r = GetRect();
    const bool used = hit->HandleMouse(msg, x - r.left, y - r.top, wParam);
    // Capture lets a drag, such as one on a list's scroll bar, continue after the pointer leaves
    // the control.
    if (used && (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) && m_pManager)
        m_pManager->SetCapture(hit);
    return true;
}

bool CGUIDialog::HandleKeyboard(UINT msg, WPARAM wParam)
{
    CGUIBaseControl* focus = GetFocusControl();
    return focus && focus->HandleKeyboard(msg, wParam);
}

void CGUIDialog::ClosePopups(const CGUIBaseControl* except)
{
    for (const auto& c : m_Controls)
        if (c.get() != except)
            c->ClosePopup();
}
