// The library's side of the font cache: the face and its glyph cache.
// Every member is touched only under the font lock (GUI2FontLock).
#pragma once

#include "GUI2Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>

struct GUI2GlyphEntry
{
    GUI2Glyph* glyph;
    wchar_t character;
};

class CGUI2Font
{
  public:
    FT_Face face = nullptr;
    bool mono = false;
    // Indexed by character code below kDirectGlyphs; other characters are
    // kept in a list searched in order.
    GrowArray<GUI2GlyphEntry> glyphs;
    GrowArray<GUI2GlyphEntry> farGlyphs;
    int references = 0;
    char path[1024] = {};
};

constexpr int kDirectGlyphs = 0x10000;

// Guards the font table, the FreeType library, every face and glyph cache.
std::recursive_mutex& GUI2FontLock();

// Adds a glyph's coverage at (x0, y0) into an alpha buffer of pitch bytes,
// writing only inside [clipL, clipR) x [clipT, clipB); sums saturate.
void GUI2BlitGlyph(const GUI2Glyph* g, bool mono, unsigned char* dst, int pitch, int x0, int y0, int clipL,
                   int clipT, int clipR, int clipB);
