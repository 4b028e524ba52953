// The Direct3D call check, headless (the box's text goes to standard
// error), and the resource list of opened files.
#include "Diagnostics.h"

#include "Reslist.h"
#include "d3d9.h"
#include "winerror.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
// The Direct3D results by value, as the runtime defines them.
constexpr HRESULT kInvalidCall = static_cast<HRESULT>(0x8876086Cu);
// The top bit is set, so this is a failure code: as a signed HRESULT it is negative.
constexpr HRESULT kDeviceLost = static_cast<HRESULT>(0x88760868u);
// The top bit is clear here, which makes this a success code, yet it has a caption of its own in
// the table below.
constexpr HRESULT kNoAutoGen = static_cast<HRESULT>(0x0876086Fu);
// Ties the literals to the header's constants, so a mismatch stops the build instead of making the
// tests compare wrong values.
static_assert(kInvalidCall == D3DERR_INVALIDCALL && kDeviceLost == D3DERR_DEVICELOST &&
              kNoAutoGen == D3DOK_NOAUTOGEN);

// Gives D3D_CHECK a call with a known result and a known source text, without needing a device.
HRESULT FailingCall()
{
    return kInvalidCall;
}

// Copies the whole file through its stream buffer. A file that cannot be opened gives an empty
// string.
std::string ReadFile(const char* path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

// Results without a caption of their own share the fallback "HRESULT < 0". S_FALSE gets it too,
// although its value is 1 and not negative.
TEST(Diagnostics, CaptionsOfResults)
{
    struct Case
    {
        HRESULT hr;
        const wchar_t* caption;
    } cases[] = {
        {kInvalidCall, L"INVALIDCALL"},
        {kDeviceLost, L"DEVICELOST"},
        {static_cast<HRESULT>(0x8876017Cu), L"OUTOFVIDEOMEMORY"},
        {static_cast<HRESULT>(0x8876021Cu), L"WASSTILLDRAWING"},
        {static_cast<HRESULT>(0x88760818u), L"WRONGTEXTUREFORMAT"},
        {kNoAutoGen, L"NOAUTOGEN"},
        {S_FALSE, L"HRESULT < 0"},
        {E_FAIL, L"HRESULT < 0"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(D3DResultCaption(c.hr), c.caption) << std::hex << c.hr;
}

TEST(Diagnostics, FailedCallShowsFileLineAndCallText)
{
    testing::internal::CaptureStderr();
    const HRESULT hr = CheckD3DResult("render/sky.cpp", kInvalidCall, 42, L"device->CreateCubeTexture(...)");
    const std::string shown = testing::internal::GetCapturedStderr();
    // The result comes back unchanged, which lets a call be wrapped in the check and its result
    // still be used.
    EXPECT_EQ(hr, kInvalidCall);
    EXPECT_NE(shown.find("FILE: render/sky.cpp\nLINE: 42\n\ndevice->CreateCubeTexture(...)"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("INVALIDCALL"), std::string::npos) << shown;
}

// Only S_OK is silent here. S_FALSE would pass a SUCCEEDED test but is still reported, so the
// check is for equality with S_OK and not for the sign.
TEST(Diagnostics, SuccessShowsNothingOtherSuccessCodesDo)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(CheckD3DResult("a.cpp", S_OK, 1, L"ok()"), S_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // GetCapturedStderr ended the first capture, so a new one has to be started.
    testing::internal::CaptureStderr();
    EXPECT_EQ(CheckD3DResult("a.cpp", S_FALSE, 2, L"maybe()"), S_FALSE);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("HRESULT < 0"), std::string::npos) << shown;
    EXPECT_NE(shown.find("LINE: 2"), std::string::npos) << shown;
}

TEST(Diagnostics, MacroPassesTheCallSiteAndTheCallText)
{
    testing::internal::CaptureStderr();
    // The macro reports the line it stands on, so this must stay directly above the D3D_CHECK
    // line.
    const int line = __LINE__ + 1;
    const HRESULT hr = D3D_CHECK(FailingCall());
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hr, kInvalidCall);
    // The search starts at the bare file name because __FILE__ may carry a directory in front of
    // it.
    EXPECT_NE(shown.find("test_diagnostics.cpp\nLINE: " + std::to_string(line) + "\n\nFailingCall()"),
              std::string::npos)
        << shown;
}

TEST(Diagnostics, LongTextsAreCut)
{
    const std::wstring call(3000, L'c');
    const std::string file(2000, 'f');
    testing::internal::CaptureStderr();
    EXPECT_EQ(CheckD3DResult(file.c_str(), kDeviceLost, 7, call.c_str()), kDeviceLost);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown.find(std::string(1000, 'c')), std::string::npos);
    // Null texts are accepted together with S_OK.
    EXPECT_EQ(CheckD3DResult(nullptr, S_OK, 0, nullptr), S_OK);
}

TEST(Diagnostics, OpenedFilesAreListed)
{
    {
        // The inner scope closes the stream, so the data is on disk before the file is opened
        // again below.
        std::ofstream present("present.txt");
        present << "data\n";
    }
    // A list left by an earlier run could otherwise satisfy the searches at the end.
    std::remove("reslist_.txt");
    {
        _basic_fstream missing("no/such/file.txt", std::ios::in);
        EXPECT_FALSE(missing.is_open());
        _basic_fstream found("present.txt", std::ios::in);
        EXPECT_TRUE(found.is_open());
        std::string word;
        found >> word;
        EXPECT_EQ(word, "data");
        _basic_fstream unopened;
        EXPECT_FALSE(unopened.is_open());
    }
    // Read only after the scope above has destroyed the streams that were being listed.
    const std::string list = ReadFile("reslist_.txt");
    EXPECT_NE(list.find("ERROR: no/such/file.txt\n"), std::string::npos) << list;
    // The newline in front proves that the name begins its line, without the ERROR prefix. It also
    // needs an earlier line, which the missing file's entry supplies.
    EXPECT_NE(list.find("\npresent.txt\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("ERROR: present.txt"), std::string::npos) << list;
}
