// The audio object inside a game: every frame updates it, also between
// games, and the end of a map stops its positional cues.
#include "CAudio.h"
#include "local_game_support.h"
#include "objbase.h"
#include "xaudio_device.h"

TEST_F(LocalGameFixture, FramesUpdateAudioAndTheUnloadStopsPositionalCues)
{
    ASSERT_TRUE(XAudioUseLoopbackDevice(44100));
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    IAudio* audio = CreateAudio(engine);
    ASSERT_NE(audio, nullptr);
    const short cue = audio->GetCueIndex("vehicle_engine");
    ASSERT_GE(cue, 0);

    engine->StartLocalGame("maps/test.mapa");
    const xVec3 at(0, 0, 0);
    int first = -1, second = -1;
    audio->Play3DAudioCue(cue, &at, &first);
    audio->Play3DAudioCue(cue, &at, &second);
    ASSERT_EQ(first, 0);
    ASSERT_EQ(second, 1);
    Frames(10, 1.0f / 60.0f);
    engine->EndLocalGame();
    // The slot table was emptied: the next cue takes the first slot again.
    Frames(3, 1.0f / 60.0f);
    int next = -1;
    audio->Play3DAudioCue(cue, &at, &next);
    EXPECT_EQ(next, 0);

    engine->Release(); // cleans up and deletes the audio object
    engine = nullptr;
    EXPECT_EQ(CAudio::Current(), nullptr);
    CoUninitialize();
}
