// Keys: SDL keys to virtual-key codes and set-1 scan codes, the keyboard
// state tables, and the text that TranslateMessage turns into WM_CHAR.
#include "window_internal.h"

namespace win32
{
namespace
{
// One key position. vk is the code that window messages carry, with left and right merged
// (VK_SHIFT); sideVk names the side (VK_LSHIFT) and is the slot the pump marks in g_async. A key
// without a twin has the same value in both. extended becomes RI_KEY_E0 in raw input and bit 24 of
// a key message's lParam; it alone tells Return from keypad Enter, which are both VK_RETURN with
// scan 0x1C.
struct KeyRow
{
    SDL_Scancode sdl;
    BYTE vk;
    BYTE sideVk;
    BYTE scan;
    bool extended;
};

// Letters and digits are taken from the key's symbol (the layout's
// letter); every other key from its position.
constexpr KeyRow kKeys[] = {
    {SDL_SCANCODE_RETURN, VK_RETURN, VK_RETURN, 0x1C, false},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, VK_ESCAPE, 0x01, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, VK_BACK, 0x0E, false},
    {SDL_SCANCODE_TAB, VK_TAB, VK_TAB, 0x0F, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, VK_SPACE, 0x39, false},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, VK_OEM_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, VK_OEM_PLUS, 0x0D, false},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, VK_OEM_4, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, VK_OEM_6, 0x1B, false},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, VK_OEM_5, 0x2B, false},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, VK_OEM_1, 0x27, false},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, VK_OEM_7, 0x28, false},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, VK_OEM_3, 0x29, false},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, VK_OEM_COMMA, 0x33, false},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, VK_OEM_PERIOD, 0x34, false},
    {SDL_SCANCODE_SLASH, VK_OEM_2, VK_OEM_2, 0x35, false},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, VK_CAPITAL, 0x3A, false},
    {SDL_SCANCODE_F1, VK_F1, VK_F1, 0x3B, false},
    {SDL_SCANCODE_F2, VK_F2, VK_F2, 0x3C, false},
    {SDL_SCANCODE_F3, VK_F3, VK_F3, 0x3D, false},
    {SDL_SCANCODE_F4, VK_F4, VK_F4, 0x3E, false},
    {SDL_SCANCODE_F5, VK_F5, VK_F5, 0x3F, false},
    {SDL_SCANCODE_F6, VK_F6, VK_F6, 0x40, false},
    {SDL_SCANCODE_F7, VK_F7, VK_F7, 0x41, false},
    {SDL_SCANCODE_F8, VK_F8, VK_F8, 0x42, false},
    {SDL_SCANCODE_F9, VK_F9, VK_F9, 0x43, false},
    {SDL_SCANCODE_F10, VK_F10, VK_F10, 0x44, false},
    {SDL_SCANCODE_F11, VK_F11, VK_F11, 0x57, false},
    {SDL_SCANCODE_F12, VK_F12, VK_F12, 0x58, false},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, VK_SNAPSHOT, 0x37, true},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, VK_SCROLL, 0x46, false},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, VK_PAUSE, 0x45, false},
    {SDL_SCANCODE_INSERT, VK_INSERT, VK_INSERT, 0x52, true},
    {SDL_SCANCODE_HOME, VK_HOME, VK_HOME, 0x47, true},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, VK_PRIOR, 0x49, true},
    {SDL_SCANCODE_DELETE, VK_DELETE, VK_DELETE, 0x53, true},
    {SDL_SCANCODE_END, VK_END, VK_END, 0x4F, true},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, VK_NEXT, 0x51, true},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, VK_RIGHT, 0x4D, true},
    {SDL_SCANCODE_LEFT, VK_LEFT, VK_LEFT, 0x4B, true},
    {SDL_SCANCODE_DOWN, VK_DOWN, VK_DOWN, 0x50, true},
    {SDL_SCANCODE_UP, VK_UP, VK_UP, 0x48, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, VK_NUMLOCK, 0x45, true},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, VK_DIVIDE, 0x35, true},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, VK_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, VK_SUBTRACT, 0x4A, false},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, VK_ADD, 0x4E, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, VK_RETURN, 0x1C, true},
    {SDL_SCANCODE_KP_1, VK_NUMPAD1, VK_NUMPAD1, 0x4F, false},
    {SDL_SCANCODE_KP_2, VK_NUMPAD2, VK_NUMPAD2, 0x50, false},
    {SDL_SCANCODE_KP_3, VK_NUMPAD3, VK_NUMPAD3, 0x51, false},
    {SDL_SCANCODE_KP_4, VK_NUMPAD4, VK_NUMPAD4, 0x4B, false},
    {SDL_SCANCODE_KP_5, VK_NUMPAD5, VK_NUMPAD5, 0x4C, false},
    {SDL_SCANCODE_KP_6, VK_NUMPAD6, VK_NUMPAD6, 0x4D, false},
    {SDL_SCANCODE_KP_7, VK_NUMPAD7, VK_NUMPAD7, 0x47, false},
    {SDL_SCANCODE_KP_8, VK_NUMPAD8, VK_NUMPAD8, 0x48, false},
    {SDL_SCANCODE_KP_9, VK_NUMPAD9, VK_NUMPAD9, 0x49, false},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, VK_NUMPAD0, 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DECIMAL, 0x53, false},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, VK_OEM_102, 0x56, false},
    {SDL_SCANCODE_APPLICATION, VK_APPS, VK_APPS, 0x5D, true},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, VK_LCONTROL, 0x1D, false},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, VK_LSHIFT, 0x2A, false},
    {SDL_SCANCODE_LALT, VK_MENU, VK_LMENU, 0x38, false},
    {SDL_SCANCODE_LGUI, VK_LWIN, VK_LWIN, 0x5B, true},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, VK_RCONTROL, 0x1D, true},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT, VK_RSHIFT, 0x36, false},
    {SDL_SCANCODE_RALT, VK_MENU, VK_RMENU, 0x38, true},
    {SDL_SCANCODE_RGUI, VK_RWIN, VK_RWIN, 0x5C, true},
};

// Set-1 scan codes of the letter and digit positions.
constexpr BYTE kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                  0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                  0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Process lifetime: the state as last pumped.
std::array<std::atomic<BYTE>, 256> g_async{};

// Text waiting for TranslateMessage, by id; the oldest is overwritten.
constexpr size_t kTranslations = 256;
// Guards the ring and the id counter together: the thread that pumps stores text, and the thread
// that reads the message takes it, and these can be different threads.
std::mutex g_translationLock;
// An id of 0 marks a slot with nothing to take. Real ids start at 1, so a message can also use 0
// in lPrivate to say that it has no text.
struct Translation
{
    DWORD id = 0;
    std::u32string text;
};
std::array<Translation, kTranslations> g_translations;
DWORD g_nextTranslation = 1;

// Keeps only the pressed bit and drops the toggle bit. The result is 0x80 or 0, so use it as a
// condition or mask and not as a 0/1 value.
BYTE Down(BYTE state)
{
    return state & 0x80;
}
} // namespace

// The scan code comes from the key's position, the virtual key from its symbol where that is a
// letter or digit. On a French layout the key at SDL_SCANCODE_Q types 'a': scan is kLetterScan[16]
// = 0x10, while vk becomes 'A'.
KeyInfo KeyFromSDL(const SDL_Keysym& sym)
{
    KeyInfo k;
    const SDL_Scancode sc = sym.scancode;
    // SDL orders the digit row 1 to 9 and then 0, as scan set 1 does, so one offset covers it: 1
    // gives 0x02 and 0 gives 0x02 + 9 = 0x0B.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        k.scan = kLetterScan[sc - SDL_SCANCODE_A];
    else if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0)
        k.scan = static_cast<BYTE>(0x02 + (sc - SDL_SCANCODE_1));
    // SDL's letter symbols are lower-case ASCII and virtual keys are upper-case. When the symbol
    // is neither a letter nor a digit, as on a Cyrillic layout, the position decides instead, so
    // shortcuts keep working there.
    if (sym.sym >= 'a' && sym.sym <= 'z')
        k.vk = static_cast<BYTE>(sym.sym - 'a' + 'A');
    else if (sym.sym >= '0' && sym.sym <= '9')
        k.vk = static_cast<BYTE>(sym.sym);
    else if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        k.vk = static_cast<BYTE>('A' + (sc - SDL_SCANCODE_A));
    else if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        k.vk = static_cast<BYTE>('1' + (sc - SDL_SCANCODE_1));
    else if (sc == SDL_SCANCODE_0)
        k.vk = '0';
    // Letters and digits have no left and right twin, so both codes are equal and the table search
    // is skipped.
    if (k.vk)
    {
        k.sideVk = k.vk;
        return k;
    }
    for (const KeyRow& row : kKeys)
        if (row.sdl == sc)
            return {row.vk, row.sideVk, row.scan, row.extended};
    // No row matched, so vk is still 0; Key in the event pump drops such a key altogether.
    return k;
}

// Replaces the whole byte, so this table holds no toggle bit. The pump passes side codes such as
// VK_LSHIFT, which is why readers of the merged codes must combine both sides themselves.
void SetAsyncKey(BYTE vk, bool down)
{
    g_async[vk] = down ? 0x80 : 0;
}

// Updates the queue's own key table when a message is removed from the queue. GetKeyState
// therefore matches the message being handled, while g_async may already be ahead with input that
// is still waiting.
void TrackKeyState(ThreadQueue& q, const MSG& msg)
{
    auto set = [&](BYTE vk, bool down)
    {
        BYTE& s = q.keyState[vk];
        // Auto-repeat sends further key-downs with 0x80 already set, and these must not flip the
        // toggle. Caps Lock from 0x00 goes to 0x81 on press, 0x01 on release, 0x80 on the next
        // press and 0x00 on release.
        if (down && !Down(s))
            s ^= 0x01; // toggled on each press
        s = static_cast<BYTE>((s & 0x01) | (down ? 0x80 : 0));
    };
    switch (msg.message)
    {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    {
        const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
        const BYTE vk = static_cast<BYTE>(msg.wParam);
        // Unpacks what Key put into lParam: bit 24 is the extended flag and bits 16 to 23 are the
        // scan code, which the BYTE cast below cuts out.
        const bool extended = (msg.lParam >> 24) & 1;
        const BYTE scan = static_cast<BYTE>(msg.lParam >> 16);
        BYTE left = 0, right = 0, side = 0;
        // wParam holds only the merged code, so the side is worked out here. Right Shift is not an
        // extended key and is known by its scan code 0x36; the two Control keys, like the two Alt
        // keys, share a scan code and differ in the extended flag.
        if (vk == VK_SHIFT)
            left = VK_LSHIFT, right = VK_RSHIFT, side = scan == 0x36 ? right : left;
        else if (vk == VK_CONTROL)
            left = VK_LCONTROL, right = VK_RCONTROL, side = extended ? right : left;
        else if (vk == VK_MENU)
            left = VK_LMENU, right = VK_RMENU, side = extended ? right : left;
        // The side is stored first because the merged code is computed from both sides. With both
        // Shift keys held, releasing the left one leaves VK_RSHIFT down, so VK_SHIFT stays down
        // too.
        if (side)
        {
            set(side, down);
            set(vk, Down(q.keyState[left]) || Down(q.keyState[right]));
        }
        else
            set(vk, down);
        break;
    }
    // A double-click message takes the place of the second button-down, so it has to count as a
    // press.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
        set(VK_LBUTTON, msg.message != WM_LBUTTONUP);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
        set(VK_RBUTTON, msg.message != WM_RBUTTONUP);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP:
        set(VK_MBUTTON, msg.message != WM_MBUTTONUP);
        break;
    default:
        break;
    }
}

// Reads the state at pump time, not a queue's tracked state. Button calls SetAsyncKey first, so a
// button-down message includes its own button in the flags and a button-up message does not.
WPARAM MouseKeyFlags()
{
    WPARAM f = 0;
    if (Down(g_async[VK_LBUTTON]))
        f |= MK_LBUTTON;
    if (Down(g_async[VK_RBUTTON]))
        f |= MK_RBUTTON;
    if (Down(g_async[VK_MBUTTON]))
        f |= MK_MBUTTON;
    if (Down(g_async[VK_XBUTTON1]))
        f |= MK_XBUTTON1;
    if (Down(g_async[VK_XBUTTON2]))
        f |= MK_XBUTTON2;
    if (Down(g_async[VK_LSHIFT]) || Down(g_async[VK_RSHIFT]))
        f |= MK_SHIFT;
    if (Down(g_async[VK_LCONTROL]) || Down(g_async[VK_RCONTROL]))
        f |= MK_CONTROL;
    return f;
}

// Returns the id that Key attaches to the key message as lPrivate; TranslateMessage later redeems
// it through TakeTranslation.
DWORD StoreTranslation(const std::u32string& text)
{
    std::lock_guard<std::mutex> lock(g_translationLock);
    const DWORD id = g_nextTranslation++;
    // After 0xFFFFFFFF the counter wraps to 0, which is reserved for "no text", so it moves on to
    // 1.
    if (g_nextTranslation == 0)
        g_nextTranslation = 1;
    // Ids 1 and 257 share slot 1. Storing 257 replaces the id as well as the text, so a late
    // request for 1 fails instead of getting another key's characters.
    g_translations[id % kTranslations] = {id, text};
    return id;
}

// Hands text out once: the id is cleared, so translating the same message a second time produces
// no characters. Returns false when the slot has been reused or already emptied.
bool TakeTranslation(DWORD id, std::u32string& text)
{
    std::lock_guard<std::mutex> lock(g_translationLock);
    Translation& t = g_translations[id % kTranslations];
    if (t.id != id)
        return false;
    text.swap(t.text);
    t.id = 0;
    return true;
}

} // namespace win32

using namespace win32;

// The merged modifier codes are worked out from their two sides, because the pump marks only
// those. Only the high bit is reported; a code outside 0 to 255 counts as up.
SHORT GetAsyncKeyState(int vkey)
{
    if (vkey < 0 || vkey > 255)
        return 0;
    BYTE s = g_async[vkey];
    if (vkey == VK_SHIFT)
        s = g_async[VK_LSHIFT] | g_async[VK_RSHIFT];
    else if (vkey == VK_CONTROL)
        s = g_async[VK_LCONTROL] | g_async[VK_RCONTROL];
    else if (vkey == VK_MENU)
        s = g_async[VK_LMENU] | g_async[VK_RMENU];
    return Down(s) ? static_cast<SHORT>(0x8000) : 0;
}

// Answers from the calling thread's queue, so it reflects the messages this thread has removed so
// far. 0xFF80 makes the SHORT negative while the key is down, and bit 0 is the toggle: a held Caps
// Lock that is on gives 0xFF81.
SHORT GetKeyState(int vkey)
{
    if (vkey < 0 || vkey > 255)
        return 0;
    const BYTE s = CurrentQueue().keyState[vkey];
    return static_cast<SHORT>((Down(s) ? 0xFF80 : 0) | (s & 0x01));
}

// Copies the calling thread's whole table, one byte per virtual key, so the caller's buffer needs
// room for 256 bytes.
BOOL GetKeyboardState(PBYTE keyState)
{
    if (!keyState)
        return FALSE;
    const auto& s = CurrentQueue().keyState;
    std::copy(s.begin(), s.end(), keyState);
    return TRUE;
}

// Milliseconds; 530 is the Windows default.
UINT GetCaretBlinkTime()
{
    return 530;
}
