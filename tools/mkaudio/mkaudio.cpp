// mkaudio OUTDIR: writes the game's sound files, synthesised, into OUTDIR
// (the game root's engine/audio folder): the waves that game.xwb names and
// the menu music. Every run writes the same bytes.
#include "audiogen.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: mkaudio OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    constexpr int kRate = 44100;
    bool ok = true;
    // Positional cues take stereo waves (X3DAudio pans a two-channel
    // emitter). 100 Hz over exactly 1 s loops without a click.
    ok = ok && audiogen::WriteWav(dir + "/engine_loop.wav", audiogen::EngineTone(100.0, 1.0, 0.6, 2, kRate));
    ok = ok && audiogen::WriteWav(dir + "/skid_loop.wav", audiogen::SkidNoise(1.0, 0.5, 2, kRate, 12345));
    const std::vector<unsigned char> music = audiogen::EncodeOgg(audiogen::MusicLoop(6.0, 0.5, 2, kRate));
    ok = ok && !music.empty() && audiogen::WriteFile(dir + "/menu_music.ogg", music);
    if (!ok)
    {
        std::fprintf(stderr, "mkaudio: could not write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
