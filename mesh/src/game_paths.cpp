// MakeGlobalDirA/W: data paths made absolute under the game root through
// the one path resolver.
#include "GamePaths.h"

#include "gamepath.h"
#include "logging.h"
#include "windows.h"

// Turns relative data paths into absolute ones through the shared resolver, in a narrow and a wide
// form. Both hand the caller's buffer back; a path that is null, refused or too long leaves an
// empty string in it and logs one warning.
char* MakeGlobalDirA(char* out, const char* relative)
{
    if (!out)
        return out;
    if (!relative || !ResolveGamePathA(relative, out, MakeGlobalDirChars))
    {
        out[0] = '\0';
        LogPrintf(LogLevel::Warning, "MakeGlobalDir: \"%.200s\" is not a path under the game root that fits",
                  relative ? relative : "(null)");
    }
    return out;
}

wchar_t* MakeGlobalDirW(wchar_t* out, const wchar_t* relative)
{
    if (!out)
        return out;
    char narrow[MakeGlobalDirChars * 4];
    out[0] = L'\0';
    if (!relative || !ResolveGamePathW(relative, narrow, sizeof(narrow)))
    {
        LogPrintf(LogLevel::Warning, "MakeGlobalDir: \"%.200ls\" is not a path under the game root",
                  relative ? relative : L"(null)");
        return out;
    }
    // Length -1 converts the terminator as well. A result of 0 may leave part of the text behind,
    // so the buffer is emptied again.
    if (MultiByteToWideChar(CP_UTF8, 0, narrow, -1, out, int(MakeGlobalDirChars)) == 0)
    {
        out[0] = L'\0';
        LogPrintf(LogLevel::Warning, "MakeGlobalDir: the absolute form of \"%.200ls\" does not fit",
                  relative);
    }
    return out;
}
