// FreeType text: font lookup and sharing, metrics checked against the face
// itself, drawing read back from the GPU, strips, DirectDraw, threads.
#include "GUI2Font.h"
#include "GUI2Manager.h"
#include "gui_test_util.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The face's own numbers for a character, opened independently.
struct SFace
{
    // A null face means the file could not be opened; the methods below use it unchecked, so it
    // has to be valid before they are called.
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    SFace(const char* path, int size)
    {
        FT_Init_FreeType(&lib);
        if (FT_New_Face(lib, path, 0, &face) == 0)
            FT_Set_Char_Size(face, 0, size * 64, 96, 0);
        else
            face = nullptr;
    }
    ~SFace()
    {
        // The face belongs to the library object, so it goes first.
        if (face)
            FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
    int kerning(wchar_t a, wchar_t b)
    {
        // Starts at zero, so a failed lookup counts as no kerning. The default mode rounds to
        // whole pixels, so the shift by 6 loses nothing: -64 becomes -1.
        FT_Vector v{};
        if (!FT_HAS_KERNING(face))
            return 0;
        FT_Get_Kerning(face, FT_Get_Char_Index(face, FT_ULong(a)), FT_Get_Char_Index(face, FT_ULong(b)),
                       FT_KERNING_DEFAULT, &v);
        return int(v.x >> 6);
    }
    int advance(wchar_t c)
    {
        // Loads with rendering so that the advance is the hinted one of the drawn glyph. This
        // replaces the contents of the face's single glyph slot.
        FT_Load_Glyph(face, FT_Get_Char_Index(face, FT_ULong(c)), FT_LOAD_RENDER);
        return int(face->glyph->advance.x >> 6);
    }
};

class TextTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        PrepareGameRoot();
        ASSERT_NE(gpu.device, nullptr);
        manager = CGUI2Manager::create(gpu.device);
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override
    {
        if (manager)
            manager->release();
    }
    // Cleared to fully transparent, so whatever alpha is read back later came from the text drawn.
    // The caller must release the canvas.
    CGUI2Canvas Target(int w, int h)
    {
        CGUI2Canvas c(false, false);
        c.init(manager);
        EXPECT_TRUE(c.setDimmensions(w, h));
        c.clear(GUI2Color(0u));
        return c;
    }
    // One alpha value per pixel, row by row, so pixel (x, y) is at y * width + x. With the
    // transparent background this is the glyph coverage.
    std::vector<int> Alpha(const CGUI2Canvas& c)
    {
        std::vector<int> a;
        for (uint32_t p : ReadCanvas(gpu.device, c))
            a.push_back(int(p >> 24));
        return a;
    }
    SGuiDevice gpu{64, 64};
    CGUI2Manager* manager = nullptr;
};

TEST_F(TextTest, SystemFontsAreFoundAndSharedByNameSizeAndMono)
{
    CGUI2Font* a = GUI2GetFont("Tahoma", 12, false);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(std::strstr(GUI2GetFontPath(a), ".ttf"), nullptr) << GUI2GetFontPath(a);
    EXPECT_EQ(std::strstr(GUI2GetFontPath(a), "engine_Font1"), nullptr);
    CGUI2Font* b = GUI2GetFont("Tahoma", 12, false);
    EXPECT_EQ(a, b);
    // The same name, size and mono flag return the same object with one more reference, so two
    // requests need two releases.
    EXPECT_EQ(GUI2GetFontReferences(a), 2);
    CGUI2Font* bigger = GUI2GetFont("Tahoma", 13, false);
    CGUI2Font* mono = GUI2GetFont("Tahoma", 12, true);
    EXPECT_NE(bigger, a);
    EXPECT_NE(mono, a);
    CGUI2Font* serif = GUI2GetFont("Times New Roman", 12, false);
    ASSERT_NE(serif, nullptr);
    // Different paths show that the name really selects a file and that both requests did not end
    // at one default font.
    EXPECT_STRNE(GUI2GetFontPath(serif), GUI2GetFontPath(a));
    // a and b are the same pointer and are both listed on purpose, one release for each
    // GUI2GetFont.
    for (CGUI2Font* f : {a, b, bigger, mono, serif})
        GUI2ReleaseFont(f);
}

// Regression: names that are neither system fonts nor files below the
// game root (also ones that climb out of it) fall back to the library's
// own font below the root.
TEST_F(TextTest, UnknownAndEscapingNamesFallBackToTheLibraryFont)
{
    for (const char* name :
         {"no such face 123", "../../../../usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})
    {
        CGUI2Font* f = GUI2GetFont(name, 10, false);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_NE(std::strstr(GUI2GetFontPath(f), "engine/gui/engine_Font1.ttf"), nullptr)
            << GUI2GetFontPath(f);
        GUI2ReleaseFont(f);
    }
    // This file exists below the root but does not parse as a font, so finding it is not enough:
    // the fallback must also cover a failed load.
    WriteGameFile("fonts/mine.ttf", "not a font");
    CGUI2Font* f = GUI2GetFont("fonts/mine.ttf", 10, false);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(std::strstr(GUI2GetFontPath(f), "engine_Font1"), nullptr);
    GUI2ReleaseFont(f);
}

TEST_F(TextTest, MeasuresAndPositionsMatchTheFaceMetrics)
{
    CGUI2Text t;
    t.loadFont(manager, "Verdana", 20, false);
    ASSERT_NE(t.getFont(), nullptr);
    // Opened from the path the lookup settled on, since the name may resolve to different files on
    // different machines.
    SFace face(GUI2GetFontPath(t.getFont()), 20);
    ASSERT_NE(face.face, nullptr);
    // The descender is negative, so subtracting it adds the part below the baseline. Each value is
    // cut to whole pixels before the subtraction, not after.
    EXPECT_EQ(t.getFontVerticalStep(),
              int(face.face->size->metrics.ascender >> 6) - int(face.face->size->metrics.descender >> 6));
    const std::wstring s = L"Hello, World";
    ASSERT_TRUE(t.insertString(0, s.c_str(), int(s.size())));
    int x = 0;
    // Each character's advance carries its kerning against the one before.
    for (size_t i = 0; i < s.size(); ++i)
    {
        // Checked before the character's own kerning is added: kerning changes where a character
        // ends, not where it starts. The 'e' thus starts at the plain advance of 'H'.
        EXPECT_EQ(t.CPtoX(int(i)), x) << i;
        x += face.advance(s[i]) + (i > 0 ? face.kerning(s[i - 1], s[i]) : 0);
    }
    EXPECT_EQ(t.CPtoX(int(s.size())), x);
    EXPECT_EQ(t.measureString(0, s.c_str(), int(s.size())), x);
    EXPECT_EQ(t.measureString(0, L"", 0), 0);

    // Hit tests: inside a character, past 0.8 of it with nearest.
    const int h = face.advance(L'H'), e = face.advance(L'e');
    EXPECT_EQ(t.XtoCP(h + 1, false), 1);
    EXPECT_EQ(t.XtoCP(h + e - 1, false), 1);
    EXPECT_EQ(t.XtoCP(h + e - 1, true), 2);
    EXPECT_EQ(t.XtoCP(h + 1, true), 1);
    EXPECT_EQ(t.XtoCP(x + 50, false), int(s.size()));

    // Edits keep positions consistent.
    t.removeString(0, 7); // "World"
    EXPECT_EQ(t.getLength(), 5);
    // 'W' is now first, so the kerning it had against the blank before it must be gone.
    EXPECT_EQ(t.CPtoX(1), face.advance(L'W'));
    EXPECT_EQ(t.CPtoX(2), face.advance(L'W') + face.advance(L'o') + face.kerning(L'W', L'o'));
    t.setChar(0, L'w');
    // Replacing a character affects two widths: its own advance and the kerning of the character
    // after it.
    EXPECT_EQ(t.CPtoX(2), face.advance(L'w') + face.advance(L'o') + face.kerning(L'w', L'o'));
    t.insertChar(5, L'!');
    EXPECT_EQ(t.getChar(5), L'!');
    // A TAB is three spaces wide.
    t.clear();
    EXPECT_EQ(t.CPtoX(0), 0);
    t.insertChar(0, L'\t');
    EXPECT_EQ(t.CPtoX(1), 3 * face.advance(L' '));
    // appendStringLimit stops before exceeding the width.
    t.clear();
    // The limit is two and a half widths of 'H', so the third would overshoot. The result is the
    // number of characters appended.
    EXPECT_EQ(t.appendStringLimit(L"HHHH", 4, 2 * h + h / 2), 2);
    EXPECT_EQ(t.getLength(), 2);
    // A second loadFont changes nothing.
    CGUI2Font* before = t.getFont();
    t.loadFont(manager, "Arial", 30, false);
    EXPECT_EQ(t.getFont(), before);
    t.release();
}

// Regression: advances wider than 127 pixels (big sizes, a TAB) are kept
// whole.
TEST_F(TextTest, WideAdvancesLayOutCorrectly)
{
    CGUI2Text t;
    t.loadFont(manager, "Verdana", 160, false);
    SFace face(GUI2GetFontPath(t.getFont()), 160);
    const int w = face.advance(L'W');
    // A precondition of the test: 127 is the largest value of a signed byte, and a narrower glyph
    // would prove nothing about wide ones.
    ASSERT_GT(w, 127);
    t.insertString(0, L"WW\tW", 4);
    EXPECT_EQ(t.CPtoX(1), w);
    EXPECT_EQ(t.CPtoX(2), 2 * w + face.kerning(L'W', L'W'));
    EXPECT_EQ(t.CPtoX(4), 3 * w + face.kerning(L'W', L'W') + 3 * face.advance(L' '));
    EXPECT_EQ(t.CPtoX(3),
              2 * w + face.kerning(L'W', L'W') + 3 * face.advance(L' ') + face.kerning(L'W', L'\t'));
    // One and a half widths lie in the middle of the second 'W', so the hit test must work with
    // the same unshortened advances as CPtoX.
    EXPECT_EQ(t.XtoCP(w + w / 2, false), 1);
    t.release();
}

TEST_F(TextTest, DirectDrawMatchesTheGlyphBitmaps)
{
    CGUI2Canvas target = Target(64, 64);
    CGUI2Font* font = GUI2GetFont("Verdana", 16, false);
    ASSERT_NE(font, nullptr);
    DirectDraw(target, font, GUI2Quad(0, 0, 64, 64), xVec2(3, 2), L"H\nL");
    const std::vector<int> a = Alpha(target);
    ASSERT_EQ(a.size(), 64u * 64u);
    SFace face(GUI2GetFontPath(font), 16);
    const int ascender = int(face.face->size->metrics.ascender >> 6);
    // Lines are spaced by the face's height, which can include a gap and so differ from ascender
    // minus descender, the value getFontVerticalStep returns.
    const int line = int(face.face->size->metrics.height >> 6);
    // Zero wherever no glyph lands, so the comparison at the end also catches stray pixels.
    std::vector<int> want(64 * 64, 0);
    int drawn = 0;
    for (int k = 0; k < 2; ++k)
    {
        FT_Load_Glyph(face.face, FT_Get_Char_Index(face.face, k == 0 ? 'H' : 'L'), FT_LOAD_RENDER);
        // Refers to the face's glyph slot, so it is valid only until the next FT_Load_Glyph.
        const FT_Bitmap& bm = face.face->glyph->bitmap;
        for (unsigned j = 0; j < bm.rows; ++j)
            for (unsigned i = 0; i < bm.width; ++i)
            {
                const int x = 3 + face.face->glyph->bitmap_left + int(i);
                // The baseline is the start 2 plus the line offset plus the ascender, and
                // bitmap_top counts upwards from it. With an ascender of 21 and a top of 15, the
                // first bitmap row of 'H' is at 2 + 21 - 15 = 8.
                const int y = 2 + k * line + ascender - face.face->glyph->bitmap_top + int(j);
                want[size_t(y * 64 + x)] = bm.buffer[j * unsigned(bm.pitch) + i];
                drawn += bm.buffer[j * unsigned(bm.pitch) + i] > 0;
            }
    }
    EXPECT_GT(drawn, 20);
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], want[i], 1) << "pixel " << i % 64 << "," << i / 64;
    target.release();
    GUI2ReleaseFont(font);
}

// Regression: a clip reaching far past the target writes nothing outside
// the temporary canvas (checked under the address sanitizer).
TEST_F(TextTest, DirectDrawStaysInsideItsCanvas)
{
    CGUI2Canvas target = Target(20, 10);
    CGUI2Font* font = GUI2GetFont("Verdana", 30, false);
    // 30 points are 40 pixels, so the glyphs are larger than the 20 x 10 target. This call starts
    // above and left of it, the next one runs out at the right and bottom.
    DirectDraw(target, font, GUI2Quad(-1000, -1000, 5000, 5000), xVec2(-7, -9), L"WWWW\nWWWW\nWWWW");
    DirectDraw(target, font, GUI2Quad(-1000, -1000, 5000, 5000), xVec2(15, 5), L"WWWW");
    const std::vector<int> a = Alpha(target);
    int covered = 0;
    for (int v : a)
        covered += v > 0;
    EXPECT_GT(covered, 0);
    target.release();
    GUI2ReleaseFont(font);
}

TEST_F(TextTest, StripsOfLongTextDrawLikeDirectDraw)
{
    const std::wstring s = L"The quick brown fox jumps over the lazy dog, again and again and again.";
    CGUI2Text t;
    t.loadFont(manager, "Verdana", 18, false);
    t.insertString(0, s.c_str(), int(s.size()));
    // The text must be too wide for a single strip, or the seams between strips would not be
    // tested.
    ASSERT_GT(t.CPtoX(int(s.size())), 600);
    CGUI2Canvas viaText = Target(1024, 32);
    t.draw(viaText, GUI2Quad(0, 0, 1024, 32), xVec2(4, 1));
    EXPECT_GE(t.getStripCount(), 2);
    EXPECT_TRUE(t.isReady());
    CGUI2Canvas direct = Target(1024, 32);
    DirectDraw(direct, t.getFont(), GUI2Quad(0, 0, 1024, 32), xVec2(4, 1), s.c_str());
    {
        const std::vector<int> va = Alpha(viaText), da = Alpha(direct);
        int diff = 0;
        // The order of the two conditions matters: diff rises on every mismatch, but only the
        // first five are reported.
        for (size_t i = 0; i < va.size(); ++i)
            if (va[i] != da[i] && diff++ < 5)
                ADD_FAILURE() << "at " << i % 1024 << "," << i / 1024 << " text " << va[i] << " direct "
                              << da[i];
        EXPECT_EQ(diff, 0);
    }

    // The coloured form: text colour where glyphs cover, back colour
    // elsewhere.
    CGUI2Canvas fg(true, false), bg(true, false);
    // A single pixel is enough for each colour source: the expected output is that one colour over
    // the whole text.
    fg.init(manager);
    bg.init(manager);
    fg.setDimmensions(1, 1);
    bg.setDimmensions(1, 1);
    fg.begin();
    fg.setPixel(GUI2Color(0xFFFFFFFFu), GUI2Point(0, 0));
    fg.end();
    bg.begin();
    bg.setPixel(GUI2Color(0xFF000080u), GUI2Point(0, 0));
    bg.end();
    CGUI2Canvas coloured = Target(1024, 32);
    t.draw(coloured, GUI2Quad(0, 0, 1024, 32), xVec2(4, 1), fg, bg);
    const std::vector<uint32_t> px = ReadCanvas(gpu.device, coloured);
    const std::vector<int> cover = Alpha(direct);
    int full = 0;
    for (size_t i = 0; i < px.size(); ++i)
    {
        const int y = int(i / 1024);
        // Looks only at the band the text occupies, which starts at (4, 1) and is one vertical
        // step high; the target outside it belongs to neither colour.
        if (y < 1 || y >= 1 + t.getFontVerticalStep() || int(i % 1024) < 4)
            continue;
        // Only pixels with full or no coverage have an exact expected value. Those in between mix
        // both colours and are not checked.
        if (cover[i] == 255)
        {
            EXPECT_EQ(px[i], 0xFFFFFFFFu) << i;
            ++full;
        }
        if (cover[i] == 0 && int(i % 1024) < 4 + t.CPtoX(int(s.size())))
        {
            EXPECT_EQ(px[i], 0xFF000080u) << i % 1024 << "," << i / 1024;
        }
    }
    EXPECT_GT(full, 50);
    fg.release();
    bg.release();
    coloured.release();
    viaText.release();
    direct.release();
    t.release();
}

TEST_F(TextTest, MonochromeGlyphsAreFullyOnOrOff)
{
    CGUI2Canvas target = Target(64, 32);
    CGUI2Font* mono = GUI2GetFont("Tahoma", 14, true);
    DirectDraw(target, mono, GUI2Quad(0, 0, 64, 32), xVec2(2, 2), L"Ag");
    int on = 0;
    // At normal rendering the edges would give values in between; with the mono flag there must be
    // none.
    for (int a : Alpha(target))
    {
        EXPECT_TRUE(a == 0 || a == 255) << a;
        on += a == 255;
    }
    EXPECT_GT(on, 10);
    target.release();
    GUI2ReleaseFont(mono);
}

// Regression: the font table and FreeType are used from two threads at
// once (a GUI thread and the main thread).
TEST_F(TextTest, FontsAreSafeToUseFromTwoThreads)
{
    // Both threads add to it, and the main thread reads it after the joins.
    std::atomic<int> failures{0};
    auto work = [&failures](int seed)
    {
        for (int i = 0; i < 40; ++i)
        {
            // The seeds 0 and 3 shift the sizes, which run from 8 to 12, so the threads create,
            // share and release overlapping fonts at different moments.
            CGUI2Font* f = GUI2GetFont(i % 2 ? "Verdana" : "Tahoma", 8 + (i + seed) % 5, (i & 4) != 0);
            if (!f)
            {
                ++failures;
                continue;
            }
            for (wchar_t c = L'A'; c < L'z'; ++c)
            {
                // Reset for every character, so a call that reports success without setting a
                // glyph counts as a failure too.
                const GUI2Glyph* g = nullptr;
                if (!GUI2GetGlyph(f, c, &g) || !g)
                    ++failures;
            }
            GUI2ReleaseFont(f);
        }
    };
    std::thread a(work, 0), b(work, 3);
    // Both joins must come before the check and before TearDown, as the threads still use the
    // counter and the fonts.
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}
} // namespace
