#include "d3d9_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

SHeadlessDevice::SHeadlessDevice(UINT width, UINT height, DWORD flags, bool autoDepth)
{
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d)
        return;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = autoDepth ? TRUE : FALSE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, flags, &pp, &device)))
        device = nullptr;
}

SHeadlessDevice::~SHeadlessDevice()
{
    if (device)
    {
        EXPECT_EQ(device->Release(), 0u);
    }
    if (d3d)
        d3d->Release();
}

std::vector<uint32_t> ReadTarget(IDirect3DDevice9* device, IDirect3DSurface9* target)
{
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    IDirect3DSurface9* mem = nullptr;
    std::vector<uint32_t> pixels;
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                   &mem, nullptr)))
        return pixels;
    if (SUCCEEDED(device->GetRenderTargetData(target, mem)))
    {
        D3DLOCKED_RECT lr{};
        if (SUCCEEDED(mem->LockRect(&lr, nullptr, D3DLOCK_READONLY)))
        {
            pixels.resize(size_t(desc.Width) * desc.Height);
            for (UINT y = 0; y < desc.Height; ++y)
                std::memcpy(&pixels[size_t(y) * desc.Width],
                            static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, desc.Width * 4);
            mem->UnlockRect();
        }
    }
    mem->Release();
    return pixels;
}

std::vector<uint32_t> ReadBackBuffer(IDirect3DDevice9* device)
{
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    std::vector<uint32_t> pixels = ReadTarget(device, back);
    back->Release();
    return pixels;
}

void DrawScreenQuad(IDirect3DDevice9* device, float x0, float y0, float x1, float y1, float z)
{
    const SScreenVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, z, 1.0f, 0.0f, 0.0f},
                                {x0 - 0.5f, y1 - 0.5f, z, 1.0f, 0.0f, 1.0f},
                                {x1 - 0.5f, y0 - 0.5f, z, 1.0f, 1.0f, 0.0f},
                                {x1 - 0.5f, y1 - 0.5f, z, 1.0f, 1.0f, 1.0f}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SScreenVertex));
}

#include "d3dx9shader.h"

namespace
{
ID3DXBuffer* Compile(const char* body, const char* profile)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCompileShader(body, UINT(std::strlen(body)), nullptr, nullptr, "main", profile, 0,
                                         &code, &errors, nullptr);
    if (FAILED(hr))
    {
        ADD_FAILURE() << "compile failed: "
                      << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors)
            errors->Release();
        return nullptr;
    }
    return code;
}
} // namespace

IDirect3DPixelShader9* MakePixelShader(IDirect3DDevice9* device, const char* body)
{
    ID3DXBuffer* code = Compile(body, "ps_3_0");
    IDirect3DPixelShader9* shader = nullptr;
    if (code)
    {
        EXPECT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader),
                  D3D_OK);
        code->Release();
    }
    return shader;
}

IDirect3DVertexShader9* MakeVertexShader(IDirect3DDevice9* device, const char* body)
{
    ID3DXBuffer* code = Compile(body, "vs_3_0");
    IDirect3DVertexShader9* shader = nullptr;
    if (code)
    {
        EXPECT_EQ(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader),
                  D3D_OK);
        code->Release();
    }
    return shader;
}
