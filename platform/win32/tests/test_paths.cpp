/*
 * Builds a small directory tree, makes it the game root and checks how game paths turn into real
 * file names. Separators and letter case are matched against what is on disk, missing parts are
 * kept as written, and a path that climbs above the root is refused. The root is state shared by
 * the whole process, so it is set anew before each test and the tree is removed afterwards.
 */
#include "gamepath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
class GamePath : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_root = fs::absolute("paths_root").lexically_normal().string();
        fs::remove_all(m_root);
        // Dup and dup differ only in case, so the tree needs a file system that tells them apart.
        for (const char* file : {"Engine/Scripts/Config.txt", "maps/Test.mapa", "Models/Car/body.X",
                                 "Dup/a.txt", "dup/b.txt", "..../x.txt", "Żółw/Ćma.txt"})
        {
            const fs::path p = fs::path(m_root) / fs::u8path(file);
            fs::create_directories(p.parent_path());
            // Each file contains its own relative name, so a test that opens one can tell which
            // file it got.
            std::ofstream(p) << file;
        }
        SetGameRootA(m_root.c_str());
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Returns the resolved path, or a marker when the call fails. The caller can pass a small size
    // to test the bound.
    std::string Resolve(const char* path, size_t size = 1024)
    {
        // Filling the buffer with 'x' shows that the function writes the terminator itself, and
        // that a refusal really empties the output.
        std::vector<char> out(size, 'x');
        if (!ResolveGamePathA(path, out.data(), out.size()))
        {
            EXPECT_EQ(out[0], '\0') << path;
            return "<refused>";
        }
        return out.data();
    }

    std::string m_root;
};

TEST_F(GamePath, ResolvesSeparatorsCaseAndDotsInsideTheRoot)
{
    struct Case
    {
        const char* path;
        const char* expected; // relative to the root; "<refused>" when it fails
    };
    const Case cases[] = {
        {"engine\\scripts\\config.txt", "/Engine/Scripts/Config.txt"},
        {"ENGINE/SCRIPTS/CONFIG.TXT", "/Engine/Scripts/Config.txt"},
        {"/engine/scripts/config.txt", "/Engine/Scripts/Config.txt"},
        {"\\maps\\test.MAPA", "/maps/Test.mapa"},
        {"maps//./test.mapa", "/maps/Test.mapa"},
        {"engine/../Maps/Test.mapa", "/maps/Test.mapa"},
        {"models/car/BODY.x", "/Models/Car/body.X"},
        // Missing components are kept as given, below the last match.
        {"engine/Scripts/NewFile.TXT", "/Engine/Scripts/NewFile.TXT"},
        {"Nowhere/Deeper/File", "/Nowhere/Deeper/File"},
        {"engine/scripts/config.txt/below", "/Engine/Scripts/Config.txt/below"},
        // The root itself.
        {".", ""},
        {"engine/..", ""},
        // Leaving the root fails, however it is spelled.
        {"../../etc/passwd", "<refused>"},
        {"..\\..\\x", "<refused>"},
        {"/../x", "<refused>"},
        {"engine/../../x", "<refused>"},
        {"engine\\scripts\\..\\..\\..\\x", "<refused>"},
        {"..", "<refused>"},
        {"", "<refused>"},
        // An absolute path elsewhere is taken below the root; "..." and
        // "...." are ordinary names.
        {"/etc/passwd", "/etc/passwd"},
        {".../x", "/.../x"},
        {"..../X.TXT", "/..../x.txt"},
        {"żółw/ćMA.txt", "/Żółw/Ćma.txt"},
    };
    for (const Case& c : cases)
    {
        // The refusal marker is compared as it is; other results get the root in front, so an
        // empty one means the root itself.
        const std::string expected =
            std::strcmp(c.expected, "<refused>") == 0 ? c.expected : m_root + c.expected;
        EXPECT_EQ(Resolve(c.path), expected) << "path: " << c.path;
    }
}

TEST_F(GamePath, PathsSpelledFromTheRootStayBelowIt)
{
    EXPECT_EQ(Resolve((m_root + "/engine/scripts/config.txt").c_str()),
              m_root + "/Engine/Scripts/Config.txt");
    EXPECT_EQ(Resolve((m_root + "\\maps\\test.mapa").c_str()), m_root + "/maps/Test.mapa");
    // The path leaves the root and comes straight back, and is refused although its end lies
    // inside.
    EXPECT_EQ(Resolve((m_root + "/../paths_root/x").c_str()), "<refused>");
    // A sibling whose name merely starts with the root's is not the root.
    EXPECT_EQ(Resolve((m_root + "x/y").c_str()), m_root + m_root + "x/y");
}

TEST_F(GamePath, ExactSpellingWinsOverOtherCases)
{
    EXPECT_EQ(Resolve("Dup/a.txt"), m_root + "/Dup/a.txt");
    EXPECT_EQ(Resolve("dup/b.txt"), m_root + "/dup/b.txt");
    // No exact match: the first spelling in byte order, every time.
    EXPECT_EQ(Resolve("DUP/a.txt"), m_root + "/Dup/a.txt");
}

TEST_F(GamePath, SeesFilesCreatedAfterAnEarlierLookup)
{
    // The file does not exist yet, so its name comes back as given. Once it is created as
    // Later.TXT the same lookup must find that spelling, so an earlier miss may not be remembered.
    EXPECT_EQ(Resolve("engine/scripts/later.txt"), m_root + "/Engine/Scripts/later.txt");
    std::ofstream(m_root + "/Engine/Scripts/Later.TXT") << "x";
    EXPECT_EQ(Resolve("engine/scripts/later.txt"), m_root + "/Engine/Scripts/Later.TXT");
}

TEST_F(GamePath, OutputIsBoundedAndTerminated)
{
    const std::string full = m_root + "/maps/Test.mapa";
    // The size has to include the terminator: one byte more than the length fits, while exactly
    // the length is refused and not cut short.
    EXPECT_EQ(Resolve("maps/test.mapa", full.size() + 1), full);
    EXPECT_EQ(Resolve("maps/test.mapa", full.size()), "<refused>");
    char one = 'x';
    EXPECT_FALSE(ResolveGamePathA("maps/test.mapa", &one, 1));
    EXPECT_EQ(one, '\0');
    EXPECT_FALSE(ResolveGamePathA("maps/test.mapa", nullptr, 0));
    EXPECT_FALSE(ResolveGamePathA(nullptr, &one, 1));
}

TEST_F(GamePath, WideNamesAndOpeningFiles)
{
    char out[1024];
    ASSERT_TRUE(ResolveGamePathW(L"ŻÓŁW\\ćma.TXT", out, sizeof(out)));
    EXPECT_EQ(std::string(out), m_root + "/Żółw/Ćma.txt");
    EXPECT_FALSE(ResolveGamePathW(L"..\\x", out, sizeof(out)));

    FILE* file = OpenGameFileW(L"Engine\\scripts\\CONFIG.txt", "rb");
    ASSERT_NE(file, nullptr);
    char text[64] = {};
    // Reading one byte less than the array holds keeps its last zero, so the text is terminated
    // for the comparison.
    EXPECT_GT(std::fread(text, 1, sizeof(text) - 1, file), 0u);
    std::fclose(file);
    EXPECT_STREQ(text, "Engine/Scripts/Config.txt");

    FILE* written = OpenGameFileA("maps\\New.txt", "wb");
    ASSERT_NE(written, nullptr);
    std::fclose(written);
    EXPECT_TRUE(fs::exists(m_root + "/maps/New.txt"));
    // Writing creates missing files, so the refusal must come before the open; the next check
    // looks for a stray file beside the root.
    EXPECT_EQ(OpenGameFileA("../outside.txt", "wb"), nullptr);
    EXPECT_FALSE(fs::exists(fs::path(m_root).parent_path() / "outside.txt"));
}

TEST_F(GamePath, RootIsStoredWithoutTrailingSeparator)
{
    // The dots and the doubled slash are folded away, leaving the plain root. A relative root is
    // made absolute, as the second call shows.
    SetGameRootA((m_root + "/Engine/..//").c_str());
    EXPECT_EQ(std::string(GetGameRootA()), m_root);
    SetGameRootA("paths_root");
    EXPECT_EQ(std::string(GetGameRootA()), m_root);
}

TEST_F(GamePath, ConcurrentLookupsAgree)
{
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock and are read only after
    // the joins.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                char out[1024];
                for (int i = 0; i < 200; ++i)
                    if (!ResolveGamePathA("ENGINE/scripts/config.TXT", out, sizeof(out)) ||
                        m_root + "/Engine/Scripts/Config.txt" != out)
                        ++failures[t];
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}
} // namespace
