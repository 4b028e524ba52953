// The process-wide font table on FreeType: faces found among the system
// fonts or below the game root, shared by name, size and mono flag, with
// their glyph caches; and DirectDraw.
#include "gui_core_font.h"

#include "GUI2Manager.h"
#include "gamepath.h"
#include "logging.h"
#include "shlobj.h"
#include "windows.h"
#include "winreg.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// One row per loaded font; name and size, with the font's mono flag, form the lookup key.
// References are counted in the font, not here.
struct FontEntry
{
    CGUI2Font* font;
    char name[260];
    int size;
};

// Process lifetime: the table, the library and its user count.
GrowArray<FontEntry, true> gFonts;
FT_Library gLibrary = nullptr;
// Counts the fonts in the table, not their references; FreeType is shut down when it reaches 0.
int gLibraryUsers = 0;

// Encodes by code range into one to four bytes: U+0142 becomes C5 82, from 0x142 >> 6 = 5 and
// 0x142 & 0x3F = 2. Values from 0x110000 up are dropped.
std::string WideToUtf8(const wchar_t* w)
{
    std::string out;
    for (; *w; ++w)
    {
        const uint32_t c = uint32_t(*w);
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
            out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
        else if (c < 0x10000)
            out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)),
                out += char(0x80 | (c & 0x3F));
        else if (c < 0x110000)
            out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F)),
                out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
    return out;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The system font file whose registry name is the face itself ("name" or
// "name (TrueType)"), else the first whose name contains it; "" when none.
std::string FindSystemFont(const char* requested)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Fonts", 0, KEY_READ,
                      &key) != ERROR_SUCCESS &&
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
    {
        LogPrintf(LogLevel::Warning, "GUI2GetFont: no list of system fonts");
        return {};
    }
    const std::string want = Lower(requested);
    std::string exact, partial;
    for (DWORD i = 0;; ++i)
    {
        wchar_t name[520];
        wchar_t data[260];
        // Both sizes are reset each round because RegEnumValueW overwrites them. nameSize counts
        // characters, dataSize bytes.
        DWORD nameSize = 520, dataSize = sizeof data, type = 0;
        const LONG r =
            RegEnumValueW(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS || type != REG_SZ)
            continue;
        // Registry strings need not be terminated, so the last element is forced to zero.
        name[519] = 0;
        data[259] = 0;
        const std::string n = Lower(WideToUtf8(name));
        if (n == want || n == want + " (truetype)" || n == want + " (opentype)")
        {
            exact = WideToUtf8(data);
            break;
        }
        // Only the first partial match is kept, and the search goes on because an exact one may
        // still follow.
        if (partial.empty() && n.find(want) != std::string::npos)
            partial = WideToUtf8(data);
    }
    RegCloseKey(key);
    const std::string file = exact.empty() ? partial : exact;
    if (file.empty())
        return {};
    wchar_t folder[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return {};
    folder[MAX_PATH - 1] = 0;
    return WideToUtf8(folder) + "/" + file;
}

bool OpenFace(CGUI2Font* f, const char* path)
{
    if (!path[0] || FT_New_Face(gLibrary, path, 0, &f->face) != 0)
    {
        f->face = nullptr;
        return false;
    }
    std::snprintf(f->path, sizeof f->path, "%s", path);
    return true;
}

// Loads the face of a new font: system fonts, the game root, then the
// library's own font below the game root.
void LoadFace(CGUI2Font* f, const char* name, int size)
{
    LogPrintf(LogLevel::Debug, "GUI2GetFont: loading \"%s\" at size %d", name, size);
    const std::string system = FindSystemFont(name);
    char resolved[1024] = {};
    bool opened = false;
    // The game root is tried only when the registry names no file. A registry match that fails to
    // open goes straight to the library's own font.
    if (!system.empty())
        opened = OpenFace(f, system.c_str());
    else if (ResolveGamePathA(name, resolved, sizeof resolved))
        opened = OpenFace(f, resolved);
    if (!opened)
    {
        MessageBoxW(nullptr, L"nie ma czcionki!", L"asd", MB_OK);
        LogPrintf(LogLevel::Warning, "GUI2GetFont: \"%s\" not found; the library's own font stands in", name);
        if (ResolveGamePathA("engine/gui/engine_Font1.ttf", resolved, sizeof resolved))
            opened = OpenFace(f, resolved);
    }
    if (!opened)
    {
        LogPrintf(LogLevel::Error, "GUI2GetFont: no face for \"%s\"", name);
        return;
    }
    // FreeType takes sizes in 1/64 point; at 96 dpi a size of 12 is passed as 768 and gives 16
    // pixels per em. A failure is reported but keeps the face.
    if (FT_Set_Char_Size(f->face, 0, FT_F26Dot6(size) * 64, 96, 0) != 0)
    {
        LogPrintf(LogLevel::Error, "GUI2GetFont: size %d cannot be set for \"%s\"", size, name);
        MessageBoxW(nullptr, L"sie zjebalo", L"asd", MB_OK);
    }
}

void FreeGlyphs(GrowArray<GUI2GlyphEntry>& list)
{
    for (int i = 0; i < list.count; ++i)
        if (list[i].glyph)
        {
            delete[] list[i].glyph->bitmap;
            delete list[i].glyph;
        }
    list.removeAll();
}

// Renders one character and copies it out of the face's glyph slot, which the next FT_Load_Glyph
// overwrites. Advances are 26.6 fixed point, so 640 >> 6 is 10 pixels. A tab takes the advance of
// the space three times and has no picture: 5 pixels become 15. The caller owns the result.
GUI2Glyph* RenderGlyph(CGUI2Font* f, wchar_t c)
{
    const FT_Int32 flags = FT_LOAD_RENDER | (f->mono ? FT_LOAD_MONOCHROME : 0);
    const bool tab = c == L'\t';
    const FT_UInt index = FT_Get_Char_Index(f->face, tab ? 0x20 : FT_ULong(c));
    if (FT_Load_Glyph(f->face, index, flags) != 0)
        return nullptr;
    const FT_GlyphSlot slot = f->face->glyph;
    GUI2Glyph* g = new GUI2Glyph{};
    g->index = index;
    g->left = slot->bitmap_left;
    g->top = slot->bitmap_top;
    g->advanceX = int(slot->advance.x >> 6) * (tab ? 3 : 1);
    g->advanceY = int(slot->advance.y >> 6);
    if (!tab)
    {
        g->width = int(slot->bitmap.width);
        g->rows = int(slot->bitmap.rows);
        g->pitch = slot->bitmap.pitch < 0 ? -slot->bitmap.pitch : slot->bitmap.pitch;
        const size_t bytes = size_t(g->pitch) * size_t(g->rows);
        g->bitmap = new unsigned char[bytes ? bytes : 1]();
        for (int j = 0; j < g->rows && slot->bitmap.buffer; ++j)
            std::memcpy(g->bitmap + size_t(j) * g->pitch,
                        slot->bitmap.buffer + ptrdiff_t(j) * slot->bitmap.pitch, size_t(g->pitch));
    }
    else
        g->bitmap = new unsigned char[1]();
    return g;
}
} // namespace

// Recursive, so a thread that already holds it can call the font functions below, which take it
// themselves.
std::recursive_mutex& GUI2FontLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// Returns the shared font for the same name, size and mono flag with one more reference, or loads
// it with a count of 1. The name comparison is case-sensitive, so two spellings of one face load
// twice. Each non-null result needs its own GUI2ReleaseFont.
CGUI2Font* GUI2GetFont(const char* name, int size, bool mono)
{
    if (!name)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(GUI2FontLock());
    for (int i = 0; i < gFonts.count; ++i)
        if (std::strcmp(gFonts[i].name, name) == 0 && gFonts[i].size == size && gFonts[i].font->mono == mono)
        {
            ++gFonts[i].font->references;
            return gFonts[i].font;
        }
    if (!gLibrary && FT_Init_FreeType(&gLibrary) != 0)
    {
        gLibrary = nullptr;
        LogPrintf(LogLevel::Error, "GUI2GetFont: FreeType did not start");
        return nullptr;
    }
    CGUI2Font* f = new CGUI2Font();
    f->mono = mono;
    f->references = 1;
    LoadFace(f, name, size);
    FontEntry e{f, {}, size};
    std::snprintf(e.name, sizeof e.name, "%s", name);
    if (!f->face || FAILED(gFonts.add(e)))
    {
        if (f->face)
            FT_Done_Face(f->face);
        delete f;
        // With no other font loaded, the library would stay started and no release would be left
        // to stop it.
        if (gLibraryUsers == 0)
        {
            FT_Done_FreeType(gLibrary);
            gLibrary = nullptr;
        }
        return nullptr;
    }
    ++gLibraryUsers;
    return f;
}

void GUI2ReleaseFont(CGUI2Font* font)
{
    if (!font)
        return;
    std::lock_guard<std::recursive_mutex> lock(GUI2FontLock());
    if (--font->references > 0)
        return;
    // The table row goes first, so no lookup can find the freed font, and the face is closed
    // before the library that owns it.
    for (int i = 0; i < gFonts.count; ++i)
        if (gFonts[i].font == font)
        {
            gFonts.removeAt(i);
            break;
        }
    FT_Done_Face(font->face);
    FreeGlyphs(font->glyphs);
    FreeGlyphs(font->farGlyphs);
    delete font;
    if (--gLibraryUsers <= 0)
    {
        gLibraryUsers = 0;
        FT_Done_FreeType(gLibrary);
        gLibrary = nullptr;
        gFonts.removeAll();
    }
}

// Looks the character up in the font's cache and renders it on a miss. Codes below kDirectGlyphs
// index a table directly; others sit in a list searched in order. The font keeps ownership, and
// the pointer stays valid until the font's last release, because growing a table moves only the
// entries.
bool GUI2GetGlyph(CGUI2Font* font, wchar_t c, const GUI2Glyph** out)
{
    *out = nullptr;
    if (!font || !font->face)
        return false;
    std::lock_guard<std::recursive_mutex> lock(GUI2FontLock());
    const uint32_t code = uint32_t(c);
    if (code < uint32_t(kDirectGlyphs))
    {
        if (int(code) < font->glyphs.count && font->glyphs[int(code)].glyph)
        {
            *out = font->glyphs[int(code)].glyph;
            return true;
        }
    }
    else
        for (int i = 0; i < font->farGlyphs.count; ++i)
            if (font->farGlyphs[i].character == c)
            {
                *out = font->farGlyphs[i].glyph;
                return true;
            }
    GUI2Glyph* g = RenderGlyph(font, c);
    if (!g)
        return false;
    HRESULT hr;
    if (code < uint32_t(kDirectGlyphs))
    {
        const int old = font->glyphs.count;
        // Grows to the highest code seen and does not shrink: 'A' (65) in an empty table makes 66
        // slots, and a later '!' (33) keeps them. New slots are cleared, as the lookup above tests
        // them for null.
        hr = font->glyphs.resize(int(code) + 1 > old ? int(code) + 1 : old);
        if (SUCCEEDED(hr))
        {
            for (int i = old; i < font->glyphs.count; ++i)
                font->glyphs[i] = GUI2GlyphEntry{nullptr, 0};
            font->glyphs[int(code)] = GUI2GlyphEntry{g, c};
        }
    }
    else
        hr = font->farGlyphs.add(GUI2GlyphEntry{g, c});
    // A glyph that could not be cached has no owner, so it is freed here.
    if (FAILED(hr))
    {
        delete[] g->bitmap;
        delete g;
        return false;
    }
    *out = g;
    return true;
}

// left and right are glyph indexes, not characters; 0 stands for no neighbour. The result is in
// whole pixels: a kerning of -64 gives -1.
int GUI2GetKerning(CGUI2Font* font, unsigned int left, unsigned int right)
{
    if (!font || !font->face || left == 0 || right == 0)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(GUI2FontLock());
    if (!FT_HAS_KERNING(font->face))
        return 0;
    FT_Vector v{};
    if (FT_Get_Kerning(font->face, left, right, FT_KERNING_DEFAULT, &v) != 0)
        return 0;
    return int(v.x >> 6);
}

int GUI2GetAscender(const CGUI2Font* font)
{
    return (font && font->face) ? int(font->face->size->metrics.ascender >> 6) : 0;
}
int GUI2GetDescender(const CGUI2Font* font)
{
    return (font && font->face) ? int(font->face->size->metrics.descender >> 6) : 0;
}
int GUI2GetLineHeight(const CGUI2Font* font)
{
    return (font && font->face) ? int(font->face->size->metrics.height >> 6) : 0;
}
int GUI2GetFontReferences(const CGUI2Font* font)
{
    return font ? font->references : 0;
}
const char* GUI2GetFontPath(const CGUI2Font* font)
{
    return font ? font->path : "";
}

// Adds glyph coverage to one-byte pixels. The right and bottom clip edges are exclusive, and the
// clip is the only bounds check on dst, so it must lie within the buffer.
void GUI2BlitGlyph(const GUI2Glyph* g, bool mono, unsigned char* dst, int pitch, int x0, int y0, int clipL,
                   int clipT, int clipR, int clipB)
{
    for (int j = 0; j < g->rows; ++j)
    {
        const int row = y0 + j;
        if (row < clipT || row >= clipB)
            continue;
        const unsigned char* src = g->bitmap + size_t(j) * size_t(g->pitch);
        for (int i = 0; i < g->width; ++i)
        {
            const int col = x0 + i;
            if (col < clipL || col >= clipR)
                continue;
            // Mono rows pack 8 pixels per byte, highest bit first: pixel 10 is in byte 1, shifted
            // by 5, and counts as 0 or 255.
            const int add = mono ? ((src[i / 8] >> (7 - i % 8)) & 1) * 255 : src[i];
            unsigned char& d = dst[ptrdiff_t(row) * pitch + col];
            // Overlapping glyphs saturate: 200 + 100 is stored as 255 instead of wrapping to 44.
            const int sum = d + add;
            d = static_cast<unsigned char>(sum > 255 ? 255 : sum);
        }
    }
}

// Draws the text into a temporary coverage canvas of the target's size, then blends that over the
// target in one pass. Every exit after init has to release the temporary canvas.
void DirectDraw(CGUI2Canvas& target, CGUI2Font* font, const GUI2Quad& clip, const xVec2& pos,
                const wchar_t* text)
{
    if (!font || !font->face || !text || target.getWidth() <= 0 || target.getHeight() <= 0)
        return;
    CGUI2Canvas temp(true, true);
    temp.init(target.getManager());
    if (!temp.setDimmensions(target.getWidth(), target.getHeight()))
    {
        temp.release();
        return;
    }
    const int pitch = temp.begin();
    unsigned char* pixels = reinterpret_cast<unsigned char*>(temp.getRawData());
    if (!pixels || pitch <= 0)
    {
        temp.release();
        return;
    }
    const int w = temp.getWidth(), h = temp.getHeight();
    std::memset(pixels, 0, size_t(pitch) * size_t(h));
    // The clip, bounded by the temporary canvas.
    const int cl = int(clip.left) < 0 ? 0 : int(clip.left);
    const int ct = int(clip.top) < 0 ? 0 : int(clip.top);
    const int cr = int(clip.right) > w ? w : int(clip.right);
    const int cb = int(clip.bottom) > h ? h : int(clip.bottom);
    const int x0 = int(pos.x);
    int penX = x0, penY = int(pos.y);
    const int baseline = GUI2GetAscender(font);
    const int lineHeight = GUI2GetLineHeight(font);
    unsigned int previous = 0;
    for (const wchar_t* p = text; *p; ++p)
    {
        if (*p == L'\n')
        {
            penY += lineHeight;
            penX = x0;
            continue;
        }
        const GUI2Glyph* g = nullptr;
        // A character without a glyph is skipped without moving the pen.
        if (!GUI2GetGlyph(font, *p, &g))
            continue;
        penX += GUI2GetKerning(font, previous, g->index);
        previous = g->index;
        // pos.y is the top of the first line, not its baseline: with penY 20, ascender 15 and top
        // 12 the bitmap starts at row 23.
        GUI2BlitGlyph(g, font->mono, pixels, pitch, penX + g->left, baseline - g->top + penY, cl, ct, cr, cb);
        penX += g->advanceX;
        // FreeType's y axis points up while canvas rows run down, hence the minus.
        penY -= g->advanceY;
    }
    temp.end();
    target.blendA(temp, GUI2Bounds(0, 0, w, h), CGUI2Canvas::GUI2_INTERPOLATION_NONE);
    temp.release();
}
