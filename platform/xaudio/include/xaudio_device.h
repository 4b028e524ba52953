// The layer's own additions for headless use: choosing OpenAL Soft's
// loopback device (no backend, no real-time clock) and rendering from it.
// Tests use it to render real samples and measure them.
#pragma once

#include <cstddef>

// Must be called before the first engine (XAudio2 or XACT) is made, or
// after the last one is released. The device mixes to stereo 32-bit float
// at sampleRate frames per second. Returns false if the extension is
// missing or a device is already open.
bool XAudioUseLoopbackDevice(int sampleRate);

// Renders frames stereo frames (interleaved L, R) into out, then runs the
// voice callbacks for what that completed. Loopback device only; returns
// false otherwise.
bool XAudioRenderSamples(float* out, size_t frames);
