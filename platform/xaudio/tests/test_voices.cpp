// XAudio2 source voices on OpenAL Soft's loopback device: rendered levels
// follow voice and mastering volumes, buffers end in order with their
// callbacks, and invalid calls fail as XAudio2 does.
#include "audiogen.h"
#include "xaudio2.h"
#include "xaudio_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Plays generated sine tones through source voices and checks what comes out. The fixture selects
// the loopback device, builds an engine and a mastering voice, and lets a test pull samples
// itself, so time advances by exactly the frames it renders. A test creates a voice, queues
// buffers that point into its own tone data, starts it, then compares rendered levels, queue state
// and the callbacks kept by the recorder. The last test skips the fixture and waits on the clock
// instead. Tone and recorder must outlive the voice that uses them.
constexpr int kRate = 44100;

struct Recorder : IXAudio2VoiceCallback
{
    // Contexts in the order the buffers ended. There is no lock, so read it after a render has
    // returned, not while a real-time device is playing.
    std::vector<void*> ended;
    // Atomic because the real-time test polls it from its own thread while the audio thread
    // increments it.
    std::atomic<int> streamEnds{0};
    void OnVoiceProcessingPassStart(UINT32) override {}
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override { ++streamEnds; }
    void OnBufferStart(void*) override {}
    void OnBufferEnd(void* ctx) override { ended.push_back(ctx); }
    void OnLoopEnd(void*) override {}
    void OnVoiceError(void*, HRESULT) override {}
    virtual ~Recorder() = default;
};

class Voices : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Comes before the engine is created, so that the engine and its mastering voice run on
        // the device the test renders from.
        ASSERT_TRUE(XAudioUseLoopbackDevice(kRate));
        ASSERT_EQ(XAudio2CreateInstance(IID_IXAudio2, reinterpret_cast<void**>(&m_engine)), S_OK);
        ASSERT_EQ(m_engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), S_OK);
        ASSERT_EQ(m_engine->CreateMasteringVoice(&m_master, XAUDIO2_DEFAULT_CHANNELS,
                                                 XAUDIO2_DEFAULT_SAMPLERATE, 0, 0, nullptr),
                  S_OK);
    }
    void TearDown() override
    {
        // Voices go before the engine that owns them, and tests destroy their source voices before
        // this point because those feed the mastering voice. The null checks cover a SetUp that
        // stopped half-way.
        if (m_master)
            m_master->DestroyVoice();
        if (m_engine)
            m_engine->Release();
    }
    static WAVEFORMATEX Format(int channels)
    {
        WAVEFORMATEX f{};
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = static_cast<WORD>(channels);
        f.nSamplesPerSec = kRate;
        f.wBitsPerSample = 16;
        // PCM needs these two fields to agree with the rest: two 16-bit channels give a 4-byte
        // frame and 176400 bytes per second.
        f.nBlockAlign = static_cast<WORD>(channels * 2);
        f.nAvgBytesPerSec = kRate * f.nBlockAlign;
        return f;
    }
    // Points at pcm's samples without copying them, so pcm has to stay alive and unresized until
    // the buffer has ended. The byte count is twice the sample count because samples are 16-bit.
    static XAUDIO2_BUFFER Buffer(const audiogen::Pcm& pcm, void* ctx, UINT32 flags = 0)
    {
        XAUDIO2_BUFFER b{};
        b.AudioBytes = static_cast<UINT32>(pcm.samples.size() * 2);
        b.pAudioData = reinterpret_cast<const BYTE*>(pcm.samples.data());
        b.pContext = ctx;
        b.Flags = flags;
        return b;
    }
    std::vector<float> Render(size_t frames)
    {
        std::vector<float> out(frames * 2);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(XAudioRenderSamples(out.data(), frames));
        return out;
    }

    IXAudio2* m_engine = nullptr;
    IXAudio2MasteringVoice* m_master = nullptr;
};

TEST_F(Voices, LevelFollowsVoiceAndMasteringVolume)
{
    // One second is enough for all four steps without looping: 4 x 8820 = 35280 of 44100 frames.
    const audiogen::Pcm tone = audiogen::Sine(441.0, 1.0, 0.5, 1, kRate);
    // RMS of a sine is its peak over the square root of 2. The peak is 0.5 scaled by 32767/32768
    // for 16-bit samples, which gives about 0.3535.
    const double full = 0.5 * 32767.0 / 32768.0 / std::sqrt(2.0);
    Recorder rec;
    IXAudio2SourceVoice* voice = nullptr;
    const WAVEFORMATEX fmt = Format(1);
    ASSERT_EQ(m_engine->CreateSourceVoice(&voice, &fmt, 0, 1.0f, &rec, nullptr, nullptr), S_OK);
    XAUDIO2_BUFFER b = Buffer(tone, nullptr);
    ASSERT_EQ(voice->SubmitSourceBuffer(&b, nullptr), S_OK);
    ASSERT_EQ(voice->Start(0, XAUDIO2_COMMIT_NOW), S_OK);

    struct Step
    {
        float voiceVolume, masterVolume;
    } steps[] = {{1.0f, 1.0f}, {1.0f, 0.5f}, {0.5f, 0.5f}, {1.0f, 0.0f}};
    for (const Step& s : steps)
    {
        ASSERT_EQ(voice->SetVolume(s.voiceVolume, 0), S_OK);
        ASSERT_EQ(m_master->SetVolume(s.masterVolume, 0), S_OK);
        // OpenAL Soft ramps a gain change over its next mixing update.
        const std::vector<float> out = Render(8820);
        // The two volumes multiply: 0.5 and 0.5 leave a quarter of full level, about 0.088, and a
        // mastering volume of 0 silences a voice at 1.
        const double expected = full * s.voiceVolume * s.masterVolume;
        // Mono is widened to both channels at full level.
        EXPECT_NEAR(audiogen::Rms(out, 0, 2048), expected, 0.01 * full);
        EXPECT_NEAR(audiogen::Rms(out, 1, 2048), expected, 0.01 * full);
    }
    voice->DestroyVoice();
}

TEST_F(Voices, BuffersEndInOrderWithTheirContexts)
{
    // Left channel only: the right output stays silent.
    audiogen::Pcm part = audiogen::Sine(300.0, 0.05, 0.4, 2, kRate);
    for (size_t i = 1; i < part.samples.size(); i += 2)
        part.samples[i] = 0;
    Recorder rec;
    IXAudio2SourceVoice* voice = nullptr;
    const WAVEFORMATEX fmt = Format(2);
    ASSERT_EQ(m_engine->CreateSourceVoice(&voice, &fmt, 0, 1.0f, &rec, nullptr, nullptr), S_OK);
    // Only the addresses matter, as three distinct contexts; the values are never read.
    int tags[3];
    for (int i = 0; i < 3; ++i)
    {
        // Just the last buffer carries the flag, so OnStreamEnd is due once, after the third
        // buffer and not between buffers.
        XAUDIO2_BUFFER b = Buffer(part, &tags[i], i == 2 ? XAUDIO2_END_OF_STREAM : 0);
        ASSERT_EQ(voice->SubmitSourceBuffer(&b, nullptr), S_OK);
    }
    XAUDIO2_VOICE_STATE st{};
    voice->GetState(&st);
    EXPECT_EQ(st.BuffersQueued, 3u);
    ASSERT_EQ(voice->Start(0, 0), S_OK);
    // 2.5 buffers' worth: two have ended, the third is playing.
    std::vector<float> out = Render(part.Frames() * 5 / 2);
    EXPECT_GT(audiogen::Rms(out, 0), 0.2);
    EXPECT_LT(audiogen::Rms(out, 1), 1e-6);
    voice->GetState(&st);
    EXPECT_EQ(st.BuffersQueued, 1u);
    // The flagged buffer has started but not finished, so the stream end must not have been
    // reported yet.
    EXPECT_EQ(rec.streamEnds.load(), 0);
    out = Render(part.Frames());
    voice->GetState(&st);
    EXPECT_EQ(st.BuffersQueued, 0u);
    // Counts frames, not samples per channel added up, and leaves out the silence rendered after
    // the last buffer ran dry.
    EXPECT_EQ(st.SamplesPlayed, part.Frames() * 3);
    ASSERT_EQ(rec.ended.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rec.ended[static_cast<size_t>(i)], &tags[i]);
    EXPECT_EQ(rec.streamEnds.load(), 1);
    voice->DestroyVoice();
}

TEST_F(Voices, StopPausesAndInvalidCallsFail)
{
    const audiogen::Pcm tone = audiogen::Sine(441.0, 0.5, 0.5, 2, kRate);
    IXAudio2SourceVoice* voice = nullptr;
    WAVEFORMATEX fmt = Format(2);
    ASSERT_EQ(m_engine->CreateSourceVoice(&voice, &fmt, 0, 1.0f, nullptr, nullptr, nullptr), S_OK);
    XAUDIO2_BUFFER b = Buffer(tone, nullptr);
    ASSERT_EQ(voice->SubmitSourceBuffer(&b, nullptr), S_OK);
    ASSERT_EQ(voice->Start(0, 0), S_OK);
    EXPECT_GT(audiogen::Rms(Render(2205), 0), 0.2);
    ASSERT_EQ(voice->Stop(0, 0), S_OK);
    EXPECT_LT(audiogen::Rms(Render(2205), 0, 256), 1e-6);
    XAUDIO2_VOICE_STATE st{};
    voice->GetState(&st);
    // Stop keeps the partly played buffer in the queue instead of flushing it.
    EXPECT_EQ(st.BuffersQueued, 1u);

    // Copies of the buffer accepted above with one field changed, so the refusal can only come
    // from that field. A 16-bit stereo frame is 4 bytes, which 3 does not fill.
    XAUDIO2_BUFFER odd = b;
    odd.AudioBytes = 3; // not whole frames
    EXPECT_EQ(voice->SubmitSourceBuffer(&odd, nullptr), E_INVALIDARG);
    XAUDIO2_BUFFER looped = b;
    looped.LoopCount = 1;
    EXPECT_EQ(voice->SubmitSourceBuffer(&looped, nullptr), E_INVALIDARG);
    voice->DestroyVoice();

    IXAudio2SourceVoice* bad = nullptr;
    fmt.nChannels = 9; // beyond 7.1
    // Nine 16-bit channels make 18 bytes, so the frame size matches and the channel count is what
    // gets refused.
    fmt.nBlockAlign = 18;
    EXPECT_EQ(m_engine->CreateSourceVoice(&bad, &fmt, 0, 1.0f, nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(bad, nullptr);

    // This engine has no mastering voice, and the fixture's does not serve it. The format is made
    // valid again first, so the error is about the missing voice and not the arguments.
    IXAudio2* other = nullptr;
    ASSERT_EQ(XAudio2CreateInstance(IID_IXAudio2, reinterpret_cast<void**>(&other)), S_OK);
    ASSERT_EQ(other->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), S_OK);
    fmt = Format(2);
    EXPECT_EQ(other->CreateSourceVoice(&bad, &fmt, 0, 1.0f, nullptr, nullptr, nullptr),
              XAUDIO2_E_INVALID_CALL);
    other->Release();
}

} // namespace

namespace
{

// The device a player gets (here OpenAL Soft's null output, which runs in
// real time): buffers end on the layer's audio thread without any render
// call of ours.
TEST(RealTimeDevice, BuffersEndOnTheAudioThread)
{
    IXAudio2* engine = nullptr;
    ASSERT_EQ(XAudio2CreateInstance(IID_IXAudio2, reinterpret_cast<void**>(&engine)), S_OK);
    ASSERT_EQ(engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), S_OK);
    IXAudio2MasteringVoice* master = nullptr;
    ASSERT_EQ(engine->CreateMasteringVoice(&master, 0, 0, 0, 0, nullptr), S_OK);
    Recorder rec;
    IXAudio2SourceVoice* voice = nullptr;
    WAVEFORMATEX fmt{};
    fmt.wFormatTag = WAVE_FORMAT_PCM;
    fmt.nChannels = 2;
    fmt.nSamplesPerSec = kRate;
    fmt.wBitsPerSample = 16;
    fmt.nBlockAlign = 4;
    fmt.nAvgBytesPerSec = kRate * 4;
    ASSERT_EQ(engine->CreateSourceVoice(&voice, &fmt, 0, 1.0f, &rec, nullptr, nullptr), S_OK);
    const audiogen::Pcm tone = audiogen::Sine(441.0, 0.1, 0.5, 2, kRate);
    XAUDIO2_BUFFER b{};
    b.AudioBytes = static_cast<UINT32>(tone.samples.size() * 2);
    b.pAudioData = reinterpret_cast<const BYTE*>(tone.samples.data());
    b.Flags = XAUDIO2_END_OF_STREAM;
    ASSERT_EQ(voice->SubmitSourceBuffer(&b, nullptr), S_OK);
    ASSERT_EQ(voice->Start(0, 0), S_OK);
    const auto start = std::chrono::steady_clock::now();
    // The 3 s limit keeps a device that never plays from hanging the test; the count check after
    // the loop then fails.
    while (rec.streamEnds.load() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(rec.streamEnds.load(), 1);
    // Played in real time: not before its 0.1 s were up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));
    // Destroyed before rec goes out of scope, since the voice holds a pointer to it for its
    // callbacks.
    voice->DestroyVoice();
    master->DestroyVoice();
    engine->Release();
}

} // namespace
