#include "gui_test_util.h"

#include "gamepath.h"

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
