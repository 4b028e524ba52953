// The message queue on SDL's offscreen driver: real SDL events pushed into
// SDL's queue and taken through the pump, per-thread queues, quitting and
// cross-thread SendMessageW.
#include "windows.h"
#include "win32_sdl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Answers WM_USER + 1 with twice wParam, so a sender can tell that the result came from here: 21
// gives 42. Everything else gets the default handling.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_USER + 1)
        return static_cast<LRESULT>(wParam * 2);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Creates a hidden popup of a shared test class; a test that needs it on screen calls ShowWindow
// itself. The tests work out screen coordinates from x and y, so a changed default changes their
// expected numbers.
HWND MakeWindow(int x = 100, int y = 100, int w = 200, int h = 100)
{
    // A function-local static is initialised once even if two threads arrive together, so the
    // class is registered a single time although several tests and their GUI threads call this.
    static const bool registered = []
    {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        // Without this style a second quick press arrives as another WM_LBUTTONDOWN, and the mouse
        // test expects WM_LBUTTONDBLCLK.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = L"TEST_MESSAGES";
        return RegisterClassExW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowExW(0, L"TEST_MESSAGES", L"test", WS_POPUP, x, y, w, h, nullptr, nullptr, nullptr,
                           nullptr);
}

// SDL events name their window by number, so this is what ties a pushed event to a given HWND.
uint32_t SdlId(HWND hwnd)
{
    return SDL_GetWindowID(Win32GetSDLWindow(hwnd));
}

// SDL_PushEvent only queues the event and leaves SDL's own keyboard state alone. A test that wants
// Shift held therefore pushes the Shift key itself and also passes the matching mod with the
// letter.
void PushKey(HWND hwnd, bool down, SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = 0, Uint8 repeat = 0)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SdlId(hwnd);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    // SDL_PushEvent returns 1 only when the event was queued. A failed ASSERT leaves just this
    // helper: the failure is recorded, but the calling test goes on.
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// SDL reports typed text apart from the key that made it, so a test pushes the key first and then
// its text.
void PushText(HWND hwnd, const char* utf8)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SdlId(hwnd);
    // The event holds a fixed array, so longer text is cut to fit and still terminated.
    SDL_strlcpy(e.text.text, utf8, sizeof(e.text.text));
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// x and y are relative to the window's client area, while dx and dy are the movement since the
// last position.
void PushMotion(HWND hwnd, int x, int y, int dx, int dy)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SdlId(hwnd);
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// A clicks value of 2 marks the second press of a double click; the caller sets it, as no timing
// is involved.
void PushButton(HWND hwnd, bool down, Uint8 button, int x, int y, Uint8 clicks = 1)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SdlId(hwnd);
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// y counts wheel notches, positive away from the user. The event sets no pointer position, so the
// resulting message has to use the last one known.
void PushWheel(HWND hwnd, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = SdlId(hwnd);
    e.wheel.y = y;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// Everything the calling thread's queue yields now, translated as a
// message loop would.
std::vector<MSG> Drain(HWND only = nullptr, bool translate = true)
{
    std::vector<MSG> out;
    MSG msg;
    // Three empty peeks in a row end the loop and a message resets the count, so something that
    // only turns up after an empty peek is still collected. Messages are removed but not
    // dispatched, so a posted message never reaches its window procedure from here.
    for (int idle = 0; idle < 3;)
    {
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            ++idle;
            continue;
        }
        idle = 0;
        // This posts the WM_CHAR for a key back to the queue, where a later round picks it up. The
        // character thus follows its key in the result.
        if (translate)
            TranslateMessage(&msg);
        // The filter comes after removal: messages for other windows are taken off the queue as
        // well and then lost.
        if (!only || msg.hwnd == only)
            out.push_back(msg);
    }
    return out;
}

// Keeps the original order, which the callers compare by index. A kind listed twice would copy its
// messages twice.
std::vector<MSG> Only(const std::vector<MSG>& all, std::initializer_list<UINT> kinds)
{
    std::vector<MSG> out;
    for (const MSG& m : all)
        for (UINT k : kinds)
            if (m.message == k)
                out.push_back(m);
    return out;
}
} // namespace

TEST(Message, KeysBecomeKeyMessagesAndTranslateToCharacters)
{
    HWND hwnd = MakeWindow();
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    Drain();

    PushKey(hwnd, true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT);
    PushKey(hwnd, true, SDL_SCANCODE_B, SDLK_b, KMOD_LSHIFT);
    PushText(hwnd, "B");
    PushKey(hwnd, false, SDL_SCANCODE_B, SDLK_b, KMOD_LSHIFT);
    PushKey(hwnd, false, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT);
    PushKey(hwnd, true, SDL_SCANCODE_LEFT, SDLK_LEFT);
    PushKey(hwnd, true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    // No text event follows this key. Ctrl with a letter still gives a control character, and C,
    // the third letter, gives 3; Backspace likewise gives 8.
    PushKey(hwnd, true, SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL);
    PushKey(hwnd, true, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE);
    PushText(hwnd, "`");
    PushText(hwnd, "\xC5\x82"); // text with no key: an input method's character

    SHORT shiftWhenB = 0;
    std::vector<MSG> keys;
    MSG msg;
    // Drain would not do here, because the Shift state has to be read at the moment the B message
    // is taken. By the end of the loop Shift is up again.
    for (int idle = 0; idle < 3;)
    {
        if (!PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE))
        {
            ++idle;
            continue;
        }
        idle = 0;
        TranslateMessage(&msg);
        if (msg.message == WM_KEYDOWN && msg.wParam == 'B')
            shiftWhenB = GetKeyState(VK_SHIFT);
        // This range holds the character messages as well as the key presses and releases, so both
        // land in one list in order.
        if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST)
            keys.push_back(msg);
    }
    struct Expect
    {
        UINT message;
        WPARAM wParam;
    };
    // Eleven pushed events give thirteen messages, the two extra ones being the characters for
    // Backspace and Ctrl+C. The last row is the UTF-8 pair C5 82 decoded: 5 * 64 + 2 = 0x142.
    const Expect expected[] = {
        {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'B'},     {WM_CHAR, 'B'},         {WM_KEYUP, 'B'},
        {WM_KEYUP, VK_SHIFT},   {WM_KEYDOWN, VK_LEFT}, {WM_KEYDOWN, VK_BACK},  {WM_CHAR, 8},
        {WM_KEYDOWN, 'C'},      {WM_CHAR, 3},          {WM_KEYDOWN, VK_OEM_3}, {WM_CHAR, '`'},
        {WM_CHAR, 0x142},
    };
    // Stops the test on a wrong count, since the checks below index both lists together.
    ASSERT_EQ(keys.size(), std::size(expected));
    for (size_t i = 0; i < keys.size(); ++i)
    {
        EXPECT_EQ(keys[i].message, expected[i].message) << i;
        EXPECT_EQ(keys[i].wParam, expected[i].wParam) << i;
    }
    // The high bit of the result means the key is down; the low bit is the toggle state and is not
    // looked at.
    EXPECT_TRUE(shiftWhenB & 0x8000) << "GetKeyState follows the messages taken";
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);

    // lParam: repeat 1, scan code, extended bit, previous state and transition.
    const LPARAM bDown = keys[1].lParam, bUp = keys[3].lParam, left = keys[5].lParam;
    EXPECT_EQ(LOWORD(bDown), 1);
    EXPECT_EQ((bDown >> 16) & 0xFF, 0x30);
    // Bit 30 says the key was down before and bit 31 that it is being released. A fresh press has
    // neither, so 0; a release has both, so 3.
    EXPECT_EQ((bDown >> 30) & 3, 0);
    EXPECT_EQ((bUp >> 30) & 3, 3);
    EXPECT_EQ((left >> 24) & 1, 1) << "arrows are extended keys";
    EXPECT_EQ((keys[1].lParam >> 24) & 1, 0);

    // Alt makes system keys.
    PushKey(hwnd, true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT);
    PushKey(hwnd, true, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT);
    PushKey(hwnd, false, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT);
    PushKey(hwnd, false, SDL_SCANCODE_LALT, SDLK_LALT);
    std::vector<MSG> sys;
    for (int idle = 0; idle < 3;)
    {
        // The range filter leaves other messages queued, and without TranslateMessage no character
        // messages join the list. That leaves four: Alt down, F4 down, F4 up, Alt up.
        if (!PeekMessageW(&msg, hwnd, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE))
        {
            ++idle;
            continue;
        }
        idle = 0;
        sys.push_back(msg); // not dispatched: Alt+F4 would close the window
    }
    ASSERT_EQ(sys.size(), 4u);
    EXPECT_EQ(sys[0].message, static_cast<UINT>(WM_SYSKEYDOWN));
    EXPECT_EQ(sys[0].wParam, static_cast<WPARAM>(VK_MENU));
    EXPECT_EQ(sys[1].message, static_cast<UINT>(WM_SYSKEYDOWN));
    EXPECT_EQ(sys[1].wParam, static_cast<WPARAM>(VK_F4));
    EXPECT_EQ((sys[1].lParam >> 29) & 1, 1) << "context code: Alt held";
    EXPECT_EQ(sys[3].message, static_cast<UINT>(WM_SYSKEYUP));
    EXPECT_FALSE(GetAsyncKeyState(VK_MENU) & 0x8000);
    DestroyWindow(hwnd);
}

TEST(Message, MouseMessagesCarryClientCoordinatesAndButtonFlags)
{
    // The two windows have different origins, neither at 0,0, so client and screen coordinates
    // cannot be mistaken for each other below.
    HWND a = MakeWindow(100, 100, 200, 100);
    HWND b = MakeWindow(400, 50, 100, 100);
    ASSERT_TRUE(a && b);
    ShowWindow(a, SW_SHOW);
    // Takes what showing the window produced, so that what follows comes from the pushed events.
    Drain();

    PushMotion(a, 10, 20, 3, -4);
    PushButton(a, true, SDL_BUTTON_LEFT, 11, 21);
    PushMotion(a, 12, 22, 1, 1);
    PushButton(a, false, SDL_BUTTON_LEFT, 12, 22);
    PushButton(a, true, SDL_BUTTON_LEFT, 12, 22, 2);
    PushButton(a, false, SDL_BUTTON_LEFT, 12, 22, 2);
    PushButton(a, true, SDL_BUTTON_RIGHT, 13, 23);
    PushButton(a, false, SDL_BUTTON_RIGHT, 13, 23);
    PushButton(a, true, SDL_BUTTON_MIDDLE, 14, 24);
    PushButton(a, false, SDL_BUTTON_MIDDLE, 14, 24);
    PushWheel(a, 1);
    PushWheel(a, -2);
    const std::vector<MSG> all =
        Only(Drain(a), {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN,
                        WM_RBUTTONUP, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MOUSEWHEEL});
    struct Expect
    {
        UINT message;
        int x, y;
        WPARAM keys;
    };
    // The flags describe the buttons after the event: a press already includes its own button, a
    // move in between keeps it, and the release no longer has it.
    const Expect expected[] = {
        {WM_MOUSEMOVE, 10, 20, 0},
        {WM_LBUTTONDOWN, 11, 21, MK_LBUTTON},
        {WM_MOUSEMOVE, 12, 22, MK_LBUTTON},
        {WM_LBUTTONUP, 12, 22, 0},
        {WM_LBUTTONDBLCLK, 12, 22, MK_LBUTTON},
        {WM_LBUTTONUP, 12, 22, 0},
        {WM_RBUTTONDOWN, 13, 23, MK_RBUTTON},
        {WM_RBUTTONUP, 13, 23, 0},
        {WM_MBUTTONDOWN, 14, 24, MK_MBUTTON},
        {WM_MBUTTONUP, 14, 24, 0},
    };
    // The two extra messages are the wheel turns, checked apart at indexes 10 and 11 because their
    // wParam also holds a distance.
    ASSERT_EQ(all.size(), std::size(expected) + 2);
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_EQ(all[i].message, expected[i].message) << i;
        EXPECT_EQ(GET_X_LPARAM(all[i].lParam), expected[i].x) << i;
        EXPECT_EQ(GET_Y_LPARAM(all[i].lParam), expected[i].y) << i;
        EXPECT_EQ(LOWORD(all[i].wParam), expected[i].keys) << i;
    }
    EXPECT_EQ(all[10].message, static_cast<UINT>(WM_MOUSEWHEEL));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(all[10].wParam), WHEEL_DELTA);
    // The distance is a signed value in the high word, so two notches towards the user read as
    // -240 and not as a large positive number.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(all[11].wParam), -2 * WHEEL_DELTA);
    // The wheel's lParam is in screen coordinates.
    EXPECT_EQ(GET_X_LPARAM(all[11].lParam), 100 + 14);

    POINT cursor;
    // The last button event was at 14,24 in a window placed at 100,100, which gives 114,124 on the
    // screen.
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 114);
    EXPECT_EQ(cursor.y, 124);

    // With the mouse captured, input over another window goes to the captor.
    SetCapture(a);
    EXPECT_EQ(GetCapture(), a);
    PushMotion(b, 5, 5, 0, 0);
    // Drained without a window filter, so a move delivered to the wrong window would show up here.
    std::vector<MSG> captured = Only(Drain(), {WM_MOUSEMOVE});
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].hwnd, a);
    // The point 5,5 in b is 405,55 on the screen and so 305,-45 in a. Coordinates outside the
    // captor can be negative, and the macros read them as signed 16-bit values.
    EXPECT_EQ(GET_X_LPARAM(captured[0].lParam), 400 + 5 - 100);
    EXPECT_EQ(GET_Y_LPARAM(captured[0].lParam), 50 + 5 - 100);
    ReleaseCapture();
    // The same kind of move after the release must reach the window under the pointer again.
    PushMotion(b, 6, 6, 0, 0);
    captured = Only(Drain(), {WM_MOUSEMOVE});
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].hwnd, b);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST(Message, MouseMovesMergeAndAFullQueueRefusesPosts)
{
    HWND hwnd = MakeWindow(100, 100, 200, 100);
    // The count below relies on an empty queue; leftovers from creating the window would use up
    // some of its room.
    Drain();
    PushMotion(hwnd, 1, 2, 1, 2);
    PushMotion(hwnd, 3, 4, 2, 2);
    PushMotion(hwnd, 5, 6, 2, 2);
    // Three moves that nobody read in between become one message with the latest position, 5,6;
    // the earlier positions are gone.
    const std::vector<MSG> moves = Only(Drain(hwnd), {WM_MOUSEMOVE});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 5);
    EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 6);

    int accepted = 0;
    // Each accepted post adds 1, and i is kept in wParam so the order can be checked. The queue
    // holds 10000, so the last of the 10001 posts is refused and the earlier ones stay.
    for (int i = 0; i < 10001; ++i)
        accepted += PostMessageW(hwnd, WM_USER, static_cast<WPARAM>(i), 0);
    EXPECT_EQ(accepted, 10000);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, hwnd, WM_USER, WM_USER, PM_REMOVE));
    // The oldest post is still at the front, so the refused one did not push anything out.
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_TRUE(PostMessageW(hwnd, WM_USER, 1, 0)) << "room again once one is taken";
    // The queue belongs to the thread and not to the window, so it is emptied here before later
    // tests use it.
    Drain(hwnd, false);
    DestroyWindow(hwnd);
}

TEST(Message, MouseInputAsksTheWindowForItsCursor)
{
    // The launcher hides the cursor from WM_SETCURSOR while a game runs;
    // other windows get their class cursor from the default procedure.
    struct Hider
    {
        // Returning TRUE ends the cursor handling. Passing the message on would let the default
        // procedure choose a cursor again after SetCursor(nullptr) hid it.
        static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
        {
            if (msg == WM_SETCURSOR)
            {
                SetCursor(nullptr);
                return TRUE;
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
    };
    WNDCLASSW wc{};
    wc.lpfnWndProc = Hider::Proc;
    wc.lpszClassName = L"TEST_HIDER";
    RegisterClassW(&wc);
    HWND hider =
        CreateWindowExW(0, L"TEST_HIDER", L"h", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    WNDCLASSW beam{};
    beam.lpfnWndProc = DefWindowProcW;
    beam.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    beam.lpszClassName = L"TEST_BEAM";
    RegisterClassW(&beam);
    HWND text =
        CreateWindowExW(0, L"TEST_BEAM", L"t", WS_POPUP, 60, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(hider && text);
    // Starts from a visible cursor, so the null read below must come from the hiding window.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    Drain();
    PushMotion(hider, 5, 5, 1, 1);
    // Drain does not dispatch, so the window can only have handled WM_SETCURSOR because it was
    // sent to it directly while the queue was being pumped.
    Drain();
    EXPECT_EQ(GetCursor(), nullptr);
    PushMotion(text, 5, 5, 1, 1);
    Drain();
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    DestroyWindow(hider);
    DestroyWindow(text);
}

TEST(Message, ActivationCloseAndQuit)
{
    // A window procedure is a plain function and cannot capture a local list. A local class cannot
    // have static data members either, so the list is a static inside seen().
    struct Log
    {
        static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
        {
            seen().push_back(msg);
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        static std::vector<UINT>& seen()
        {
            static std::vector<UINT> v;
            return v;
        }
    };
    WNDCLASSW wc{};
    wc.lpfnWndProc = Log::Proc;
    wc.lpszClassName = L"TEST_ACTIVATION";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, L"TEST_ACTIVATION", L"a", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(GetFocus(), hwnd);
    EXPECT_EQ(GetForegroundWindow(), hwnd);
    std::vector<UINT>& seen = Log::seen();
    // Gives the index of the first such message, or the list's size if there is none, so an absent
    // message counts as later than every recorded one.
    auto at = [&](UINT m) { return std::find(seen.begin(), seen.end(), m) - seen.begin(); };
    // The window was created visible, so its activation messages were sent during CreateWindowExW
    // and are already in the list without any pumping.
    ASSERT_LT(at(WM_ACTIVATEAPP), static_cast<long>(seen.size()));
    EXPECT_LT(at(WM_ACTIVATEAPP), at(WM_ACTIVATE));
    EXPECT_LT(at(WM_ACTIVATE), at(WM_SETFOCUS));

    // The desktop closing the window: WM_CLOSE, and the default procedure destroys it.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = SdlId(hwnd);
    SDL_PushEvent(&e);
    // Drops the messages from creation, so the order checked below is that of closing alone. The
    // reference still names the same list.
    seen.clear();
    MSG msg;
    // An empty queue does not end the wait at once: the peeks are repeated until the window is
    // gone, but at most five times, so a failure cannot hang the test.
    for (int i = 0; i < 5 && IsWindow(hwnd); ++i)
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_LT(at(WM_CLOSE), at(WM_DESTROY));
    EXPECT_EQ(GetFocus(), nullptr);
    // The next part expects its own post to be first, so whatever closing left behind is taken
    // now.
    Drain();

    // Posted messages come first, then WM_QUIT with its code; GetMessageW returns 0 for it.
    PostMessageW(nullptr, WM_USER + 7, 1, 2);
    PostQuitMessage(42);
    // PM_NOREMOVE only looks, so the GetMessageW after it must return the same message again.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 7));
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 7));
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 42u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "WM_QUIT is taken once";
    EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0)) << "a destroyed window takes no posts";
}

// A window's messages belong to the thread that created it, whichever thread pushes or pumps the
// SDL events.
TEST(Message, SecondThreadWindowGetsItsMessagesOnItsOwnQueue)
{
    HWND mine = MakeWindow();
    ASSERT_NE(mine, nullptr);
    std::atomic<HWND> theirs{nullptr};
    std::atomic<bool> gotKey{false}, stop{false};
    // A plain vector is enough: the GUI thread alone writes it, and this thread reads it only
    // after join.
    std::vector<MSG> seenThere;
    std::thread gui(
        [&]
        {
            HWND hwnd = MakeWindow(300, 300, 80, 80);
            theirs = hwnd;
            MSG msg;
            // stop is looked at only once the inner loop has emptied the queue, so messages
            // already waiting are still recorded.
            while (!stop)
            {
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                    seenThere.push_back(msg);
                    if (msg.message == WM_KEYDOWN)
                        gotKey = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    // The key events need the window's SDL id, so nothing can be pushed until the other thread has
    // created it.
    while (!theirs)
        std::this_thread::yield();
    PushKey(theirs, true, SDL_SCANCODE_P, SDLK_p);
    PushKey(theirs, false, SDL_SCANCODE_P, SDLK_p);

    // The main thread pumps; none of the other window's messages reach it.
    std::vector<MSG> seenHere;
    // A deadline turns a key that never arrives into a failed check, where an open loop would hang
    // the run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    MSG msg;
    while (!gotKey && std::chrono::steady_clock::now() < until)
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            seenHere.push_back(msg);
    stop = true;
    // Joining first makes seenThere readable here and lets the thread's end remove its window,
    // which nothing destroys by hand.
    gui.join();
    EXPECT_TRUE(gotKey);
    for (const MSG& m : seenHere)
        EXPECT_NE(m.hwnd, theirs.load());
    bool keyUp = false;
    for (const MSG& m : seenThere)
    {
        EXPECT_EQ(m.hwnd, theirs.load());
        keyUp |= m.message == WM_KEYUP && m.wParam == 'P';
    }
    EXPECT_TRUE(keyUp);
    EXPECT_FALSE(IsWindow(theirs)) << "a thread's windows end with it";
    DestroyWindow(mine);
}

TEST(Message, SecondThreadGetsInputWhileTheVideoThreadWaitsForIt)
{
    // The creating thread waits (the stand-alone GUI's handshake); the GUI
    // thread's own GetMessageW must still see its input.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    WPARAM key = 0;
    std::thread gui(
        [&]
        {
            HWND hwnd = MakeWindow(10, 10, 50, 50);
            PushKey(hwnd, true, SDL_SCANCODE_W, SDLK_w);
            MSG msg;
            // GetMessageW returns 0 for WM_QUIT and -1 on an error, so comparing with 0 ends the
            // loop for both.
            while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                if (msg.message == WM_KEYDOWN)
                {
                    key = msg.wParam;
                    break;
                }
            // done is set under the mutex the waiter checks it with, so the notification cannot
            // fall between its check and its sleep.
            std::lock_guard<std::mutex> lock(m);
            done = true;
            cv.notify_all();
        });
    {
        // The inner block gives the mutex up before join. After a timeout the GUI thread may still
        // need it to finish, and holding it here would block both.
        std::unique_lock<std::mutex> lock(m);
        // The predicate covers spurious wakeups and also a GUI thread that finished before this
        // wait began.
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; }));
    }
    gui.join();
    EXPECT_EQ(key, static_cast<WPARAM>('W'));
}

TEST(Message, SendMessageAcrossThreadsReturnsTheProcedureResult)
{
    HWND mine = MakeWindow();
    std::atomic<HWND> theirs{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<LRESULT> nested{0};
    std::thread gui(
        [&]
        {
            struct Nested
            {
                static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
                {
                    // The first sender is blocked in its own SendMessageW while this call goes
                    // back to its window. That works only if a waiting sender still answers
                    // incoming sends; otherwise each thread would wait for the other.
                    if (msg == WM_USER + 2)
                        // Calls back into the waiting sender's window.
                        return SendMessageW(reinterpret_cast<HWND>(lParam), WM_USER + 1, wParam, 0) + 1;
                    return PlainProc(hwnd, msg, wParam, lParam);
                }
            };
            WNDCLASSW wc{};
            wc.lpfnWndProc = Nested::Proc;
            wc.lpszClassName = L"TEST_NESTED";
            RegisterClassW(&wc);
            theirs = CreateWindowExW(0, L"TEST_NESTED", L"n", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                     nullptr, nullptr);
            MSG msg;
            while (!stop)
            {
                // Messages sent from another thread run inside this peek, so without the loop the
                // sender would get no answer.
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&msg);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    while (!theirs)
        std::this_thread::yield();
    EXPECT_EQ(SendMessageW(theirs, WM_USER + 1, 21, 0), 42);
    // The 5 travels to the other thread, comes back to this window to be doubled to 10, and gains
    // 1 on the way out.
    EXPECT_EQ(SendMessageW(theirs, WM_USER + 2, 5, reinterpret_cast<LPARAM>(mine)), 11);
    EXPECT_EQ(SendMessageW(mine, WM_USER + 1, 4, 0), 8) << "same thread: a direct call";
    stop = true;
    gui.join();
    // Sending to a window that has gone returns 0 at once instead of waiting for a thread that can
    // no longer answer.
    EXPECT_EQ(SendMessageW(theirs, WM_USER + 1, 1, 0), 0) << "the window went with its thread";
    DestroyWindow(mine);
}
