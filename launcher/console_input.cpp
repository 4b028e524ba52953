// The Console dialog's command line: completion over the console's inputs,
// running a line, and walking the history with the Up and Down keys.
#include "launcher_state.h"

#include "CConsole.h"
#include "GUIControls.h"

#include <cwchar>

namespace
{
CGUIComboBox* Input()
{
    return MenuControl<CGUIComboBox>(g_Menus.dlgConsole, g_Menus.idConsoleInput);
}

CGUIMemo* Memo()
{
    return MenuControl<CGUIMemo>(g_Menus.dlgConsole, g_Menus.idConsoleMemo);
}
} // namespace

void CompleteConsoleLine()
{
    CGUIComboBox* input = Input();
    CConsole* console = CConsole::getConsole();
    if (!input || !console)
        return;
    const wchar_t* text = input->m_Edit.m_szText;
    const size_t length = std::wcslen(text);
    input->m_Items.SetSize(0);
    CBaseConsoleInput* const* inputs = console->getConsoleInputs();
    for (int i = 0; i < console->getNbConsoleInputs(); ++i)
        if (inputs[i] && std::wcsncmp(inputs[i]->getName(), text, length) == 0)
            input->AddItem(inputs[i]->getName(), -1);
}

void RunConsoleLine()
{
    CGUIComboBox* input = Input();
    CGUIMemo* memo = Memo();
    if (!input || !memo)
        return;
    // The line is copied first: the command may change the field (a nested
    // message during a map load).
    wchar_t line[CGUIEdit::kMaxText];
    std::wmemcpy(line, input->m_Edit.m_szText, CGUIEdit::kMaxText);
    line[CGUIEdit::kMaxText - 1] = 0;
    memo->AddText(L"] ", false);
    memo->AddText(line, false);
    memo->AddText(L"\n", false);
    if (CConsole* console = CConsole::getConsole())
        if (const wchar_t* reply = console->Parse(line))
            memo->AddText(reply, false);
    g_ConsoleHistory.Add(line);
    input->m_Edit.ClearText();
}

void NavigateHistory(bool up)
{
    CGUIDialog* console = MenuDialog(g_Menus.dlgConsole);
    CGUIComboBox* input = Input();
    if (!g_Launcher.bShowMenu || !console || !console->IsVisible() || !input || g_ConsoleHistory.Empty())
        return;
    const wchar_t* entry = up ? g_ConsoleHistory.Up() : g_ConsoleHistory.Down();
    input->m_Edit.SetText(entry, false);
}
