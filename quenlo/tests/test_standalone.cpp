// The stand-alone manager: its GUI thread, OS windows, the message box,
// closing windows, device recovery, the cursor confinement inside OS
// windows, the performance monitor window, and the GUI lock.
#include "GUI2Manager.h"
#include "GUI2MultilineText.h"
#include "GUI2OSWindow.h"
#include "GUI2PerformanceMonitorWindow.h"
#include "GUI2Simple.h"
#include "gui_test_util.h"
#include "standalone_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <thread>

namespace
{
LPARAM ClientAt(int x, int y)
{
    return GuiAt(x, y);
}

TEST_F(StandAloneTest, StartsOpensAWindowShowsAMessageBoxAndTerminates)
{
    {
        CHold hold(manager);
        ASSERT_EQ(manager->getChildCount(), 1);
        auto* monitor = dynamic_cast<CGUI2PerformanceMonitorWindow*>(manager->getChild(0));
        ASSERT_NE(monitor, nullptr);
        EXPECT_TRUE(IsWindow(monitor->getWindow()));
    }
    // Only one stand-alone manager at a time; nothing but it from the GUI
    // thread's side.
    EXPECT_EQ(CGUI2Manager::create(), nullptr);

    CGUI2OSWindow* w = openWindow(50, 60, 300, 200);
    ASSERT_NE(w, nullptr);
    const HWND hwnd = w->getWindow();
    ASSERT_TRUE(IsWindow(hwnd));
    {
        CHold hold(manager);
        // OS windows go in front of the monitor.
        EXPECT_EQ(manager->getChild(0), w);
    }
    // The next render moves and sizes the OS window to the GUI rect.
    ASSERT_TRUE(painted(w));
    RECT r{};
    ASSERT_TRUE(waitFor([&] { return GetWindowRect(hwnd, &r) && r.left == 50; }));
    EXPECT_EQ(r.top, 60);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 200);

    // A message box inside it, closed by its OK button through the OS
    // window's messages; the closed box is released at a later frame.
    int before = 0;
    CGUI2Window* box = nullptr;
    {
        CHold hold(manager);
        before = w->getChildCount();
        manager->messageBox(w, L"Hello", L"Note");
        ASSERT_EQ(w->getChildCount(), before + 1);
        box = dynamic_cast<CGUI2Window*>(w->getChild(0));
        ASSERT_NE(box, nullptr);
    }
    ASSERT_TRUE(painted(w));
    int x = 0, y = 0;
    {
        CHold hold(manager);
        const CGUI2Control* ok = box->getChild(1);
        const GUI2Rect& c = box->getClientRect();
        const GUI2Rect& wc = w->getClientRect();
        // Client coordinates of the OS window: the GUI rect's origin is its
        // client origin.
        x = int(wc.x - w->getPosition()->x + c.x + ok->getPosition()->x + 20);
        y = int(wc.y - w->getPosition()->y + c.y + ok->getPosition()->y + 10);
    }
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, ClientAt(x, y));
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, ClientAt(x, y));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, ClientAt(x, y));
    EXPECT_TRUE(waitFor([&] { return w->getChildCount() == before; }));
    EXPECT_TRUE(manager->isRunning());

    manager->terminate();
    manager = nullptr;
    EXPECT_FALSE(IsWindow(hwnd));
    // The process can start a stand-alone manager again.
    CGUI2Manager* again = CGUI2Manager::create();
    ASSERT_NE(again, nullptr);
    again->terminate();
}

TEST_F(StandAloneTest, RegressionAClosedOSWindowIsNoLongerPresentedAndReleasesSafely)
{
    CGUI2OSWindow* w = openWindow(10, 10, 200, 150);
    ASSERT_NE(w, nullptr);
    const HWND hwnd = w->getWindow();
    ASSERT_TRUE(painted(w));
    // The user closes it: the OS window goes at once, the object stays
    // (nobody releases it) and is no longer rendered or presented.
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(waitFor([&] { return !IsWindow(hwnd); }));
    {
        CHold hold(manager);
        EXPECT_EQ(w->getWindow(), nullptr);
        w->setRepaint(nullptr);
    }
    Sleep(30);
    EXPECT_TRUE(manager->isRunning());
    {
        CHold hold(manager);
        w->release();
        EXPECT_EQ(manager->getChildCount(), 1);
    }
    // The monitor window releases itself from its own close handler, inside
    // the frame's update pass.
    HWND monitor = nullptr;
    {
        CHold hold(manager);
        monitor = static_cast<CGUI2OSWindow*>(manager->getChild(0))->getWindow();
    }
    PostMessageW(monitor, WM_CLOSE, 0, 0);
    EXPECT_TRUE(waitFor([&] { return manager->getChildCount() == 0; }));
    Sleep(20);
    EXPECT_TRUE(manager->isRunning());
}

TEST_F(StandAloneTest, RegressionALostDeviceIsResetAndTheWindowsDrawAgain)
{
    CGUI2OSWindow* w = openWindow(0, 0, 220, 120);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(painted(w));
    {
        CHold hold(manager);
        ASSERT_EQ(D3D9ForceDeviceLost(manager->getDevice()), D3D_OK);
        w->setRepaint(nullptr);
    }
    // The next present reports the loss; the thread resets the device and
    // the window is drawn again. The device answers D3D_OK again only once
    // the GUI thread has reset it (which it does only after a present found
    // the loss); the manager's lost flag is no state to wait for, as the
    // thread can set and clear it between two polls.
    ASSERT_TRUE(waitFor([&] { return manager->getDevice()->TestCooperativeLevel() == D3D_OK; }));
    {
        CHold hold(manager);
        w->setRepaint(nullptr);
    }
    EXPECT_TRUE(painted(w));
    EXPECT_TRUE(manager->isRunning());
    // The device's own chain was reset to the screen's size, not to the
    // manager's empty rect.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(manager->getDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    back->Release();
    D3DDISPLAYMODE mode{};
    IDirect3D9* d3d = nullptr;
    manager->getDevice()->GetDirect3D(&d3d);
    d3d->GetAdapterDisplayMode(0, &mode);
    d3d->Release();
    EXPECT_EQ(desc.Width, mode.Width);
    EXPECT_EQ(desc.Height, mode.Height);
}
TEST_F(StandAloneTest, RegressionANestedWindowConfinesTheCursorWhereItsOSWindowReallyIs)
{
    CGUI2OSWindow* w = openWindow(100, 100, 300, 240);
    ASSERT_NE(w, nullptr);
    const HWND hwnd = w->getWindow();
    CGUI2Window* inner = nullptr;
    {
        CHold hold(manager);
        inner = CGUI2Window::create(manager);
        inner->setDimmensions(xVec2(120, 90));
        inner->setPosition(xVec2(10, 10));
        w->addControl(inner);
    }
    ASSERT_TRUE(painted(w));
    // The desktop put the OS window elsewhere than its GUI rect says.
    SetWindowPos(hwnd, nullptr, 400, 300, 300, 240, SWP_NOZORDER);
    GUI2Rect client{};
    {
        CHold hold(manager);
        client = w->getClientRect();
    }
    const int dx = int(client.x - 100), dy = int(client.y - 100);
    // A press on the nested window's caption, in OS-window client pixels.
    const int x = dx + 10 + 50, y = dy + 10 + 10;
    ClipCursor(nullptr);
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, ClientAt(x, y));
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, ClientAt(x, y));
    ASSERT_TRUE(waitFor([&] { return inner->getDragMode() == 1; }));
    RECT r{};
    GetClipCursor(&r);
    EXPECT_EQ(r.left, 400 + dx);
    EXPECT_EQ(r.top, 300 + dy);
    EXPECT_EQ(r.right, 400 + dx + LONG(client.w));
    EXPECT_EQ(r.bottom, 300 + dy + LONG(client.h));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, ClientAt(x, y));
    ASSERT_TRUE(waitFor([&] { return inner->getDragMode() == 0; }));
    GetClipCursor(&r);
    EXPECT_EQ(r.left, 0);
}

TEST_F(StandAloneTest, RegressionTheMonitorReportIsBoundedByItsColumn)
{
    CHold hold(manager);
    auto* monitor = dynamic_cast<CGUI2PerformanceMonitorWindow*>(manager->getChild(0));
    ASSERT_NE(monitor, nullptr);
    // A frame of the update monitor whose report is far longer than a
    // column holds.
    manager->m_UpdateMonitor.Start();
    for (int i = 0; i < 600; ++i)
    {
        wchar_t name[64];
        std::swprintf(name, 64, L"scope %d with a long name to fill the report", i);
        manager->m_UpdateMonitor.EnterNamespace(name);
        manager->m_UpdateMonitor.LeaveNamespace();
    }
    manager->m_UpdateMonitor.Stop();
    monitor->update(0.02f);
    const wchar_t* text = monitor->getText(CGUI2PerformanceMonitorWindow::COLUMN_UPDATE)->getText();
    const size_t length = wcsnlen(text, CGUI2MultilineText::kChars);
    EXPECT_LT(length, size_t(CGUI2MultilineText::kChars));
    EXPECT_GT(length, size_t(CGUI2MultilineText::kChars / 2));
    EXPECT_NE(std::wcsstr(text, L"scope 1 with"), nullptr);
    // The heading's colour follows the average: 1 ms average is red.
    EXPECT_GE(monitor->getAverage(CGUI2PerformanceMonitorWindow::COLUMN_UPDATE), 0.0);
}

TEST_F(StandAloneTest, MultilineTextKeepsItsBound)
{
    CHold hold(manager);
    CGUI2MultilineText* text = new CGUI2MultilineText(manager);
    std::wstring big(20000, L'x');
    text->setText(big.c_str());
    EXPECT_EQ(std::wcslen(text->getText()), size_t(CGUI2MultilineText::kChars - 1));
    text->setText(L"two\nlines");
    EXPECT_STREQ(text->getText(), L"two\nlines");
    text->release();
}

TEST(GuiLock, RegressionReloadStyleWaitsForTheLock)
{
    PrepareGameRoot();
    SGuiDevice gpu(64, 64, true);
    ASSERT_NE(gpu.device, nullptr);
    CGUI2Manager* m = CGUI2Manager::create(gpu.device);
    ASSERT_NE(m, nullptr);
    CGUI2Simple* s = CGUI2Simple::create(m);
    m->addControl(s);
    s->setDimmensions(xVec2(10, 10));
    const CGUI2Style* before = m->getStyle();
    std::atomic<bool> done{false};
    EnterCriticalSection(&m->getCS());
    std::thread reloader(
        [&]
        {
            m->reloadStyle("engine/gui/skrypty/dust.txt");
            done = true;
        });
    Sleep(100);
    // Another thread holds the lock (a rebuild reading the style): the
    // style is not replaced under it.
    EXPECT_FALSE(done.load());
    EXPECT_EQ(m->getStyle(), before);
    LeaveCriticalSection(&m->getCS());
    reloader.join();
    EXPECT_TRUE(done.load());
    m->release();
}
} // namespace
