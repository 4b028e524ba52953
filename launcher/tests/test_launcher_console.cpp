// The Console dialog and the launcher's commands: completion, history,
// replies, a failed "connect", and messages dispatched while a map loads.
#include "launcher_test_support.h"

#include "GUIControls.h"
#include "console_history.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(LauncherConsole, HistoryKeepsEachLineOnceAndWalksFromBothEnds)
{
    CConsoleHistory h;
    EXPECT_EQ(h.Up(), nullptr);
    for (const wchar_t* line : {L"one", L"two", L"three", L"two"})
        h.Add(line);
    ASSERT_EQ(h.Size(), 3u);
    EXPECT_STREQ(h.Entry(2), L"two");
    // Up from the end starts at the oldest and walks to newer ones; from
    // the newest it wraps to the oldest.
    std::vector<std::wstring> up;
    for (int i = 0; i < 4; ++i)
        up.push_back(h.Up());
    EXPECT_EQ(up, (std::vector<std::wstring>{L"one", L"three", L"two", L"one"}));
    // Down from the oldest goes to the newest, then to older ones.
    std::vector<std::wstring> down;
    for (int i = 0; i < 3; ++i)
        down.push_back(h.Down());
    EXPECT_EQ(down, (std::vector<std::wstring>{L"two", L"three", L"one"}));
    h.Add(L"four");
    EXPECT_STREQ(h.Down(), L"four");
    // A line longer than an entry is cut, terminated.
    h.Add(std::wstring(400, L'x').c_str());
    EXPECT_EQ(std::wcslen(h.Entry(h.Size() - 1)), CConsoleHistory::kEntryLength - 1);
}

TEST(LauncherConsole, ConnectBuildsATerminatedHostString)
{
    // An argument past the buffer is cut and terminated, never at half a
    // character.
    char out[260];
    std::memset(out, 'x', sizeof(out));
    NarrowArgument(std::wstring(300, L'a').c_str(), out);
    EXPECT_EQ(std::strlen(out), 259u);
    NarrowArgument(std::wstring(200, L'\u0142').c_str(), out); // two bytes each
    EXPECT_EQ(std::strlen(out), 258u);
    NarrowArgument(L"127.0.0.1", out);
    EXPECT_STREQ(out, "127.0.0.1");
    NarrowArgument(nullptr, out);
    EXPECT_STREQ(out, "");
}

TEST(LauncherConsole, TheConsoleCompletesRunsAndRecallsLinesAndReportsAFailedConnection)
{
    LauncherSession s;
    ASSERT_TRUE(s.Started());
    ASSERT_TRUE(s.Settle());
    auto* input = MenuControl<CGUIComboBox>(g_Menus.dlgConsole, g_Menus.idConsoleInput);
    auto* memo = MenuControl<CGUIMemo>(g_Menus.dlgConsole, g_Menus.idConsoleMemo);
    ASSERT_TRUE(input && memo);

    // Typing offers every console input whose name begins with the text.
    PostMessageW(g_Launcher.hWnd, WM_CHAR, 0x60, 0);
    for (const wchar_t c : std::wstring(L"ma"))
        PostMessageW(g_Launcher.hWnd, WM_CHAR, WPARAM(c), 0);
    ASSERT_TRUE(s.Settle());
    EXPECT_TRUE(MenuDialog(g_Menus.dlgConsole)->IsVisible());
    ASSERT_GE(input->m_Items.count, 1);
    bool map = false;
    for (int i = 0; i < input->m_Items.count; ++i)
    {
        EXPECT_EQ(std::wcsncmp(input->m_Items.data[i], L"ma", 2), 0);
        map = map || std::wcscmp(input->m_Items.data[i], L"map") == 0;
    }
    EXPECT_TRUE(map);
    PostMessageW(g_Launcher.hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    for (int i = 0; i < 2; ++i)
        PostMessageW(g_Launcher.hWnd, WM_KEYDOWN, VK_BACK, 0);
    ASSERT_TRUE(s.Settle());

    // Replies: a missing argument, an unknown command.
    s.EnterConsoleLine(L"map");
    s.EnterConsoleLine(L"frobnicate");
    std::vector<std::wstring> lines;
    for (size_t i = 0; i < memo->GetLineCount(); ++i)
        lines.push_back(memo->GetLine(i));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], L"] map");
    EXPECT_EQ(lines[1].rfind(L"map: give the map file's path", 0), 0u);
    EXPECT_EQ(lines[2], L"] frobnicate");
    EXPECT_EQ(lines[3], L"Unknown command");
    EXPECT_FALSE(g_Launcher.bGameRunning);

    // Up recalls the oldest line first, Down the newest.
    PostMessageW(g_Launcher.hWnd, WM_KEYDOWN, VK_UP, 0);
    ASSERT_TRUE(s.Settle());
    EXPECT_STREQ(input->m_Edit.m_szText, L"map");
    PostMessageW(g_Launcher.hWnd, WM_KEYDOWN, VK_DOWN, 0);
    ASSERT_TRUE(s.Settle());
    EXPECT_STREQ(input->m_Edit.m_szText, L"frobnicate");
    input->m_Edit.ClearText();

    // A host that cannot be found: the engine fails the join, the launcher
    // says so and stays in the menus with the music on.
    const int stream = g_Launcher.nMusicStream;
    s.EnterConsoleLine((L"connect " + std::wstring(300, L'a')).c_str());
    EXPECT_FALSE(g_Launcher.bGameRunning);
    EXPECT_TRUE(g_Launcher.bShowMenu);
    EXPECT_FALSE(MenuDialog(g_Menus.dlgLoading)->IsVisible());
    EXPECT_TRUE(g_Menus.pGUI->MessageBoxDialog()->IsVisible());
    EXPECT_EQ(g_Launcher.nMusicStream, stream);
}

TEST(LauncherConsole, MessagesDispatchedDuringAMapLoadCannotStartEndOrRestartAGame)
{
    LauncherSession s;
    ASSERT_TRUE(s.Started());
    ASSERT_TRUE(s.Settle());
    // The Load Map dialog open with the test map chosen.
    message play{g_Menus.idPlay, GUI_EVENT_ACTION, 0, 0};
    GuiEvent(&play);
    auto* list = MenuControl<CGUIListBox>(g_Menus.dlgLoadMap, g_Menus.idMapList);
    for (int i = 0; i < list->m_Items.count; ++i)
        if (std::wcscmp(list->m_Items.data[i], L"test") == 0)
            list->m_nSelected = i;
    ASSERT_GE(list->m_nSelected, 0);
    const RECT d = MenuDialog(g_Menus.dlgLoadMap)->GetRect();
    const RECT b = MenuDialog(g_Menus.dlgLoadMap)->GetControl(g_Menus.idLoad)->GetRect();
    const LPARAM load = MAKELPARAM(d.left + (b.left + b.right) / 2, d.top + (b.top + b.bottom) / 2);
    // Waiting when the load begins, each taken by one progress report: a
    // click on Load (a second game), Escape, and the window's close button.
    PostMessageW(g_Launcher.hWnd, WM_MOUSEMOVE, 0, load);
    PostMessageW(g_Launcher.hWnd, WM_LBUTTONDOWN, MK_LBUTTON, load);
    PostMessageW(g_Launcher.hWnd, WM_LBUTTONUP, 0, load);
    PostMessageW(g_Launcher.hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(g_Launcher.hWnd, WM_CLOSE, 0, 0);
    StartMap("maps/test.mapa");

    EXPECT_EQ(g_Launcher.nGamesStarted, 1);
    EXPECT_TRUE(g_Launcher.bGameRunning);
    EXPECT_FALSE(g_Launcher.bShowMenu);
    EXPECT_FALSE(g_Launcher.bLoading);
    EXPECT_NE(s.Engine2()->FindEntityByName("lamp1", nullptr), nullptr);
    // The window stays until the load is over; the close ends the loop then.
    EXPECT_TRUE(IsWindow(g_Launcher.hWnd));
    EXPECT_FALSE(s.Turns(20));
    EXPECT_TRUE(s.Quit());
    EXPECT_EQ(g_Launcher.nGamesStarted, 1);
}
