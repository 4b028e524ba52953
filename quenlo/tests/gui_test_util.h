// Shared set-up of the GUI library's tests: a headless device, a private
// game root holding the shipped style and font, and canvas read-back.
#pragma once

#include "GUI2Canvas.h"
#include "checked_device.h"
#include "d3d9.h"

#include <cstdint>
#include <string>
#include <vector>

// The tests' headless device, 64 x 64 unless asked otherwise.
class SGuiDevice : public CCheckedDevice
{
  public:
    // multithreaded: callable from other threads than the test's.
    explicit SGuiDevice(UINT width = 64, UINT height = 64, bool multithreaded = false)
        : CCheckedDevice(width, height,
                         D3DCREATE_HARDWARE_VERTEXPROCESSING | (multithreaded ? D3DCREATE_MULTITHREADED : 0))
    {
    }
};

// Makes the test's scratch folder the game root and copies the shipped
// GUI data (styles, fallback font) into it. Returns the root.
std::string PrepareGameRoot();
// Writes a file below the game root.
void WriteGameFile(const std::string& relative, const std::string& text);

// Pixels of a render-target canvas as 0xAARRGGBB, rows top-down.
std::vector<uint32_t> ReadCanvas(IDirect3DDevice9* device, const CGUI2Canvas& canvas);
// Pixels of a lockable 32-bit canvas.
std::vector<uint32_t> ReadLockable(CGUI2Canvas& canvas);

class CGUI2Manager;

// Window messages into an embedded manager, as the host passes them on.
LPARAM GuiAt(int x, int y);
void GuiMove(CGUI2Manager* m, int x, int y);
// A move to (x, y), then the button message there.
void GuiButton(CGUI2Manager* m, UINT msg, int x, int y);
void GuiKey(CGUI2Manager* m, WPARAM vk);
void GuiChar(CGUI2Manager* m, wchar_t c);
// Sets a key's state for this thread's GetKeyState (through its queue).
void SetThreadKey(int vk, bool down);
