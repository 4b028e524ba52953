// The renderer's default-pool objects: render targets, depth surfaces,
// read-back surfaces, the overlay font and the no-shadow cube. They exist
// from a map's spawning stage (the first OnResetDevice of a loading or
// running engine) until the next device loss or the level unload, and are
// made again after every device reset. Every pointer is null while its
// object does not exist.
//
// Sizes and formats (W x H the back buffer given to Init; halves and
// quarters by truncating division; "HDR" = the HDR flag at the reset):
//   sun shadow maps       2048 x 2048 and 4096 x 2048 R32F targets, depth of the same sizes
//   early / tmp depth     W x H R32F targets
//   half, quarter         2 each, W/2 x H/2 and W/4 x H/4, A16B16G16R16F with HDR else A8R8G8B8
//   full screen           2, W x H A8R8G8B8 (entry 0 holds the frame copy)
//   text-mode matrix      320 x 170 target and system-memory copy in the back-buffer format
//   HDR (HDR only)        W x H target (4 samples with antialiasing), W x H texture,
//                         128 x 128 eye-adaptation target and its system-memory copy
//   pick read-back        W x H R32F system memory
//   cube depth            256 x 256 D24S8 (light cubes and the environment cube)
//   environment cube      edge 256, A16B16G16R16F with HDR else A8R8G8B8
//   HUD                   W x H A8R8G8B8 target
#pragma once

#include "EngineExport.h"
#include "d3d9.h"

struct ID3DXFont;

constexpr UINT SHADOW_MAP_SIZE_LARGE = 2048;
constexpr UINT SHADOW_MAP_SIZE_SMALL_X = 4096;
constexpr UINT SHADOW_MAP_SIZE_SMALL_Y = 2048;
constexpr UINT SHADOW_MAP_SIZE_CUBEMAP = 256;
constexpr UINT CUBEMAP_SIZE = 256;
constexpr UINT HDR_SMALL_TEXTURE_SIZE = 128;
constexpr UINT CONSOLE_X = 160, PARTS_X = 2; // the text mode's grid and its read-back
constexpr UINT CONSOLE_Y = 85, PARTS_Y = 2;

struct ENGINE_API SDeviceResources
{
    // Sun shadow maps.
    IDirect3DTexture9* m_pLargeShadowTexture = nullptr;
    IDirect3DSurface9* m_pLargeShadowSurface = nullptr;
    IDirect3DSurface9* m_pLargeShadowDepthSurface = nullptr;
    IDirect3DSurface9* m_pSmallShadowSurface = nullptr;
    IDirect3DTexture9* m_pSmallShadowTexture = nullptr;
    IDirect3DSurface9* m_pSmallShadowDepthSurface = nullptr;
    // The cube a light uses when it has no shadow cube of its own.
    IDirect3DCubeTexture9* m_pNoShadow = nullptr;
    ID3DXFont* m_pFont = nullptr;
    // Environment cube and the depth of its faces.
    IDirect3DSurface9* m_pDepthCube = nullptr;
    IDirect3DCubeTexture9* m_pCubeMap = nullptr;
    // Depth of the light shadow cube faces.
    IDirect3DSurface9* m_pOffscreenCubeFaceSurfaceDepth = nullptr;
    IDirect3DSurface9* m_pHalfScreenDepth = nullptr;
    IDirect3DSurface9* m_pFullScreenDepth = nullptr;
    IDirect3DSurface9* m_pFullScreenSurf[2] = {};
    IDirect3DTexture9* m_pFullScreenTex[2] = {};
    IDirect3DSurface9* m_pHalfScreenSurf[2] = {};
    IDirect3DTexture9* m_pHalfScreenTex[2] = {};
    IDirect3DSurface9* m_pQuarterScreenSurf[2] = {};
    IDirect3DTexture9* m_pQuarterScreenTex[2] = {};
    IDirect3DSurface9* m_pEarlyDepthSurf = nullptr;
    IDirect3DTexture9* m_pEarlyDepthTex = nullptr;
    IDirect3DTexture9* m_pTmpDepthTex = nullptr;
    IDirect3DSurface9* m_pTmpDepthSurf = nullptr;
    IDirect3DSurface9* m_pHUDBuffer = nullptr;
    // The device's own render target 0 and depth-stencil surface.
    IDirect3DSurface9* m_pBackBuffer = nullptr;
    IDirect3DSurface9* m_pDepthBuffer = nullptr;
    IDirect3DTexture9* m_pTexture_HUD = nullptr;
    // HDR only.
    IDirect3DSurface9* m_pHDRFullScreenSurfFSAA = nullptr;
    IDirect3DSurface9* m_pHDRFullScreenSurf = nullptr;
    IDirect3DTexture9* m_pHDRFullScreenTex = nullptr;
    IDirect3DSurface9* m_pHDRSmallSurf = nullptr;
    IDirect3DTexture9* m_pHDRSmallTex = nullptr;
    IDirect3DSurface9* m_pHDROffscreenAutoExposerSurface = nullptr;
    // Read-back of the pick pass.
    IDirect3DSurface9* m_pColorPickOffscreen = nullptr;
    // The text render mode's small copy of the frame and its read-back.
    IDirect3DTexture9* m_pMatrixSmallTex = nullptr;
    IDirect3DSurface9* m_pMatrixOffscreenTex = nullptr;
    // Releases every object that exists (in the order of the device-loss
    // path; the HDR objects whenever they exist, whatever the HDR flag is
    // by now) and nulls its pointer; harmless when nothing exists. Returns
    // how many existed.
    int ReleaseAll();
};
