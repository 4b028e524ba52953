// The settings file: its exact text, the round trip through the script
// parser, and damaged files.
#include "launcher_test_support.h"

#include "gamepath.h"
#include "settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
// Reads path with a fresh parser into settings that start at their defaults.
LauncherSettings Read(const char* path, int* bad = nullptr)
{
    CScriptXP parser;
    LauncherSettings settings;
    // The count is of settings that got no usable value from the file, out of the eleven that
    // FormatSettings writes: 0 for a whole file, 11 when nothing could be used.
    const int n = ReadSettings(parser, path, &settings);
    if (bad)
        *bad = n;
    return settings;
}

void WriteRaw(const std::string& text)
{
    // Binary mode keeps the bytes as given; text mode on Windows would turn the LF-only case into
    // CR LF. The stream is a temporary, so the file is flushed and closed when this statement
    // ends, before a test reads it.
    std::ofstream(std::filesystem::path(GetGameRootA()) / "engine/scripts/settings.txt", std::ios::binary)
        << text;
}
} // namespace

TEST(SettingsFile, TheDefaultsAreWrittenInTheExactFormat)
{
    // The two tabs after the short names and the missing line end after the last brace are part of
    // the format, since the whole string is compared.
    const std::string expected = "DirectX\r\n{\r\n"
                                 "\tnBufferWidth\t1100\r\n"
                                 "\tnBufferHeight\t652\r\n"
                                 "\tbWindowed\ttrue\r\n"
                                 "\tnAdapter\t0\r\n"
                                 "\tbAntiAliasing\ttrue\r\n"
                                 "}\r\n\r\n"
                                 "Renderer\r\n{\r\n"
                                 "\tnCubeMap\t3\r\n"
                                 "\tbHdr\t\tfalse\r\n"
                                 "\tbLight\t\ttrue\r\n"
                                 "\tbBlur\t\tfalse\r\n"
                                 "}\r\n\r\n"
                                 "Audio\r\n{\r\n"
                                 "\tfMusicVolume\t0.15\r\n"
                                 "\tfFXVolume\t0.15\r\n"
                                 "}";
    EXPECT_EQ(FormatSettings(LauncherSettings{}), expected);
    // Floats in the stream's default notation.
    LauncherSettings s;
    // Default notation prints up to six significant digits and drops trailing zeros, so 1.0f gives
    // "1" and 0.07f gives "0.07". The tab and line end in the searches below make a longer form
    // such as "1.0" fail.
    s.fMusicVolume = 1.0f;
    s.fFXVolume = 0.07f;
    const std::string text = FormatSettings(s);
    EXPECT_NE(text.find("\tfMusicVolume\t1\r\n"), std::string::npos);
    EXPECT_NE(text.find("\tfFXVolume\t0.07\r\n"), std::string::npos);
}

TEST(SettingsFile, WrittenSettingsReadBackTheSame)
{
    PrepareGameRoot();
    // Between them, a and b move every setting off its default: a changes ten and b the remaining
    // nAdapter. A key that the writer or reader skipped would come back as its default and fail
    // the comparison.
    LauncherSettings a;
    a.nBufferWidth = 1920;
    a.nBufferHeight = 1080;
    a.bWindowed = false;
    a.bAntiAliasing = false;
    a.nCubeMap = 0;
    a.bHdr = true;
    a.bLight = false;
    a.bBlur = true;
    a.fMusicVolume = 0.07f;
    a.fFXVolume = 1.0f;
    LauncherSettings b;
    b.nAdapter = 2;
    b.fMusicVolume = 0.0f;
    b.fFXVolume = 0.33f;
    for (const LauncherSettings& written : {LauncherSettings{}, a, b})
    {
        // Stops the test on failure, because the read below would otherwise see the file of the
        // previous round.
        ASSERT_TRUE(WriteSettings(written, kSettingsPath));
        int bad = -1;
        EXPECT_EQ(Read(kSettingsPath, &bad), written);
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(ReadRootFile("engine/scripts/settings.txt"), FormatSettings(written));
    }
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(GetGameRootA()) / "engine/scripts/settings.txt.tmp"));
}

TEST(SettingsFile, ADamagedFileGivesTheDefaultsForWhatIsBadAndTheNextSaveIsWhole)
{
    PrepareGameRoot();
    LauncherSettings wide;
    wide.nBufferWidth = 1280;
    LauncherSettings windowedOff;
    windowedOff.bWindowed = false;
    LauncherSettings music;
    music.fMusicVolume = 0.5f;
    const std::string full = FormatSettings(wide);
    // The bad count is eleven less the keys that were read well. The cut file keeps four keys
    // before bAntiAliasing, so 11 - 4 = 7, even though its section is never closed. Six values out
    // of range plus five absent keys give 11. Unknown keys and sections add nothing: with only
    // fMusicVolume usable the count is 10. The text with embedded zero bytes needs its explicit
    // length, or the string would end at the first of them.
    struct Case
    {
        const char* what;
        std::string text;
        LauncherSettings expected;
        int bad;
    } cases[] = {
        {"only some keys, LF line ends", "DirectX\n{\n\tbWindowed\tfalse\n}\n", windowedOff, 10},
        {"cut in the middle of the file", full.substr(0, full.find("bAntiAliasing")), wide, 7},
        {"values out of range",
         "DirectX\n{\n\tnBufferWidth\t-5\n\tnBufferHeight\t100000\n\tnAdapter\t4000000000\n}\n"
         "Renderer\n{\n\tnCubeMap\t9\n}\nAudio\n{\n\tfMusicVolume\t3.5\n\tfFXVolume\t-0.1\n}\n",
         LauncherSettings{}, 11},
        {"unreadable values and unknown keys",
         "DirectX\n{\n\tbWindowed\tmaybe\n\tnBufferWidth\twide\n\tnColourDepth\t32\n}\n"
         "Audio\n{\n\tfMusicVolume\t0.5\n}\nJoystick\n{\n\tnDeadZone\t3\n}\n",
         music, 10},
        {"not a settings file", std::string("\x7f\x45LF\0\0\xff{{{", 11), LauncherSettings{}, 11},
        {"an empty file", "", LauncherSettings{}, 11},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteRaw(c.text);
        int bad = -1;
        const LauncherSettings read = Read(kSettingsPath, &bad);
        EXPECT_EQ(read, c.expected);
        EXPECT_EQ(bad, c.bad);
        // What is saved next is a whole file that reads back cleanly.
        ASSERT_TRUE(WriteSettings(read, kSettingsPath));
        EXPECT_EQ(Read(kSettingsPath, &bad), read);
        EXPECT_EQ(bad, 0);
    }
    // No file at all.
    std::filesystem::remove(std::filesystem::path(GetGameRootA()) / "engine/scripts/settings.txt");
    int bad = -1;
    EXPECT_EQ(Read(kSettingsPath, &bad), LauncherSettings{});
    EXPECT_EQ(bad, 11);
}

TEST(SettingsFile, AFailedSaveKeepsTheOldFile)
{
    PrepareGameRoot();
    LauncherSettings old;
    // Differs from the defaults that the failing save tries to write; otherwise the comparison
    // below could not tell the old file from a replaced one.
    old.nCubeMap = 1;
    ASSERT_TRUE(WriteSettings(old, kSettingsPath));
    // A folder where the temporary file goes: the save cannot start.
    const std::filesystem::path tmp =
        std::filesystem::path(GetGameRootA()) / "engine/scripts/settings.txt.tmp";
    std::filesystem::create_directory(tmp);
    EXPECT_FALSE(WriteSettings(LauncherSettings{}, kSettingsPath));
    EXPECT_EQ(ReadRootFile("engine/scripts/settings.txt"), FormatSettings(old));
    std::filesystem::remove(tmp);
    // A path outside the game root is refused.
    EXPECT_FALSE(WriteSettings(old, "../settings.txt"));
}
