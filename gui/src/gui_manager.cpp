// The manager: dialog order, message routing, drawing and device events.
#include "GUIManager.h"

#include "GUIControl.h"
#include "GUIDialog.h"
#include "gui_painter.h"

#include "logging.h"

#include <algorithm>

CGUIManager::CGUIManager(GUIEventCallback callback, HICON* cursor, IDirect3D9* d3d, IDirect3DDevice9* device,
                         HWND window, int width, int height)
    : m_pCallback(callback), m_pCursor(cursor), m_pDevice(device), m_hWnd(window),
      m_nWidth(width > 0 ? width : 0), m_nHeight(height > 0 ? height : 0),
      m_pPainter(std::make_unique<CGUIPainter>(device))
{
    (void)d3d;
}

CGUIManager::~CGUIManager()
{
    // OnDestroy lets the painter free its fonts first. The raw pointers in m_Order go next, before
    // clearing m_Dialogs destroys the dialogs they point to.
    OnDestroy();
    m_Order.clear();
    m_Dialogs.clear();
}

int CGUIManager::AddDialog(CGUIDialog* dialog)
{
    // A dialog made for another manager is refused with -1, just as null is. Adding the same
    // dialog twice returns the ID it already has, so it is never held twice.
    if (!dialog || dialog->GetManager() != this)
        return -1;
    for (const auto& d : m_Dialogs)
        if (d.get() == dialog)
            return dialog->GetID();
    dialog->SetID(NewID());
    m_Dialogs.emplace_back(dialog);
    // The end of m_Order is the front of the screen, so a new dialog starts on top.
    m_Order.push_back(dialog);
    return dialog->GetID();
}

CGUIDialog* CGUIManager::GetDialog(int id) const
{
    for (const auto& d : m_Dialogs)
        if (d->GetID() == id)
            return d.get();
    return nullptr;
}

void CGUIManager::BringToFront(int id)
{
    BringToFront(GetDialog(id));
}

void CGUIManager::BringToFront(CGUIDialog* dialog)
{
    auto it = std::find(m_Order.begin(), m_Order.end(), dialog);
    if (it == m_Order.end())
        return;
    // Only the raw pointer moves within m_Order; m_Dialogs keeps its order and its hold on the
    // dialog.
    m_Order.erase(it);
    m_Order.push_back(dialog);
}

void CGUIManager::Fire(int controlID, int code, int key, int param)
{
    if (!m_pCallback)
        return;
    // The event lives on the stack for the length of the call, so a callback that wants to keep it
    // must copy it.
    message event{controlID, code, key, param};
    m_pCallback(&event);
}

CGUIDialog* CGUIManager::DialogAt(int x, int y) const
{
    // Walks from the back of m_Order, the reverse of the drawing order, so where dialogs overlap
    // the one seen on top gets the mouse.
    for (auto it = m_Order.rbegin(); it != m_Order.rend(); ++it)
        if ((*it)->IsVisible() && (*it)->Contains(x, y))
            return *it;
    return nullptr;
}

CGUIDialog* CGUIManager::KeyboardDialog() const
{
    // Keys go to the topmost visible dialog, wherever the mouse is.
    for (auto it = m_Order.rbegin(); it != m_Order.rend(); ++it)
        if ((*it)->IsVisible())
            return *it;
    return nullptr;
}

void CGUIManager::ClosePopups(const CGUIDialog* except)
{
    for (CGUIDialog* d : m_Order)
        if (d != except)
            d->ClosePopups(nullptr);
}

void CGUIManager::TrackHover(int x, int y)
{
    CGUIDialog* dialog = DialogAt(x, y);
    CGUIBaseControl* hover = dialog ? dialog->ControlAt(x, y) : nullptr;
    // At most one control has m_bHover set through here: the old one loses it before the new one
    // gains it, and an unchanged target costs nothing.
    if (hover == m_pHover)
        return;
    if (m_pHover)
        m_pHover->m_bHover = false;
    m_pHover = hover;
    if (m_pHover)
        m_pHover->m_bHover = true;
}

bool CGUIManager::HandleMouse(UINT msg, int x, int y, WPARAM wParam)
{
    // Kept for WM_MOUSEWHEEL, which HandleMessages sends here with the last position.
    m_nMouseX = x;
    m_nMouseY = y;
    if (msg == WM_MOUSEMOVE && m_pCursor && *m_pCursor)
        SetCursor(*m_pCursor);
    if (m_pCapture)
    {
        // The control keeps the mouse until the button goes up, wherever it is.
        CGUIBaseControl* capture = m_pCapture;
        // The capture ends before the control sees the release, so whatever its click sets off
        // already runs without one. The local copy still names the receiver.
        if (msg == WM_LBUTTONUP)
            m_pCapture = nullptr;
        if (msg == WM_MOUSEMOVE || msg == WM_LBUTTONUP)
        {
            // Controls take coordinates relative to their dialog: with the dialog's left edge at
            // 100, a mouse x of 130 arrives as 30. Hover is not updated while a capture lasts.
            const RECT r = capture->GetDialog()->GetRect();
            capture->HandleMouse(msg, x - r.left, y - r.top, wParam);
            return true;
        }
    }
    if (msg == WM_MOUSEMOVE)
    {
        TrackHover(x, y);
        return DialogAt(x, y) != nullptr;
    }
    if (msg == WM_MOUSEWHEEL)
    {
        CGUIDialog* dialog = DialogAt(x, y);
        CGUIBaseControl* control = dialog ? dialog->ControlAt(x, y) : nullptr;
        if (!control)
            return dialog != nullptr;
        // The wheel goes to the control under the pointer, not to the one with the focus.
        const RECT r = dialog->GetRect();
        control->HandleMouse(msg, x - r.left, y - r.top, wParam);
        return true;
    }
    // A release without a capture reaches no control; it only counts as handled when it is over a
    // dialog.
    if (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONDBLCLK)
        return msg == WM_LBUTTONUP && DialogAt(x, y) != nullptr;
    CGUIDialog* dialog = DialogAt(x, y);
    // Popups of the other dialogs close even when the click lands outside every dialog. The
    // clicked dialog is left out and still gets the click itself.
    ClosePopups(dialog);
    if (!dialog)
        return false;
    BringToFront(dialog);
    // Unlike a control's HandleMouse, this takes window coordinates.
    dialog->HandleButton(msg, x, y, wParam);
    return true;
}

bool CGUIManager::HandleMessages(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)window;
    if (m_bDestroyed)
        return false;
    switch (msg)
    {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        return HandleMouse(msg, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), wParam);
    case WM_MOUSEWHEEL:
        // Its lParam is in screen coordinates: the last position seen serves.
        return HandleMouse(msg, m_nMouseX, m_nMouseY, wParam);
    case WM_KEYDOWN:
    case WM_CHAR:
    {
        CGUIDialog* dialog = KeyboardDialog();
        return dialog && dialog->HandleKeyboard(msg, wParam);
    }
    default:
        // WM_COMMAND handed back by the host, and everything else.
        return false;
    }
}

void CGUIManager::Render(float elapsed)
{
    if (m_bDestroyed || !m_pDevice)
        return;
    // Zero, negative and very large steps are left out of the clock: 0.016 is added, 12 is not.
    if (elapsed > 0.0f && elapsed < 10.0f)
        m_fTime += elapsed;
    m_pPainter->Begin();
    // The list may change under a control's Render (it never does today),
    // so draw from a copy.
    const std::vector<CGUIDialog*> order = m_Order;
    for (CGUIDialog* d : order)
        if (d->IsVisible())
            d->Render(*m_pPainter);
    m_pPainter->End();
}

void CGUIManager::OnLost()
{
    // A drag does not survive a lost device; the button may go up before drawing resumes.
    m_pCapture = nullptr;
    if (!m_bDestroyed)
        m_pPainter->OnLost();
}

void CGUIManager::OnReset()
{
    if (m_bDestroyed || !m_pDevice)
        return;
    // The fonts come back first, then the size is read from the new back buffer. If that fails the
    // old size stays, and the dialogs are still kept inside it.
    m_pPainter->OnReset();
    IDirect3DSurface9* back = nullptr;
    if (SUCCEEDED(m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && back)
    {
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(back->GetDesc(&desc)) && desc.Width > 0 && desc.Height > 0)
        {
            m_nWidth = int(desc.Width);
            m_nHeight = int(desc.Height);
        }
        // GetBackBuffer added a reference. Held on to, it would make the next device Reset fail.
        back->Release();
    }
    KeepDialogsInside();
}

void CGUIManager::KeepDialogsInside()
{
    for (const auto& d : m_Dialogs)
        d->KeepInside(m_nWidth, m_nHeight);
}

void CGUIManager::OnDestroy()
{
    // The host may call this before the destructor does, so a second call must do nothing. The
    // dialogs themselves live on until the destructor; messages and drawing stop here.
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    m_pCapture = nullptr;
    m_pHover = nullptr;
    m_pPainter->Release();
    m_pDevice = nullptr;
}
