// The game root and the one path resolver that every file open goes through.
//
// Paths in data are written with '\' or '/' and in any case ("Engine/audio",
// "engine\\scripts\\config.txt"). A path is taken relative to the game root;
// one that begins with the game root's own absolute path is taken as it is,
// and any other path beginning with a separator ("/engine/dev/x.dds") is
// also relative to the root. Each component is matched case-insensitively
// against what exists on disk (an exact match wins); components that do not
// exist yet (a file about to be written) are kept as given. "." and ".."
// are resolved lexically, and a path that would leave the root fails.
#pragma once

#include <cstddef>
#include <cstdio>

// Process-wide. The root is an absolute folder; it is stored with '/'
// separators and no trailing separator. Until it is set, the current
// working directory at the time of the first call is the root. The
// pointer GetGameRootA returns stays valid until the next SetGameRootA.
void SetGameRootA(const char* absoluteRoot);
const char* GetGameRootA();

// Writes the absolute, resolved path (UTF-8) to out. Returns false, and
// writes "", when the path would leave the root, is empty, or the result
// does not fit in outSize bytes.
bool ResolveGamePathA(const char* path, char* out, size_t outSize);
bool ResolveGamePathW(const wchar_t* path, char* out, size_t outSize);

// fopen through the resolver; null when resolution fails or fopen does.
FILE* OpenGameFileA(const char* path, const char* mode);
FILE* OpenGameFileW(const wchar_t* path, const char* mode);
