// Shared set-up of the menu toolkit's tests: a headless device, a manager
// on it that records the events it fires, input messages and read-back.
#pragma once

#include "GUIManager.h"
#include "d3d9.h"

#include <cstdint>
#include <vector>

struct SToolkitDevice
{
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    SToolkitDevice(UINT width, UINT height);
    ~SToolkitDevice();
};

// The events fired since the last Clear, in order.
std::vector<message>& FiredEvents();
void RecordEvent(message* event);

// Messages as the window procedure hands them on (client coordinates).
void Click(CGUIManager& manager, int x, int y);
void DoubleClick(CGUIManager& manager, int x, int y);
void KeyDown(CGUIManager& manager, WPARAM key);
void Type(CGUIManager& manager, const wchar_t* text);

// Render target 0 as 0xAARRGGBB words, rows top-down.
std::vector<uint32_t> ReadBackBuffer(IDirect3DDevice9* device);
