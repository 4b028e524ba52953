// CreateAudio through the engine library: the audio object is made,
// prepared over the laid-out game root, stored as the engine's and
// recorded as the process's current one.
#include "CAudio.h"
#include "IEngine.h"
#include "gamepath.h"
#include "objbase.h"
#include "xaudio_device.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(CreateAudio, MakesPreparesAndHandsTheObjectToTheEngine)
{
    const char* root = std::getenv("ENGINE_TEST_GAME_ROOT");
    ASSERT_NE(root, nullptr);
    SetGameRootA(root);
    ASSERT_TRUE(XAudioUseLoopbackDevice(44100));
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    IEngine* engine = CreateEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(CreateAudio(nullptr), nullptr);

    IAudio* audio = CreateAudio(engine);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(engine->GetAudio(), audio);
    EXPECT_EQ(CAudio::Current(), audio);
    EXPECT_GE(audio->GetCueIndex("vehicle_engine"), 0);
    EXPECT_GE(audio->GetCueIndex("vehicle_skid"), 0);

    // The host's shutdown: the audio object is cleaned up and deleted with
    // the engine.
    engine->Release();
    EXPECT_EQ(CAudio::Current(), nullptr);
    CoUninitialize();
}

// Regression: a second CreateAudio replaced the engine's audio object and
// leaked the first, with its engines, which kept the output device open.
TEST(CreateAudio, RegressionASecondCallLeaksNothing)
{
    const char* root = std::getenv("ENGINE_TEST_GAME_ROOT");
    ASSERT_NE(root, nullptr);
    SetGameRootA(root);
    ASSERT_TRUE(XAudioUseLoopbackDevice(44100)); // no device is open yet
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    IEngine* engine = CreateEngine();
    ASSERT_NE(engine, nullptr);
    IAudio* first = CreateAudio(engine);
    IAudio* second = CreateAudio(engine);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(engine->GetAudio(), second);
    EXPECT_EQ(CAudio::Current(), second);
    EXPECT_GE(second->GetCueIndex("vehicle_engine"), 0);
    engine->Release();
    EXPECT_EQ(CAudio::Current(), nullptr);
    // Every engine of both objects is gone: the device closed with them.
    EXPECT_TRUE(XAudioUseLoopbackDevice(44100));
    CoUninitialize();
}
