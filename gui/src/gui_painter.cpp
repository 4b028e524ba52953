/*
 * Queues solid rectangles as vertices and sends them to Direct3D in batches, with text going
 * through cached D3DX fonts in between. FillRect appends to m_Quads, which the other shapes also
 * go through, and Flush empties it, either at End or just before a text. Drawing calls take effect
 * only between Begin and End, while measuring needs no such bracket. Once Release has cleared the
 * device pointer, nothing more is drawn, measured or created.
 */
#include "gui_painter.h"

#include "logging.h"

#include <cwchar>

CGUIPainter::CGUIPainter(IDirect3DDevice9* device) : m_pDevice(device) {}

CGUIPainter::~CGUIPainter()
{
    // Release may already have run; with the maps empty and the device pointer null, a second call
    // finds nothing to free.
    Release();
}

void CGUIPainter::Begin()
{
    m_bDrawing = true;
    m_Quads.clear();
}

void CGUIPainter::End()
{
    // Draws the rectangles queued since the last text, which nothing else would flush.
    Flush();
    m_bDrawing = false;
}

void CGUIPainter::FillRect(int x, int y, int width, int height, D3DCOLOR colour)
{
    // Callers count on empty sizes being ignored, as FrameRect does with h - 2 on a rectangle two
    // pixels high.
    if (width <= 0 || height <= 0 || !m_bDrawing)
        return;
    // Corners on Direct3D's pixel grid; both triangles clockwise on screen.
    const float x0 = float(x) - 0.5f, y0 = float(y) - 0.5f;
    // With x = 10 and width 5 the edges are 9.5 and 14.5, which cover pixels 10 to 14 exactly.
    const float x1 = x0 + float(width), y1 = y0 + float(height);
    const SVertex quad[6] = {{x0, y0, 0.5f, 1.0f, colour}, {x1, y0, 0.5f, 1.0f, colour},
                             {x0, y1, 0.5f, 1.0f, colour}, {x1, y0, 0.5f, 1.0f, colour},
                             {x1, y1, 0.5f, 1.0f, colour}, {x0, y1, 0.5f, 1.0f, colour}};
    m_Quads.insert(m_Quads.end(), quad, quad + 6);
}

void CGUIPainter::FrameRect(const RECT& r, D3DCOLOR colour)
{
    const int w = r.right - r.left, h = r.bottom - r.top;
    FillRect(r.left, r.top, w, 1, colour);
    FillRect(r.left, r.bottom - 1, w, 1, colour);
    // The sides leave out the top and bottom rows, so the corners are not drawn twice.
    FillRect(r.left, r.top + 1, 1, h - 2, colour);
    FillRect(r.right - 1, r.top + 1, 1, h - 2, colour);
}

void CGUIPainter::Panel(const RECT& r, D3DCOLOR face, D3DCOLOR edge)
{
    FillRect(r.left + 1, r.top + 1, r.right - r.left - 2, r.bottom - r.top - 2, face);
    FrameRect(r, edge);
}

void CGUIPainter::Flush()
{
    if (m_Quads.empty() || !m_pDevice)
        return;
    // Set on every flush, because the host's drawing or a font's may have left a texture, shader
    // or vertex format in place.
    m_pDevice->SetTexture(0, nullptr);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // Six vertices make two triangles, so two rectangles give 12 / 3 = 4. The call is done with
    // the vertex data when it returns, so the queue can be cleared at once.
    m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(m_Quads.size() / 3), m_Quads.data(), sizeof(SVertex));
    m_Quads.clear();
}

ID3DXFont* CGUIPainter::Font(const wchar_t* face, int size)
{
    if (!m_pDevice)
        return nullptr;
    // No face means Arial and a size below 1 becomes 1, so such requests share one cached font.
    const std::pair<std::wstring, int> key(face && face[0] ? face : L"Arial", size > 0 ? size : 1);
    auto found = m_Fonts.find(key);
    if (found != m_Fonts.end())
        return found->second;
    ID3DXFont* font = nullptr;
    // The negative height asks for that character height rather than the height of the whole cell.
    const HRESULT hr =
        D3DXCreateFontW(m_pDevice, -key.second, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, key.first.c_str(), &font);
    if (FAILED(hr))
    {
        LogPrintf(LogLevel::Error, "gui: no font \"%ls\" of %d pixels (0x%08X); its text is not drawn",
                  key.first.c_str(), key.second, unsigned(hr));
        font = nullptr;
    }
    // A failure is remembered too, so it is reported once.
    m_Fonts[key] = font;
    return font;
}

void CGUIPainter::Text(const RECT& rect, const wchar_t* text, int count, DWORD format, D3DCOLOR colour,
                       const wchar_t* font, int size)
{
    if (!text || !text[0] || count == 0 || !m_bDrawing)
        return;
    ID3DXFont* f = Font(font, size);
    if (!f)
        return;
    // Rectangles queued so far must reach the device before the glyphs, or a panel would cover its
    // own text.
    Flush();
    RECT r = rect;
    f->DrawTextW(nullptr, text, count, &r, format, colour);
}

int CGUIPainter::TextWidth(const wchar_t* text, int count, const wchar_t* font, int size)
{
    if (!text || count == 0 || !text[0])
        return 0;
    ID3DXFont* f = Font(font, size);
    if (!f)
        return 0;
    RECT r{0, 0, 0, 0};
    // DT_CALCRECT only fills in the rectangle and draws nothing.
    f->DrawTextW(nullptr, text, count, &r, DT_CALCRECT | DT_SINGLELINE, 0);
    return int(r.right - r.left);
}

int CGUIPainter::LineHeight(const wchar_t* font, int size)
{
    const std::pair<std::wstring, int> key(font && font[0] ? font : L"Arial", size);
    auto found = m_LineHeights.find(key);
    if (found != m_LineHeights.end())
        return found->second;
    // The given size stands in when there is no font to measure; that answer is cached as well.
    int height = size;
    if (ID3DXFont* f = Font(font, size))
    {
        RECT r{0, 0, 0, 0};
        f->DrawTextW(nullptr, L"Ay", -1, &r, DT_CALCRECT | DT_SINGLELINE, 0);
        if (r.bottom > r.top)
            height = int(r.bottom - r.top);
    }
    m_LineHeights[key] = height;
    return height;
}

void CGUIPainter::OnLost()
{
    // The fonts stay in the map across a reset and only let go of their device resources. Entries
    // for fonts that failed are null.
    for (auto& entry : m_Fonts)
        if (entry.second)
            entry.second->OnLostDevice();
}

void CGUIPainter::OnReset()
{
    for (auto& entry : m_Fonts)
        if (entry.second)
            entry.second->OnResetDevice();
}

void CGUIPainter::Release()
{
    for (auto& entry : m_Fonts)
        if (entry.second)
            entry.second->Release();
    m_Fonts.clear();
    m_LineHeights.clear();
    m_Quads.clear();
    m_pDevice = nullptr;
}
