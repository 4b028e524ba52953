// CGUI2Text: one line of editable text with per-character advances and x
// positions, rendered lazily into alpha strips of kStripWidth pixels.
#include "gui_core_font.h"

#include "GUI2Manager.h"
#include "logging.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Holds a line of text as parallel arrays of characters, advances and x positions, and draws it
// from cached alpha strips. Edits update characters and advances at once, but only mark x
// positions and strips as stale: m_nLastValidX is the last usable x index and m_bReady tells
// whether the strips match the text. Analyse completes the positions when CPtoX or XtoCP needs
// them, and draw calls render when the strips are stale. The destructor frees just the arrays, so
// release must be called to give back the strips and the font reference.
constexpr int kStripWidth = 512;
}

// Copies the font, manager and line step of src but none of its text. m_bReady starts true because
// empty text has nothing to render.
CGUI2Text::CGUI2Text(const CGUI2Text* src)
    : m_nLength(0), m_nCapacity(0), m_pFont(nullptr), m_pChars(nullptr), m_pAdvances(nullptr), m_pX(nullptr),
      m_nLastValidX(-1), m_bReady(true), m_pManager(nullptr), m_nStripWidth(kStripWidth), m_nLineStep(0)
{
    if (src && src->m_pFont)
    {
        std::lock_guard<std::recursive_mutex> lock(GUI2FontLock());
        m_pFont = src->m_pFont;
        // The font is shared, so it is counted under the font lock; release gives the reference
        // back.
        ++m_pFont->references;
        m_pManager = src->m_pManager;
        m_nLineStep = src->m_nLineStep;
    }
}

CGUI2Text::~CGUI2Text()
{
    std::free(m_pChars);
    std::free(m_pAdvances);
    std::free(m_pX);
}

void CGUI2Text::release()
{
    for (int i = 0; i < m_Strips.count; ++i)
        m_Strips[i].canvas.release();
    m_Strips.removeAll();
    GUI2ReleaseFont(m_pFont);
    m_pFont = nullptr;
}

// A loaded font is not replaced: release must come first, otherwise the call only logs a warning.
void CGUI2Text::loadFont(CGUI2Manager* manager, const char* file, int size, bool mono)
{
    if (m_pFont)
    {
        LogPrintf(LogLevel::Warning, "CGUI2Text::loadFont: a font is loaded already; \"%s\" is not",
                  file ? file : "");
        return;
    }
    m_pManager = manager;
    m_pFont = GUI2GetFont(file, size, mono);
    // The descender is subtracted, so one below the baseline counts as negative: ascender 12 and
    // descender -4 give a step of 16.
    m_nLineStep = GUI2GetAscender(m_pFont) - GUI2GetDescender(m_pFont);
    m_bReady = false;
    // Advances measured without a font are stale.
    for (int i = 0; i < m_nLength; ++i)
        m_pAdvances[i] = advanceOf(i > 0 ? m_pChars[i - 1] : 0, m_pChars[i]);
    invalidateFrom(0);
}

// Sets the length and keeps the three arrays at one capacity. Growth is at least 16, then at least
// double: 17 characters in 16 places give 32, 100 give 100. Falling below half shrinks to three
// quarters, so 31 in 64 gives 48 and leaves room to grow again. Added entries are uninitialised
// and the caller must fill them.
bool CGUI2Text::SetSize(int n)
{
    if (n < 0)
        return false;
    if (n == 0)
    {
        std::free(m_pChars);
        std::free(m_pAdvances);
        std::free(m_pX);
        m_pChars = nullptr;
        m_pAdvances = nullptr;
        m_pX = nullptr;
        m_nLength = m_nCapacity = 0;
        m_nLastValidX = -1;
        return true;
    }
    int capacity = m_nCapacity;
    if (n > m_nCapacity)
    {
        const int step = m_nCapacity ? m_nCapacity : 16;
        capacity = n > m_nCapacity + step ? n : m_nCapacity + step;
    }
    else if (n < m_nCapacity / 2)
        capacity = m_nCapacity / 2 + m_nCapacity / 4;
    if (capacity != m_nCapacity)
    {
        // Each successful realloc has already invalidated the old block, so its pointer is stored
        // at once, even if a later one fails.
        wchar_t* c = static_cast<wchar_t*>(std::realloc(m_pChars, sizeof(wchar_t) * size_t(capacity)));
        if (c)
            m_pChars = c;
        int* a = static_cast<int*>(std::realloc(m_pAdvances, sizeof(int) * size_t(capacity)));
        if (a)
            m_pAdvances = a;
        int* x = static_cast<int*>(std::realloc(m_pX, sizeof(int) * size_t(capacity)));
        if (x)
            m_pX = x;
        if (!c || !a || !x)
        {
            // Whatever grew is kept; the old capacity still holds.
            if (n > m_nCapacity)
                return false;
        }
        else
            m_nCapacity = capacity;
    }
    m_nLength = n;
    // Positions beyond the new end no longer exist, so the valid range is cut to match.
    if (m_nLastValidX >= n)
        m_nLastValidX = n - 1;
    return true;
}

// The kerning with the left neighbour is part of the character's own advance: a glyph of 10 with
// kerning -1 gives 9. This is why a stored advance depends on two characters. A previous of 0
// means no neighbour, and a character without a glyph has width 0.
int CGUI2Text::advanceOf(wchar_t previous, wchar_t c)
{
    const GUI2Glyph* g = nullptr;
    if (!GUI2GetGlyph(m_pFont, c, &g))
        return 0;
    int kerning = 0;
    const GUI2Glyph* p = nullptr;
    if (previous && GUI2GetGlyph(m_pFont, previous, &p))
        kerning = GUI2GetKerning(m_pFont, p->index, g->index);
    return g->advanceX + kerning;
}

// The x at position itself stays valid, since it sums only the advances before it. The mark is
// only ever lowered, so an earlier edit is not forgotten.
void CGUI2Text::invalidateFrom(int position)
{
    if (m_nLastValidX > position)
        m_nLastValidX = position;
    m_bReady = false;
}

// Running sum resumed after the last valid entry: advances 7, 8, 6 give x 0, 7, 15.
void CGUI2Text::Analyse()
{
    if (m_nLength == 0)
        return;
    if (m_nLastValidX < 0)
    {
        m_pX[0] = 0;
        m_nLastValidX = 0;
    }
    for (int i = m_nLastValidX + 1; i < m_nLength; ++i)
        m_pX[i] = m_pX[i - 1] + m_pAdvances[i - 1];
    m_nLastValidX = m_nLength - 1;
}

// Positions at or past the end give the full width: with advances 7, 8, 6, position 3 gives 15 + 6
// = 21.
int CGUI2Text::CPtoX(int position)
{
    if (m_nLength == 0 || position <= 0)
        return 0;
    Analyse();
    if (position >= m_nLength)
        return m_pX[m_nLength - 1] + m_pAdvances[m_nLength - 1];
    return m_pX[position];
}

// Returns a caret position from 0 to the length. With x 0, 7, 15 and advances 7, 8, 6, x = 14
// falls in character 1. Plain mode moves on at 7 + 8 = 15 and returns 1; nearest moves on past 80%
// of the advance, 13.4, and returns 2.
int CGUI2Text::XtoCP(int x, bool nearest)
{
    if (m_nLength == 0)
        return 0;
    Analyse();
    int lo = 0, hi = m_nLength - 1, found = -1;
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (m_pX[mid] <= x)
        {
            // mid + 1 is in range because mid is below hi while the loop runs.
            if (m_pX[mid + 1] >= x)
            {
                found = mid;
                break;
            }
            lo = mid + 1;
        }
        else
            hi = mid - 1;
    }
    // Without a hit, lo is the first character for x left of the text and the last one for x
    // beyond it; the test below turns the latter into the length.
    const int i = found >= 0 ? found : (lo < 0 ? 0 : lo);
    const float end = float(m_pX[i]) + float(m_pAdvances[i]) * (nearest ? 0.8f : 1.0f);
    const bool past = nearest ? float(x) > end : float(x) >= end;
    return past ? i + 1 : i;
}

// A position equal to the length appends. If memory runs out the text is unchanged.
bool CGUI2Text::insertString(int position, const wchar_t* text, int count)
{
    if (count <= 0 || !text || position < 0 || position > m_nLength)
        return false;
    const int old = m_nLength;
    if (!SetSize(old + count))
        return false;
    // Only characters and advances move; x positions are recomputed by Analyse. The old length is
    // used because SetSize has already raised m_nLength.
    std::memmove(m_pChars + position + count, m_pChars + position, sizeof(wchar_t) * size_t(old - position));
    std::memmove(m_pAdvances + position + count, m_pAdvances + position,
                 sizeof(int) * size_t(old - position));
    for (int k = 0; k < count; ++k)
    {
        const int at = position + k;
        m_pChars[at] = text[k];
        // Runs left to right, so the neighbour read here is already the new one.
        m_pAdvances[at] = advanceOf(at > 0 ? m_pChars[at - 1] : 0, text[k]);
    }
    invalidateFrom(position);
    return true;
}

bool CGUI2Text::insertChar(int position, wchar_t character)
{
    return insertString(position, &character, 1);
}

// Appends as many characters as fit and returns their number. maxWidth limits the added part
// alone, not the whole line: with advances 7, 8, 6 and a limit of 20, two are added, as the third
// would reach 21. An exact fit is accepted.
int CGUI2Text::appendStringLimit(const wchar_t* text, int count, int maxWidth)
{
    if (count <= 0 || !text)
        return 0;
    const int old = m_nLength;
    if (!SetSize(old + count))
        return 0;
    int added = 0, width = 0;
    for (; added < count; ++added)
    {
        const int at = old + added;
        const int advance = advanceOf(at > 0 ? m_pChars[at - 1] : 0, text[added]);
        if (width + advance > maxWidth)
            break;
        width += advance;
        m_pChars[at] = text[added];
        m_pAdvances[at] = advance;
    }
    // Room was taken for all of count; this gives back the unused rest.
    SetSize(old + added);
    invalidateFrom(old);
    return added;
}

void CGUI2Text::setChar(int position, wchar_t character)
{
    if (position < 0 || position >= m_nLength)
        return;
    m_pChars[position] = character;
    m_pAdvances[position] = advanceOf(position > 0 ? m_pChars[position - 1] : 0, character);
    // The next character kerns against this one, so its advance changes too.
    if (position + 1 < m_nLength)
        m_pAdvances[position + 1] = advanceOf(character, m_pChars[position + 1]);
    invalidateFrom(position);
}

void CGUI2Text::removeString(int position, int count)
{
    if (position < 0 || position >= m_nLength || count <= 0)
        return;
    // A count running past the end removes just the rest of the text.
    if (count > m_nLength - position)
        count = m_nLength - position;
    const int tail = m_nLength - position - count;
    std::memmove(m_pChars + position, m_pChars + position + count, sizeof(wchar_t) * size_t(tail));
    std::memmove(m_pAdvances + position, m_pAdvances + position + count, sizeof(int) * size_t(tail));
    // Shrinking comes after the moves, because it may reallocate the arrays and cut off the tail.
    SetSize(m_nLength - count);
    invalidateFrom(position);
}

void CGUI2Text::removeChar(int position)
{
    removeString(position, 1);
}

void CGUI2Text::clear()
{
    SetSize(0);
    // Marks the strips stale so the next draw drops them; the font stays loaded.
    m_bReady = false;
}

// Leaves the stored text alone; previous supplies the kerning for the first character, 0 for none.
int CGUI2Text::measureString(wchar_t previous, const wchar_t* text, int count)
{
    int width = 0;
    for (int i = 0; text && i < count; ++i)
    {
        width += advanceOf(previous, text[i]);
        previous = text[i];
    }
    return width;
}

// Lays the glyphs out along one pen and starts a new strip whenever the next would reach the
// strip's right edge. textX is the pen within the whole line, penX the pen within the strip.
// Strips from an earlier render are reused, and surplus ones are released at the end.
void CGUI2Text::render()
{
    const int baseline = GUI2GetAscender(m_pFont);
    // penX starts at the full width so that the first glyph opens strip 0.
    int penX = m_nStripWidth, textX = 0, textY = 0, current = -1;
    unsigned int previous = 0;
    unsigned char* pixels = nullptr;
    int pitch = 0;
    const bool mono = m_pFont && m_pFont->mono;
    for (int n = 0; n < m_nLength && m_pFont; ++n)
    {
        const GUI2Glyph* g = nullptr;
        if (!GUI2GetGlyph(m_pFont, m_pChars[n], &g))
            continue;
        const int k = GUI2GetKerning(m_pFont, previous, g->index);
        textX += k;
        previous = g->index;
        penX += g->advanceX + k;
        // penX already includes this glyph's advance: a pen at 500, advance 10 and left 2 give
        // 512, which opens a new strip.
        if (g->left + penX >= m_nStripWidth)
        {
            if (current >= 0)
            {
                m_Strips[current].canvas.end();
                // A strip's width is the distance to its successor's start, so it can be set only
                // once that start is known.
                if (current > 0)
                    m_Strips[current - 1].width = m_Strips[current].x - m_Strips[current - 1].x;
            }
            ++current;
            if (current >= m_Strips.count)
            {
                Strip s{CGUI2Canvas(true, true), 0, 0};
                s.canvas.init(m_pManager);
                if (FAILED(m_Strips.add(s)))
                {
                    --current;
                    break;
                }
            }
            Strip& s = m_Strips[current];
            // A glyph reaching left of its pen opens the strip early
            // enough to hold it.
            s.x = textX + (g->left < 0 ? g->left : 0);
            penX = g->advanceX + k;
            // Stays null if the canvas cannot be sized or locked; the glyphs are then still
            // measured but not drawn.
            pixels = nullptr;
            if (m_nLineStep > 0 && s.canvas.setDimmensions(m_nStripWidth, m_nLineStep))
            {
                pitch = s.canvas.begin();
                pixels = reinterpret_cast<unsigned char*>(s.canvas.getRawData());
                // Blitting adds to what is there, so a reused strip must start from zero.
                if (pixels)
                    std::memset(pixels, 0, size_t(pitch) * size_t(m_nLineStep));
            }
        }
        if (pixels)
            GUI2BlitGlyph(g, mono, pixels, pitch, textX - m_Strips[current].x + g->left,
                          baseline - g->top - textY, 0, 0, m_nStripWidth, m_nLineStep);
        textX += g->advanceX;
        textY += g->advanceY;
    }
    if (current >= 0)
    {
        m_Strips[current].canvas.end();
        if (current > 0)
            m_Strips[current - 1].width = m_Strips[current].x - m_Strips[current - 1].x;
        // The last strip has no successor to measure against and takes the full width.
        m_Strips[current].width = m_nStripWidth;
    }
    // With empty text or no font, current is still -1 and every strip goes.
    while (m_Strips.count > current + 1)
    {
        m_Strips[m_Strips.count - 1].canvas.release();
        m_Strips.removeAt(m_Strips.count - 1);
    }
    m_bReady = true;
}

void CGUI2Text::draw(CGUI2Canvas& target, const GUI2Quad& clip, const xVec2& pos)
{
    if (!m_bReady)
        render();
    for (int i = 0; i < m_Strips.count; ++i)
    {
        const Strip& s = m_Strips[i];
        const float left = pos.x + float(s.x);
        const GUI2Quad r =
            GUI2Quad(left, pos.y, left + float(m_nStripWidth), pos.y + float(m_nLineStep)) & clip;
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        // The visible part expressed in strip coordinates: a strip starting at 605 and clipped at
        // 610 is read from column 5.
        const GUI2Quad src(r.left - left, r.top - pos.y, r.right - left, r.bottom - pos.y);
        target.blendA(s.canvas, GUI2Bounds(src), GUI2Bounds(r), CGUI2Canvas::GUI2_INTERPOLATION_NONE);
    }
}

void CGUI2Text::draw(CGUI2Canvas& target, const GUI2Quad& clip, const xVec2& pos, CGUI2Canvas& textColour,
                     CGUI2Canvas& backColour)
{
    if (!m_bReady)
        render();
    // The vertical clip is the same for all strips, so it is worked out once and may end the call
    // early.
    const float top = pos.y > clip.top ? pos.y : clip.top;
    const float bottom = pos.y + float(m_nLineStep) < clip.bottom ? pos.y + float(m_nLineStep) : clip.bottom;
    if (bottom <= top)
        return;
    for (int i = 0; i < m_Strips.count; ++i)
    {
        const Strip& s = m_Strips[i];
        const float x = pos.x + float(s.x);
        const float l = x > clip.left ? x : clip.left;
        const float r = x + float(m_nStripWidth) < clip.right ? x + float(m_nStripWidth) : clip.right;
        if (r <= l)
            continue;
        // The first rectangle is relative to the strip, the second is its place on the target;
        // both have the same size, so nothing is scaled.
        target.lerp_blendA(textColour, backColour, GUI2Quad(l - x, top - pos.y, r - x, bottom - pos.y),
                           GUI2Quad(l, top, r, bottom), s.canvas);
    }
}
