// Missing and damaged bank and wave files under the audio object: each is
// logged, plays nothing (or, for missing global settings, plays without
// them) and never crashes; every operation stays safe afterwards.
#include "CAudio.h"
#include "audiogen.h"
#include "gamepath.h"
#include "logging.h"
#include "objbase.h"
#include "xaudio_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Shared by the generated wave and the loopback device. One 0.01 s step is 441 sample frames at
// this rate.
constexpr int kRate = 44100;

// The three texts are linked by name: cue "tone" plays wave "sine", which names the WAV file, and
// belongs to category "FX" from the settings.
const char* kSettings = "category\n{\n\tname \"FX\"\n}\n";
const char* kWaves = "wave\n{\n\tname \"sine\"\n\tfile \"engine/audio/sine.wav\"\n}\n";
const char* kSounds = "cue\n{\n\tname \"tone\"\n\twave \"sine\"\n\tcategory \"FX\"\n\tloop true\n}\n";

// Bytes that are no text at all, NULs included.
std::string Garbage()
{
    std::string g;
    // The step 37 is odd, so every byte value turns up once in each run of 256: i = 0 gives 11, i
    // = 1 gives 48. The content is the same on every run.
    for (int i = 0; i < 600; ++i)
        g.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    return g;
}

void Write(const std::string& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // audio object opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a search for a log line in it fails.
std::string ReadText(const char* path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(AudioBanks, MissingOrDamagedFilesAreLoggedAndSilent)
{
    // The game root is the working folder, so the relative paths written here and those the banks
    // name reach the same files.
    const std::string root = std::filesystem::current_path().string();
    SetGameRootA(root.c_str());
    const std::string wav = "engine/audio/sine.wav";
    const struct
    {
        const char* name;
        const char* settings; // null: the file is missing
        const char* waves;
        const char* sounds;
        std::string waveFile; // "" after "missing": no wave file
        // Looked at only when waveFile is empty; with both unset a good sine wave is written.
        bool waveMissing;
        bool heard;
        const char* logged; // a line that must be in the log
    } cases[] = {
        {"sound", kSettings, kWaves, kSounds, "", false, true, nullptr},
        {"no settings", nullptr, kWaves, kSounds, "", false, true, "game.xgs cannot be read"},
        {"settings unbalanced", "category\n{\n\tname \"FX\"\n", kWaves, kSounds, "", false, false,
         "XACT did not start"},
        {"settings garbage", "garbage", kWaves, kSounds, "", false, false, "XACT did not start"},
        {"no wave bank", kSettings, nullptr, kSounds, "", false, false, "game.xwb cannot be read"},
        {"wave bank garbage", kSettings, "garbage", kSounds, "", false, false, "game.xwb is not a usable bank"},
        {"wave bank without file", kSettings, "wave\n{\n\tname \"sine\"\n}\n", kSounds, "", false, false,
         "game.xwb is not a usable bank"},
        {"no sound bank", kSettings, kWaves, nullptr, "", false, false, "game.xsb cannot be read"},
        {"sound bank garbage", kSettings, kWaves, "garbage", "", false, false, "game.xsb is not a usable bank"},
        {"sound bank unbalanced", kSettings, kWaves, "cue\n{\n\tname \"tone\"\n", "", false, false,
         "game.xsb is not a usable bank"},
        {"no wave file", kSettings, kWaves, kSounds, "", true, false, "sine.wav: cannot open"},
        {"wave file garbage", kSettings, kWaves, kSounds, Garbage(), false, false,
         "not a usable WAV or Ogg Vorbis file"},
        {"wave file cut in its header", kSettings, kWaves, kSounds, std::string("RIFF\x10\0\0\0WAVEfmt ", 16), false, false,
         "not a usable WAV or Ogg Vorbis file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the previous case's files, so that a null entry really means a missing file.
        std::filesystem::remove_all("engine");
        std::filesystem::create_directories("engine/audio");
        auto bank = [](const char* path, const char* text)
        {
            if (text)
                Write(path, std::string(text) == "garbage" ? Garbage() : std::string(text));
        };
        bank("engine/audio/game.xgs", c.settings);
        bank("engine/audio/game.xwb", c.waves);
        bank("engine/audio/game.xsb", c.sounds);
        if (!c.waveFile.empty())
        {
            Write(wav, c.waveFile);
        }
        else if (!c.waveMissing)
        {
            ASSERT_TRUE(audiogen::WriteWav(wav, audiogen::Sine(441.0, 1.0, 0.5, 1, kRate)));
        }

        // An old log could satisfy this case's search with an earlier case's line.
        std::filesystem::remove("audio.log");
        LogSetFile((root + "/audio.log").c_str());
        ASSERT_TRUE(XAudioUseLoopbackDevice(kRate));
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        {
            // The inner scope destroys the audio object before CoUninitialize runs.
            CAudio audio;
            audio.PrepareAudio();
            const short tone = audio.GetCueIndex("tone");
            const xVec3 front(0, 0, 1), top(0, 1, 0), origin(0, 0, 0), ahead(0, 0, 3);
            // Neither a slot index nor the -1 that Play3DAudioCue writes when it plays nothing.
            int slot = -2;
            audio.Play3DAudioCue(tone, &ahead, &slot);
            EXPECT_EQ(slot >= 0, c.heard);
            audio.PlayAudioCue(tone);
            audio.SetSoundFxVolume(0.5f);
            audio.SetMusicVolume(0.5f);
            // In the silent cases slot is -1, which the range checks here and in SetCueVariable
            // turn into no effect.
            audio.UpdatePose(slot, &ahead);
            audio.SetCueVariable(slot, "Distance", 1.0f);
            // 20 blocks of 441 stereo frames, 0.2 s in all; block 3 starts at float 2646.
            std::vector<float> out(20 * 441 * 2);
            for (int frame = 0; frame < 20; ++frame)
            {
                ASSERT_TRUE(XAudioRenderSamples(out.data() + static_cast<size_t>(frame) * 441 * 2, 441));
                // Positional work runs on every second call, so at most 10 of these 20 do it.
                audio.UpdateAudio(0.01f, &front, &top, &origin);
            }
            const double level = audiogen::Rms(out, 0, 4410);
            if (c.heard)
            {
                EXPECT_GT(level, 0.05);
            }
            else
            {
                // Exact zero, without tolerance: a silent case may not leak even a faint sample.
                EXPECT_EQ(level, 0.0);
            }
            audio.Stop3DAudioCue(slot);
            audio.StopAudioCue(tone);
            // Slots without a cue are skipped, and the table is empty afterwards.
            audio.StopAudio();
            audio.CleanupAudio();
        }
        CoUninitialize();
        LogSetFile(nullptr);
        if (c.logged)
        {
            EXPECT_NE(ReadText("audio.log").find(c.logged), std::string::npos) << ReadText("audio.log");
        }
    }
}

} // namespace
