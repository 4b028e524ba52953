// The device: loss and recovery while a game runs, the reset for new video
// settings (Apply), and what the Video dialog offers.
#include "launcher_test_support.h"

#include "GUIControls.h"
#include "gamepath.h"
#include "settings_file.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <set>
#include <string>

namespace
{
// An event as the toolkit reports it.
void Fire(int control, int code)
{
    message event{control, code, 0, 0};
    GuiEvent(&event);
}

bool SettingsFileExists()
{
    return std::filesystem::exists(std::filesystem::path(GetGameRootA()) / "engine/scripts/settings.txt");
}

// Chooses an entry of the resolution list as the drop list does.
void ChooseResolution(const wchar_t* text)
{
    auto* list = MenuControl<CGUIComboBox>(g_Menus.dlgVideo, g_Menus.idResolution);
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < list->m_Items.count; ++i)
        if (std::wcscmp(list->m_Items.data[i], text) == 0)
            list->m_nSelected = i;
    ASSERT_GE(list->m_nSelected, 0) << "no such resolution";
    Fire(g_Menus.idResolution, GUI_EVENT_CHANGED);
}

D3DSURFACE_DESC BackBufferDesc()
{
    IDirect3DSurface9* back = nullptr;
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(g_Launcher.pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
    {
        back->GetDesc(&desc);
        back->Release();
    }
    return desc;
}
} // namespace

TEST(LauncherDevice, ALostDeviceIsRecoveredWhileAGameRuns)
{
    LauncherSession s;
    ASSERT_TRUE(s.Started());
    s.EnterConsoleLine(L"map maps/test.mapa");
    ASSERT_TRUE(g_Launcher.bGameRunning);
    ASSERT_EQ(D3D9ForceDeviceLost(g_Launcher.pd3dDevice), D3D_OK);
    ASSERT_TRUE(s.TurnsUntil([] { return g_Launcher.bDeviceLost; }));
    // The turns that follow poll the device, reset it and go on.
    ASSERT_TRUE(s.TurnsUntil([] { return !g_Launcher.bDeviceLost; }));
    const uint64_t frames = g_Launcher.nFramesPresented, gameFrames = g_Launcher.nGameFrames;
    ASSERT_TRUE(s.Turns(10));
    EXPECT_GT(g_Launcher.nFramesPresented, frames);
    EXPECT_GT(g_Launcher.nGameFrames, gameFrames);
    EXPECT_NE(g_DeviceResources.pOverlay, nullptr);
    EXPECT_NE(g_DeviceResources.pCaptionFont, nullptr);
    EXPECT_TRUE(g_Launcher.bGameRunning);
}

TEST(LauncherDevice, TheBackgroundIsLoadedAgainFromThePathItWasFirstLoadedFrom)
{
    LauncherSession s;
    ASSERT_TRUE(s.Started());
    ASSERT_NE(g_DeviceResources.background, nullptr);
    const std::wstring first = g_Launcher.szBackgroundPath;
    ASSERT_EQ(D3D9ForceDeviceLost(g_Launcher.pd3dDevice), D3D_OK);
    ASSERT_TRUE(s.TurnsUntil([] { return g_Launcher.bDeviceLost; }));
    ASSERT_TRUE(s.TurnsUntil([] { return !g_Launcher.bDeviceLost; }));
    EXPECT_NE(g_DeviceResources.background, nullptr);
    EXPECT_EQ(first, g_Launcher.szBackgroundPath);
}

TEST(LauncherDevice, AFailedResetInTheRecoveryIsNotTakenForSuccess)
{
    LauncherSession s;
    ASSERT_TRUE(s.Started());
    ASSERT_TRUE(s.Settle());
    // A default-pool resource held elsewhere makes Reset fail.
    IDirect3DTexture9* held = nullptr;
    ASSERT_EQ(
        g_Launcher.pd3dDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &held, nullptr),
        D3D_OK);
    ASSERT_EQ(D3D9ForceDeviceLost(g_Launcher.pd3dDevice), D3D_OK);
    ASSERT_TRUE(s.TurnsUntil([] { return g_Launcher.bDeviceLost; }));
    const uint64_t frames = g_Launcher.nFramesPresented;
    ASSERT_TRUE(s.Turns(6));
    // Still lost: nothing made on the dead device, nothing drawn.
    EXPECT_TRUE(g_Launcher.bDeviceLost);
    EXPECT_EQ(g_DeviceResources.pOverlay, nullptr);
    EXPECT_EQ(g_DeviceResources.background, nullptr);
    EXPECT_EQ(g_Launcher.nFramesPresented, frames);
    EXPECT_TRUE(frameTimer.IsStopped());
    // Once the resource is gone the next turns recover.
    held->Release();
    ASSERT_TRUE(s.TurnsUntil([] { return !g_Launcher.bDeviceLost; }));
    ASSERT_TRUE(s.Settle());
    EXPECT_NE(g_DeviceResources.pOverlay, nullptr);
    EXPECT_GT(g_Launcher.nFramesPresented, frames);
    EXPECT_FALSE(frameTimer.IsStopped());
}

TEST(LauncherDevice, ApplyResetsTheDeviceWithTheNewSettingsAndSavesThemOnlyWhenVideoChanged)
{
    LauncherSession s;
    ASSERT_TRUE(s.Started());
    ASSERT_TRUE(s.Settle());
    // Without a chosen resolution Apply only says so.
    Fire(g_Menus.idApply, GUI_EVENT_ACTION);
    EXPECT_TRUE(g_Menus.pGUI->MessageBoxDialog()->IsVisible());
    EXPECT_FALSE(SettingsFileExists());

    // The current resolution and nothing else changed: no reset, no file.
    ChooseResolution(L"1024x768");
    g_Launcher.nPendingWidth = g_Settings.nBufferWidth;
    g_Launcher.nPendingHeight = g_Settings.nBufferHeight;
    Fire(g_Menus.idApply, GUI_EVENT_ACTION);
    EXPECT_FALSE(SettingsFileExists());
    // A volume change alone is in force but not saved.
    auto* music = MenuControl<CGUIScrollBar>(g_Menus.dlgAudio, g_Menus.idMusicVolume);
    music->SetPosition(40);
    Fire(g_Menus.idMusicVolume, GUI_EVENT_CHANGED);
    Fire(g_Menus.idApply, GUI_EVENT_ACTION);
    EXPECT_FALSE(SettingsFileExists());

    // A new resolution and HDR: the device is reset at that size and the
    // whole file is written.
    ChooseResolution(L"800x600");
    MenuControl<CGUICheckBox>(g_Menus.dlgVideo, g_Menus.idHdr)->SetChecked(true);
    Fire(g_Menus.idApply, GUI_EVENT_ACTION);
    EXPECT_EQ(g_Settings.nBufferWidth, 800);
    EXPECT_EQ(g_Settings.nBufferHeight, 600);
    EXPECT_TRUE(g_Settings.bHdr);
    EXPECT_EQ(BackBufferDesc().Width, 800u);
    EXPECT_EQ(BackBufferDesc().Height, 600u);

    ASSERT_TRUE(SettingsFileExists());
    EXPECT_EQ(ReadRootFile("engine/scripts/settings.txt"), FormatSettings(g_Settings));
    EXPECT_FLOAT_EQ(g_Settings.fMusicVolume, 0.4f);
    // The frames go on at the new size, the menus kept inside it.
    ASSERT_TRUE(s.Settle());
    EXPECT_NE(g_DeviceResources.pOverlay, nullptr);
    EXPECT_LE(MenuDialog(g_Menus.dlgConsole)->GetRect().right, 800);
    EXPECT_EQ(g_Menus.pGUI->GetWidth(), 800);
}

TEST(LauncherDevice, AfterAResetTheWindowsClientAreaIsStillTheBackBuffer)
{
    LauncherSession s;
    ASSERT_TRUE(s.Started());
    ChooseResolution(L"800x600");
    Fire(g_Menus.idApply, GUI_EVENT_ACTION);
    ASSERT_EQ(BackBufferDesc().Width, 800u);
    // So the mouse meets the menus where they are drawn.
    RECT client{};
    GetClientRect(g_Launcher.hWnd, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
}

TEST(LauncherDevice, TheResolutionListOffersOnlyModesTheDeviceCanUse)
{
    LauncherSession s;
    ASSERT_TRUE(s.Started());
    auto* list = MenuControl<CGUIComboBox>(g_Menus.dlgVideo, g_Menus.idResolution);
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->m_Items.count, 0);
    // Every mode of the adapter in use, in the back buffer's display format.
    std::set<std::wstring> usable;
    IDirect3D9* d3d = g_Launcher.pD3D;
    for (UINT i = 0; i < d3d->GetAdapterModeCount(g_Settings.nAdapter, D3DFMT_X8R8G8B8); ++i)
    {
        D3DDISPLAYMODE mode{};
        ASSERT_EQ(d3d->EnumAdapterModes(g_Settings.nAdapter, D3DFMT_X8R8G8B8, i, &mode), D3D_OK);
        if (int(mode.Width) >= kMinBufferWidth && int(mode.Height) >= kMinBufferHeight)
            usable.insert(std::to_wstring(mode.Width) + L"x" + std::to_wstring(mode.Height));
    }
    std::set<std::wstring> offered;
    int lastWidth = 0;
    for (int i = 0; i < list->m_Items.count; ++i)
    {
        const std::wstring item = list->m_Items.data[i];
        EXPECT_TRUE(usable.count(item))
            << "not a mode of the device: " << std::string(item.begin(), item.end());
        EXPECT_TRUE(offered.insert(item).second) << "offered twice";
        const int width = std::stoi(item);
        EXPECT_GE(width, lastWidth) << "not in order";
        lastWidth = width;
    }
    EXPECT_EQ(offered, usable);
}

TEST(LauncherDevice, VolumeSlidersSetTheVolumesWithFloatDivision)
{
    LauncherSession s;
    ASSERT_TRUE(s.Started());
    auto* music = MenuControl<CGUIScrollBar>(g_Menus.dlgAudio, g_Menus.idMusicVolume);
    auto* effects = MenuControl<CGUIScrollBar>(g_Menus.dlgAudio, g_Menus.idFXVolume);
    ASSERT_TRUE(music && effects);
    // The sliders start at the settings x 100.
    EXPECT_EQ(music->m_nPosition, 15);
    EXPECT_EQ(effects->m_nPosition, 15);
    music->SetPosition(37);
    Fire(g_Menus.idMusicVolume, GUI_EVENT_CHANGED);
    effects->SetPosition(99);
    Fire(g_Menus.idFXVolume, GUI_EVENT_CHANGED);
    EXPECT_FLOAT_EQ(g_Settings.fMusicVolume, 0.37f);
    EXPECT_FLOAT_EQ(g_Settings.fFXVolume, 0.99f);
}
