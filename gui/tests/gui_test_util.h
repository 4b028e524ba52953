// Shared set-up of the menu toolkit's tests: the events a manager fires and
// the input messages the window procedure hands it. The device and the
// read-back come from the tests' support library.
#pragma once

#include "GUIManager.h"
#include "checked_device.h"

#include <vector>

// The events fired since the last Clear, in order.
std::vector<message>& FiredEvents();
void RecordEvent(message* event);

// Messages as the window procedure hands them on (client coordinates).
void Click(CGUIManager& manager, int x, int y);
void DoubleClick(CGUIManager& manager, int x, int y);
void KeyDown(CGUIManager& manager, WPARAM key);
void Type(CGUIManager& manager, const wchar_t* text);
