// The style shape painters: software drawing of draw objects into a locked
// 32-bit canvas, clipped to it, every write replacing the pixel.
#include "GUI2Style.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kPi = 3.14159265358979f;

// Values from a style file are held within +-2^30 (NaN as -2^30) before
// they become pixel positions, so that no value converts out of int range
// and sums of two stay in range; every painter clips to its canvas.
constexpr float kLimit = 1073741824.0f;

// Half away from zero (v - 0.5 for zero and below), then truncated.
int Round(float v)
{
    if (!(v > -kLimit))
        return -(1 << 30);
    if (v > kLimit)
        return 1 << 30;
    return int(v > 0.0f ? v + 0.5f : v - 0.5f);
}

// Truncated toward zero, held like Round.
int Truncate(float v)
{
    if (!(v > -kLimit))
        return -(1 << 30);
    return v > kLimit ? 1 << 30 : int(v);
}

// [from, to) cut to [0, size).
void ClipSpan(long long from, long long to, int size, int& first, int& end)
{
    first = int(from < 0 ? 0 : from > size ? size : from);
    end = int(to < first ? first : to > size ? size : to);
}

float Linear(float t)
{
    return t;
}
float Sqrt(float t)
{
    return std::sqrt(t);
}

uint32_t Blend(const GUI2DrawObject* o, GUI2Ramp ramp, float t)
{
    return GUI2Color(GUI2Color(o->dest_color), GUI2Color(o->color), ramp(t)).color;
}

struct Box
{
    int x0, y0, x1, y1;
};
// The rounded rect clipped to the canvas.
Box Clipped(const float rect[4], const int size[2])
{
    Box b{Round(rect[0]), Round(rect[1]), Round(rect[2]), Round(rect[3])};
    b.x0 = b.x0 < 0 ? 0 : b.x0;
    b.y0 = b.y0 < 0 ? 0 : b.y0;
    b.x1 = b.x1 > size[0] ? size[0] : b.x1;
    b.y1 = b.y1 > size[1] ? size[1] : b.y1;
    return b;
}

void PaintRectangle(const GUI2DrawObject* o, uint32_t* px, const int size[2])
{
    const Box b = Clipped(o->rect, size);
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
            px[y * size[0] + x] = o->color;
}

// Visits the pie's pixels inside its angles and radii with their distance:
// those of the square [c - R, c + R) on the canvas.
template <typename Fn> void ForPie(const GUI2DrawObject* o, const int size[2], Fn fn)
{
    const long long R = Truncate(o->radius);
    const float lo = o->angles[0] < o->angles[1] ? o->angles[0] : o->angles[1];
    const float hi = o->angles[0] < o->angles[1] ? o->angles[1] : o->angles[0];
    const long long cx = o->center[0], cy = o->center[1];
    int y0, y1, x0, x1;
    ClipSpan(cy - R, cy + R, size[1], y0, y1);
    ClipSpan(cx - R, cx + R, size[0], x0, x1);
    for (int y = y0; y < y1; ++y)
    {
        for (int x = x0; x < x1; ++x)
        {
            const float dx = float(x - cx) + 0.5f, dy = float(y - cy) + 0.5f;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float angle = std::atan2(dx, dy) + kPi;
            if (angle >= lo && angle <= hi && d >= o->inner_radius && d <= o->radius)
                fn(x, y, d);
        }
    }
}

void PaintPie(const GUI2DrawObject* o, uint32_t* px, const int size[2])
{
    ForPie(o, size, [&](int x, int y, float) { px[y * size[0] + x] = o->color; });
}

// A ring of zero width has no ramp: its one distance takes the start colour.
void PaintPieGradient(const GUI2DrawObject* o, uint32_t* px, const int size[2])
{
    const GUI2Ramp ramp = GUI2RampByName(o->interpolation);
    const float span = o->radius - o->inner_radius;
    ForPie(o, size,
           [&](int x, int y, float d)
           {
               const float t = span != 0.0f ? (d - o->inner_radius) / span : 0.0f;
               px[y * size[0] + x] = Blend(o, ramp, t);
           });
}

// A ray of zero length gives t = 0 everywhere: the start colour.
void PaintRectangleGradient(const GUI2DrawObject* o, uint32_t* px, const int size[2])
{
    const GUI2Ramp ramp = GUI2RampByName(o->interpolation);
    const Box b = Clipped(o->rect, size);
    float dx = o->ray_end[0] - o->ray_start[0], dy = o->ray_end[1] - o->ray_start[1];
    const float L = std::sqrt(dx * dx + dy * dy);
    if (L != 0.0f)
    {
        dx /= L;
        dy /= L;
    }
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
        {
            float t = 0.0f;
            if (L != 0.0f)
                t = ((float(x) - o->ray_start[0]) * dx + (float(y) - o->ray_start[1]) * dy) / L;
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            px[y * size[0] + x] = Blend(o, ramp, t);
        }
}

// The texture's pixels locked for reading, or null.
const uint32_t* LockTexture(const GUI2DrawObject* o, int* tw, int* th)
{
    if (!o->texture)
        return nullptr;
    CGUI2Canvas& c = o->texture->canvas;
    if (!c.isLockable() || c.isAlphaOnly() || !c.getTexture())
        return nullptr;
    c.begin();
    if (!c.getRawData())
        return nullptr;
    *tw = c.getWidth();
    *th = c.getHeight();
    return reinterpret_cast<const uint32_t*>(c.getRawData());
}

void PaintRectangleTexture(const GUI2DrawObject* o, uint32_t* px, const int size[2])
{
    int tw = 0, th = 0;
    const uint32_t* tex = LockTexture(o, &tw, &th);
    if (!tex)
        return;
    const int l = Round(o->rect[0]), t = Round(o->rect[1]), r = Round(o->rect[2]), b = Round(o->rect[3]);
    const float ul = float(Round(o->uv[0])), vt = float(Round(o->uv[1]));
    const float du = float(Round(o->uv[2])) - ul, dv = float(Round(o->uv[3])) - vt;
    const float w = float(r) - float(l), h = float(b) - float(t);
    int y0, y1, x0, x1;
    ClipSpan(t, b, size[1], y0, y1);
    ClipSpan(l, r, size[0], x0, x1);
    for (int y = y0; y < y1; ++y)
    {
        const float v = (float(y - t) / h) * dv + vt;
        for (int x = x0; x < x1; ++x)
        {
            const float u = (float(x - l) / w) * du + ul;
            if (u >= 0.0f && u < float(tw) && v >= 0.0f && v < float(th))
                px[y * size[0] + x] = tex[int(v) * tw + int(u)];
        }
    }
    o->texture->canvas.end();
}

void PaintRectangleTextureSimple(const GUI2DrawObject* o, uint32_t* px, const int size[2])
{
    int tw = 0, th = 0;
    const uint32_t* tex = LockTexture(o, &tw, &th);
    if (!tex)
        return;
    const int l = Round(o->rect[0]), t = Round(o->rect[1]), r = Round(o->rect[2]), b = Round(o->rect[3]);
    const long long u0 = Round(o->uv[0]), v0 = Round(o->uv[1]);
    int y0, y1, x0, x1;
    ClipSpan(t, b, size[1], y0, y1);
    ClipSpan(l, r, size[0], x0, x1);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const long long u = u0 + (x - l), v = v0 + (y - t);
            if (u >= 0 && u < tw && v >= 0 && v < th)
                px[y * size[0] + x] = tex[v * tw + u];
        }
    o->texture->canvas.end();
}

struct ShapeName
{
    const char* name;
    GUI2Painter painter;
};
constexpr ShapeName kShapes[] = {
    {"rectangle", PaintRectangle},
    {"pie", PaintPie},
    {"rectangle_gradient", PaintRectangleGradient},
    {"pie_gradient", PaintPieGradient},
    {"rectangle_texture", PaintRectangleTexture},
    {"rectangle_texture_simple", PaintRectangleTextureSimple},
    {"eclipse_gradient", nullptr},
};
} // namespace

GUI2Painter GUI2PainterByName(const char* shape, bool* known)
{
    for (const ShapeName& s : kShapes)
        if (std::strcmp(s.name, shape) == 0)
        {
            *known = true;
            return s.painter;
        }
    *known = false;
    return nullptr;
}

GUI2Ramp GUI2RampByName(const char* name)
{
    return std::strcmp(name, "sqrt") == 0 ? Sqrt : Linear;
}
