// mkfilm OUT.avi [WIDTH HEIGHT SECONDS]: writes a test film (a moving test
// pattern with a 441 Hz tone, 25 pictures a second). Without the size it
// makes the game's sample film, 480x270 for 3 s. Every run writes the same
// bytes.
#include "filmgen.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 5)
    {
        std::fprintf(stderr, "usage: mkfilm OUT.avi [WIDTH HEIGHT SECONDS]\n");
        return 2;
    }
    filmgen::SFilm film;
    film.width = 480;
    film.height = 270;
    film.frames = 3 * film.fps;
    if (argc == 5)
    {
        film.width = std::atoi(argv[2]);
        film.height = std::atoi(argv[3]);
        film.frames = std::atoi(argv[4]) * film.fps;
    }
    if (!filmgen::WriteFilm(argv[1], film))
    {
        std::fprintf(stderr, "mkfilm: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
