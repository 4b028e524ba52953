// Raw input, keyboard state, cursor and clipboard on SDL's offscreen
// driver, fed by real SDL events through the pump.
#include "windows.h"
#include "win32_sdl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
HWND MakeWindow()
{
    // The static initializer registers the class on the first call only; later calls reuse it,
    // since registering the same class name twice fails.
    static const bool registered = []
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"TEST_INPUT";
        return RegisterClassW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    HWND hwnd = CreateWindowExW(0, L"TEST_INPUT", L"input", WS_POPUP, 50, 60, 320, 240, nullptr, nullptr,
                                nullptr, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

// SDL events name their window by this id, not by its HWND, so the event builders below all go
// through here.
uint32_t SdlId(HWND hwnd)
{
    return SDL_GetWindowID(Win32GetSDLWindow(hwnd));
}

void Push(SDL_Event e)
{
    // A failed ASSERT returns from this helper only; the test that called it carries on with the
    // event missing.
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

SDL_Event Key(HWND hwnd, bool down, SDL_Scancode sc, SDL_Keycode sym)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SdlId(hwnd);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    return e;
}

// x and y are the position in the window, dx and dy the movement since the last event. They are
// set independently, and raw input is expected to report the movement.
SDL_Event Motion(HWND hwnd, int x, int y, int dx, int dy)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SdlId(hwnd);
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    return e;
}

SDL_Event Button(HWND hwnd, bool down, Uint8 button)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SdlId(hwnd);
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    return e;
}

SDL_Event Wheel(HWND hwnd, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = SdlId(hwnd);
    e.wheel.y = y;
    return e;
}

// Collects messages until three peeks in a row find nothing; a message in between starts the count
// again. Messages are removed but not dispatched, so the window procedure doesn't get them from
// here. Pushed events take effect while this runs, which is why the tests call it before they look
// at any state.
std::vector<MSG> Drain()
{
    std::vector<MSG> out;
    MSG msg;
    for (int idle = 0; idle < 3;)
    {
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            ++idle;
            continue;
        }
        idle = 0;
        out.push_back(msg);
    }
    return out;
}

// What the engine does with each WM_INPUT: read the record the way it is
// documented to be read.
std::vector<RAWINPUT> RawRecords(const std::vector<MSG>& msgs)
{
    std::vector<RAWINPUT> out;
    for (const MSG& m : msgs)
    {
        if (m.message != WM_INPUT)
            continue;
        RAWINPUT raw;
        // The size is both input and output, so it is set again for each record.
        UINT size = sizeof(raw);
        const UINT got = GetRawInputData(reinterpret_cast<HRAWINPUT>(m.lParam), RID_INPUT, &raw, &size,
                                         sizeof(RAWINPUTHEADER));
        // The call returns the bytes copied, which depends on the device: a keyboard record is
        // shorter than the full RAWINPUT.
        EXPECT_EQ(got, raw.header.dwSize);
        out.push_back(raw);
    }
    return out;
}

void Register(HWND target, DWORD mouseFlags, DWORD keyboardFlags)
{
    RAWINPUTDEVICE devices[2] = {{HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_MOUSE, mouseFlags, target},
                                 {HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_KEYBOARD, keyboardFlags, target}};
    ASSERT_TRUE(RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE)));
}

// Registrations belong to the process and outlast a test's window, so the tests remove theirs
// before they end. Removal takes a null target; usages 2 and 6 are the mouse and the keyboard that
// Register names.
void Unregister()
{
    RAWINPUTDEVICE devices[2] = {{1, 2, RIDEV_REMOVE, nullptr}, {1, 6, RIDEV_REMOVE, nullptr}};
    ASSERT_TRUE(RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE)));
}
} // namespace

TEST(RawInput, MouseDeltasButtonsWheelAndKeys)
{
    HWND hwnd = MakeWindow();
    // Throws away the messages from creating and showing the window, so that what follows comes
    // from the pushed events.
    Drain();
    Register(hwnd, RIDEV_INPUTSINK, RIDEV_INPUTSINK);
    Push(Motion(hwnd, 10, 10, 7, -3));
    Push(Motion(hwnd, 5, 12, -5, 2));
    Push(Button(hwnd, true, SDL_BUTTON_LEFT));
    Push(Button(hwnd, false, SDL_BUTTON_LEFT));
    Push(Button(hwnd, true, SDL_BUTTON_X2));
    Push(Wheel(hwnd, -1));
    Push(Key(hwnd, true, SDL_SCANCODE_W, SDLK_w));
    Push(Key(hwnd, true, SDL_SCANCODE_UP, SDLK_UP));
    Push(Key(hwnd, false, SDL_SCANCODE_UP, SDLK_UP));
    Push(Key(hwnd, false, SDL_SCANCODE_W, SDLK_w));
    const std::vector<MSG> msgs = Drain();
    for (const MSG& m : msgs)
        if (m.message == WM_INPUT)
        {
            EXPECT_EQ(m.hwnd, hwnd);
            // The window is in the foreground here, so even a sink registration gets RIM_INPUT.
            // RegistrationRules covers the background case.
            EXPECT_EQ(m.wParam, static_cast<WPARAM>(RIM_INPUT));
        }
    const std::vector<RAWINPUT> raw = RawRecords(msgs);
    // Ten events give ten records in the order pushed: six from the mouse, then four from the
    // keyboard. The loops below index on that order.
    ASSERT_EQ(raw.size(), 10u);

    struct MouseExpect
    {
        LONG dx, dy;
        USHORT buttons;
        SHORT data;
    };
    const MouseExpect mouse[] = {{7, -3, 0, 0},
                                 {-5, 2, 0, 0},
                                 {0, 0, RI_MOUSE_LEFT_BUTTON_DOWN, 0},
                                 {0, 0, RI_MOUSE_LEFT_BUTTON_UP, 0},
                                 {0, 0, RI_MOUSE_BUTTON_5_DOWN, 0},
                                 {0, 0, RI_MOUSE_WHEEL, -WHEEL_DELTA}};
    for (size_t i = 0; i < std::size(mouse); ++i)
    {
        ASSERT_EQ(raw[i].header.dwType, static_cast<DWORD>(RIM_TYPEMOUSE)) << i;
        EXPECT_EQ(raw[i].data.mouse.usFlags, MOUSE_MOVE_RELATIVE) << i;
        EXPECT_EQ(raw[i].data.mouse.lLastX, mouse[i].dx) << i;
        EXPECT_EQ(raw[i].data.mouse.lLastY, mouse[i].dy) << i;
        EXPECT_EQ(raw[i].data.mouse.usButtonFlags, mouse[i].buttons) << i;
        // The wheel movement is signed but kept in an unsigned 16-bit field: one notch back is
        // -120, stored as 65416, and the cast restores the sign.
        EXPECT_EQ(static_cast<SHORT>(raw[i].data.mouse.usButtonData), mouse[i].data) << i;
    }
    struct KeyExpect
    {
        USHORT vkey, flags, make;
    };
    // A release repeats the make code of the press and differs only in the RI_KEY_BREAK flag. The
    // arrow key shares its code with a numeric pad key, so RI_KEY_E0 has to mark it on both press
    // and release.
    const KeyExpect keys[] = {{'W', RI_KEY_MAKE, 0x11},
                              {VK_UP, RI_KEY_MAKE | RI_KEY_E0, 0x48},
                              {VK_UP, RI_KEY_BREAK | RI_KEY_E0, 0x48},
                              {'W', RI_KEY_BREAK, 0x11}};
    for (size_t i = 0; i < std::size(keys); ++i)
    {
        // Keyboard records start after the six mouse records, so keys[0] is compared with raw[6].
        const RAWINPUT& r = raw[std::size(mouse) + i];
        ASSERT_EQ(r.header.dwType, static_cast<DWORD>(RIM_TYPEKEYBOARD)) << i;
        EXPECT_EQ(r.header.dwSize, sizeof(RAWINPUTHEADER) + sizeof(RAWKEYBOARD));
        EXPECT_EQ(r.data.keyboard.VKey, keys[i].vkey) << i;
        EXPECT_EQ(r.data.keyboard.Flags, keys[i].flags) << i;
        EXPECT_EQ(r.data.keyboard.MakeCode, keys[i].make) << i;
    }
    // This button was left down above. Its release is pushed and drained so that later tests don't
    // start with it held.
    Push(Button(hwnd, false, SDL_BUTTON_X2));
    Drain();
    Unregister();
    DestroyWindow(hwnd);
}

TEST(RawInput, RecordsAreHandlesCheckedOnEveryRead)
{
    HWND hwnd = MakeWindow();
    Drain();
    Register(hwnd, 0, 0);
    Push(Motion(hwnd, 1, 1, 1, 1));
    std::vector<MSG> msgs = Drain();
    const MSG* input = nullptr;
    for (const MSG& m : msgs)
        if (m.message == WM_INPUT)
            input = &m;
    ASSERT_NE(input, nullptr);
    // The lParam is kept as a plain value, because the handle is tried again below after its
    // record has been replaced.
    const auto h = reinterpret_cast<HRAWINPUT>(input->lParam);

    UINT size = 0;
    // Without a buffer the call only reports the size needed and returns 0, which means success
    // here; failures return -1.
    EXPECT_EQ(GetRawInputData(h, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)), 0u);
    EXPECT_EQ(size, sizeof(RAWINPUT));
    RAWINPUT raw;
    size = 40; // the 32-bit record size is too small here
    EXPECT_EQ(GetRawInputData(h, RID_INPUT, &raw, &size, sizeof(RAWINPUTHEADER)), static_cast<UINT>(-1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The buffer is large enough again, so the wrong header size is the only reason left to fail.
    size = sizeof(raw);
    EXPECT_EQ(GetRawInputData(h, RID_INPUT, &raw, &size, 16), static_cast<UINT>(-1))
        << "header size is checked";
    RAWINPUTHEADER header;
    size = sizeof(header);
    EXPECT_EQ(GetRawInputData(h, RID_HEADER, &header, &size, sizeof(RAWINPUTHEADER)), sizeof(RAWINPUTHEADER));
    EXPECT_EQ(header.dwType, static_cast<DWORD>(RIM_TYPEMOUSE));
    size = sizeof(raw);
    EXPECT_EQ(GetRawInputData(nullptr, RID_INPUT, &raw, &size, sizeof(RAWINPUTHEADER)),
              static_cast<UINT>(-1));
    EXPECT_EQ(GetRawInputData(reinterpret_cast<HRAWINPUT>(input->lParam + 5000), RID_INPUT, &raw, &size,
                              sizeof(RAWINPUTHEADER)),
              static_cast<UINT>(-1))
        << "a handle never issued";

    // A record is gone once the ring has moved past it.
    for (int i = 0; i < 1100; ++i)
        Push(Motion(hwnd, 1, 1, 1, 0));
    // The 1100 new records push the first one out. That number has to stay above the ring's
    // capacity, or the old handle would still be readable.
    Drain();
    EXPECT_EQ(GetRawInputData(h, RID_INPUT, &raw, &size, sizeof(RAWINPUTHEADER)), static_cast<UINT>(-1));
    Unregister();
    DestroyWindow(hwnd);
}

TEST(RawInput, RegistrationRules)
{
    HWND hwnd = MakeWindow();
    // An input sink needs a target window, as on Windows (the editor
    // registers with none and gets nothing).
    RAWINPUTDEVICE sinkWithoutTarget{1, 2, RIDEV_INPUTSINK, nullptr};
    EXPECT_FALSE(RegisterRawInputDevices(&sinkWithoutTarget, 1, sizeof(RAWINPUTDEVICE)));
    RAWINPUTDEVICE joystick{1, 4, 0, hwnd};
    EXPECT_FALSE(RegisterRawInputDevices(&joystick, 1, sizeof(RAWINPUTDEVICE)));
    RAWINPUTDEVICE captureWithLegacy{1, 2, RIDEV_CAPTUREMOUSE, hwnd};
    // Capturing the mouse is accepted only together with RIDEV_NOLEGACY, as in the Register call
    // further down.
    EXPECT_FALSE(RegisterRawInputDevices(&captureWithLegacy, 1, sizeof(RAWINPUTDEVICE)));
    RAWINPUTDEVICE ok{1, 2, 0, hwnd};
    // The entry itself is valid, so only the wrong structure size can cause the refusal.
    EXPECT_FALSE(RegisterRawInputDevices(&ok, 1, 12)) << "structure size is checked";

    // Without legacy messages only WM_INPUT remains.
    Drain();
    Register(hwnd, RIDEV_NOLEGACY | RIDEV_CAPTUREMOUSE, RIDEV_NOLEGACY);
    Push(Motion(hwnd, 3, 3, 1, 1));
    Push(Key(hwnd, true, SDL_SCANCODE_A, SDLK_a));
    Push(Key(hwnd, false, SDL_SCANCODE_A, SDLK_a));
    std::vector<MSG> msgs = Drain();
    size_t inputs = 0;
    for (const MSG& m : msgs)
    {
        EXPECT_NE(m.message, static_cast<UINT>(WM_MOUSEMOVE));
        EXPECT_NE(m.message, static_cast<UINT>(WM_KEYDOWN));
        inputs += m.message == WM_INPUT;
    }
    // One motion, one key press and one key release.
    EXPECT_EQ(inputs, 3u);
    Unregister();

    // Without an input sink, nothing arrives while the process is inactive.
    Register(hwnd, 0, 0);
    ShowWindow(hwnd, SW_HIDE);
    // Hiding the only window is what makes the process inactive; without that, the checks below
    // would prove nothing.
    ASSERT_EQ(GetForegroundWindow(), nullptr);
    Push(Motion(hwnd, 3, 3, 1, 1));
    // The motion has to be pumped while the plain registration is in force. Left in the queue, it
    // would be counted for the sink registered next.
    msgs = Drain();
    for (const MSG& m : msgs)
        EXPECT_NE(m.message, static_cast<UINT>(WM_INPUT));
    Unregister();
    Register(hwnd, RIDEV_INPUTSINK, RIDEV_INPUTSINK);
    Push(Motion(hwnd, 3, 3, 1, 1));
    msgs = Drain();
    size_t sunk = 0;
    for (const MSG& m : msgs)
        if (m.message == WM_INPUT)
        {
            ++sunk;
            // The same motion now arrives, marked as received in the background.
            EXPECT_EQ(m.wParam, static_cast<WPARAM>(RIM_INPUTSINK));
        }
    EXPECT_EQ(sunk, 1u);
    Unregister();
    DestroyWindow(hwnd);
}

TEST(Keyboard, AsyncAndThreadStateFollowTheKeys)
{
    HWND hwnd = MakeWindow();
    Drain();
    Push(Key(hwnd, true, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT));
    Push(Key(hwnd, true, SDL_SCANCODE_SPACE, SDLK_SPACE));
    // The key state changes when the events are pumped, not when they are pushed.
    Drain();
    EXPECT_TRUE(GetAsyncKeyState(VK_SPACE) & 0x8000);
    // Right shift sets both its own code and the general VK_SHIFT, but not VK_LSHIFT.
    EXPECT_TRUE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
    EXPECT_TRUE(GetAsyncKeyState(VK_RSHIFT) & 0x8000);
    EXPECT_FALSE(GetAsyncKeyState(VK_LSHIFT) & 0x8000);
    BYTE state[256];
    ASSERT_TRUE(GetKeyboardState(state));
    // In this array the down bit is 0x80 of a byte, where the single-key calls use 0x8000 of a
    // SHORT.
    EXPECT_TRUE(state[VK_SPACE] & 0x80);
    EXPECT_TRUE(state[VK_RSHIFT] & 0x80);
    EXPECT_TRUE(state[VK_SHIFT] & 0x80);
    // Codes outside the key range read as not pressed.
    EXPECT_EQ(GetAsyncKeyState(-1), 0);
    EXPECT_EQ(GetKeyState(4096), 0);

    // Caps Lock may be on or off at the start, so only the change of the toggle bit is checked. A
    // press and release together flip it once.
    const SHORT toggleBefore = GetKeyState(VK_CAPITAL) & 1;
    Push(Key(hwnd, true, SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK));
    Push(Key(hwnd, false, SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK));
    Push(Key(hwnd, false, SDL_SCANCODE_SPACE, SDLK_SPACE));
    Push(Key(hwnd, false, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT));
    Drain();
    EXPECT_NE(GetKeyState(VK_CAPITAL) & 1, toggleBefore);
    EXPECT_FALSE(GetKeyState(VK_SPACE) & 0x8000);
    EXPECT_FALSE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
    DestroyWindow(hwnd);
}

TEST(Cursor, CounterShapesPositionAndClip)
{
    // ShowCursor returns the new display count, which starts at 0. The six calls end at 0 again,
    // so the cursor state is left as it was found.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(ShowCursor(TRUE), 1);
    EXPECT_EQ(ShowCursor(FALSE), 0);

    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    const HCURSOR shapes[] = {arrow,
                              LoadCursorW(nullptr, IDC_IBEAM),
                              LoadCursorW(nullptr, IDC_SIZEWE),
                              LoadCursorW(nullptr, IDC_SIZENS),
                              LoadCursorW(nullptr, IDC_SIZENWSE),
                              LoadCursorW(nullptr, IDC_SIZENESW),
                              LoadCursorW(nullptr, IDC_HAND)};
    for (size_t i = 0; i < std::size(shapes); ++i)
    {
        ASSERT_NE(shapes[i], nullptr) << i;
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(shapes[i], shapes[j]);
    }
    EXPECT_EQ(LoadCursorW(nullptr, nullptr), nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);

    // SetCursor returns the previous cursor. This result is ignored because the earlier cursor
    // isn't known; from here on the checks follow the chain.
    SetCursor(arrow);
    EXPECT_EQ(SetCursor(shapes[1]), arrow);
    EXPECT_EQ(SetCursor(nullptr), shapes[1]);
    EXPECT_EQ(GetCursor(), nullptr);
    EXPECT_EQ(SetCursor(arrow), nullptr);

    ASSERT_TRUE(SetCursorPos(300, 200));
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 300);
    EXPECT_EQ(p.y, 200);
    const RECT clip{10, 20, 110, 120};
    ASSERT_TRUE(ClipCursor(&clip));
    RECT got{};
    ASSERT_TRUE(GetClipCursor(&got));
    EXPECT_EQ(got.left, 10);
    EXPECT_EQ(got.top, 20);
    EXPECT_EQ(got.right, 110);
    EXPECT_EQ(got.bottom, 120);
    // Setting the clip moves the cursor inside at once. The right and bottom edges are exclusive,
    // so 300,200 becomes 109,119.
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 109);
    EXPECT_EQ(p.y, 119);
    // The left and top edges are inclusive: 0,0 is moved to 10,20.
    SetCursorPos(0, 0);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);
    ASSERT_TRUE(ClipCursor(nullptr));
    ASSERT_TRUE(GetClipCursor(&got));
    EXPECT_EQ(got.right - got.left, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_FALSE(GetClipCursor(nullptr));
    // A position outside the old clip shows that the limit is gone, provided that the screen is
    // wider than 500.
    SetCursorPos(500, 400);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 500);
}

namespace
{
// The text box's copy, as it does it.
bool CopyText(const wchar_t* text)
{
    if (!OpenClipboard(nullptr))
        return false;
    EmptyClipboard();
    const size_t len = std::wcslen(text);
    // One more character than the length, so that the copy below includes the terminator.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (len + 1) * sizeof(wchar_t));
    auto* dst = static_cast<wchar_t*>(GlobalLock(mem));
    std::wmemcpy(dst, text, len + 1);
    GlobalUnlock(mem);
    // On success the clipboard owns the block and it must not be freed here; on failure it is
    // still ours.
    const bool ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
    if (!ok)
        GlobalFree(mem);
    CloseClipboard();
    return ok;
}

// The text box's paste, with the checks for an empty clipboard.
std::wstring PasteText(bool* had = nullptr)
{
    std::wstring out;
    if (had)
        *had = false;
    if (!OpenClipboard(nullptr))
        return out;
    // The handle stays the clipboard's property, so it is unlocked but not freed. The text is
    // copied while the block is locked and the clipboard still open.
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT))
        if (const auto* p = static_cast<const wchar_t*>(GlobalLock(h)))
        {
            out = p;
            GlobalUnlock(h);
            if (had)
                *had = true;
        }
    CloseClipboard();
    return out;
}
} // namespace

TEST(Clipboard, TextRoundTripsThroughTheClipboard)
{
    // The text mixes a two-byte and a four-byte UTF-8 character with a CR LF pair, which must come
    // back unchanged.
    const wchar_t* text = L"Ko\u0142o\r\nline two \U0001F697";
    ASSERT_TRUE(CopyText(text));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(PasteText(), std::wstring(text));

    // The system side holds it as UTF-8.
    char* utf8 = SDL_GetClipboardText();
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8, "Ko\xC5\x82o\r\nline two \xF0\x9F\x9A\x97");
    SDL_free(utf8);
    // And what another program puts there is read back.
    SDL_SetClipboardText("from elsewhere");
    // The text was set behind the Win32 calls' back, so a paste must not return the block stored
    // earlier by CopyText.
    EXPECT_EQ(PasteText(), L"from elsewhere");
}

TEST(Clipboard, EmptyUnopenedAndUnterminatedCasesFailQuietly)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_EQ(GetClipboardData(1), nullptr);
    EXPECT_TRUE(CloseClipboard());
    // Starts true so that PasteText has to clear it. The flag tells an empty clipboard from an
    // empty string, which the returned text can't.
    bool had = true;
    EXPECT_EQ(PasteText(&had), L"");
    EXPECT_FALSE(had);

    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr) << "not open";
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_FALSE(CloseClipboard());

    // A block without a terminator is read to its end, no further.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 3 * sizeof(wchar_t));
    auto* p = static_cast<wchar_t*>(GlobalLock(mem));
    p[0] = L'a';
    p[1] = L'b';
    p[2] = L'c';
    // False is the normal result here: the lock count has dropped to zero.
    EXPECT_FALSE(GlobalUnlock(mem));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // The clipboard owns the block from here on, so the test doesn't free it.
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, mem), mem);
    CloseClipboard();
    EXPECT_EQ(PasteText(), L"abc");

    // Another thread cannot open it while it is open here.
    ASSERT_TRUE(OpenClipboard(nullptr));
    bool otherOpened = true;
    // The thread is joined before CloseClipboard, so its attempt is certain to happen while the
    // clipboard is open here.
    std::thread([&] { otherOpened = OpenClipboard(nullptr); }).join();
    EXPECT_FALSE(otherOpened);
    CloseClipboard();
}

TEST(GlobalMemory, LockCountsAndFree)
{
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 10);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(GlobalSize(mem), 10u);
    void* a = GlobalLock(mem);
    void* b = GlobalLock(mem);
    EXPECT_EQ(a, b);
    EXPECT_EQ(static_cast<unsigned char*>(a)[9], 0) << "blocks start zeroed";
    // Two locks need two unlocks: the first leaves a count of 1 and returns true, the second
    // reaches 0 and returns false.
    EXPECT_TRUE(GlobalUnlock(mem));
    EXPECT_FALSE(GlobalUnlock(mem));
    // GlobalFree returns null on success and the handle itself on failure, so the second call
    // below must give back mem.
    EXPECT_EQ(GlobalFree(mem), nullptr);
    EXPECT_EQ(GlobalLock(mem), nullptr);
    EXPECT_EQ(GlobalFree(mem), mem);
}
