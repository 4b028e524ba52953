// The audio object on a real OpenAL Soft playback device: the wave-file
// writer, configured through ALSOFT_CONF before anything opens the device.
// Each test is one session (PrepareAudio ... CleanupAudio) driven in real
// time like the engine's frame loop; closing the device finishes the file,
// which is then read back and measured: cues heard and stopped, a
// positional cue on its side, "Distance" and category volumes on the level,
// an Ogg stream played to its end with its thread gone, and a damaged Ogg
// stream ended cleanly.
#include "CAudio.h"
#include "audiogen.h"
#include "gamepath.h"
#include "objbase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace
{

constexpr int kRate = 44100;
constexpr double kAmp = 0.5;
// A full-scale sine's RMS at kAmp, and a mono cue's share on each side
// when it sits in the middle (equal power).
const double kToneRms = kAmp / std::sqrt(2.0);
const double kCentred = kToneRms * std::sqrt(0.5);
constexpr size_t kWindow = 441; // 10 ms
constexpr double kHeard = 0.01; // window RMS above this is sound

std::string g_waveFile;

// OpenAL Soft reads its configuration once, at the first device call: the
// environment is set before any test runs. The suite's environment asks for
// the null output; this process wants the wave writer, configured for 5.1
// output, which the layer makes stereo (the only layout it can make sure of
// on a playback device): every file read back must be stereo.
class WaveWriterEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        g_waveFile = audiogen::UseWaveWriter(std::filesystem::current_path().string(), "surround51");
    }
};
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new WaveWriterEnvironment);

// 10 ms window levels of one channel.
std::vector<double> Windows(const std::vector<float>& stereo, int channel)
{
    std::vector<double> w;
    for (size_t first = 0; (first + kWindow) * 2 <= stereo.size(); first += kWindow)
        w.push_back(audiogen::Rms(stereo, channel, first, kWindow));
    return w;
}

// The first and one past the last window where either channel is heard.
struct Span
{
    size_t first = 0, end = 0;
    double Seconds() const { return static_cast<double>(end - first) * kWindow / kRate; }
};
Span HeardSpan(const std::vector<double>& left, const std::vector<double>& right)
{
    Span s;
    bool any = false;
    for (size_t i = 0; i < left.size(); ++i)
        if (left[i] > kHeard || right[i] > kHeard)
        {
            if (!any)
                s.first = i;
            s.end = i + 1;
            any = true;
        }
    return s;
}

// The median window level between two fractions of a span: a plateau
// measured away from its edges.
double Plateau(const std::vector<double>& w, const Span& s, double from, double to)
{
    const size_t n = s.end - s.first;
    std::vector<double> v(w.begin() + static_cast<std::ptrdiff_t>(s.first + static_cast<size_t>(n * from)),
                          w.begin() + static_cast<std::ptrdiff_t>(s.first + static_cast<size_t>(n * to)));
    if (v.empty())
        return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void WriteText(const char* path, const char* text)
{
    std::ofstream(path) << text;
}

const xVec3 kFront(0, 0, 1), kTop(0, 1, 0), kOrigin(0, 0, 0);

class WaveOutput : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        const std::string root = std::filesystem::current_path().string();
        SetGameRootA(root.c_str());
        std::filesystem::create_directories("engine/audio");
        std::filesystem::create_directories("audio");
        ASSERT_TRUE(audiogen::WriteWav("engine/audio/sine.wav", audiogen::Sine(441.0, 1.0, kAmp, 1, kRate)));
        WriteText("engine/audio/game.xgs",
                  "category\n{\n\tname \"FX\"\n}\ncategory\n{\n\tname \"Music\"\n}\n"
                  "curve\n{\n\tname \"fade\"\n\tvariable \"Distance\"\n"
                  "\tparameter \"volume\"\n\tpoint 0 1\n\tpoint 5 1\n\tpoint 50 0\n}\n");
        WriteText("engine/audio/game.xwb", "wave\n{\n\tname \"sine\"\n\tfile \"engine/audio/sine.wav\"\n}\n");
        WriteText("engine/audio/game.xsb", "cue\n{\n\tname \"tone\"\n\twave \"sine\"\n\tcategory \"FX\"\n"
                                           "\tloop true\n\tcurve \"fade\"\n}\n");
        ASSERT_TRUE(audiogen::WriteFile("audio/short.ogg",
                                        audiogen::EncodeOgg(audiogen::Sine(441.0, 0.6, kAmp, 2, kRate))));
        std::vector<unsigned char> damaged = audiogen::EncodeOgg(audiogen::Sine(441.0, 6.0, kAmp, 2, kRate));
        // A page half-way fails its checksum: vorbisfile reports a hole
        // there.
        for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 16; ++i)
            damaged[i] ^= 0x5A;
        ASSERT_TRUE(audiogen::WriteFile("audio/damaged.ogg", damaged));
    }

    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        m_audio.PrepareAudio();
        m_tone = m_audio.GetCueIndex("tone");
        ASSERT_EQ(m_tone, 0) << "the wave-writer device or the banks did not come up";
    }
    void TearDown() override
    {
        Finish();
        CoUninitialize();
    }

    // Frames of 10 ms of real time, each with the engine's update.
    void Run(double seconds, const xVec3& front = kFront)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto length = std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() - start < length)
        {
            m_audio.UpdateAudio(0.01f, &front, &kTop, &kOrigin);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Ends the session: the device closes and its file is complete.
    void Finish()
    {
        if (m_finished)
            return;
        m_audio.CleanupAudio();
        m_finished = true;
        const std::vector<float> out = audiogen::ReadStereoWav(g_waveFile, kRate);
        m_left = Windows(out, 0);
        m_right = Windows(out, 1);
        m_span = HeardSpan(m_left, m_right);
    }

    CAudio m_audio;
    short m_tone = -1;
    bool m_finished = false;
    std::vector<double> m_left, m_right;
    Span m_span;
};

TEST_F(WaveOutput, CueIsHeardThenStops)
{
    Run(0.2);
    m_audio.PlayAudioCue(m_tone);
    Run(0.4);
    m_audio.StopAudioCue(m_tone);
    Run(0.4);
    Finish();
    ASSERT_GT(m_left.size(), 80u) << "no stereo wave file written";
    EXPECT_NEAR(m_span.Seconds(), 0.4, 0.1);
    // Silence before the cue and from its stop to the end of the file.
    EXPECT_GE(m_span.first, 10u);
    EXPECT_GE(m_left.size() - m_span.end, 25u);
    EXPECT_NEAR(Plateau(m_left, m_span, 0.2, 0.8), kCentred, kCentred * 0.03);
    EXPECT_NEAR(Plateau(m_right, m_span, 0.2, 0.8), kCentred, kCentred * 0.03);
}

TEST_F(WaveOutput, PositionalCueIsLouderOnItsSide)
{
    // Listener at the origin facing +z: +x is its right. Each side in turn,
    // with the camera turned around for the second half.
    const xVec3 right(10, 0, 0);
    int slot = -1;
    m_audio.Play3DAudioCue(m_tone, &right, &slot);
    ASSERT_EQ(slot, 0);
    Run(0.4);
    const xVec3 back(0, 0, -1);
    Run(0.4, back);
    m_audio.StopAudio();
    Run(0.1);
    Finish();
    ASSERT_NEAR(m_span.Seconds(), 0.8, 0.1);
    const double rightFirst = Plateau(m_right, m_span, 0.1, 0.4);
    const double leftFirst = Plateau(m_left, m_span, 0.1, 0.4);
    const double rightThen = Plateau(m_right, m_span, 0.6, 0.9);
    const double leftThen = Plateau(m_left, m_span, 0.6, 0.9);
    EXPECT_GT(rightFirst, 10 * leftFirst);
    EXPECT_GT(leftThen, 10 * rightThen);
    // "Distance" 10 on the curve flat to 5 and silent at 50.
    EXPECT_NEAR(rightFirst, kToneRms * (1.0 - 5.0 / 45.0), kToneRms * 0.03);
}

TEST_F(WaveOutput, DistanceLowersTheLevel)
{
    xVec3 at(0, 0, 3);
    int slot = -1;
    m_audio.Play3DAudioCue(m_tone, &at, &slot);
    ASSERT_EQ(slot, 0);
    Run(0.4);
    at = xVec3(0, 0, 30);
    m_audio.UpdatePose(slot, &at);
    Run(0.4);
    m_audio.StopAudio();
    Run(0.1);
    Finish();
    ASSERT_NEAR(m_span.Seconds(), 0.8, 0.1);
    const double near = Plateau(m_left, m_span, 0.1, 0.4);
    const double far = Plateau(m_left, m_span, 0.6, 0.9);
    EXPECT_NEAR(near, kCentred, kCentred * 0.03);
    EXPECT_NEAR(far / near, 1.0 - 25.0 / 45.0, 0.03);
}

TEST_F(WaveOutput, CategoryVolumesScaleTheLevel)
{
    const xVec3 ahead(0, 0, 3);
    int slot = -1;
    m_audio.Play3DAudioCue(m_tone, &ahead, &slot);
    ASSERT_EQ(slot, 0);
    Run(0.3);
    m_audio.SetSoundFxVolume(0.5f);
    Run(0.3);
    // The music volume is another category: the cue keeps its level.
    m_audio.SetMusicVolume(0.25f);
    Run(0.3);
    m_audio.StopAudio();
    Run(0.1);
    Finish();
    ASSERT_NEAR(m_span.Seconds(), 0.9, 0.1);
    const double full = Plateau(m_right, m_span, 0.05, 0.28);
    EXPECT_NEAR(full, kCentred, kCentred * 0.03);
    EXPECT_NEAR(Plateau(m_right, m_span, 0.38, 0.62) / full, 0.5, 0.02);
    EXPECT_NEAR(Plateau(m_right, m_span, 0.72, 0.95) / full, 0.5, 0.02);
}

size_t ThreadCount()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Runs until the stream stops playing (or a deadline passes).
bool RunUntilStopped(CAudio& audio, int stream, double deadlineSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadlineSeconds);
    while (audio.IsPlayingOgg(stream) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !audio.IsPlayingOgg(stream);
}

TEST_F(WaveOutput, OggMusicStreamsToTheEndAndItsThreadEnds)
{
    Run(0.1);
    const size_t threads = ThreadCount();
    ASSERT_EQ(m_audio.PlayOgg("audio/short.ogg"), 0);
    EXPECT_TRUE(RunUntilStopped(m_audio, 0, 5.0));
    // The stream's thread has returned: only the device's threads are left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (ThreadCount() > threads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ThreadCount(), threads);
    // The finished stream is dropped by the next update.
    Run(0.2);
    EXPECT_FALSE(m_audio.IsPlayingOgg(0));
    EXPECT_EQ(m_audio.PlayOgg("audio/short.ogg"), 0);
    m_audio.StopOgg(0);
    Finish();
    // The whole 0.6 s of music, once, at its level on both sides.
    EXPECT_NEAR(m_span.Seconds(), 0.6, 0.05);
    EXPECT_NEAR(Plateau(m_left, m_span, 0.1, 0.9), kToneRms, kToneRms * 0.03);
    EXPECT_NEAR(Plateau(m_right, m_span, 0.1, 0.9), kToneRms, kToneRms * 0.03);
}

TEST_F(WaveOutput, DamagedOggEndsItsStreamWithoutHarm)
{
    Run(0.1);
    ASSERT_EQ(m_audio.PlayOgg("audio/damaged.ogg"), 0);
    EXPECT_TRUE(RunUntilStopped(m_audio, 0, 5.0));
    Run(0.2);
    // Music still plays after it.
    EXPECT_EQ(m_audio.PlayOgg("audio/short.ogg"), 0);
    EXPECT_TRUE(RunUntilStopped(m_audio, 0, 5.0));
    Run(0.1);
    Finish();
    // The good part before the damage, then the next stream: the damaged
    // file's 6 s are cut short, and the level of the decoded part is the
    // tone's.
    EXPECT_GT(m_span.Seconds(), 0.8);
    EXPECT_LT(m_span.Seconds(), 5.0);
    EXPECT_NEAR(Plateau(m_left, m_span, 0.05, 0.3), kToneRms, kToneRms * 0.03);
}

} // namespace
