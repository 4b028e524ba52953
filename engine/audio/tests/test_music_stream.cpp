// Music streams: a generated Ogg plays to its end and the stream reports
// it; StopOgg ends a stream at once and later indices move down; a missing
// file fails cleanly and is logged; a damaged file ends the stream cleanly.
#include "CAudio.h"
#include "audiogen.h"
#include "gamepath.h"
#include "objbase.h"
#include "xaudio_device.h"
#include "xaudio_ogg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{

constexpr int kRate = 44100;
using Clock = std::chrono::steady_clock;

// Waits until a new stream has queued its first buffers.
void Settle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

class Music : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        const std::string root = std::filesystem::current_path().string();
        SetGameRootA(root.c_str());
        std::filesystem::create_directories("audio");
        // Exactly two 64 KiB buffers of 16-bit stereo: the stream ends with
        // one more, empty, buffer carrying the end-of-stream mark.
        const audiogen::Pcm exact = audiogen::Sine(441.0, 32768.0 / kRate, 0.5, 2, kRate);
        ASSERT_EQ(exact.Frames(), 32768u);
        ASSERT_TRUE(audiogen::WriteFile("audio/exact.ogg", audiogen::EncodeOgg(exact)));
        ASSERT_TRUE(audiogen::WriteFile("audio/long.ogg",
                                        audiogen::EncodeOgg(audiogen::Sine(441.0, 6.0, 0.5, 2, kRate))));
        std::vector<unsigned char> damaged = audiogen::EncodeOgg(audiogen::Sine(441.0, 6.0, 0.5, 2, kRate));
        // A few bytes flipped in one page half-way: the page fails its
        // checksum and is lost, and vorbisfile reports a hole there.
        for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 16; ++i)
            damaged[i] ^= 0x5A;
        ASSERT_TRUE(audiogen::WriteFile("audio/damaged.ogg", damaged));
        ASSERT_TRUE(audiogen::WriteFile("audio/not_vorbis.ogg", std::vector<unsigned char>(5000, 0x41)));
    }

    void SetUp() override
    {
        ASSERT_TRUE(XAudioUseLoopbackDevice(kRate));
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        m_audio.PrepareAudio();
    }
    void TearDown() override
    {
        m_audio.CleanupAudio();
        CoUninitialize();
    }

    // Renders while the stream thread refills, as a device would pull.
    std::vector<float> Render(double seconds)
    {
        const size_t frames = static_cast<size_t>(seconds * kRate);
        std::vector<float> out(frames * 2);
        for (size_t done = 0; done < frames;)
        {
            const size_t n = frames - done < 2048 ? frames - done : 2048;
            EXPECT_TRUE(XAudioRenderSamples(out.data() + done * 2, n));
            done += n;
            // At most four times as fast as a device: the stream thread
            // keeps only two buffers ahead, and a loaded machine may not
            // run it for a while.
            std::this_thread::sleep_for(std::chrono::microseconds(n * 1000000 / kRate / 4));
        }
        return out;
    }

    // Waits (up to 5 s) until a new stream is heard, taking at most a few
    // dozen frames of it: its thread queues its first buffers when it runs.
    void WaitForSound()
    {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        float chunk[32 * 2];
        while (Clock::now() < deadline)
        {
            ASSERT_TRUE(XAudioRenderSamples(chunk, 32));
            for (float v : chunk)
                if (std::fabs(v) > 1e-3f)
                    return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    CAudio m_audio;
};

TEST_F(Music, PlaysToTheEndOnceAndIsDropped)
{
    ASSERT_EQ(m_audio.PlayOgg("Audio/exact.ogg"), 0);
    EXPECT_TRUE(m_audio.IsPlayingOgg(0));
    WaitForSound();
    const std::vector<float> out = Render(1.2);
    // 32768 frames of tone, then silence: the music plays once.
    EXPECT_NEAR(audiogen::Rms(out, 0, 0, 32000), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_LT(audiogen::Rms(out, 0, 34000), 1e-4);
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (m_audio.IsPlayingOgg(0) && Clock::now() < deadline)
        Render(0.05);
    EXPECT_FALSE(m_audio.IsPlayingOgg(0));
    // The next update drops the finished stream: the next one is index 0.
    const xVec3 f(0, 0, 1), t(0, 1, 0), p(0, 0, 0);
    m_audio.UpdateAudio(0.016f, &f, &t, &p);
    EXPECT_EQ(m_audio.PlayOgg("audio/exact.ogg"), 0);
}

TEST_F(Music, StopOggIsPromptAndLaterIndicesMoveDown)
{
    ASSERT_EQ(m_audio.PlayOgg("audio/long.ogg"), 0);
    ASSERT_EQ(m_audio.PlayOgg("audio/long.ogg"), 1);
    WaitForSound();
    Render(0.1);
    // The first stream's thread waits for room in its voice.
    const auto start = Clock::now();
    m_audio.StopOgg(0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(m_audio.IsPlayingOgg(0));
    EXPECT_FALSE(m_audio.IsPlayingOgg(1));
    for (int bad : {-1, 1, 7})
    {
        m_audio.StopOgg(bad);
        EXPECT_FALSE(m_audio.IsPlayingOgg(bad));
    }
    EXPECT_TRUE(m_audio.IsPlayingOgg(0));
}

size_t ThreadCount()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Stopping a stream used to wait a while for its thread and then kill it,
// leaving the decoder and voice to whoever came last; now StopOgg signals
// the thread and joins it: when it returns the thread is gone, its voice is
// destroyed (nothing more is heard) and the stream object is freed.
TEST_F(Music, RegressionStopOggJoinsTheStreamThread)
{
    Render(0.05);
    const size_t threads = ThreadCount();
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_EQ(m_audio.PlayOgg("audio/long.ogg"), 0);
        WaitForSound();
        EXPECT_GT(audiogen::Rms(Render(0.1), 0, 1024), 0.1);
        EXPECT_EQ(ThreadCount(), threads + 1);
        m_audio.StopOgg(0);
        // The kernel drops a joined thread's entry as it exits.
        for (int i = 0; i < 100 && ThreadCount() > threads; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(ThreadCount(), threads);
        EXPECT_LT(audiogen::Rms(Render(0.1), 0), 1e-6);
        EXPECT_FALSE(m_audio.IsPlayingOgg(0));
    }
}

TEST_F(Music, MusicVolumeScalesTheStreams)
{
    ASSERT_EQ(m_audio.PlayOgg("audio/long.ogg"), 0);
    WaitForSound();
    const double full = audiogen::Rms(Render(0.3), 0, 4096);
    EXPECT_NEAR(full, 0.5 / std::sqrt(2.0), 0.02);
    m_audio.SetMusicVolume(0.5f);
    EXPECT_NEAR(audiogen::Rms(Render(0.3), 0, 4096), full * 0.5, full * 0.02);
    // Sound effects leave the music alone.
    m_audio.SetSoundFxVolume(0.1f);
    EXPECT_NEAR(audiogen::Rms(Render(0.3), 0, 4096), full * 0.5, full * 0.02);
}

TEST_F(Music, UnopenableFilesFailCleanlyAndAreLogged)
{
    for (const char* name : {"audio/none.ogg", "audio/not_vorbis.ogg"})
    {
        const int s = m_audio.PlayOgg(name);
        ASSERT_GE(s, 0);
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (m_audio.IsPlayingOgg(s) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_FALSE(m_audio.IsPlayingOgg(s)) << name;
    }
    std::ifstream log("reslist_.txt");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("ERROR: "), std::string::npos);
    EXPECT_NE(text.str().find("audio/none.ogg"), std::string::npos);
}

// Regression: Ogg files of more than two channels were refused. A 5.1
// file (Vorbis order: front left, centre, front right, rear left, rear
// right, LFE) plays with each channel where its speaker is.
TEST_F(Music, RegressionSurroundOggPlaysEachChannelInItsPlace)
{
    const struct
    {
        int channel; // of the Vorbis stream
        const char* name;
    } cases[] = {{0, "front left"}, {2, "front right"}, {1, "centre"}};
    for (const auto& c : cases)
    {
        audiogen::Pcm pcm;
        pcm.channels = 6;
        pcm.rate = kRate;
        const audiogen::Pcm tone = audiogen::Sine(441.0, 1.0, 0.5, 1, kRate);
        pcm.samples.assign(tone.samples.size() * 6, 0);
        for (size_t i = 0; i < tone.samples.size(); ++i)
            pcm.samples[i * 6 + static_cast<size_t>(c.channel)] = tone.samples[i];
        ASSERT_TRUE(audiogen::WriteFile("audio/surround.ogg", audiogen::EncodeOgg(pcm)));
        ASSERT_EQ(m_audio.PlayOgg("audio/surround.ogg"), 0);
        WaitForSound();
        const std::vector<float> out = Render(0.5);
        EXPECT_TRUE(m_audio.IsPlayingOgg(0)) << c.name;
        const double left = audiogen::Rms(out, 0, 0, kRate / 4), right = audiogen::Rms(out, 1, 0, kRate / 4);
        EXPECT_GT(left + right, 0.1) << c.name;
        if (c.channel == 0)
            EXPECT_GT(left, 3 * right) << c.name;
        else if (c.channel == 2)
            EXPECT_GT(right, 3 * left) << c.name;
        else
            EXPECT_NEAR(left, right, 0.05 * (left + right)) << c.name;
        m_audio.StopOgg(0);
    }
}

TEST(MusicStream, FormatOfAStereoStream)
{
    ASSERT_TRUE(XAudioUseLoopbackDevice(kRate));
    IXAudio2* engine = nullptr;
    ASSERT_EQ(XAudio2CreateInstance(IID_IXAudio2, reinterpret_cast<void**>(&engine)), S_OK);
    ASSERT_EQ(engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), S_OK);
    IXAudio2MasteringVoice* master = nullptr;
    ASSERT_EQ(engine->CreateMasteringVoice(&master, 0, 0, 0, 0, nullptr), S_OK);
    {
        CXAudioOgg stream(engine, "audio/exact.ogg");
        ASSERT_TRUE(stream.Start());
        Settle();
        stream.Stop();
        EXPECT_FALSE(stream.IsPlaying());
        // WAVEFORMATEX is packed: read its fields by value.
        const WAVEFORMATEX& f = stream.GetFormat();
        EXPECT_EQ(WORD{f.wFormatTag}, WAVE_FORMAT_PCM);
        EXPECT_EQ(WORD{f.nChannels}, 2);
        EXPECT_EQ(DWORD{f.nSamplesPerSec}, 44100u);
        EXPECT_EQ(DWORD{f.nAvgBytesPerSec}, 176400u);
        EXPECT_EQ(WORD{f.nBlockAlign}, 4);
        EXPECT_EQ(WORD{f.wBitsPerSample}, 16);
        char name[260];
        stream.GetFileName(name, sizeof name);
        EXPECT_NE(std::string(name).find("/audio/exact.ogg"), std::string::npos);
    }
    master->DestroyVoice();
    engine->Release();
}

// A damaged file used to add ov_read's negative result to the fill
// position and write before the buffer; now the stream ends there.
TEST_F(Music, RegressionDamagedOggEndsTheStreamCleanly)
{
    ASSERT_EQ(m_audio.PlayOgg("audio/damaged.ogg"), 0);
    WaitForSound();
    // The good first part of the 6 s tone plays, then the stream ends at
    // the damage (about 1.7 s in) instead of running over it.
    const std::vector<float> out = Render(3.0);
    EXPECT_NEAR(audiogen::Rms(out, 0, 0, kRate), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_LT(audiogen::Rms(out, 0, 2 * kRate), 1e-4);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (m_audio.IsPlayingOgg(0) && Clock::now() < deadline)
        Render(0.1);
    EXPECT_FALSE(m_audio.IsPlayingOgg(0));
}

} // namespace
