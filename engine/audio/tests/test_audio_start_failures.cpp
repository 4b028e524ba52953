// The two failures of the audio object's XAudio2 start, each reported on
// the console (standard output) in its own words: no COM on the thread, then
// no output device. Each leaves no XAudio2 engine behind, so nothing plays.
// The tests run in this order in a process of their own: the second makes
// OpenAL Soft find no output before anything opened one.
#include "CAudio.h"
#include "objbase.h"
#include "xaudio2.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
std::string Message(const char* format, HRESULT hr)
{
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(hr));
    return text;
}

// Regression: both messages went to the log instead of the console.
TEST(AudioStartFailures, RegressionWithoutComTheXAudio2FailureGoesToTheConsole)
{
    CAudio audio;
    testing::internal::CaptureStdout();
    audio.PrepareAudio();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              Message("Failed to init XAudio2 engine: %#X\n", CO_E_NOTINITIALIZED));
    EXPECT_EQ(audio.PlayOgg("audio/menu_music.ogg"), -1);
    audio.CleanupAudio();
}

TEST(AudioStartFailures, RegressionWithoutADeviceTheMasteringVoiceFailureGoesToTheConsole)
{
    // No backend by that name: OpenAL Soft opens no device at all.
    ASSERT_EQ(setenv("ALSOFT_DRIVERS", "no_such_backend", 1), 0);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    CAudio audio;
    testing::internal::CaptureStdout();
    audio.PrepareAudio();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              Message("Failed creating mastering voice: %#X\n", XAUDIO2_E_DEVICE_INVALIDATED));
    EXPECT_EQ(audio.PlayOgg("audio/menu_music.ogg"), -1);
    audio.CleanupAudio();
    CoUninitialize();
}
} // namespace
