// The window's keys and the mouse through real SDL events: a key reaching
// the game as raw input, Escape and the console key switching between game
// and menus, the swallowed Alt+F4, the pause key, and a map started by
// clicking through the menus.
#include "launcher_test_support.h"

#include "GUIColours.h"
#include "GUIControls.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace
{
void Press(SDL_Scancode scancode, SDL_Keycode key)
{
    PushKey(true, scancode, key);
    PushKey(false, scancode, key);
}

bool MenuDrawn()
{
    const std::vector<uint32_t> frame = ReadLauncherFrame();
    return frame.size() == 1100u * 652u &&
           CountColour(frame, 1100, RECT{80, 72, 400, 88}, GUIColours::kCaptionBar, 12) > 2000;
}

// The centre of a control of a dialog, in the window's client area.
POINT CentreOf(int dialog, int control)
{
    const RECT d = MenuDialog(dialog)->GetRect();
    const RECT c = MenuDialog(dialog)->GetControl(control)->GetRect();
    return POINT{d.left + (c.left + c.right) / 2, d.top + (c.top + c.bottom) / 2};
}
} // namespace

TEST(LauncherInput, AKeyReachesTheGameAndEscapeAndTheConsoleKeySwitchBetweenGameAndMenus)
{
    LauncherSession s;
    ASSERT_TRUE(s.Started());
    ASSERT_TRUE(s.Settle());
    // Escape without a game does nothing of its own.
    Press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    ASSERT_TRUE(s.Settle());
    EXPECT_TRUE(g_Launcher.bShowMenu);

    s.EnterConsoleLine(L"map maps/test.mapa");
    ASSERT_TRUE(g_Launcher.bGameRunning);
    ASSERT_FALSE(g_Launcher.bShowMenu);
    // The engine registered raw input for the window at its renderer start.
    PushKey(true, SDL_SCANCODE_W, SDLK_w);
    ASSERT_TRUE(s.Settle());
    EXPECT_TRUE(s.Engine2()->IsKeyDown('W'));
    PushKey(false, SDL_SCANCODE_W, SDLK_w);
    ASSERT_TRUE(s.Settle());
    EXPECT_FALSE(s.Engine2()->IsKeyDown('W'));

    // Escape shows the menus over the running game, with the arrow cursor,
    // and again hides them.
    Press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    ASSERT_TRUE(s.Settle());
    EXPECT_TRUE(g_Launcher.bShowMenu);
    EXPECT_TRUE(g_Launcher.bGameRunning);
    EXPECT_NE(g_Launcher.hCursor, nullptr);
    ASSERT_TRUE(s.Settle());
    EXPECT_TRUE(MenuDrawn());
    const uint64_t frames = g_Launcher.nGameFrames;
    Press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    ASSERT_TRUE(s.Settle());
    EXPECT_FALSE(g_Launcher.bShowMenu);
    EXPECT_EQ(g_Launcher.hCursor, nullptr);
    EXPECT_GT(g_Launcher.nGameFrames, frames);

    // The console key shows the menus with the console; pressed again it
    // hides both.
    CGUIDialog* console = MenuDialog(g_Menus.dlgConsole);
    console->SetVisible(false);
    PushText("`");
    ASSERT_TRUE(s.Settle());
    EXPECT_TRUE(g_Launcher.bShowMenu);
    EXPECT_TRUE(console->IsVisible());
    auto* input = MenuControl<CGUIComboBox>(g_Menus.dlgConsole, g_Menus.idConsoleInput);
    EXPECT_STREQ(input->m_Edit.m_szText, L"");
    PushText("`");
    ASSERT_TRUE(s.Settle());
    EXPECT_FALSE(g_Launcher.bShowMenu);
    EXPECT_FALSE(console->IsVisible());

    // Alt+F4 is swallowed; 'P' pauses and resumes the frame timer.
    PostMessageW(g_Launcher.hWnd, WM_SYSKEYDOWN, VK_F4, 1u << 29);
    ASSERT_TRUE(s.Settle());
    EXPECT_TRUE(IsWindow(g_Launcher.hWnd));
    Press(SDL_SCANCODE_P, SDLK_p);
    ASSERT_TRUE(s.Settle());
    EXPECT_TRUE(frameTimer.IsStopped());
    Press(SDL_SCANCODE_P, SDLK_p);
    ASSERT_TRUE(s.Settle());
    EXPECT_FALSE(frameTimer.IsStopped());

    // Closing the window ends the program through the normal shutdown.
    PostMessageW(g_Launcher.hWnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(s.Turns(20));
    EXPECT_TRUE(s.Quit());
}

TEST(LauncherInput, ClickingThroughTheMenusStartsTheTestMap)
{
    LauncherSession s;
    ASSERT_TRUE(s.Started());
    ASSERT_TRUE(s.Settle());
    const POINT play = CentreOf(g_Menus.dlgMain, g_Menus.idPlay);
    PushClick(play.x, play.y);
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(MenuDialog(g_Menus.dlgLoadMap)->IsVisible());

    // Load with nothing chosen says so and starts nothing.
    const POINT load = CentreOf(g_Menus.dlgLoadMap, g_Menus.idLoad);
    PushClick(load.x, load.y);
    ASSERT_TRUE(s.Settle());
    EXPECT_FALSE(g_Launcher.bGameRunning);
    ASSERT_NE(g_Menus.pGUI->MessageBoxDialog(), nullptr);
    EXPECT_TRUE(g_Menus.pGUI->MessageBoxDialog()->IsVisible());
    PostMessageW(g_Launcher.hWnd, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(s.Settle());
    EXPECT_FALSE(g_Menus.pGUI->MessageBoxDialog()->IsVisible());

    // The list shows maps/*.mapa without the extension; a double click on
    // "test" starts maps/test.mapa.
    auto* list = MenuControl<CGUIListBox>(g_Menus.dlgLoadMap, g_Menus.idMapList);
    int row = -1;
    for (int i = 0; i < list->m_Items.count; ++i)
        if (std::wcscmp(list->m_Items.data[i], L"test") == 0)
            row = i;
    ASSERT_GE(row, 0);
    const RECT d = MenuDialog(g_Menus.dlgLoadMap)->GetRect();
    const RECT l = list->GetRect();
    const int rowHeight = 15 + 6;
    const int x = d.left + l.left + 30, y = d.top + l.top + 1 + row * rowHeight + rowHeight / 2;
    PushClick(x, y);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(list->m_nSelected, row);
    PushClick(load.x, load.y);
    ASSERT_TRUE(s.TurnsUntil([] { return g_Launcher.bGameRunning; }));
    EXPECT_TRUE(g_Launcher.bHostedGame);
    EXPECT_NE(s.Engine2()->FindEntityByName("lamp4", nullptr), nullptr);

    // Quitting while the game runs stops it first.
    const POINT exitButton = CentreOf(g_Menus.dlgMain, g_Menus.idExit);
    Press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    ASSERT_TRUE(s.Settle());
    // The Load Map dialog lies over the main one's Exit: a click on the
    // main dialog's free part brings it in front first.
    const RECT main = MenuDialog(g_Menus.dlgMain)->GetRect();
    PushClick(main.right - 20, main.top + 40);
    ASSERT_TRUE(s.Settle());
    PushClick(exitButton.x, exitButton.y);
    EXPECT_TRUE(s.TurnsUntil([&s] { return s.Quit(); }));
    s.Stop();
    EXPECT_FALSE(g_Launcher.bGameRunning);
    EXPECT_EQ(g_Launcher.nDeviceRefsAtShutdown, 0u);
}
