// CXAudioOgg: one music stream. A thread of its own decodes an Ogg Vorbis
// file with vorbisfile (ogg_stream_decoder.h) into 16-bit PCM and feeds it, three rotating 64 KiB
// buffers at a time (at most two queued), to a source voice of the audio
// object's XAudio2 engine. The music plays once.
#pragma once

#include "xaudio2.h"

#include <vorbis/vorbisfile.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// An auto-reset event: Set wakes one Wait (or the next one).
class CAudioEvent
{
  public:
    void Set();
    void Wait();

  private:
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    bool m_bSignalled = false;
};

// The voice callback of a stream: OnBufferEnd signals the event (on the
// audio layer's thread); the other callbacks do nothing.
class StreamingVoiceContext : public IXAudio2VoiceCallback
{
  public:
    virtual ~StreamingVoiceContext() = default;
    void OnVoiceProcessingPassStart(UINT32) override {}
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override {}
    void OnBufferStart(void*) override {}
    void OnBufferEnd(void*) override { m_hBufferEndEvent.Set(); }
    void OnLoopEnd(void*) override {}
    void OnVoiceError(void*, HRESULT) override {}

    CAudioEvent m_hBufferEndEvent;
};

class CXAudioOgg
{
  public:
    static constexpr int kBufferBytes = 65536;
    static constexpr int kBufferCount = 3;

    // Nothing is opened until the thread runs. file is relative to the game
    // root; the engine is the audio object's and is not owned.
    CXAudioOgg(IXAudio2* engine, const char* file);
    // Stops the stream if it still plays and waits for its thread.
    virtual ~CXAudioOgg();
    CXAudioOgg(const CXAudioOgg&) = delete;
    CXAudioOgg& operator=(const CXAudioOgg&) = delete;

    // Marks the stream playing and starts its thread.
    bool Start();
    // Clears the playing flag, wakes the thread and waits for it to finish
    // (it stops the voice at once; queued music is not drained).
    void Stop();
    bool IsPlaying();
    // A copy of the resolved file name, taken under the lock.
    void GetFileName(char* out, size_t size);
    // The PCM format of the decoded stream, written by the thread when it
    // opens the file: read it only once the stream has stopped playing.
    const WAVEFORMATEX& GetFormat() const { return m_WaveFormat; }

  private:
    bool Open();
    static unsigned StreamThread(CXAudioOgg* stream);
    unsigned Run();
    // Clears the decoder and destroys the voice, once; lock held.
    void ReleaseLocked();
    // Fills one buffer; returns its byte count and sets m_bEndOfStream at
    // the end of the data or at a decoding error.
    int Fill(char* buffer);

    char m_szFileName[260];
    uint8_t m_bEndOfStream;
    uint8_t m_bPlaying;
    WAVEFORMATEX m_WaveFormat;
    IXAudio2* m_pXAudio2;
    OggVorbis_File m_Decoder;
    bool m_bDecoderOpen;
    StreamingVoiceContext m_VoiceContext;
    IXAudio2SourceVoice* m_pSourceVoice;
    std::mutex m_Lock;
    std::thread m_Thread;
    unsigned m_nExitCode;
};
