// The audio interface of the engine: XACT cues, positional cues that follow
// their emitters, Ogg Vorbis music streams and the two volumes. Made by
// CreateAudio (owned by the engine from then on) and used from the
// engine's main thread only.
#pragma once

#include "xmath.h"

class IAudio
{
  public:
    virtual ~IAudio() = default;

    // Starts streaming a music file (relative to the game root) on a thread
    // of its own; it plays once. Returns the stream's index in the list of
    // streams. Indices shift down when an earlier stream is removed (by
    // StopOgg or when UpdateAudio drops a finished stream).
    virtual int PlayOgg(const char* file) = 0;
    // Fire and forget; nothing happens before PrepareAudio succeeded.
    virtual void PlayAudioCue(short cue) = 0;
    // Plays a positional cue at position; *slot (if given) receives the
    // slot that steers it, or -1 when nothing was played.
    virtual void Play3DAudioCue(short cue, const xVec3* position, int* slot) = 0;
    // Destroys the stream at that index (stopping it); other indices do
    // nothing.
    virtual void StopOgg(int stream) = 0;
    // Stops every instance of the cue at once.
    virtual void StopAudioCue(short cue) = 0;
    // Stops the slot's cue with its authored release; the slot is free once
    // the cue has stopped.
    virtual void Stop3DAudioCue(int slot) = 0;
    virtual bool IsPlayingOgg(int stream) = 0;
    // The new emitter position takes effect at the next positional update.
    virtual void UpdatePose(int slot, const xVec3* position) = 0;
    virtual void SetCueVariable(int slot, const char* name, float value) = 0;
    // The sound bank's index of the named cue, or -1 when there is none.
    virtual short GetCueIndex(const char* name) = 0;
    // Per frame: dt in seconds, the camera's forward, up and position (the
    // engine's left-handed frame).
    virtual void UpdateAudio(float dt, const xVec3* front, const xVec3* top, const xVec3* position) = 0;
    virtual void PrepareAudio() = 0;
    // Linear gains (1 = unchanged): music = the "Music" category and every
    // music stream; sound effects = the "FX" category.
    virtual void SetMusicVolume(float volume) = 0;
    virtual void SetSoundFxVolume(float volume) = 0;
    // Releases everything; the object may then only be deleted.
    virtual void CleanupAudio() = 0;
};
