/*
 * Pins down the memory layout, intersections, conversions and blending of the GUI2 value types.
 * Intersections take the larger near edge and the smaller far edge, and an empty result has zero
 * size instead of a negative one. Conversions to integer types cut toward zero, as does the blend
 * in its channels. ExpectQuad does the four-edge comparison for the quad cases.
 */
#include "gui2types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>

namespace
{
void ExpectQuad(const GUI2Quad& q, float l, float t, float r, float b)
{
    EXPECT_FLOAT_EQ(q.left, l);
    EXPECT_FLOAT_EQ(q.top, t);
    EXPECT_FLOAT_EQ(q.right, r);
    EXPECT_FLOAT_EQ(q.bottom, b);
}

TEST(GUI2Types, LayoutsAreFixed)
{
    static_assert(offsetof(GUI2Quad, left) == 0 && offsetof(GUI2Quad, bottom) == 12);
    static_assert(offsetof(GUI2Rect, x) == 0 && offsetof(GUI2Rect, h) == 12);
    const GUI2Color c(0x11, 0x22, 0x33, 0x44);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&c);
    EXPECT_EQ(bytes[0], 0x44); // blue, green, red, alpha in memory
    EXPECT_EQ(bytes[3], 0x11);
    EXPECT_EQ(uint32_t(c), 0x11223344u);
    const GUI2Rect r(1, 2, 3, 4);
    const float* f = r;
    EXPECT_EQ(f, &r.x);
    EXPECT_EQ(f[3], 4.0f);
}

TEST(GUI2Types, QuadIntersectionCollapsesOntoLeftAndTop)
{
    // The far edges come out as min(10, 30) = 10, behind the near edge at 20, so they are raised
    // to 20.
    ExpectQuad(GUI2Quad(0, 0, 10, 10) & GUI2Quad(20, 20, 30, 30), 20, 20, 20, 20);
    ExpectQuad(GUI2Quad(0, 0, 10, 10) & GUI2Quad(5, -5, 8, 20), 5, 0, 8, 10);
    // An unordered comparison keeps the left operand's value.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN on the right side loses both comparisons, so left stays 1 and right stays 9, while top
    // and bottom intersect as usual.
    const GUI2Quad withNan = GUI2Quad(1, 1, 9, 9) & GUI2Quad(nan, 2, nan, 8);
    ExpectQuad(withNan, 1, 2, 9, 8);
    EXPECT_TRUE(std::isnan((GUI2Quad(nan, 0, 1, 1) & GUI2Quad(0, 0, 1, 1)).left));
}

TEST(GUI2Types, RectIntersectionNeverGoesNegative)
{
    const GUI2Rect a = GUI2Rect(0, 0, 10, 10) & GUI2Rect(5, 5, 10, 10);
    EXPECT_FLOAT_EQ(a.x, 5);
    EXPECT_FLOAT_EQ(a.y, 5);
    EXPECT_FLOAT_EQ(a.w, 5);
    EXPECT_FLOAT_EQ(a.h, 5);
    // Horizontally the overlap would be 10 - 20 = -10 and is clamped to 0. Vertically 3 to 5 lies
    // inside, so the height stays 2.
    const GUI2Rect apart = GUI2Rect(0, 0, 10, 10) & GUI2Rect(20, 3, 5, 2);
    EXPECT_FLOAT_EQ(apart.x, 20);
    EXPECT_FLOAT_EQ(apart.w, 0);
    EXPECT_FLOAT_EQ(apart.h, 2);
}

TEST(GUI2Types, Conversions)
{
    ExpectQuad(GUI2Quad(GUI2Rect(1, 2, 3, 4)), 1, 2, 4, 6);
    const GUI2Rect r = GUI2Quad(1, 2, 4, 6);
    EXPECT_FLOAT_EQ(r.w, 3);
    EXPECT_FLOAT_EQ(r.h, 4);
    ExpectQuad(GUI2Quad(xVec2(1, 2), xVec2(3, 4)), 1, 2, 3, 4);

    // The far edge is summed before it is cut: 0.6 + 0.6 = 1.2 gives 1. Cutting x and w first
    // would give 0.
    const GUI2Bounds b(GUI2Rect(0.6f, 0.6f, 0.6f, 0.6f));
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.right, 1);
    EXPECT_EQ(b.bottom, 1);
    // Truncation differs from floor for negatives: -1.5 gives -1 and -0.5 gives 0.
    const GUI2Bounds q(GUI2Quad(-1.5f, 2.9f, 3.99f, -0.5f));
    EXPECT_EQ(q.left, -1);
    EXPECT_EQ(q.top, 2);
    EXPECT_EQ(q.right, 3);
    EXPECT_EQ(q.bottom, 0);
    const float pf[2] = {-1.5f, 2.7f};
    const GUI2Point p(pf);
    EXPECT_EQ(p.x, -1);
    EXPECT_EQ(p.y, 2);
}

TEST(GUI2Types, ColourBlendTruncatesPerChannel)
{
    struct Case
    {
        uint32_t a, b;
        float t;
        uint32_t expected;
    };
    // The factor t weighs the first colour, so 1 returns a and 0 returns b. In the last case red
    // is 255 * 0.75 = 191.25, cut to 0xBF, and green is 255 * 0.25 = 63.75, cut to 0x3F.
    const Case cases[] = {
        {0xFF000000u, 0x00000000u, 0.5f, 0x7F000000u}, // 127.5 truncates
        {0x80402010u, 0x10204080u, 1.0f, 0x80402010u},  {0x80402010u, 0x10204080u, 0.0f, 0x10204080u},
        {0xFFFFFFFFu, 0x00000000u, 0.25f, 0x3F3F3F3Fu}, {0x00FF0000u, 0x0000FF00u, 0.75f, 0x00BF3F00u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(uint32_t(GUI2Color(GUI2Color(c.a), GUI2Color(c.b), c.t)), c.expected)
            << std::hex << c.a << " " << c.b << " " << c.t;
}
} // namespace
