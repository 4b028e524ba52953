// The XACT engine's own objects: definitions read from the bank texts, the
// decoded waves, and the live engine, banks and cues.
#pragma once

#include "xact3.h"

#include <AL/al.h>

#include <mutex>
#include <string>
#include <vector>

namespace xaudio
{

enum class RpcParameter
{
    Volume, // multiplies the cue's linear gain
    Pitch,  // multiplies the cue's frequency ratio
};

struct RpcCurve
{
    std::string name;
    std::string variable; // a cue variable (or a global one)
    RpcParameter parameter = RpcParameter::Volume;
    std::vector<float> x, y; // ascending x; read piecewise linear, held flat outside
    float Read(float at) const;
};

struct VariableDef
{
    std::string name;
    float initial = 0.0f;
    float minimum = -1e30f;
    float maximum = 1e30f;
};

struct CategoryDef
{
    std::string name;
    float volume = 1.0f;
};

// What a global settings text holds.
struct GlobalSettings
{
    std::vector<CategoryDef> categories;
    std::vector<VariableDef> globals;
    std::vector<VariableDef> cueVariables;
    std::vector<RpcCurve> curves;
};

struct WaveDef
{
    std::string name;
    std::string file; // relative to the game root
};

struct CueDef
{
    std::string name;
    std::string wave;
    std::string category; // "" = "Default"
    float volume = 1.0f;
    float pitch = 1.0f;
    bool loop = false;
    float releaseSeconds = 0.0f;
    std::vector<std::string> curves;
};

// Readers of the three bank texts (xact_bank_text.cpp, which documents the
// schema). They log and return false on malformed text.
bool ReadGlobalSettings(const void* text, size_t size, GlobalSettings& out);
bool ReadWaveBank(const void* text, size_t size, std::vector<WaveDef>& out);
bool ReadSoundBank(const void* text, size_t size, std::vector<CueDef>& out);

// A wave decoded to 16-bit PCM (wave_file.cpp). WAV (PCM 8/16-bit) or Ogg
// Vorbis, 1 or 2 channels.
struct Pcm16
{
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> samples;
};
bool LoadWaveFile(const char* gamePath, Pcm16& out);

// A loaded wave: for each channel s and each output channel d an OpenAL
// buffer in the output's layout carrying channel s on output d only
// (buffers[s * outputs + d]), played with direct channels: a cue mixes any
// outputs x N matrix exactly by the gains of its sources.
struct Wave
{
    std::string name;
    int channels = 0;
    int outputs = 2; // the output's channel count when the wave was loaded
    int rate = 0;
    size_t frames = 0;
    std::vector<ALuint> buffers;
};

class Engine;
class SoundBank;

class WaveBank final : public IXACT3WaveBank
{
  public:
    std::vector<Wave> waves;
    ~WaveBank(); // frees the OpenAL buffers (layer lock held by the caller)
};

class Cue final : public IXACT3Cue
{
  public:
    Cue(Engine* engine, SoundBank* bank, XACTINDEX index, const CueDef* def, const Wave* wave,
        bool fireAndForget);

    HRESULT Play() override;
    HRESULT Stop(DWORD flags) override;
    HRESULT GetState(DWORD* state) override;
    HRESULT Destroy() override;
    HRESULT SetMatrixCoefficients(UINT32 src, UINT32 dst, float* matrix) override;
    XACTVARIABLEINDEX GetVariableIndex(const char* name) override;
    HRESULT SetVariable(XACTVARIABLEINDEX index, XACTVARIABLEVALUE value) override;
    HRESULT GetVariable(XACTVARIABLEINDEX index, XACTVARIABLEVALUE* value) override;

    // Engine side, with the engine lock held.
    void Work(double now);     // fades, natural end
    void ApplyLevels();        // gains and pitch onto the sources
    void StopNow(bool notify); // frees the sources; state := stopped
    void FreeSelf();           // deletes the cue (already stopped)

    SoundBank* Bank() const { return m_bank; }
    XACTINDEX Index() const { return m_index; }
    DWORD State() const { return m_state; }
    bool FireAndForget() const { return m_fireAndForget; }

  private:
    ~Cue() = default;

    Engine* m_engine;
    SoundBank* m_bank;
    XACTINDEX m_index;
    const CueDef* m_def;
    const Wave* m_wave;
    bool m_fireAndForget;
    std::vector<const RpcCurve*> m_curves;
    DWORD m_state = XACT_CUESTATE_PREPARED;
    std::vector<float> m_variables;
    std::vector<float> m_matrix;   // [d * channels + s]
    std::vector<ALuint> m_sources; // [s * outputs + d]
    std::vector<float> m_appliedGains; // per source, as OpenAL has it
    float m_appliedPitch = -1.0f;
    double m_releaseStart = 0.0;
    float m_fade = 1.0f;
    friend class Engine;
};

class SoundBank final : public IXACT3SoundBank
{
  public:
    SoundBank(Engine* engine, std::vector<CueDef> cues) : m_engine(engine), m_cues(std::move(cues)) {}
    XACTINDEX GetCueIndex(const char* name) override;
    HRESULT Prepare(XACTINDEX index, DWORD flags, XACTTIME offset, IXACT3Cue** ppCue) override;
    HRESULT Play(XACTINDEX index, DWORD flags, XACTTIME offset, IXACT3Cue** ppCue) override;
    HRESULT Stop(XACTINDEX index, DWORD flags) override;

    const std::vector<CueDef>& Cues() const { return m_cues; }

  private:
    HRESULT Make(XACTINDEX index, bool fireAndForget, Cue** out);
    Engine* m_engine;
    std::vector<CueDef> m_cues;
};

// Engine internals the banks and cues use (with the engine lock held).
class EngineAccess
{
  public:
    static std::recursive_mutex& Lock(Engine* e);
    static const Wave* FindWave(Engine* e, const std::string& name);
    static const GlobalSettings& Settings(Engine* e);
    static float CategoryVolume(Engine* e, const std::string& category);
    static float GlobalValue(Engine* e, const std::string& name, bool* found);
    static void AddCue(Engine* e, Cue* cue);
    static void CueStopped(Engine* e, Cue* cue);
    static void CueFreed(Engine* e, Cue* cue);
    static const std::vector<Cue*>& Cues(Engine* e);
    static const RpcCurve* FindCurve(Engine* e, const std::string& name);
};

} // namespace xaudio
