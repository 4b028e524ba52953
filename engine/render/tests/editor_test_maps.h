// Fixture maps for the editor's tests: boxes and quads written as map
// brushes, and a scratch game root (the shipped data beside a map written
// at the editor's fixed path).
#pragma once

#include "render_test_support.h"
#include "scratch_root.h"

#include <filesystem>
#include <map>
#include <string>

// A map vertex line: x y z (z up), a plain normal, uv, weld id -1, a r g b.
inline std::string MapVertex(float x, float y, float z, const float argb[4])
{
    char line[256];
    std::snprintf(line, sizeof line, "\tvertices\t%g %g %g\t0 0 1\t0 0\t-1\t%g %g %g %g\n", x, y, z, argb[0],
                  argb[1], argb[2], argb[3]);
    return line;
}

inline const float* White()
{
    static const float white[4] = {255, 255, 255, 255};
    return white;
}

// An axis-aligned box from (x0, y0, z0) to (x1, y1, z1) in map axes, its
// twelve triangles in one group of the material.
inline std::string MapBox(float x0, float y0, float z0, float x1, float y1, float z1, const char* material,
                          const float argb[4] = White())
{
    std::string text = "brush\n{\n";
    for (int k = 0; k < 8; ++k)
        text += MapVertex(k & 1 ? x1 : x0, k & 2 ? y1 : y0, k & 4 ? z1 : z0, argb);
    text += std::string("\ttriangles\n\t{\n\t\tmaterial\t\"") + material + "\"\n";
    static const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                     {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    char line[64];
    for (const auto& f : faces)
    {
        std::snprintf(line, sizeof line, "\t\tindices\t%d %d %d\n", f[0], f[1], f[2]);
        text += line;
    }
    return text + "\t}\n}\n";
}

// A scratch game root named folder (under the working folder) with files
// and a log of its own, made the game root.
inline void UseScratchRoot(const char* folder, const std::map<std::string, std::string>& files)
{
    const char* shipped = std::getenv("ENGINE_TEST_GAME_ROOT");
    ASSERT_NE(shipped, nullptr);
    const std::filesystem::path root = std::filesystem::current_path() / folder;
    std::filesystem::remove_all(root);
    // The map load's log is the root's own (not a link to the shipped one).
    std::map<std::string, std::string> own = files;
    own.emplace("log.txt", "");
    LayOutGameRoot(root, shipped, own);
    SetGameRootA(root.c_str());
}
