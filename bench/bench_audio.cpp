// The audio object's per-frame cost with 64 positional cues whose emitters
// move every frame (UpdatePose for each, then UpdateAudio: the positional
// work on every second frame, DoWork on each), over 10000 frames; and the
// CPU cost of streaming one Ogg Vorbis file as a music stream does it
// (64 KiB ov_read fills submitted to a source voice), per second of audio.
// Both run on OpenAL Soft's loopback device over banks and music made here.
#include "CAudio.h"
#include "audiogen.h"
#include "gamepath.h"
#include "objbase.h"
#include "xaudio2.h"
#include "xaudio_device.h"
#include "xaudio_ogg.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{

constexpr int kRate = 44100;
constexpr int kCues = 64;

void WriteText(const char* path, const char* text)
{
    std::ofstream(path) << text;
}

// A scratch game root with a bank of one looped engine cue and a music file.
std::string MakeRoot()
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "bench_audio_root";
    std::filesystem::create_directories(root / "engine/audio");
    std::filesystem::create_directories(root / "audio");
    SetGameRootA(root.string().c_str());
    const std::string dir = root.string();
    audiogen::WriteWav(dir + "/engine/audio/engine.wav", audiogen::EngineTone(110.0, 1.0, 0.5, 2, kRate));
    WriteText((dir + "/engine/audio/game.xgs").c_str(),
              "category\n{\n\tname \"FX\"\n}\n"
              "curve\n{\n\tname \"fade\"\n\tvariable \"Distance\"\n\tparameter \"volume\"\n"
              "\tpoint 0 1\n\tpoint 5 1\n\tpoint 80 0\n}\n"
              "curve\n{\n\tname \"doppler\"\n\tvariable \"DopplerPitchScalar\"\n\tparameter \"pitch\"\n"
              "\tpoint 0 0\n\tpoint 4 4\n}\n");
    WriteText((dir + "/engine/audio/game.xwb").c_str(),
              "wave\n{\n\tname \"engine\"\n\tfile \"engine/audio/engine.wav\"\n}\n");
    WriteText((dir + "/engine/audio/game.xsb").c_str(),
              "cue\n{\n\tname \"engine\"\n\twave \"engine\"\n\tcategory \"FX\"\n\tloop true\n"
              "\tcurve \"fade\"\n\tcurve \"doppler\"\n}\n");
    audiogen::WriteFile(dir + "/audio/music.ogg",
                        audiogen::EncodeOgg(audiogen::MusicLoop(30.0, 0.5, 2, kRate)));
    return dir;
}

void BM_UpdateAudio64PositionalCues(benchmark::State& state)
{
    MakeRoot();
    if (!XAudioUseLoopbackDevice(kRate) || FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
    {
        state.SkipWithError("no loopback device or COM");
        return;
    }
    {
        CAudio audio;
        audio.PrepareAudio();
        const short cue = audio.GetCueIndex("engine");
        std::vector<xVec3> at(kCues);
        std::vector<int> slots(kCues, -1);
        for (int i = 0; i < kCues; ++i)
        {
            const double a = i * 2.0 * M_PI / kCues;
            at[static_cast<size_t>(i)] =
                xVec3(static_cast<float>(20 * std::cos(a)), 0.0f, static_cast<float>(20 * std::sin(a)));
            audio.Play3DAudioCue(cue, &at[static_cast<size_t>(i)], &slots[static_cast<size_t>(i)]);
        }
        if (slots.back() != kCues - 1)
            state.SkipWithError("the positional cues did not play");
        const xVec3 front(0, 0, 1), top(0, 1, 0);
        xVec3 camera(0, 0, 0);
        const float dt = 1.0f / 60.0f;
        for (auto _ : state)
        {
            for (int i = 0; i < kCues; ++i)
            {
                xVec3& p = at[static_cast<size_t>(i)];
                p.x += 0.1f;
                audio.UpdatePose(slots[static_cast<size_t>(i)], &p);
            }
            camera.x += 0.1f;
            audio.UpdateAudio(dt, &front, &top, &camera);
        }
        audio.CleanupAudio();
    }
    CoUninitialize();
}
BENCHMARK(BM_UpdateAudio64PositionalCues)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// One pass over the whole music file per iteration: decode into the
// stream's 64 KiB buffers and submit each to a voice; the voice's queue is
// emptied by rendering, outside the timing.
void BM_OggStreamingCpuPerAudioSecond(benchmark::State& state)
{
    const std::string root = MakeRoot();
    const std::string file = root + "/audio/music.ogg";
    IXAudio2* engine = nullptr;
    IXAudio2MasteringVoice* master = nullptr;
    IXAudio2SourceVoice* voice = nullptr;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = kRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = kRate * 4;
    if (!XAudioUseLoopbackDevice(kRate) ||
        FAILED(XAudio2CreateInstance(IID_IXAudio2, reinterpret_cast<void**>(&engine))) ||
        FAILED(engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR)) ||
        FAILED(engine->CreateMasteringVoice(&master, 0, 0, 0, 0, nullptr)) ||
        FAILED(engine->CreateSourceVoice(&voice, &format, 0, 1.0f, nullptr, nullptr, nullptr)))
    {
        state.SkipWithError("no XAudio2 voice on the loopback device");
        if (engine)
            engine->Release();
        return;
    }
    voice->Start(0, XAUDIO2_COMMIT_NOW);
    std::vector<char> buffer(CXAudioOgg::kBufferBytes);
    std::vector<float> drain(static_cast<size_t>(CXAudioOgg::kBufferBytes / 4) * 2);
    double audioSeconds = 0.0;
    for (auto _ : state)
    {
        OggVorbis_File vf;
        FILE* f = std::fopen(file.c_str(), "rb");
        if (!f || ov_open_callbacks(f, &vf, nullptr, 0, OV_CALLBACKS_DEFAULT) != 0)
        {
            state.SkipWithError("music file");
            break;
        }
        for (bool end = false; !end;)
        {
            int filled = 0, section = 0;
            while (filled < CXAudioOgg::kBufferBytes)
            {
                const long got = ov_read(&vf, buffer.data() + filled, CXAudioOgg::kBufferBytes - filled, 0, 2,
                                         1, &section);
                if (got <= 0)
                {
                    end = true;
                    break;
                }
                filled += static_cast<int>(got);
            }
            XAUDIO2_BUFFER b{};
            b.AudioBytes = static_cast<UINT32>(filled - filled % 4);
            b.pAudioData = reinterpret_cast<const BYTE*>(buffer.data());
            voice->SubmitSourceBuffer(&b, nullptr);
            audioSeconds += static_cast<double>(b.AudioBytes) / format.nAvgBytesPerSec;
            state.PauseTiming();
            XAudioRenderSamples(drain.data(), b.AudioBytes / 4 + 1);
            state.ResumeTiming();
        }
        ov_clear(&vf);
    }
    state.counters["audio_s"] = benchmark::Counter(audioSeconds);
    // Seconds of audio streamed per second of CPU: its inverse is the share
    // of one core a playing stream costs.
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    voice->DestroyVoice();
    master->DestroyVoice();
    engine->Release();
}
BENCHMARK(BM_OggStreamingCpuPerAudioSecond)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
