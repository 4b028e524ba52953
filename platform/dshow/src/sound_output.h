// A film's sound: one XAudio2 engine with its mastering voice per graph,
// and a source voice for each play. Through the audio layer the sound
// shares the process's one OpenAL Soft device (and its output layout)
// with the game's own sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct IXAudio2;
struct IXAudio2MasteringVoice;
struct IXAudio2SourceVoice;

namespace dshow
{

class CSoundOutput
{
  public:
    CSoundOutput() = default;
    ~CSoundOutput();
    CSoundOutput(const CSoundOutput&) = delete;
    CSoundOutput& operator=(const CSoundOutput&) = delete;

    // 16-bit samples, 1 or 2 channels. False (logged) when no audio device
    // can be had: the film then plays without sound.
    bool Open(int sampleRate, int channels);
    // A new voice, playing as blocks arrive. False when it cannot be made.
    bool Start();
    // Destroys the voice: what was queued is dropped.
    void Stop();
    // Queues interleaved samples (copied). They are gathered into blocks
    // of at least kBlockFrames before they go to the voice. False when the
    // voice refuses them.
    bool Submit(const int16_t* samples, size_t frames);
    // Hands over what is still gathered, however short.
    void Flush();
    // Seconds of sound given to Submit and not yet played.
    double QueuedSeconds() const;
    // Buffers waiting in the voice (it holds at most 64).
    unsigned QueuedBuffers() const;

    static constexpr size_t kBlockFrames = 2048;

  private:
    bool SubmitBlock(const int16_t* samples, size_t frames);

    IXAudio2* m_engine = nullptr;
    IXAudio2MasteringVoice* m_master = nullptr;
    IXAudio2SourceVoice* m_voice = nullptr;
    int m_rate = 0;
    int m_channels = 0;
    uint64_t m_submittedFrames = 0; // since the voice was made, gathered ones included
    std::vector<int16_t> m_gathered;
};

} // namespace dshow
