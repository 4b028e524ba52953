// Shared set-up of the layer's tests: the headless device and read-back of
// the tests' support library, screen quads and shaders from GLSL.
#pragma once

#include "checked_device.h"
#include "d3d9.h"

#include <cstdint>
#include <vector>

using SHeadlessDevice = CCheckedDevice;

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
