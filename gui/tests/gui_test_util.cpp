#include "gui_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

SToolkitDevice::SToolkitDevice(UINT width, UINT height)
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
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    if (FAILED(
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device)))
        device = nullptr;
}

SToolkitDevice::~SToolkitDevice()
{
    if (device)
    {
        EXPECT_EQ(device->Release(), 0u) << "device objects outlived the toolkit";
    }
    if (d3d)
        d3d->Release();
}

std::vector<message>& FiredEvents()
{
    static std::vector<message> events;
    return events;
}

void RecordEvent(message* event)
{
    FiredEvents().push_back(*event);
}

void Click(CGUIManager& manager, int x, int y)
{
    const LPARAM at = MAKELPARAM(x, y);
    manager.HandleMessages(nullptr, WM_MOUSEMOVE, 0, at);
    manager.HandleMessages(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, at);
    manager.HandleMessages(nullptr, WM_LBUTTONUP, 0, at);
}

void DoubleClick(CGUIManager& manager, int x, int y)
{
    Click(manager, x, y);
    const LPARAM at = MAKELPARAM(x, y);
    manager.HandleMessages(nullptr, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    manager.HandleMessages(nullptr, WM_LBUTTONUP, 0, at);
}

void KeyDown(CGUIManager& manager, WPARAM key)
{
    manager.HandleMessages(nullptr, WM_KEYDOWN, key, 1);
}

void Type(CGUIManager& manager, const wchar_t* text)
{
    for (const wchar_t* p = text; *p; ++p)
        manager.HandleMessages(nullptr, WM_CHAR, WPARAM(*p), 1);
}

std::vector<uint32_t> ReadBackBuffer(IDirect3DDevice9* device)
{
    std::vector<uint32_t> pixels;
    IDirect3DSurface9* target = nullptr;
    if (FAILED(device->GetRenderTarget(0, &target)))
        return pixels;
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    IDirect3DSurface9* mem = nullptr;
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                      &mem, nullptr)))
    {
        D3DLOCKED_RECT lr{};
        if (SUCCEEDED(device->GetRenderTargetData(target, mem)) &&
            SUCCEEDED(mem->LockRect(&lr, nullptr, D3DLOCK_READONLY)))
        {
            pixels.resize(size_t(desc.Width) * desc.Height);
            for (UINT y = 0; y < desc.Height; ++y)
                std::memcpy(&pixels[size_t(y) * desc.Width],
                            static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, desc.Width * 4);
            mem->UnlockRect();
        }
        mem->Release();
    }
    target->Release();
    return pixels;
}
