// Canvases on the headless device: processor writes, GPU copies and
// blends read back pixel by pixel, device-loss support.
#include "GUI2Manager.h"
#include "gui_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// TearDown runs even when an ASSERT in SetUp fails, hence its null test. It releases the manager
// while the device member gpu still exists.
class CanvasTest : public ::testing::Test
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
    // A lockable canvas of w x h filled by fn(x, y).
    template <typename Fn> CGUI2Canvas Lockable(int w, int h, Fn fn)
    {
        // init comes before setDimmensions, which fails on a canvas without a manager. The pixels
        // are set between begin and end. The caller has to release the canvas it gets.
        CGUI2Canvas c(true, false);
        c.init(manager);
        EXPECT_TRUE(c.setDimmensions(w, h));
        c.begin();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                c.setPixel(GUI2Color(fn(x, y)), GUI2Point(x, y));
        c.end();
        return c;
    }
    // Unlike Lockable's canvas this one registers with the manager, as the lost-and-reset test
    // shows.
    CGUI2Canvas Target(int w, int h)
    {
        CGUI2Canvas c(false, false);
        c.init(manager);
        EXPECT_TRUE(c.setDimmensions(w, h));
        return c;
    }

    SGuiDevice gpu;
    CGUI2Manager* manager = nullptr;
};

int Channel(uint32_t c, int shift)
{
    return int((c >> shift) & 0xFF);
}

void ExpectNear(uint32_t got, uint32_t want, int tolerance, int x, int y)
{
    // Each byte is compared on its own; a difference of the whole words would weigh the high
    // channels far more.
    for (int s = 0; s < 32; s += 8)
        EXPECT_LE(std::abs(Channel(got, s) - Channel(want, s)), tolerance)
            << "pixel " << x << "," << y << " got " << std::hex << got << " want " << want;
}

// x * 30 and y * 30 reach 210 at most, so each pattern pixel is distinct and no channel overflows;
// a shifted or mirrored copy shows up.
TEST_F(CanvasTest, CopyBlendAndCloneReadBackPixelByPixel)
{
    CGUI2Canvas pattern =
        Lockable(8, 8, [](int x, int y) { return 0xFF000000u | uint32_t(x * 30) << 16 | uint32_t(y * 30); });
    CGUI2Canvas target = Target(16, 16);
    target.clear(GUI2Color(0xFF102030u));
    // Whole source into (4,4)-(12,12), then a half-transparent red over a
    // part of it.
    target.copy(pattern, GUI2Bounds(4, 4, 12, 12), CGUI2Canvas::GUI2_INTERPOLATION_NONE);
    CGUI2Canvas red = Lockable(4, 4, [](int, int) { return 0x80FF0000u; });
    // The red lands on x 2 to 3 and y 2 to 5, left of the pattern, so it mixes with the clear
    // colour. Red becomes 255 * 128/255 + 16 * 127/255, about 136.
    target.blendA(red, GUI2Bounds(0, 0, 2, 4), GUI2Bounds(2, 2, 4, 6), CGUI2Canvas::GUI2_INTERPOLATION_NONE);

    const std::vector<uint32_t> px = ReadCanvas(gpu.device, target);
    // 16 x 16 pixels; the assert stops the test before an empty read-back is indexed.
    ASSERT_EQ(px.size(), 256u);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            uint32_t want = 0xFF102030u;
            if (x >= 4 && x < 12 && y >= 4 && y < 12)
                want = 0xFF000000u | uint32_t((x - 4) * 30) << 16 | uint32_t((y - 4) * 30);
            if (x >= 2 && x < 4 && y >= 2 && y < 6)
            {
                // rgb = s·a + d·(1 − a); alpha = a + d.alpha, saturated.
                const float a = 128.0f / 255.0f;
                uint32_t out = 0xFF000000u;
                for (int s = 0; s < 24; s += 8)
                {
                    const float v = float(Channel(0x80FF0000u, s)) * a + float(Channel(want, s)) * (1.0f - a);
                    out |= uint32_t(v + 0.5f) << s;
                }
                want = out;
            }
            ExpectNear(px[size_t(y) * 16 + x], want, 1, x, y);
        }

    CGUI2Canvas copy = Target(16, 16);
    copy.clone(target);
    EXPECT_EQ(ReadCanvas(gpu.device, copy), px);

    pattern.release();
    red.release();
    target.release();
    copy.release();
}

// Canvases wider and taller than the host's depth buffer are drawn whole.
TEST_F(CanvasTest, DrawsPastTheSizeOfTheHostsDepthBuffer)
{
    // The device is 64 x 64, so this canvas exceeds it both ways. Blue repeats after 256 columns:
    // column 299 holds 299 - 256 = 43.
    CGUI2Canvas big = Lockable(300, 100, [](int x, int) { return 0xFF000000u | uint32_t(x & 0xFF); });
    CGUI2Canvas target = Target(300, 100);
    target.copy(big, GUI2Bounds(0, 0, 300, 100), CGUI2Canvas::GUI2_INTERPOLATION_NONE);
    // An opaque blend of the same picture must change nothing.
    target.blendA(big, GUI2Bounds(0, 0, 300, 100), CGUI2Canvas::GUI2_INTERPOLATION_NONE);
    const std::vector<uint32_t> px = ReadCanvas(gpu.device, target);
    ASSERT_EQ(px.size(), 30000u);
    EXPECT_EQ(px[size_t(99 * 300 + 299)], 0xFF000000u | 299u % 256u);
    EXPECT_EQ(px[size_t(80 * 300 + 200)], 0xFF0000C8u);
    IDirect3DSurface9* depth = nullptr;
    // Drawing must leave the host's depth surface bound. The getter adds a reference, which is
    // given back at once.
    ASSERT_EQ(gpu.device->GetDepthStencilSurface(&depth), D3D_OK); // set back
    depth->Release();
    big.release();
    target.release();
}

TEST_F(CanvasTest, LerpBlendMixesTwoSourcesByFactorAndByMask)
{
    CGUI2Canvas a = Lockable(4, 4, [](int, int) { return 0xFFFF0000u; });
    CGUI2Canvas b = Lockable(4, 4, [](int, int) { return 0xFF0000FFu; });
    CGUI2Canvas target = Target(4, 4);
    struct Case
    {
        float factor;
        uint32_t want;
    };
    // Factor 0 gives the first source, 1 the second. At 0.5 red and blue are 127.5, which may
    // round either way, hence the tolerance of 1.
    for (const Case& c : {Case{0.0f, 0xFFFF0000u}, Case{1.0f, 0xFF0000FFu}, Case{0.5f, 0xFF800080u}})
    {
        target.clear(GUI2Color(0u));
        target.lerp_blendA(a, b, GUI2Bounds(0, 0, 4, 4), c.factor);
        const std::vector<uint32_t> px = ReadCanvas(gpu.device, target);
        ASSERT_EQ(px.size(), 16u);
        for (int i = 0; i < 16; ++i)
            ExpectNear(px[size_t(i)], c.want, 1, i % 4, i / 4);
    }
    // A mask: src1 where opaque (left half), src2 where clear.
    CGUI2Canvas mask(true, true);
    mask.init(manager);
    ASSERT_TRUE(mask.setDimmensions(4, 4));
    // begin returns the bytes per row, which can exceed the width, so rows are reached by y *
    // pitch. The mask has one byte per pixel.
    const int pitch = mask.begin();
    ASSERT_GT(pitch, 0);
    unsigned char* m = reinterpret_cast<unsigned char*>(mask.getRawData());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            m[y * pitch + x] = x < 2 ? 255 : 0;
    mask.end();
    target.clear(GUI2Color(0u));
    target.lerp_blendA(a, b, GUI2Quad(0, 0, 4, 4), GUI2Quad(0, 0, 4, 4), mask);
    const std::vector<uint32_t> px = ReadCanvas(gpu.device, target);
    for (int i = 0; i < 16; ++i)
        ExpectNear(px[size_t(i)], (i % 4) < 2 ? 0xFFFF0000u : 0xFF0000FFu, 1, i % 4, i / 4);
    // The constant register is back at 0: a plain copy is a copy again.
    target.copy(a, GUI2Bounds(0, 0, 4, 4), CGUI2Canvas::GUI2_INTERPOLATION_NONE);
    // Index 5 in a canvas 4 wide is pixel (1, 1).
    ExpectNear(ReadCanvas(gpu.device, target)[5], 0xFFFF0000u, 0, 1, 1);
    a.release();
    b.release();
    mask.release();
    target.release();
}

TEST_F(CanvasTest, ProcessorBlendPixelFollowsItsIntegerFormula)
{
    CGUI2Canvas c = Lockable(2, 1, [](int, int) { return 0xFFFFFFFFu; });
    c.begin();
    // Products are shifted right by 8 instead of divided by 255: an old 255 at alpha 0 gives 65025
    // >> 8 = 254, and 0x10 at alpha 255 gives 4080 >> 8 = 15.
    c.blendPixel(GUI2Color(0x00000000u), GUI2Point(0, 0)); // alpha 0 darkens 255 to 254
    c.blendPixel(GUI2Color(0xFF102030u), GUI2Point(1, 0));
    c.blendPixel(GUI2Color(0xFF102030u), GUI2Point(5, 5)); // outside: ignored
    c.end();
    const std::vector<uint32_t> px = ReadLockable(c);
    EXPECT_EQ(px[0], 0xFEFEFEFEu);
    const uint32_t expected = (uint32_t((255 * 255) >> 8) << 24) | (uint32_t((0x10 * 255) >> 8) << 16) |
                              (uint32_t((0x20 * 255) >> 8) << 8) | uint32_t((0x30 * 255) >> 8);
    EXPECT_EQ(px[1], expected);
    // The lock has ended, so getColor answers 0 although the pixel holds 0xFEFEFEFE.
    EXPECT_EQ(c.getColor(GUI2Point(0, 0)).color, 0u);
    c.release();
}

TEST_F(CanvasTest, SetDimmensionsKeepsOrReplacesTheTexture)
{
    CGUI2Canvas c = Lockable(4, 4, [](int, int) { return 0xFF00FF00u; });
    IDirect3DTexture9* t = c.getTexture();
    // The same size keeps texture and pixels, a zero side is refused without touching the texture,
    // and a new size takes effect.
    EXPECT_TRUE(c.setDimmensions(4, 4));
    EXPECT_EQ(c.getTexture(), t);
    EXPECT_EQ(ReadLockable(c)[0], 0xFF00FF00u);
    EXPECT_FALSE(c.setDimmensions(0, 10));
    EXPECT_EQ(c.getTexture(), t);
    EXPECT_EQ(c.getWidth(), 4);
    EXPECT_TRUE(c.setDimmensions(8, 2));
    EXPECT_EQ(c.getWidth(), 8);
    c.release();
    EXPECT_EQ(c.getTexture(), nullptr);
}

// Regression: a texture that cannot be made is a failure, and the canvas
// is then never locked through a null texture.
TEST_F(CanvasTest, SetDimmensionsFailsWhenTheTextureCannotBeMade)
{
    for (bool lockable : {true, false})
    {
        CGUI2Canvas c(lockable, false);
        c.init(manager);
        // 40000 is wider than the device's textures can be. begin, setPixel, end and clear must
        // then do nothing on the missing texture, for a lockable canvas and a render target alike.
        EXPECT_FALSE(c.setDimmensions(40000, 4));
        EXPECT_EQ(c.getTexture(), nullptr);
        EXPECT_EQ(c.begin(), 0);
        EXPECT_EQ(c.getRawData(), nullptr);
        c.setPixel(GUI2Color(0xFFFFFFFFu), GUI2Point(0, 0));
        c.end();
        c.clear(GUI2Color(0u));
        c.release();
    }
    // Never given a manager by init, so there is no device to make a texture with.
    CGUI2Canvas unbound(true, false);
    EXPECT_FALSE(unbound.setDimmensions(4, 4));
}

// Direct3D 9 wants render targets gone before a device reset. So lost() drops their textures,
// reset() makes them again at the old size, and lockable canvases, which do not register, keep
// theirs. A canvas that never had a size stays without a texture.
TEST_F(CanvasTest, RenderTargetsRegisterAndSurviveLostAndReset)
{
    const int before = manager->getRegisteredCanvasCount();
    CGUI2Canvas rt = Target(8, 8);
    EXPECT_EQ(manager->getRegisteredCanvasCount(), before + 1);
    CGUI2Canvas lock = Lockable(2, 2, [](int, int) { return 0xFFFFFFFFu; });
    EXPECT_EQ(manager->getRegisteredCanvasCount(), before + 1);
    CGUI2Canvas empty(false, false);
    empty.init(manager);

    manager->lost();
    EXPECT_EQ(rt.getTexture(), nullptr);
    EXPECT_NE(lock.getTexture(), nullptr);
    manager->reset();
    EXPECT_NE(rt.getTexture(), nullptr);
    EXPECT_EQ(rt.getWidth(), 8);
    EXPECT_EQ(empty.getTexture(), nullptr);

    rt.release();
    empty.release();
    lock.release();
    EXPECT_EQ(manager->getRegisteredCanvasCount(), before);
    manager->unregisterCanvas(&rt); // not registered: nothing changes
    EXPECT_EQ(manager->getRegisteredCanvasCount(), before);
}

// Regression: image paths stay below the game root and are bounded.
TEST_F(CanvasTest, LoadFromFileStaysBelowTheGameRoot)
{
    CGUI2Canvas c(true, false);
    c.init(manager);
    // A refused path leaves the canvas as it was, without texture and with width 0; both a climb
    // out of the root and a 400-character name are refused.
    c.loadFromFile("../../outside.png");
    EXPECT_EQ(c.getTexture(), nullptr);
    const std::string longName(400, 'a');
    c.loadFromFile(longName.c_str());
    EXPECT_EQ(c.getTexture(), nullptr);
    EXPECT_EQ(c.getWidth(), 0);
    c.release();
}
} // namespace
