// Helpers of the library's tests: files written under the working folder
// (the game root of a test that sets none), and device state read back.
// The device is the shared headless one (checked_device.h).
#pragma once

#include "checked_device.h"
#include "d3d9.h"
#include "gamepath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <sys/stat.h>

// Writes text to a path under the working folder, making its folders.
inline void WriteTextFile(const std::string& path, const std::string& text)
{
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    std::ofstream(path, std::ios::binary) << text;
}

// A w x h 24-bit BMP of one colour (0xRRGGBB).
inline std::string SolidBmp(uint32_t w, uint32_t h, uint32_t rgb)
{
    const uint32_t pitch = (w * 3 + 3) & ~3u;
    std::string out(54 + size_t(pitch) * h, '\0');
    auto put32 = [&](size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out[at + i] = char(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, uint32_t(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    out[26] = 1;
    out[28] = 24;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const size_t at = 54 + size_t(y) * pitch + x * 3;
            out[at] = char(rgb);
            out[at + 1] = char(rgb >> 8);
            out[at + 2] = char(rgb >> 16);
        }
    return out;
}

// Device getters hand out references; these drop them at once.
inline IDirect3DPixelShader9* CurrentPixelShader(IDirect3DDevice9* device)
{
    IDirect3DPixelShader9* shader = nullptr;
    device->GetPixelShader(&shader);
    if (shader)
        shader->Release();
    return shader;
}

inline IDirect3DVertexShader9* CurrentVertexShader(IDirect3DDevice9* device)
{
    IDirect3DVertexShader9* shader = nullptr;
    device->GetVertexShader(&shader);
    if (shader)
        shader->Release();
    return shader;
}

inline IDirect3DBaseTexture9* CurrentTexture(IDirect3DDevice9* device, DWORD stage)
{
    IDirect3DBaseTexture9* texture = nullptr;
    device->GetTexture(stage, &texture);
    if (texture)
        texture->Release();
    return texture;
}

inline DWORD RenderState(IDirect3DDevice9* device, D3DRENDERSTATETYPE state)
{
    DWORD value = 0;
    device->GetRenderState(state, &value);
    return value;
}
