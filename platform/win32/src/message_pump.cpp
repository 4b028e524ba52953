// The SDL event pump: each SDL event becomes the window messages (and raw
// input records) that Windows would produce, posted to the queue of the
// thread that owns the window.
//
// The video thread pumps inside its PeekMessageW/GetMessageW. When it has
// not pumped for kStaleMs (it is waiting for another thread, or it has
// ended), any thread that reads its queue pumps instead, so windows of a
// GUI thread keep getting input while the creating thread waits.
#include "window_internal.h"

#include <vector>

namespace win32
{
namespace
{
constexpr Uint32 kStaleMs = 100;
// SDL tick count of the latest pump by whichever thread did it; PumpIfDue compares it with
// kStaleMs.
std::atomic<Uint32> g_lastPump{0};

// What an event handler needs to know of a window, copied under the table lock so it can be used
// after the lock is released. A null hwnd means that no window was found.
struct Target
{
    HWND hwnd = nullptr;
    RECT client{}; // client area, screen coordinates
    UINT classStyle = 0;
};

// Keys, text and the wheel pass fallBackToFocus, so an event whose SDL window is unknown still
// reaches the focus window. Motion and buttons don't, because their coordinates only make sense
// relative to the SDL window they name.
Target TargetOf(uint32_t sdlId, bool fallBackToFocus)
{
    Target t;
    HWND focus = fallBackToFocus ? FocusWindow() : nullptr;
    std::lock_guard<std::mutex> lock(TableLock());
    const Window* w = FindWindowBySDLLocked(sdlId);
    if (!w && focus)
        w = FindWindowLocked(focus);
    if (w)
    {
        t.hwnd = w->handle;
        t.client = ClientRectScreenLocked(*w);
        t.classStyle = w->classStyle;
    }
    return t;
}

Target TargetOfHandle(HWND hwnd)
{
    Target t;
    std::lock_guard<std::mutex> lock(TableLock());
    if (const Window* w = FindWindowLocked(hwnd))
    {
        t.hwnd = w->handle;
        t.client = ClientRectScreenLocked(*w);
        t.classStyle = w->classStyle;
    }
    return t;
}

// Packs the low 16 bits of each coordinate, x in the low word. The DWORD step stops a negative y
// from spreading its sign into the upper half of a wider LPARAM: (5, -1) gives 0xFFFF0005.
LPARAM PointParam(int x, int y)
{
    return static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(x, y)));
}

// Takes one wchar_t as one code point, which depends on wchar_t being 32 bits wide, as it is on
// Linux.
std::u32string Utf8ToCodePoints(const char* text)
{
    std::u32string out;
    for (wchar_t c : ToWide(text))
        out += static_cast<char32_t>(c);
    return out;
}

// The character a key makes on its own when SDL reports no text for it.
char32_t ControlCharacter(BYTE vk, Uint16 mod)
{
    // Ctrl+A gives 1 and Ctrl+Z gives 26. Ctrl together with Alt is left out because many layouts
    // use that pair as AltGr to type ordinary characters.
    const bool ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT;
    if (ctrl && !alt && vk >= 'A' && vk <= 'Z')
        return static_cast<char32_t>(vk - 'A' + 1);
    switch (vk)
    {
    case VK_BACK:
        return 8;
    case VK_TAB:
        return 9;
    case VK_RETURN:
        return 13;
    case VK_ESCAPE:
        return 27;
    default:
        return 0;
    }
}

// Handles the key event at batch[i]: first the async state, then the raw record, then the window
// message. SDL reports a key's text as a separate later event, so a key-down looks ahead in the
// batch, claims that text and attaches it to its own message for TranslateMessage.
void Key(std::vector<SDL_Event>& batch, size_t i, std::vector<bool>& consumed)
{
    const SDL_KeyboardEvent& e = batch[i].key;
    const KeyInfo k = KeyFromSDL(e.keysym);
    if (!k.vk)
        return;
    const bool down = e.type == SDL_KEYDOWN;
    // Done before the window is looked up, so a release is recorded even when no window can
    // receive it.
    SetAsyncKey(k.sideVk, down);
    const Target t = TargetOf(e.windowID, true);

    RAWKEYBOARD raw{};
    raw.MakeCode = k.scan;
    raw.Flags = static_cast<USHORT>((down ? RI_KEY_MAKE : RI_KEY_BREAK) | (k.extended ? RI_KEY_E0 : 0));
    raw.VKey = k.vk;
    const Uint16 mod = e.keysym.mod;
    // Alt's own key counts as alt whatever mod says, so its release is a WM_SYSKEYUP as well.
    const bool alt = (mod & KMOD_ALT) || k.vk == VK_MENU;
    // Alt+F4 thus arrives as WM_SYSKEYDOWN, which DefWindowProcW turns into WM_CLOSE. F10 is a
    // system key even without Alt, and holding Ctrl makes any of these an ordinary key again.
    const bool sys = (alt || k.vk == VK_F10) && !(mod & KMOD_CTRL);
    raw.Message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    RawInputFromKeyboard(raw);

    // The raw record has already gone out, so a program that registered with RIDEV_NOLEGACY still
    // gets its keys.
    if (!t.hwnd || !LegacyKeyboardWanted())
        return;
    DWORD translation = 0;
    if (down)
    {
        std::u32string text;
        // The search stops at the next key-down, whose text belongs to that key, but passes over
        // key-ups: down, up, text still pairs the text with the first event. Marking it consumed
        // keeps Translate from posting it a second time.
        for (size_t j = i + 1; j < batch.size() && batch[j].type != SDL_KEYDOWN; ++j)
            if (batch[j].type == SDL_TEXTINPUT && !consumed[j] && batch[j].text.windowID == e.windowID)
            {
                text += Utf8ToCodePoints(batch[j].text.text);
                consumed[j] = true;
            }
        // Only a fallback: Enter and Ctrl+C come without text from SDL and get 13 and 3 here.
        if (text.empty())
            if (const char32_t c = ControlCharacter(k.vk, mod))
                text = c;
        if (!text.empty())
            translation = StoreTranslation(text);
    }
    // The repeat count is 1 for each message; bit 29 is Alt, bit 30 "was down before" and bit 31
    // "is being released". For the A key with scan 0x1E, a press gives 0x001E0001, an auto-repeat
    // 0x401E0001 and the release 0xC01E0001.
    const DWORD bits = 1u | (static_cast<DWORD>(k.scan) << 16) | (k.extended ? 1u << 24 : 0) |
                       (alt ? 1u << 29 : 0) | ((!down || e.repeat) ? 1u << 30 : 0) | (down ? 0 : 1u << 31);
    PostToWindow(t.hwnd, raw.Message, k.vk, static_cast<LPARAM>(bits), translation);
}

// Text that no key-down in the batch claimed, for example from an input method. It is posted
// directly as WM_CHAR, one message per code point, without passing through TranslateMessage.
void Text(const SDL_TextInputEvent& e)
{
    const Target t = TargetOf(e.windowID, true);
    if (!t.hwnd || !LegacyKeyboardWanted())
        return;
    for (char32_t c : Utf8ToCodePoints(e.text))
        PostToWindow(t.hwnd, WM_CHAR, static_cast<WPARAM>(c), 1);
}

// Mouse messages go to the capturing window if there is one, else to the
// window under the pointer; coordinates are made relative to its client.
void PostMouse(const Target& source, int screenX, int screenY, UINT message, WPARAM wParam)
{
    if (!LegacyMouseWanted())
        return;
    HWND capture = CaptureWindow();
    const Target t = capture ? TargetOfHandle(capture) : source;
    if (!t.hwnd)
        return;
    // With capture the pointer may be outside the client area, so either value can be negative:
    // screen x 90 with a client starting at 100 gives -10.
    PostToWindow(t.hwnd, message, wParam, PointParam(screenX - t.client.left, screenY - t.client.top));
}

void Motion(const SDL_MouseMotionEvent& e)
{
    const Target t = TargetOf(e.windowID, false);
    if (!t.hwnd)
        return;
    const int sx = t.client.left + e.x, sy = t.client.top + e.y;
    // Has to precede the posts below, because MakeMessage stamps each message with LastCursorPos.
    NoteCursorPos(sx, sy);
    RAWMOUSE raw{};
    raw.usFlags = MOUSE_MOVE_RELATIVE;
    raw.lLastX = e.xrel;
    raw.lLastY = e.yrel;
    RawInputFromMouse(raw);
    PostMouse(t, sx, sy, WM_MOUSEMOVE, MouseKeyFlags());
}

void Button(const SDL_MouseButtonEvent& e)
{
    struct Map
    {
        BYTE vk;
        UINT downMsg;
        USHORT rawDown, rawUp;
        WPARAM xbutton;
    };
    // Indexed by SDL's button number, which starts at 1 and puts the middle button before the
    // right one. Slot 0 is only a filler, and the range check below keeps other numbers out.
    static const Map kMap[6] = {
        {},
        {VK_LBUTTON, WM_LBUTTONDOWN, RI_MOUSE_LEFT_BUTTON_DOWN, RI_MOUSE_LEFT_BUTTON_UP, 0},
        {VK_MBUTTON, WM_MBUTTONDOWN, RI_MOUSE_MIDDLE_BUTTON_DOWN, RI_MOUSE_MIDDLE_BUTTON_UP, 0},
        {VK_RBUTTON, WM_RBUTTONDOWN, RI_MOUSE_RIGHT_BUTTON_DOWN, RI_MOUSE_RIGHT_BUTTON_UP, 0},
        {VK_XBUTTON1, WM_XBUTTONDOWN, RI_MOUSE_BUTTON_4_DOWN, RI_MOUSE_BUTTON_4_UP, XBUTTON1},
        {VK_XBUTTON2, WM_XBUTTONDOWN, RI_MOUSE_BUTTON_5_DOWN, RI_MOUSE_BUTTON_5_UP, XBUTTON2},
    };
    if (e.button < 1 || e.button > 5)
        return;
    const Map& m = kMap[e.button];
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    // Comes before the window check, so a release over no known window doesn't leave the button
    // marked as held.
    SetAsyncKey(m.vk, down);
    const Target t = TargetOf(e.windowID, false);
    if (!t.hwnd)
        return;
    const int sx = t.client.left + e.x, sy = t.client.top + e.y;
    NoteCursorPos(sx, sy);
    // A click activates the window, as on Windows.
    if (down && FocusWindow() != t.hwnd)
        ChangeFocus(t.hwnd, true);
    RAWMOUSE raw{};
    raw.usButtonFlags = down ? m.rawDown : m.rawUp;
    RawInputFromMouse(raw);
    // Windows numbers a button's messages in the order down, up, double-click, such as 0x201,
    // 0x202 and 0x203 for the left button; hence the + 1 here and the + 2 below.
    UINT message = down ? m.downMsg : m.downMsg + 1;
    // SDL keeps counting through a run of fast clicks, and each even one is a double-click: four
    // clicks give down, double, down, double. A class without CS_DBLCLKS gets plain downs
    // throughout.
    if (down && e.clicks >= 2 && e.clicks % 2 == 0 && (t.classStyle & CS_DBLCLKS))
        message = m.downMsg + 2;
    PostMouse(t, sx, sy, message, MouseKeyFlags() | (m.xbutton << 16));
}

void Wheel(const SDL_MouseWheelEvent& e)
{
    const Target t = TargetOf(e.windowID, true);
    // A flipped wheel reports the opposite sign, which is undone here: y = -2 while flipped
    // becomes a delta of +240.
    const int sign = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
    // Wheel messages carry screen coordinates, unlike the other mouse messages, which is why send
    // posts by itself and does not use PostMouse.
    const POINT at = LastCursorPos();
    auto send = [&](int notches, UINT message, USHORT rawFlag)
    {
        if (!notches)
            return;
        // One notch is WHEEL_DELTA, 120. A notch of -1 gives -120, which is 0xFF88 as a USHORT;
        // that cast keeps the sign from spilling past the high word of wParam.
        const SHORT delta = static_cast<SHORT>(notches * sign * WHEEL_DELTA);
        RAWMOUSE raw{};
        raw.usButtonFlags = rawFlag;
        raw.usButtonData = static_cast<USHORT>(delta);
        RawInputFromMouse(raw);
        HWND capture = CaptureWindow();
        HWND to = capture ? capture : t.hwnd;
        if (to && LegacyMouseWanted())
            PostToWindow(to, message,
                         MouseKeyFlags() | (static_cast<WPARAM>(static_cast<USHORT>(delta)) << 16),
                         PointParam(at.x, at.y));
    };
    send(e.y, WM_MOUSEWHEEL, RI_MOUSE_WHEEL);
    send(e.x, WM_MOUSEHWHEEL, RI_MOUSE_HWHEEL);
}

void WindowEvent(std::vector<SDL_Event>& batch, size_t i)
{
    const SDL_WindowEvent& e = batch[i].window;
    const Target t = TargetOf(e.windowID, false);
    if (!t.hwnd)
        return;
    switch (e.event)
    {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MOVED:
    {
        // SDL reports each change, including the layer's own SetWindowPos
        // calls; an event that no longer matches the SDL window has been
        // overtaken by a later change and is skipped, so no stale size is
        // reported between two quick placements.
        SDL_Window* sdl = Win32GetSDLWindow(t.hwnd);
        int nowA = 0, nowB = 0;
        if (e.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            SDL_GetWindowSize(sdl, &nowA, &nowB);
        else
            SDL_GetWindowPosition(sdl, &nowA, &nowB);
        if (nowA != e.data1 || nowB != e.data2)
            break;
        bool sized = false, moved = false;
        RECT client{};
        {
            std::lock_guard<std::mutex> lock(TableLock());
            Window* w = FindWindowLocked(t.hwnd);
            if (!w)
                return;
            // The table stores the outer rectangle while SDL reports the client area, so the frame
            // offsets of the window's style are added to all four sides below.
            const RECT f = FrameOf(w->style);
            client = ClientRectScreenLocked(*w);
            if (e.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            {
                // Compared with what the table held before this event, so a size the layer has
                // already recorded posts no second WM_SIZE.
                sized = client.right - client.left != e.data1 || client.bottom - client.top != e.data2;
                client.right = client.left + e.data1;
                client.bottom = client.top + e.data2;
            }
            else
            {
                moved = client.left != e.data1 || client.top != e.data2;
                client = {e.data1, e.data2, e.data1 + (client.right - client.left),
                          e.data2 + (client.bottom - client.top)};
            }
            w->windowRect = {client.left + f.left, client.top + f.top, client.right + f.right,
                             client.bottom + f.bottom};
        }
        // Posted only after the table lock is released, since PostToWindow takes that lock itself
        // and it is not recursive.
        if (sized)
            PostToWindow(t.hwnd, WM_SIZE, SIZE_RESTORED,
                         PointParam(client.right - client.left, client.bottom - client.top));
        if (moved)
            PostToWindow(t.hwnd, WM_MOVE, 0, PointParam(client.left, client.top));
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
        PostToWindow(t.hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        ChangeFocus(t.hwnd, true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        for (size_t j = i + 1; j < batch.size(); ++j)
            if (batch[j].type == SDL_WINDOWEVENT && batch[j].window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                return; // focus moves to another window, the process stays active
        // If the focus has already gone to another window, this late event must not clear it.
        if (FocusWindow() == t.hwnd)
            ChangeFocus(nullptr, true);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        PostToWindow(t.hwnd, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

// Works on the whole batch at once, because Key looks ahead for text and WindowEvent looks ahead
// for a focus gain.
void Translate(std::vector<SDL_Event>& batch)
{
    std::vector<bool> consumed(batch.size(), false);
    for (size_t i = 0; i < batch.size(); ++i)
    {
        const SDL_Event& e = batch[i];
        switch (e.type)
        {
        case SDL_WINDOWEVENT:
            WindowEvent(batch, i);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            Key(batch, i, consumed);
            break;
        case SDL_TEXTINPUT:
            if (!consumed[i])
                Text(e.text);
            break;
        case SDL_MOUSEMOTION:
            Motion(e.motion);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            Button(e.button);
            break;
        case SDL_MOUSEWHEEL:
            Wheel(e.wheel);
            break;
        default:
            break;
        }
    }
}
} // namespace

void PumpIfDue()
{
    if (!VideoStarted())
        return;
    const bool videoThread = IsVideoThread();
    // Unsigned subtraction keeps the age right even when the tick counter wraps past 32 bits.
    if (!videoThread && SDL_GetTicks() - g_lastPump.load() < kStaleMs)
        return;
    // The video thread waits for the mutex. Any other thread only tries it and goes on without
    // pumping if it is busy, so reading a queue does not block behind video work. The mutex is
    // recursive, so a thread that already holds it can pump.
    std::unique_lock<std::recursive_mutex> lock(VideoMutex(), std::defer_lock);
    if (videoThread)
        lock.lock();
    else if (!lock.try_lock())
        return;
    // Set before the events are handled, so other threads see the pump as fresh while this one is
    // still translating.
    g_lastPump = SDL_GetTicks();
    SDL_PumpEvents();
    std::vector<SDL_Event> batch;
    SDL_Event chunk[64];
    int n;
    // Empties SDL's queue in chunks of 64 before anything is translated, which gives the
    // look-aheads as much of the input as there is.
    while ((n = SDL_PeepEvents(chunk, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0)
        batch.insert(batch.end(), chunk, chunk + n);
    Translate(batch);
}

} // namespace win32
