#include "al_device.h"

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
        attrs[n++] = ALC_STEREO_SOFT;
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
    attrs[n++] = ALC_HRTF_SOFT;
    attrs[n++] = ALC_FALSE;
    // Cues play each channel of a wave through two sources; ask for room.
    attrs[n++] = ALC_MONO_SOURCES;
    attrs[n++] = 16;
    attrs[n++] = ALC_STEREO_SOURCES;
    attrs[n++] = 240;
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
        LogPrintf(LogLevel::Info, "OpenAL Soft, device: %s%s", s.loopback ? "loopback " : "",
                  name ? name : "?");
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

bool SelectLoopback(int sampleRate)
{
    std::lock_guard<std::recursive_mutex> lock(LayerLock());
    DeviceState& s = State();
    if (s.device || sampleRate <= 0)
        return false;
    s.loopbackWanted = true;
    s.loopbackRate = sampleRate;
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
        s.render(s.device, out + done * 2, static_cast<ALCsizei>(n));
        done += n;
        PumpClientsLocked();
    }
    return true;
}

} // namespace xaudio

bool XAudioUseLoopbackDevice(int sampleRate)
{
    return xaudio::SelectLoopback(sampleRate);
}

bool XAudioRenderSamples(float* out, size_t frames)
{
    return xaudio::RenderLoopback(out, frames);
}
