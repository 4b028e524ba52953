// The text render mode (render_mode 4): the finished frame, read back at
// 320 x 170 by post-processing, drawn over the screen's top-left 1280 x
// 1020 pixels as 160 x 85 glyphs of 8 x 12 pixels (text_mode.h).
//
// The glyph image /engine/dev/314.bmp is loaded, and its table built, at
// the start of every map load; the unload releases it. An image that
// cannot be loaded or read leaves no table, and the mode then draws
// nothing (the frame stays as post-processing left it). So does a
// read-back in a format the matching does not read.
#include "engine.h"

#include "GamePaths.h"
#include "d3dx9tex.h"
#include "logging.h"
#include "screen_quad.h"

#include <cmath>
#include <cstring>

namespace
{
// A quarter is 4 x 6 texels, so kQuarterTexels is 24 and coverage moves in steps of 1/24: 6
// covered texels give 0.25.
constexpr UINT kQuarterColumns = kGlyphWidth / 2, kQuarterRows = kGlyphHeight / 2;
constexpr float kQuarterTexels = float(kQuarterColumns * kQuarterRows);

// Copied byte by byte, not read through a cast pointer, so the address needs no alignment.
uint32_t Read32(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

uint16_t Read16(const uint8_t* p)
{
    uint16_t value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

// The brightness of the pixel at column x of a row.
float BrightnessAt(const uint8_t* row, UINT x, D3DFORMAT format)
{
    if (format == D3DFMT_R5G6B5)
    {
        const uint32_t p = Read16(row + 2 * size_t(x));
        const uint32_t r = p >> 11 & 0x1F, g = p >> 5 & 0x3F, b = p & 0x1F;
        // The top bits are repeated in the low ones so that the widened channels reach the full
        // range: red 31 becomes 248 + 7 = 255 and green 63 becomes 252 + 3 = 255, while 0 stays 0.
        // With the shift alone, white would come out darker than in the 32-bit formats.
        return PixelBrightness(r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2);
    }
    // The top byte is left out, so A8R8G8B8 and X8R8G8B8 pixels of the same colour are equally
    // bright.
    const uint32_t p = Read32(row + 4 * size_t(x));
    return PixelBrightness(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF);
}

float Distance(const float (&a)[4], const float (&b)[4])
{
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]) + std::fabs(a[3] - b[3]);
}

// Stage 0's filters for the cells (texel for texel) and the engine's
// standing ones afterwards.
void SetStageZeroFilters(IDirect3DDevice9* device, DWORD mag, DWORD min, DWORD mip)
{
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, mag);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, min);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
}
} // namespace

bool BuildGlyphTable(const uint8_t* bits, int pitch, UINT width, UINT height, SGlyphTable& table)
{
    // Cleared before the checks, so a refused image leaves no glyphs of an earlier one behind.
    table = SGlyphTable();
    // A pitch below 32 bytes, negative ones included, is refused because the reads below turn it
    // into an unsigned offset.
    if (!bits || width != kGlyphWidth || height != kGlyphImageHeight || pitch < int(4 * kGlyphWidth))
        return false;
    // The 255 glyphs take rows 0 to 3059, well inside the 4096 the check above has made sure of.
    for (int g = 0; g < kGlyphCount; ++g)
    {
        table.code[g] = uint8_t(g);
        for (int quarter = 0; quarter < 4; ++quarter)
        {
            // The quarter's remainder picks the column half and its quotient the row half. Glyph
            // 65, quarter 3 starts at x0 = 4 and y0 = 65 * 12 + 6 = 786, and so covers columns 4
            // to 7 of rows 786 to 791.
            const UINT x0 = (quarter % 2) * kQuarterColumns;
            const UINT y0 = UINT(g) * kGlyphHeight + UINT(quarter / 2) * kQuarterRows;
            int covered = 0;
            for (UINT y = y0; y < y0 + kQuarterRows; ++y)
                for (UINT x = x0; x < x0 + kQuarterColumns; ++x)
                    covered += Read32(bits + size_t(y) * size_t(pitch) + 4 * size_t(x)) != 0 ? 1 : 0;
            table.coverage[g][quarter] = float(covered) / kQuarterTexels;
        }
        // Comparing bytes is enough here: equal counts divided by the same 24 give identical
        // floats. Glyph 0 finds an empty list, so it is always the first candidate.
        bool seen = false;
        for (int k = 0; k < table.candidateCount && !seen; ++k)
            seen = std::memcmp(table.coverage[table.candidates[k]], table.coverage[g], sizeof(float[4])) == 0;
        if (!seen)
            table.candidates[table.candidateCount++] = uint8_t(g);
    }
    table.valid = true;
    return true;
}

// Dividing by 256 keeps white just below full coverage: 765 / 256 / 3 is about 0.996, so an
// all-white cell is still 4 x 0.00390625 = 0.015625 away from a solid glyph.
float PixelBrightness(uint32_t red, uint32_t green, uint32_t blue)
{
    return float(red + green + blue) / 256.0f / 3.0f;
}

uint8_t MatchGlyph(const SGlyphTable& table, const float (&brightness)[4])
{
    // Read without a check of candidateCount; a valid table has at least one candidate.
    uint8_t best = table.candidates[0];
    float bestDistance = Distance(brightness, table.coverage[best]);
    for (int k = 1; k < table.candidateCount; ++k)
    {
        const uint8_t g = table.candidates[k];
        const float distance = Distance(brightness, table.coverage[g]);
        // Strictly less, so the earlier candidate keeps a tie. With "less or equal" the highest
        // code would win, and leaving repeated patterns out of the candidates would change the
        // result.
        if (distance < bestDistance)
        {
            best = g;
            bestDistance = distance;
        }
    }
    return table.code[best];
}

// Has to agree with BrightnessAt, which reads everything but R5G6B5 as four bytes a pixel: a
// format added here may need its own branch there.
bool CanMatchFormat(D3DFORMAT format)
{
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5;
}

void MatchFrame(const SGlyphTable& table, const uint8_t* bits, int pitch, D3DFORMAT format,
                uint8_t (&codes)[kTextCells])
{
    for (UINT r = 0; r < CONSOLE_Y; ++r)
    {
        // Cell (r, c) takes pixels 2c and 2c + 1 of image rows 2r and 2r + 1. The last one, r = 84
        // and c = 159, reads pixels 318 and 319 of rows 168 and 169 and writes codes[13599]. The
        // image size is not checked here; PrintFrameAsText does that before the call.
        const uint8_t* top = bits + size_t(PARTS_Y * r) * size_t(pitch);
        const uint8_t* bottom = top + size_t(pitch);
        for (UINT c = 0; c < CONSOLE_X; ++c)
        {
            const UINT x = PARTS_X * c;
            const float brightness[4] = {BrightnessAt(top, x, format), BrightnessAt(top, x + 1, format),
                                         BrightnessAt(bottom, x, format),
                                         BrightnessAt(bottom, x + 1, format)};
            codes[r * CONSOLE_X + c] = MatchGlyph(table, brightness);
        }
    }
}

void DrawGlyphCell(IDirect3DDevice9* device, STextCursor& cursor, unsigned char glyph)
{
    const float x = float(int(kGlyphWidth) * cursor.column), y = float(int(kGlyphHeight) * cursor.row);
    // Glyph 65 starts at v = 780 / 4096, about 0.1904, and spans 12 / 4096.
    const float v = float(kGlyphHeight * glyph) / float(kGlyphImageHeight);
    PPVERT quad[4];
    // Direct3D 9 puts pixel centres on whole coordinates and texel centres on halves; the shift by
    // half a pixel lines them up, so that each texel lands on one pixel.
    PixelQuad(quad, x - 0.5f, y - 0.5f, x + float(kGlyphWidth) - 0.5f, y + float(kGlyphHeight) - 0.5f, 0.0f,
              v, v + float(kGlyphHeight) / float(kGlyphImageHeight));
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PPVERT));
    // After 160 x 85 = 13600 calls the cursor is back where it started. A caller that draws fewer
    // shifts every later frame on the screen.
    if (++cursor.column == int(CONSOLE_X))
    {
        cursor.column = 0;
        if (++cursor.row == int(CONSOLE_Y))
            cursor.row = 0;
    }
}

void CEngine::LoadTextModeGlyphs()
{
    ReleaseTextModeGlyphs();
    // A dedicated server draws nothing.
    if (!m_pDevice)
        return;
    CRenderState& r = m_Render;
    wchar_t path[MakeGlobalDirChars];
    MakeGlobalDirW(path, L"/engine/dev/314.bmp");
    // D3DX creates this texture in the managed pool, so it can be locked below and outlives a
    // device reset.
    if (FAILED(D3DXCreateTextureFromFileW(m_pDevice, path, &r.m_pGlyphTexture)))
    {
        r.m_pGlyphTexture = nullptr;
        LogPrintf(
            LogLevel::Warning,
            "LoadTextModeGlyphs: /engine/dev/314.bmp cannot be loaded; the text render mode draws nothing");
        return;
    }
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT rect{};
    const bool texels32 = SUCCEEDED(r.m_pGlyphTexture->GetLevelDesc(0, &desc)) &&
                          (desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8);
    if (texels32 && SUCCEEDED(r.m_pGlyphTexture->LockRect(0, &rect, nullptr, 0)))
    {
        // The result is not needed: the table's valid flag carries it to the check below, and the
        // texture has to be unlocked either way.
        BuildGlyphTable(static_cast<const uint8_t*>(rect.pBits), rect.Pitch, desc.Width, desc.Height,
                        r.m_GlyphTable);
        r.m_pGlyphTexture->UnlockRect(0);
    }
    // A wrong texel format, a failed lock and a wrong size all end here, since the release at the
    // top has already cleared the flag for the cases where no table is built.
    if (!r.m_GlyphTable.valid)
    {
        LogPrintf(LogLevel::Warning,
                  "LoadTextModeGlyphs: /engine/dev/314.bmp is not an image of 8 x 4096 32-bit texels; the "
                  "text render mode draws nothing");
        ReleaseTextModeGlyphs();
    }
}

// Can be called at any time, also twice or before a load. Only the table's flag is cleared, its
// contents stay, so users must look at valid first.
void CEngine::ReleaseTextModeGlyphs()
{
    CRenderState& r = m_Render;
    if (r.m_pGlyphTexture)
        r.m_pGlyphTexture->Release();
    r.m_pGlyphTexture = nullptr;
    r.m_GlyphTable.valid = false;
}

void CEngine::ReadBackFrameAsText()
{
    CRenderState& r = m_Render;
    SDeviceResources& d = r.m_Device;
    IDirect3DDevice9* const m_pd3dDevice = m_pDevice;
    if (!r.m_GlyphTable.valid || !d.m_pMatrixSmallTex || !d.m_pMatrixOffscreenTex)
        return;
    IDirect3DSurface9* small = nullptr;
    if (FAILED(d.m_pMatrixSmallTex->GetSurfaceLevel(0, &small)))
        return;
    // The frame is taken before any glyph is drawn, because the glyphs go onto the same back
    // buffer. The small target is needed in between: GetRenderTargetData does not scale and wants
    // both surfaces equal in size and format.
    m_pd3dDevice->StretchRect(d.m_pBackBuffer, nullptr, small, nullptr, D3DTEXF_NONE);
    m_pd3dDevice->GetRenderTargetData(small, d.m_pMatrixOffscreenTex);
    small->Release();

    m_pd3dDevice->SetTexture(0, r.m_pGlyphTexture);
    m_pd3dDevice->SetVertexDeclaration(r.m_pPPVertDecl);
    m_pd3dDevice->SetPixelShader(nullptr);
    m_pd3dDevice->SetVertexShader(nullptr);
    // Without depth test and blending each cell replaces what is under it, the black around the
    // ink included.
    m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
    m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_pd3dDevice->SetRenderTarget(0, d.m_pBackBuffer);
    SetStageZeroFilters(m_pd3dDevice, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT);
    PrintFrameAsText();
    // Only the filters and the two depth states are set again. The glyph texture, vertex
    // declaration, empty shaders, disabled blending and render target stay as set above for
    // whatever draws next.
    SetStageZeroFilters(m_pd3dDevice, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR);
    m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
}

void CEngine::PrintFrameAsText()
{
    CRenderState& r = m_Render;
    IDirect3DSurface9* const frame = r.m_Device.m_pMatrixOffscreenTex;
    if (!m_pDevice || !r.m_GlyphTable.valid || !frame)
        return;
    D3DSURFACE_DESC desc{};
    // A larger image is accepted, but only its top-left 320 x 170 pixels are matched.
    if (FAILED(frame->GetDesc(&desc)) || !CanMatchFormat(desc.Format) || desc.Width < CONSOLE_X * PARTS_X ||
        desc.Height < CONSOLE_Y * PARTS_Y)
    {
        // Logged once, as the same warning would otherwise come with every frame drawn in this
        // mode.
        if (!r.m_bTextFormatLogged)
            LogPrintf(LogLevel::Warning,
                      "PrintFrameAsText: the read-back frame (format %u, %u x %u) is not read",
                      unsigned(desc.Format), unsigned(desc.Width), unsigned(desc.Height));
        r.m_bTextFormatLogged = true;
        return;
    }
    D3DLOCKED_RECT rect{};
    if (FAILED(frame->LockRect(&rect, nullptr, 0)))
        return;
    // All codes are collected first, so the surface is unlocked again before the drawing starts.
    uint8_t codes[kTextCells];
    MatchFrame(r.m_GlyphTable, static_cast<const uint8_t*>(rect.pBits), rect.Pitch, desc.Format, codes);
    frame->UnlockRect();
    // The codes lie row by row, the order in which the cursor moves.
    for (const uint8_t code : codes)
        DrawGlyphCell(m_pDevice, r.m_TextCursor, code);
}
