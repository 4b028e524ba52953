// MakeGlobalDirA/W: data paths under the game root, in the case on disk.
#include "GamePaths.h"
#include "mesh_test_device.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <unistd.h>
#include <string>

TEST(GamePaths, MakeGlobalDirResolvesUnderTheRootAndRefusesTheRest)
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    WriteTextFile("Engine/Dev/noshadow.dds", "x");
    const std::string root = cwd;
    struct SCase
    {
        const char* relative;
        std::string expected; // "" when refused
    };
    const SCase cases[] = {
        {"/engine/dev/noshadow.dds", root + "/Engine/Dev/noshadow.dds"},
        {"engine\\DEV\\NoShadow.dds", root + "/Engine/Dev/noshadow.dds"},
        {"maps/new/file.txt", root + "/maps/new/file.txt"}, // not on disk yet: kept as given
        {"../outside.txt", ""},
        {"engine/../../outside.txt", ""},
        {"", ""},
    };
    for (const SCase& c : cases)
    {
        char out[MakeGlobalDirChars];
        EXPECT_EQ(MakeGlobalDirA(out, c.relative), out);
        EXPECT_EQ(std::string(out), c.expected) << c.relative;
        wchar_t wide[MakeGlobalDirChars];
        const std::wstring relative(c.relative, c.relative + std::strlen(c.relative));
        EXPECT_EQ(MakeGlobalDirW(wide, relative.c_str()), wide);
        EXPECT_EQ(std::wstring(wide), std::wstring(c.expected.begin(), c.expected.end())) << c.relative;
    }
    // A result that does not fit in the 260 characters is refused.
    char out[MakeGlobalDirChars];
    MakeGlobalDirA(out, std::string(300, 'a').c_str());
    EXPECT_STREQ(out, "");
    wchar_t wide[MakeGlobalDirChars];
    MakeGlobalDirW(wide, std::wstring(300, L'a').c_str());
    EXPECT_STREQ(wide, L"");
}
