// Presenting to a window on a real X11 display: the test starts its own
// Xvfb (before the layer chooses its EGL display, which then is the X11
// one), and the frame reaches the window through an EGL window surface,
// without a read-back. A screenshot of the window shows it, top row
// first and scaled to the window. Skipped where Xvfb is not installed.
#include "d3d9_test_util.h"
#include "device_gl.h"
#include "win32_sdl.h"
#include "windows.h"
#include "xvfb_display.h"

#include <SDL.h>
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <SDL_syswm.h>
#include <X11/Xutil.h>
#undef None
#undef Bool

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Pumps the window's messages for a while (its mapping, first exposure).
void Pump()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    MSG msg;
    while (std::chrono::steady_clock::now() < until)
    {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The window's pixels as the X server holds them (0xRRGGBB), from a
// connection of the test's own.
class CScreenshot
{
  public:
    CScreenshot() : m_display(XOpenDisplay(std::getenv("DISPLAY"))) {}
    ~CScreenshot()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool Ok() const { return m_display != nullptr; }
    uint32_t Pixel(unsigned long window, int x, int y) const { return Pixels(window, x, y, 1, 1)[0]; }
    // Rows top first; 0xDEADBEEF where the server gave no image.
    std::vector<uint32_t> Pixels(unsigned long window, int x, int y, int width, int height) const
    {
        std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xDEADBEEF);
        XImage* image =
            XGetImage(m_display, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image)
            return pixels;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels[size_t(row) * size_t(width) + size_t(column)] =
                    uint32_t(XGetPixel(image, column, row)) & 0xFFFFFF;
        XDestroyImage(image);
        return pixels;
    }

  private:
    Display* m_display;
};

class X11Present : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        if (!xvfb::Installed("Xvfb"))
            s_skip = "Xvfb is not installed";
        else if ((s_xvfb = xvfb::Start()) < 0)
            s_skip = "Xvfb did not start";
    }
    static void TearDownTestSuite() { xvfb::Stop(s_xvfb); }
    void SetUp() override
    {
        if (!s_skip.empty())
            GTEST_SKIP() << s_skip;
    }
    void TearDown() override
    {
        if (m_d3d)
            m_d3d->Release();
        if (m_hwnd)
            DestroyWindow(m_hwnd);
    }
    // The test's window on the X server, and a Direct3D object.
    void OpenWindow();

    HWND m_hwnd = nullptr;
    unsigned long m_xWindow = 0;
    IDirect3D9* m_d3d = nullptr;
    static inline pid_t s_xvfb = -1;
    static inline std::string s_skip;
};

// A 64x32 window of the test's class, shown and mapped; its X window id.
HWND MakeTestWindow(unsigned long& xWindow)
{
    xWindow = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"d3d9 x11 test";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, L"d3d9 x11 test", L"present", WS_POPUP | WS_VISIBLE, 0, 0, 64, 32, nullptr,
                                nullptr, nullptr, nullptr);
    if (!hwnd)
        return nullptr;
    Pump();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(Win32GetSDLWindow(hwnd), &info))
        xWindow = info.info.x11.window;
    return hwnd;
}

// A windowed device presenting to hwnd without waiting; null when it
// cannot be made.
IDirect3DDevice9* MakeWindowDevice(IDirect3D9* d3d, HWND hwnd, UINT width, UINT height, D3DFORMAT format)
{
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = format;
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* device = nullptr;
    return SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, 0, &pp, &device)) ? device : nullptr;
}

void X11Present::OpenWindow()
{
    ASSERT_TRUE(Win32InitVideo());
    ASSERT_FALSE(Win32IsHeadless());
    m_hwnd = MakeTestWindow(m_xWindow);
    ASSERT_NE(m_hwnd, nullptr);
    ASSERT_NE(m_xWindow, 0u);
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr);
}

} // namespace

TEST_F(X11Present, FramesReachTheWindowThroughItsWindowSurface)
{
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    const HWND hwnd = m_hwnd;
    const unsigned long xWindow = m_xWindow;
    IDirect3D9* const d3d = m_d3d;
    ASSERT_TRUE(DisplayHasWindowSurfaces());
    // A back buffer half the window's size: Present scales it up.
    IDirect3DDevice9* device = MakeWindowDevice(d3d, hwnd, 32, 16, D3DFMT_X8R8G8B8);
    ASSERT_NE(device, nullptr);

    CScreenshot screen;
    ASSERT_TRUE(screen.Ok());
    const struct
    {
        uint32_t background, topLeft, bottomRight;
    } frames[] = {{0xFF0000FF, 0xFFFF0000, 0xFF00FF00}, {0xFF202020, 0xFF00FFFF, 0xFFFFFF00}};
    for (const auto& f : frames)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, f.background, 1.0f, 0);
        const D3DRECT topLeft{0, 0, 16, 8}, bottomRight{16, 8, 32, 16};
        device->Clear(1, &topLeft, D3DCLEAR_TARGET, f.topLeft, 1.0f, 0);
        device->Clear(1, &bottomRight, D3DCLEAR_TARGET, f.bottomRight, 1.0f, 0);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        // The test's connection is not ordered with the driver's: wait for
        // the frame to show.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (screen.Pixel(xWindow, 5, 5) != (f.topLeft & 0xFFFFFF) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(screen.Pixel(xWindow, 5, 5), f.topLeft & 0xFFFFFF);
        EXPECT_EQ(screen.Pixel(xWindow, 31, 15), f.topLeft & 0xFFFFFF);
        EXPECT_EQ(screen.Pixel(xWindow, 32, 16), f.bottomRight & 0xFFFFFF);
        EXPECT_EQ(screen.Pixel(xWindow, 63, 31), f.bottomRight & 0xFFFFFF);
        EXPECT_EQ(screen.Pixel(xWindow, 60, 5), f.background & 0xFFFFFF);
        EXPECT_EQ(screen.Pixel(xWindow, 5, 28), f.background & 0xFFFFFF);
    }
    // A resized window shows the next frames scaled to its new size.
    ASSERT_TRUE(MoveWindow(hwnd, 0, 0, 128, 64, TRUE));
    Pump();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    const D3DRECT quarter{16, 8, 32, 16};
    device->Clear(1, &quarter, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const auto resized = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (screen.Pixel(xWindow, 127, 63) != 0x00FF00 && std::chrono::steady_clock::now() < resized)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(screen.Pixel(xWindow, 127, 63), 0x00FF00u);
    EXPECT_EQ(screen.Pixel(xWindow, 64, 32), 0x00FF00u);
    EXPECT_EQ(screen.Pixel(xWindow, 63, 31), 0x0000FFu);
    EXPECT_EQ(screen.Pixel(xWindow, 0, 0), 0x0000FFu);
    // Through the chain's window surface, not by reading the frame back.
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(device->GetSwapChain(0, &chain), D3D_OK);
    bool hasAlpha = false;
    {
        CWin32VideoLock video;
        EXPECT_NE(static_cast<CSwapChain*>(chain)->WindowSurface().For(Win32GetSDLWindow(hwnd), hasAlpha),
                  EGL_NO_SURFACE);
    }
    chain->Release();
    // The device draws on after presenting.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456, 1.0f, 0), D3D_OK);
    EXPECT_EQ(ReadBackBuffer(device)[0], 0xFF123456u);
    EXPECT_EQ(device->Release(), 0u);
}

TEST_F(X11Present, AWindowSizedFrameShowsUprightAndEqualToTheBackBuffer)
{
    // The frame is copied into the window as it is (the back buffer is in
    // the window's byte order): every pixel the window shows is the back
    // buffer's, row 0 at the top.
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    const HWND hwnd = m_hwnd;
    const unsigned long xWindow = m_xWindow;
    IDirect3D9* const d3d = m_d3d;
    for (const D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8})
    {
        IDirect3DDevice9* device = MakeWindowDevice(d3d, hwnd, 64, 32, format);
        ASSERT_NE(device, nullptr);
        // 8x4 blocks of 8x8 pixels, each of its own colour and alpha, and
        // the top and bottom rows apart, so that a mirrored, shifted or
        // channel-swapped frame differs.
        for (LONG by = 0; by < 4; ++by)
            for (LONG bx = 0; bx < 8; ++bx)
            {
                const D3DRECT block{bx * 8, by * 8, bx * 8 + 8, by * 8 + 8};
                const uint32_t colour = uint32_t(0x40 + by * 0x30) << 24 | uint32_t(bx * 0x20 + 0x10) << 16 |
                                        uint32_t(by * 0x40 + 0x08) << 8 | uint32_t(0xF0 - bx * 0x11);
                device->Clear(1, &block, D3DCLEAR_TARGET, colour, 1.0f, 0);
            }
        const D3DRECT top{0, 0, 64, 1}, bottom{0, 31, 64, 32};
        device->Clear(1, &top, D3DCLEAR_TARGET, 0x80FF0000, 1.0f, 0);
        device->Clear(1, &bottom, D3DCLEAR_TARGET, 0x200000FF, 1.0f, 0);
        const std::vector<uint32_t> back = ReadBackBuffer(device);
        ASSERT_EQ(back.size(), 64u * 32u);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

        CScreenshot screen;
        ASSERT_TRUE(screen.Ok());
        std::vector<uint32_t> shown;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        do
        {
            shown = screen.Pixels(xWindow, 0, 0, 64, 32);
            if (shown[0] == 0xFF0000 && shown[31 * 64] == 0x0000FF)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < until);
        int differing = 0;
        for (size_t i = 0; i < back.size(); ++i)
            if (shown[i] != (back[i] & 0xFFFFFF) && differing++ < 4)
                ADD_FAILURE() << "format " << int(format) << ": pixel (" << i % 64 << ", " << i / 64
                              << ") shows " << std::hex << shown[i] << " for " << back[i];
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(back[8 * 64 + 9] & 0xFFFFFF, 0x3048DFu); // block (1, 1)
        if (format == D3DFMT_A8R8G8B8)
        {
            EXPECT_EQ(back[8 * 64 + 9] >> 24, 0x70u);
        }
        EXPECT_EQ(device->Release(), 0u);
    }
}
