// D3DX texture creation and loading. Files are opened through the game
// path resolver (gamepath.h). DDS files (2D or cube, mip chains, DXT1/3/5,
// A8R8G8B8, X8R8G8B8, A8B8G8R8, R5G6B5, A8 and the float formats) are
// loaded as stored; BMP, PNG, JPG and TGA become A8R8G8B8 (X8R8G8B8 when
// the image has no alpha). A width or height of D3DX_DEFAULT or 0 rounds
// the file's size up to a power of two (scaled with the filter);
// D3DX_DEFAULT_NONPOW2 and D3DX_FROM_FILE keep the file's size; any other
// value is the size made. With D3DX_DEFAULT or 0 levels an image gets its
// full mip chain, a DDS the levels it stores. A DDS is loaded as stored,
// in its own format and size: a different format or size asked for fails.
#pragma once

#include "d3d9.h"

#define D3DX_DEFAULT ((UINT)-1)
#define D3DX_DEFAULT_NONPOW2 ((UINT)-2)
#define D3DX_FROM_FILE ((UINT)-3)
#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT 2
#define D3DX_FILTER_LINEAR 3
#define D3DX_FILTER_TRIANGLE 4
#define D3DX_FILTER_BOX 5

typedef enum _D3DXIMAGE_FILEFORMAT
{
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
} D3DXIMAGE_FILEFORMAT;

typedef struct _D3DXIMAGE_INFO
{
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
} D3DXIMAGE_INFO;

typedef struct tagPALETTEENTRY
{
    BYTE peRed, peGreen, peBlue, peFlags;
} PALETTEENTRY;

// Width, Height or MipLevels D3DX_DEFAULT (or 0) as for the loaders.
HRESULT D3DXCreateTexture(IDirect3DDevice9* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture);

// Managed pool, power-of-two size, full mip chain (or the DDS's levels).
HRESULT D3DXCreateTextureFromFileW(IDirect3DDevice9* pDevice, const wchar_t* pSrcFile,
                                   IDirect3DTexture9** ppTexture);
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* pDevice, const char* pSrcFile,
                                   IDirect3DTexture9** ppTexture);
// ColorKey must be 0 and pPalette null (neither is in use); the filters
// choose between nearest (POINT, NONE) and linear scaling when a size is
// asked for.
HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice9* pDevice, const wchar_t* pSrcFile, UINT Width,
                                     UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                     DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                     D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                     IDirect3DTexture9** ppTexture);
// Cube maps come from DDS files only.
HRESULT D3DXCreateCubeTextureFromFileW(IDirect3DDevice9* pDevice, const wchar_t* pSrcFile,
                                       IDirect3DCubeTexture9** ppCubeTexture);
HRESULT D3DXCreateCubeTextureFromFileExW(IDirect3DDevice9* pDevice, const wchar_t* pSrcFile, UINT Size,
                                         UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                         DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                         D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                         IDirect3DCubeTexture9** ppCubeTexture);
static_assert(sizeof(D3DXIMAGE_INFO) == 28 && sizeof(PALETTEENTRY) == 4);

// The system's paths are wide: the generic names are the W calls.
#define D3DXCreateTextureFromFile D3DXCreateTextureFromFileW
#define D3DXCreateTextureFromFileEx D3DXCreateTextureFromFileExW
#define D3DXCreateCubeTextureFromFile D3DXCreateCubeTextureFromFileW
#define D3DXCreateCubeTextureFromFileEx D3DXCreateCubeTextureFromFileExW
