// D3DX fonts: text drawn with FreeType glyphs, the face found through
// fontconfig (a name fontconfig does not know falls back to its default
// sans face, which is logged).
#pragma once

#include "d3d9.h"

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900

#define DEFAULT_CHARSET 1
#define ANSI_CHARSET 0
#define OUT_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FF_DONTCARE (0 << 4)

#ifndef DT_LEFT
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#endif

// Never used by this system: DrawTextW takes a null sprite.
struct ID3DXSprite;
typedef ID3DXSprite* LPD3DXSPRITE;

struct ID3DXFont : IUnknown
{
    // Draws text (Count -1: up to the terminating zero) in pRect: lines
    // break at '\n'; DT_EXPANDTABS expands tabs to 8 average character
    // widths; DT_CENTER/DT_RIGHT align each line, DT_VCENTER/DT_BOTTOM the
    // block (single lines); text is clipped to the rectangle unless
    // DT_NOCLIP; DT_CALCRECT only measures, setting pRect's right and
    // bottom. Colour is multiplied with the glyph coverage, alpha blended.
    // Returns the height of the text drawn, 0 on failure. The device's
    // states the call changes are restored before it returns.
    virtual INT DrawTextW(LPD3DXSPRITE pSprite, const wchar_t* pString, INT Count, RECT* pRect, DWORD Format,
                          D3DCOLOR Color) = 0;
    virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
    // The font survives Reset (its glyph texture is managed).
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;

  protected:
    ~ID3DXFont() = default;
};
typedef ID3DXFont* LPD3DXFONT;

// Height < 0: character height in pixels; > 0: cell height (ascent plus
// descent); 0: 16. Width, MipLevels, CharSet, OutputPrecision, Quality and
// PitchAndFamily are accepted and not used.
HRESULT D3DXCreateFontW(IDirect3DDevice9* pDevice, INT Height, UINT Width, UINT Weight, UINT MipLevels,
                        BOOL Italic, DWORD CharSet, DWORD OutputPrecision, DWORD Quality,
                        DWORD PitchAndFamily, const wchar_t* pFaceName, LPD3DXFONT* ppFont);

// The system's text is wide: the generic names are the W calls.
#define D3DXCreateFont D3DXCreateFontW
