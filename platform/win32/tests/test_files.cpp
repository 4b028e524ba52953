/*
 * Checks the Win32 file calls against a small directory tree that the fixture builds on disk and
 * sets as the game root. The tests name files relative to that root, with either slash and in a
 * different case from the disk, and expect them to be found. They cover reading and mapping, the
 * create dispositions with their error codes, and wildcard searches. Paths that climb out of the
 * root are expected to fail.
 */
#include "gamepath.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
class Files : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_root = fs::absolute("files_root").string();
        // Clears what an interrupted run may have left behind; a leftover written.txt would make
        // the CREATE_NEW test fail.
        fs::remove_all(m_root);
        fs::create_directories(m_root + "/Maps");
        fs::create_directories(m_root + "/Engine/Audio");
        for (const char* name : {"Maps/Test.mapa", "Maps/second.MAPA", "Maps/notes.txt", "Maps/[x].mapa"})
            std::ofstream(m_root + "/" + name) << name;
        std::ofstream(m_root + "/Engine/Audio/game.xwb", std::ios::binary) << std::string(10000, 'w');
        SetGameRootA(m_root.c_str());
    }
    void TearDown() override { fs::remove_all(m_root); }
    std::string m_root;
};

TEST_F(Files, ReadWholeFileAndMapIt)
{
    HANDLE file = CreateFileW(L"engine\\audio\\GAME.xwb", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Starts at 1 so that the zero expected below has to be written by the call.
    DWORD high = 1;
    EXPECT_EQ(GetFileSize(file, &high), 10000u);
    EXPECT_EQ(high, 0u);
    std::vector<char> buffer(12000);
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, buffer.data(), 12000, &read, nullptr));
    EXPECT_EQ(read, 10000u); // short read at the end is success
    EXPECT_EQ(buffer[9999], 'w');

    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(CloseHandle(mapping)); // the view outlives both handles
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(std::count(view, view + 10000, 'w'), 10000);
    EXPECT_TRUE(UnmapViewOfFile(view));
    // The first call ended the mapping, so the same address is refused now; the view must not be
    // read after that point.
    EXPECT_FALSE(UnmapViewOfFile(view));
}

TEST_F(Files, CreateDispositionsAndErrors)
{
    HANDLE missing = CreateFileW(L"maps/none.mapa", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(missing, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(CreateFileW(L"..\\outside.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The refusal has to come before CREATE_ALWAYS creates anything, so the root's parent
    // directory is checked as well.
    EXPECT_FALSE(fs::exists(fs::path(m_root).parent_path() / "outside.txt"));

    HANDLE created = CreateFileA("maps\\written.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(created, "abc", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    CloseHandle(created);
    // The other spelling names the file just written, so CREATE_NEW must fail. The size check
    // below shows that its three bytes were left alone.
    EXPECT_EQ(CreateFileA("MAPS\\WRITTEN.TXT", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(fs::file_size(m_root + "/Maps/written.txt"), 3u);
    EXPECT_FALSE(ReadFile(reinterpret_cast<HANDLE>(0x4444), nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(CreateFileW(L"maps", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
}

TEST_F(Files, FindListsMatchesIgnoringCase)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((std::wstring(L"MAPS\\*.mapa")).c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::wstring> names{data.cFileName};
    while (FindNextFileW(find, &data))
        names.emplace_back(data.cFileName);
    // Tells the normal end of the list from a search that broke off for another reason.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    // The order of a search isn't relied on. Sorting is by character code: T, then [, then s.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Test.mapa", L"[x].mapa", L"second.MAPA"}));

    find = FindFirstFileW(L"maps/*.*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // Starts at 1 because FindFirstFileW has already delivered an entry. The total of four is the
    // four files from SetUp, so no entries for . and .. are expected.
    int count = 1;
    while (FindNextFileW(find, &data))
        ++count;
    FindClose(find);
    EXPECT_EQ(count, 4);

    EXPECT_EQ(FindFirstFileW(L"maps/*.none", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirstFileW(L"../*", &data), INVALID_HANDLE_VALUE);
}
} // namespace
