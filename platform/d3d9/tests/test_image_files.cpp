// Image files through D3DXCreateTextureFromFile: good PNG, JPEG and TGA
// files of every kind load with the right texels; hostile ones (huge
// claimed sizes in each format, truncated data, damaged data) fail with a
// log line that names the fault, before they can make the loader allocate
// more than their size check allows.
#include "d3d9_test_util.h"
#include "d3dx9tex.h"
#include "image_fixtures.h"
#include "logging.h"

#include <gtest/gtest.h>

#include <png.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace
{
// Texels are listed top row first as A8R8G8B8 words, whatever order the file stores them in. For
// X8R8G8B8 their top byte is not compared.
struct SGoodCase
{
    const char* name;
    Bytes file;
    UINT width, height;
    D3DFORMAT format;
    std::vector<uint32_t> texels;
    int tolerance; // per channel (lossy formats)
};

// Compares all four bytes, alpha included, so a caller that does not care about alpha masks it
// first. The differences are taken as int and cannot wrap: with tolerance 4, 0x10 matches 0x14 but
// not 0x15.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// A PNG case: `channels(x, y)` gives the samples of a pixel at the file's
// depth, `texel(x, y)` the A8R8G8B8 word it must load as.
SGoodCase PngCase(const char* name, uint32_t w, uint32_t h, int depth, int colourType, bool interlaced,
                  D3DFORMAT format, const std::function<std::vector<uint32_t>(uint32_t, uint32_t)>& channels,
                  const std::function<uint32_t(uint32_t, uint32_t)>& texel,
                  std::vector<uint32_t> palette = {}, Bytes transparency = {})
{
    // The rows start empty and are packed below. Everything else in the spec is final here.
    SPngSpec spec{w, h, depth, colourType, interlaced, {}, std::move(palette), std::move(transparency)};
    SGoodCase c{name, {}, w, h, format, {}, 0};
    for (uint32_t y = 0; y < h; ++y)
    {
        Bytes row;
        // Reset for each row, because a PNG row starts on a byte boundary.
        uint32_t bits = 0, filled = 0;
        for (uint32_t x = 0; x < w; ++x)
        {
            for (uint32_t v : channels(x, y))
            {
                // PNG stores 16-bit samples high byte first.
                if (depth == 16)
                {
                    row.push_back(uint8_t(v >> 8));
                    row.push_back(uint8_t(v));
                    continue;
                }
                // Packs samples from the high bits down. Nothing masks v, so a sample must fit in
                // the depth or it spills into its neighbour.
                bits = bits << depth | v;
                filled += uint32_t(depth);
                // The count meets 8 exactly because the depths below 16 (1, 2, 4 and 8) all divide
                // it.
                if (filled == 8)
                {
                    row.push_back(uint8_t(bits));
                    bits = filled = 0;
                }
            }
            c.texels.push_back(texel(x, y));
        }
        // Moves the leftover samples to the top of the last byte. A row of five 4-bit samples 0,
        // 1, 2, 3, 0 becomes 0x01, 0x23, 0x00, and a ninth 1-bit sample of 1 becomes 0x80.
        if (filled)
            row.push_back(uint8_t(bits << (8 - filled)));
        spec.rows.insert(spec.rows.end(), row.begin(), row.end());
    }
    c.file = MakePNG(spec);
    return c;
}

// Four flat 8x8 quadrants (block-aligned, so a JPEG keeps them nearly exact).
uint32_t Quadrant(uint32_t x, uint32_t y)
{
    static const uint32_t colours[4] = {0xFFC83214, 0xFF1E8C3C, 0xFF2850B4, 0xFFF0F0DC};
    // Valid only for x and y below 16. Pixel (9, 3) gives index 0 * 2 + 1 = 1.
    return colours[(y / 8) * 2 + x / 8];
}

SGoodCase JpegCase(const char* name, int components, bool progressive)
{
    SGoodCase c{name, {}, 16, 16, D3DFMT_X8R8G8B8, {}, 4};
    Bytes samples;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
        {
            const uint32_t rgb = Quadrant(x, y);
            // The grey image is the green channel of the quadrants, so pixel (3, 3), 0xFFC83214,
            // is stored as 0x32 and expected back as 0xFF323232.
            const uint8_t grey = uint8_t(rgb >> 8);
            if (components == 1)
                samples.push_back(grey);
            else
                samples.insert(samples.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
            c.texels.push_back(components == 1 ? 0xFF000000u | grey * 0x010101u : rgb);
        }
    c.file = MakeJPEG(16, 16, components, samples, progressive);
    return c;
}

std::vector<SGoodCase> GoodCases()
{
    std::vector<SGoodCase> cases;
    cases.push_back(PngCase(
        "png rgb8", 3, 2, 8, PNG_COLOR_TYPE_RGB, false, D3DFMT_X8R8G8B8,
        [](uint32_t x, uint32_t y) {
            return std::vector<uint32_t>{x * 40, y * 60, 100 + x + y};
        },
        [](uint32_t x, uint32_t y) { return 0xFF000000u | (x * 40) << 16 | (y * 60) << 8 | (100 + x + y); }));
    const std::vector<uint32_t> palette = {0x102030, 0xA0B0C0, 0xFF0000, 0x00FF00};
    // The transparency bytes cover entries 0 and 1 only, and PNG treats palette entries past the
    // end of that list as opaque. Pixel (1, 0) has index 1 and loads as 0x80A0B0C0.
    cases.push_back(PngCase(
        "png palette4 with transparency", 5, 3, 4, PNG_COLOR_TYPE_PALETTE, false, D3DFMT_A8R8G8B8,
        [](uint32_t x, uint32_t y) { return std::vector<uint32_t>{(x + y) % 4}; },
        [&](uint32_t x, uint32_t y)
        {
            const uint32_t i = (x + y) % 4;
            return (i == 0 ? 0u : i == 1 ? 0x80u : 0xFFu) << 24 | palette[i];
        },
        palette, Bytes{0x00, 0x80}));
    // Nine pixels need a second byte per row, which holds a single sample. The one-bit values must
    // widen to 0x00 and 0xFF.
    cases.push_back(PngCase(
        "png grey1", 9, 2, 1, PNG_COLOR_TYPE_GRAY, false, D3DFMT_X8R8G8B8,
        [](uint32_t x, uint32_t y) { return std::vector<uint32_t>{(x + y) & 1}; },
        [](uint32_t x, uint32_t y) { return (x + y) & 1 ? 0xFFFFFFFFu : 0xFF000000u; }));
    // Each 16-bit sample is expected as its high byte. At (1, 1) grey is 20300 (0x4F4C) and alpha
    // 57535 (0xE0BF), giving 0xE04F4F4F.
    cases.push_back(PngCase(
        "png grey alpha16", 3, 3, 16, PNG_COLOR_TYPE_GRAY_ALPHA, false, D3DFMT_A8R8G8B8,
        [](uint32_t x, uint32_t y) {
            return std::vector<uint32_t>{x * 20000 + y * 300, 65535 - x * 8000};
        },
        [](uint32_t x, uint32_t y)
        { return ((65535 - x * 8000) >> 8) << 24 | ((x * 20000 + y * 300) >> 8) * 0x010101u; }));
    // Neither side is a multiple of the 8x8 interlace pattern, so the passes end in partial tiles.
    cases.push_back(PngCase(
        "png rgba8 interlaced", 9, 7, 8, PNG_COLOR_TYPE_RGB_ALPHA, true, D3DFMT_A8R8G8B8,
        [](uint32_t x, uint32_t y) {
            return std::vector<uint32_t>{x * 25, y * 30, x * y, 250 - x - y};
        },
        [](uint32_t x, uint32_t y)
        { return (250 - x - y) << 24 | (x * 25) << 16 | (y * 30) << 8 | (x * y); }));

    cases.push_back(JpegCase("jpeg baseline colour", 3, false));
    cases.push_back(JpegCase("jpeg progressive colour", 3, true));
    cases.push_back(JpegCase("jpeg grey", 1, false));

    // TGA: 2 x 2 pixels A (top left), B, C, D given bottom row first
    // unless the descriptor's bit 5 is set.
    const Bytes bgr = {0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x09, 0x08, 0x07, 0x0C, 0x0B, 0x0A};
    // Pixels are stored blue, green, red. The first three bytes, 03 02 01, are the bottom left
    // pixel and so come third in the expected list, as 0xFF010203.
    cases.push_back({"tga rgb24 bottom first",
                     MakeTGA(2, 2, 2, 24, 0, bgr),
                     2,
                     2,
                     D3DFMT_X8R8G8B8,
                     {0xFF070809, 0xFF0A0B0C, 0xFF010203, 0xFF040506},
                     0});
    // Descriptor 0x38 is bit 5 (top row first), bit 4 (right to left) and 8 alpha bits. The first
    // stored pixel, 1, 2, 3, 0x40, therefore ends up second in the top row.
    cases.push_back(
        {"tga rgba32 top first, right to left",
         MakeTGA(2, 2, 2, 32, 0x38, {1, 2, 3, 0x40, 4, 5, 6, 0x50, 7, 8, 9, 0x60, 10, 11, 12, 0x70}),
         2,
         2,
         D3DFMT_A8R8G8B8,
         {0x50060504, 0x40030201, 0x700C0B0A, 0x60090807},
         0});
    // Run-length: a run of 3 crossing the first row, then 1 raw pixel.
    cases.push_back({"tga rle24 across rows",
                     MakeTGA(10, 2, 2, 24, 0x20, {0x82, 1, 2, 3, 0x00, 4, 5, 6}),
                     2,
                     2,
                     D3DFMT_X8R8G8B8,
                     {0xFF030201, 0xFF030201, 0xFF030201, 0xFF060504},
                     0});
    // The first six bytes are two 24-bit map entries and the last two are the indices 1 and 0, so
    // the entries appear swapped.
    cases.push_back({"tga colour-mapped",
                     MakeTGA(1, 2, 1, 8, 0x20, {1, 2, 3, 4, 5, 6, 1, 0}, 2, 24),
                     2,
                     1,
                     D3DFMT_X8R8G8B8,
                     {0xFF060504, 0xFF030201},
                     0});
    // 0x81 is a run of two pixels of 0x40 (high bit set, count minus one below it), and 0x00
    // starts one raw pixel, 0x90.
    cases.push_back({"tga grey rle",
                     MakeTGA(11, 3, 1, 8, 0x20, {0x81, 0x40, 0x00, 0x90}),
                     3,
                     1,
                     D3DFMT_X8R8G8B8,
                     {0xFF404040, 0xFF404040, 0xFF909090},
                     0});
    // A1R5G5B5 with one alpha bit: opaque pure red, transparent pure blue.
    cases.push_back({"tga a1r5g5b5",
                     MakeTGA(2, 2, 1, 16, 0x21, {0x00, 0xFC, 0x1F, 0x00}),
                     2,
                     1,
                     D3DFMT_A8R8G8B8,
                     {0xFFFF0000, 0x000000FF},
                     0});
    return cases;
}

// Lines logged while it lives.
class CLogCapture
{
  public:
    CLogCapture() { LogSetFile(kPath); }
    ~CLogCapture() { LogSetFile(nullptr); }
    // Returns what was logged since the last call, or since construction. The log is turned away
    // from the file while it is read and deleted, and the deletion keeps the lines of one case out
    // of the next. If there is no file the result is empty.
    std::string Text()
    {
        LogSetFile(nullptr);
        std::stringstream s;
        s << std::ifstream(kPath).rdbuf();
        std::remove(kPath);
        LogSetFile(kPath);
        return s.str();
    }

  private:
    // One fixed name in the working directory, so two captures must not be alive at once.
    static constexpr const char* kPath = "image_files_log.txt";
};

struct SHostileCase
{
    const char* name;
    Bytes file;
    // Searched for as a substring, so it need not be the whole message.
    const char* logged; // part of the log line the failure must give
};

// A valid file of each compressed format whose header is then rewritten.
Bytes Png64()
{
    // Uneven samples keep the compressed data long. The cases that cut the file in half or change
    // a byte 40 past the start of IDAT rely on that; a flat image would shrink to very little.
    Bytes rows(64 * 64 * 3);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = uint8_t(i * 13 ^ i >> 7);
    return MakePNG({64, 64, 8, PNG_COLOR_TYPE_RGB, false, rows, {}, {}});
}

Bytes PngClaiming(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType)
{
    Bytes png = Png64();
    // The offset is that of the chunk's length field: 4 bytes of length and 4 of type come before
    // the width at +8.
    const size_t ihdr = FindPngChunk(png, "IHDR");
    Put32BE(png, ihdr + 8, width);
    Put32BE(png, ihdr + 12, height);
    png[ihdr + 16] = depth;
    png[ihdr + 17] = colourType;
    // Without a matching checksum the file could be refused for a damaged header and never reach
    // the size check.
    FixPngCrc(png, ihdr);
    return png;
}

Bytes Jpeg64(bool progressive)
{
    Bytes samples(64 * 64 * 3);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint8_t(i * 29 ^ i >> 5);
    return MakeJPEG(64, 64, 3, samples, progressive, 90);
}

Bytes JpegClaiming(uint16_t width, uint16_t height, bool progressive)
{
    Bytes jpeg = Jpeg64(progressive);
    // Progressive and baseline files have different frame markers, C2 and C0. After the marker
    // come a 2-byte length and a precision byte, then the height before the width, both high byte
    // first. JPEG headers carry no checksum to update.
    const size_t sof = FindJpegMarker(jpeg, progressive ? 0xC2 : 0xC0);
    jpeg[sof + 5] = uint8_t(height >> 8);
    jpeg[sof + 6] = uint8_t(height);
    jpeg[sof + 7] = uint8_t(width >> 8);
    jpeg[sof + 8] = uint8_t(width);
    return jpeg;
}

std::vector<SHostileCase> HostileCases()
{
    std::vector<SHostileCase> cases;
    const char* tooLarge = "larger than the device's";
    const char* cannotHold = "needs at least";
    Bytes dds = MakeDDS({16384, 16384, 1, false, 0, 32}, 64);
    cases.push_back({"dds header of 16384x16384", dds, "not a valid DDS"});
    Bytes bmp = MakeBMP(2, 2, {0, 0, 0, 0});
    // Offsets 18 and 22 are the width and height of a BMP header. The pixel data stays that of a
    // 2x2 image.
    Put32(bmp, 18, 16384);
    Put32(bmp, 22, 16384);
    cases.push_back({"bmp header of 16384x16384", bmp, cannotHold});
    Put32(bmp, 18, 20000);
    Put32(bmp, 22, 1);
    cases.push_back({"bmp wider than the device", bmp, tooLarge});

    cases.push_back({"png header of 16384x16384 rgba", PngClaiming(16384, 16384, 8, 6), cannotHold});
    // One bit per pixel still makes 2048 * 16384 bytes, 32 MiB of rows. Deflate shrinks data by at
    // most about 1032 to 1, so an honest file would need some 32 KB, while this one was made from
    // 12288 bytes of samples.
    cases.push_back({"png header of 16384x16384 grey1", PngClaiming(16384, 16384, 1, 0), cannotHold});
    cases.push_back({"png wider than the device", PngClaiming(20000, 1, 8, 2), tooLarge});
    const Bytes png = Png64();
    cases.push_back({"png cut inside its rows", Prefix(png, png.size() / 2), "truncated"});
    Bytes pngDamaged = png;
    // Byte 40 lies 32 bytes into the chunk's data. The checksum is left as it was, so it no longer
    // matches.
    pngDamaged[FindPngChunk(png, "IDAT") + 40] ^= 0x55;
    cases.push_back({"png with a damaged row chunk", pngDamaged, "damaged"});
    const size_t idat = FindPngChunk(png, "IDAT");
    // Joins the header of the 64x64 image to the row data and end chunk of a 64x4 one. Every chunk
    // is intact by itself, so only decoding shows that 60 rows are missing.
    Bytes pngShortRows(png.begin(), png.begin() + long(idat));
    Bytes smallRows = MakePNG({64, 4, 8, PNG_COLOR_TYPE_RGB, false, Bytes(64 * 4 * 3, 7), {}, {}});
    const size_t smallIdat = FindPngChunk(smallRows, "IDAT");
    pngShortRows.insert(pngShortRows.end(), smallRows.begin() + long(smallIdat), smallRows.end());
    cases.push_back({"png whose rows end early", pngShortRows, "damaged"});

    cases.push_back({"jpeg header of 16384x16384", JpegClaiming(16384, 16384, false), cannotHold});
    cases.push_back({"progressive jpeg header of 16384x16384", JpegClaiming(16384, 16384, true), cannotHold});
    cases.push_back({"jpeg larger than the device", JpegClaiming(65000, 65000, false), tooLarge});
    const Bytes jpeg = Jpeg64(false);
    cases.push_back({"jpeg cut inside its scan", Prefix(jpeg, jpeg.size() * 2 / 3), "Premature end"});
    // Both calls build the same bytes, so the length taken from one fits the other.
    cases.push_back({"progressive jpeg cut", Prefix(Jpeg64(true), Jpeg64(true).size() / 2), "Premature end"});
    Bytes jpegDamaged = jpeg;
    const size_t scan = FindJpegMarker(jpeg, 0xDA);
    // Far enough past the scan's short header to lie in the coded data, where 0xFF followed by a
    // nonzero byte is read as a marker.
    jpegDamaged[scan + 200] = 0xFF;
    jpegDamaged[scan + 201] = 0xD5; // a restart marker where none belongs
    cases.push_back({"jpeg with a damaged scan", jpegDamaged, "damaged"});
    Bytes arithmetic = jpeg;
    // C9 is the frame marker for arithmetic coding. Only the marker changes; the scan is still
    // Huffman coded.
    arithmetic[FindJpegMarker(jpeg, 0xC0) + 1] = 0xC9;
    cases.push_back({"arithmetic-coded jpeg", arithmetic, "arithmetic"});

    // The 23-byte TGA: run-length true colour claiming 16384x16384.
    Bytes tga = MakeTGA(10, 16384, 16384, 32, 0, {0xFF, 1, 2, 3, 4});
    // A packet covers at most 128 pixels and takes 5 bytes here, so even an ideal file of this
    // size needs 2097152 packets, 10 MiB.
    cases.push_back({"tga rle header of 16384x16384", tga, cannotHold});
    // The pixel data is complete, which leaves the width as the only fault.
    cases.push_back(
        {"tga wider than the device", MakeTGA(2, 65535, 1, 24, 0, Bytes(65535 * 3, 1)), tooLarge});
    // 4 * 4 pixels of 3 bytes need 48 bytes, and 40 are given.
    cases.push_back({"tga raw pixels cut", MakeTGA(2, 4, 4, 24, 0, Bytes(40, 1)), cannotHold});
    // Two runs of 8 would fill the 16 pixels, but the second lacks its last colour byte. A single
    // 4-byte packet could describe this image, so the file is not too short by size alone and the
    // fault shows only while unpacking.
    cases.push_back(
        {"tga rle packets cut", MakeTGA(10, 4, 4, 24, 0, {0x87, 1, 2, 3, 0x87, 1, 2}), "truncated"});
    // The map has entries 0 and 1; the last index is 2.
    cases.push_back({"tga index outside its map", MakeTGA(1, 2, 1, 8, 0, {1, 2, 3, 4, 5, 6, 0, 2}, 2, 24),
                     "outside its colour map"});
    cases.push_back({"not an image at all", Bytes(40, 0x55), "not an image file"});
    // Found by fuzzing: an image type with high bits set passed as true
    // colour of 4 bits, and its pixels were read 4 bytes at a time.
    cases.push_back({"tga of an unknown type", MakeTGA(0x60, 1, 26, 4, 0, {1, 4, 0}), "not an image file"});
    return cases;
}

bool UnderAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

// Under the address sanitizer the hostile cases run again in a child
// process whose allocator refuses (and reports as an error) any single
// allocation over this size: more than any case's size check lets its
// decoder allocate, far less than any of the sizes the headers claim.
constexpr int kChildAllocationLimitMB = 32;
// Set for the child so that it runs the cases itself instead of starting another child.
constexpr const char* kChildVariable = "ENGINE_IMAGE_TEST_CHILD";
} // namespace

TEST(ImageFiles, GoodFilesLoadWithTheirTexels)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    for (const SGoodCase& c : GoodCases())
    {
        SCOPED_TRACE(c.name);
        // Every case reuses one name with a neutral extension, so the loader has to tell the
        // formats apart by content.
        WriteGameFile("Textures/good.img", c.file);
        std::vector<uint32_t> texels;
        UINT w = 0, hh = 0;
        D3DFORMAT format = D3DFMT_UNKNOWN;
        ASSERT_EQ(LoadTexels(h.device, L"Textures/good.img", texels, w, hh, format), D3D_OK);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(hh, c.height);
        EXPECT_EQ(format, c.format);
        // Must stop the test on a mismatch, because the loop below indexes both lists by the same
        // counter.
        ASSERT_EQ(texels.size(), c.texels.size());
        // The alpha byte of an X8R8G8B8 texel has no meaning, so it is left out of the comparison.
        const uint32_t alphaMask = c.format == D3DFMT_X8R8G8B8 ? 0x00FFFFFFu : 0xFFFFFFFFu;
        for (size_t i = 0; i < texels.size(); ++i)
            EXPECT_TRUE(Near(texels[i] & alphaMask, c.texels[i] & alphaMask, c.tolerance))
                << "texel " << i << ": " << std::hex << texels[i] << " for " << c.texels[i];
    }
}

// A 23-byte TGA and a 152-byte JPEG used to make the loader allocate about
// 2 GB and report success; truncated files loaded with blank rows.
TEST(ImageFiles, RegressionHostileFilesFailBeforeAllocating)
{
    if (UnderAddressSanitizer() && !std::getenv(kChildVariable))
    {
        char self[PATH_MAX] = {};
        // readlink does not terminate the string. The zeroed buffer and the byte held back do.
        ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
        const char* inherited = std::getenv("ASAN_OPTIONS");
        // The added options follow the inherited ones because the sanitizer lets the last setting
        // of an option win. An oversized allocation then ends the child with an error instead of
        // returning null, and its nonzero exit status fails the check below.
        const std::string command =
            std::string(kChildVariable) + "=1 ASAN_OPTIONS='" + (inherited ? inherited : "") +
            ":allocator_may_return_null=0:max_allocation_size_mb=" + std::to_string(kChildAllocationLimitMB) +
            "' '" + self + "' --gtest_filter=ImageFiles.RegressionHostileFilesFailBeforeAllocating";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        // The parent runs none of the cases itself, since its own allocator has no such limit set
        // here.
        return;
    }
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    // Created after the device, so lines logged while the device is made stay out of the first
    // case.
    CLogCapture log;
    for (const SHostileCase& c : HostileCases())
    {
        SCOPED_TRACE(c.name);
        WriteGameFile("Textures/hostile.img", c.file);
        IDirect3DTexture9* tex = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileW(h.device, L"Textures/hostile.img", &tex), D3DERR_INVALIDCALL);
        EXPECT_EQ(tex, nullptr);
        // Called once per case even if the checks above failed, which empties the log for the next
        // one.
        const std::string text = log.Text();
        EXPECT_NE(text.find("hostile.img"), std::string::npos) << text;
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
    }
}
