#include "xaudio_ogg.h"

#include "Reslist.h"
#include "gamepath.h"
#include "logging.h"

#include <cstdio>
#include <cstring>

namespace
{

// vorbisfile's view of the stream's file.
size_t OggRead(void* ptr, size_t size, size_t count, void* source)
{
    return std::fread(ptr, size, count, static_cast<FILE*>(source));
}
int OggSeek(void* source, ogg_int64_t offset, int origin)
{
    return fseeko(static_cast<FILE*>(source), static_cast<off_t>(offset), origin);
}
int OggClose(void* source)
{
    return std::fclose(static_cast<FILE*>(source));
}
long OggTell(void* source)
{
    return static_cast<long>(ftello(static_cast<FILE*>(source)));
}

} // namespace

void CAudioEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bSignalled = true;
    }
    m_Cond.notify_one();
}

void CAudioEvent::Wait()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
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
    Stop();
    std::lock_guard<std::mutex> lock(m_Lock);
    ReleaseLocked();
}

bool CXAudioOgg::Start()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bPlaying = 1;
    }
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
    const ov_callbacks callbacks{OggRead, OggSeek, OggClose, OggTell};
    if (ov_open_callbacks(file, &m_Decoder, nullptr, 0, callbacks) != 0)
    {
        std::fclose(file);
        LogPrintf(LogLevel::Warning, "CXAudioOgg: %s is not Ogg Vorbis", m_szFileName);
        return false;
    }
    m_bDecoderOpen = true;
    const vorbis_info* info = ov_info(&m_Decoder, -1);
    if (!info || info->channels < 1 || info->channels > kMaxChannels || info->rate < 1000 ||
        info->rate > 200000)
    {
        LogPrintf(LogLevel::Warning, "CXAudioOgg: %s: unsupported channel count or rate", m_szFileName);
        return false;
    }
    m_WaveFormat.wFormatTag = WAVE_FORMAT_PCM;
    m_WaveFormat.nChannels = static_cast<WORD>(info->channels);
    m_WaveFormat.nSamplesPerSec = static_cast<DWORD>(info->rate);
    m_WaveFormat.wBitsPerSample = 16;
    m_WaveFormat.nBlockAlign = static_cast<WORD>(info->channels * 2);
    m_WaveFormat.nAvgBytesPerSec = m_WaveFormat.nSamplesPerSec * m_WaveFormat.nBlockAlign;
    m_WaveFormat.cbSize = 18;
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
        m_pSourceVoice->DestroyVoice();
        m_pSourceVoice = nullptr;
    }
}

int CXAudioOgg::Fill(char* buffer)
{
    // Whole frames only: vorbisfile refuses a read with room for less than
    // one (a buffer's size is not a multiple of every frame size).
    const int frameBytes = m_WaveFormat.nBlockAlign ? m_WaveFormat.nBlockAlign : 1;
    const int capacity = kBufferBytes - kBufferBytes % frameBytes;
    int filled = 0;
    int section = 0;
    while (filled < capacity)
    {
        const long got = ov_read(&m_Decoder, buffer + filled, capacity - filled, 0, 2, 1, &section);
        if (got == 0)
        {
            m_bEndOfStream = 1;
            break;
        }
        if (got < 0 || got > capacity - filled)
        {
            // Damaged data (a hole, a bad link): the music ends here, with
            // what was decoded so far; nothing is added to the position.
            LogPrintf(LogLevel::Warning, "CXAudioOgg: %s: damaged Ogg data (%ld); the stream ends",
                      m_szFileName, got);
            m_bEndOfStream = 1;
            break;
        }
        filled += static_cast<int>(got);
    }
    filled -= filled % frameBytes;
    ToWaveOrder(buffer, filled / frameBytes);
    return filled;
}

void CXAudioOgg::ToWaveOrder(char* samples, int frames) const
{
    // WAVE channel i takes Vorbis channel kFromVorbis[channels][i]: Vorbis
    // puts the centre second and the LFE last, WAVE the centre third and
    // the LFE fourth (front L R, centre, LFE, back L R, side L R).
    static const int kFromVorbis[kMaxChannels + 1][kMaxChannels] = {
        {},
        {0},
        {0, 1},
        {0, 2, 1},                // L C R
        {0, 1, 2, 3},             // FL FR RL RR
        {0, 2, 1, 3, 4},          // FL C FR RL RR
        {0, 2, 1, 5, 3, 4},       // FL C FR RL RR LFE
        {0, 2, 1, 6, 5, 3, 4},    // FL C FR SL SR RC LFE
        {0, 2, 1, 7, 5, 6, 3, 4}, // FL C FR SL SR RL RR LFE
    };
    const int channels = m_WaveFormat.nChannels;
    if (channels < 3 || channels > kMaxChannels)
        return;
    const int* from = kFromVorbis[channels];
    const size_t frameBytes = 2 * static_cast<size_t>(channels);
    char frame[2 * kMaxChannels];
    for (int f = 0; f < frames; ++f)
    {
        char* at = samples + static_cast<size_t>(f) * frameBytes;
        std::memcpy(frame, at, frameBytes);
        for (int c = 0; c < channels; ++c)
            std::memcpy(at + 2 * c, frame + 2 * from[c], 2);
    }
}

unsigned CXAudioOgg::StreamThread(CXAudioOgg* stream)
{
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
    char buffers[kBufferCount][kBufferBytes];
    int b = 0;
    for (;;)
    {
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
    m_bPlaying = 0;
    return 0;
}
