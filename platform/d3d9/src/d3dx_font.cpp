/*
 * Draws text for ID3DXFont by turning glyphs into textured quads on the caller's Direct3D device.
 * D3DXCreateFontW asks fontconfig for a font file and builds a CFont, which opens the file with
 * FreeType and makes an alpha texture and a pixel shader. Glyph renders a character the first time
 * it is needed and caches its place in that texture. DrawTextW splits the text, measures it from
 * the cached advances, and then draws or only reports the size. Fonts share one FreeType library
 * behind a mutex, while the glyph map and texture belong to each font and are not covered by that
 * lock.
 */
#include "d3dx9core.h"

#include "d3dx9shader.h"
#include "device_gl.h"
#include "logging.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// Side of the square atlas in texels. At one byte per texel this costs 1 MiB per font, and glyphs
// are not evicted once placed.
constexpr UINT kAtlasSize = 1024;

// Guards g_freetype and the FreeType calls on faces, because faces opened from one library may not
// be created or freed concurrently.
std::mutex g_freetypeMutex;
// Made when the first font is opened and then shared by the later ones.
FT_Library g_freetype = nullptr;

// The caller must hold g_freetypeMutex. Returns null when FreeType cannot start, and a later call
// then tries again.
FT_Library FreeType()
{
    if (!g_freetype && FT_Init_FreeType(&g_freetype) != 0)
        g_freetype = nullptr;
    return g_freetype;
}

// The font file fontconfig picks for a face name and weight.
std::string FindFontFile(const std::string& family, UINT weight, bool italic)
{
    // Stays empty when the lookup fails, which D3DXCreateFontW turns into D3DERR_NOTAVAILABLE.
    std::string path;
    // A private configuration, destroyed after the lookup (fonts are made
    // rarely; the process-wide one would live until exit).
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return path;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Weights collapse to two classes split at FW_BOLD (700), so 600 asks for regular and 800 for
    // bold.
    FcPatternAddInteger(pattern, FC_WEIGHT, weight >= FW_BOLD ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions have to run before FcFontMatch, which expects a pattern already completed
    // with the configured aliases and the defaults.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    if (match)
    {
        FcChar8* file = nullptr;
        FcChar8* found = nullptr;
        // The string belongs to match, so it is copied into path before the pattern is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            path = reinterpret_cast<const char*>(file);
        // Fontconfig answers with its closest font rather than failing on an unknown face, so a
        // different family is an expected result and is only logged.
        if (FcPatternGetString(match, FC_FAMILY, 0, &found) == FcResultMatch &&
            strcasecmp(reinterpret_cast<const char*>(found), family.c_str()) != 0)
            LogPrintf(LogLevel::Info, "D3DXCreateFont: face \"%s\" is drawn with \"%s\"", family.c_str(),
                      reinterpret_cast<const char*>(found));
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return path;
}

// One cached character. A blank such as a space has zero width and height, and only its advance
// matters.
struct SGlyph
{
    int x = 0, y = 0, width = 0, height = 0; // in the atlas
    int left = 0, top = 0;                   // bitmap offset from the pen
    int advance = 0;
};

// The field order must follow the vertex format set in DrawTextW: position with rhw, then diffuse
// colour, then one texture coordinate pair.
struct SFontVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
// 16 bytes of position, 4 of colour and 8 of texture coordinates. Padding would shift the fields
// away from where the vertex format expects them.
static_assert(sizeof(SFontVertex) == 28);

// The atlas holds only coverage, so the texture scales the alpha of the vertex colour and leaves
// its rgb alone.
const char* kFontPixelShader = R"(
uniform sampler2D s0;
void main() { out_Color = vec4(in_Color0.rgb, in_Color0.a * texture(s0, in_TexCoord0.xy).a); }
)";

// A font keeps a reference on its device for its whole life. It is built through Create, since a
// bare constructor call leaves the face, atlas and shader null.
class CFont final : public TComObject<ID3DXFont>
{
  public:
    // Init can fail halfway. Releasing the half-built font is enough, because the destructor tests
    // each resource before freeing it.
    static CFont* Create(IDirect3DDevice9* device, const std::string& path, INT height)
    {
        CFont* font = new CFont(device);
        if (!font->Init(path, height))
        {
            font->Release();
            return nullptr;
        }
        return font;
    }

    INT DrawTextW(LPD3DXSPRITE, const wchar_t* text, INT count, RECT* rect, DWORD format,
                  D3DCOLOR colour) override;
    // The caller receives its own reference and has to release it.
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override
    {
        if (!ppDevice)
            return D3DERR_INVALIDCALL;
        m_device->AddRef();
        *ppDevice = m_device;
        return D3D_OK;
    }
    // The atlas is in the managed pool, which survives a device reset, so neither notification has
    // anything to free or rebuild.
    HRESULT OnLostDevice() override { return D3D_OK; }
    HRESULT OnResetDevice() override { return D3D_OK; }

  private:
    explicit CFont(IDirect3DDevice9* device) : m_device(device) { m_device->AddRef(); }
    // The device goes last because the atlas and shader were created from it. The lock ends before
    // that, covering only the FreeType call.
    ~CFont() override
    {
        if (m_atlas)
            m_atlas->Release();
        if (m_shader)
            m_shader->Release();
        {
            std::lock_guard<std::mutex> lock(g_freetypeMutex);
            if (m_face)
                FT_Done_Face(m_face);
        }
        m_device->Release();
    }
    bool Init(const std::string& path, INT height);
    const SGlyph* Glyph(wchar_t c);
    int LineWidth(const std::wstring& line) const;
    std::wstring ExpandTabs(const std::wstring& line);

    IDirect3DDevice9* m_device;
    FT_Face m_face = nullptr;
    IDirect3DTexture9* m_atlas = nullptr;
    IDirect3DPixelShader9* m_shader = nullptr;
    // A map rather than a hash or vector cache: its nodes do not move, so pointers returned by
    // Glyph stay valid while further glyphs are added.
    std::map<wchar_t, SGlyph> m_glyphs;
    // Top left of the next free atlas slot and the tallest glyph in the current row. Starting at 1
    // leaves an empty texel along the border.
    int m_penX = 1, m_penY = 1, m_rowHeight = 0;
    // Whole pixels: from the top of a line to its baseline, and from one line to the next.
    int m_ascent = 0, m_lineHeight = 0;
};

// Opens the face, settles its pixel size, then makes the atlas and shader. On false the caller
// must discard the font.
bool CFont::Init(const std::string& path, INT height)
{
    {
        std::lock_guard<std::mutex> lock(g_freetypeMutex);
        FT_Library library = FreeType();
        if (!library || FT_New_Face(library, path.c_str(), 0, &m_face) != 0)
        {
            LogPrintf(LogLevel::Error, "D3DXCreateFont: FreeType cannot open %s", path.c_str());
            // Keeps the destructor from closing a face that was never opened.
            m_face = nullptr;
            return false;
        }
        // Zero selects 16 pixels. A negative height is the character size itself, while a positive
        // one is only a first try that is corrected below.
        const int pixels = height == 0 ? 16 : std::abs(height);
        FT_Set_Pixel_Sizes(m_face, 0, FT_UInt(pixels));
        if (height > 0 && m_face->size->metrics.height > 0)
        {
            // A positive height is the cell: scale so that ascent + descent fits.
            const long cell = (m_face->size->metrics.ascender - m_face->size->metrics.descender) >> 6;
            // For a height of 20 whose cell measures 24 pixels, the new size is 20 * 20 / 24 = 16.
            // The lower bound of 1 avoids asking for size zero.
            if (cell > 0)
                FT_Set_Pixel_Sizes(m_face, 0, FT_UInt(std::max<long>(1, pixels * pixels / cell)));
        }
        // Read after the final size is set. The metrics are in 1/64 pixel, and the descender is
        // negative below the baseline, so subtracting it adds its depth.
        m_ascent = int(m_face->size->metrics.ascender >> 6);
        m_lineHeight = int((m_face->size->metrics.ascender - m_face->size->metrics.descender) >> 6);
    }
    if (FAILED(m_device->CreateTexture(kAtlasSize, kAtlasSize, 1, 0, D3DFMT_A8, D3DPOOL_MANAGED, &m_atlas,
                                       nullptr)))
        return false;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    if (FAILED(D3DXCompileShader(kFontPixelShader, UINT(std::strlen(kFontPixelShader)), nullptr, nullptr,
                                 "main", "ps_3_0", 0, &code, &errors, nullptr)))
    {
        LogPrintf(LogLevel::Error, "D3DXCreateFont: %s",
                  errors ? static_cast<const char*>(errors->GetBufferPointer()) : "shader");
        if (errors)
            errors->Release();
        return false;
    }
    // The result is kept in hr so that the code buffer is released whether or not the shader was
    // made.
    const HRESULT hr =
        m_device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &m_shader);
    code->Release();
    return SUCCEEDED(hr);
}

// Returns the cached glyph, rendering and packing it on first use. Null means that FreeType could
// not load it or the atlas had no room; such failures are not cached, so the next request tries
// again.
const SGlyph* CFont::Glyph(wchar_t c)
{
    auto found = m_glyphs.find(c);
    if (found != m_glyphs.end())
        return &found->second;
    SGlyph glyph;
    std::vector<uint8_t> bitmap;
    int pitch = 0;
    {
        // The lock is held through the copy below, because the slot's bitmap belongs to the face
        // and is overwritten by its next load.
        std::lock_guard<std::mutex> lock(g_freetypeMutex);
        // A character the font lacks gives index 0, which loads the font's missing-glyph shape.
        const FT_UInt index = FT_Get_Char_Index(m_face, FT_ULong(c));
        if (FT_Load_Glyph(m_face, index, FT_LOAD_RENDER) != 0)
            return nullptr;
        const FT_GlyphSlot slot = m_face->glyph;
        glyph.width = int(slot->bitmap.width);
        glyph.height = int(slot->bitmap.rows);
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.advance = int(slot->advance.x >> 6);
        pitch = slot->bitmap.pitch;
        // Packs the rows tightly: with width 5 and pitch 8 it takes bytes 0 to 4, then 8 to 12.
        if (glyph.width > 0 && glyph.height > 0 && pitch > 0)
            for (int y = 0; y < glyph.height; ++y)
                bitmap.insert(bitmap.end(), slot->bitmap.buffer + y * pitch,
                              slot->bitmap.buffer + y * pitch + glyph.width);
    }
    if (glyph.width > 0 && glyph.height > 0 && !bitmap.empty())
    {
        // Glyphs fill rows from left to right. At pen 1000 a glyph 30 wide would need 1031, so a
        // new row starts below the tallest glyph of this one.
        if (m_penX + glyph.width + 1 > int(kAtlasSize))
        {
            m_penX = 1;
            m_penY += m_rowHeight + 1;
            m_rowHeight = 0;
        }
        // Tested before any position is recorded, so a refused glyph takes no space in the row.
        if (m_penY + glyph.height + 1 > int(kAtlasSize) || glyph.width + 2 > int(kAtlasSize))
        {
            LogPrintf(LogLevel::Warning, "ID3DXFont::DrawTextW: the glyph cache is full");
            return nullptr;
        }
        glyph.x = m_penX;
        glyph.y = m_penY;
        m_penX += glyph.width + 1;
        m_rowHeight = std::max(m_rowHeight, glyph.height);
        // Only the glyph's own rectangle is locked, so pBits points at its first texel and its
        // neighbours stay untouched.
        const RECT r{glyph.x, glyph.y, glyph.x + glyph.width, glyph.y + glyph.height};
        D3DLOCKED_RECT lr{};
        if (SUCCEEDED(m_atlas->LockRect(0, &lr, &r, 0)))
        {
            // Copied row by row, since the texture's pitch is independent of the glyph's width.
            for (int y = 0; y < glyph.height; ++y)
                std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch,
                            bitmap.data() + size_t(y) * glyph.width, size_t(glyph.width));
            m_atlas->UnlockRect(0);
        }
    }
    return &(m_glyphs[c] = glyph);
}

// Sums advances from the cache alone and skips characters that are not in it, so Glyph must have
// run on the line first.
int CFont::LineWidth(const std::wstring& line) const
{
    int width = 0;
    for (wchar_t c : line)
    {
        auto found = m_glyphs.find(c);
        if (found != m_glyphs.end())
            width += found->second.advance;
    }
    return width;
}

// Replaces tabs by spaces. With "x" 7 wide the stops are 56 apart; a tab at pen 20 with spaces 3
// wide becomes 12 spaces and ends at 56.
std::wstring CFont::ExpandTabs(const std::wstring& line)
{
    // Tab stops every 8 widths of "x", in whole spaces.
    const SGlyph* x = Glyph(L'x');
    const SGlyph* space = Glyph(L' ');
    // The fallbacks keep both widths above zero, without which the division or the loop below
    // could not work.
    const int stop = 8 * (x && x->advance > 0 ? x->advance : 8);
    const int spaceWidth = space && space->advance > 0 ? space->advance : 4;
    std::wstring out;
    int pen = 0;
    for (wchar_t c : line)
    {
        if (c != L'\t')
        {
            out += c;
            const SGlyph* g = Glyph(c);
            pen += g ? g->advance : 0;
            continue;
        }
        // A pen already on a stop moves to the following one: 56 / 56 + 1 gives 112.
        const int next = (pen / stop + 1) * stop;
        while (pen < next)
        {
            out += L' ';
            pen += spaceWidth;
        }
    }
    return out;
}

// Returns the height of the text block in pixels, or 0 for a null text or rectangle. The sprite
// argument is ignored, and drawing goes straight to the device.
INT CFont::DrawTextW(LPD3DXSPRITE, const wchar_t* text, INT count, RECT* rect, DWORD format, D3DCOLOR colour)
{
    if (!text || !rect)
        return 0;
    // A negative count means the text is null-terminated. With an explicit count, a null character
    // still ends the text early.
    const size_t length = count < 0 ? std::wcslen(text) : size_t(count);
    std::vector<std::wstring> lines(1);
    for (size_t i = 0; i < length && text[i]; ++i)
    {
        // Carriage returns are dropped, so CR LF makes one line break. Empty text still counts as
        // one line.
        if (text[i] == L'\n' && !(format & DT_SINGLELINE))
            lines.emplace_back();
        else if (text[i] != L'\r')
            lines.back() += text[i];
    }
    int widest = 0;
    for (std::wstring& line : lines)
    {
        if (format & DT_EXPANDTABS)
            line = ExpandTabs(line);
        // Fills the cache, which LineWidth depends on.
        for (wchar_t c : line)
            Glyph(c);
        widest = std::max(widest, LineWidth(line));
    }
    const int blockHeight = int(lines.size()) * m_lineHeight;
    // Measuring only moves the right and bottom edges, and returns before any device call.
    if (format & DT_CALCRECT)
    {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + blockHeight;
        return blockHeight;
    }
    int top = rect->top;
    // The block is placed as a whole: two lines of 20 in a rectangle 100 high start 30 below its
    // top.
    if (format & DT_VCENTER)
        top = rect->top + (rect->bottom - rect->top - blockHeight) / 2;
    else if (format & DT_BOTTOM)
        top = rect->bottom - blockHeight;

    std::vector<SFontVertex> vertices;
    const float inv = 1.0f / float(kAtlasSize);
    for (size_t n = 0; n < lines.size(); ++n)
    {
        const int width = LineWidth(lines[n]);
        int pen = rect->left;
        if (format & DT_CENTER)
            pen = rect->left + (rect->right - rect->left - width) / 2;
        else if (format & DT_RIGHT)
            pen = rect->right - width;
        const int baseline = top + int(n) * m_lineHeight + m_ascent;
        for (wchar_t c : lines[n])
        {
            const SGlyph* g = Glyph(c);
            if (!g)
                continue;
            if (g->width > 0 && g->height > 0)
            {
                // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift
                // lines texels up with pixels. With pen 10, left 1 and width 8 the quad spans 10.5
                // to 18.5 and covers pixels 11 to 18.
                const float x0 = float(pen + g->left) - 0.5f, y0 = float(baseline - g->top) - 0.5f;
                const float x1 = x0 + float(g->width), y1 = y0 + float(g->height);
                const float u0 = float(g->x) * inv, v0 = float(g->y) * inv;
                const float u1 = float(g->x + g->width) * inv, v1 = float(g->y + g->height) * inv;
                const SFontVertex quad[6] = {{x0, y0, 0, 1, colour, u0, v0}, {x1, y0, 0, 1, colour, u1, v0},
                                             {x0, y1, 0, 1, colour, u0, v1}, {x1, y0, 0, 1, colour, u1, v0},
                                             {x1, y1, 0, 1, colour, u1, v1}, {x0, y1, 0, 1, colour, u0, v1}};
                vertices.insert(vertices.end(), quad, quad + 6);
            }
            // Blanks move the pen too, although they add no quad.
            pen += g->advance;
        }
    }
    if (vertices.empty())
        return blockHeight;

    // Save what is changed, draw, restore.
    IDirect3DDevice9* d = m_device;
    // Must list each render state set below; one left out would leak into the application's own
    // drawing.
    static const D3DRENDERSTATETYPE kStates[] = {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,
                                                 D3DRS_DESTBLEND,        D3DRS_BLENDOP,
                                                 D3DRS_ZENABLE,          D3DRS_CULLMODE,
                                                 D3DRS_ALPHATESTENABLE,  D3DRS_SCISSORTESTENABLE,
                                                 D3DRS_FILLMODE,         D3DRS_SEPARATEALPHABLENDENABLE,
                                                 D3DRS_COLORWRITEENABLE, D3DRS_STENCILENABLE};
    static const D3DSAMPLERSTATETYPE kSamplerStates[] = {
        D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER, D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV};
    DWORD saved[std::size(kStates)];
    DWORD savedSampler[std::size(kSamplerStates)];
    for (size_t i = 0; i < std::size(kStates); ++i)
        d->GetRenderState(kStates[i], &saved[i]);
    for (size_t i = 0; i < std::size(kSamplerStates); ++i)
        d->GetSamplerState(0, kSamplerStates[i], &savedSampler[i]);
    RECT savedScissor{};
    d->GetScissorRect(&savedScissor);
    // The getters add references to what they return, and these are dropped at the end.
    IDirect3DBaseTexture9* savedTexture = nullptr;
    IDirect3DPixelShader9* savedPixel = nullptr;
    IDirect3DVertexShader9* savedVertex = nullptr;
    IDirect3DVertexDeclaration9* savedDecl = nullptr;
    DWORD savedFVF = 0;
    d->GetTexture(0, &savedTexture);
    d->GetPixelShader(&savedPixel);
    d->GetVertexShader(&savedVertex);
    d->GetVertexDeclaration(&savedDecl);
    d->GetFVF(&savedFVF);

    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    // Clipping to the rectangle is done by the scissor test, so glyphs are cut at its edge instead
    // of being left out.
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, (format & DT_NOCLIP) ? FALSE : TRUE);
    d->SetScissorRect(rect);
    // Texels map one to one onto pixels, so filtering would only blur the glyphs.
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetTexture(0, m_atlas);
    d->SetPixelShader(m_shader);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(vertices.size() / 3), vertices.data(), sizeof(SFontVertex));

    for (size_t i = 0; i < std::size(kStates); ++i)
        d->SetRenderState(kStates[i], saved[i]);
    for (size_t i = 0; i < std::size(kSamplerStates); ++i)
        d->SetSamplerState(0, kSamplerStates[i], savedSampler[i]);
    d->SetScissorRect(&savedScissor);
    d->SetTexture(0, savedTexture);
    d->SetPixelShader(savedPixel);
    d->SetVertexShader(savedVertex);
    // The vertex format and the declaration replace each other on the device, so only the one that
    // was in force is put back.
    if (savedFVF)
        d->SetFVF(savedFVF);
    else
        d->SetVertexDeclaration(savedDecl);
    // Done after the setters, so that the saved objects stay alive until they are bound again.
    for (IUnknown* object : {static_cast<IUnknown*>(savedTexture), static_cast<IUnknown*>(savedPixel),
                             static_cast<IUnknown*>(savedVertex), static_cast<IUnknown*>(savedDecl)})
        if (object)
            object->Release();
    return blockHeight;
}
} // namespace

// Width, mip levels, character set, precision, quality and pitch are ignored. *ppFont is null on
// failures after the argument check, and on success the caller owns one reference.
HRESULT D3DXCreateFontW(IDirect3DDevice9* pDevice, INT Height, UINT, UINT Weight, UINT, BOOL Italic, DWORD,
                        DWORD, DWORD, DWORD, const wchar_t* pFaceName, LPD3DXFONT* ppFont)
{
    if (!pDevice || !ppFont)
        return D3DERR_INVALIDCALL;
    *ppFont = nullptr;
    char family[256];
    // Converts the name to the locale's multibyte encoding and cuts it at 255 bytes.
    std::snprintf(family, sizeof(family), "%ls", pFaceName ? pFaceName : L"");
    const std::string path = FindFontFile(family[0] ? family : "sans-serif", Weight, Italic != FALSE);
    if (path.empty())
    {
        LogPrintf(LogLevel::Error, "D3DXCreateFont: no font file for \"%s\"", family);
        return D3DERR_NOTAVAILABLE;
    }
    CFont* font = CFont::Create(pDevice, path, Height);
    if (!font)
        return D3DERR_INVALIDCALL;
    *ppFont = font;
    return D3D_OK;
}
