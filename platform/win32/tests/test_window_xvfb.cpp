// Real X11 input: the test starts its own Xvfb, makes a window through the
// layer on SDL's x11 driver and drives it with xdotool (XTEST events).
// Skipped where Xvfb or xdotool is not installed.
#include "logging.h"
#include "windows.h"
#include "win32_sdl.h"
#include "xvfb_display.h"

#include <SDL.h>
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <SDL_syswm.h>
#undef None
#undef Bool

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
pid_t g_xvfb = -1;
std::string g_skipReason;
HWND g_hwnd = nullptr;
const char* const kTitle = "win32 layer xvfb test";

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Pumps for up to `seconds`, translating, until `enough` says so.
template <typename F> std::vector<MSG> PumpUntil(double seconds, F enough)
{
    std::vector<MSG> seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    MSG msg;
    while (std::chrono::steady_clock::now() < until && !enough(seen))
    {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            seen.push_back(msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return seen;
}

// Bounded: a test never waits on the desktop for long.
bool Xdotool(const std::string& args)
{
    const std::string cmd = "timeout 10 xdotool " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

long RawDx(const std::vector<MSG>& seen)
{
    long dx = 0;
    for (const MSG& m : seen)
    {
        if (m.message != WM_INPUT)
            continue;
        RAWINPUT raw;
        UINT size = sizeof(raw);
        if (GetRawInputData(reinterpret_cast<HRAWINPUT>(m.lParam), RID_INPUT, &raw, &size,
                            sizeof(RAWINPUTHEADER)) == sizeof(raw) &&
            raw.header.dwType == RIM_TYPEMOUSE)
            dx += raw.data.mouse.lLastX;
    }
    return dx;
}

class X11Window : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        if (!xvfb::Installed("Xvfb") || !xvfb::Installed("xdotool"))
        {
            g_skipReason = "Xvfb or xdotool is not installed";
            return;
        }
        g_xvfb = xvfb::Start();
        if (g_xvfb < 0)
        {
            g_skipReason = "Xvfb did not start";
            return;
        }
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = L"MY_WND_CLASS";
        RegisterClassExW(&wc);
        const std::wstring title(kTitle, kTitle + std::char_traits<char>::length(kTitle));
        g_hwnd = CreateWindowExW(0, L"MY_WND_CLASS", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                 100, 400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        PumpUntil(0.3, [](const std::vector<MSG>&) { return false; });
        // The X window's own id: matching a title depends on the locale.
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!g_hwnd || !SDL_GetWindowWMInfo(Win32GetSDLWindow(g_hwnd), &info) ||
            info.subsystem != SDL_SYSWM_X11 ||
            !Xdotool("windowfocus --sync " + std::to_string(info.info.x11.window)))
            g_skipReason = "the window could not be focused";
        PumpUntil(0.2, [](const std::vector<MSG>&) { return false; });
    }

    static void TearDownTestSuite()
    {
        if (g_hwnd)
            DestroyWindow(g_hwnd);
        xvfb::Stop(g_xvfb);
    }

    void SetUp() override
    {
        if (!g_skipReason.empty())
            GTEST_SKIP() << g_skipReason;
    }
};
} // namespace

TEST_F(X11Window, RealKeysBecomeKeyAndCharacterMessages)
{
    EXPECT_FALSE(Win32IsHeadless());
    ASSERT_TRUE(Xdotool("key a shift+b Left"));
    auto has = [](const std::vector<MSG>& seen, UINT message, WPARAM wParam)
    {
        for (const MSG& m : seen)
            if (m.message == message && m.wParam == wParam)
                return true;
        return false;
    };
    const std::vector<MSG> seen =
        PumpUntil(3.0, [&](const std::vector<MSG>& s) { return has(s, WM_KEYUP, VK_LEFT); });
    EXPECT_TRUE(has(seen, WM_KEYDOWN, 'A'));
    EXPECT_TRUE(has(seen, WM_CHAR, 'a'));
    EXPECT_TRUE(has(seen, WM_KEYDOWN, VK_SHIFT));
    EXPECT_TRUE(has(seen, WM_CHAR, 'B'));
    EXPECT_TRUE(has(seen, WM_KEYDOWN, VK_LEFT));
    EXPECT_TRUE(has(seen, WM_KEYUP, VK_LEFT));
    for (const MSG& m : seen)
    {
        if (m.message == WM_KEYDOWN && m.wParam == VK_LEFT)
        {
            EXPECT_EQ((m.lParam >> 24) & 1, 1);
        }
    }
}

TEST_F(X11Window, CapturedRawMouseKeepsDeltasPastTheScreenEdge)
{
    RAWINPUTDEVICE mouse{HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_MOUSE, RIDEV_NOLEGACY | RIDEV_CAPTUREMOUSE,
                         g_hwnd};
    ASSERT_TRUE(RegisterRawInputDevices(&mouse, 1, sizeof(mouse)));
    EXPECT_TRUE(SDL_GetRelativeMouseMode());
    PumpUntil(0.2, [](const std::vector<MSG>&) { return false; });
    // 4 x 400 px to the right on a 1024-px screen, input pumped in between
    // as a running game does.
    std::vector<MSG> seen;
    for (long i = 1; i <= 4; ++i)
    {
        ASSERT_TRUE(Xdotool("mousemove_relative -- 400 0"));
        const std::vector<MSG> more =
            PumpUntil(1.0, [&](const std::vector<MSG>& s) { return RawDx(seen) + RawDx(s) >= 400 * i; });
        seen.insert(seen.end(), more.begin(), more.end());
    }
    EXPECT_EQ(RawDx(seen), 1600);
    RAWINPUTDEVICE remove{HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_MOUSE, RIDEV_REMOVE, nullptr};
    ASSERT_TRUE(RegisterRawInputDevices(&remove, 1, sizeof(remove)));
    EXPECT_FALSE(SDL_GetRelativeMouseMode());

    // The game's way: raw mouse with legacy messages, cursor hidden.
    RAWINPUTDEVICE sink{HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_MOUSE, RIDEV_INPUTSINK, g_hwnd};
    ASSERT_TRUE(RegisterRawInputDevices(&sink, 1, sizeof(sink)));
    EXPECT_FALSE(SDL_GetRelativeMouseMode()) << "a visible cursor keeps moving";
    const HCURSOR previous = SetCursor(nullptr);
    EXPECT_TRUE(SDL_GetRelativeMouseMode());
    SetCursor(previous);
    EXPECT_FALSE(SDL_GetRelativeMouseMode());
    ASSERT_TRUE(RegisterRawInputDevices(&remove, 1, sizeof(remove)));
}

// Xlib ends the process on any protocol error unless told otherwise; an
// error about a window that is already gone is logged and the program goes
// on.
TEST_F(X11Window, AProtocolErrorIsLoggedAndTheProgramGoesOn)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(Win32GetSDLWindow(g_hwnd), &info));
    const char* const path = "x11_errors.log";
    std::remove(path);
    LogSetFile(path);
    {
        CWin32VideoLock video;
        // No window has this id: BadWindow.
        XMapWindow(info.info.x11.display, 0x7fffff0);
        XSync(info.info.x11.display, False);
    }
    LogSetFile(nullptr);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("X11: "), std::string::npos) << text;
    EXPECT_NE(text.find("resource 0x7fffff0"), std::string::npos) << text;
}
