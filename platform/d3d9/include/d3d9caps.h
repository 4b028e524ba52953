// The device capabilities that this system reads. The values the layer
// reports describe the OpenGL 4.5 core device behind it.
#pragma once

#include "d3d9types.h"

// The high word tells a pixel shader version (0xFFFF) from a vertex shader version (0xFFFE), so
// D3DPS_VERSION(3, 0) is 0xFFFF0300. Versions of the same kind can be compared as plain numbers,
// because the major sits above the minor.
#define D3DPS_VERSION(major, minor) (0xFFFF0000 | ((major) << 8) | (minor))
#define D3DVS_VERSION(major, minor) (0xFFFE0000 | ((major) << 8) | (minor))
// Both extractors mask to one byte, which drops the kind in the high word: 0xFFFE0300 gives major
// 3 and minor 0.
#define D3DSHADER_VERSION_MAJOR(version) (((version) >> 8) & 0xFF)
#define D3DSHADER_VERSION_MINOR(version) (((version) >> 0) & 0xFF)

#define D3DDEVCAPS_HWTRANSFORMANDLIGHT 0x00010000L
#define D3DDEVCAPS_PUREDEVICE 0x00100000L
#define D3DDEVCAPS_HWRASTERIZATION 0x00080000L

#define D3DDEVCAPS2_STREAMOFFSET 0x00000001L
#define D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES 0x00000010L

#define D3DPTEXTURECAPS_PERSPECTIVE 0x00000001L
// This bit, like SQUAREONLY and NONPOW2CONDITIONAL, states a restriction rather than an ability.
#define D3DPTEXTURECAPS_POW2 0x00000002L
#define D3DPTEXTURECAPS_ALPHA 0x00000004L
#define D3DPTEXTURECAPS_SQUAREONLY 0x00000020L
#define D3DPTEXTURECAPS_NONPOW2CONDITIONAL 0x00000100L
#define D3DPTEXTURECAPS_MIPMAP 0x00004000L
#define D3DPTEXTURECAPS_CUBEMAP 0x00000800L
#define D3DPTEXTURECAPS_MIPCUBEMAP 0x00010000L

#define D3DCAPS2_CANAUTOGENMIPMAP 0x40000000L

typedef struct _D3DCAPS9
{
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    DWORD Caps;
    DWORD Caps2;
    DWORD DevCaps;
    DWORD DevCaps2;
    DWORD TextureCaps;
    DWORD CubeTextureCaps;
    DWORD MaxTextureWidth;
    DWORD MaxTextureHeight;
    DWORD MaxAnisotropy;
    DWORD MaxSimultaneousTextures;
    DWORD MaxStreams;
    DWORD MaxStreamStride;
    DWORD MaxPrimitiveCount;
    DWORD MaxVertexIndex;
    DWORD VertexShaderVersion;
    DWORD MaxVertexShaderConst;
    DWORD PixelShaderVersion;
    DWORD NumSimultaneousRTs;
} D3DCAPS9;
// Twenty four-byte fields; adding or removing one must change this number too.
static_assert(sizeof(D3DCAPS9) == 80);
