// The layer's own additions for headless use: choosing OpenAL Soft's
// loopback device (no backend, no real-time clock) and rendering from it.
// Tests use it to render real samples and measure them.
#pragma once

#include <cstddef>

// Must be called before the first engine (XAudio2 or XACT) is made, or
// after the last one is released. The device mixes to 32-bit float at
// sampleRate frames per second, in stereo or in the layout of channels:
// 1 (mono), 2 (stereo) or 6 (5.1: front left, front right, centre, LFE,
// back left, back right). Returns false if the extension is missing, the
// layout is not one of those, or a device is already open.
bool XAudioUseLoopbackDevice(int sampleRate);
bool XAudioUseLoopbackDeviceLayout(int sampleRate, int channels);

// Renders frames frames (interleaved in the device's layout: channels x
// frames floats) into out, then runs the voice callbacks for what that
// completed. Loopback device only; returns false otherwise.
bool XAudioRenderSamples(float* out, size_t frames);
