// GUIMessageBox: the toolkit's own message dialog. There is one per
// manager, made on first use and shown again for every message; its OK
// button hides it without reaching the host's callback.
#include "GUIControls.h"
#include "GUIDialog.h"
#include "GUIManager.h"
#include "gui_painter.h"

#include "logging.h"

#include <algorithm>

namespace
{
// This minimum also wins over a window that is narrower.
constexpr int kMinWidth = 240;
constexpr int kHeight = 112;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 24;

// The OK button: its click closes its dialog.
class CMessageBoxButton final : public CGUIButton
{
  public:
    explicit CMessageBoxButton(CGUIDialog* dialog) : CGUIButton(dialog) {}
    bool HandleMouse(UINT msg, int x, int y, WPARAM) override
    {
        // Only the release differs from a plain button: the base class would fire GUI_EVENT_ACTION
        // to the host there, while this one just hides the dialog.
        if (msg != WM_LBUTTONUP)
            return CGUIButton::HandleMouse(msg, x, y, 0);
        // A click needs both the press and the release on the button.
        const bool click = m_bPressed && Contains(x, y);
        m_bPressed = false;
        if (click)
            m_pDialog->SetVisible(false);
        return true;
    }
    bool HandleKeyboard(UINT msg, WPARAM wParam) override
    {
        // Other keys, and WM_CHAR, are reported as not handled.
        if (msg != WM_KEYDOWN || (wParam != VK_RETURN && wParam != VK_ESCAPE && wParam != VK_SPACE))
            return false;
        m_pDialog->SetVisible(false);
        return true;
    }
    bool CanHaveFocus() const override { return true; }
    // Moves the button alone; its size, text and look stay as Init set them.
    void Place(float x, float y)
    {
        m_fX = x;
        m_fY = y;
    }
};

// The dialog's text and button, kept to lay them out again for each message.
class CMessageBoxDialog final : public CGUIDialog
{
  public:
    explicit CMessageBoxDialog(CGUIManager* manager) : CGUIDialog(manager)
    {
        // The controls are made once with provisional geometry, which Show replaces for each
        // message. The manager does not own the dialog yet; MessageBoxDialog adds it.
        m_pText = CGUILabel::CreateNew(this);
        m_pText->Init(12, float(CGUIDialog::kCaptionHeight + 12), 10, 24, L"", 0xFF000000, L"Arial");
        AddControl(m_pText);
        m_pButton = new CMessageBoxButton(this);
        m_pButton->Init(0, 0, kButtonWidth, kButtonHeight, L"OK", 0xFF000000, L"Arial");
        AddControl(m_pButton);
    }

    void Show(const wchar_t* text, const wchar_t* caption)
    {
        CGUIManager* manager = GetManager();
        // Measuring works outside Render. Without a font it gives 0 and the box takes its minimum
        // width.
        const int textWidth =
            manager->Painter().TextWidth(text, -1, L"Arial", CGUIBaseControl::kDefaultTextSize);
        // The 24 is a margin of 12 on each side. In a window 800 wide, a text of 300 gives a box
        // of 324, and a text of 1000 gives 800, so the text is cut.
        const int width =
            std::min(std::max(kMinWidth, textWidth + 24), std::max(kMinWidth, manager->GetWidth()));
        const float x = float((manager->GetWidth() - width) / 2);
        const float y = float((manager->GetHeight() - kHeight) / 2);
        Init(x, y, float(width), float(kHeight), caption, L"Arial");
        m_pText->Init(12, float(CGUIDialog::kCaptionHeight + 12), float(width - 24), 24, text, 0xFF000000,
                      L"Arial");
        // In a box 240 wide the button lands at x = 80, y = 112 - 24 - 12 = 76.
        m_pButton->Place(float((width - kButtonWidth) / 2), float(kHeight - kButtonHeight - 12));
        // With the focus on OK and the dialog in front, where the manager sends keys, Return
        // closes the box without a click.
        SetFocus(m_pButton->GetID());
        SetVisible(true);
        manager->BringToFront(this);
    }

  private:
    CGUILabel* m_pText;
    CMessageBoxButton* m_pButton;
};
} // namespace

CGUIDialog* CGUIManager::MessageBoxDialog()
{
    if (!m_pMessageBox)
    {
        // m_pMessageBox is only a shortcut: AddDialog hands the dialog to the manager's list. It
        // stays hidden until Show has laid it out.
        m_pMessageBox = new CMessageBoxDialog(this);
        AddDialog(m_pMessageBox);
        m_pMessageBox->SetVisible(false);
    }
    return m_pMessageBox;
}

int GUIMessageBox(CGUIManager* manager, const wchar_t* text, const wchar_t* caption)
{
    if (!manager)
        return -1;
    const wchar_t* body = text ? text : L"";
    const wchar_t* title = caption ? caption : L"";
    LogPrintf(LogLevel::Info, "GUIMessageBox: %ls: %ls", title, body);
    // The cast holds because MessageBoxDialog puts nothing but a CMessageBoxDialog there.
    auto* dialog = static_cast<CMessageBoxDialog*>(manager->MessageBoxDialog());
    dialog->Show(body, title);
    // Returns at once, without waiting for OK. The ID is the same for every message, and the text
    // shown before is replaced.
    return dialog->GetID();
}
