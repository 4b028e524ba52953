// Doppler through the audio object: an emitter moved by UpdatePose towards
// a listener (positions updated every frame, positional work every second
// frame) is heard at f x c / (c - v), and a listener moving towards a still
// emitter at f x (c + v) / c. Uses a bank of its own with a sine wave.
#include "CAudio.h"
#include "audiogen.h"
#include "gamepath.h"
#include "objbase.h"
#include "xaudio_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace
{

constexpr int kRate = 44100;
constexpr double kSpeedOfSound = 343.5;

void WriteText(const char* path, const char* text)
{
    std::ofstream(path) << text;
}

class Doppler : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        const std::string root = std::filesystem::current_path().string();
        SetGameRootA(root.c_str());
        std::filesystem::create_directories("engine/audio");
        ASSERT_TRUE(audiogen::WriteWav("engine/audio/sine.wav", audiogen::Sine(441.0, 1.0, 0.5, 2, kRate)));
        WriteText("engine/audio/game.xgs", "category\n{\n\tname \"FX\"\n}\n"
                                           "curve\n{\n\tname \"doppler\"\n\tvariable \"DopplerPitchScalar\"\n"
                                           "\tparameter \"pitch\"\n\tpoint 0 0\n\tpoint 4 4\n}\n");
        WriteText("engine/audio/game.xwb", "wave\n{\n\tname \"sine\"\n\tfile \"engine/audio/sine.wav\"\n}\n");
        WriteText("engine/audio/game.xsb", "cue\n{\n\tname \"tone\"\n\twave \"sine\"\n\tcategory "
                                           "\"FX\"\n\tloop true\n\tcurve \"doppler\"\n}\n");
    }
    void SetUp() override
    {
        ASSERT_TRUE(XAudioUseLoopbackDevice(kRate));
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        m_audio.PrepareAudio();
        ASSERT_EQ(m_audio.GetCueIndex("tone"), 0);
    }
    void TearDown() override
    {
        m_audio.CleanupAudio();
        CoUninitialize();
    }

    CAudio m_audio;
};

// The velocity used to be the displacement over two frames divided by one
// frame's step: twice the real speed, and a Doppler shift to match.
TEST_F(Doppler, RegressionVelocitySpansTheFramesSinceTheLastPositionalUpdate)
{
    const xVec3 front(0, 0, 1), top(0, 1, 0);
    const double dt = 0.01;
    const struct
    {
        double emitterSpeed;  // towards the listener
        double listenerSpeed; // towards the emitter
        double ratio;
    } cases[] = {
        {34.35, 0.0, kSpeedOfSound / (kSpeedOfSound - 34.35)},
        {-34.35, 0.0, kSpeedOfSound / (kSpeedOfSound + 34.35)},
        {0.0, 20.0, (kSpeedOfSound + 20.0) / kSpeedOfSound},
        {0.0, 0.0, 1.0},
    };
    for (const auto& c : cases)
    {
        xVec3 emitter(0, 0, 60);
        xVec3 listener(0, 0, 0);
        int slot = -1;
        m_audio.Play3DAudioCue(0, &emitter, &slot);
        ASSERT_GE(slot, 0);
        std::vector<float> out(30 * 441 * 2);
        for (int frame = 0; frame < 30; ++frame)
        {
            emitter.z -= static_cast<float>(c.emitterSpeed * dt);
            listener.z += static_cast<float>(c.listenerSpeed * dt);
            m_audio.UpdatePose(slot, &emitter);
            m_audio.UpdateAudio(static_cast<float>(dt), &front, &top, &listener);
            ASSERT_TRUE(XAudioRenderSamples(out.data() + static_cast<size_t>(frame) * 441 * 2, 441));
        }
        // The first two frames settle the velocities.
        const double heard = audiogen::ZeroCrossingFrequency(out, 0, kRate, 4 * 441);
        EXPECT_NEAR(heard, 441.0 * c.ratio, 441.0 * c.ratio * 0.005)
            << c.emitterSpeed << " " << c.listenerSpeed;
        m_audio.StopAudio();
    }
}

// A time step of 0 (the console's "time" at 0) used to divide the
// displacement by it: infinite velocities, a NaN or clamped Doppler factor
// and a pitch leap. With no time passed the velocities keep their values,
// so a listener and emitter moved during such frames keep their pitch.
TEST_F(Doppler, RegressionZeroTimeStepDividesNothing)
{
    const xVec3 front(0, 0, 1), top(0, 1, 0);
    xVec3 emitter(0, 0, 60), listener(0, 0, 0);
    int slot = -1;
    m_audio.Play3DAudioCue(0, &emitter, &slot);
    ASSERT_GE(slot, 0);
    std::vector<float> out(20 * 441 * 2);
    for (int frame = 0; frame < 20; ++frame)
    {
        emitter.z -= 0.5f;
        listener.z += 0.25f;
        m_audio.UpdatePose(slot, &emitter);
        m_audio.UpdateAudio(0.0f, &front, &top, &listener);
        ASSERT_TRUE(XAudioRenderSamples(out.data() + static_cast<size_t>(frame) * 441 * 2, 441));
    }
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(audiogen::Rms(out, 0, 441), 0.05);
    EXPECT_NEAR(audiogen::ZeroCrossingFrequency(out, 0, kRate, 441), 441.0, 441.0 * 0.005);

    m_audio.StopAudio();
}

// The camera's first placement far from the origin is not a jump at
// thousands of units per second: the still emitter keeps its pitch from the
// first frame on.
TEST_F(Doppler, FirstListenerPlacementIsNoMotion)
{
    const xVec3 front(0, 0, 1), top(0, 1, 0), listener(0, 0, -500), emitter(0, 0, -480);
    int slot = -1;
    m_audio.Play3DAudioCue(0, &emitter, &slot);
    ASSERT_GE(slot, 0);
    std::vector<float> out(12 * 441 * 2);
    for (int frame = 0; frame < 12; ++frame)
    {
        m_audio.UpdateAudio(0.01f, &front, &top, &listener);
        ASSERT_TRUE(XAudioRenderSamples(out.data() + static_cast<size_t>(frame) * 441 * 2, 441));
    }
    // Over the first two frames, before a second positional update.
    EXPECT_NEAR(audiogen::ZeroCrossingFrequency(out, 0, kRate, 0, 880), 441.0, 441.0 * 0.01);
    EXPECT_NEAR(audiogen::ZeroCrossingFrequency(out, 0, kRate, 880), 441.0, 441.0 * 0.005);
}

// Regression: a new positional cue started at rest. The one emitter that
// every cue shares keeps the velocity of its last calculation, and a new
// cue is calculated with it until the next positional update.
TEST_F(Doppler, RegressionANewCueStartsWithTheEmittersLastVelocity)
{
    const xVec3 front(0, 0, 1), top(0, 1, 0), listener(0, 0, 0);
    const double speed = 34.35, dt = 0.01; // towards the listener
    xVec3 emitter(0, 0, 60);
    int slot = -1;
    m_audio.Play3DAudioCue(0, &emitter, &slot);
    ASSERT_EQ(slot, 0);
    std::vector<float> out(441 * 2);
    for (int frame = 0; frame < 6; ++frame)
    {
        emitter.z -= static_cast<float>(speed * dt);
        m_audio.UpdatePose(slot, &emitter);
        m_audio.UpdateAudio(static_cast<float>(dt), &front, &top, &listener);
        ASSERT_TRUE(XAudioRenderSamples(out.data(), 441));
    }
    m_audio.StopAudio();

    // Still, at the same distance, heard at the moving emitter's pitch.
    m_audio.Play3DAudioCue(0, &emitter, &slot);
    ASSERT_EQ(slot, 0);
    out.assign(4 * 441 * 2, 0.0f);
    ASSERT_TRUE(XAudioRenderSamples(out.data(), 4 * 441));
    const double ratio = kSpeedOfSound / (kSpeedOfSound - speed);
    EXPECT_NEAR(audiogen::ZeroCrossingFrequency(out, 0, kRate, 441), 441.0 * ratio, 441.0 * ratio * 0.01);
    m_audio.StopAudio();
}

} // namespace
