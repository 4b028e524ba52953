// The launcher in-process on SDL's offscreen driver and a Mesa device:
// start-up on its menu, a map run from the console, frames, the window's
// keys, and the end through "exit".
#include "launcher_test_support.h"

#include "CBaseEntity.h"
#include "GUIControls.h"
#include "GUIColours.h"

#include <gtest/gtest.h>

namespace
{
// The main dialog's caption bar, in the back buffer.
constexpr RECT kMainCaption{80, 72, 400, 88};
} // namespace

TEST(LauncherSession, StartsOnItsMenuRunsAMapFromTheConsoleAndEndsThroughExit)
{
    LauncherSession s;
    ASSERT_TRUE(s.Started());
    ASSERT_TRUE(s.Settle());
    // Start-up state: the menu, no game, the window's client area the back
    // buffer's size, the formats the layer offers best.
    EXPECT_TRUE(g_Launcher.bShowMenu);
    EXPECT_FALSE(g_Launcher.bGameRunning);
    EXPECT_EQ(g_Launcher.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(g_Launcher.DepthStencilFormat, D3DFMT_D24S8);
    RECT client{};
    GetClientRect(g_Launcher.hWnd, &client);
    EXPECT_EQ(client.right, 1100);
    EXPECT_EQ(client.bottom, 652);
    ASSERT_NE(MenuDialog(g_Menus.dlgMain), nullptr);
    EXPECT_TRUE(MenuDialog(g_Menus.dlgMain)->IsVisible());
    EXPECT_FALSE(MenuDialog(g_Menus.dlgConsole)->IsVisible());

    // The menu is drawn over the launcher's own screen.
    const std::vector<uint32_t> menu = ReadLauncherFrame();
    ASSERT_EQ(menu.size(), 1100u * 652u);
    EXPECT_GT(CountColour(menu, 1100, kMainCaption, GUIColours::kCaptionBar, 12), 2000);

    // "map" from the console: a hosted game of the test map runs frames.
    s.EnterConsoleLine(L"map maps/test.mapa");
    ASSERT_TRUE(g_Launcher.bGameRunning);
    EXPECT_TRUE(g_Launcher.bHostedGame);
    EXPECT_FALSE(g_Launcher.bShowMenu);
    ASSERT_NE(s.Engine2(), nullptr);
    EXPECT_NE(s.Engine2()->FindEntityByName("lamp1", nullptr), nullptr);
    EXPECT_NE(s.Engine2()->GetPhysics(), nullptr);
    const uint64_t frames = g_Launcher.nGameFrames;
    ASSERT_TRUE(s.Turns(20));
    EXPECT_GE(g_Launcher.nGameFrames, frames + 20);
    // The console shows the line entered; the history holds it.
    ASSERT_EQ(g_ConsoleHistory.Size(), 1u);
    EXPECT_STREQ(g_ConsoleHistory.Entry(0), L"map maps/test.mapa");
    auto* memo = MenuControl<CGUIMemo>(g_Menus.dlgConsole, g_Menus.idConsoleMemo);
    ASSERT_NE(memo, nullptr);
    EXPECT_STREQ(memo->GetLine(0), L"] map maps/test.mapa");

    // "exit" ends the loop with 0; shutdown leaves nothing holding the device.
    s.EnterConsoleLine(L"exit");
    EXPECT_TRUE(s.Quit());
    EXPECT_EQ(s.ExitCode(), 0);
    s.Stop();
    EXPECT_EQ(g_Launcher.nDeviceRefsAtShutdown, 0u);
    EXPECT_EQ(g_Launcher.pEngine, nullptr);
}
