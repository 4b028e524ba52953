// XAudio2 engines, their mastering voice and streaming source voices, over
// OpenAL Soft. A source voice is one OpenAL source fed with a queue of
// OpenAL buffers. On a stereo or 5.1 output a mono or stereo voice plays as
// 16-bit stereo with OpenAL's direct channels onto the front left and right
// (mono input is widened at submission); on a mono output it plays as
// 16-bit mono (stereo input is mixed down at half of each side). Levels are
// exact: output = sample x voice volume x mastering volume. A voice of 3 to
// 8 channels (WAVE order) plays in OpenAL Soft's multichannel formats,
// which OpenAL Soft pans onto whatever the output has.
#include "al_device.h"

#include "comobject.h"
#include "logging.h"
#include "objbase.h"
#include "xaudio2.h"

#include <AL/al.h>
#include <AL/alext.h>

#include <atomic>
#include <deque>
#include <new>
#include <vector>

namespace xaudio
{
namespace
{

class Engine;

// IUnknown's identifier, {00000000-0000-0000-C000-000000000046}.
constexpr IID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class SourceVoice final : public IXAudio2SourceVoice, public AudioClient
{
  public:
    SourceVoice(Engine* engine, const WAVEFORMATEX& format, IXAudio2VoiceCallback* callback, ALuint source)
        : m_engine(engine), m_format(format), m_callback(callback), m_source(source)
    {
    }

    HRESULT SetVolume(float volume, UINT32 operationSet) override;
    void DestroyVoice() override;
    HRESULT Start(UINT32 flags, UINT32 operationSet) override;
    HRESULT Stop(UINT32 flags, UINT32 operationSet) override;
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void* wma) override;
    void GetState(XAUDIO2_VOICE_STATE* state) override;
    void Pump() override;

    // Called with the layer lock held when the mastering volume changes.
    void ApplyGain();
    // Frees the OpenAL objects; the voice object itself stays for its owner.
    void FreeAl();

  private:
    struct Queued
    {
        ALuint buffer;
        UINT32 flags;
        void* context;
        UINT32 frames;
    };

    Engine* m_engine;
    WAVEFORMATEX m_format;
    IXAudio2VoiceCallback* m_callback;
    ALuint m_source;
    std::deque<Queued> m_queue;
    std::vector<ALuint> m_spare;
    std::vector<int16_t> m_scratch;
    bool m_started = false;
    float m_volume = 1.0f;
    UINT64 m_samplesPlayed = 0;
};

class MasteringVoice final : public IXAudio2MasteringVoice
{
  public:
    explicit MasteringVoice(Engine* engine) : m_engine(engine) {}
    HRESULT SetVolume(float volume, UINT32 operationSet) override;
    void DestroyVoice() override;

  private:
    Engine* m_engine;
};

class Engine final : public TComObject<IXAudio2>
{
  public:
    HRESULT Initialize(UINT32 flags, XAUDIO2_PROCESSOR processor) override
    {
        if (flags != 0 || processor == 0)
            return E_INVALIDARG;
        if (m_initialized)
            return XAUDIO2_E_INVALID_CALL;
        m_initialized = true;
        return S_OK;
    }

    HRESULT CreateSourceVoice(IXAudio2SourceVoice** ppVoice, const WAVEFORMATEX* format, UINT32 flags,
                              float maxFrequencyRatio, IXAudio2VoiceCallback* callback, const void* sends,
                              const void* effects) override;
    HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** ppVoice, UINT32 channels, UINT32 rate, UINT32 flags,
                                 UINT32 deviceIndex, const void* effects) override;

    float MasterVolume() const { return m_masterVolume; }
    void SetMasterVolume(float v)
    {
        std::lock_guard<std::recursive_mutex> lock(LayerLock());
        m_masterVolume = v;
        for (SourceVoice* s : m_voices)
            s->ApplyGain();
    }
    void MasteringDestroyed()
    {
        {
            std::lock_guard<std::recursive_mutex> lock(LayerLock());
            delete m_master;
            m_master = nullptr;
        }
        ReleaseDevice();
    }
    void VoiceDestroyed(SourceVoice* voice)
    {
        std::lock_guard<std::recursive_mutex> lock(LayerLock());
        for (size_t i = 0; i < m_voices.size(); ++i)
            if (m_voices[i] == voice)
            {
                m_voices.erase(m_voices.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
    }

  private:
    bool AnswersInterface(REFIID riid) const override { return riid == IID_IXAudio2 || riid == kIidUnknown; }

    ~Engine() override
    {
        // Voices the caller did not destroy go with their engine.
        std::vector<SourceVoice*> left;
        {
            std::lock_guard<std::recursive_mutex> lock(LayerLock());
            left = m_voices;
        }
        for (SourceVoice* v : left)
            v->DestroyVoice();
        if (m_master)
            m_master->DestroyVoice();
    }

    bool m_initialized = false;
    MasteringVoice* m_master = nullptr;
    float m_masterVolume = 1.0f;
    std::vector<SourceVoice*> m_voices;
};

// How a voice of more than two channels goes to OpenAL Soft: one of its
// multichannel formats, and where each of the voice's channels (in the
// WAVE order: front left, front right, centre, LFE, back left, back right,
// side left, side right) sits in it. Three and five channels have no format
// of their own and go into 5.1 with the missing channels silent.
struct MultichannelLayout
{
    ALenum format;
    int channels;     // of the OpenAL format
    int placement[8]; // OpenAL channel of each voice channel
};

const MultichannelLayout* LayoutOf(int voiceChannels)
{
    static const MultichannelLayout kLayouts[] = {
        {AL_FORMAT_51CHN16, 6, {0, 1, 2}},                // 3: FL FR FC
        {AL_FORMAT_QUAD16, 4, {0, 1, 2, 3}},              // 4: FL FR BL BR
        {AL_FORMAT_51CHN16, 6, {0, 1, 2, 4, 5}},          // 5: FL FR FC BL BR
        {AL_FORMAT_51CHN16, 6, {0, 1, 2, 3, 4, 5}},       // 5.1
        {AL_FORMAT_61CHN16, 7, {0, 1, 2, 3, 4, 5, 6}},    // 6.1
        {AL_FORMAT_71CHN16, 8, {0, 1, 2, 3, 4, 5, 6, 7}}, // 7.1
    };
    return voiceChannels >= 3 && voiceChannels <= 8 ? &kLayouts[voiceChannels - 3] : nullptr;
}

// Asked with the device's context current (a mastering voice exists).
bool MultichannelFormatsPresent()
{
    std::lock_guard<std::recursive_mutex> lock(LayerLock());
    return alIsExtensionPresent("AL_EXT_MCFORMATS") == AL_TRUE;
}

bool FormatSupported(const WAVEFORMATEX* f)
{
    return f && f->wFormatTag == WAVE_FORMAT_PCM && f->nChannels >= 1 && f->nChannels <= 8 &&
           (f->nChannels <= 2 || MultichannelFormatsPresent()) &&
           (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) &&
           f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8 && f->nSamplesPerSec >= 1000 &&
           f->nSamplesPerSec <= 200000;
}

HRESULT Engine::CreateSourceVoice(IXAudio2SourceVoice** ppVoice, const WAVEFORMATEX* format, UINT32 flags,
                                  float maxFrequencyRatio, IXAudio2VoiceCallback* callback, const void* sends,
                                  const void* effects)
{
    if (!ppVoice)
        return E_POINTER;
    *ppVoice = nullptr;
    if (!m_initialized || !m_master)
        return XAUDIO2_E_INVALID_CALL;
    if (!FormatSupported(format) || flags != 0 || sends || effects || maxFrequencyRatio <= 0.0f ||
        maxFrequencyRatio > XAUDIO2_MAX_FREQ_RATIO)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(LayerLock());
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
    {
        LogPrintf(LogLevel::Error, "CreateSourceVoice: no OpenAL source left");
        return E_OUTOFMEMORY;
    }
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    // Mono and stereo go straight to the front pair; OpenAL Soft drops the
    // channels of a wider voice that a direct mix has no speaker for, so
    // those are placed on the output by OpenAL Soft's own panning.
    alSourcei(source, AL_DIRECT_CHANNELS_SOFT, format->nChannels <= 2 ? AL_TRUE : AL_FALSE);
    auto* voice = new (std::nothrow) SourceVoice(this, *format, callback, source);
    if (!voice)
    {
        alDeleteSources(1, &source);
        return E_OUTOFMEMORY;
    }
    voice->ApplyGain();
    m_voices.push_back(voice);
    AddClient(voice);
    *ppVoice = voice;
    return S_OK;
}

HRESULT Engine::CreateMasteringVoice(IXAudio2MasteringVoice** ppVoice, UINT32 channels, UINT32 rate,
                                     UINT32 flags, UINT32 deviceIndex, const void* effects)
{
    if (!ppVoice)
        return E_POINTER;
    *ppVoice = nullptr;
    if (!m_initialized || m_master)
        return XAUDIO2_E_INVALID_CALL;
    // The layer mixes in the output's layout at the device's rate on the
    // default device.
    if (flags != 0 || effects || deviceIndex != 0)
        return E_INVALIDARG;
    if (!AcquireDevice())
        return XAUDIO2_E_DEVICE_INVALIDATED;
    if ((channels != XAUDIO2_DEFAULT_CHANNELS && channels != static_cast<UINT32>(DeviceChannels())) ||
        (rate != XAUDIO2_DEFAULT_SAMPLERATE && rate != static_cast<UINT32>(DeviceSampleRate())))
    {
        ReleaseDevice();
        return E_INVALIDARG;
    }
    m_master = new (std::nothrow) MasteringVoice(this);
    if (!m_master)
    {
        ReleaseDevice();
        return E_OUTOFMEMORY;
    }
    *ppVoice = m_master;
    return S_OK;
}

HRESULT MasteringVoice::SetVolume(float volume, UINT32 operationSet)
{
    if (operationSet != XAUDIO2_COMMIT_NOW || !(volume >= 0.0f))
        return E_INVALIDARG;
    m_engine->SetMasterVolume(volume);
    return S_OK;
}

void MasteringVoice::DestroyVoice()
{
    m_engine->MasteringDestroyed();
}

void SourceVoice::ApplyGain()
{
    alSourcef(m_source, AL_GAIN, m_volume * m_engine->MasterVolume());
}

HRESULT SourceVoice::SetVolume(float volume, UINT32 operationSet)
{
    if (operationSet != XAUDIO2_COMMIT_NOW || !(volume >= 0.0f))
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(LayerLock());
    m_volume = volume;
    ApplyGain();
    return S_OK;
}

HRESULT SourceVoice::Start(UINT32 flags, UINT32 operationSet)
{
    if (flags != 0 || operationSet != XAUDIO2_COMMIT_NOW)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(LayerLock());
    m_started = true;
    if (!m_queue.empty())
        alSourcePlay(m_source);
    return S_OK;
}

HRESULT SourceVoice::Stop(UINT32 flags, UINT32 operationSet)
{
    if (flags != 0 || operationSet != XAUDIO2_COMMIT_NOW)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(LayerLock());
    m_started = false;
    alSourcePause(m_source);
    return S_OK;
}

HRESULT SourceVoice::SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void* wma)
{
    if (!buffer || wma)
        return E_INVALIDARG;
    if (buffer->LoopCount != 0 || buffer->LoopBegin != 0 || buffer->LoopLength != 0 ||
        (buffer->Flags & ~static_cast<UINT32>(XAUDIO2_END_OF_STREAM)) != 0 ||
        buffer->AudioBytes > XAUDIO2_MAX_BUFFER_BYTES || (buffer->AudioBytes > 0 && !buffer->pAudioData) ||
        buffer->AudioBytes % m_format.nBlockAlign != 0)
        return E_INVALIDARG;
    const UINT32 totalFrames = buffer->AudioBytes / m_format.nBlockAlign;
    UINT32 begin = buffer->PlayBegin;
    UINT32 frames = buffer->PlayLength == 0 ? totalFrames - (begin < totalFrames ? begin : totalFrames)
                                            : buffer->PlayLength;
    if (begin > totalFrames || frames > totalFrames - begin)
        return E_INVALIDARG;

    std::lock_guard<std::recursive_mutex> lock(LayerLock());
    if (m_queue.size() >= XAUDIO2_MAX_QUEUED_BUFFERS)
        return XAUDIO2_E_INVALID_CALL;

    // Widen to 16-bit stereo (or mix down to mono for a mono output), or
    // to 16-bit in an OpenAL multichannel format for a wider voice; OpenAL
    // copies the data, so the caller may reuse its memory at once. An empty
    // buffer (an end-of-stream marker) is one frame of silence so that it
    // still passes through the queue.
    const MultichannelLayout* wide = LayoutOf(m_format.nChannels);
    const int outChannels = wide ? wide->channels : DeviceChannels() == 1 ? 1 : 2;
    const UINT32 outFrames = frames > 0 ? frames : 1;
    m_scratch.assign(static_cast<size_t>(outFrames) * static_cast<size_t>(outChannels), 0);
    const BYTE* src =
        buffer->pAudioData ? buffer->pAudioData + static_cast<size_t>(begin) * m_format.nBlockAlign : nullptr;
    auto sample = [&](UINT32 i, int ch) -> int
    {
        if (m_format.wBitsPerSample == 16)
        {
            const BYTE* p = src + (static_cast<size_t>(i) * m_format.nChannels + ch) * 2;
            return static_cast<int16_t>(p[0] | (p[1] << 8));
        }
        return (static_cast<int>(src[static_cast<size_t>(i) * m_format.nChannels + ch]) - 128) << 8;
    };
    for (UINT32 i = 0; i < frames; ++i)
    {
        if (wide)
        {
            for (int c = 0; c < m_format.nChannels; ++c)
                m_scratch[static_cast<size_t>(i) * outChannels + wide->placement[c]] =
                    static_cast<int16_t>(sample(i, c));
            continue;
        }
        if (outChannels == 1)
        {
            const int v = m_format.nChannels == 2 ? (sample(i, 0) + sample(i, 1)) / 2 : sample(i, 0);
            m_scratch[i] = static_cast<int16_t>(v);
            continue;
        }
        for (int c = 0; c < 2; ++c)
            m_scratch[static_cast<size_t>(i) * 2 + c] =
                static_cast<int16_t>(sample(i, m_format.nChannels == 2 ? c : 0));
    }
    ALuint alBuffer = 0;
    if (!m_spare.empty())
    {
        alBuffer = m_spare.back();
        m_spare.pop_back();
    }
    else
    {
        alGetError();
        alGenBuffers(1, &alBuffer);
        if (alGetError() != AL_NO_ERROR)
            return E_OUTOFMEMORY;
    }
    const ALenum format = wide ? wide->format : outChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    alBufferData(alBuffer, format, m_scratch.data(), static_cast<ALsizei>(m_scratch.size() * 2),
                 static_cast<ALsizei>(m_format.nSamplesPerSec));
    alSourceQueueBuffers(m_source, 1, &alBuffer);
    m_queue.push_back(Queued{alBuffer, buffer->Flags, buffer->pContext, frames});
    if (m_started)
    {
        ALint state = 0;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING)
            alSourcePlay(m_source);
    }
    return S_OK;
}

void SourceVoice::GetState(XAUDIO2_VOICE_STATE* state)
{
    if (!state)
        return;
    std::lock_guard<std::recursive_mutex> lock(LayerLock());
    state->BuffersQueued = static_cast<UINT32>(m_queue.size());
    state->pCurrentBufferContext = m_queue.empty() ? nullptr : m_queue.front().context;
    ALint offset = 0;
    alGetSourcei(m_source, AL_SAMPLE_OFFSET, &offset);
    state->SamplesPlayed = m_samplesPlayed + static_cast<UINT64>(offset > 0 ? offset : 0);
}

void SourceVoice::Pump()
{
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed && !m_queue.empty(); ++i)
    {
        ALuint b = 0;
        alSourceUnqueueBuffers(m_source, 1, &b);
        const Queued done = m_queue.front();
        m_queue.pop_front();
        m_spare.push_back(b);
        m_samplesPlayed += done.frames;
        if (m_callback)
        {
            m_callback->OnBufferEnd(done.context);
            if (done.flags & XAUDIO2_END_OF_STREAM)
                m_callback->OnStreamEnd();
        }
    }
    // A source that ran dry while started resumes as soon as data arrives.
    if (m_started && !m_queue.empty())
    {
        ALint state = 0;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING)
            alSourcePlay(m_source);
    }
}

void SourceVoice::FreeAl()
{
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    for (const Queued& q : m_queue)
        m_spare.push_back(q.buffer);
    m_queue.clear();
    if (!m_spare.empty())
        alDeleteBuffers(static_cast<ALsizei>(m_spare.size()), m_spare.data());
    m_spare.clear();
    alDeleteSources(1, &m_source);
    m_source = 0;
}

void SourceVoice::DestroyVoice()
{
    // RemoveClient waits for a running pass (it takes the layer lock), so no
    // callback of this voice runs after this point.
    RemoveClient(this);
    std::lock_guard<std::recursive_mutex> lock(LayerLock());
    FreeAl();
    m_engine->VoiceDestroyed(this);
    delete this;
}

} // namespace
} // namespace xaudio

HRESULT XAudio2CreateInstance(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    auto* engine = new (std::nothrow) xaudio::Engine();
    if (!engine)
        return E_OUTOFMEMORY;
    const HRESULT hr = engine->QueryInterface(riid, ppv);
    engine->Release();
    return hr;
}

// CoCreateInstance(CLSID_XAudio2, ...) reaches the engine through the win32
// layer's class table while this library is loaded.
static const CoClassRegistration g_xaudio2Class(CLSID_XAudio2, XAudio2CreateInstance);
