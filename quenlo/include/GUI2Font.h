// Text on FreeType: shared faces (CGUI2Font), one-line editable text
// rendered into 512-pixel alpha strips (CGUI2Text), and DirectDraw, which
// draws a multi-line string straight onto a canvas.
//
// Fonts are shared process-wide by (name, size, mono) with a reference
// count. A name is looked up among the system fonts (the registry's font
// list, first the value whose name is the face itself, else the first that
// contains it, case-insensitively), then as a file below the game root,
// then "engine/gui/engine_Font1.ttf" below the game root. The font table,
// the glyph caches and the FreeType library are guarded by one lock, so
// texts may be used on the GUI thread and the main thread at once (each
// CGUI2Text itself belongs to one thread at a time).
#pragma once

#include "GUI2Canvas.h"
#include "GUI2Export.h"
#include "growarray.h"

class CGUI2Manager;
class CGUI2Font;

// One rendered character: bitmap size, offset from the pen (left, top
// above the baseline), advance in whole pixels, bitmap rows of pitch bytes
// (1 bit per pixel for a mono font).
struct GUI2Glyph
{
    int width, rows;
    int left, top;
    int advanceX, advanceY;
    int pitch;
    unsigned char* bitmap;
    unsigned int index;
};

// The font of (name, size, mono), one reference more; null when no face
// could be opened at all. Give it back with GUI2ReleaseFont.
QUENLO_API CGUI2Font* GUI2GetFont(const char* name, int size, bool mono);
QUENLO_API void GUI2ReleaseFont(CGUI2Font* font);
// The cached glyph of a character (rendered on first use); false when the
// face cannot load it. The glyph lives as long as the font.
QUENLO_API bool GUI2GetGlyph(CGUI2Font* font, wchar_t c, const GUI2Glyph** out);
// Kerning in whole pixels between two glyph indices (0 when either is 0).
QUENLO_API int GUI2GetKerning(CGUI2Font* font, unsigned int left, unsigned int right);
// Face metrics in whole pixels.
QUENLO_API int GUI2GetAscender(const CGUI2Font* font);
QUENLO_API int GUI2GetDescender(const CGUI2Font* font);
QUENLO_API int GUI2GetLineHeight(const CGUI2Font* font);
QUENLO_API int GUI2GetFontReferences(const CGUI2Font* font);
// The file the font was opened from.
QUENLO_API const char* GUI2GetFontPath(const CGUI2Font* font);

class QUENLO_API CGUI2Text
{
  public:
    // With src: its font (one reference more), manager and line step.
    explicit CGUI2Text(const CGUI2Text* src = nullptr);
    ~CGUI2Text();
    CGUI2Text(const CGUI2Text&) = delete;
    CGUI2Text& operator=(const CGUI2Text&) = delete;

    // Gives back the strip textures and the font reference; call before
    // the destructor.
    void release();
    // Only when no font is set (else prints and changes nothing).
    void loadFont(CGUI2Manager* manager, const char* file, int size, bool mono);

    const wchar_t* getBuffer() const { return m_pChars; }
    int getLength() const { return m_nLength; }
    CGUI2Font* getFont() const { return m_pFont; }
    wchar_t getChar(int index) const { return (index >= 0 && index < m_nLength) ? m_pChars[index] : 0; }
    int getFontVerticalStep() const { return m_nLineStep; }
    bool isReady() const { return m_bReady; }

    // x of the character at position (position = length: the text's end).
    int CPtoX(int position);
    // The character position at x; nearest rounds up past 0.8 of a
    // character's advance.
    int XtoCP(int x, bool nearest);
    bool insertString(int position, const wchar_t* text, int count);
    bool insertChar(int position, wchar_t character);
    // Appends at most count characters while the added width stays within
    // maxWidth; returns how many were added.
    int appendStringLimit(const wchar_t* text, int count, int maxWidth);
    void setChar(int position, wchar_t character);
    void removeString(int position, int count);
    void removeChar(int position);
    void clear();
    // Width of count characters following previous (0 = none).
    int measureString(wchar_t previous, const wchar_t* text, int count);

    // The text by its alpha, at pos, clipped.
    void draw(CGUI2Canvas& target, const GUI2Quad& clip, const xVec2& pos);
    // textColour where glyphs cover, backColour elsewhere.
    void draw(CGUI2Canvas& target, const GUI2Quad& clip, const xVec2& pos, CGUI2Canvas& textColour,
              CGUI2Canvas& backColour);

    int getStripCount() const { return m_Strips.count; }

  private:
    struct Strip
    {
        CGUI2Canvas canvas;
        int x;
        int width;
    };
    void render();
    void Analyse();
    bool SetSize(int length);
    int advanceOf(wchar_t previous, wchar_t c);
    void invalidateFrom(int position);

    int m_nLength;
    int m_nCapacity;
    CGUI2Font* m_pFont;
    GrowArray<Strip> m_Strips;
    wchar_t* m_pChars;
    int* m_pAdvances; // advance plus kerning against the previous character
    int* m_pX;
    int m_nLastValidX;
    bool m_bReady;
    CGUI2Manager* m_pManager;
    int m_nStripWidth;
    int m_nLineStep;
};

// Draws text ('\n' starts a new line) at pos onto target, clipped to clip
// and to the target; one blend onto the target at the end.
QUENLO_API void DirectDraw(CGUI2Canvas& target, CGUI2Font* font, const GUI2Quad& clip, const xVec2& pos,
                           const wchar_t* text);
