// Absolute paths under the game root for paths written in data files.
#pragma once

#include <cstddef>

// out holds MakeGlobalDirChars characters. relative is a path relative to
// the game root, written with '/' or '\' and in any case, with or without a
// leading separator ("/engine/dev/noshadow.dds", "maps\\sky\\day.txt");
// out gets the absolute path with each existing component in its case on
// disk. A path that would leave the game root, or whose absolute form does
// not fit, gives "" (and a log line). Returns out.
constexpr size_t MakeGlobalDirChars = 260;
char* MakeGlobalDirA(char* out, const char* relative);
wchar_t* MakeGlobalDirW(wchar_t* out, const wchar_t* relative);
