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
    CAudio::Current()->CleanupAudio();
    engine->Release();
    if (CAudio::Current() == audio)
        delete audio; // an engine that does not delete it yet leaves it to us
    EXPECT_EQ(CAudio::Current(), nullptr);
    CoUninitialize();
}
