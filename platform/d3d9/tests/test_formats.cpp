// Every texture format round trips through a lock: bytes written, uploaded
// at unlock and read back from GL at the next lock come back unchanged, on
// the top level and a smaller one. Surfaces that cannot be locked refuse.
#include "d3d9_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Row picks its generator from this. Arbitrary bytes could form NaNs in the float formats, and a
// conversion need not keep the bits of a NaN, so those formats get finite numbers instead.
enum class EPattern
{
    Bytes, // any bit pattern is a valid texel
    Half,  // 16-bit floats
    Float, // 32-bit floats
};

struct SFormatCase
{
    const char* name;
    D3DFORMAT format;
    // Row also takes this as the texel size when it applies unusedMask, so a format with a mask
    // can have at most 4 bytes here.
    UINT bytesPerUnit; // per pixel, or per 4x4 block
    bool blocks;
    EPattern pattern;
    uint32_t unusedMask; // bits of each 32- or 16-bit texel that read back as ones (X channels)
};

const SFormatCase kFormats[] = {
    {"A8R8G8B8", D3DFMT_A8R8G8B8, 4, false, EPattern::Bytes, 0},
    {"X8R8G8B8", D3DFMT_X8R8G8B8, 4, false, EPattern::Bytes, 0xFF000000u},
    {"A8B8G8R8", D3DFMT_A8B8G8R8, 4, false, EPattern::Bytes, 0},
    {"X8B8G8R8", D3DFMT_X8B8G8R8, 4, false, EPattern::Bytes, 0xFF000000u},
    {"R5G6B5", D3DFMT_R5G6B5, 2, false, EPattern::Bytes, 0},
    {"A1R5G5B5", D3DFMT_A1R5G5B5, 2, false, EPattern::Bytes, 0},
    {"X1R5G5B5", D3DFMT_X1R5G5B5, 2, false, EPattern::Bytes, 0x8000u},
    {"A2R10G10B10", D3DFMT_A2R10G10B10, 4, false, EPattern::Bytes, 0},
    {"A8", D3DFMT_A8, 1, false, EPattern::Bytes, 0},
    {"L8", D3DFMT_L8, 1, false, EPattern::Bytes, 0},
    {"R16F", D3DFMT_R16F, 2, false, EPattern::Half, 0},
    {"G16R16F", D3DFMT_G16R16F, 4, false, EPattern::Half, 0},
    {"A16B16G16R16F", D3DFMT_A16B16G16R16F, 8, false, EPattern::Half, 0},
    {"R32F", D3DFMT_R32F, 4, false, EPattern::Float, 0},
    {"G32R32F", D3DFMT_G32R32F, 8, false, EPattern::Float, 0},
    {"A32B32G32R32F", D3DFMT_A32B32G32R32F, 16, false, EPattern::Float, 0},
    {"DXT1", D3DFMT_DXT1, 8, true, EPattern::Bytes, 0},
    {"DXT3", D3DFMT_DXT3, 16, true, EPattern::Bytes, 0},
    {"DXT5", D3DFMT_DXT5, 16, true, EPattern::Bytes, 0},
};

// The bytes of one row of `units` texels or blocks, different per row,
// level and format.
std::vector<uint8_t> Row(const SFormatCase& f, UINT units, UINT row, UINT level)
{
    // Holds the texels alone, without the padding a locked row may have up to its pitch.
    std::vector<uint8_t> out(size_t(units) * f.bytesPerUnit);
    // The level and the format shift the pattern as well as the row, so data that lands in the
    // wrong row or level does not compare equal by chance.
    const UINT seed = row * 131 + level * 17 + UINT(f.format);
    switch (f.pattern)
    {
    case EPattern::Bytes:
        // The cast wraps the sum at 256. With format value 21 (A8R8G8B8), row 0 of level 0 starts
        // 21, 50, 79, 108.
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = uint8_t(seed + i * 29);
        break;
    case EPattern::Half:
        for (size_t i = 0; i < out.size() / 2; ++i)
        {
            // The remainder is at most 0x3FE, so the sum stays within the ten mantissa bits and
            // never reaches the exponent: each value is a normal half. For R16F (format value 111)
            // the first texel of row 0, level 0 is 0x3C6F.
            const uint16_t h = uint16_t(0x3C00 + ((seed + i * 5) % 0x3FF)); // 1.0 .. 2.0
            std::memcpy(out.data() + i * 2, &h, 2);
        }
        break;
    case EPattern::Float:
        for (size_t i = 0; i < out.size() / 4; ++i)
        {
            // Multiples of 0.375 this small are exact in a float, and the offset gives both signs.
            // R32F (format value 114) starts row 0, level 0 with 114 * 0.375 - 100 = -57.25.
            const float v = float(seed + i) * 0.375f - 100.0f;
            std::memcpy(out.data() + i * 4, &v, 4);
        }
        break;
    }
    // The test both writes and expects the result of Row, so the X bits already go in as ones.
    if (f.unusedMask)
    {
        const size_t size = f.bytesPerUnit;
        for (size_t i = 0; i < out.size(); i += size)
        {
            // Starts at zero because a 16-bit texel fills only the low two bytes. The mask 0x8000
            // then meets the top bit of an X1R5G5B5 texel, and only those two bytes are copied
            // back.
            uint32_t v = 0;
            std::memcpy(&v, out.data() + i, size);
            v |= f.unusedMask;
            std::memcpy(out.data() + i, &v, size);
        }
    }
    return out;
}
} // namespace

TEST(D3D9Formats, EveryFormatRoundTripsThroughLockAndUnlock)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    // Level 1 is then 4x4, exactly one compressed block, so the block arithmetic below has no
    // partial blocks to round up.
    constexpr UINT kSize = 8;
    for (const SFormatCase& f : kFormats)
        for (D3DPOOL pool : {D3DPOOL_DEFAULT, D3DPOOL_MANAGED})
        {
            SCOPED_TRACE(std::string(f.name) + (pool == D3DPOOL_DEFAULT ? " default" : " managed"));
            IDirect3DTexture9* tex = nullptr;
            // Direct3D 9 lets a default-pool texture be locked only if it is dynamic, and does not
            // allow the dynamic usage in the managed pool.
            ASSERT_EQ(h.device->CreateTexture(kSize, kSize, 2, pool == D3DPOOL_DEFAULT ? D3DUSAGE_DYNAMIC : 0,
                                              f.format, pool, &tex, nullptr),
                      D3D_OK);
            for (UINT level = 0; level < 2; ++level)
            {
                const UINT size = kSize >> level;
                // For a compressed format a row is a row of blocks: DXT1 at level 0 has 8 / 4 = 2
                // blocks of 8 bytes in each of 2 rows.
                const UINT units = f.blocks ? size / 4 : size;
                const UINT rows = f.blocks ? size / 4 : size;
                D3DLOCKED_RECT lr{};
                ASSERT_EQ(tex->LockRect(level, &lr, nullptr, 0), D3D_OK);
                // The pitch may be larger than the row, so rows are placed by Pitch and not by
                // their own length.
                ASSERT_GE(lr.Pitch, INT(units * f.bytesPerUnit));
                for (UINT y = 0; y < rows; ++y)
                {
                    const std::vector<uint8_t> row = Row(f, units, y, level);
                    std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, row.data(), row.size());
                }
                ASSERT_EQ(tex->UnlockRect(level), D3D_OK);
            }
            // Reading starts only after both levels are written, so an upload of level 1 that
            // disturbed level 0 shows up here.
            for (UINT level = 0; level < 2; ++level)
            {
                const UINT size = kSize >> level;
                const UINT units = f.blocks ? size / 4 : size;
                const UINT rows = f.blocks ? size / 4 : size;
                D3DLOCKED_RECT lr{};
                ASSERT_EQ(tex->LockRect(level, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
                for (UINT y = 0; y < rows; ++y)
                {
                    const std::vector<uint8_t> row = Row(f, units, y, level);
                    // Compares the texels only, since the bytes between the row's end and the
                    // pitch have no defined content.
                    EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, row.data(),
                                          row.size()),
                              0)
                        << "level " << level << " row " << y;
                }
                tex->UnlockRect(level);
            }
            tex->Release();
        }
}

TEST(D3D9Formats, SurfacesThatCannotBeLockedRefuse)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    D3DLOCKED_RECT lr{};
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(h.device->CreateDepthStencilSurface(4, 4, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
              D3D_OK);
    // D24S8 is not one of the lockable depth formats, so the lock must fail whatever the flags.
    EXPECT_EQ(depth->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
    depth->Release();
    IDirect3DSurface9* target = nullptr;
    // The FALSE is the Lockable argument; the format itself could be locked.
    ASSERT_EQ(h.device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    EXPECT_EQ(target->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
    target->Release();
    // A compressed level locks whole blocks only.
    IDirect3DTexture9* dxt = nullptr;
    ASSERT_EQ(h.device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt, nullptr), D3D_OK);
    // The left edge at 1 cuts through the first 4x4 block, though the other three edges lie on
    // block borders.
    const RECT partBlock{1, 0, 4, 4};
    EXPECT_EQ(dxt->LockRect(0, &lr, &partBlock, 0), D3DERR_INVALIDCALL);
    dxt->Release();
}
