/*
 * Checks that a message box without a usable display answers with its default button at once and
 * leaves its caption and text in the log. Both tests set environment variables of the whole
 * process first, because these decide whether a display is assumed.
 */
#include "windows.h"
#include "logging.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
TEST(MessageBox, HeadlessReturnsTheDefaultButtonAtOnceAndLogs)
{
    // The test environment has no display; make sure of it.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const char* logPath = "messagebox_log.txt";
    std::remove(logPath);
    LogSetFile(logPath);

    struct Case
    {
        UINT type;
        int expected;
    };
    // The default-button flag picks by position: with Yes and No, the second button gives IDNO.
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_OK | MB_DEFBUTTON3, IDOK}, // no third button: the first
    };
    const auto start = std::chrono::steady_clock::now();
    for (const Case& c : cases)
        EXPECT_EQ(MessageBoxW(nullptr, L"Kup se porządną kartę", L"Uwaga!", c.type), c.expected)
            << std::hex << c.type;
    EXPECT_EQ(MessageBoxA(nullptr, "could not get monitor info", "error", MB_OK), IDOK);
    // The limit covers all twelve calls together, so one box waiting for a user would break it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    // Detaches the log from the file before its text is read back.
    LogSetFile(nullptr);
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Uwaga!"), std::string::npos);
    EXPECT_NE(text.str().find("Kup se porządną kartę"), std::string::npos);
    EXPECT_NE(text.str().find("could not get monitor info"), std::string::npos);
}

TEST(MessageBox, OffscreenDriverCountsAsHeadlessEvenWithADisplayVariable)
{
    setenv("DISPLAY", ":12345", 1);
    // The driver name must outweigh the display variable, so no server has to exist at that
    // address.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    EXPECT_EQ(MessageBoxW(nullptr, L"text", L"caption", MB_YESNO | MB_DEFBUTTON2), IDNO);
    unsetenv("DISPLAY");
}
} // namespace
