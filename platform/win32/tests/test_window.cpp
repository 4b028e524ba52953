// Windows on SDL's offscreen driver: creation messages, geometry, window
// data, the SDL bridge and destruction.
#include "windows.h"
#include "win32_sdl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{
// One recorded message. createParams is null except for the two creation messages.
struct Seen
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    void* createParams;
};
// Filled by RecordingProc for every window that uses it. A test clears it just before the step it
// wants to look at.
std::vector<Seen> g_seen;

// Records each message before the default handling runs, so messages sent from inside that
// handling come after the one that caused them. The create parameters are taken out at once,
// because the CREATESTRUCTW behind lParam is valid only during the call; the stored lParam must
// not be followed later.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    void* params = nullptr;
    if (msg == WM_NCCREATE || msg == WM_CREATE)
    {
        params = reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams;
        // Kept as user data from the first creation message on, the usual way to tie an object to
        // its window.
        if (msg == WM_NCCREATE)
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(params));
    }
    g_seen.push_back({msg, wParam, lParam, params});
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Each test that needs the class calls this, so it can run alone or in any order. The result is
// not looked at, because a later call finds the name taken and fails.
void RegisterOnce(const wchar_t* name, WNDPROC proc)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(static_cast<void*>(GetStockObject(BLACK_BRUSH)));
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
}

// Returns the first position of the message, or SIZE_MAX if it was not recorded, which sorts after
// every real index.
size_t IndexOf(UINT message)
{
    for (size_t i = 0; i < g_seen.size(); ++i)
        if (g_seen[i].message == message)
            return i;
    return SIZE_MAX;
}
} // namespace

TEST(Window, CreationSendsNcCreateThenCreateWithTheCreateParams)
{
    RegisterOnce(L"TEST_RECORDING", RecordingProc);
    g_seen.clear();
    int marker = 0;
    // The class was registered in upper case; looking it up must ignore case.
    HWND hwnd = CreateWindowExW(0, L"test_recording", L"Game Engine", WS_OVERLAPPEDWINDOW, 10, 20, 400, 300,
                                nullptr, nullptr, GetModuleHandleW(nullptr), &marker);
    ASSERT_NE(hwnd, nullptr);
    const size_t nc = IndexOf(WM_NCCREATE), create = IndexOf(WM_CREATE), size = IndexOf(WM_SIZE);
    ASSERT_NE(nc, SIZE_MAX);
    ASSERT_NE(create, SIZE_MAX);
    ASSERT_NE(size, SIZE_MAX);
    EXPECT_LT(nc, create);
    EXPECT_LT(create, size);
    EXPECT_EQ(g_seen[nc].createParams, &marker);
    EXPECT_EQ(g_seen[create].createParams, &marker);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&marker));

    // The client area is the window less the frame that AdjustWindowRect reports.
    RECT frame{0, 0, 0, 0};
    // Starting from an empty rectangle, the call leaves only the frame: left and top become zero
    // or negative, and the differences are the total thickness on both sides.
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    RECT client, window;
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    ASSERT_TRUE(GetWindowRect(hwnd, &window));
    EXPECT_EQ(window.left, 10);
    EXPECT_EQ(window.top, 20);
    EXPECT_EQ(window.right - window.left, 400);
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.right, 400 - (frame.right - frame.left));
    EXPECT_EQ(client.bottom, 300 - (frame.bottom - frame.top));
    // WM_SIZE carries the client width in the low word and the height in the high word.
    EXPECT_EQ(LOWORD(g_seen[size].lParam), client.right);
    EXPECT_EQ(HIWORD(g_seen[size].lParam), client.bottom);

    // The SDL window is the client area.
    SDL_Window* sdl = Win32GetSDLWindow(hwnd);
    ASSERT_NE(sdl, nullptr);
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(w, client.right);
    EXPECT_EQ(h, client.bottom);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL);
    EXPECT_EQ(Win32GetWindowFromSDL(SDL_GetWindowID(sdl)), hwnd);
    EXPECT_TRUE(Win32IsHeadless());

    POINT p{5, 6};
    ASSERT_TRUE(ClientToScreen(hwnd, &p));
    // The client origin lies inside the window by the frame. If frame.left were -4, the result
    // would be 10 + 4 + 5 = 19.
    EXPECT_EQ(p.x, 10 - frame.left + 5);
    EXPECT_EQ(p.y, 20 - frame.top + 6);
    ASSERT_TRUE(ScreenToClient(hwnd, &p));
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 6);

    // Drops the creation messages, so the order below concerns destruction only.
    g_seen.clear();
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_LT(IndexOf(WM_DESTROY), IndexOf(WM_NCDESTROY));
    EXPECT_FALSE(IsWindow(hwnd));
    // From here on hwnd is only an old value; each call must notice that and fail.
    EXPECT_EQ(Win32GetSDLWindow(hwnd), nullptr);
    EXPECT_FALSE(DestroyWindow(hwnd));
    EXPECT_FALSE(GetClientRect(hwnd, &client));
}

TEST(Window, FrameCorrectionMakesTheClientAreaTheBufferSize)
{
    // The launcher's way: place, measure the client, grow by the shortfall.
    RegisterOnce(L"TEST_RECORDING", RecordingProc);
    HWND hwnd = CreateWindowExW(0, L"TEST_RECORDING", L"Game Engine", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    const int bufferW = 1100, bufferH = 652;
    // This sets the outer size, so the client area comes out smaller by the frame.
    ASSERT_TRUE(SetWindowPos(hwnd, HWND_TOP, 30, 40, bufferW, bufferH, 0));
    RECT client;
    GetClientRect(hwnd, &client);
    // Twice the wanted size less the client size is the wanted size plus the shortfall. If the
    // client were 1092 wide, the new width would be 2200 - 1092 = 1108, and the client would get
    // its 1100.
    ASSERT_TRUE(
        SetWindowPos(hwnd, HWND_TOP, 30, 40, 2 * bufferW - client.right, 2 * bufferH - client.bottom, 0));
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, bufferW);
    EXPECT_EQ(client.bottom, bufferH);
    int w = 0, h = 0;
    SDL_GetWindowSize(Win32GetSDLWindow(hwnd), &w, &h);
    EXPECT_EQ(w, bufferW);
    EXPECT_EQ(h, bufferH);

    // The desktop's reports of those two placements bring no stale size.
    g_seen.clear();
    MSG msg;
    // Empties the queue three times over, to take in reports that show up only after it was empty
    // once.
    for (int i = 0; i < 3; ++i)
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    // Having no WM_SIZE at all is fine too; any that comes must carry the final size.
    for (const Seen& s : g_seen)
        if (s.message == WM_SIZE)
        {
            EXPECT_EQ(LOWORD(s.lParam), bufferW);
            EXPECT_EQ(HIWORD(s.lParam), bufferH);
        }
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, bufferW);

    // Full screen: a popup has no frame.
    SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(WS_POPUP));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), static_cast<DWORD>(WS_POPUP));
    // SWP_FRAMECHANGED makes the new style count, so the client area now equals the whole window.
    SetWindowPos(hwnd, HWND_TOP, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                 SWP_FRAMECHANGED);
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_GT(client.right, 0);
    DestroyWindow(hwnd);
}

TEST(Window, ClassesAndBadArgumentsFailCleanly)
{
    RegisterOnce(L"TEST_RECORDING", RecordingProc);
    WNDCLASSEXW again{};
    again.cbSize = sizeof(again);
    again.lpfnWndProc = RecordingProc;
    again.lpszClassName = L"Test_Recording";
    // The name differs from the registered one only in case.
    EXPECT_EQ(RegisterClassExW(&again), 0) << "a name registers once, in any case";
    EXPECT_EQ(CreateWindowExW(0, L"NO_SUCH_CLASS", L"x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    // A child window without a parent is refused.
    EXPECT_EQ(CreateWindowExW(0, L"TEST_RECORDING", L"x", WS_CHILD, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    EXPECT_FALSE(IsWindow(nullptr));
    // A made-up handle has to be looked up and not followed as a pointer.
    EXPECT_EQ(Win32GetSDLWindow(reinterpret_cast<HWND>(0x1234)), nullptr);
    EXPECT_EQ(Win32GetWindowFromSDL(987654), nullptr);

    // A class of its own, so that unregistering it does not disturb the tests that share
    // TEST_RECORDING.
    WNDCLASSW temp{};
    temp.lpfnWndProc = DefWindowProcW;
    temp.lpszClassName = L"TEMP_CLASS";
    ASSERT_NE(RegisterClassW(&temp), 0);
    HWND hwnd =
        CreateWindowExW(0, L"TEMP_CLASS", L"t", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(UnregisterClassW(L"TEMP_CLASS", nullptr)) << "windows of the class still exist";
    DestroyWindow(hwnd);
    EXPECT_TRUE(UnregisterClassW(L"TEMP_CLASS", nullptr));
}

// Regression: window user data once went through a 32-bit slot, which cuts
// a 64-bit pointer; it is pointer-sized here, and the 32-bit accessors
// refuse that slot.
TEST(Window, UserDataKeepsAWholePointer)
{
    RegisterOnce(L"TEST_RECORDING", RecordingProc);
    HWND hwnd = CreateWindowExW(0, L"TEST_RECORDING", L"u", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
    ASSERT_NE(hwnd, nullptr);
    // Has bits set above the lower 32; a cut to 32 bits would leave 0x34567890 and fail the
    // comparison.
    const auto pointer = static_cast<LONG_PTR>(0x00007F1234567890LL);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, pointer);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), pointer);
    // The refused call returns 0 and must leave the stored pointer as it was.
    EXPECT_EQ(SetWindowLongW(hwnd, GWLP_USERDATA, 5), 0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), pointer);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(RecordingProc));
    DestroyWindow(hwnd);
}

TEST(Window, MonitorsAndStockObjects)
{
    HMONITOR monitor = Win32MonitorFromDisplay(0);
    ASSERT_NE(monitor, nullptr);
    MONITORINFO info{};
    // The size must be set before the call; it tells the function which structure it was given.
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoW(monitor, &info));
    EXPECT_EQ(info.rcMonitor.right - info.rcMonitor.left, GetSystemMetrics(SM_CXSCREEN));
    // An index beyond the existing displays gives null, not some default monitor.
    EXPECT_EQ(Win32MonitorFromDisplay(64), nullptr);
    EXPECT_FALSE(GetMonitorInfoW(nullptr, &info));
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
    // Predefined icons are loaded with a null module; asking a module means looking in its own
    // resources.
    EXPECT_NE(LoadIconW(nullptr, IDI_APPLICATION), nullptr);
    EXPECT_EQ(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(103)), nullptr) << "no icon resources";
}
