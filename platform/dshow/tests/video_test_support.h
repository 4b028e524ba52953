// Shared by the layer's and the engine's video tests: the decoder's own
// pictures of a film (FFmpeg used directly, as the oracle), picture
// comparison, a headless multithreaded device with read-back, and the
// process's thread count.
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

// A device on a headless back buffer of the given size, made for
// multithreaded use as the host makes it.
struct SDevice
{
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS params{};
    SDevice(UINT width, UINT height);
    ~SDevice();
    SDevice(const SDevice&) = delete;
    SDevice& operator=(const SDevice&) = delete;
};

// The pixels of a render target (or a render-target texture's level).
Picture ReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface);
Picture ReadTexture(IDirect3DDevice9* device, IDirect3DTexture9* texture);

size_t ThreadCount();
// Waits (up to the deadline) for the thread count to fall to at most n.
bool WaitForThreadCount(size_t n, double seconds);

} // namespace videotest
