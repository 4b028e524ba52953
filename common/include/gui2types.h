// The GUI library's value types: rectangles by edges (GUI2Quad) or by corner
// and size (GUI2Rect), integer pixel positions (GUI2Point) and rectangles
// (GUI2Bounds), and a Direct3D ARGB colour (GUI2Color). Plain data with no
// virtual operations; the engine's editor and the game module build them
// directly, so layouts and arithmetic are part of the interface. Default
// construction leaves the fields unset. Nothing checks that an edge is not
// beyond its opposite; only the intersections normalise.
#pragma once

#include "xmath.h"

#include <cstdint>

struct GUI2Rect;

struct GUI2Quad
{
    float left, top, right, bottom;

    GUI2Quad() = default;
    constexpr GUI2Quad(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    constexpr GUI2Quad(const xVec2& leftTop, const xVec2& rightBottom)
        : left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y)
    {
    }
    explicit GUI2Quad(const float* v) : left(v[0]), top(v[1]), right(v[2]), bottom(v[3]) {}

    // Intersection; an empty result collapses onto its left and top edges.
    GUI2Quad operator&(const GUI2Quad& o) const;
    operator GUI2Rect() const;
};

struct GUI2Rect
{
    float x, y, w, h;

    GUI2Rect() = default;
    constexpr GUI2Rect(float x_, float y_, float w_, float h_) : x(x_), y(y_), w(w_), h(h_) {}
    constexpr GUI2Rect(const xVec2& position, const xVec2& size)
        : x(position.x), y(position.y), w(size.x), h(size.y)
    {
    }
    explicit GUI2Rect(const float* v) : x(v[0]), y(v[1]), w(v[2]), h(v[3]) {}

    // Intersection; a negative size becomes 0.
    GUI2Rect operator&(const GUI2Rect& o) const;
    operator GUI2Quad() const { return GUI2Quad(x, y, x + w, y + h); }
    // The four floats, x first.
    operator float*() const { return const_cast<float*>(&x); }
};

class GUI2Point
{
  public:
    int x, y;

    GUI2Point() = default;
    constexpr GUI2Point(int x_, int y_) : x(x_), y(y_) {}
    explicit GUI2Point(const int* v) : x(v[0]), y(v[1]) {}
    // Each float truncated toward zero.
    explicit GUI2Point(const float* v) : x(static_cast<int>(v[0])), y(static_cast<int>(v[1])) {}
};

class GUI2Bounds
{
  public:
    int left, top, right, bottom;

    GUI2Bounds() = default;
    constexpr GUI2Bounds(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    explicit GUI2Bounds(const int* v) : left(v[0]), top(v[1]), right(v[2]), bottom(v[3]) {}
    // Each edge truncated toward zero.
    GUI2Bounds(const GUI2Quad& q)
        : left(static_cast<int>(q.left)), top(static_cast<int>(q.top)), right(static_cast<int>(q.right)),
          bottom(static_cast<int>(q.bottom))
    {
    }
    // The far edges are x + w and y + h formed in float, then truncated.
    GUI2Bounds(const GUI2Rect& r)
        : left(static_cast<int>(r.x)), top(static_cast<int>(r.y)), right(static_cast<int>(r.x + r.w)),
          bottom(static_cast<int>(r.y + r.h))
    {
    }
};

// Alpha in bits 24-31, red 16-23, green 8-15, blue 0-7 (in memory: blue,
// green, red, alpha).
struct GUI2Color
{
    uint32_t color;

    GUI2Color() = default;
    constexpr GUI2Color(unsigned char a, unsigned char r, unsigned char g, unsigned char b)
        : color((uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b))
    {
    }
    constexpr GUI2Color(uint32_t argb) : color(argb) {}
    // Per channel: a·t + b·(1 − t), truncated toward zero, low 8 bits kept.
    // t = 1 gives a, t = 0 gives b; t is not clamped.
    GUI2Color(GUI2Color a, GUI2Color b, float t);

    constexpr operator uint32_t() const { return color; }
};

static_assert(sizeof(GUI2Quad) == 16 && sizeof(GUI2Rect) == 16 && sizeof(GUI2Point) == 8);
static_assert(sizeof(GUI2Bounds) == 16 && sizeof(GUI2Color) == 4);

namespace gui2detail
{
// max and min that keep the left operand on a tie or an unordered compare.
inline float MaxKeepLeft(float a, float b)
{
    return b > a ? b : a;
}
inline float MinKeepLeft(float a, float b)
{
    return b < a ? b : a;
}
} // namespace gui2detail

inline GUI2Quad GUI2Quad::operator&(const GUI2Quad& o) const
{
    GUI2Quad r(gui2detail::MaxKeepLeft(left, o.left), gui2detail::MaxKeepLeft(top, o.top),
               gui2detail::MinKeepLeft(right, o.right), gui2detail::MinKeepLeft(bottom, o.bottom));
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

inline GUI2Quad::operator GUI2Rect() const
{
    return GUI2Rect(left, top, right - left, bottom - top);
}

inline GUI2Rect GUI2Rect::operator&(const GUI2Rect& o) const
{
    GUI2Rect r;
    r.x = gui2detail::MaxKeepLeft(x, o.x);
    r.y = gui2detail::MaxKeepLeft(y, o.y);
    r.w = gui2detail::MinKeepLeft(x + w, o.x + o.w) - r.x;
    r.h = gui2detail::MinKeepLeft(y + h, o.y + o.h) - r.y;
    if (r.w < 0.0f)
        r.w = 0.0f;
    if (r.h < 0.0f)
        r.h = 0.0f;
    return r;
}

inline GUI2Color::GUI2Color(GUI2Color a, GUI2Color b, float t) : color(0)
{
    const float s = 1.0f - t;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const float va = static_cast<float>((a.color >> shift) & 0xFF);
        const float vb = static_cast<float>((b.color >> shift) & 0xFF);
        const float value = va * t + vb * s;
        // Out-of-range t is the caller's; only keep the conversion defined.
        const int64_t channel = (value > -9.0e18f && value < 9.0e18f) ? static_cast<int64_t>(value) : 0;
        color |= (static_cast<uint32_t>(channel) & 0xFF) << shift;
    }
}
