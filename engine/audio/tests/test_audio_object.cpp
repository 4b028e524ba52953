// The audio object over the game's own banks (the laid-out game root):
// cue names, positional slots and their reuse after a cue-stop
// notification, the listener following the camera, the sound-effects
// volume on rendered samples, and the "-audition" switch.
#include "CAudio.h"
#include "audio_internal.h"
#include "audiogen.h"
#include "gamepath.h"
#include "objbase.h"
#include "xaudio_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{

constexpr int kRate = 44100;
const xVec3 kFront(0, 0, 1), kTop(0, 1, 0), kOrigin(0, 0, 0);

class AudioObject : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const char* root = std::getenv("ENGINE_TEST_GAME_ROOT");
        ASSERT_NE(root, nullptr);
        SetGameRootA(root);
        ASSERT_TRUE(XAudioUseLoopbackDevice(kRate));
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        m_audio.PrepareAudio();
        m_engine = m_audio.GetCueIndex("vehicle_engine");
        m_skid = m_audio.GetCueIndex("vehicle_skid");
        ASSERT_GE(m_engine, 0);
        ASSERT_GE(m_skid, 0);
    }
    void TearDown() override
    {
        m_audio.CleanupAudio();
        CoUninitialize();
    }

    // Frames of 10 ms, each followed by the engine's per-frame update.
    std::vector<float> Frames(int count, const xVec3& front = kFront, const xVec3& position = kOrigin)
    {
        std::vector<float> out(static_cast<size_t>(count) * 441 * 2);
        for (int i = 0; i < count; ++i)
        {
            EXPECT_TRUE(XAudioRenderSamples(out.data() + static_cast<size_t>(i) * 441 * 2, 441));
            m_audio.UpdateAudio(0.01f, &front, &kTop, &position);
        }
        return out;
    }

    CAudio m_audio;
    short m_engine = -1;
    short m_skid = -1;
};

TEST_F(AudioObject, CueNamesOfTheGameBank)
{
    EXPECT_NE(m_engine, m_skid);
    EXPECT_EQ(m_audio.GetCueIndex("no_such_cue"), -1);
    EXPECT_EQ(m_audio.GetCueIndex(nullptr), -1);
    EXPECT_EQ(CAudio::Current(), &m_audio);
}

TEST_F(AudioObject, SlotsAreReusedAfterTheStopIsNotified)
{
    const xVec3 at(0, 0, 5);
    for (int i = 0; i < 5; ++i)
    {
        int slot = -2;
        m_audio.Play3DAudioCue(m_skid, &at, &slot);
        EXPECT_EQ(slot, i);
    }
    // A release stop: the slot stays taken until the cue has faded out
    // (0.2 s) and XACT has told so.
    m_audio.Stop3DAudioCue(2);
    Frames(5);
    int slot = -2;
    m_audio.Play3DAudioCue(m_skid, &at, &slot);
    EXPECT_EQ(slot, 5);
    Frames(30);
    m_audio.Play3DAudioCue(m_skid, &at, &slot);
    EXPECT_EQ(slot, 2);
    m_audio.Play3DAudioCue(m_skid, &at, &slot);
    EXPECT_EQ(slot, 6);

    // Slots outside the table are ignored; an unknown cue takes none.
    m_audio.Stop3DAudioCue(-1);
    m_audio.UpdatePose(99, &at);
    m_audio.SetCueVariable(7, "engine_pitch", 1.0f);
    m_audio.Play3DAudioCue(-1, &at, &slot);
    EXPECT_EQ(slot, -1);

    m_audio.StopAudio();
    EXPECT_LT(audiogen::Rms(Frames(10), 0, 441), 1e-6);
    m_audio.Play3DAudioCue(m_skid, &at, &slot);
    EXPECT_EQ(slot, 0);
    m_audio.StopAudio();
    m_audio.StopAudio(); // an empty table: nothing happens
}

TEST_F(AudioObject, ListenerFollowsTheCameraAndTheEmitterItsPose)
{
    // The engine sound 10 units to the camera's right (+x with the camera
    // facing +z in the engine's left-handed frame).
    const xVec3 right(10, 0, 0);
    int slot = -1;
    m_audio.Play3DAudioCue(m_engine, &right, &slot);
    ASSERT_EQ(slot, 0);
    std::vector<float> out = Frames(20);
    EXPECT_GT(audiogen::Rms(out, 1, 4410), 10 * audiogen::Rms(out, 0, 4410));

    // Turned around, the camera hears it on its left.
    const xVec3 back(0, 0, -1);
    out = Frames(20, back);
    EXPECT_GT(audiogen::Rms(out, 0, 4410), 10 * audiogen::Rms(out, 1, 4410));

    // Moved far away (the bank's curve is silent from 80 units).
    const xVec3 far(200, 0, 0);
    m_audio.UpdatePose(slot, &far);
    out = Frames(20);
    EXPECT_LT(audiogen::Rms(out, 0, 4410) + audiogen::Rms(out, 1, 4410), 1e-4);
    m_audio.StopAudio();
}

TEST_F(AudioObject, PositionalWorkRunsOnEverySecondUpdate)
{
    const xVec3 right(10, 0, 0), back(0, 0, -1);
    int slot = -1;
    m_audio.Play3DAudioCue(m_engine, &right, &slot);
    ASSERT_EQ(slot, 0);
    // Each frame renders 20 ms and measures its second half, past
    // OpenAL Soft's ramp to the new gains.
    std::vector<float> out(882 * 2);
    auto frame = [&](const xVec3& front)
    {
        m_audio.UpdateAudio(0.02f, &front, &kTop, &kOrigin);
        EXPECT_TRUE(XAudioRenderSamples(out.data(), 882));
        return audiogen::Rms(out, 1, 441) > audiogen::Rms(out, 0, 441); // heard on the right
    };
    EXPECT_TRUE(frame(kFront)); // first call after preparation: recalculated
    EXPECT_TRUE(frame(back));   // second: the turned camera is not taken yet
    EXPECT_FALSE(frame(back));  // third: now it is
    EXPECT_FALSE(frame(kFront));
    EXPECT_TRUE(frame(kFront));
    m_audio.StopAudio();
}

TEST_F(AudioObject, SoundFxVolumeScalesTheCues)
{
    const xVec3 ahead(0, 0, 3);
    int slot = -1;
    m_audio.Play3DAudioCue(m_engine, &ahead, &slot);
    ASSERT_EQ(slot, 0);
    m_audio.SetCueVariable(slot, "engine_pitch", 1000.0f);
    const std::vector<float> full = Frames(30);
    const double level = audiogen::Rms(full, 0, 4410);
    EXPECT_GT(level, 0.05);
    m_audio.SetSoundFxVolume(0.5f);
    EXPECT_NEAR(audiogen::Rms(Frames(30), 0, 4410), level * 0.5, level * 0.03);
    // The music volume is another category.
    m_audio.SetMusicVolume(0.25f);
    EXPECT_NEAR(audiogen::Rms(Frames(30), 0, 4410), level * 0.5, level * 0.03);
    m_audio.StopAudio();
}

TEST(AuditionSwitch, WholeArgumentsInAnyCaseAfterTheProgramName)
{
    const std::wstring longArg(300, L'a');
    const struct
    {
        std::vector<const wchar_t*> argv;
        bool expected;
    } cases[] = {
        {{L"launcher.exe", L"-audition"}, true},
        {{L"launcher.exe", L"-map", L"-AUDITION"}, true},
        {{L"launcher.exe", L"-auditionx"}, false},
        {{L"launcher.exe", L"-auditio"}, false},
        {{L"-audition"}, false},
        {{L"launcher.exe", longArg.c_str()}, false},
        {{L"launcher.exe"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArgumentsContainAuditionSwitch(static_cast<int>(c.argv.size()), c.argv.data()), c.expected);
}

} // namespace

namespace
{

// Without COM on the thread XAudio2 cannot be made; every operation then
// does nothing, and cleanup is safe.
TEST(AudioObjectWithoutEngines, OperationsDoNothing)
{
    CAudio audio;
    audio.PrepareAudio();
    const xVec3 at(1, 2, 3);
    int slot = 5;
    audio.Play3DAudioCue(0, &at, &slot);
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(audio.GetCueIndex("vehicle_engine"), -1);
    EXPECT_EQ(audio.PlayOgg("audio/menu_music.ogg"), -1);
    EXPECT_FALSE(audio.IsPlayingOgg(0));
    audio.PlayAudioCue(0);
    audio.SetMusicVolume(0.5f);
    audio.UpdateAudio(0.0f, &kFront, &kTop, &kOrigin);
    audio.StopAudio();
    audio.CleanupAudio();
}

} // namespace
