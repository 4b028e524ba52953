// Raw input: registrations for the mouse and the keyboard, the ring of
// records that WM_INPUT names, and SDL's relative mouse mode.
//
// An HRAWINPUT is a record's sequence number (never a pointer); the record
// lives in slot (number mod kRing) until kRing newer records replace it.
#include "window_internal.h"

#include "logging.h"

#include <cstring>

namespace win32
{
namespace
{
// One device's registration. A null target means that the input follows the focus window; a
// default-made value means not registered.
struct Registration
{
    bool active = false;
    DWORD flags = 0;
    HWND target = nullptr;
};

struct Record
{
    // 0 marks a slot that was never written. GetRawInputData refuses a handle of 0, so such a slot
    // can't be read by mistake.
    uint32_t sequence = 0;
    RAWINPUT data{};
};

constexpr uint32_t kRing = 1024;
// Device handles of the one mouse and the one keyboard.
HANDLE const kMouseDevice = reinterpret_cast<HANDLE>(0x1001);
HANDLE const kKeyboardDevice = reinterpret_cast<HANDLE>(0x1002);

// Process lifetime.
std::mutex g_rawLock;
Registration g_mouse, g_keyboard;
// Sized in full at load, so sequence % kRing is a valid index from the first record on.
std::vector<Record> g_ring(kRing);
uint32_t g_nextSequence = 1;
bool g_relative = false;

// Stores the record and posts WM_INPUT with its number as lParam. Without a registered target the
// focus window receives it, and without a focus window either, the record is dropped. reg is the
// caller's copy, so no lock is needed to read it.
void Emit(const Registration& reg, RAWINPUT record)
{
    const HWND focus = FocusWindow();
    const HWND target = reg.target ? reg.target : focus;
    if (!target)
        return;
    // While no window of the process has the focus, only RIDEV_INPUTSINK registrations get input;
    // wParam tells the receiver which of the two cases applied.
    const bool foreground = focus != nullptr;
    if (!foreground && !(reg.flags & RIDEV_INPUTSINK))
        return;
    record.header.wParam = foreground ? RIM_INPUT : RIM_INPUTSINK;
    uint32_t sequence;
    {
        // The record must be in the ring before the message is posted, or a fast reader could ask
        // for it too early. The lock ends with this block, so it is not held while PostToWindow
        // takes the table and queue locks.
        std::lock_guard<std::mutex> lock(g_rawLock);
        sequence = g_nextSequence++;
        if (g_nextSequence == 0)
            g_nextSequence = 1;
        g_ring[sequence % kRing] = {sequence, record};
    }
    PostToWindow(target, WM_INPUT, record.header.wParam, static_cast<LPARAM>(sequence));
}

// Copies under the lock, so a caller tests active, flags and target of one registration even if
// another thread registers anew meanwhile.
Registration Snapshot(const Registration& r)
{
    std::lock_guard<std::mutex> lock(g_rawLock);
    return r;
}
} // namespace

void RawInputFromMouse(const RAWMOUSE& mouse)
{
    const Registration reg = Snapshot(g_mouse);
    if (!reg.active)
        return;
    RAWINPUT r{};
    r.header.dwType = RIM_TYPEMOUSE;
    // Counts the header and this device's part of the union only; GetRawInputData reports and
    // copies exactly this many bytes.
    r.header.dwSize = sizeof(RAWINPUTHEADER) + sizeof(RAWMOUSE);
    r.header.hDevice = kMouseDevice;
    r.data.mouse = mouse;
    Emit(reg, r);
}

void RawInputFromKeyboard(const RAWKEYBOARD& keyboard)
{
    const Registration reg = Snapshot(g_keyboard);
    if (!reg.active)
        return;
    RAWINPUT r{};
    r.header.dwType = RIM_TYPEKEYBOARD;
    r.header.dwSize = sizeof(RAWINPUTHEADER) + sizeof(RAWKEYBOARD);
    r.header.hDevice = kKeyboardDevice;
    r.data.keyboard = keyboard;
    Emit(reg, r);
}

bool LegacyMouseWanted()
{
    const Registration reg = Snapshot(g_mouse);
    // RIDEV_NOLEGACY is 0x30, two bits that RIDEV_EXCLUDE (0x10) and RIDEV_PAGEONLY (0x20) also
    // use singly, so the whole value must be compared and not just tested for nonzero.
    return !(reg.active && (reg.flags & RIDEV_NOLEGACY) == RIDEV_NOLEGACY);
}

bool LegacyKeyboardWanted()
{
    const Registration reg = Snapshot(g_keyboard);
    return !(reg.active && (reg.flags & RIDEV_NOLEGACY) == RIDEV_NOLEGACY);
}

// Drops the registration altogether; merely clearing the target would turn it into one that
// follows the focus.
void ForgetRawInputTarget(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(g_rawLock);
    for (Registration* r : {&g_mouse, &g_keyboard})
        if (r->target == hwnd)
            *r = Registration{};
}

// Windows keeps delivering raw deltas when the pointer meets the screen's
// edge; SDL does so only in relative mode. It is on while the process has
// the focus and the mouse is registered either with RIDEV_CAPTUREMOUSE or
// with the cursor hidden (a hidden cursor over a window reading raw deltas
// is mouse-look).
void UpdateRelativeMouse()
{
    if (!VideoStarted())
        return;
    const Registration reg = Snapshot(g_mouse);
    const bool want =
        reg.active && FocusWindow() != nullptr && ((reg.flags & RIDEV_CAPTUREMOUSE) || CursorHidden());
    // Held across both the change of g_relative and the SDL call, so that when two threads switch
    // the mode, SDL sees the switches in the order they were recorded.
    CWin32VideoLock video;
    {
        std::lock_guard<std::mutex> lock(g_rawLock);
        if (want == g_relative)
            return;
        // Recorded before SDL is asked, so a mode that SDL refuses is logged once and not tried
        // again until the wanted state changes.
        g_relative = want;
    }
    if (SDL_SetRelativeMouseMode(want ? SDL_TRUE : SDL_FALSE) != 0)
        LogPrintf(LogLevel::Debug, "Win32 raw input: relative mouse mode unavailable: %s", SDL_GetError());
}

} // namespace win32

using namespace win32;

// Checks every entry before applying the first, so a call that fails leaves the registrations as
// they were. If a usage appears twice, the later entry wins.
BOOL RegisterRawInputDevices(PCRAWINPUTDEVICE devices, UINT count, UINT size)
{
    if (!devices || count == 0 || size != sizeof(RAWINPUTDEVICE))
        return FALSE;
    for (UINT i = 0; i < count; ++i)
    {
        const RAWINPUTDEVICE& d = devices[i];
        const bool mouse = d.usUsage == HID_USAGE_GENERIC_MOUSE;
        if (d.usUsagePage != HID_USAGE_PAGE_GENERIC || (!mouse && d.usUsage != HID_USAGE_GENERIC_KEYBOARD))
        {
            LogPrintf(LogLevel::Error, "RegisterRawInputDevices: usage %u:%u is not supported", d.usUsagePage,
                      d.usUsage);
            return FALSE;
        }
        const bool remove = d.dwFlags & RIDEV_REMOVE;
        // A removal must not name a window, and any other target must exist. RIDEV_INPUTSINK needs
        // a target because there is no focus window to follow in the background;
        // RIDEV_CAPTUREMOUSE is accepted only for the mouse and together with RIDEV_NOLEGACY.
        if ((remove && d.hwndTarget) || (!remove && d.hwndTarget && !IsWindow(d.hwndTarget)) ||
            ((d.dwFlags & RIDEV_INPUTSINK) && !d.hwndTarget) ||
            ((d.dwFlags & RIDEV_CAPTUREMOUSE) && (!mouse || (d.dwFlags & RIDEV_NOLEGACY) != RIDEV_NOLEGACY)))
        {
            LogPrintf(LogLevel::Warning, "RegisterRawInputDevices: invalid flags 0x%x or target for usage %u",
                      d.dwFlags, d.usUsage);
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    {
        std::lock_guard<std::mutex> lock(g_rawLock);
        for (UINT i = 0; i < count; ++i)
        {
            const RAWINPUTDEVICE& d = devices[i];
            Registration& r = d.usUsage == HID_USAGE_GENERIC_MOUSE ? g_mouse : g_keyboard;
            r = (d.dwFlags & RIDEV_REMOVE) ? Registration{} : Registration{true, d.dwFlags, d.hwndTarget};
        }
    }
    // Must come after the block that holds g_rawLock: it takes the same lock, which is not
    // recursive.
    UpdateRelativeMouse();
    return TRUE;
}

// With null data it stores the needed size and returns 0; otherwise it returns the number of bytes
// copied, or UINT -1 on failure. The record stays in the ring, so a caller can ask for the size
// first and then for the data.
UINT GetRawInputData(HRAWINPUT rawInput, UINT command, LPVOID data, PUINT size, UINT sizeHeader)
{
    constexpr UINT kFail = static_cast<UINT>(-1);
    if (!size || sizeHeader != sizeof(RAWINPUTHEADER) || (command != RID_INPUT && command != RID_HEADER))
        return kFail;
    const auto sequence = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rawInput));
    // Handles are 32-bit numbers. A larger value is refused, since cutting it down could make it
    // match a real record.
    if (sequence == 0 || reinterpret_cast<uintptr_t>(rawInput) > UINT32_MAX)
        return kFail;
    RAWINPUT record;
    {
        std::lock_guard<std::mutex> lock(g_rawLock);
        const Record& r = g_ring[sequence % kRing];
        // The slot holds another number once newer records have gone round: record 1025 replaces
        // record 1.
        if (r.sequence != sequence)
            return kFail;
        record = r.data;
    }
    const UINT needed = command == RID_HEADER ? sizeof(RAWINPUTHEADER) : record.header.dwSize;
    if (!data)
    {
        *size = needed;
        return 0;
    }
    if (*size < needed)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return kFail;
    }
    std::memcpy(data, &record, needed);
    return needed;
}
