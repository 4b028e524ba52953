// Cues and the sound bank that makes them. A playing cue holds one OpenAL
// source per channel of its wave and output channel (each plays that
// channel on that output only; all are started together with alSourcePlayv
// so they stay sample-aligned); its level on output d from channel s is
//   category volume x cue volume x volume curves x release fade x matrix[d][s]
// and its pitch is the cue's pitch x the pitch curves.
#include "al_device.h"
#include "logging.h"
#include "xact_internal.h"

#include <AL/alext.h>

#include <cmath>
#include <new>

namespace xaudio
{

float RpcCurve::Read(float at) const
{
    if (x.empty())
        return 1.0f;
    if (at <= x.front())
        return y.front();
    for (size_t i = 1; i < x.size(); ++i)
        if (at <= x[i])
        {
            const float span = x[i] - x[i - 1];
            const float t = span > 0 ? (at - x[i - 1]) / span : 1.0f;
            return y[i - 1] + t * (y[i] - y[i - 1]);
        }
    return y.back();
}

Cue::Cue(Engine* engine, SoundBank* bank, XACTINDEX index, const CueDef* def, const Wave* wave,
         bool fireAndForget)
    : m_engine(engine), m_bank(bank), m_index(index), m_def(def), m_wave(wave), m_fireAndForget(fireAndForget)
{
    for (const VariableDef& v : EngineAccess::Settings(engine).cueVariables)
        m_variables.push_back(v.initial);
    for (const std::string& name : def->curves)
        if (const RpcCurve* c = EngineAccess::FindCurve(engine, name))
            m_curves.push_back(c);
    // Until a matrix is set: mono sits in the middle at equal power (what
    // X3DAudio gives a centred emitter: both sides of a stereo or 5.1
    // output, the one channel of a mono output), and stereo plays straight
    // onto the front left and right (both onto a mono output's one).
    const int ch = wave->channels;
    const int outs = wave->outputs;
    m_matrix.assign(static_cast<size_t>(outs * ch), 0.0f);
    if (outs == 1)
        for (int s = 0; s < ch; ++s)
            m_matrix[static_cast<size_t>(s)] = ch == 1 ? 1.0f : std::sqrt(0.5f);
    else if (ch == 1)
        m_matrix[0] = m_matrix[1] = std::sqrt(0.5f);
    else
        m_matrix[0 * 2 + 0] = m_matrix[1 * 2 + 1] = 1.0f;
}

void Cue::ApplyLevels()
{
    if (m_sources.empty())
        return;
    const GlobalSettings& settings = EngineAccess::Settings(m_engine);
    float gain = EngineAccess::CategoryVolume(m_engine, m_def->category) * m_def->volume * m_fade;
    float pitch = m_def->pitch;
    for (const RpcCurve* c : m_curves)
    {
        float value = 0.0f;
        bool found = false;
        for (size_t i = 0; i < settings.cueVariables.size() && !found; ++i)
            if (settings.cueVariables[i].name == c->variable)
            {
                value = m_variables[i];
                found = true;
            }
        if (!found)
            value = EngineAccess::GlobalValue(m_engine, c->variable, &found);
        const float out = c->Read(value);
        if (c->parameter == RpcParameter::Volume)
            gain *= out > 0.0f ? out : 0.0f;
        else
            pitch *= out;
    }
    // OpenAL Soft resamples within a bounded ratio; keep pitch inside it.
    pitch = pitch < 0.01f ? 0.01f : (pitch > 16.0f ? 16.0f : pitch);
    // Only what changed reaches OpenAL: every property call takes its
    // context lock, and a positional update sets a cue's matrix and three
    // variables in a row.
    const int ch = m_wave->channels;
    const int outs = m_wave->outputs;
    const bool pitchChanged = pitch != m_appliedPitch;
    m_appliedPitch = pitch;
    m_appliedGains.resize(m_sources.size(), -1.0f);
    for (int s = 0; s < ch; ++s)
        for (int d = 0; d < outs; ++d)
        {
            const size_t i = static_cast<size_t>(s * outs + d);
            const float g = gain * m_matrix[static_cast<size_t>(d * ch + s)];
            if (g != m_appliedGains[i])
            {
                alSourcef(m_sources[i], AL_GAIN, g);
                m_appliedGains[i] = g;
            }
            if (pitchChanged)
                alSourcef(m_sources[i], AL_PITCH, pitch);
        }
}

HRESULT Cue::Play()
{
    std::lock_guard<std::recursive_mutex> lock(EngineAccess::Lock(m_engine));
    if (m_state != XACT_CUESTATE_PREPARED)
        return XACTENGINE_E_INVALIDUSAGE;
    std::lock_guard<std::recursive_mutex> al(LayerLock());
    const size_t n = m_wave->buffers.size();
    m_sources.assign(n, 0);
    alGetError();
    alGenSources(static_cast<ALsizei>(n), m_sources.data());
    if (alGetError() != AL_NO_ERROR)
    {
        m_sources.clear();
        LogPrintf(LogLevel::Warning, "XACT: cue \"%s\": no OpenAL source left", m_def->name.c_str());
        return XACTENGINE_E_INSTANCELIMITFAILTOPLAY;
    }
    for (size_t i = 0; i < n; ++i)
    {
        const ALuint src = m_sources[i];
        alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcei(src, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        alSourcei(src, AL_LOOPING, m_def->loop ? AL_TRUE : AL_FALSE);
        alSourcei(src, AL_BUFFER, static_cast<ALint>(m_wave->buffers[i]));
    }
    m_fade = 1.0f;
    m_appliedGains.assign(n, -1.0f);
    m_appliedPitch = -1.0f;
    ApplyLevels();
    alSourcePlayv(static_cast<ALsizei>(n), m_sources.data());
    m_state = XACT_CUESTATE_PLAYING;
    return S_OK;
}

void Cue::StopNow(bool notify)
{
    if (m_state == XACT_CUESTATE_STOPPED)
        return;
    if (!m_sources.empty())
    {
        std::lock_guard<std::recursive_mutex> al(LayerLock());
        alSourceStopv(static_cast<ALsizei>(m_sources.size()), m_sources.data());
        alDeleteSources(static_cast<ALsizei>(m_sources.size()), m_sources.data());
        m_sources.clear();
    }
    m_state = XACT_CUESTATE_STOPPED;
    if (notify)
        EngineAccess::CueStopped(m_engine, this);
}

HRESULT Cue::Stop(DWORD flags)
{
    if (flags & ~static_cast<DWORD>(XACT_FLAG_CUE_STOP_IMMEDIATE))
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(EngineAccess::Lock(m_engine));
    if (m_state == XACT_CUESTATE_STOPPED)
        return S_OK;
    // A release stop of a playing cue with an authored release fades it out
    // over that time; anything else stops at once.
    if (!(flags & XACT_FLAG_CUE_STOP_IMMEDIATE) && m_state == XACT_CUESTATE_PLAYING &&
        m_def->releaseSeconds > 0.0f)
    {
        m_state = XACT_CUESTATE_STOPPING;
        m_releaseStart = DeviceClockSeconds();
        return S_OK;
    }
    if (m_state == XACT_CUESTATE_STOPPING && !(flags & XACT_FLAG_CUE_STOP_IMMEDIATE))
        return S_OK;
    StopNow(true);
    return S_OK;
}

void Cue::Work(double now)
{
    if (m_state == XACT_CUESTATE_STOPPING)
    {
        const double t = (now - m_releaseStart) / m_def->releaseSeconds;
        if (t >= 1.0)
        {
            StopNow(true);
            return;
        }
        m_fade = static_cast<float>(1.0 - t);
        std::lock_guard<std::recursive_mutex> al(LayerLock());
        ApplyLevels();
    }
    if (m_state == XACT_CUESTATE_PLAYING || m_state == XACT_CUESTATE_STOPPING)
    {
        // A wave that is not looped ends the cue when every source is done.
        std::lock_guard<std::recursive_mutex> al(LayerLock());
        bool anyPlaying = false;
        for (ALuint src : m_sources)
        {
            ALint st = 0;
            alGetSourcei(src, AL_SOURCE_STATE, &st);
            anyPlaying = anyPlaying || st == AL_PLAYING;
        }
        if (!anyPlaying)
            StopNow(true);
    }
}

HRESULT Cue::GetState(DWORD* state)
{
    if (!state)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(EngineAccess::Lock(m_engine));
    *state = m_state;
    return S_OK;
}

HRESULT Cue::Destroy()
{
    std::recursive_mutex& lock = EngineAccess::Lock(m_engine);
    std::lock_guard<std::recursive_mutex> guard(lock);
    StopNow(false);
    EngineAccess::CueFreed(m_engine, this);
    FreeSelf();
    return S_OK;
}

void Cue::FreeSelf()
{
    delete this;
}

HRESULT Cue::SetMatrixCoefficients(UINT32 src, UINT32 dst, float* matrix)
{
    if (!matrix)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(EngineAccess::Lock(m_engine));
    const UINT32 channels = static_cast<UINT32>(m_wave->channels);
    const UINT32 outputs = static_cast<UINT32>(m_wave->outputs);
    // A mono wave also takes a stereo emitter's matrix (the audio object's
    // emitter has two channels whatever the wave): both channels are the
    // one, folded at equal power, so the cue keeps its panning and its 3D
    // variables instead of refusing them.
    const bool fold = channels == 1 && src == 2;
    if ((src != channels && !fold) || dst != outputs)
        return E_INVALIDARG;
    for (UINT32 i = 0; i < src * dst; ++i)
        if (!std::isfinite(matrix[i]))
            return E_INVALIDARG;
    if (fold)
        for (UINT32 d = 0; d < dst; ++d)
            m_matrix[d] = std::sqrt(0.5f * (matrix[d * 2] * matrix[d * 2] + matrix[d * 2 + 1] * matrix[d * 2 + 1]));
    else
        m_matrix.assign(matrix, matrix + src * dst);
    std::lock_guard<std::recursive_mutex> al(LayerLock());
    ApplyLevels();
    return S_OK;
}

XACTVARIABLEINDEX Cue::GetVariableIndex(const char* name)
{
    if (!name)
        return XACTVARIABLEINDEX_INVALID;
    std::lock_guard<std::recursive_mutex> lock(EngineAccess::Lock(m_engine));
    const auto& vars = EngineAccess::Settings(m_engine).cueVariables;
    for (size_t i = 0; i < vars.size(); ++i)
        if (vars[i].name == name)
            return static_cast<XACTVARIABLEINDEX>(i);
    return XACTVARIABLEINDEX_INVALID;
}

HRESULT Cue::SetVariable(XACTVARIABLEINDEX index, XACTVARIABLEVALUE value)
{
    std::lock_guard<std::recursive_mutex> lock(EngineAccess::Lock(m_engine));
    if (index >= m_variables.size())
        return XACTENGINE_E_INVALIDVARIABLEINDEX;
    if (!std::isfinite(value))
        return E_INVALIDARG;
    const VariableDef& d = EngineAccess::Settings(m_engine).cueVariables[index];
    m_variables[index] = value < d.minimum ? d.minimum : (value > d.maximum ? d.maximum : value);
    std::lock_guard<std::recursive_mutex> al(LayerLock());
    ApplyLevels();
    return S_OK;
}

HRESULT Cue::GetVariable(XACTVARIABLEINDEX index, XACTVARIABLEVALUE* value)
{
    if (!value)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(EngineAccess::Lock(m_engine));
    if (index >= m_variables.size())
        return XACTENGINE_E_INVALIDVARIABLEINDEX;
    *value = m_variables[index];
    return S_OK;
}

XACTINDEX SoundBank::GetCueIndex(const char* name)
{
    if (!name)
        return XACTINDEX_INVALID;
    for (size_t i = 0; i < m_cues.size(); ++i)
        if (m_cues[i].name == name)
            return static_cast<XACTINDEX>(i);
    return XACTINDEX_INVALID;
}

HRESULT SoundBank::Make(XACTINDEX index, bool fireAndForget, Cue** out)
{
    *out = nullptr;
    if (index >= m_cues.size())
        return XACTENGINE_E_INVALIDCUEINDEX;
    const CueDef& def = m_cues[index];
    const Wave* wave = EngineAccess::FindWave(m_engine, def.wave);
    if (!wave)
    {
        LogPrintf(LogLevel::Warning, "XACT: cue \"%s\": wave \"%s\" is in no loaded wave bank",
                  def.name.c_str(), def.wave.c_str());
        return XACTENGINE_E_NOWAVEBANK;
    }
    Cue* cue = new (std::nothrow) Cue(m_engine, this, index, &def, wave, fireAndForget);
    if (!cue)
        return E_OUTOFMEMORY;
    EngineAccess::AddCue(m_engine, cue);
    *out = cue;
    return S_OK;
}

HRESULT SoundBank::Prepare(XACTINDEX index, DWORD flags, XACTTIME offset, IXACT3Cue** ppCue)
{
    if (!ppCue)
        return E_POINTER;
    *ppCue = nullptr;
    if (flags != 0 || offset != 0)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(EngineAccess::Lock(m_engine));
    Cue* cue = nullptr;
    const HRESULT hr = Make(index, false, &cue);
    *ppCue = cue;
    return hr;
}

HRESULT SoundBank::Play(XACTINDEX index, DWORD flags, XACTTIME offset, IXACT3Cue** ppCue)
{
    if (ppCue)
        *ppCue = nullptr;
    if (flags != 0 || offset != 0)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(EngineAccess::Lock(m_engine));
    Cue* cue = nullptr;
    HRESULT hr = Make(index, ppCue == nullptr, &cue);
    if (FAILED(hr))
        return hr;
    hr = cue->Play();
    if (FAILED(hr))
    {
        cue->Destroy();
        return hr;
    }
    if (ppCue)
        *ppCue = cue;
    return S_OK;
}

HRESULT SoundBank::Stop(XACTINDEX index, DWORD flags)
{
    if (flags & ~static_cast<DWORD>(XACT_FLAG_SOUNDBANK_STOP_IMMEDIATE))
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(EngineAccess::Lock(m_engine));
    if (index >= m_cues.size())
        return XACTENGINE_E_INVALIDCUEINDEX;
    const std::vector<Cue*> cues = EngineAccess::Cues(m_engine);
    for (Cue* c : cues)
        if (c->Bank() == this && c->Index() == index)
            c->Stop(flags & XACT_FLAG_SOUNDBANK_STOP_IMMEDIATE ? XACT_FLAG_CUE_STOP_IMMEDIATE
                                                               : XACT_FLAG_CUE_STOP_RELEASE);
    return S_OK;
}

} // namespace xaudio
