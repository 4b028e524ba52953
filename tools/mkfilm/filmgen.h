// Test films made in code: AVI files with MPEG-4 Part 2 pictures of a
// moving test pattern and an MP2 sound track holding a steady tone. Every
// run writes the same bytes. Used by mkfilm to make the game's sample film
// and by the video tests and benchmark for their own films.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace filmgen
{

struct SFilm
{
    int width = 320;  // even
    int height = 240; // even
    int fps = 25;
    int frames = 50;
    double toneHz = 441.0;      // 0: no sound track
    double toneAmplitude = 0.5; // of full scale
    int sampleRate = 44100;
    int channels = 2;
};

// False on failure, with the reason on standard error.
bool WriteFilm(const std::string& path, const SFilm& film);

// The pattern of picture n as 8-bit R, G, B triples, rows top-down: colour
// bars that scroll sideways, a square that moves across them, and the
// picture's number as eight black-or-white blocks along the top.
std::vector<uint8_t> PatternRgb(const SFilm& film, int n);

std::vector<uint8_t> ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace filmgen
