// The XACT engine: global settings, categories and variables, wave and
// sound banks, cue bookkeeping and cue-stop notifications. Every call is
// made from the caller's threads under the engine lock; cues touch OpenAL
// only, never the layer's audio thread, so notifications are raised by
// DoWork and delivered from it with the engine lock released.
#include "al_device.h"
#include "comobject.h"
#include "logging.h"
#include "objbase.h"
#include "xact_internal.h"

#include <AL/alext.h>

#include <algorithm>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace xaudio
{

// Turns parsed settings, sound banks and waves into shared state that cues look up by name, and
// moves stopped cues from notification to deletion. Initialize must succeed before banks can be
// made; a cue then finds its wave, category, curves and variables here through EngineAccess. When
// a cue stops, CueStopped queues matching notifications, and the next DoWork delivers them and
// afterwards deletes finished fire-and-forget cues. Code needing both locks takes m_lock first and
// LayerLock second. ShutDown deletes the cues and banks still listed, so pointers a caller kept to
// them die with it.
class Engine final : public TComObject<IXACT3Engine>
{
  public:
    HRESULT GetFinalMixFormat(WAVEFORMATEXTENSIBLE* f) override
    {
        if (!f)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!m_initialized)
            return XACTENGINE_E_NOTINITIALIZED;
        // Clearing the whole structure first leaves no stale caller bytes in fields that are not
        // set below.
        std::memset(f, 0, sizeof *f);
        // The output's own layout: X3DAudio's speaker mask and the
        // destination count of every cue matrix follow it.
        const WORD channels = static_cast<WORD>(DeviceChannels());
        f->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        f->Format.nChannels = channels;
        f->Format.nSamplesPerSec = static_cast<DWORD>(DeviceSampleRate());
        f->Format.wBitsPerSample = 32;
        // Four bytes per 32-bit sample: a stereo output at 48000 Hz gives a block of 8 bytes and
        // 384000 bytes per second; six channels give a block of 24.
        f->Format.nBlockAlign = static_cast<WORD>(4 * channels);
        f->Format.nAvgBytesPerSec = f->Format.nSamplesPerSec * f->Format.nBlockAlign;
        // Counts only the bytes that follow the basic WAVEFORMATEX, as the extensible format
        // requires.
        f->Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
        f->Samples.wValidBitsPerSample = 32;
        f->dwChannelMask = DeviceSpeakerMask();
        // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
        f->SubFormat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
        return S_OK;
    }

    HRESULT Initialize(const XACT_RUNTIME_PARAMETERS* p) override
    {
        if (!p)
            return E_POINTER;
        // Whatever happens, a buffer handed over with MANAGEDATA is ours.
        void* managed = (p->globalSettingsFlags & XACT_FLAG_GLOBAL_SETTINGS_MANAGEDATA)
                            ? p->pGlobalSettingsBuffer
                            : nullptr;
        // All checks and parsing sit in the helper so that its many early returns share the single
        // free below. The buffer must outlive this call because the settings are parsed from it.
        // It is freed on failure too, even when the engine was already initialized, so the caller
        // must not touch it afterwards.
        const HRESULT hr = InitializeChecked(p);
        CoTaskMemFree(managed);
        return hr;
    }

    // Empties the engine's lists under the lock, then destroys what they held. Calling it again,
    // or before Initialize, does nothing and succeeds, so the device is released once per
    // successful Initialize.
    HRESULT ShutDown() override
    {
        std::vector<Cue*> cues;
        std::vector<WaveBank*> waveBanks;
        std::vector<SoundBank*> soundBanks;
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            if (!m_initialized)
                return S_OK;
            // Swapping leaves the members empty at once, so a later Initialize starts with no cues
            // or banks.
            cues.swap(m_cues);
            waveBanks.swap(m_waveBanks);
            soundBanks.swap(m_soundBanks);
            // Queued notifications hold raw cue and bank pointers that are about to die, so they
            // are dropped undelivered.
            m_pending.clear();
            m_registrations.clear();
            std::lock_guard<std::recursive_mutex> al(LayerLock());
            // Cues go before wave banks: OpenAL refuses to delete a buffer still attached to a
            // source, and StopNow deletes the sources. Passing false raises no notification.
            // FreeSelf is used rather than Destroy because the cues are already out of m_cues and
            // need no CueFreed bookkeeping.
            for (Cue* c : cues)
            {
                c->StopNow(false);
                c->FreeSelf();
            }
            for (WaveBank* w : waveBanks)
                delete w;
            m_initialized = false;
        }
        // A cue points at its definition inside its sound bank, so the banks outlive the cues.
        for (SoundBank* s : soundBanks)
            delete s;
        // Comes last because deleting sources and buffers above still needs the OpenAL device.
        ReleaseDevice();
        return S_OK;
    }

    // Has three phases: advance the cues under the lock, call back without it, then lock again to
    // delete finished cues. Releases and the natural end of unlooped waves are noticed only here,
    // so the caller has to keep calling it.
    HRESULT DoWork() override
    {
        std::vector<XACT_NOTIFICATION> deliver;
        XACT_NOTIFICATION_CALLBACK callback = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            if (!m_initialized)
                return XACTENGINE_E_NOTINITIALIZED;
            // One clock reading serves the whole pass, so cues released at the same moment with
            // the same release time fade in step.
            const double now = DeviceClockSeconds();
            const std::vector<Cue*> cues = m_cues;
            for (Cue* c : cues)
                c->Work(now);
            // Takes the stops just raised by Work as well as those queued by Stop calls since the
            // last pass. Anything a callback queues lands in the emptied m_pending and waits for
            // the next DoWork. Without a callback the batch is discarded.
            deliver.swap(m_pending);
            callback = m_callback;
        }
        if (callback)
            for (const XACT_NOTIFICATION& n : deliver)
                callback(&n);
        // Fire-and-forget cues go once their stop has been told.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // The list is read afresh because callbacks and other threads may have changed it while
        // the lock was free; after a ShutDown from a callback it is simply empty. A cue the caller
        // holds a pointer to is not fire-and-forget and stays until it is destroyed.
        for (size_t i = 0; i < m_cues.size();)
        {
            Cue* c = m_cues[i];
            if (c->FireAndForget() && c->State() == XACT_CUESTATE_STOPPED)
            {
                // Erasing moves the next cue into slot i, so i advances only when nothing was
                // removed.
                m_cues.erase(m_cues.begin() + static_cast<std::ptrdiff_t>(i));
                c->FreeSelf();
            }
            else
                ++i;
        }
        return S_OK;
    }

    HRESULT CreateSoundBank(const void* buffer, DWORD size, DWORD flags, DWORD alloc,
                            IXACT3SoundBank** pp) override
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        if (!buffer || size == 0 || flags != 0 || alloc != 0)
            return E_INVALIDARG;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!m_initialized)
            return XACTENGINE_E_NOTINITIALIZED;
        std::vector<CueDef> cues;
        // Waves are not checked here. A cue's wave is looked up when the cue is prepared or
        // played, so the wave bank may be loaded after the sound bank.
        if (!ReadSoundBank(buffer, size, cues))
            return XACTENGINE_E_INVALIDDATA;
        // Names the global settings do not know (the settings file may be
        // missing altogether) are warned about and left out: such a cue
        // plays in "Default" without that curve.
        for (CueDef& c : cues)
        {
            if (!c.category.empty() && FindCategory(c.category) == XACTCATEGORY_INVALID)
            {
                LogPrintf(LogLevel::Warning,
                          "XACT: sound bank: cue \"%s\": no category \"%s\"; it plays in Default",
                          c.name.c_str(), c.category.c_str());
                // CategoryVolume reads an empty category as "Default", which is how the cue ends
                // up there.
                c.category.clear();
            }
            for (size_t k = 0; k < c.curves.size();)
                if (!FindCurve(c.curves[k]))
                {
                    LogPrintf(LogLevel::Warning, "XACT: sound bank: cue \"%s\": no curve \"%s\"; left out",
                              c.name.c_str(), c.curves[k].c_str());
                    c.curves.erase(c.curves.begin() + static_cast<std::ptrdiff_t>(k));
                }
                else
                    ++k;
        }
        // Names must be unique because GetCueIndex returns the first match, which would leave a
        // second cue of that name unreachable by name.
        for (size_t i = 0; i < cues.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (cues[j].name == cues[i].name)
                {
                    LogPrintf(LogLevel::Error, "XACT: sound bank: cue \"%s\" is defined twice",
                              cues[i].name.c_str());
                    return XACTENGINE_E_INVALIDDATA;
                }
        // Cue indices are positions in this list, and XACTINDEX_INVALID is reserved for "no such
        // cue", so no position may reach it.
        if (cues.size() >= XACTINDEX_INVALID)
            return XACTENGINE_E_INVALIDDATA;
        auto* bank = new (std::nothrow) SoundBank(this, std::move(cues));
        if (!bank)
            return E_OUTOFMEMORY;
        m_soundBanks.push_back(bank);
        *pp = bank;
        return S_OK;
    }

    HRESULT CreateInMemoryWaveBank(const void* buffer, DWORD size, DWORD flags, DWORD alloc,
                                   IXACT3WaveBank** pp) override
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        if (!buffer || size == 0 || flags != 0 || alloc != 0)
            return E_INVALIDARG;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!m_initialized)
            return XACTENGINE_E_NOTINITIALIZED;
        std::vector<WaveDef> defs;
        if (!ReadWaveBank(buffer, size, defs))
            return XACTENGINE_E_INVALIDDATA;
        // The bank joins m_waveBanks only after its waves are loaded. FindWave hands out pointers
        // into the waves vector, and the growth during loading would invalidate them.
        auto* bank = new (std::nothrow) WaveBank();
        if (!bank)
            return E_OUTOFMEMORY;
        std::lock_guard<std::recursive_mutex> al(LayerLock());
        for (const WaveDef& d : defs)
        {
            // A wave that cannot be loaded is left out (logged); cues that
            // use it fail to prepare.
            Pcm16 pcm;
            if (!LoadWaveFile(d.file.c_str(), pcm))
                continue;
            Wave w;
            w.name = d.name;
            w.channels = pcm.channels;
            w.outputs = DeviceChannels();
            w.rate = pcm.rate;
            // Samples are interleaved, so 2000 samples of a stereo file make 1000 frames.
            w.frames = pcm.samples.size() / static_cast<size_t>(pcm.channels);
            const size_t outs = static_cast<size_t>(w.outputs);
            // One buffer for each pair of wave channel and output: a stereo wave on a stereo
            // output takes 4, a mono wave on six outputs takes 6.
            w.buffers.assign(static_cast<size_t>(pcm.channels) * outs, 0);
            // Clears any earlier error, so the check after alGenBuffers reports on that call
            // alone.
            alGetError();
            alGenBuffers(static_cast<ALsizei>(w.buffers.size()), w.buffers.data());
            if (alGetError() != AL_NO_ERROR)
            {
                LogPrintf(LogLevel::Error, "XACT: wave %s: no OpenAL buffer left", d.name.c_str());
                continue;
            }
            // Each buffer has the full output layout, with one wave channel on one output and
            // silence on the rest. A mono wave of 100 frames on stereo needs 200 samples, or 400
            // bytes, per buffer.
            std::vector<int16_t> split(w.frames * outs);
            for (int s = 0; s < pcm.channels; ++s)
                for (size_t out = 0; out < outs; ++out)
                {
                    // The scratch vector is reused, so the samples written for the previous output
                    // must be wiped or they would sound on that output too.
                    std::fill(split.begin(), split.end(), int16_t{0});
                    for (size_t i = 0; i < w.frames; ++i)
                        split[i * outs + out] =
                            pcm.samples[i * static_cast<size_t>(pcm.channels) + static_cast<size_t>(s)];
                    // The order s * outs + out must match the source index in Cue::ApplyLevels, or
                    // matrix gains would reach the wrong pair. On stereo, wave channel 1 to output
                    // 0 is buffer 2. alBufferData copies the samples, which lets the next pass
                    // overwrite them.
                    alBufferData(w.buffers[static_cast<size_t>(s) * outs + out], DeviceFormat16(), split.data(),
                                 static_cast<ALsizei>(split.size() * 2), w.rate);
                }
            bank->waves.push_back(std::move(w));
        }
        // The bank is kept and S_OK returned even if some or all of its waves were left out.
        m_waveBanks.push_back(bank);
        *pp = bank;
        return S_OK;
    }

    HRESULT RegisterNotification(const XACT_NOTIFICATION_DESCRIPTION* d) override
    {
        if (!d)
            return E_POINTER;
        // Only cue-stop notifications exist here.
        if (d->type != XACTNOTIFICATIONTYPE_CUESTOP || d->pWaveBank ||
            (d->flags & ~XACT_FLAG_NOTIFICATION_PERSIST) != 0)
            return E_INVALIDARG;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!m_initialized)
            return XACTENGINE_E_NOTINITIALIZED;
        // Stored by value, with no check for duplicates: registering the same description twice
        // yields two notifications for one stop.
        m_registrations.push_back(*d);
        return S_OK;
    }

    XACTCATEGORY GetCategory(const char* name) override
    {
        // There is no initialized check: before the first Initialize the settings are empty, so
        // any name gives XACTCATEGORY_INVALID.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        return name ? FindCategory(name) : XACTCATEGORY_INVALID;
    }

    HRESULT SetVolume(XACTCATEGORY category, XACTVOLUME volume) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!m_initialized)
            return XACTENGINE_E_NOTINITIALIZED;
        if (category >= m_settings.categories.size())
            return XACTENGINE_E_INVALIDCATEGORY;
        // Written as a negated comparison so that NaN, which fails every comparison, is refused as
        // well.
        if (!(volume >= 0.0f) || volume > 1e4f)
            return E_INVALIDARG;
        m_settings.categories[category].volume = volume;
        // ApplyLevels does not take the layer lock itself, so it is held here across the loop.
        // Cues without sources return from it at once and pick up the new volume when they play.
        std::lock_guard<std::recursive_mutex> al(LayerLock());
        for (Cue* c : m_cues)
            c->ApplyLevels();
        return S_OK;
    }

    XACTVARIABLEINDEX GetGlobalVariableIndex(const char* name) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!name)
            return XACTVARIABLEINDEX_INVALID;
        for (size_t i = 0; i < m_settings.globals.size(); ++i)
            if (m_settings.globals[i].name == name)
                return static_cast<XACTVARIABLEINDEX>(i);
        return XACTVARIABLEINDEX_INVALID;
    }

    HRESULT SetGlobalVariable(XACTVARIABLEINDEX index, XACTVARIABLEVALUE value) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // Initialize keeps the number of globals below XACTVARIABLEINDEX_INVALID, so an index from
        // a failed name lookup is refused here.
        if (index >= m_globalValues.size())
            return XACTENGINE_E_INVALIDVARIABLEINDEX;
        const VariableDef& d = m_settings.globals[index];
        // Out-of-range values are clamped rather than refused: with the built-in limits, setting
        // "SpeedOfSound" to -5 stores 0 and still returns S_OK.
        m_globalValues[index] = value < d.minimum ? d.minimum : (value > d.maximum ? d.maximum : value);
        std::lock_guard<std::recursive_mutex> al(LayerLock());
        for (Cue* c : m_cues)
            c->ApplyLevels();
        return S_OK;
    }

    HRESULT GetGlobalVariable(XACTVARIABLEINDEX index, XACTVARIABLEVALUE* value) override
    {
        if (!value)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (index >= m_globalValues.size())
            return XACTENGINE_E_INVALIDVARIABLEINDEX;
        *value = m_globalValues[index];
        return S_OK;
    }

    // --- EngineAccess ---
    std::recursive_mutex& LockRef() { return m_lock; }
    // Searches banks in creation order, so when two banks have a wave of the same name the earlier
    // bank wins. Cues keep the returned pointer, so a bank's waves must not move while cues use
    // them.
    const Wave* FindWave(const std::string& name) const
    {
        for (const WaveBank* b : m_waveBanks)
            for (const Wave& w : b->waves)
                if (w.name == name)
                    return &w;
        return nullptr;
    }
    const GlobalSettings& Settings() const { return m_settings; }
    // Only the cue's own category counts: there is no parent category, so the volume of "Global"
    // affects just the cues assigned to it. A name that is not found plays at full volume.
    float CategoryVolume(const std::string& name) const
    {
        const XACTCATEGORY c = FindCategory(name.empty() ? "Default" : name);
        return c == XACTCATEGORY_INVALID ? 1.0f : m_settings.categories[c].volume;
    }
    // Cue::ApplyLevels asks here only after the cue's own variables had no such name, so a cue
    // variable hides a global of the same name. The flag tells a missing variable from one whose
    // value is 0.
    float GlobalValue(const std::string& name, bool* found) const
    {
        for (size_t i = 0; i < m_settings.globals.size(); ++i)
            if (m_settings.globals[i].name == name)
            {
                *found = true;
                return m_globalValues[i];
            }
        *found = false;
        return 0.0f;
    }
    void AddCue(Cue* c) { m_cues.push_back(c); }
    // Called with the engine lock held, from StopNow. It only queues, since running the callback
    // here would call user code under the lock. Each matching registration adds its own
    // notification with its own context.
    void CueStopped(Cue* cue)
    {
        for (size_t i = 0; i < m_registrations.size();)
        {
            const XACT_NOTIFICATION_DESCRIPTION& r = m_registrations[i];
            // A null bank or cue, or XACTINDEX_INVALID as the index, matches anything; the fields
            // that are set must all match.
            const bool match = (!r.pSoundBank || r.pSoundBank == cue->Bank()) &&
                               (r.cueIndex == XACTINDEX_INVALID || r.cueIndex == cue->Index()) &&
                               (!r.pCue || r.pCue == cue);
            if (!match)
            {
                ++i;
                continue;
            }
            XACT_NOTIFICATION n{};
            n.type = XACTNOTIFICATIONTYPE_CUESTOP;
            // Device clock time in milliseconds at the moment of the stop, not of delivery: 2.5 s
            // becomes 2500.
            n.timeStamp = static_cast<LONG>(DeviceClockSeconds() * 1000.0);
            n.pvContext = r.pvContext;
            n.cue.cueIndex = cue->Index();
            n.cue.pSoundBank = cue->Bank();
            n.cue.pCue = cue;
            m_pending.push_back(n);
            // A registration without the persist flag is used up by its first match; erasing it
            // brings the next one to slot i, so i stays.
            if (r.flags & XACT_FLAG_NOTIFICATION_PERSIST)
                ++i;
            else
                m_registrations.erase(m_registrations.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    // Cue::Destroy calls this under the engine lock just before the cue deletes itself. AddCue
    // lists a cue once, so the search ends at the first hit.
    void CueFreed(Cue* cue)
    {
        for (size_t i = 0; i < m_cues.size(); ++i)
            if (m_cues[i] == cue)
            {
                m_cues.erase(m_cues.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        // A notification still pending for it would carry a dead pointer.
        for (size_t i = 0; i < m_pending.size();)
            if (m_pending[i].cue.pCue == cue)
                m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
    }
    const std::vector<Cue*>& Cues() const { return m_cues; }
    // Cues keep the returned pointer into m_settings.curves, so that vector must not change while
    // cues exist; only InitializeChecked replaces it, and it refuses to run on an initialized
    // engine.
    const RpcCurve* FindCurve(const std::string& name) const
    {
        for (const RpcCurve& c : m_settings.curves)
            if (c.name == name)
                return &c;
        return nullptr;
    }

  private:
    // Private, so outside code cannot delete the engine directly and has to go through Release.
    ~Engine() override = default;
    // The last Release shuts the engine down first, as XACT does.
    void OnFinalRelease() override
    {
        ShutDown();
        delete this;
    }

    XACTCATEGORY FindCategory(const std::string& name) const
    {
        for (size_t i = 0; i < m_settings.categories.size(); ++i)
            if (m_settings.categories[i].name == name)
                return static_cast<XACTCATEGORY>(i);
        return XACTCATEGORY_INVALID;
    }

    // Builds the new settings in a local and acquires the device as the last step that reports
    // failure. An early return therefore leaves the members untouched and no device to release.
    HRESULT InitializeChecked(const XACT_RUNTIME_PARAMETERS* p)
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_initialized)
            return XACTENGINE_E_ALREADYINITIALIZED;
        if (p->fileIOCallbacks || p->pRendererID || p->pXAudio2 || p->pMasteringVoice ||
            p->globalSettingsAllocAttributes != 0 ||
            (p->globalSettingsFlags & ~XACT_FLAG_GLOBAL_SETTINGS_MANAGEDATA))
            return E_INVALIDARG;

        // Built in, as XACT has them: the categories "Global" and "Default",
        // the global "SpeedOfSound" and the 3D cue variables. The settings
        // text may add to them or redefine their values.
        GlobalSettings s;
        s.categories = {{"Global", 1.0f}, {"Default", 1.0f}};
        s.globals = {{"SpeedOfSound", 343.5f, 0.0f, 1e6f}};
        s.cueVariables = {{"Distance", 0.0f, 0.0f, 1e6f},
                          {"DopplerPitchScalar", 1.0f, 0.0f, 4.0f},
                          {"OrientationAngle", 0.0f, -180.0f, 180.0f}};
        if (p->pGlobalSettingsBuffer && p->globalSettingsBufferSize > 0)
        {
            GlobalSettings read;
            if (!ReadGlobalSettings(p->pGlobalSettingsBuffer, p->globalSettingsBufferSize, read))
                return XACTENGINE_E_INVALIDDATA;
            // Merges by name. A known name is overwritten in place and keeps its index; a new one
            // is appended. Redefining "Default" with volume 0.5 leaves it at index 1, and a first
            // new category "Music" gets index 2. If the text repeats a name, the later entry wins.
            auto merge = [](auto& into, const auto& from)
            {
                for (const auto& item : from)
                {
                    bool replaced = false;
                    for (auto& existing : into)
                        if (existing.name == item.name)
                        {
                            existing = item;
                            replaced = true;
                        }
                    if (!replaced)
                        into.push_back(item);
                }
            };
            merge(s.categories, read.categories);
            merge(s.globals, read.globals);
            merge(s.cueVariables, read.cueVariables);
            merge(s.curves, read.curves);
        }
        // Indices are positions in these lists, so each list must stay short enough that no
        // position equals the reserved invalid value.
        if (s.categories.size() >= XACTCATEGORY_INVALID || s.globals.size() >= XACTVARIABLEINDEX_INVALID ||
            s.cueVariables.size() >= XACTVARIABLEINDEX_INVALID)
            return XACTENGINE_E_INVALIDDATA;
        if (!AcquireDevice())
            return XAUDIO2_E_DEVICE_INVALIDATED;
        m_settings = std::move(s);
        // Rebuilt from the initial values, so values set before an earlier ShutDown do not carry
        // over.
        m_globalValues.clear();
        for (const VariableDef& v : m_settings.globals)
            m_globalValues.push_back(v.initial);
        m_callback = p->fnNotificationCallback;
        m_initialized = true;
        return S_OK;
    }

    // Guards the members below and the cues' state. It is recursive because calls nest:
    // SoundBank::Play holds it while Cue::Play, and Cue::Destroy on failure, take it again.
    std::recursive_mutex m_lock;
    bool m_initialized = false;
    GlobalSettings m_settings;
    // Current values, parallel to m_settings.globals: the same index must name the same variable
    // in both.
    std::vector<float> m_globalValues;
    XACT_NOTIFICATION_CALLBACK m_callback = nullptr;
    std::vector<XACT_NOTIFICATION_DESCRIPTION> m_registrations;
    // Filled by CueStopped and emptied by DoWork; CueFreed removes the entries of a destroyed cue.
    std::vector<XACT_NOTIFICATION> m_pending;
    std::vector<WaveBank*> m_waveBanks;
    std::vector<SoundBank*> m_soundBanks;
    std::vector<Cue*> m_cues;
};

// The buffers must no longer be attached to any source, so cues playing these waves have to be
// stopped first. ShutDown does so and holds the layer lock around the deletion.
WaveBank::~WaveBank()
{
    for (Wave& w : waves)
        if (!w.buffers.empty())
            alDeleteBuffers(static_cast<ALsizei>(w.buffers.size()), w.buffers.data());
}

// Engine is defined in this source file alone, so cues and sound banks reach it through these
// forwarders. Apart from handing out the lock here, they do no locking: callers hold it while
// calling the others and while using the references or pointers returned.
std::recursive_mutex& EngineAccess::Lock(Engine* e)
{
    return e->LockRef();
}
const Wave* EngineAccess::FindWave(Engine* e, const std::string& name)
{
    return e->FindWave(name);
}
const GlobalSettings& EngineAccess::Settings(Engine* e)
{
    return e->Settings();
}
float EngineAccess::CategoryVolume(Engine* e, const std::string& c)
{
    return e->CategoryVolume(c);
}
float EngineAccess::GlobalValue(Engine* e, const std::string& n, bool* f)
{
    return e->GlobalValue(n, f);
}
void EngineAccess::AddCue(Engine* e, Cue* c)
{
    e->AddCue(c);
}
void EngineAccess::CueStopped(Engine* e, Cue* c)
{
    e->CueStopped(c);
}
void EngineAccess::CueFreed(Engine* e, Cue* c)
{
    e->CueFreed(c);
}
const RpcCurve* EngineAccess::FindCurve(Engine* e, const std::string& n)
{
    return e->FindCurve(n);
}
// Returns the live list, not a copy. SoundBank::Stop copies it before stopping cues, so its loop
// does not depend on the list staying unchanged.
const std::vector<Cue*>& EngineAccess::Cues(Engine* e)
{
    return e->Cues();
}

} // namespace xaudio

// Creates an engine that is not yet initialized: no device is opened and banks cannot be made
// until Initialize succeeds. On failure the caller's pointer is left null, unless the pointer
// argument itself was null.
HRESULT XACT3CreateEngine(DWORD flags, IXACT3Engine** ppEngine)
{
    if (!ppEngine)
        return E_POINTER;
    *ppEngine = nullptr;
    // Audition and debug mode are accepted but change nothing in the engine created; any other
    // flag is refused.
    if (flags & ~static_cast<DWORD>(XACT_FLAG_API_AUDITION_MODE | XACT_FLAG_API_DEBUG_MODE))
        return E_INVALIDARG;
    if (flags & XACT_FLAG_API_AUDITION_MODE)
        LogPrintf(LogLevel::Info, "XACT: audition mode requested; there is no authoring tool to connect to");
    auto* e = new (std::nothrow) xaudio::Engine();
    if (!e)
        return E_OUTOFMEMORY;
    *ppEngine = e;
    return S_OK;
}
