// The XACT engine on OpenAL Soft's loopback device: bank texts, cue life
// (play, release, immediate stop, natural end, notifications), category
// volumes and curves measured on rendered samples, and the 3D helpers'
// panning, distance fade and Doppler pitch.
#include "audiogen.h"
#include "gamepath.h"
#include "xact3d3.h"
#include "xaudio_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// Drives the sound engine from text banks and judges it by rendered samples, cue states and stop
// notifications. The suite writes its wave files once; the fixture then builds a fresh engine for
// each test, giving it the settings first, the wave bank next and the sound bank last, because
// later texts refer to names in earlier ones. Tests start or prepare cues and advance time through
// Render, which alternates rendering with DoWork. Stop notices collect in one global list that is
// cleared before each test. The spatial helper computes an emitter's placement and applies it to a
// cue, whose curves turn the resulting variables into volume and pitch.
constexpr int kRate = 44100;
constexpr double kAmp = 0.5;
// Level of the test tone at full volume on one channel, about 0.3535; the expected levels below
// are fractions of it.
const double kToneRms = kAmp * 32767.0 / 32768.0 / std::sqrt(2.0);

// Tests rely on these numbers. The doppler curve is the identity from 0 to 4, so the Doppler
// factor becomes the pitch ratio unchanged. "Distance" and "DopplerPitchScalar" are not declared
// here and have to come from the engine itself.
const char* kSettings = R"(
category
{
	name	"FX"
	volume	1.0
}
category
{
	name	"Music"
}
variable
{
	name	"engine_pitch"
	value	1000
	min	0
	max	7000
}
curve
{
	name	"fade"
	variable	"Distance"
	parameter	"volume"
	point	0	1
	point	10	1
	point	50	0
}
curve
{
	name	"rpm"
	variable	"engine_pitch"
	parameter	"pitch"
	point	1000	1
	point	3000	2
}
curve
{
	name	"doppler"
	variable	"DopplerPitchScalar"
	parameter	"pitch"
	point	0	0
	point	4	4
}
)";

// The first path differs in case from the file written to disk, so loading it also covers
// case-insensitive lookup. The third file does not exist, yet the bank as a whole must still be
// created.
const char* kWaves = R"(
wave
{
	name	"tone"
	file	"Engine/Audio/tone.wav"
}
wave
{
	name	"short"
	file	"engine/audio/short.ogg"
}
wave
{
	name	"missing"
	file	"engine/audio/not_there.wav"
}
)";

// Cue indices follow the order of this text: loop 0, once 1, positional 2, engine 3, silent 4.
// Some tests use the bare numbers, so add new cues at the end.
const char* kSounds = R"(
cue
{
	name	"loop"
	wave	"tone"
	category	"FX"
	loop	true
	release	0.2
}
cue
{
	name	"once"
	wave	"short"
	category	"FX"
}
cue
{
	name	"positional"
	wave	"tone"
	category	"FX"
	loop	true
	curve	"fade"
	curve	"doppler"
}
cue
{
	name	"engine"
	wave	"tone"
	loop	true
	curve	"rpm"
}
cue
{
	name	"silent"
	wave	"missing"
}
)";

// Global because the callback is a plain function with no fixture to write to. Entries are copies,
// but the cue pointer inside is good for comparison only once that cue has been destroyed.
std::vector<XACT_NOTIFICATION> g_notes;
void WINAPI Collect(const XACT_NOTIFICATION* n)
{
    g_notes.push_back(*n);
}

class Xact : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        // The scratch folder is the game root; the waves are made here.
        const std::string root = std::filesystem::current_path().string();
        // The root is the current folder, so the relative paths used for writing here and the
        // paths in the bank texts lead to the same files.
        SetGameRootA(root.c_str());
        std::filesystem::create_directories("engine/audio");
        ASSERT_TRUE(audiogen::WriteWav("engine/audio/tone.wav", audiogen::Sine(441.0, 1.0, kAmp, 1, kRate)));
        ASSERT_TRUE(audiogen::WriteFile("engine/audio/short.ogg",
                                        audiogen::EncodeOgg(audiogen::Sine(441.0, 0.1, kAmp, 1, kRate))));
    }

    void SetUp() override
    {
        g_notes.clear();
        ASSERT_TRUE(XAudioUseLoopbackDevice(kRate));
        ASSERT_EQ(XACT3CreateEngine(XACT_FLAG_API_DEBUG_MODE, &m_engine), S_OK);
        XACT_RUNTIME_PARAMETERS p{};
        p.lookAheadTime = 250;
        // The parameter block takes a non-const pointer, hence the cast; the text itself is a
        // constant and must not be written to.
        p.pGlobalSettingsBuffer = const_cast<char*>(kSettings);
        p.globalSettingsBufferSize = static_cast<DWORD>(std::strlen(kSettings));
        p.fnNotificationCallback = Collect;
        ASSERT_EQ(m_engine->Initialize(&p), S_OK);
        ASSERT_EQ(
            m_engine->CreateInMemoryWaveBank(kWaves, static_cast<DWORD>(std::strlen(kWaves)), 0, 0, &m_waves),
            S_OK);
        ASSERT_EQ(
            m_engine->CreateSoundBank(kSounds, static_cast<DWORD>(std::strlen(kSounds)), 0, 0, &m_sounds),
            S_OK);
        XACT_NOTIFICATION_DESCRIPTION d{};
        d.type = XACTNOTIFICATIONTYPE_CUESTOP;
        // Without this flag a registration is used up by its first notification, and the tests
        // that wait for a second and third would miss them. The invalid cue index stands for any
        // cue.
        d.flags = XACT_FLAG_NOTIFICATION_PERSIST;
        d.cueIndex = XACTINDEX_INVALID;
        ASSERT_EQ(m_engine->RegisterNotification(&d), S_OK);
    }
    void TearDown() override
    {
        if (m_engine)
        {
            // The tests leave their banks to the engine, so it is shut down before the reference
            // is dropped. The null check covers a SetUp that failed early.
            m_engine->ShutDown();
            m_engine->Release();
        }
    }

    // Renders in 10 ms frames with DoWork after each, as a game's frame
    // loop drives the engine.
    std::vector<float> Render(double seconds)
    {
        const size_t frames = static_cast<size_t>(seconds * kRate);
        std::vector<float> out(frames * 2);
        for (size_t done = 0; done < frames;)
        {
            // 441 frames are 10 ms at this rate. The last piece takes what is left: 1000 frames go
            // as 441, 441 and 118.
            const size_t n = frames - done < 441 ? frames - done : 441;
            EXPECT_TRUE(XAudioRenderSamples(out.data() + done * 2, n));
            m_engine->DoWork();
            done += n;
        }
        return out;
    }
    IXACT3Cue* Start(const char* name)
    {
        IXACT3Cue* cue = nullptr;
        // An unknown name yields an invalid index, Play fails and the result stays null, so
        // callers assert on it before use.
        EXPECT_EQ(m_sounds->Play(m_sounds->GetCueIndex(name), 0, 0, &cue), S_OK);
        return cue;
    }
    static DWORD State(IXACT3Cue* cue)
    {
        DWORD s = 0;
        cue->GetState(&s);
        return s;
    }

    IXACT3Engine* m_engine = nullptr;
    IXACT3WaveBank* m_waves = nullptr;
    IXACT3SoundBank* m_sounds = nullptr;
};

TEST_F(Xact, BankTextNamesAndItsFailures)
{
    EXPECT_EQ(m_sounds->GetCueIndex("loop"), 0);
    EXPECT_EQ(m_sounds->GetCueIndex("silent"), 4);
    EXPECT_EQ(m_sounds->GetCueIndex("no_such_cue"), XACTINDEX_INVALID);
    // Settings categories are numbered in text order, so "Music" would be 3.
    EXPECT_EQ(m_engine->GetCategory("FX"), 2); // after the built-in Global and Default
    EXPECT_EQ(m_engine->GetCategory("Sfx"), XACTCATEGORY_INVALID);
    float speed = 0;
    ASSERT_EQ(m_engine->GetGlobalVariable(m_engine->GetGlobalVariableIndex("SpeedOfSound"), &speed), S_OK);
    EXPECT_FLOAT_EQ(speed, 343.5f);

    // A cue whose wave failed to load, and an unknown index, do not play.
    IXACT3Cue* cue = nullptr;
    // The sound bank loads although this cue's wave is missing; the failure shows up when the cue
    // is prepared.
    EXPECT_EQ(m_sounds->Prepare(4, 0, 0, &cue), XACTENGINE_E_NOWAVEBANK);
    EXPECT_EQ(m_sounds->Prepare(XACTINDEX_INVALID, 0, 0, &cue), XACTENGINE_E_INVALIDCUEINDEX);
    EXPECT_EQ(cue, nullptr);
    EXPECT_EQ(m_engine->SetVolume(XACTCATEGORY_INVALID, 0.5f), XACTENGINE_E_INVALIDCATEGORY);

    // Any one of these errors rejects the whole text: the cues that are well formed are not kept
    // and the bank pointer stays null. The last entry has a key that cues do not know.
    struct
    {
        const char* text;
    } bad[] = {
        {"cue\n{\n\tname \"x\"\n\twave \"tone\"\n}\ncue\n{\n\tname \"x\"\n\twave \"tone\"\n}\n"}, // twice
        {"cue\n{\n\tname \"x\"\n\twave \"tone\"\n"}, // unbalanced brace
        {"cue\n{\n\twave \"tone\"\n}\n"},            // no name
        {"cue\n{\n\tname \"x\"\n\twave \"tone\"\n\tpitch 0\n}\n"},
    };
    for (const auto& b : bad)
    {
        IXACT3SoundBank* bank = nullptr;
        EXPECT_EQ(m_engine->CreateSoundBank(b.text, static_cast<DWORD>(std::strlen(b.text)), 0, 0, &bank),
                  XACTENGINE_E_INVALIDDATA)
            << b.text;
        EXPECT_EQ(bank, nullptr);
    }

    // Names the settings lack are left out: the cue plays in Default.
    const char* lenient = "cue\n{\n\tname \"x\"\n\twave \"tone\"\n\tcategory \"Nope\"\n\tcurve \"none\"\n}\n";
    IXACT3SoundBank* bank = nullptr;
    ASSERT_EQ(m_engine->CreateSoundBank(lenient, static_cast<DWORD>(std::strlen(lenient)), 0, 0, &bank),
              S_OK);
    IXACT3Cue* x = nullptr;
    // The new bank's cue finds "tone" in the fixture's wave bank, so waves are looked up by name
    // and not tied to one sound bank.
    ASSERT_EQ(bank->Play(0, 0, 0, &x), S_OK);
    ASSERT_EQ(m_engine->SetVolume(m_engine->GetCategory("Default"), 0.5f), S_OK);
    // Equal-power centre and the Default volume multiply: 0.3535 x 0.707 x 0.5 is about 0.125. A
    // cue that had landed in another category would stay at 0.25.
    EXPECT_NEAR(audiogen::Rms(Render(0.2), 0, 2048), kToneRms * std::sqrt(0.5) * 0.5, 0.01 * kToneRms);
    x->Destroy();
}

TEST_F(Xact, CategoryVolumeScalesTheRenderedLevel)
{
    IXACT3Cue* cue = Start("loop");
    ASSERT_NE(cue, nullptr);
    const XACTCATEGORY fx = m_engine->GetCategory("FX");
    // A mono cue without a matrix sits in the middle at equal power.
    const double centre = kToneRms * std::sqrt(0.5);
    // The same looping cue plays through all the steps, so a volume change has to reach a cue that
    // is already sounding. The levels run 0.25, 0.125, 0.0625 and 0.
    for (float volume : {1.0f, 0.5f, 0.25f, 0.0f})
    {
        ASSERT_EQ(m_engine->SetVolume(fx, volume), S_OK);
        const std::vector<float> out = Render(0.2);
        EXPECT_NEAR(audiogen::Rms(out, 0, 2048), centre * volume, 0.01 * centre) << volume;
        EXPECT_NEAR(audiogen::Rms(out, 1, 2048), centre * volume, 0.01 * centre) << volume;
    }
    // Another category leaves the cue alone.
    ASSERT_EQ(m_engine->SetVolume(fx, 1.0f), S_OK);
    // FX was put back to full just before, as the loop above ended at 0 and silence could not show
    // whether Music had an effect.
    ASSERT_EQ(m_engine->SetVolume(m_engine->GetCategory("Music"), 0.1f), S_OK);
    EXPECT_NEAR(audiogen::Rms(Render(0.2), 0, 2048), centre, 0.01 * centre);
}

TEST_F(Xact, ReleaseStopFadesThenNotifies)
{
    IXACT3Cue* cue = Start("loop");
    ASSERT_NE(cue, nullptr);
    const double before = audiogen::Rms(Render(0.1), 0, 2048);
    EXPECT_GT(before, 0.2);
    // The state changes to stopping at once, without a DoWork call, while the sound goes on
    // through its release.
    ASSERT_EQ(cue->Stop(XACT_FLAG_CUE_STOP_RELEASE), S_OK);
    EXPECT_EQ(State(cue), static_cast<DWORD>(XACT_CUESTATE_STOPPING));
    // Half-way through the 0.2 s release: still heard, fainter, not stopped.
    const std::vector<float> mid = Render(0.1);
    EXPECT_TRUE(g_notes.empty());
    const double fading = audiogen::Rms(mid, 0);
    EXPECT_GT(fading, 0.0);
    EXPECT_LT(fading, before);
    // Brings the time since Stop to 0.25 s, past the 0.2 s release, so the one notice must have
    // arrived.
    Render(0.15);
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].type, XACTNOTIFICATIONTYPE_CUESTOP);
    EXPECT_EQ(g_notes[0].cue.pCue, cue);
    EXPECT_EQ(g_notes[0].cue.cueIndex, 0);
    EXPECT_EQ(State(cue), static_cast<DWORD>(XACT_CUESTATE_STOPPED));
    EXPECT_LT(audiogen::Rms(Render(0.1), 0, 1024), 1e-6);
    cue->Destroy();
}

TEST_F(Xact, ImmediateStopNaturalEndAndFireAndForget)
{
    IXACT3Cue* loop = Start("loop");
    ASSERT_NE(loop, nullptr);
    Render(0.05);
    // Stops by cue index through the bank, not through the cue. The state is stopped straight
    // away, but the notice is checked after a short render so that DoWork has run.
    ASSERT_EQ(m_sounds->Stop(0, XACT_FLAG_SOUNDBANK_STOP_IMMEDIATE), S_OK);
    EXPECT_EQ(State(loop), static_cast<DWORD>(XACT_CUESTATE_STOPPED));
    Render(0.01);
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].cue.pCue, loop);

    // The 0.1 s Ogg wave ends by itself.
    IXACT3Cue* once = Start("once");
    ASSERT_NE(once, nullptr);
    EXPECT_GT(audiogen::Rms(Render(0.05), 0), 0.1);
    // With the 0.05 s before it this makes 0.15 s, past the end of the 0.1 s wave, and nobody has
    // called Stop.
    Render(0.1);
    ASSERT_EQ(g_notes.size(), 2u);
    EXPECT_EQ(g_notes[1].cue.pCue, once);
    EXPECT_EQ(g_notes[1].cue.cueIndex, 1);

    // Fire and forget: told once, then gone.
    ASSERT_EQ(m_sounds->Play(1, 0, 0, nullptr), S_OK);
    Render(0.2);
    ASSERT_EQ(g_notes.size(), 3u);
    EXPECT_EQ(g_notes[2].cue.cueIndex, 1);
    // Further DoWork passes must not report the same cue again. With no handle returned, there is
    // nothing for the test to destroy.
    Render(0.05);
    EXPECT_EQ(g_notes.size(), 3u);
    loop->Destroy();
    once->Destroy();
}

TEST_F(Xact, CueVariableDrivesPitchThroughItsCurve)
{
    IXACT3Cue* cue = Start("engine");
    ASSERT_NE(cue, nullptr);
    const XACTVARIABLEINDEX rpm = cue->GetVariableIndex("engine_pitch");
    ASSERT_NE(rpm, XACTVARIABLEINDEX_INVALID);
    EXPECT_EQ(cue->GetVariableIndex("no_such_variable"), XACTVARIABLEINDEX_INVALID);
    const struct
    {
        // The curve runs from ratio 1 at 1000 to 2 at 3000, so 2000 gives 1.5 and 661.5 Hz. 9000
        // is limited to the variable's maximum of 7000, beyond the last point, where the curve
        // holds its final value of 2.
        float value, ratio;
    } cases[] = {{1000, 1.0f}, {2000, 1.5f}, {3000, 2.0f}, {9000, 2.0f}};
    for (const auto& c : cases)
    {
        ASSERT_EQ(cue->SetVariable(rpm, c.value), S_OK);
        const std::vector<float> out = Render(0.25);
        EXPECT_NEAR(audiogen::ZeroCrossingFrequency(out, 0, kRate, 2048), 441.0 * c.ratio,
                    441.0 * c.ratio * 0.005)
            << c.value;
    }
    float clamped = 0;
    ASSERT_EQ(cue->GetVariable(rpm, &clamped), S_OK);
    // Reading back gives the limited value, not the 9000 that was set.
    EXPECT_EQ(clamped, 7000.0f);
    cue->Destroy();
}

// Wave files are game data: a bad one is logged and left out of its bank
// (its cues do not prepare); the good ones load.
TEST_F(Xact, HostileWaveFilesAreLeftOut)
{
    // Bytes of a good file, used as the template for the broken ones, so that each variant differs
    // from a loadable wave in one header field.
    std::vector<unsigned char> wav;
    {
        ASSERT_TRUE(audiogen::WriteWav("engine/audio/ok.wav", audiogen::Sine(441.0, 0.1, kAmp, 2, kRate)));
        FILE* f = std::fopen("engine/audio/ok.wav", "rb");
        ASSERT_NE(f, nullptr);
        // An int, so that EOF stays distinct from a data byte of 0xFF.
        int c;
        while ((c = std::fgetc(f)) != EOF)
            wav.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
    }
    auto variant = [&](const char* name, size_t offset, std::vector<unsigned char> bytes)
    {
        // Works on a copy, leaving the template intact for the next variant. The overwritten range
        // must lie inside the file.
        std::vector<unsigned char> v = wav;
        for (size_t i = 0; i < bytes.size(); ++i)
            v[offset + i] = bytes[i];
        ASSERT_TRUE(audiogen::WriteFile(std::string("engine/audio/") + name, v));
    };
    variant("huge_chunk.wav", 40, {0xF0, 0xFF, 0xFF, 0x7F}); // data size past the end
    variant("float.wav", 20, {3, 0});                        // format tag 3
    variant("six_channels.wav", 22, {6, 0});                 // 6 channels
    audiogen::WriteFile("engine/audio/empty.wav", {});
    audiogen::WriteFile("engine/audio/short_header.wav", {'R', 'I', 'F', 'F', 1, 0});

    // The last entry's path climbs out of the game root and must be refused like the damaged
    // files. The bank is still created, with the one good wave in it.
    const char* waves = "wave\n{\n\tname \"ok\"\n\tfile \"engine/audio/ok.wav\"\n}\n"
                        "wave\n{\n\tname \"a\"\n\tfile \"engine/audio/huge_chunk.wav\"\n}\n"
                        "wave\n{\n\tname \"b\"\n\tfile \"engine/audio/float.wav\"\n}\n"
                        "wave\n{\n\tname \"c\"\n\tfile \"engine/audio/six_channels.wav\"\n}\n"
                        "wave\n{\n\tname \"d\"\n\tfile \"engine/audio/empty.wav\"\n}\n"
                        "wave\n{\n\tname \"e\"\n\tfile \"engine/audio/short_header.wav\"\n}\n"
                        "wave\n{\n\tname \"f\"\n\tfile \"../../outside.wav\"\n}\n";
    IXACT3WaveBank* bank = nullptr;
    ASSERT_EQ(m_engine->CreateInMemoryWaveBank(waves, static_cast<DWORD>(std::strlen(waves)), 0, 0, &bank),
              S_OK);
    std::string cues;
    // Cues share their waves' names and order, so index 0 is the good wave and 1 to 6 are the ones
    // left out.
    for (const char* w : {"ok", "a", "b", "c", "d", "e", "f"})
        cues += std::string("cue\n{\n\tname \"") + w + "\"\n\twave \"" + w + "\"\n}\n";
    IXACT3SoundBank* sounds = nullptr;
    ASSERT_EQ(m_engine->CreateSoundBank(cues.data(), static_cast<DWORD>(cues.size()), 0, 0, &sounds), S_OK);
    IXACT3Cue* cue = nullptr;
    ASSERT_EQ(sounds->Prepare(0, 0, 0, &cue), S_OK);
    cue->Destroy();
    for (XACTINDEX i = 1; i < 7; ++i)
        EXPECT_EQ(sounds->Prepare(i, 0, 0, &cue), XACTENGINE_E_NOWAVEBANK) << i;
}

// An emitter and listener with the buffers the calculation writes to. The settings point at the
// matrix inside this same object, so a copy would still write into the original. No volume curve
// is set: the tests expect full level at 5 units, so distance fading comes from the cue's own
// curve.
struct Spatial
{
    X3DAUDIO_HANDLE handle{};
    X3DAUDIO_LISTENER listener{};
    X3DAUDIO_EMITTER emitter{};
    X3DAUDIO_DSP_SETTINGS dsp{};
    // One coefficient for each source and output pair, here 1 x 2. An emitter with more channels
    // needs a larger array in its place.
    float matrix[2]{};

    explicit Spatial(IXACT3Engine* engine)
    {
        EXPECT_EQ(XACT3DInitialize(engine, handle), S_OK);
        listener.OrientFront = {0, 0, 1};
        listener.OrientTop = {0, 1, 0};
        emitter.OrientFront = {0, 0, 1};
        emitter.OrientTop = {0, 1, 0};
        emitter.ChannelCount = 1;
        emitter.CurveDistanceScaler = 1.0f;
        emitter.DopplerScaler = 1.0f;
        dsp.pMatrixCoefficients = matrix;
        dsp.SrcChannelCount = 1;
        dsp.DstChannelCount = 2;
    }
    void Apply(IXACT3Cue* cue)
    {
        // Calculate fills the settings and Apply passes them on to the cue, so the order matters:
        // the other way round the cue would get the previous placement.
        ASSERT_EQ(XACT3DCalculate(handle, &listener, &emitter, &dsp), S_OK);
        ASSERT_EQ(XACT3DApply(&dsp, cue), S_OK);
    }
};

TEST_F(Xact, PositionalCueFadesWithDistanceAndPansToItsSide)
{
    IXACT3Cue* cue = nullptr;
    ASSERT_EQ(m_sounds->Prepare(m_sounds->GetCueIndex("positional"), 0, 0, &cue), S_OK);
    Spatial s(m_engine);
    // Placed while prepared but not yet playing, so the cue's first samples already have their
    // position.
    s.emitter.Position = {5, 0, 0};
    s.Apply(cue);
    ASSERT_EQ(cue->Play(), S_OK);
    // Listener facing +z, emitter at +x: right only. The curve "fade" is
    // flat to 10 then falls linearly to 0 at 50.
    const struct
    {
        X3DAUDIO_VECTOR front;
        float x;
        double gain;
        // Output channel that should carry the sound, 0 left and 1 right. The gain follows the
        // curve: at 30 it is (50 - 30) / 40 = 0.5, at 40 it is 0.25, and at 60 it is 0. Turning
        // the listener round moves an emitter at +x to the left.
        int side;
    } cases[] = {
        {{0, 0, 1}, 5.0f, 1.0, 1},  {{0, 0, 1}, 30.0f, 0.5, 1}, {{0, 0, 1}, -40.0f, 0.25, 0},
        {{0, 0, -1}, 5.0f, 1.0, 0}, {{0, 0, 1}, 60.0f, 0.0, 1},
    };
    for (const auto& c : cases)
    {
        s.listener.OrientFront = c.front;
        s.emitter.Position = {c.x, 0, 0};
        s.Apply(cue);
        const std::vector<float> out = Render(0.2);
        // No equal-power factor here, unlike a centred cue: an emitter fully to one side puts its
        // whole level there.
        EXPECT_NEAR(audiogen::Rms(out, c.side, 2048), kToneRms * c.gain, 0.01 * kToneRms) << c.x;
        EXPECT_LT(audiogen::Rms(out, 1 - c.side, 2048), 0.001) << c.x;
        float distance = 0;
        ASSERT_EQ(cue->GetVariable(cue->GetVariableIndex("Distance"), &distance), S_OK);
        EXPECT_NEAR(distance, std::fabs(c.x), 1e-4f);
    }
    cue->Destroy();
}

// A mono wave refused the two-channel emitter's matrix, and XACT3DApply
// stopped there: the cue lost its panning and its "Distance".
TEST_F(Xact, RegressionMonoWaveTakesAStereoEmitterMatrix)
{
    IXACT3Cue* cue = nullptr;
    ASSERT_EQ(m_sounds->Prepare(m_sounds->GetCueIndex("positional"), 0, 0, &cue), S_OK);
    ASSERT_EQ(cue->Play(), S_OK);
    // Both emitter channels on the right, at 0.6 and 0.8.
    float matrix[4] = {0.0f, 0.0f, 0.6f, 0.8f};
    ASSERT_EQ(cue->SetMatrixCoefficients(2, 2, matrix), S_OK);
    std::vector<float> out = Render(0.2);
    // The expected factor is the root mean square of the two gains: sqrt((0.36 + 0.64) / 2) =
    // 0.707. Simply adding them would give 1.4.
    EXPECT_NEAR(audiogen::Rms(out, 1, 2048), kToneRms * std::sqrt(0.5), 0.01 * kToneRms);
    EXPECT_LT(audiogen::Rms(out, 0, 2048), 0.001);
    // Neither shape fits: three source channels for a mono wave, then one output on a stereo
    // device. The array holds four values while 3 x 2 needs six, so the shape has to be checked
    // before the values are read.
    EXPECT_EQ(cue->SetMatrixCoefficients(3, 2, matrix), E_INVALIDARG);
    EXPECT_EQ(cue->SetMatrixCoefficients(2, 1, matrix), E_INVALIDARG);

    // Through the helpers, an emitter of two channels 30 units to the
    // right: heard on the right at the curve's level for that distance.
    Spatial s(m_engine);
    s.emitter.ChannelCount = 2;
    s.dsp.SrcChannelCount = 2;
    // Two emitter channels by two outputs need four coefficients, twice what the helper's own
    // array holds.
    float wide[4]{};
    s.dsp.pMatrixCoefficients = wide;
    s.emitter.Position = {30, 0, 0};
    s.Apply(cue);
    out = Render(0.2);
    EXPECT_NEAR(audiogen::Rms(out, 1, 2048), kToneRms * 0.5, 0.01 * kToneRms);
    EXPECT_LT(audiogen::Rms(out, 0, 2048), 0.001);
    cue->Destroy();
}

TEST_F(Xact, DopplerPitchOfAnApproachingEmitter)
{
    IXACT3Cue* cue = nullptr;
    ASSERT_EQ(m_sounds->Prepare(m_sounds->GetCueIndex("positional"), 0, 0, &cue), S_OK);
    Spatial s(m_engine);
    ASSERT_EQ(cue->Play(), S_OK);
    const double c = 343.5;
    for (double v : {0.0, 34.35, -34.35, 60.0})
    {
        // Emitter ahead at z = 8, moving towards the listener at v.
        s.emitter.Position = {0, 0, 8};
        // The listener is at the origin, so moving towards it from +z means a negative z velocity.
        // The position is the same in each round; only the velocity matters to the factor. At z =
        // 8 the fade curve is still flat, so the tone stays loud enough to measure.
        s.emitter.Velocity = {0, 0, static_cast<float>(-v)};
        s.Apply(cue);
        // For 34.35 the ratio is 1 / 0.9 and the tone rises to 490 Hz; for -34.35 it is 1 / 1.1
        // and falls to about 401 Hz.
        const double expected = 441.0 * c / (c - v);
        EXPECT_NEAR(s.dsp.DopplerFactor, c / (c - v), 1e-4);
        const std::vector<float> out = Render(0.25);
        EXPECT_NEAR(audiogen::ZeroCrossingFrequency(out, 0, kRate, 2048), expected, expected * 0.005) << v;
    }
    cue->Destroy();
}

} // namespace
