// Presenting to windows of the Win32 layer (SDL's offscreen driver):
// the device's own window and an additional swap chain's.
#include "d3d9_test_util.h"
#include "win32_sdl.h"
#include "windows.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

namespace
{
LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeWindow(int width, int height)
{
    static bool registered = false;
    if (!registered)
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = L"d3d9 test";
        registered = RegisterClassW(&wc) != 0;
    }
    return CreateWindowExW(0, L"d3d9 test", L"present", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                           nullptr, nullptr);
}

uint32_t WindowPixel(HWND hwnd, int x, int y)
{
    CWin32VideoLock video;
    SDL_Surface* s = SDL_GetWindowSurface(Win32GetSDLWindow(hwnd));
    if (!s)
        return 0;
    uint32_t pixel = 0;
    SDL_LockSurface(s);
    const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch);
    std::memcpy(&pixel, row + size_t(x) * s->format->BytesPerPixel, 4);
    SDL_UnlockSurface(s);
    uint8_t r, g, b;
    SDL_GetRGB(pixel, s->format, &r, &g, &b);
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}
} // namespace

TEST(D3D9Present, PresentShowsTheBackBufferInItsWindows)
{
    ASSERT_TRUE(Win32InitVideo());
    HWND main = MakeWindow(32, 16);
    HWND other = MakeWindow(8, 8);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(other, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferFormat = D3DFMT_X8R8G8B8; // size 0: the window's client size
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, main, 0, &pp, &device), D3D_OK);
    EXPECT_EQ(pp.BackBufferWidth, 32u);
    EXPECT_EQ(pp.BackBufferHeight, 16u);

    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
    const D3DRECT corner{0, 0, 4, 4};
    device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(WindowPixel(main, 1, 1), 0xFF0000u);
    EXPECT_EQ(WindowPixel(main, 20, 10), 0x204060u);

    // A swap chain presents a part of its back buffer to another window.
    D3DPRESENT_PARAMETERS extra{};
    extra.BackBufferWidth = 16;
    extra.BackBufferHeight = 16;
    extra.BackBufferFormat = D3DFMT_A8R8G8B8;
    extra.Windowed = TRUE;
    extra.hDeviceWindow = other;
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(device->CreateAdditionalSwapChain(&extra, &chain), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    device->SetRenderTarget(0, back);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    const RECT source{0, 0, 8, 8};
    ASSERT_EQ(chain->Present(&source, nullptr, other, nullptr, 0), D3D_OK);
    EXPECT_EQ(WindowPixel(other, 7, 7), 0x00FF00u);
    // The bound back buffer keeps its chain alive after the caller's release.
    back->Release();
    chain->Release();
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    IDirect3DSurface9* mainBack = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &mainBack);
    device->SetRenderTarget(0, mainBack);
    mainBack->Release();
    EXPECT_EQ(device->Release(), 0u);
    d3d->Release();
    DestroyWindow(other);
    DestroyWindow(main);
}

// Regression: presenting to a window used to let SDL back the window's
// surface with a renderer of its own, which took its GL context for still
// current and set its pixel-store state in the layer's context: texture
// uploads after the second Present came out garbled (text most of all).
TEST(D3D9Present, TextureUploadsAfterAPresentReachTheTexture)
{
    ASSERT_TRUE(Win32InitVideo());
    HWND window = MakeWindow(16, 16);
    ASSERT_NE(window, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_MULTITHREADED, &pp, &device), D3D_OK);
    // The second Present is the one that reached the layer's own context.
    for (int i = 0; i < 2; ++i)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            static_cast<uint32_t*>(static_cast<void*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch))[x] =
                0xFFC08040;
    texture->UnlockRect(0);
    device->BeginScene();
    device->SetTexture(0, texture);
    DrawScreenQuad(device, 0, 0, 16, 16);
    device->EndScene();
    const std::vector<uint32_t> pixels = ReadBackBuffer(device);
    ASSERT_EQ(pixels.size(), 256u);
    EXPECT_EQ(pixels[8 * 16 + 8], 0xFFC08040u);
    device->SetTexture(0, nullptr);
    texture->Release();
    EXPECT_EQ(device->Release(), 0u);
    d3d->Release();
    DestroyWindow(window);
}
