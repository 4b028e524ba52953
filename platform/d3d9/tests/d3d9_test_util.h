// Shared set-up of the layer's tests: a headless device and read-back.
#pragma once

#include "d3d9.h"

#include <cstdint>
#include <vector>

struct SHeadlessDevice
{
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    SHeadlessDevice(UINT width, UINT height, DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING,
                    bool autoDepth = true);
    ~SHeadlessDevice();
};

// Pixels of a render target as 0xAARRGGBB words, rows top-down.
std::vector<uint32_t> ReadTarget(IDirect3DDevice9* device, IDirect3DSurface9* target);
std::vector<uint32_t> ReadBackBuffer(IDirect3DDevice9* device);

struct SScreenVertex
{
    float x, y, z, rhw;
    float u, v;
};
static_assert(sizeof(SScreenVertex) == 24);

// A pre-transformed strip covering pixels [x0, x1) x [y0, y1) by
// Direct3D's rule (corners at -0.5).
void DrawScreenQuad(IDirect3DDevice9* device, float x0, float y0, float x1, float y1, float z = 0.5f);

// Shader code from GLSL bodies through D3DXCompileShader.
IDirect3DPixelShader9* MakePixelShader(IDirect3DDevice9* device, const char* body);
IDirect3DVertexShader9* MakeVertexShader(IDirect3DDevice9* device, const char* body);
