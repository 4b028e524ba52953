// The game information record: where the game's data lives.
#pragma once

#include <cstddef>

struct GameInfoW
{
    // The game root as an absolute folder ending in '/', so that a relative
    // data path can be appended ("%ls%s"). Empty until set: then a path
    // made from it stays relative, and the path resolver takes it relative
    // to its own root.
    wchar_t szGameDir[260];
};
static_assert(sizeof(GameInfoW) == 260 * sizeof(wchar_t), "GameInfoW layout");

extern GameInfoW _gameinfoW;

// Sets the game root of the record and of the path resolver together
// (SetGameRootA). Returns false, changing nothing, for a null, empty,
// relative or too long path.
bool SetGameInfoRootA(const char* absoluteRoot);
bool SetGameInfoRootW(const wchar_t* absoluteRoot);
