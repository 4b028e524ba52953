/*
 * Feeds window messages to a manager as Windows would and records the events it fires. RecordEvent
 * serves as the manager's callback, and tests read the result from FiredEvents.
 */
#include "gui_test_util.h"

std::vector<message>& FiredEvents()
{
    // One list for the whole test program; events stay in it until a test clears it.
    static std::vector<message> events;
    return events;
}

void RecordEvent(message* event)
{
    // Copied, because the manager's event ends with the call.
    FiredEvents().push_back(*event);
}

void Click(CGUIManager& manager, int x, int y)
{
    const LPARAM at = MAKELPARAM(x, y);
    // The move comes first, so hover is set as with a real mouse.
    manager.HandleMessages(nullptr, WM_MOUSEMOVE, 0, at);
    manager.HandleMessages(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, at);
    manager.HandleMessages(nullptr, WM_LBUTTONUP, 0, at);
}

void DoubleClick(CGUIManager& manager, int x, int y)
{
    // Windows sends a full click before WM_LBUTTONDBLCLK, which replaces the second press.
    Click(manager, x, y);
    const LPARAM at = MAKELPARAM(x, y);
    manager.HandleMessages(nullptr, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    manager.HandleMessages(nullptr, WM_LBUTTONUP, 0, at);
}

void KeyDown(CGUIManager& manager, WPARAM key)
{
    manager.HandleMessages(nullptr, WM_KEYDOWN, key, 1);
}

void Type(CGUIManager& manager, const wchar_t* text)
{
    for (const wchar_t* p = text; *p; ++p)
        manager.HandleMessages(nullptr, WM_CHAR, WPARAM(*p), 1);
}
