// Sound fixtures made in code, deterministically: synthesised PCM, WAV
// files, Ogg Vorbis encoded with a fixed stream serial (byte-identical on
// every run), and measures over rendered float samples. Used by mkaudio to
// make the game's waves and music, and by the audio tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace audiogen
{

// Interleaved 16-bit PCM.
struct Pcm
{
    int channels = 1;
    int rate = 44100;
    std::vector<int16_t> samples; // frames x channels
    size_t Frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
};

// A sine of amplitude (0..1 of full scale) on every channel.
Pcm Sine(double frequency, double seconds, double amplitude, int channels, int rate);
// An engine-like tone: a fundamental with harmonics, slightly modulated;
// loops seamlessly when frequency x seconds is whole.
Pcm EngineTone(double frequency, double seconds, double amplitude, int channels, int rate);
// Band-limited noise from a fixed seed (tyre skid).
Pcm SkidNoise(double seconds, double amplitude, int channels, int rate, uint32_t seed);
// A short melodic loop (music).
Pcm MusicLoop(double seconds, double amplitude, int channels, int rate);

// Canonical 44-byte-header PCM WAV. Returns false on a write error.
bool WriteWav(const std::string& path, const Pcm& pcm);
// Points OpenAL Soft at its wave-file writer: writes a configuration
// (16-bit samples at 44100 Hz, the given channel layout, such as "stereo"
// or "surround51") into folder and sets ALSOFT_CONF and ALSOFT_DRIVERS. It
// must come before anything opens an audio device: OpenAL Soft reads its
// configuration once. Returns the path of the file the device will write
// (complete once the device closes).
std::string UseWaveWriter(const std::string& folder, const char* channels);
// A WAV file (what OpenAL Soft's wave writer leaves) as interleaved stereo
// floats; empty unless it is stereo at that rate, in 16-bit integers or
// 32-bit floats.
std::vector<float> ReadStereoWav(const std::string& path, int rate);
// Ogg Vorbis, VBR at quality 0.4, stream serial fixed. Empty on failure.
std::vector<unsigned char> EncodeOgg(const Pcm& pcm, int serial = 0x5EED);
bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);

// Measures over interleaved stereo floats, channel 0 = left.
double Rms(const std::vector<float>& stereo, int channel, size_t firstFrame = 0, size_t frames = SIZE_MAX);
// Frequency from rising zero crossings over the span.
double ZeroCrossingFrequency(const std::vector<float>& stereo, int channel, int rate, size_t firstFrame = 0,
                             size_t frames = SIZE_MAX);

} // namespace audiogen
