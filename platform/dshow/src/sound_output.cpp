// The film's sound on the XAudio2 layer.
#include "sound_output.h"

#include "logging.h"
#include "xaudio2.h"

namespace dshow
{

// Stop destroys the source voice first, then the mastering voice it plays into goes, and the
// engine that owns both is released last.
CSoundOutput::~CSoundOutput()
{
    Stop();
    if (m_master)
        m_master->DestroyVoice();
    if (m_engine)
        m_engine->Release();
}

bool CSoundOutput::Open(int sampleRate, int channels)
{
    // An object opens only once: a second call returns false and leaves the existing engine
    // running.
    if (m_engine || channels < 1 || channels > 2)
        return false;
    m_rate = sampleRate;
    m_channels = channels;
    HRESULT hr = XAudio2CreateInstance(IID_IXAudio2, reinterpret_cast<void**>(&m_engine));
    if (SUCCEEDED(hr))
        hr = m_engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR);
    if (SUCCEEDED(hr))
        hr = m_engine->CreateMasteringVoice(&m_master, XAUDIO2_DEFAULT_CHANNELS, XAUDIO2_DEFAULT_SAMPLERATE,
                                            0, 0, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(LogLevel::Warning, "RenderFile: no audio output (0x%08x); the film plays without sound",
                  static_cast<unsigned>(hr));
        // Clearing the pointer after the release keeps the destructor from releasing the engine
        // again and lets a later Open try afresh.
        if (m_engine)
            m_engine->Release();
        m_engine = nullptr;
        return false;
    }
    return true;
}

bool CSoundOutput::Start()
{
    // Ending the previous play also resets the submitted count, which must start at zero together
    // with the new voice's own count of played samples.
    Stop();
    if (!m_master)
        return false;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(m_channels);
    format.nSamplesPerSec = static_cast<DWORD>(m_rate);
    format.wBitsPerSample = 16;
    // A frame is one sample for each channel: stereo gives 2 * 2 = 4 bytes, so 44100 Hz needs
    // 176400 bytes per second.
    format.nBlockAlign = static_cast<WORD>(2 * m_channels);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    HRESULT hr =
        m_engine->CreateSourceVoice(&m_voice, &format, 0, XAUDIO2_MAX_FREQ_RATIO, nullptr, nullptr, nullptr);
    if (SUCCEEDED(hr))
        hr = m_voice->Start(0, XAUDIO2_COMMIT_NOW);
    if (FAILED(hr))
    {
        LogPrintf(LogLevel::Warning, "Video: the sound voice cannot start (0x%08x)",
                  static_cast<unsigned>(hr));
        // The voice may exist although it did not start; after Stop it is null again, so Submit
        // refuses samples.
        Stop();
        return false;
    }
    return true;
}

void CSoundOutput::Stop()
{
    if (m_voice)
        m_voice->DestroyVoice();
    m_voice = nullptr;
    m_submittedFrames = 0;
    m_gathered.clear();
}

bool CSoundOutput::SubmitBlock(const int16_t* samples, size_t frames)
{
    XAUDIO2_BUFFER buffer{};
    buffer.AudioBytes = static_cast<UINT32>(frames * static_cast<size_t>(m_channels) * sizeof(int16_t));
    buffer.pAudioData = reinterpret_cast<const BYTE*>(samples);
    return SUCCEEDED(m_voice->SubmitSourceBuffer(&buffer, nullptr));
}

bool CSoundOutput::Submit(const int16_t* samples, size_t frames)
{
    if (!m_voice)
        return false;
    m_gathered.insert(m_gathered.end(), samples, samples + frames * static_cast<size_t>(m_channels));
    m_submittedFrames += frames;
    const size_t gatheredFrames = m_gathered.size() / static_cast<size_t>(m_channels);
    // True here means only that the samples were gathered. Two calls of 1024 frames send one block
    // of 2048 on the second call; a longer block goes out whole, not split.
    if (gatheredFrames < kBlockFrames)
        return true;
    const bool ok = SubmitBlock(m_gathered.data(), gatheredFrames);
    m_gathered.clear();
    return ok;
}

void CSoundOutput::Flush()
{
    if (!m_voice || m_gathered.empty())
        return;
    SubmitBlock(m_gathered.data(), m_gathered.size() / static_cast<size_t>(m_channels));
    m_gathered.clear();
}

double CSoundOutput::QueuedSeconds() const
{
    if (!m_voice || m_rate <= 0)
        return 0.0;
    XAUDIO2_VOICE_STATE state{};
    m_voice->GetState(&state);
    // The cap keeps the unsigned subtraction below from wrapping. With 22050 frames submitted and
    // 8820 played at 44100 Hz, 13230 remain, or 0.3 seconds. Gathered frames count too, so the
    // result can reach zero at the film's end only after Flush.
    const uint64_t played = state.SamplesPlayed < m_submittedFrames ? state.SamplesPlayed : m_submittedFrames;
    return static_cast<double>(m_submittedFrames - played) / m_rate;
}

unsigned CSoundOutput::QueuedBuffers() const
{
    if (!m_voice)
        return 0;
    XAUDIO2_VOICE_STATE state{};
    m_voice->GetState(&state);
    return state.BuffersQueued;
}

} // namespace dshow
