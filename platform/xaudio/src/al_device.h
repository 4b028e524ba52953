// The one OpenAL Soft device and context of the process, shared by every
// XAudio2 and XACT engine of the layer, and the layer's audio thread.
#pragma once

#include <cstddef>
#include <mutex>

namespace xaudio
{

// Something the audio thread services on each pass (source voices hand
// back ended buffers). Pump runs with the layer lock held.
class AudioClient
{
  public:
    virtual void Pump() = 0;

  protected:
    ~AudioClient() = default;
};

// The layer lock: every OpenAL object of the layer and every client list is
// touched under it. Recursive, so that a callback run by Pump may call back
// into a voice.
std::recursive_mutex& LayerLock();

// Opens the device on the first call (logging which one once), counts
// users. False when no device can be opened (logged).
bool AcquireDevice();
// Never call with the layer lock held: it joins the audio thread.
void ReleaseDevice();

int DeviceSampleRate();
// The output's layout: its channel count (1, 2 or 6) and speaker mask
// (SPEAKER_MONO, SPEAKER_STEREO or SPEAKER_5POINT1), channels in mask
// order. A loopback device has the layout it was asked for; a playback
// device is made stereo (see OpenLocked).
int DeviceChannels();
unsigned DeviceSpeakerMask();
// The OpenAL buffer format of 16-bit samples in the output's layout.
int DeviceFormat16();
// Audio time in seconds: samples mixed by the device so far.
double DeviceClockSeconds();

void AddClient(AudioClient* client);
// After return the client's Pump is not running and will not run again.
void RemoveClient(AudioClient* client);

// Loopback control for xaudio_device.h.
bool SelectLoopback(int sampleRate, int channels);
bool RenderLoopback(float* out, size_t frames);

} // namespace xaudio
