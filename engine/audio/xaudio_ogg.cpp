/*
 * Streams one Ogg file to an XAudio2 source voice on a thread of its own. Start sets the playing
 * flag and launches Run, which opens the file, then decodes a buffer, waits for room in the queue
 * and submits it until the data ends. The thread sleeps on an event that is set by the voice's
 * buffer-end callback and by Stop, and it rechecks the flag and the queue after each wake. The
 * flag is guarded by m_Lock, and whichever way Run ends, it releases the decoder and the voice
 * before its buffers go out of scope.
 */
#include "xaudio_ogg.h"

#include "Reslist.h"
#include "gamepath.h"
#include "logging.h"
#include "ogg_stream_decoder.h"

#include <cstdio>
#include <cstring>

void CAudioEvent::Set()
{
    {
        // The flag changes under the mutex so that a waiter cannot miss it between testing it and
        // going to sleep.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bSignalled = true;
    }
    m_Cond.notify_one();
}

void CAudioEvent::Wait()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The predicate covers spurious wakeups and a Set that came before the Wait. Two Sets before
    // one Wait count as one, so callers must recheck their own condition.
    m_Cond.wait(lock, [this] { return m_bSignalled; });
    m_bSignalled = false;
}

CXAudioOgg::CXAudioOgg(IXAudio2* engine, const char* file)
    : m_bEndOfStream(0), m_bPlaying(0), m_WaveFormat{}, m_pXAudio2(engine), m_Decoder{},
      m_bDecoderOpen(false), m_pSourceVoice(nullptr), m_nExitCode(0)
{
    m_szFileName[0] = '\0';
    // The absolute name; a name that leaves the game root stays empty and
    // fails to open.
    if (file && !ResolveGamePathA(file, m_szFileName, sizeof m_szFileName))
        m_szFileName[0] = '\0';
}

CXAudioOgg::~CXAudioOgg()
{
    // Must come before the lock is taken: the thread needs m_Lock to finish, so joining it while
    // holding the lock would deadlock.
    Stop();
    std::lock_guard<std::mutex> lock(m_Lock);
    ReleaseLocked();
}

bool CXAudioOgg::Start()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Set before the thread exists; otherwise the thread could read 0 and quit at once, or
        // fail to open and have its 0 overwritten.
        m_bPlaying = 1;
    }
    // m_Thread must not be joinable here: assigning over a joinable std::thread terminates the
    // program.
    m_Thread = std::thread(&CXAudioOgg::StreamThread, this);
    return true;
}

void CXAudioOgg::Stop()
{
    bool wasPlaying;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        wasPlaying = m_bPlaying != 0;
        m_bPlaying = 0;
    }
    // The thread waits on the buffer-end event between buffers: wake it so
    // it sees the flag now rather than when a queued buffer ends.
    if (wasPlaying)
        m_VoiceContext.m_hBufferEndEvent.Set();
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
        m_Thread.join();
}

bool CXAudioOgg::IsPlaying()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_bPlaying != 0;
}

void CXAudioOgg::GetFileName(char* out, size_t size)
{
    if (!out || size == 0)
        return;
    std::lock_guard<std::mutex> lock(m_Lock);
    std::snprintf(out, size, "%s", m_szFileName);
}

bool CXAudioOgg::Open()
{
    FILE* file = m_szFileName[0] ? std::fopen(m_szFileName, "rb") : nullptr;
    gReslist.add(m_szFileName, file == nullptr);
    if (!file)
        return false;
    if (!OpenOggStream(file, m_szFileName, m_Decoder, m_bDecoderOpen, m_WaveFormat))
        return false;
    // The voice takes its format from the decoder, so the stream has to be opened first. The voice
    // is created stopped; Run starts it.
    return SUCCEEDED(m_pXAudio2->CreateSourceVoice(&m_pSourceVoice, &m_WaveFormat, 0, 1.0f, &m_VoiceContext,
                                                   nullptr, nullptr));
}

void CXAudioOgg::ReleaseLocked()
{
    if (m_bDecoderOpen)
    {
        ov_clear(&m_Decoder); // closes the file through OggClose
        m_bDecoderOpen = false;
    }
    if (m_pSourceVoice)
    {
        // The audio thread's callback takes just the event's mutex, not m_Lock, so destroying the
        // voice with m_Lock held cannot block against it.
        m_pSourceVoice->DestroyVoice();
        m_pSourceVoice = nullptr;
    }
}

int CXAudioOgg::Fill(char* buffer)
{
    return FillOggBuffer(m_Decoder, m_szFileName, buffer, kBufferBytes, m_WaveFormat.nBlockAlign,
                         m_bEndOfStream);
}

unsigned CXAudioOgg::StreamThread(CXAudioOgg* stream)
{
    // std::thread discards the return value, so the result is kept in m_nExitCode: 1 if opening
    // failed, 0 after a stop or a full play.
    return stream->m_nExitCode = stream->Run();
}

unsigned CXAudioOgg::Run()
{
    if (!Open())
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        ReleaseLocked();
        m_bPlaying = 0;
        return 1;
    }
    m_pSourceVoice->Start(0, XAUDIO2_COMMIT_NOW);
    // XAudio2 reads submitted data in place, so these arrays must outlive the voice's use of them.
    char buffers[kBufferCount][kBufferBytes];
    int b = 0;
    for (;;)
    {
        // Decoding runs ahead of the wait. With buffers 0 and 1 queued, buffer 2 is filled here
        // and submitted once buffer 0 has ended, which leaves buffer 0 free for the next round.
        const int bytes = Fill(buffers[b]);
        // Wait for room: fewer than two buffers queued.
        for (;;)
        {
            if (!IsPlaying())
                break;
            XAUDIO2_VOICE_STATE state{};
            m_pSourceVoice->GetState(&state);
            if (state.BuffersQueued < 2)
                break;
            // A Stop that lands after the IsPlaying test leaves the event set, so this returns at
            // once and the flag is read again.
            m_VoiceContext.m_hBufferEndEvent.Wait();
        }
        if (!IsPlaying())
        {
            // Stopped: end now, queued music included.
            std::lock_guard<std::mutex> lock(m_Lock);
            m_pSourceVoice->Stop(0, XAUDIO2_COMMIT_NOW);
            ReleaseLocked();
            return 0;
        }
        XAUDIO2_BUFFER submit{};
        submit.AudioBytes = static_cast<UINT32>(bytes);
        submit.pAudioData = reinterpret_cast<const BYTE*>(buffers[b]);
        submit.Flags = m_bEndOfStream ? XAUDIO2_END_OF_STREAM : 0;
        m_pSourceVoice->SubmitSourceBuffer(&submit, nullptr);
        b = (b + 1) % kBufferCount;
        if (m_bEndOfStream)
            break;
    }
    // End of data: let the queue play out (a stop cuts it short).
    LogPrintf(LogLevel::Debug, "CXAudioOgg: %s: done streaming; the queued buffers play out", m_szFileName);
    for (;;)
    {
        XAUDIO2_VOICE_STATE state{};
        m_pSourceVoice->GetState(&state);
        if (state.BuffersQueued == 0 || !IsPlaying())
            break;
        m_VoiceContext.m_hBufferEndEvent.Wait();
    }
    m_pSourceVoice->Stop(0, XAUDIO2_COMMIT_NOW);
    std::lock_guard<std::mutex> lock(m_Lock);
    ReleaseLocked();
    // Cleared last and under the lock, so a caller that sees the stream as not playing also sees
    // its resources released.
    m_bPlaying = 0;
    return 0;
}
