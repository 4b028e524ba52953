// Reading the terrain's bitmap and height file (the formats are in
// terrain_files.h).
#include "terrain_files.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int kPatchCells = 64;
constexpr uint32_t kMaxBitmapBytes = 256u << 20;
constexpr size_t kHeightFileHeaderBytes = 28;
constexpr size_t kRecordBytes = 6 * sizeof(float);

uint32_t LE32(const uint8_t* b)
{
    // Each byte is widened before its shift: a byte of 0x80 or more shifted by 24 as a plain int
    // would reach the sign bit. The result does not depend on the host's byte order or on
    // alignment.
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

float LEFloat(const uint8_t* b)
{
    const uint32_t bits = LE32(b);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

bool ReadHeaders(FILE* file, SBitmapFileHeader& head, SBitmapInfoHeader& info)
{
    // The fields are picked out by offset because the 14-byte file header leaves the 32-bit fields
    // after it unaligned (the width is at byte 18). On failure neither structure is touched.
    uint8_t b[14 + 40];
    if (std::fread(b, 1, sizeof b, file) != sizeof b || b[0] != 'B' || b[1] != 'M')
        return false;
    const auto u16 = [&b](size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); };
    head.type = u16(0);
    head.size = LE32(b + 2);
    head.reserved1 = u16(6);
    head.reserved2 = u16(8);
    head.pixelOffset = LE32(b + 10);
    info.size = LE32(b + 14);
    info.width = int32_t(LE32(b + 18));
    info.height = int32_t(LE32(b + 22));
    info.planes = u16(26);
    info.bitCount = u16(28);
    info.compression = LE32(b + 30);
    info.sizeImage = LE32(b + 34);
    info.xPelsPerMeter = int32_t(LE32(b + 38));
    info.yPelsPerMeter = int32_t(LE32(b + 42));
    info.colorsUsed = LE32(b + 46);
    info.colorsImportant = LE32(b + 50);
    return true;
}
// The bytes from the file's position to its end (0 when unknown).
uint64_t BytesLeft(FILE* file)
{
    // The position is put back before returning, as the caller reads the pixels from there. A
    // result of 0 makes ReadBmpFile refuse the image.
    const long at = std::ftell(file);
    if (at < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(file);
    if (end < at || std::fseek(file, at, SEEK_SET) != 0)
        return 0;
    return uint64_t(end - at);
}
} // namespace

bool IsTerrainSide(int side)
{
    // 65 and 129 pass, 64 and 128 do not: neighbouring patches share their edge points, so p
    // patches need 64 p + 1.
    return side > kPatchCells && side <= kMaxTerrainSide && (side - 1) % kPatchCells == 0;
}

// Takes over the file: a non-null one is closed on success and failure alike. The pixels come from
// malloc and the caller must free them; info and pixelBytes are written only on success.
uint8_t* ReadBmpFile(SBitmapInfoHeader* info, FILE* file, size_t* pixelBytes)
{
    if (!file)
        return nullptr;
    SBitmapFileHeader head{};
    SBitmapInfoHeader read{};
    uint8_t* pixels = nullptr;
    uint64_t size = 0;
    if (ReadHeaders(file, head, read) && head.pixelOffset <= 0x7FFFFFFFu &&
        std::fseek(file, long(head.pixelOffset), SEEK_SET) == 0)
    {
        // An uncompressed image may leave its size to its rows.
        size = read.sizeImage;
        // Rows are padded to 4 bytes: 65 pixels of 8 bits give (520 + 31) / 32 * 4 = 68. A
        // compressed image without a size stays at 0 and is refused below.
        if (size == 0 && read.compression == 0)
            size = (uint64_t(std::llabs(read.width)) * read.bitCount + 31) / 32 * 4 *
                   uint64_t(std::llabs(read.height));
        // Nothing is allocated for pixels that the file does not hold.
        if (size > 0 && size <= kMaxBitmapBytes && size <= BytesLeft(file) &&
            (pixels = static_cast<uint8_t*>(std::malloc(size_t(size)))) &&
            std::fread(pixels, 1, size_t(size), file) != size)
        {
            std::free(pixels);
            pixels = nullptr;
        }
    }
    std::fclose(file);
    if (!pixels)
        return nullptr;
    *info = read;
    if (pixelBytes)
        *pixelBytes = size_t(size);
    return pixels;
}

bool ReadHeightBitmap(FILE* file, std::vector<float>& heights, int& side, std::string& why)
{
    SBitmapInfoHeader info{};
    size_t bytes = 0;
    uint8_t* pixels = ReadBmpFile(&info, file, &bytes);
    if (!pixels)
    {
        why = file ? "it is not a whole bitmap" : "it cannot be opened";
        return false;
    }
    const int n = info.height;
    // A valid side is 64 p + 1, so its remainder by 4 is 1 and each row carries 3 bytes of
    // padding.
    const size_t stride = size_t(n) + 3;
    // The last row may lack its padding: a side of 65 needs 68 * 64 + 65 = 4417 bytes, not 4420.
    // IsTerrainSide comes before the size test, so a zero or negative height never enters that
    // arithmetic.
    const bool ok = info.bitCount == 8 && info.width == n && IsTerrainSide(n) &&
                    bytes >= stride * size_t(n - 1) + size_t(n);
    if (!ok)
        why = "it is " + std::to_string(info.width) + "x" + std::to_string(info.height) + " at " +
              std::to_string(info.bitCount) +
              " bits; a terrain needs 8 bits and 64 p + 1 pixels a side (65 to " +
              std::to_string(kMaxTerrainSide) + ")";
    else
    {
        side = n;
        heights.assign(size_t(n) * size_t(n), 0.0f);
        // The raw byte, 0 to 255, is the height; the palette is not consulted. Rows keep the
        // file's order.
        for (size_t r = 0; r < size_t(n); ++r)
            for (size_t c = 0; c < size_t(n); ++c)
                heights[r * size_t(n) + c] = float(pixels[r * stride + c]);
    }
    std::free(pixels);
    return ok;
}

bool ReadHeightFile(std::istream& in, std::vector<float>& heights, int& side, float& spacing,
                    std::string& why)
{
    uint8_t head[kHeightFileHeaderBytes];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head))
    {
        why = "it is shorter than its header";
        return false;
    }
    const int32_t w = int32_t(LE32(head + 8));
    const float s = LEFloat(head + 12);
    // The upper bound is tested before w + 1 is formed, so the sum cannot overflow. A NaN spacing
    // would slip past s <= 0, hence the isfinite test.
    if (w < kPatchCells || w >= kMaxTerrainSide || !IsTerrainSide(w + 1) || !std::isfinite(s) || s <= 0.0f)
    {
        why = std::to_string(w) + " points a side at spacing " + std::to_string(s) +
              "; a terrain needs a multiple of 64 (64 to " + std::to_string(kMaxTerrainSide - 1) +
              ") and a positive spacing";
        return false;
    }
    const size_t n = size_t(w) + 1;
    // The file holds w x w points but the grid is one larger each way; its last row and column
    // stay 0.
    std::vector<float> grid(n * n, 0.0f);
    std::vector<uint8_t> row(size_t(w) * kRecordBytes);
    for (size_t r = 0; r < size_t(w); ++r)
    {
        if (!in.read(reinterpret_cast<char*>(row.data()), std::streamsize(row.size())))
        {
            why = "it holds fewer than its " + std::to_string(w) + " x " + std::to_string(w) + " points";
            return false;
        }
        // Each run in the file becomes a column of the grid, and the height is the second of a
        // record's six floats. With w = 64, record k = 3 of run r = 2 lands at 3 * 65 + 2 = 197.
        for (size_t k = 0; k < size_t(w); ++k)
            grid[k * n + r] = LEFloat(&row[k * kRecordBytes + sizeof(float)]);
    }
    // The outputs change only here, so a file that ends early leaves the caller's terrain as it
    // was.
    heights = std::move(grid);
    side = int(n);
    spacing = s;
    return true;
}
