// CAudio: bring-up and release of both engines, plain cues, volumes and
// the music streams. Positional cues are in audio_positional.cpp.
#include "CAudio.h"

#include "audio_internal.h"
#include "gamepath.h"
#include "logging.h"
#include "objbase.h"
#include "shellapi.h"
#include "xact3d3.h"
#include "xaudio_ogg.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <new>

namespace
{

// The most recently constructed CAudio, or null. It is atomic so that Current can be called from
// another thread without a lock.
std::atomic<CAudio*> g_pCurrentAudio{nullptr};

// Reads a whole game file into a block from allocate; null (and size 0)
// when it cannot be opened or read.
void* ReadWholeFile(const wchar_t* path, DWORD* size, void* (*allocate)(size_t), void (*release)(void*))
{
    *size = 0;
    // The caller owns the returned block and must free it with the partner of the allocate it
    // passed in. An empty file also gives null, because a length of 0 is refused below.
    FILE* f = OpenGameFileW(path, "rb");
    if (!f)
        return nullptr;
    void* data = nullptr;
    if (std::fseek(f, 0, SEEK_END) == 0)
    {
        const long length = std::ftell(f);
        // Bank texts are small; anything past 64 MiB is not one.
        if (length > 0 && length < (64l << 20) && std::fseek(f, 0, SEEK_SET) == 0)
        {
            data = allocate(static_cast<size_t>(length));
            if (data && std::fread(data, 1, static_cast<size_t>(length), f) == static_cast<size_t>(length))
                *size = static_cast<DWORD>(length);
            else
            {
                // This is reached after a short read and also when allocate returned null; both
                // release functions in use accept null.
                release(data);
                data = nullptr;
            }
        }
    }
    std::fclose(f);
    return data;
}

void LogBankFailure(const char* file, bool read, HRESULT hr)
{
    // read tells the two causes apart: the file was loaded but the engine refused it, or there was
    // no data at all, in which case hr says nothing useful and is left out.
    if (read)
        LogPrintf(LogLevel::Error, "CAudio: %s is not a usable bank (%#X); no sound effects", file,
                  static_cast<unsigned>(hr));
    else
        LogPrintf(LogLevel::Error, "CAudio: %s cannot be read; no sound effects", file);
}

// The two failures of XAudio2's start are told on the console (standard
// output) in these words; every other message of the audio object goes to
// the log.
void ReportOnConsole(const char* format, HRESULT hr)
{
    std::printf(format, static_cast<unsigned>(hr));
    // Flushing makes the message appear at once even when standard output is a pipe or file and
    // therefore buffered.
    std::fflush(stdout);
}

void* TaskAlloc(size_t bytes)
{
    return CoTaskMemAlloc(bytes);
}
void TaskFree(void* block)
{
    CoTaskMemFree(block);
}

} // namespace

bool ArgumentsContainAuditionSwitch(int argc, const wchar_t* const* argv)
{
    static const wchar_t kSwitch[] = L"-audition";
    // Index 0 is the program name, so the search starts at 1.
    for (int i = 1; i < argc; ++i)
    {
        const wchar_t* a = argv[i];
        if (!a || std::wcslen(a) >= 256)
            continue;
        size_t k = 0;
        // Only the argument is lowered, so kSwitch itself has to stay in lower case. "-AUDITION"
        // matches.
        while (a[k] && kSwitch[k] &&
               std::towlower(static_cast<wint_t>(a[k])) == static_cast<wint_t>(kSwitch[k]))
            ++k;
        // Both strings must end together. "-aud" stops at k = 4 with kSwitch unfinished, and
        // "-auditions" stops at k = 9 with an s left over, so neither matches.
        if (a[k] == 0 && kSwitch[k] == 0)
            return true;
    }
    return false;
}

CAudio::CAudio()
{
    ResetState();
    g_pCurrentAudio.store(this);
}

CAudio::~CAudio()
{
    // CleanupAudio has released the engines and streams; the arrays free
    // their memory themselves.
    CAudio* self = this;
    // Clears the pointer only if it still names this object; a CAudio constructed later stays
    // current. The exchange needs a local variable because it overwrites its expected value on
    // failure.
    g_pCurrentAudio.compare_exchange_strong(self, nullptr);
}

CAudio* CAudio::Current()
{
    return g_pCurrentAudio.load();
}

void CAudio::ResetState()
{
    // Only forgets pointers and releases nothing, so whatever the object holds must go through
    // CleanupAudio first. That includes the streams, since the list stores plain pointers.
    m_bXACTReady = false;
    m_pWaveBank = nullptr;
    m_pSoundBank = nullptr;
    m_pXACTEngine = nullptr;
    m_pXAudio2 = nullptr;
    m_pMasteringVoice = nullptr;
    for (BYTE& b : m_X3DInstance)
        b = 0;
    m_pWaveBankData = nullptr;
    m_pSoundBankData = nullptr;
    m_nUpdateToggle = 0;
    m_fSincePositionalUpdate = 0.0;
    m_DSPSettings = X3DAUDIO_DSP_SETTINGS{};
    m_Listener = X3DAUDIO_LISTENER{};
    m_vPrevListenerPosition = xVec3{};
    m_bListenerPlaced = false;
    m_Emitter = X3DAUDIO_EMITTER{};
    for (float& d : m_fDelayTimes)
        d = 0.0f;
    for (float& m : m_fMatrixCoefficients)
        m = 0.0f;
    m_Slots.removeAll();
    m_Streams.removeAll();
}

bool CAudio::DoesCommandLineContainAuditionSwitch()
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv)
        return false;
    const bool found = ArgumentsContainAuditionSwitch(argc, argv);
    // The argument strings lie in the same block as the array, so it can be freed only after the
    // search, and one call frees it all.
    LocalFree(argv);
    return found;
}

void CAudio::PrepareAudio()
{
    // Start-up runs in stages, and a failure ends it with the earlier stages kept for CleanupAudio
    // to release. XAudio2 comes first: if it or its mastering voice fails, XACT is not tried
    // either, so there are neither streams nor cues.
    ResetState();

    // COM must be initialised on this thread by the host.
    HRESULT hr = CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                                  reinterpret_cast<void**>(&m_pXAudio2));
    if (SUCCEEDED(hr))
    {
        hr = m_pXAudio2->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR);
        if (FAILED(hr))
        {
            // The object exists although Initialize failed, so its reference has to be given back
            // before the pointer is cleared.
            m_pXAudio2->Release();
            m_pXAudio2 = nullptr;
        }
    }
    if (FAILED(hr))
    {
        m_pXAudio2 = nullptr;
        ReportOnConsole("Failed to init XAudio2 engine: %#X\n", hr);
        return;
    }
    hr = m_pXAudio2->CreateMasteringVoice(&m_pMasteringVoice, XAUDIO2_DEFAULT_CHANNELS,
                                          XAUDIO2_DEFAULT_SAMPLERATE, 0, 0, nullptr);
    if (FAILED(hr))
    {
        ReportOnConsole("Failed creating mastering voice: %#X\n", hr);
        m_pMasteringVoice = nullptr;
        m_pXAudio2->Release();
        m_pXAudio2 = nullptr;
        return;
    }

    // The debug-engine flag is not asked for: a player's machine has no
    // debug engine.
    const DWORD flags = DoesCommandLineContainAuditionSwitch() ? XACT_FLAG_API_AUDITION_MODE : 0;
    if (FAILED(XACT3CreateEngine(flags, &m_pXACTEngine)) || !m_pXACTEngine)
    {
        m_pXACTEngine = nullptr;
        return;
    }

    // Missing global settings are no failure: XACT starts without them.
    DWORD settingsSize = 0;
    // The MANAGEDATA flag below hands this buffer to XACT, which frees it with CoTaskMemFree. It
    // therefore has to come from the COM allocator, unlike the bank buffers, which this object
    // frees itself.
    void* settings = ReadWholeFile(L"Engine/audio/game.xgs", &settingsSize, TaskAlloc, TaskFree);
    if (!settings)
        LogPrintf(LogLevel::Warning, "CAudio: Engine/audio/game.xgs cannot be read; XACT starts without "
                                     "global settings");
    XACT_RUNTIME_PARAMETERS params{};
    params.lookAheadTime = 250;
    params.pGlobalSettingsBuffer = settings;
    params.globalSettingsBufferSize = settingsSize;
    params.globalSettingsFlags = XACT_FLAG_GLOBAL_SETTINGS_MANAGEDATA; // XACT frees the buffer
    params.fnNotificationCallback = &CAudio::OnNotification;
    hr = m_pXACTEngine->Initialize(&params);
    if (FAILED(hr))
    {
        LogPrintf(LogLevel::Error, "CAudio: XACT did not start (%#X); no sound effects", static_cast<unsigned>(hr));
        return;
    }

    // X3DAudio needs front and top to be unit vectors at right angles; the zeros left by
    // ResetState would not be valid.
    m_Listener.OrientFront = {0, 0, 1};
    m_Listener.OrientTop = {0, 1, 0};
    m_Emitter.OrientFront = {0, 0, 1};
    m_Emitter.OrientTop = {0, 1, 0};
    m_Emitter.ChannelCount = 2;
    m_Emitter.ChannelRadius = 1.0f;
    m_Emitter.CurveDistanceScaler = 1.0f;
    m_Emitter.DopplerScaler = 1.0f;
    // The settings point into this object's own arrays, where the 3D calculation writes its
    // results.
    m_DSPSettings.pMatrixCoefficients = m_fMatrixCoefficients;
    m_DSPSettings.pDelayTimes = m_fDelayTimes;
    m_DSPSettings.SrcChannelCount = 2;
    // The destination count follows the real output, as the speaker mask
    // XACT3DInitialize takes from the same final mix does.
    WAVEFORMATEXTENSIBLE mix{};
    // The calculation fills one coefficient per source and destination pair, so 2 source channels
    // and 6 outputs take 12. The upper limit keeps that number bounded.
    if (FAILED(m_pXACTEngine->GetFinalMixFormat(&mix)) || mix.Format.nChannels < 1 ||
        mix.Format.nChannels > kMaxOutputChannels)
        return;
    m_DSPSettings.DstChannelCount = mix.Format.nChannels;

    if (FAILED(XACT3DInitialize(m_pXACTEngine, m_X3DInstance)))
        return;
    // Ready means that the engine and 3D set-up work, not that banks are loaded. It is set before
    // the banks so that volumes still apply without them; playing a cue tests m_pSoundBank as
    // well.
    m_bXACTReady = true;

    // Without either bank nothing plays: cue operations then do nothing.
    DWORD size = 0;
    // An in-memory wave bank plays straight from this buffer, so the buffer must outlive the bank.
    // CleanupAudio frees it after the engine has shut down.
    m_pWaveBankData = ReadWholeFile(L"Engine/audio/game.xwb", &size, std::malloc, std::free);
    hr = m_pWaveBankData ? m_pXACTEngine->CreateInMemoryWaveBank(m_pWaveBankData, size, 0, 0, &m_pWaveBank)
                         : E_FAIL;
    if (FAILED(hr))
    {
        LogBankFailure("Engine/audio/game.xwb", m_pWaveBankData != nullptr, hr);
        m_pWaveBank = nullptr;
        return;
    }
    m_pSoundBankData = ReadWholeFile(L"Engine/audio/game.xsb", &size, std::malloc, std::free);
    hr = m_pSoundBankData ? m_pXACTEngine->CreateSoundBank(m_pSoundBankData, size, 0, 0, &m_pSoundBank)
                          : E_FAIL;
    if (FAILED(hr))
    {
        LogBankFailure("Engine/audio/game.xsb", m_pSoundBankData != nullptr, hr);
        m_pSoundBank = nullptr;
        return;
    }

    // Without the persist flag the registration would end after the first notification. The cue
    // index must be set to the invalid value, because the 0 from initialization is a real cue.
    XACT_NOTIFICATION_DESCRIPTION desc{};
    desc.type = XACTNOTIFICATIONTYPE_CUESTOP;
    desc.flags = XACT_FLAG_NOTIFICATION_PERSIST;
    desc.cueIndex = XACTINDEX_INVALID;
    m_pXACTEngine->RegisterNotification(&desc);
}

void CAudio::CleanupAudio()
{
    // The streams were built on m_pXAudio2, so they go before the mastering voice and the engine.
    // Each pointer is cleared once released, which lets a second call find nothing to do.
    for (int i = 0; i < m_Streams.getSize(); ++i)
        delete m_Streams[i];
    m_Streams.removeAll();

    if (m_pMasteringVoice)
    {
        m_pMasteringVoice->DestroyVoice();
        m_pMasteringVoice = nullptr;
    }
    if (m_pXAudio2)
    {
        m_pXAudio2->Release();
        m_pXAudio2 = nullptr;
    }

    // XACT may exist without being ready (settings or 3D set-up failed):
    // it is released either way.
    if (m_bXACTReady)
        StopAudio();
    if (m_pXACTEngine)
    {
        // ShutDown also destroys the banks, which is why their pointers are merely cleared below
        // and their memory is freed only afterwards.
        m_pXACTEngine->ShutDown();
        m_pXACTEngine->Release();
        m_pXACTEngine = nullptr;
    }
    m_pWaveBank = nullptr;
    m_pSoundBank = nullptr;
    std::free(m_pSoundBankData);
    m_pSoundBankData = nullptr;
    std::free(m_pWaveBankData);
    m_pWaveBankData = nullptr;
    m_bXACTReady = false;
}

void CAudio::PlayAudioCue(short cue)
{
    // The cast restores the unsigned index: XACTINDEX_INVALID, 0xFFFF, travels as -1 in a short
    // and becomes 0xFFFF again here.
    if (m_bXACTReady && m_pSoundBank)
        m_pSoundBank->Play(static_cast<XACTINDEX>(cue), 0, 0, nullptr);
}

void CAudio::StopAudioCue(short cue)
{
    if (m_pSoundBank)
        m_pSoundBank->Stop(static_cast<XACTINDEX>(cue), XACT_FLAG_SOUNDBANK_STOP_IMMEDIATE);
}

short CAudio::GetCueIndex(const char* name)
{
    // Gives the same invalid index for a missing bank or null name as XACT gives for an unknown
    // cue, so callers have one value to test.
    if (!m_pSoundBank || !name)
        return static_cast<short>(XACTINDEX_INVALID);
    return static_cast<short>(m_pSoundBank->GetCueIndex(name));
}

void CAudio::SetMusicVolume(float volume)
{
    // The streams follow the mastering voice whenever XAudio2 runs, with or
    // without XACT.
    if (m_pMasteringVoice)
        m_pMasteringVoice->SetVolume(volume, XAUDIO2_COMMIT_NOW);
    // Music can also be played as XACT cues, which do not pass through the mastering voice above,
    // so their category is set separately.
    if (m_bXACTReady && m_pXACTEngine)
        m_pXACTEngine->SetVolume(m_pXACTEngine->GetCategory("Music"), volume);
}

void CAudio::SetSoundFxVolume(float volume)
{
    if (m_bXACTReady && m_pXACTEngine)
        m_pXACTEngine->SetVolume(m_pXACTEngine->GetCategory("FX"), volume);
}

int CAudio::PlayOgg(const char* file)
{
    if (!m_pXAudio2 || !m_pMasteringVoice)
        return -1;
    auto* stream = new (std::nothrow) CXAudioOgg(m_pXAudio2, file);
    if (!stream)
        return -1;
    // The list owns the stream from here on. Adding it before Start means that a failed add never
    // has to stop a stream already playing.
    if (FAILED(m_Streams.add(stream)))
    {
        delete stream;
        return -1;
    }
    stream->Start();
    // The handle is the stream's position in the list, so the first one gets 0; -1 marks failure.
    return m_Streams.getSize() - 1;
}

void CAudio::StopOgg(int stream)
{
    // The range test also takes in the -1 of a failed PlayOgg, so callers may pass it on
    // unchecked.
    if (stream < 0 || stream >= m_Streams.getSize())
        return;
    // The list holds only the pointer, so the stream is deleted before its entry is removed.
    delete m_Streams[stream];
    m_Streams.removeAt(stream);
}

bool CAudio::IsPlayingOgg(int stream)
{
    if (stream < 0 || stream >= m_Streams.getSize())
        return false;
    // A stream that has finished is not removed by asking, so the handles keep their meaning.
    return m_Streams[stream]->IsPlaying();
}
