// The text render mode: the glyph table built from an image (synthetic and
// the shipped one), the matching of brightness to glyphs (black, white,
// ties, 32-bit and 16-bit pixels), and on the headless device render mode 4
// drawing the post-processed frame as glyph cells over the screen's
// top-left 1280 x 1020 pixels, nothing with an elapsed time of 0, the same
// cells from a 16-bit read-back, and nothing without a usable glyph image.
#include "post_test_support.h"
#include "scratch_root.h"
#include "text_mode.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

namespace
{
constexpr uint32_t kInk = 0xFFFFFFFFu;
constexpr uint32_t kRgb = 0x00FFFFFFu;

// A glyph image in memory (8 x 4096 texels, rows packed), blank at first.
struct SGlyphImage
{
    std::vector<uint32_t> texels = std::vector<uint32_t>(size_t(kGlyphWidth) * kGlyphImageHeight, 0u);

    uint32_t& At(int glyph, UINT x, UINT y)
    {
        return texels[(size_t(glyph) * kGlyphHeight + y) * kGlyphWidth + x];
    }
    // Inks the quarters of a glyph in mask: bit 0 top-left, 1 top-right,
    // 2 bottom-left, 3 bottom-right.
    void Quarters(int glyph, int mask, uint32_t value = kInk)
    {
        for (UINT y = 0; y < kGlyphHeight; ++y)
            for (UINT x = 0; x < kGlyphWidth; ++x)
                if (mask & 1 << ((y >= kGlyphHeight / 2 ? 2 : 0) + (x >= kGlyphWidth / 2 ? 1 : 0)))
                    At(glyph, x, y) = value;
    }
    bool Build(SGlyphTable& table, UINT width = kGlyphWidth, UINT height = kGlyphImageHeight) const
    {
        return BuildGlyphTable(reinterpret_cast<const uint8_t*>(texels.data()), int(4 * kGlyphWidth), width,
                               height, table);
    }
};

// A table of six patterns; every other glyph is blank like glyph 0.
//   1 top-left, 2 full, 3 top-left again (a later equal), 4 top half,
//   5 right half at half coverage.
SGlyphTable SmallTable()
{
    SGlyphImage image;
    image.Quarters(1, 0b0001);
    image.Quarters(2, 0b1111);
    image.Quarters(3, 0b0001);
    image.Quarters(4, 0b0011);
    for (UINT y = 0; y < kGlyphHeight; y += 2)
        for (UINT x = 4; x < 8; ++x)
            image.At(5, x, y) = kInk;
    SGlyphTable table;
    EXPECT_TRUE(image.Build(table));
    return table;
}

// The frame's pixels of the cells' area: one 32-bit image of 320 x 170.
constexpr UINT kSmallWidth = CONSOLE_X * PARTS_X, kSmallHeight = CONSOLE_Y * PARTS_Y;
} // namespace

TEST(GlyphTable, CoverageOfEachQuarter)
{
    SGlyphImage image;
    image.Quarters(1, 0b1111);
    // Alpha alone counts as ink, and so does any single byte.
    image.Quarters(2, 0b0001, 0xFF000000u);
    image.At(3, 7, 11) = 0x00000001u;
    for (UINT y = 0; y < 6; ++y)
        image.At(4, 5, y) = 0x00FF0000u;
    image.Quarters(254, 0b1100);
    SGlyphTable table;
    ASSERT_TRUE(image.Build(table));
    EXPECT_TRUE(table.valid);
    const float expected[][5] = {{0, 0, 0, 0, 0},         {1, 1, 1, 1, 1},         {2, 1, 0, 0, 0},
                                 {3, 0, 0, 0, 1.0f / 24}, {4, 0, 6.0f / 24, 0, 0}, {254, 0, 0, 1, 1}};
    for (const auto& e : expected)
    {
        const int g = int(e[0]);
        EXPECT_EQ(table.code[g], g);
        for (int q = 0; q < 4; ++q)
            EXPECT_FLOAT_EQ(table.coverage[g][q], e[q + 1]) << "glyph " << g << ", quarter " << q;
    }
    // An image of another size is not read.
    for (const auto& size : {std::pair<UINT, UINT>{8, 2048}, {16, 4096}, {4, 4096}})
    {
        SGlyphTable other;
        EXPECT_FALSE(image.Build(other, size.first, size.second)) << size.first << " x " << size.second;
        EXPECT_FALSE(other.valid);
    }
    SGlyphTable none;
    EXPECT_FALSE(BuildGlyphTable(nullptr, 32, kGlyphWidth, kGlyphImageHeight, none));
    EXPECT_FALSE(BuildGlyphTable(reinterpret_cast<const uint8_t*>(image.texels.data()), 16, kGlyphWidth,
                                 kGlyphImageHeight, none));
}

TEST(GlyphMatching, NearestQuartersWithTheLowestCodeAmongEquals)
{
    EXPECT_EQ(PixelBrightness(255, 255, 255), 0.99609375f);
    EXPECT_EQ(PixelBrightness(0, 0, 0), 0.0f);
    EXPECT_EQ(PixelBrightness(3, 0, 0), 3.0f / 768.0f);
    const SGlyphTable table = SmallTable();
    const float white = PixelBrightness(255, 255, 255);
    struct SCase
    {
        float brightness[4];
        int glyph;
    };
    const SCase cases[] = {
        {{0, 0, 0, 0}, 0},                 // black: the blank glyph of the lowest code
        {{white, white, white, white}, 2}, // white: the full glyph
        {{1, 0, 0, 0}, 1},                 // glyph 3 ties with 1 and loses
        {{0.9f, 0.8f, 0.1f, 0}, 4},
        {{0, 0.5f, 0, 0.5f}, 5},
        {{0.5f, 0, 0, 0}, 0}, // blank and top-left are equally far: the lower code
        {{0.6f, 0, 0, 0}, 1},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(MatchGlyph(table, c.brightness), c.glyph)
            << c.brightness[0] << " " << c.brightness[1] << " " << c.brightness[2] << " " << c.brightness[3];
}

// A read-back image matched cell by cell: pixel (2c, 2r) is the cell's
// top-left, (2c + 1, 2r + 1) its bottom-right; the top byte of a 32-bit
// pixel is not read; a 16-bit pixel is widened to 8-bit channels first.
TEST(GlyphMatching, FrameCellsFromTheirFourPixels)
{
    const SGlyphTable table = SmallTable();
    for (const D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
    {
        SCOPED_TRACE(format == D3DFMT_R5G6B5 ? "R5G6B5" : "X8R8G8B8");
        const bool wide = format != D3DFMT_R5G6B5;
        const UINT bytes = wide ? 4 : 2;
        const int pitch = int(kSmallWidth * bytes + 12); // rows padded
        std::vector<uint8_t> image(size_t(pitch) * kSmallHeight, 0);
        auto put = [&](UINT x, UINT y, bool white)
        {
            const uint32_t value = wide ? (white ? 0x00FFFFFFu : 0xFF000000u) : (white ? 0xFFFFu : 0u);
            std::memcpy(&image[size_t(y) * size_t(pitch) + size_t(x) * bytes], &value, bytes);
        };
        // Cell (3, 2): top-left; (159, 84): full; (0, 84): top half;
        // every other cell black (32-bit ones with the top byte set).
        for (UINT y = 0; y < kSmallHeight; ++y)
            for (UINT x = 0; x < kSmallWidth; ++x)
                put(x, y, false);
        put(6, 4, true);
        for (UINT x : {318u, 319u})
            for (UINT y : {168u, 169u})
                put(x, y, true);
        put(0, 168, true);
        put(1, 168, true);
        uint8_t codes[kTextCells];
        MatchFrame(table, image.data(), pitch, format, codes);
        std::vector<int> expected(kTextCells, 0);
        expected[2 * CONSOLE_X + 3] = 1;
        expected[84 * CONSOLE_X + 159] = 2;
        expected[84 * CONSOLE_X + 0] = 4;
        for (int i = 0; i < kTextCells; ++i)
            ASSERT_EQ(codes[i], expected[size_t(i)]) << "cell " << i % CONSOLE_X << ", " << i / CONSOLE_X;
    }
    EXPECT_TRUE(CanMatchFormat(D3DFMT_A8R8G8B8));
    EXPECT_FALSE(CanMatchFormat(D3DFMT_A16B16G16R16F));
    EXPECT_FALSE(CanMatchFormat(D3DFMT_X1R5G5B5));
}

class TextMode : public PostFixture
{
  protected:
    // The glyph texels of the engine's glyph image (0 blank, else ink).
    std::vector<uint32_t> GlyphTexels()
    {
        std::vector<uint32_t> texels;
        IDirect3DTexture9* texture = State().m_pGlyphTexture;
        D3DLOCKED_RECT rect{};
        if (!texture || FAILED(texture->LockRect(0, &rect, nullptr, D3DLOCK_READONLY)))
            return texels;
        for (UINT y = 0; y < kGlyphImageHeight; ++y)
            for (UINT x = 0; x < kGlyphWidth; ++x)
            {
                uint32_t texel;
                std::memcpy(&texel, static_cast<const uint8_t*>(rect.pBits) + size_t(y) * rect.Pitch + 4 * x,
                            4);
                texels.push_back(texel);
            }
        texture->UnlockRect(0);
        return texels;
    }
    // The read-back image as post-processing left it, 32-bit or widened.
    std::vector<uint32_t> ReadBackImage()
    {
        std::vector<uint32_t> pixels;
        IDirect3DSurface9* surface = Targets().m_pMatrixOffscreenTex;
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT rect{};
        if (!surface || FAILED(surface->GetDesc(&desc)) || FAILED(surface->LockRect(&rect, nullptr, 0)))
            return pixels;
        for (UINT y = 0; y < kSmallHeight; ++y)
            for (UINT x = 0; x < kSmallWidth; ++x)
            {
                const uint8_t* p = static_cast<const uint8_t*>(rect.pBits) + size_t(y) * rect.Pitch;
                if (desc.Format == D3DFMT_R5G6B5)
                {
                    uint16_t v;
                    std::memcpy(&v, p + 2 * x, 2);
                    const uint32_t r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
                    pixels.push_back((r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2));
                }
                else
                {
                    uint32_t v;
                    std::memcpy(&v, p + 4 * x, 4);
                    pixels.push_back(v & kRgb);
                }
            }
        surface->UnlockRect();
        return pixels;
    }
    // The same picture post-processed in render mode 2 and in mode 4.
    void BothModes(const std::function<uint32_t(UINT, UINT)>& picture, std::vector<uint32_t>& plain,
                   std::vector<uint32_t>& text, float elapsed = 1.0f / 60.0f)
    {
        SetConsoleLine(L"render_mode 2");
        PutFrame(picture);
        plain = PostProcessed();
        SetConsoleLine(L"render_mode 4");
        PutFrame(picture);
        text = PostProcessed(elapsed);
        SetConsoleLine(L"render_mode 0");
    }
};

namespace
{
// Levels below the bright pass's threshold (no bloom) in a busy pattern:
// the cells' quarters differ all over the read-back image. Each level is
// one that R5G6B5 holds exactly.
uint32_t BusyPicture(UINT x, UINT y)
{
    const UINT k = (x / 3) * 37 + (y / 5) * 91 + (x * y) / 7;
    switch (k % 5)
    {
    case 0:
        return 0xFF000000u;
    case 1:
        return 0xFFA5A6A5u;
    case 2:
        return 0xFF292829u;
    case 3:
        return 0xFF636563u;
    default:
        return k % 3 ? 0xFFA5A6A5u : 0xFF000000u;
    }
}
} // namespace

TEST_F(TextMode, ShippedGlyphImageLoadsWithTheMapAndGoesWithIt)
{
    Start(SRenderOptions{64, 48});
    ASSERT_NE(State().m_pGlyphTexture, nullptr);
    const SGlyphTable& table = State().m_GlyphTable;
    ASSERT_TRUE(table.valid);
    // Blank, full block, upper, lower, left and right half blocks.
    const float expected[][5] = {{0, 0, 0, 0, 0},   {219, 1, 1, 1, 1}, {223, 1, 1, 0, 0},
                                 {220, 0, 0, 1, 1}, {221, 1, 0, 1, 0}, {222, 0, 1, 0, 1}};
    for (const auto& e : expected)
        for (int q = 0; q < 4; ++q)
            EXPECT_FLOAT_EQ(table.coverage[int(e[0])][q], e[q + 1]) << "glyph " << e[0] << ", quarter " << q;
    EXPECT_GT(table.candidateCount, 100);
    engine->EndLocalGame();
    EXPECT_EQ(State().m_pGlyphTexture, nullptr);
    EXPECT_FALSE(State().m_GlyphTable.valid);
}

// A back buffer a little larger than the grid: every cell inside 1280 x
// 1020 shows the glyph matched to its four read-back pixels, texel for
// texel; the pixels right of and below the grid keep the frame; the next
// frame starts at the first cell again and draws the same; with an
// elapsed time of 0 the frame is left as it is.
TEST_F(TextMode, RenderModeFourDrawsTheFrameAsGlyphCells)
{
    const UINT w = 1296, h = 1032;
    Start(SRenderOptions{w, h});
    const std::vector<uint32_t> glyphs = GlyphTexels();
    ASSERT_EQ(glyphs.size(), size_t(kGlyphWidth) * kGlyphImageHeight);
    std::vector<uint32_t> plain, text;
    BothModes(BusyPicture, plain, text);
    const std::vector<uint32_t> small = ReadBackImage();
    ASSERT_EQ(small.size(), size_t(kSmallWidth) * kSmallHeight);
    EXPECT_EQ(State().m_TextCursor.column, 0);
    EXPECT_EQ(State().m_TextCursor.row, 0);

    // The read-back is the post-processed frame shrunk without a filter:
    // each of its pixels is one of the frame's near the same place.
    int unlike = 0;
    for (UINT y = 0; y < kSmallHeight; ++y)
        for (UINT x = 0; x < kSmallWidth; ++x)
        {
            const UINT fx = (2 * x + 1) * w / (2 * kSmallWidth), fy = (2 * y + 1) * h / (2 * kSmallHeight);
            bool found = false;
            for (UINT dy = fy ? fy - 1 : 0; dy <= std::min(fy + 1, h - 1) && !found; ++dy)
                for (UINT dx = fx ? fx - 1 : 0; dx <= std::min(fx + 1, w - 1) && !found; ++dx)
                    found = (plain[size_t(dy) * w + dx] & kRgb) == small[size_t(y) * kSmallWidth + x];
            unlike += found ? 0 : 1;
        }
    EXPECT_EQ(unlike, 0);

    std::set<int> codes;
    int wrong = 0;
    for (UINT r = 0; r < CONSOLE_Y; ++r)
        for (UINT c = 0; c < CONSOLE_X; ++c)
        {
            auto brightness = [&](UINT x, UINT y)
            {
                const uint32_t p = small[size_t(y) * kSmallWidth + x];
                return PixelBrightness(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF);
            };
            const float quarters[4] = {brightness(2 * c, 2 * r), brightness(2 * c + 1, 2 * r),
                                       brightness(2 * c, 2 * r + 1), brightness(2 * c + 1, 2 * r + 1)};
            const int code = MatchGlyph(State().m_GlyphTable, quarters);
            codes.insert(code);
            for (UINT y = 0; y < kGlyphHeight; ++y)
                for (UINT x = 0; x < kGlyphWidth; ++x)
                {
                    const uint32_t ink =
                        glyphs[(size_t(code) * kGlyphHeight + y) * kGlyphWidth + x] ? kRgb : 0;
                    const size_t at = size_t(12 * r + y) * w + 8 * c + x;
                    wrong += (text[at] & kRgb) == ink ? 0 : 1;
                }
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(codes.size(), 10u);
    int changedOutside = 0;
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            if (x >= 1280 || y >= 1020)
                changedOutside += text[size_t(y) * w + x] == plain[size_t(y) * w + x] ? 0 : 1;
    EXPECT_EQ(changedOutside, 0);

    std::vector<uint32_t> plainAgain, textAgain;
    BothModes(BusyPicture, plainAgain, textAgain);
    EXPECT_TRUE(textAgain == text);
    BothModes(BusyPicture, plainAgain, textAgain, 0.0f);
    EXPECT_TRUE(textAgain == plain);
}

// Told of a 16-bit back buffer, the engine reads the frame back as R5G6B5
// and matches it as well: the same picture (in levels 16 bits hold) gives
// the same cells as with 32 bits.
TEST_F(TextMode, SixteenBitReadBackGivesTheSameCells)
{
    std::vector<uint32_t> cells[2];
    for (const D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5})
    {
        SRenderOptions options{320, 256};
        options.backBufferFormat = format;
        Start(options);
        D3DSURFACE_DESC desc{};
        ASSERT_NE(Targets().m_pMatrixOffscreenTex, nullptr);
        Targets().m_pMatrixOffscreenTex->GetDesc(&desc);
        EXPECT_EQ(desc.Format, format);
        std::vector<uint32_t> plain;
        BothModes(BusyPicture, plain, cells[format == D3DFMT_R5G6B5]);
        EXPECT_FALSE(cells[format == D3DFMT_R5G6B5] == plain);
        TearDown();
    }
    EXPECT_TRUE(cells[0] == cells[1]);
}

// With a glyph image that cannot be read, or one of another size, the map
// loads, the log says why, and render mode 4 leaves the frame as mode 2
// shows it.
TEST_F(TextMode, NoUsableGlyphImageDrawsNothing)
{
    namespace fs = std::filesystem;
    const char* shipped = std::getenv("ENGINE_TEST_GAME_ROOT");
    ASSERT_NE(shipped, nullptr);
    // A 16 x 16 32-bit BMP, all ink.
    std::string small(54, '\0');
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&small[at], &v, 4); };
    small[0] = 'B';
    small[1] = 'M';
    put32(2, 54 + 16 * 16 * 4);
    put32(10, 54);
    put32(14, 40);
    put32(18, 16);
    put32(22, 16);
    small[26] = 1;
    small[28] = 32;
    small += std::string(16 * 16 * 4, '\xFF');
    for (const bool sized : {false, true})
    {
        SCOPED_TRACE(sized ? "16 x 16 image" : "empty file");
        const fs::path root = fs::current_path() / "root_without_glyphs";
        fs::remove_all(root);
        LayOutGameRoot(root, shipped, {{"engine/dev/314.bmp", sized ? small : std::string()}});
        CCapturedLog log;
        SetGameRootA(root.c_str());
        MakeEngine(SRenderOptions{320, 256});
        engine->StartRenderer();
        StartTestMap();
        width = 320;
        height = 256;
        EXPECT_FALSE(State().m_GlyphTable.valid);
        EXPECT_EQ(State().m_pGlyphTexture, nullptr);
        EXPECT_NE(log.Text().find("LoadTextModeGlyphs"), std::string::npos) << log.Text();
        std::vector<uint32_t> plain, text;
        BothModes(BusyPicture, plain, text);
        EXPECT_TRUE(text == plain);
        TearDown();
        fs::remove_all(root);
    }
}

// The cursor runs on across calls: one cell to the right, the next row
// after column 159, the first row after row 84.
TEST_F(TextMode, CursorWrapsAtTheGridsEdges)
{
    Start(SRenderOptions{64, 48});
    device->device->SetVertexDeclaration(State().m_pPPVertDecl);
    STextCursor cursor;
    const std::pair<int, std::pair<int, int>> steps[] = {{1, {1, 0}},         {158, {159, 0}},  {1, {0, 1}},
                                                         {160 * 83, {0, 84}}, {159, {159, 84}}, {1, {0, 0}}};
    for (const auto& step : steps)
    {
        for (int i = 0; i < step.first; ++i)
            DrawGlyphCell(device->device, cursor, 0);
        EXPECT_EQ(cursor.column, step.second.first);
        EXPECT_EQ(cursor.row, step.second.second);
    }
}
