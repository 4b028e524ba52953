// The audio object on mono, stereo and 5.1 outputs (the loopback device in
// each layout): the positional matrix has as many destinations as the
// output has channels, a cue to the right lands on the right speakers at
// the level "Distance" gives, and the music plays on every layout.
#include "CAudio.h"
#include "audiogen.h"
#include "gamepath.h"
#include "objbase.h"
#include "xaudio_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace
{

constexpr int kRate = 44100;
constexpr double kAmp = 0.5;
const double kToneRms = kAmp / std::sqrt(2.0);

void WriteText(const char* path, const char* text)
{
    std::ofstream(path) << text;
}

double Rms(const std::vector<float>& out, int channels, int channel, size_t firstFrame)
{
    const size_t frames = out.size() / static_cast<size_t>(channels);
    double sum = 0.0;
    for (size_t i = firstFrame; i < frames; ++i)
    {
        const double v = out[i * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
        sum += v * v;
    }
    return frames > firstFrame ? std::sqrt(sum / static_cast<double>(frames - firstFrame)) : 0.0;
}

struct Layout
{
    int channels;
    // Levels on each output (in mask order) relative to the tone's, for a
    // mono cue 10 units to the right and for stereo music.
    std::vector<double> rightCue;
    std::vector<double> music;
};

class OutputLayout : public ::testing::TestWithParam<Layout>
{
  protected:
    static void SetUpTestSuite()
    {
        const std::string root = std::filesystem::current_path().string();
        SetGameRootA(root.c_str());
        std::filesystem::create_directories("engine/audio");
        std::filesystem::create_directories("audio");
        ASSERT_TRUE(audiogen::WriteWav("engine/audio/sine.wav", audiogen::Sine(441.0, 1.0, kAmp, 1, kRate)));
        WriteText("engine/audio/game.xgs", "category\n{\n\tname \"FX\"\n}\ncategory\n{\n\tname \"Music\"\n}\n"
                                           "curve\n{\n\tname \"fade\"\n\tvariable \"Distance\"\n"
                                           "\tparameter \"volume\"\n\tpoint 0 1\n\tpoint 5 1\n\tpoint 50 0\n}\n");
        WriteText("engine/audio/game.xwb", "wave\n{\n\tname \"sine\"\n\tfile \"engine/audio/sine.wav\"\n}\n");
        WriteText("engine/audio/game.xsb", "cue\n{\n\tname \"tone\"\n\twave \"sine\"\n\tcategory \"FX\"\n"
                                           "\tloop true\n\tcurve \"fade\"\n}\n");
        ASSERT_TRUE(audiogen::WriteFile("audio/music.ogg",
                                        audiogen::EncodeOgg(audiogen::Sine(441.0, 3.0, kAmp, 2, kRate))));
    }

    void SetUp() override
    {
        ASSERT_TRUE(XAudioUseLoopbackDeviceLayout(kRate, GetParam().channels));
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        m_audio.PrepareAudio();
        ASSERT_EQ(m_audio.GetCueIndex("tone"), 0);
    }
    void TearDown() override
    {
        m_audio.CleanupAudio();
        CoUninitialize();
    }

    // 10 ms frames, each followed by the engine's update; pause lets a
    // stream's thread refill between frames.
    std::vector<float> Frames(int count, bool pause)
    {
        const xVec3 front(0, 0, 1), top(0, 1, 0), origin(0, 0, 0);
        const size_t channels = static_cast<size_t>(GetParam().channels);
        std::vector<float> out(static_cast<size_t>(count) * 441 * channels);
        for (int i = 0; i < count; ++i)
        {
            EXPECT_TRUE(XAudioRenderSamples(out.data() + static_cast<size_t>(i) * 441 * channels, 441));
            m_audio.UpdateAudio(0.01f, &front, &top, &origin);
            if (pause)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return out;
    }

    void ExpectLevels(const std::vector<float>& out, const std::vector<double>& expected, const char* what)
    {
        const int channels = GetParam().channels;
        ASSERT_EQ(expected.size(), static_cast<size_t>(channels));
        for (int d = 0; d < channels; ++d)
            EXPECT_NEAR(Rms(out, channels, d, 4410), kToneRms * expected[static_cast<size_t>(d)],
                        0.01 * kToneRms)
                << what << ", output " << d << " of " << channels;
    }

    CAudio m_audio;
};

// The matrix used to have two destinations whatever the output: a mono
// output refused it (the cue kept no panning and no "Distance"), and the
// music, played onto two sides a mono output does not have, was silent.
TEST_P(OutputLayout, RegressionCuesAndMusicFollowTheOutputLayout)
{
    const xVec3 right(10, 0, 0);
    int slot = -1;
    m_audio.Play3DAudioCue(0, &right, &slot);
    ASSERT_EQ(slot, 0);
    ExpectLevels(Frames(20, false), GetParam().rightCue, "cue on the right");
    m_audio.StopAudio();

    ASSERT_EQ(m_audio.PlayOgg("audio/music.ogg"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ExpectLevels(Frames(40, true), GetParam().music, "music");
}

// "Distance" 10 on the curve flat to 5 and silent at 50.
const double kFade = 1.0 - 5.0 / 45.0;
// 90 degrees lies three quarters of the way from front right (30) to back
// right (110).
const double kFrontRight = kFade * std::cos(0.75 * M_PI / 2);
const double kBackRight = kFade * std::sin(0.75 * M_PI / 2);

INSTANTIATE_TEST_SUITE_P(Layouts, OutputLayout,
                         ::testing::Values(Layout{1, {kFade}, {1.0}}, Layout{2, {0.0, kFade}, {1.0, 1.0}},
                                           Layout{6,
                                                  {0.0, kFrontRight, 0.0, 0.0, 0.0, kBackRight},
                                                  {1.0, 1.0, 0.0, 0.0, 0.0, 0.0}}),
                         [](const ::testing::TestParamInfo<Layout>& info)
                         { return "Channels" + std::to_string(info.param.channels); });

} // namespace
