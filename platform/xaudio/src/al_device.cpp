#include "al_device.h"

#include "audiodefs.h"
#include "logging.h"
#include "xaudio_device.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

namespace xaudio
{
namespace
{

// How often the audio thread hands back ended buffers. A 64 KiB stereo
// buffer lasts 370 ms, so this is far inside any queue's slack.
constexpr auto kPumpInterval = std::chrono::milliseconds(4);

struct DeviceState
{
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    int users = 0;
    int sampleRate = 44100;
    bool loopbackWanted = false;
    int loopbackRate = 44100;
    int loopbackChannels = 2;
    int channels = 2;
    bool loopback = false;
    bool logged = false;
    LPALCRENDERSAMPLESSOFT render = nullptr;
    LPALCGETINTEGER64VSOFT getInteger64 = nullptr;
    std::vector<AudioClient*> clients;
    std::thread thread;
    std::mutex threadMutex;
    std::condition_variable threadWake;
    bool threadQuit = false;
};

DeviceState& State()
{
    static DeviceState state;
    return state;
}

void PumpClientsLocked()
{
    DeviceState& s = State();
    // Pump may add or remove clients (a callback destroying nothing is the
    // contract, but a voice may be made); iterate over a copy.
    std::vector<AudioClient*> clients = s.clients;
    for (AudioClient* c : clients)
    {
        bool stillThere = false;
        for (AudioClient* d : s.clients)
            stillThere = stillThere || d == c;
        if (stillThere)
            c->Pump();
    }
}

void ThreadMain()
{
    DeviceState& s = State();
    std::unique_lock<std::mutex> wait(s.threadMutex);
    while (!s.threadQuit)
    {
        wait.unlock();
        {
            std::lock_guard<std::recursive_mutex> lock(LayerLock());
            PumpClientsLocked();
        }
        wait.lock();
        s.threadWake.wait_for(wait, kPumpInterval, [&] { return s.threadQuit; });
    }
}

bool OpenLocked()
{
    DeviceState& s = State();
    ALCint attrs[16];
    int n = 0;
    if (s.loopbackWanted)
    {
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        s.render =
            reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!open || !s.render)
        {
            LogPrintf(LogLevel::Error, "XAudio: OpenAL Soft has no loopback device");
            return false;
        }
        s.device = open(nullptr);
        attrs[n++] = ALC_FORMAT_CHANNELS_SOFT;
        attrs[n++] = s.loopbackChannels == 1   ? ALC_MONO_SOFT
                     : s.loopbackChannels == 6 ? ALC_5POINT1_SOFT
                                               : ALC_STEREO_SOFT;
        attrs[n++] = ALC_FORMAT_TYPE_SOFT;
        attrs[n++] = ALC_FLOAT_SOFT;
        attrs[n++] = ALC_FREQUENCY;
        attrs[n++] = s.loopbackRate;
        s.loopback = true;
    }
    else
    {
        s.device = alcOpenDevice(nullptr);
        s.loopback = false;
    }
    if (!s.device)
    {
        LogPrintf(LogLevel::Error, "alcOpenDevice: no OpenAL device could be opened (set ALSOFT_DRIVERS)");
        return false;
    }
    // A playback device's layout is the backend's or the user's
    // configuration, and OpenAL Soft 1.19 neither reports it nor takes a
    // request for it; the one request that fixes it is HRTF's, which makes
    // the output stereo. The context is therefore made with HRTF asked for,
    // which confirms stereo, and then reset without HRTF (the output stays
    // stereo): every playback device of the layer mixes to stereo.
    const bool askStereo = !s.loopback;
    const int hrtfValue = n + 1;
    attrs[n++] = ALC_HRTF_SOFT;
    attrs[n++] = askStereo ? ALC_TRUE : ALC_FALSE;
    // Cues play each channel of a wave through one source per output
    // channel; ask for room.
    attrs[n++] = ALC_MONO_SOURCES;
    attrs[n++] = 256;
    attrs[n++] = ALC_STEREO_SOURCES;
    attrs[n++] = 768;
    attrs[n++] = 0;
    s.context = alcCreateContext(s.device, attrs);
    if (!s.context || !alcMakeContextCurrent(s.context))
    {
        LogPrintf(LogLevel::Error, "alcCreateContext: failed (0x%X)", alcGetError(s.device));
        if (s.context)
            alcDestroyContext(s.context);
        alcCloseDevice(s.device);
        s.context = nullptr;
        s.device = nullptr;
        return false;
    }
    s.channels = s.loopback ? s.loopbackChannels : 2;
    if (askStereo)
    {
        ALCint status = 0;
        alcGetIntegerv(s.device, ALC_HRTF_STATUS_SOFT, 1, &status);
        auto reset =
            reinterpret_cast<LPALCRESETDEVICESOFT>(alcGetProcAddress(s.device, "alcResetDeviceSOFT"));
        attrs[hrtfValue] = ALC_FALSE;
        if (status != ALC_HRTF_ENABLED_SOFT || !reset || !reset(s.device, attrs))
            LogPrintf(LogLevel::Warning,
                      "OpenAL Soft: the output could not be confirmed as stereo (HRTF status 0x%X); the "
                      "layer mixes for stereo",
                      status);
    }
    ALCint rate = 0;
    alcGetIntegerv(s.device, ALC_FREQUENCY, 1, &rate);
    s.sampleRate = rate > 0 ? rate : 44100;
    s.getInteger64 =
        reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(s.device, "alcGetInteger64vSOFT"));
    // The layer computes distance, panning and Doppler itself (X3DAudio and
    // the bank's curves); OpenAL only mixes and resamples.
    alDistanceModel(AL_NONE);
    alDopplerFactor(0.0f);
    if (!s.logged)
    {
        const ALCchar* name = alcGetString(s.device, ALC_DEVICE_SPECIFIER);
        LogPrintf(LogLevel::Info, "OpenAL Soft, device: %s%s, %d channel(s)", s.loopback ? "loopback " : "",
                  name ? name : "?", s.channels);
        s.logged = true;
    }
    return true;
}

void CloseLocked()
{
    DeviceState& s = State();
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(s.context);
    alcCloseDevice(s.device);
    s.context = nullptr;
    s.device = nullptr;
    s.loopback = false;
    s.loopbackWanted = false;
}

} // namespace

std::recursive_mutex& LayerLock()
{
    static std::recursive_mutex lock;
    return lock;
}

bool AcquireDevice()
{
    std::lock_guard<std::recursive_mutex> lock(LayerLock());
    DeviceState& s = State();
    if (s.users == 0)
    {
        if (!s.device && !OpenLocked())
            return false;
        if (!s.thread.joinable())
        {
            s.threadQuit = false;
            s.thread = std::thread(ThreadMain);
        }
    }
    ++s.users;
    return true;
}

// The audio thread is joined outside the layer lock (it takes the lock on
// each pass); the device is closed only if nobody acquired it meanwhile.
void ReleaseDevice()
{
    DeviceState& s = State();
    std::thread finished;
    {
        std::lock_guard<std::recursive_mutex> lock(LayerLock());
        if (s.users <= 0 || --s.users > 0)
            return;
        {
            std::lock_guard<std::mutex> g(s.threadMutex);
            s.threadQuit = true;
        }
        finished = std::move(s.thread);
    }
    s.threadWake.notify_all();
    if (finished.joinable())
        finished.join();
    std::lock_guard<std::recursive_mutex> lock(LayerLock());
    if (s.users == 0 && s.device && !s.thread.joinable())
        CloseLocked();
}

int DeviceSampleRate()
{
    return State().sampleRate;
}

int DeviceChannels()
{
    return State().channels;
}

unsigned DeviceSpeakerMask()
{
    const int c = State().channels;
    return c == 1 ? SPEAKER_MONO : c == 6 ? SPEAKER_5POINT1 : SPEAKER_STEREO;
}

int DeviceFormat16()
{
    const int c = State().channels;
    if (c == 1)
        return AL_FORMAT_MONO16;
    if (c == 6)
        return alGetEnumValue("AL_FORMAT_51CHN16");
    return AL_FORMAT_STEREO16;
}

double DeviceClockSeconds()
{
    std::lock_guard<std::recursive_mutex> lock(LayerLock());
    DeviceState& s = State();
    if (!s.device || !s.getInteger64)
        return 0.0;
    ALCint64SOFT ns = 0;
    s.getInteger64(s.device, ALC_DEVICE_CLOCK_SOFT, 1, &ns);
    return static_cast<double>(ns) * 1e-9;
}

void AddClient(AudioClient* client)
{
    std::lock_guard<std::recursive_mutex> lock(LayerLock());
    State().clients.push_back(client);
}

void RemoveClient(AudioClient* client)
{
    std::lock_guard<std::recursive_mutex> lock(LayerLock());
    auto& v = State().clients;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == client)
        {
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
}

bool SelectLoopback(int sampleRate, int channels)
{
    std::lock_guard<std::recursive_mutex> lock(LayerLock());
    DeviceState& s = State();
    if (s.device || sampleRate <= 0 || (channels != 1 && channels != 2 && channels != 6))
        return false;
    s.loopbackWanted = true;
    s.loopbackRate = sampleRate;
    s.loopbackChannels = channels;
    return true;
}

bool RenderLoopback(float* out, size_t frames)
{
    std::lock_guard<std::recursive_mutex> lock(LayerLock());
    DeviceState& s = State();
    if (!s.device || !s.loopback || !out)
        return false;
    // Rendered in slices so that streaming voices are refilled in between,
    // as a real device's mixer would see them.
    constexpr size_t kSlice = 1024;
    size_t done = 0;
    while (done < frames)
    {
        const size_t n = frames - done < kSlice ? frames - done : kSlice;
        s.render(s.device, out + done * static_cast<size_t>(s.channels), static_cast<ALCsizei>(n));
        done += n;
        PumpClientsLocked();
    }
    return true;
}

} // namespace xaudio

bool XAudioUseLoopbackDevice(int sampleRate)
{
    return xaudio::SelectLoopback(sampleRate, 2);
}

bool XAudioUseLoopbackDeviceLayout(int sampleRate, int channels)
{
    return xaudio::SelectLoopback(sampleRate, channels);
}

bool XAudioRenderSamples(float* out, size_t frames)
{
    return xaudio::RenderLoopback(out, frames);
}
