// Shared by the layer's and the engine's video tests: the decoder's own
// pictures of a film (FFmpeg used directly, as the oracle), picture
// comparison and the process's thread count. The device and read-back come
// from the tests' support library (headless_device.h).
#pragma once

#include "d3d9.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace videotest
{

// 0xXXRRGGBB words (D3DFMT_X8R8G8B8 read as 32-bit values), rows top-down.
typedef std::vector<uint32_t> Picture;

struct SReferenceFilm
{
    int width = 0;
    int height = 0;
    std::vector<Picture> pictures;
};

// Every picture of the film's video stream, converted to BGRA at its own
// size the way a player does. False when the file does not decode.
bool DecodeReference(const std::string& path, SReferenceFilm& film);

// Mean absolute difference over the R, G and B of every pixel (0..255);
// 255 when the sizes differ.
double MeanDifference(const Picture& a, const Picture& b);
// The reference picture closest to the one given (-1 when there is none).
int ClosestPicture(const SReferenceFilm& film, const Picture& picture, double* difference);
// The number that filmgen's test pattern draws along the top of picture n
// (eight blocks, black or white, most significant first), read back from a
// picture of the film's own size; -1 when the blocks are not there (an
// empty texture, another picture).
int PictureNumber(const Picture& picture, int width, int height);

// The device flags a host uses: the streaming thread calls the device.
constexpr DWORD kDeviceFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;

size_t ThreadCount();
// Waits (up to the deadline) for the thread count to fall to at most n.
bool WaitForThreadCount(size_t n, double seconds);

} // namespace videotest
