// The DDS reader on valid and hostile files, and the D3DX loaders on
// files under a scratch game root.
#include "d3d9_test_util.h"
#include "d3dx9tex.h"
#include "dds_reader.h"
#include "image_fixtures.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

namespace
{
// Builds image files in memory and checks what comes out of them. The first test hands buffers
// straight to ParseDDS, with no device and no file. The fixture's tests write buffers under the
// scratch game root, load them through D3DX on a small headless device, then lock the texture and
// compare its size, format, level count and texels with the source data. Rejected files are
// checked by their error code, and in several places by the output pointer staying null.
class D3DXTexture : public ::testing::Test
{
  protected:
    // Runs once before the first test of this fixture, so the game root is in place before a
    // loader resolves a path.
    static void SetUpTestSuite() { GameRoot(); }
};
} // namespace

TEST(DDSReader, AcceptsValidFilesAndRejectsHostileOnes)
{
    // Rows that must be rejected carry D3DFMT_UNKNOWN and 0 as fillers, since format and levels
    // are compared just for valid rows. The bad sizes sit close to the limit where that matters:
    // 8x8 at 4 bytes needs 256 bytes and gets 255, and a 4x4 cube needs 6 * 64 = 384 and gets 320.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool valid;
        D3DFORMAT format;
        // Levels per face, not in total: the cube with two mips expects 2, not 12. The 8x4 file
        // has the full chain 8x4, 4x2, 2x1, 1x1, so 4.
        UINT levels;
    } cases[] = {
        {"argb mips", MakeDDS({8, 4, 4, false, 0, 32}), true, D3DFMT_A8R8G8B8, 4},
        {"r5g6b5", MakeDDS({4, 4, 1, false, 0, 16}), true, D3DFMT_R5G6B5, 1},
        {"dxt1 odd size", MakeDDS({5, 3, 1, false, D3DFMT_DXT1, 0}), true, D3DFMT_DXT1, 1},
        {"dxt5 cube", MakeDDS({8, 8, 2, true, D3DFMT_DXT5, 0}), true, D3DFMT_DXT5, 2},
        {"r32f cube", MakeDDS({4, 4, 1, true, D3DFMT_R32F, 0}), true, D3DFMT_R32F, 1},
        {"truncated payload", MakeDDS({8, 8, 1, false, 0, 32}, 255), false, D3DFMT_UNKNOWN, 0},
        {"truncated header", Prefix(MakeDDS({4, 4, 1, false, 0, 32}), 100), false, D3DFMT_UNKNOWN, 0},
        {"lying mip count", MakeDDS({4, 4, 9, false, 0, 32}, 4 * 4 * 4), false, D3DFMT_UNKNOWN, 0},
        {"lying huge size", MakeDDS({16384, 16384, 1, false, 0, 32}, 64), false, D3DFMT_UNKNOWN, 0},
        {"zero width", MakeDDS({0, 4, 1, false, 0, 32}, 64), false, D3DFMT_UNKNOWN, 0},
        {"cube missing faces data", MakeDDS({4, 4, 1, true, 0, 32}, 4 * 4 * 4 * 5), false, D3DFMT_UNKNOWN, 0},
        {"unknown fourcc", MakeDDS({4, 4, 1, false, MAKEFOURCC('A', 'T', 'I', '2'), 0}, 64), false,
         D3DFMT_UNKNOWN, 0},
    };
    for (const auto& c : cases)
    {
        SDDSImage image;
        // The result is compared with the flag in both directions, so a parser that rejects a good
        // file fails here too.
        EXPECT_EQ(ParseDDS(c.bytes.data(), c.bytes.size(), image), c.valid) << c.name;
        if (c.valid)
        {
            EXPECT_EQ(image.format, c.format) << c.name;
            EXPECT_EQ(image.levels, c.levels) << c.name;
            // Every subresource range must end inside the file, because a copy from these offsets
            // has no other bound. The odd 5x3 DXT1 image tests the rounding: it takes 2x1 blocks
            // of 8 bytes, 16 in all.
            for (size_t i = 0; i < image.offsets.size(); ++i)
                EXPECT_LE(image.offsets[i] + image.sizes[i], c.bytes.size()) << c.name;
        }
    }
    // Header and payload are otherwise valid, so the changed first byte alone must cause the
    // rejection.
    std::vector<uint8_t> badMagic = MakeDDS({4, 4, 1, false, 0, 32});
    badMagic[0] = 'X';
    SDDSImage image;
    EXPECT_FALSE(ParseDDS(badMagic.data(), badMagic.size(), image));
}

TEST_F(D3DXTexture, LoadsDDSLevelsAndCubeFacesAsStored)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    const std::vector<uint8_t> flat = MakeDDS({8, 4, 4, false, 0, 32});
    WriteGameFile("Textures/flat.dds", flat);
    IDirect3DTexture9* tex = nullptr;
    // Mixed case and separators resolve through the game path resolver.
    ASSERT_EQ(D3DXCreateTextureFromFileW(h.device, L"textures\\FLAT.dds", &tex), D3D_OK);
    // 8x4 is already a power of two in both directions, so the default size leaves it unscaled and
    // the four stored levels can be used as they are.
    EXPECT_EQ(tex->GetLevelCount(), 4u);
    D3DSURFACE_DESC desc{};
    tex->GetLevelDesc(2, &desc);
    // Level 2 halves 8x4 twice: 8 >> 2 = 2 and 4 >> 2 = 1.
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 1u);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(tex->LockRect(1, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // 128 + 128 = 256. The 128 header bytes are the 4-byte magic and the 124-byte DDS header.
    const size_t level1 = 128 + 8 * 4 * 4; // after the header and level 0
    // Compares one row, 4 texels of 4 bytes. The second row starts lr.Pitch bytes further on,
    // which need not be 16.
    EXPECT_EQ(std::memcmp(lr.pBits, flat.data() + level1, 16), 0);
    tex->UnlockRect(1);
    tex->Release();

    const std::vector<uint8_t> cubeFile = MakeDDS({4, 4, 1, true, D3DFMT_R32F, 0});
    WriteGameFile("Textures/cube.dds", cubeFile);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileExW(h.device, L"Textures/cube.dds", D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               nullptr, nullptr, &cube),
              D3D_OK);
    IDirect3DSurface9* face = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_Z, 0, &face), D3D_OK);
    ASSERT_EQ(face->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Faces are stored in the order +X, -X, +Y, -Y, +Z, -Z, so +Z is number 4 and starts at 128 +
    // 256 = 384. Comparing all 64 bytes at once relies on a pitch of exactly 16.
    EXPECT_EQ(std::memcmp(lr.pBits, cubeFile.data() + 128 + 4 * 64, 64), 0);
    face->UnlockRect();
    // GetCubeMapSurface returned its own reference, which has to be released besides the cube's.
    face->Release();
    cube->Release();
    // A cube file must not load as a plain 2D texture, although its first face alone would be a
    // usable image.
    EXPECT_NE(D3DXCreateTextureFromFileW(h.device, L"Textures/cube.dds", &tex), D3D_OK);

    WriteGameFile("Textures/short.dds", MakeDDS({8, 8, 1, false, 0, 32}, 100));
    // The variable still holds the pointer released above. Without this reset the null check after
    // the failed load would prove nothing.
    tex = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileW(h.device, L"Textures/short.dds", &tex), D3DERR_INVALIDCALL);
    EXPECT_EQ(tex, nullptr);
    // A file that can't be found gives a different error from one that is found but malformed. A
    // path that climbs out of the game root is reported like a missing file.
    EXPECT_EQ(D3DXCreateTextureFromFileW(h.device, L"Textures/missing.dds", &tex), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(D3DXCreateTextureFromFileW(h.device, L"../outside.dds", &tex), D3DERR_NOTAVAILABLE);
}

TEST_F(D3DXTexture, LoadsImagesAsArgbWithFullMipChains)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    // A 6x2 RGBA PNG: red, green, blue, white, black and half-transparent.
    const uint8_t rgba[6 * 2 * 4] = {
        255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 10, 20, 30, 128,
        255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 10, 20, 30, 128};
    WriteGameFile(
        "Textures/pic.png",
        MakePNG({6, 2, 8, PNG_COLOR_TYPE_RGB_ALPHA, false, Bytes(rgba, rgba + sizeof rgba), {}, {}}));
    IDirect3DTexture9* tex = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXCreateTextureFromFileExW(
                  h.device, L"Textures/pic.png", D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT, 0,
                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &tex),
              D3D_OK);
    EXPECT_EQ(info.Width, 6u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
    D3DSURFACE_DESC desc{};
    tex->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 6u);
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    // The chain halves and rounds down, stopping at 1x1: 6x2, 3x1, 1x1.
    EXPECT_EQ(tex->GetLevelCount(), 3u);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint32_t* row = static_cast<const uint32_t*>(lr.pBits);
    EXPECT_EQ(row[0], 0xFFFF0000u);
    EXPECT_EQ(row[2], 0xFF0000FFu);
    // The bytes 10, 20, 30, 128 are 0A, 14, 1E, 80 in hex. In the file they run R, G, B, A, while
    // the word has alpha on top, hence 0x800A141E.
    EXPECT_EQ(row[5], 0x800A141Eu);
    tex->UnlockRect(0);
    tex->Release();

    // The defaults round each dimension up to a power of two.
    ASSERT_EQ(D3DXCreateTextureFromFileW(h.device, L"Textures/pic.png", &tex), D3D_OK);
    tex->GetLevelDesc(0, &desc);
    // 6 rounds up to 8 while 2 stays, and the chain becomes 8x2, 4x1, 2x1, 1x1.
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_EQ(tex->GetLevelCount(), 4u);
    tex->Release();

    // Asked for a size and one level: scaled by nearest sampling.
    ASSERT_EQ(D3DXCreateTextureFromFileExW(h.device, L"Textures/pic.png", 3, 1, 1, 0, D3DFMT_X8R8G8B8,
                                           D3DPOOL_DEFAULT, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr,
                                           nullptr, &tex),
              D3D_OK);
    tex->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 3u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(tex->GetLevelCount(), 1u);
    tex->Release();

    // The file exists but has no PNG signature, so the error must be the one for bad content, not
    // the one for a missing file.
    WriteGameFile("Textures/junk.png", std::vector<uint8_t>(40, 0x55));
    EXPECT_EQ(D3DXCreateTextureFromFileW(h.device, L"Textures/junk.png", &tex), D3DERR_INVALIDCALL);
}

TEST_F(D3DXTexture, LoadsBmpTopRowFirstAndRoundsDefaultsToPowersOfTwo)
{
    SHeadlessDevice h(4, 4);
    ASSERT_NE(h.device, nullptr);
    const std::vector<uint32_t> pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0x102030, 0x405060, 0xFFFFFF};
    WriteGameFile("Textures/pic.bmp", MakeBMP(3, 2, pixels));

    IDirect3DTexture9* tex = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXCreateTextureFromFileExW(h.device, L"Textures/pic.bmp", D3DX_FROM_FILE, D3DX_FROM_FILE, 1,
                                           0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                           D3DX_FILTER_NONE, 0, &info, nullptr, &tex),
              D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
    D3DSURFACE_DESC desc{};
    tex->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 3u);
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
        {
            // Pitch counts bytes, so the row is found through a byte pointer before the cast to
            // texels.
            const uint32_t texel =
                reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch)[x];
            // The 24-bit source has no fourth byte, so the top byte of the texel is left out of
            // the comparison.
            EXPECT_EQ(texel & 0xFFFFFF, pixels[y * 3 + x]) << x << "," << y;
        }
    tex->UnlockRect(0);
    tex->Release();

    // Default sizes: 3x2 becomes 4x2, point-sampled keeps the corners.
    ASSERT_EQ(D3DXCreateTextureFromFileExW(h.device, L"Textures/pic.bmp", D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                           D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_DEFAULT,
                                           0, &info, nullptr, &tex),
              D3D_OK);
    // The info describes the file, so it still says 3 although the texture is 4 wide.
    EXPECT_EQ(info.Width, 3u);
    tex->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint32_t* top = static_cast<const uint32_t*>(lr.pBits);
    EXPECT_EQ(top[0] & 0xFFFFFF, 0xFF0000u);
    // Texel 3 of 4 maps to (3 + 0.5) * 3 / 4 = 2.625, which is source column 2, the blue pixel.
    EXPECT_EQ(top[3] & 0xFFFFFF, 0x0000FFu);
    tex->UnlockRect(0);
    tex->Release();

    // Truncated pixel data and a header that claims a huge image fail.
    std::vector<uint8_t> bmp = MakeBMP(3, 2, pixels);
    // A row of 9 bytes is padded to 12, so the whole file is 54 + 24 = 78 bytes. Cutting at 60
    // leaves 6 bytes of pixels, less than one row.
    WriteGameFile("Textures/short.bmp", Prefix(bmp, 60));
    tex = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileW(h.device, L"Textures/short.bmp", &tex), D3DERR_INVALIDCALL);
    EXPECT_EQ(tex, nullptr);
    // Offsets 18 and 22 are the width and height fields. Their product with the pixel size doesn't
    // fit in 32 bits, so a size check done in 32 bits could wrap to a small number.
    Put32(bmp, 18, 0x7FFFFFFF);
    Put32(bmp, 22, 0x7FFFFFFF);
    WriteGameFile("Textures/huge.bmp", bmp);
    EXPECT_EQ(D3DXCreateTextureFromFileW(h.device, L"Textures/huge.bmp", &tex), D3DERR_INVALIDCALL);
    EXPECT_EQ(tex, nullptr);

    // Regression (found by fuzzing): a header with an unknown compression
    // and no pixel rows skipped every size check, and the reader then made
    // a 16384-row image out of a 54-byte file.
    std::vector<uint8_t> packed = MakeBMP(3, 2, pixels);
    Put32(packed, 18, 16384);
    Put32(packed, 22, 16384);
    // Offset 30 is the compression field, and 54 bytes are just the two headers.
    Put32(packed, 30, 0xFFFFFFFF);
    WriteGameFile("Textures/packed.bmp", Prefix(packed, 54));
    EXPECT_EQ(D3DXCreateTextureFromFileW(h.device, L"Textures/packed.bmp", &tex), D3DERR_INVALIDCALL);
    EXPECT_EQ(tex, nullptr);
}

// A 32-bit BMP loads as X8R8G8B8 and keeps its fourth byte as stored when
// locked back, also when every fourth byte is 0 (readers of glyph strips
// count a texel with only that byte set as ink); sampling reads alpha 1.
TEST_F(D3DXTexture, Bmp32KeepsItsFourthByteAndSamplesOpaque)
{
    SHeadlessDevice h(2, 2);
    ASSERT_NE(h.device, nullptr);
    const std::vector<std::vector<uint32_t>> images = {
        {0x00000000, 0x7F000000, 0x00102030, 0xFF405060},
        {0x00000000, 0x00000001, 0x00FFFFFF, 0x00000000}, // every fourth byte 0
    };
    for (const std::vector<uint32_t>& pixels : images)
    {
        // Both passes reuse the same name, so the second load has to see the new content.
        WriteGameFile("Textures/glyphs.bmp", MakeBMP(2, 2, pixels, 32));
        IDirect3DTexture9* tex = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileW(h.device, L"Textures/glyphs.bmp", &tex), D3D_OK);
        D3DSURFACE_DESC desc{};
        tex->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x)
                EXPECT_EQ(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.pBits) +
                                                            y * lr.Pitch)[x],
                          pixels[y * 2 + x])
                    << x << "," << y;
        tex->UnlockRect(0);

        // Sampled by the fixed stage 0: colour as stored, alpha 1.
        h.device->SetTexture(0, tex);
        // Point filtering and a 2x2 quad on a 2x2 target give one texel per pixel, so p[i] can be
        // compared with pixels[i] without blending between neighbours.
        h.device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        h.device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
        DrawScreenQuad(h.device, 0, 0, 2, 2);
        const std::vector<uint32_t> p = ReadBackBuffer(h.device);
        ASSERT_EQ(p.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(p[i], 0xFF000000u | (pixels[i] & 0xFFFFFF)) << i;
        // Unbound first, so that the device doesn't hold on to the texture after the test's own
        // reference goes.
        h.device->SetTexture(0, nullptr);
        tex->Release();
    }
}
