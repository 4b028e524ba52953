// mkglyphs FONT OUT.bmp: draws the text render mode's glyph image.
//
// The image is 8 texels wide and 4096 rows high, 32 bits a texel, white
// ink (every byte 0xFF) on black (every byte 0): glyph g (0 to 254) fills
// rows 12g to 12g + 11, and the rows from 3060 down stay black. Glyph g is
// character g of code page 437, the PC's original character set, whose
// block, shade and line characters give the matching many patterns of
// coverage: glyph 0 is blank; the box-drawing, block and shade characters
// are drawn here to fill their cells exactly (so that neighbouring cells
// join); every other character is the font's glyph at 10 pixels, drawn
// without anti-aliasing on the baseline at row 9, centred in the cell. A
// character the font lacks stays blank.
//
// OUT is an uncompressed 32-bit BMP (a 54-byte header, rows bottom-up).
// Exits 1 with a message when the font cannot be read or OUT cannot be
// written.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr int kGlyphs = 255;
constexpr int kWidth = 8, kCellRows = 12, kHeight = 4096;
constexpr int kPixelSize = 10, kBaseline = 9;
constexpr uint32_t kInk = 0xFFFFFFFF;

// Code page 437, codes 0 to 254, as Unicode code points (0: blank).
constexpr uint16_t kCodePage437[kGlyphs] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0,
};

// The box-drawing characters of the code page: the arms from the cell's
// centre up, down, left and right, each none (0), single (1) or double (2).
struct SBox
{
    uint16_t codePoint;
    const char* arms; // "udlr"
};
constexpr SBox kBoxes[] = {
    {0x2500, "0011"}, {0x2502, "1100"}, {0x250C, "0101"}, {0x2510, "0110"}, {0x2514, "1001"}, {0x2518, "1010"},
    {0x251C, "1101"}, {0x2524, "1110"}, {0x252C, "0111"}, {0x2534, "1011"}, {0x253C, "1111"}, {0x2550, "0022"},
    {0x2551, "2200"}, {0x2552, "0102"}, {0x2553, "0201"}, {0x2554, "0202"}, {0x2555, "0120"}, {0x2556, "0210"},
    {0x2557, "0220"}, {0x2558, "1002"}, {0x2559, "2001"}, {0x255A, "2002"}, {0x255B, "1020"}, {0x255C, "2010"},
    {0x255D, "2020"}, {0x255E, "1102"}, {0x255F, "2201"}, {0x2560, "2202"}, {0x2561, "1120"}, {0x2562, "2210"},
    {0x2563, "2220"}, {0x2564, "0122"}, {0x2565, "0211"}, {0x2566, "0222"}, {0x2567, "1022"}, {0x2568, "2011"},
    {0x2569, "2022"}, {0x256A, "1122"}, {0x256B, "2211"}, {0x256C, "2222"},
};

// One glyph's cell, row by row.
struct SCell
{
    bool ink[kCellRows][kWidth] = {};
    void Set(int x, int y)
    {
        if (x >= 0 && x < kWidth && y >= 0 && y < kCellRows)
            ink[y][x] = true;
    }
    void Column(int x, int y0, int y1)
    {
        for (int y = y0; y <= y1; ++y)
            Set(x, y);
    }
    void Row(int y, int x0, int x1)
    {
        for (int x = x0; x <= x1; ++x)
            Set(x, y);
    }
};

// Lines through the centre pixel (3, 5); a double arm is two lines one
// pixel either side, reaching one pixel past the centre so that corners
// and junctions close.
void DrawBox(const char* arms, SCell& cell)
{
    constexpr int cx = 3, cy = 5;
    const int up = arms[0] - '0', down = arms[1] - '0', left = arms[2] - '0', right = arms[3] - '0';
    if (up == 1)
        cell.Column(cx, 0, cy);
    if (up == 2)
        for (int x : {cx - 1, cx + 1})
            cell.Column(x, 0, cy + 1);
    if (down == 1)
        cell.Column(cx, cy, kCellRows - 1);
    if (down == 2)
        for (int x : {cx - 1, cx + 1})
            cell.Column(x, cy - 1, kCellRows - 1);
    if (left == 1)
        cell.Row(cy, 0, cx);
    if (left == 2)
        for (int y : {cy - 1, cy + 1})
            cell.Row(y, 0, cx + 1);
    if (right == 1)
        cell.Row(cy, cx, kWidth - 1);
    if (right == 2)
        for (int y : {cy - 1, cy + 1})
            cell.Row(y, cx - 1, kWidth - 1);
}

// The block and shade characters; false for any other character.
bool DrawBlock(uint16_t codePoint, SCell& cell)
{
    for (int y = 0; y < kCellRows; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            const bool quarterShade = x % 2 == 0 && y % 2 == 0;
            bool ink = false;
            switch (codePoint)
            {
            case 0x2580: ink = y < kCellRows / 2; break;  // upper half
            case 0x2584: ink = y >= kCellRows / 2; break; // lower half
            case 0x2588: ink = true; break;               // full
            case 0x258C: ink = x < kWidth / 2; break;     // left half
            case 0x2590: ink = x >= kWidth / 2; break;    // right half
            case 0x2591: ink = quarterShade; break;       // light shade
            case 0x2592: ink = (x + y) % 2 == 0; break;   // medium shade
            case 0x2593: ink = !quarterShade; break;      // dark shade
            default: return false;
            }
            cell.ink[y][x] = ink;
        }
    return true;
}

// The font's glyph, without anti-aliasing, on the baseline, centred by its
// advance. A character the font lacks (or cannot draw) stays blank.
void DrawFontGlyph(FT_Face face, uint16_t codePoint, SCell& cell)
{
    const FT_UInt index = FT_Get_Char_Index(face, codePoint);
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
        return;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
        return;
    const int advance = int(slot->advance.x >> 6);
    const int x0 = (kWidth - advance) / 2 + slot->bitmap_left;
    const int y0 = kBaseline - slot->bitmap_top;
    for (unsigned y = 0; y < bitmap.rows; ++y)
    {
        const unsigned char* row = bitmap.buffer + int(y) * bitmap.pitch;
        for (unsigned x = 0; x < bitmap.width; ++x)
            if (row[x / 8] & (0x80 >> (x % 8)))
                cell.Set(x0 + int(x), y0 + int(y));
    }
}

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// texels: kWidth x kHeight, top row first.
std::vector<uint8_t> EncodeBmp(const std::vector<uint32_t>& texels)
{
    constexpr size_t kHeader = 54, kPitch = kWidth * 4;
    std::vector<uint8_t> out(kHeader + kPitch * kHeight, 0);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, uint32_t(out.size()));
    Put32(out, 10, uint32_t(kHeader));
    Put32(out, 14, 40); // the information header's size
    Put32(out, 18, uint32_t(kWidth));
    Put32(out, 22, uint32_t(kHeight)); // rows bottom-up
    Put16(out, 26, 1);                 // planes
    Put16(out, 28, 32);                // bits a texel; compression 0
    Put32(out, 34, uint32_t(kPitch * kHeight));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            Put32(out, kHeader + size_t(kHeight - 1 - y) * kPitch + size_t(x) * 4,
                  texels[size_t(y) * kWidth + size_t(x)]);
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: mkglyphs FONT OUT.bmp\n");
        return 1;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, kPixelSize) != 0)
    {
        std::fprintf(stderr, "mkglyphs: cannot read the font %s\n", argv[1]);
        if (library)
            FT_Done_FreeType(library);
        return 1;
    }

    std::vector<uint32_t> texels(size_t(kWidth) * kHeight, 0);
    for (int g = 1; g < kGlyphs; ++g)
    {
        const uint16_t codePoint = kCodePage437[g];
        SCell cell;
        bool drawn = DrawBlock(codePoint, cell);
        for (const SBox& box : kBoxes)
            if (!drawn && box.codePoint == codePoint)
            {
                DrawBox(box.arms, cell);
                drawn = true;
            }
        if (!drawn)
            DrawFontGlyph(face, codePoint, cell);
        for (int y = 0; y < kCellRows; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (cell.ink[y][x])
                    texels[size_t(g * kCellRows + y) * kWidth + size_t(x)] = kInk;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    const std::vector<uint8_t> bmp = EncodeBmp(texels);
    FILE* file = std::fopen(argv[2], "wb");
    bool written = file && std::fwrite(bmp.data(), 1, bmp.size(), file) == bmp.size();
    if (file && std::fclose(file) != 0)
        written = false;
    if (!written)
    {
        std::fprintf(stderr, "mkglyphs: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
