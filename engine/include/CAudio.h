// CAudio, the engine's one audio object: an XAudio2 engine with a mastering
// voice for the music streams, and an XACT engine (with its own output)
// that loads "Engine/audio/game.xgs", "game.xwb" and "game.xsb" and plays
// plain and positional cues. Lifetime: constructed (and recorded as the
// process's current audio object) by CreateAudio, which runs PrepareAudio;
// per-frame UpdateAudio; StopAudio at each map unload; CleanupAudio before
// the engine deletes it.
#pragma once

#include "EngineExport.h"
#include "IAudio.h"
#include "growarray.h"
#include "x3daudio.h"
#include "xact3.h"
#include "xaudio2.h"

#include <cstdint>
#include <mutex>

class CXAudioOgg;

// One positional cue. Identified to callers by its index in the slot table;
// inactive slots are reused lowest first, and the table only grows until
// StopAudio empties it.
struct AudioCueSlot
{
    uint8_t active;
    uint16_t cueIndex; // 0xFFFF once the cue's stop has been notified
    IXACT3Cue* cue;
    xVec3 position;
    xVec3 previousPosition; // at the last positional update
};

class ENGINE_API CAudio : public IAudio
{
  public:
    CAudio();
    ~CAudio() override;
    // The object owns engines, threads and a lock: it is not copied.
    CAudio(const CAudio&) = delete;
    CAudio& operator=(const CAudio&) = delete;

    int PlayOgg(const char* file) override;
    void PlayAudioCue(short cue) override;
    void Play3DAudioCue(short cue, const xVec3* position, int* slot) override;
    void StopOgg(int stream) override;
    void StopAudioCue(short cue) override;
    void Stop3DAudioCue(int slot) override;
    bool IsPlayingOgg(int stream) override;
    void UpdatePose(int slot, const xVec3* position) override;
    void SetCueVariable(int slot, const char* name, float value) override;
    short GetCueIndex(const char* name) override;
    void UpdateAudio(float dt, const xVec3* front, const xVec3* top, const xVec3* position) override;
    void PrepareAudio() override;
    void SetMusicVolume(float volume) override;
    void SetSoundFxVolume(float volume) override;
    void CleanupAudio() override;

    // Stops every positional cue at once and empties the slot table.
    void StopAudio();

    // The process's current audio object (the last one constructed and not
    // yet destroyed), or null.
    static CAudio* Current();

  private:
    bool DoesCommandLineContainAuditionSwitch();
    static void WINAPI OnNotification(const XACT_NOTIFICATION* notification);
    // Runs the 3D calculation for the shared emitter and applies it to cue.
    void Apply3D(IXACT3Cue* cue);
    void ResetState();

    // Process lifetime of the object (PrepareAudio to CleanupAudio).
    std::recursive_mutex m_Lock; // guards m_Slots
    bool m_bXACTReady;
    IXACT3WaveBank* m_pWaveBank;
    IXACT3SoundBank* m_pSoundBank;
    IXACT3Engine* m_pXACTEngine;
    IXAudio2* m_pXAudio2;
    IXAudio2MasteringVoice* m_pMasteringVoice;
    X3DAUDIO_HANDLE m_X3DInstance;
    void* m_pWaveBankData; // the wave bank's text, kept until cleanup
    void* m_pSoundBankData;
    int m_nUpdateToggle;
    double m_fSincePositionalUpdate; // seconds of UpdateAudio steps since the last positional update
    X3DAUDIO_DSP_SETTINGS m_DSPSettings;
    X3DAUDIO_LISTENER m_Listener;
    xVec3 m_vPrevListenerPosition;
    bool m_bListenerPlaced; // a positional update has set m_vPrevListenerPosition
    X3DAUDIO_EMITTER m_Emitter;
    // Room for the widest final mix the audio layer gives (5.1): the DSP
    // settings' destination count is the final mix's channel count.
    static constexpr int kMaxOutputChannels = 6;
    float m_fDelayTimes[kMaxOutputChannels];
    float m_fMatrixCoefficients[2 * kMaxOutputChannels];
    GrowArray<AudioCueSlot> m_Slots;
    GrowArray<CXAudioOgg*> m_Streams;
};
