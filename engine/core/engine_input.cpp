// The engine's input state from window messages: raw mouse and keyboard
// records fill the key table, the mouse buttons and the mouse sums; the
// frame latches the sums once per frame.
#include "engine.h"

#include "windows.h"

#include <climits>
#include <cstdint>

namespace
{
int Saturate(int64_t value)
{
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Down and up flags of the five buttons, in button order.
constexpr USHORT kButtonFlags[5][2] = {
    {RI_MOUSE_LEFT_BUTTON_DOWN, RI_MOUSE_LEFT_BUTTON_UP},
    {RI_MOUSE_RIGHT_BUTTON_DOWN, RI_MOUSE_RIGHT_BUTTON_UP},
    {RI_MOUSE_MIDDLE_BUTTON_DOWN, RI_MOUSE_MIDDLE_BUTTON_UP},
    {RI_MOUSE_BUTTON_4_DOWN, RI_MOUSE_BUTTON_4_UP},
    {RI_MOUSE_BUTTON_5_DOWN, RI_MOUSE_BUTTON_5_UP},
};
} // namespace

LRESULT CEngine::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The map's GUI manager sees every message first; the message goes on
    // to the game's input whatever the GUI did with it.
    RouteMessageToGUI(hwnd, message, wParam, lParam);
    if (message != WM_INPUT)
        return 0;
    RAWINPUT record{};
    UINT size = sizeof(record);
    const UINT read = GetRawInputData(reinterpret_cast<HRAWINPUT>(lParam), RID_INPUT, &record, &size,
                                      sizeof(RAWINPUTHEADER));
    if (read == static_cast<UINT>(-1) || read < sizeof(RAWINPUTHEADER))
        return 0;
    ApplyRawInput(record);
    return 0;
}

void CEngine::ApplyRawInput(const RAWINPUT& record)
{
    if (record.header.dwType == RIM_TYPEMOUSE)
    {
        const RAWMOUSE& mouse = record.data.mouse;
        if (mouse.usFlags == MOUSE_MOVE_RELATIVE || (mouse.usFlags & MOUSE_ATTRIBUTES_CHANGED))
        {
            m_MouseSum[0] = Saturate(static_cast<int64_t>(m_MouseSum[0]) + mouse.lLastX);
            m_MouseSum[1] = Saturate(static_cast<int64_t>(m_MouseSum[1]) + mouse.lLastY);
        }
        else if (mouse.usFlags & 0x7)
        {
            m_MouseSum[0] = Saturate(static_cast<int64_t>(m_MouseSum[0]) + mouse.lLastX - m_LastAbsolute[0]);
            m_MouseSum[1] = Saturate(static_cast<int64_t>(m_MouseSum[1]) + mouse.lLastY - m_LastAbsolute[1]);
            m_LastAbsolute[0] = mouse.lLastX;
            m_LastAbsolute[1] = mouse.lLastY;
        }
        for (int button = 0; button < 5; ++button)
        {
            if (mouse.usButtonFlags & kButtonFlags[button][0])
                m_MouseButtons[button] = 1;
            if (mouse.usButtonFlags & kButtonFlags[button][1])
                m_MouseButtons[button] = 0;
        }
        if (mouse.usButtonFlags & RI_MOUSE_WHEEL)
            m_MouseSum[2] = static_cast<int16_t>(mouse.usButtonData);
        return;
    }
    if (record.header.dwType == RIM_TYPEKEYBOARD)
    {
        const RAWKEYBOARD& keyboard = record.data.keyboard;
        // A device may report any 16-bit code; the table holds 256.
        if (keyboard.VKey >= sizeof(m_Keys))
            return;
        m_Keys[keyboard.VKey] = (keyboard.Flags & RI_KEY_BREAK) ? 0 : 1;
    }
}
