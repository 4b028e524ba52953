// What the toolkit draws with: solid rectangles as pre-transformed,
// vertex-coloured quads (collected and drawn in one call), and text through
// D3DX fonts, one per face and size, made on first use.
//
// Order is kept: queued rectangles are drawn before any text that follows
// them. A Render brackets its drawing with Begin and End. The fonts are the
// only device objects; OnLost/OnReset pass the reset on to them and Release
// frees them for good (afterwards nothing is drawn or measured, and the
// device is not touched again).
#pragma once

#include "GUIColours.h"
#include "d3d9.h"
#include "d3dx9core.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// r moved by (x, y).
inline RECT Translated(RECT r, int x, int y)
{
    return RECT{r.left + x, r.top + y, r.right + x, r.bottom + y};
}

class CGUIPainter
{
  public:
    explicit CGUIPainter(IDirect3DDevice9* device);
    ~CGUIPainter();
    CGUIPainter(const CGUIPainter&) = delete;
    CGUIPainter& operator=(const CGUIPainter&) = delete;

    void Begin();
    void End();

    void FillRect(int x, int y, int width, int height, D3DCOLOR colour);
    void FillRect(const RECT& r, D3DCOLOR colour)
    {
        FillRect(r.left, r.top, r.right - r.left, r.bottom - r.top, colour);
    }
    // A one-pixel outline inside the rectangle.
    void FrameRect(const RECT& r, D3DCOLOR colour);
    // A face with an outline.
    void Panel(const RECT& r, D3DCOLOR face, D3DCOLOR edge);

    // Text clipped to rect; count -1: up to the terminator. format: the
    // DT_ flags of ID3DXFont::DrawTextW.
    void Text(const RECT& rect, const wchar_t* text, int count, DWORD format, D3DCOLOR colour,
              const wchar_t* font, int size);
    // Width of count characters (-1: all) on one line, in pixels.
    int TextWidth(const wchar_t* text, int count, const wchar_t* font, int size);
    // Height of one line of text.
    int LineHeight(const wchar_t* font, int size);

    void OnLost();
    void OnReset();
    void Release();

  private:
    struct SVertex
    {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    static_assert(sizeof(SVertex) == 20, "pre-transformed coloured vertex");

    ID3DXFont* Font(const wchar_t* face, int size);
    void Flush();

    IDirect3DDevice9* m_pDevice;
    std::vector<SVertex> m_Quads;
    std::map<std::pair<std::wstring, int>, ID3DXFont*> m_Fonts;
    std::map<std::pair<std::wstring, int>, int> m_LineHeights;
    bool m_bDrawing = false;
};
