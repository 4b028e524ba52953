// A film's sound on a real OpenAL Soft playback device, its wave-file
// writer (configured through ALSOFT_CONF before anything opens the
// device): the tone of the film is heard for the film's length, at its
// pitch and level, and the device is let go when the graph is.
#include "audiogen.h"
#include "dshow_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace
{

constexpr int kRate = 44100;
constexpr size_t kWindow = 441; // 10 ms

std::string g_waveFile;

class WaveWriterEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        g_waveFile = audiogen::UseWaveWriter(std::filesystem::current_path().string(), "stereo");
    }
};
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new WaveWriterEnvironment);

TEST(SoundOutput, TheFilmsToneIsHeardForTheFilmsLength)
{
    dshowtest::SComScope com;
    CCheckedDevice device(160, 120, videotest::kDeviceFlags);
    ASSERT_NE(device.device, nullptr);
    filmgen::SFilm film;
    film.width = 160;
    film.height = 120;
    film.frames = 30; // 1.2 s
    const std::string path = dshowtest::MakeFilm("tone.avi", film);
    {
        dshowtest::SGraph g(device.device);
        ASSERT_EQ(g.graph->RenderFile(dshowtest::Wide(path).c_str(), nullptr), S_OK);
        ASSERT_EQ(g.control->Run(), S_OK);
        ASSERT_TRUE(dshowtest::WaitForCompletion(g.events, 6.0));
        // The whole tone has been played when the film completes.
        EXPECT_EQ(g.control->Stop(), S_OK);
    }
    // The graph was the device's only user: the device has closed and the
    // file is complete.
    const std::vector<float> out = audiogen::ReadStereoWav(g_waveFile, kRate);
    ASSERT_GT(out.size(), 2 * kRate / 2u) << "no stereo wave file written";
    size_t first = SIZE_MAX, end = 0;
    for (size_t w = 0; (w + 1) * kWindow * 2 <= out.size(); ++w)
        if (audiogen::Rms(out, 0, w * kWindow, kWindow) > 0.05)
        {
            first = std::min(first, w);
            end = w + 1;
        }
    ASSERT_NE(first, SIZE_MAX) << "nothing heard";
    const double heard = static_cast<double>(end - first) * kWindow / kRate;
    // 1.2 s of film; the sound track is made in whole blocks of 1152
    // samples, so it may run up to 26 ms longer.
    EXPECT_NEAR(heard, 1.21, 0.1);
    const size_t middle = (first + (end - first) / 4) * kWindow;
    const size_t span = (end - first) / 2 * kWindow;
    EXPECT_NEAR(audiogen::ZeroCrossingFrequency(out, 0, kRate, middle, span), film.toneHz, 2.0);
    EXPECT_NEAR(audiogen::ZeroCrossingFrequency(out, 1, kRate, middle, span), film.toneHz, 2.0);
    const double level = film.toneAmplitude / std::sqrt(2.0);
    EXPECT_NEAR(audiogen::Rms(out, 0, middle, span), level, level * 0.05);
    EXPECT_NEAR(audiogen::Rms(out, 1, middle, span), level, level * 0.05);
}

} // namespace
