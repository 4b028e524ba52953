// Helpers of the library's tests: files written under the working folder
// (the game root of a test that sets none), and device state read back.
// The device is the shared headless one (checked_device.h).
#pragma once

#include "checked_device.h"
#include "d3d9.h"
#include "gamepath.h"
#include "test_images.h"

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
