/*
 * Makes the current folder the game root, writes test files below it, reads canvases back as
 * pixels and feeds a manager with window messages. PrepareGameRoot has to run first, since
 * WriteGameFile builds its path from the root set there. The mouse helpers pack their coordinates
 * with GuiAt and, like the key helpers, call processMessages directly, so no real window is
 * needed.
 */
#include "gui_test_util.h"

#include "GUI2Manager.h"
#include "gamepath.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

std::string PrepareGameRoot()
{
    namespace fs = std::filesystem;
    const fs::path root = fs::current_path();
    const char* shipped = std::getenv("ENGINE_TEST_GAME_ROOT");
    if (shipped)
    {
        fs::create_directories(root / "engine/gui/skrypty");
        for (const char* f : {"engine/gui/skrypty/default.txt", "engine/gui/skrypty/dust.txt",
                              "engine/gui/skrypty/moje.txt", "engine/gui/engine_Font1.ttf"})
        {
            // With an error code the copy does not throw when the shipped folder lacks one of the
            // files.
            std::error_code ec;
            fs::copy_file(fs::path(shipped) / f, root / f, fs::copy_options::overwrite_existing, ec);
        }
    }
    SetGameRootA(root.string().c_str());
    return root.string();
}

void WriteGameFile(const std::string& relative, const std::string& text)
{
    const std::filesystem::path p = std::filesystem::path(GetGameRootA()) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::vector<uint32_t> ReadCanvas(IDirect3DDevice9* device, const CGUI2Canvas& canvas)
{
    return ReadTextureLevel(device, canvas.getTexture());
}

std::vector<uint32_t> ReadLockable(CGUI2Canvas& canvas)
{
    std::vector<uint32_t> pixels;
    canvas.begin();
    if (canvas.getRawData())
    {
        const uint32_t* p = reinterpret_cast<const uint32_t*>(canvas.getRawData());
        pixels.assign(p, p + size_t(canvas.getWidth()) * canvas.getHeight());
    }
    canvas.end();
    return pixels;
}

LPARAM GuiAt(int x, int y)
{
    // x goes into the low word and y into the high one. The 16-bit casts keep a negative x from
    // spilling into y: -1 becomes 0xFFFF.
    return LPARAM(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
}

void GuiMove(CGUI2Manager* m, int x, int y)
{
    m->processMessages(nullptr, WM_MOUSEMOVE, 0, GuiAt(x, y));
}

void GuiButton(CGUI2Manager* m, UINT msg, int x, int y)
{
    GuiMove(m, x, y);
    m->processMessages(nullptr, msg, 0, GuiAt(x, y));
}

void GuiKey(CGUI2Manager* m, WPARAM vk)
{
    m->processMessages(nullptr, WM_KEYDOWN, vk, 0);
    m->processMessages(nullptr, WM_KEYUP, vk, 0);
}

void GuiChar(CGUI2Manager* m, wchar_t c)
{
    m->processMessages(nullptr, WM_CHAR, WPARAM(c), 0);
}

void SetThreadKey(int vk, bool down)
{
    PostMessageW(nullptr, down ? WM_KEYDOWN : WM_KEYUP, WPARAM(vk), 0);
    MSG msg;
    // GetKeyState changes only as the thread takes key messages from its queue, so the queue is
    // emptied here.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
    }
}
