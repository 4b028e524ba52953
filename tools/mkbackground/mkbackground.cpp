// mkbackground OUT.jpg [WIDTH HEIGHT]: paints the launcher's menu
// background (a dusk sky over a road running to the horizon) and writes it
// as a JPEG. The picture is made from these few lines at build time, so the
// repository holds no image.
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
struct Colour
{
    float r, g, b;
};

Colour Mix(Colour a, Colour b, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour Pixel(float x, float y, float aspect)
{
    const float horizon = 0.58f;
    if (y < horizon)
    {
        // Sky: deep blue at the top to a warm glow at the horizon, with a
        // low sun right of the road's end.
        const float t = y / horizon;
        Colour sky = Mix({0.05f, 0.08f, 0.22f}, {0.85f, 0.45f, 0.25f}, t * t);
        const float dx = (x - 0.68f) * aspect, dy = y - horizon + 0.05f;
        const float sun = std::exp(-(dx * dx + dy * dy) * 90.0f);
        return Mix(sky, {1.0f, 0.85f, 0.55f}, sun);
    }
    // Ground: dark fields, and a road narrowing to a point at the horizon.
    const float depth = (y - horizon) / (1.0f - horizon); // 0 at the horizon, 1 at the bottom
    Colour ground = Mix({0.16f, 0.14f, 0.12f}, {0.06f, 0.07f, 0.05f}, depth);
    const float half = 0.02f + 0.45f * depth;
    const float across = std::fabs(x - 0.5f);
    if (across < half)
    {
        ground = Mix({0.22f, 0.21f, 0.22f}, {0.12f, 0.12f, 0.13f}, depth);
        // Dashes on the centre line, longer as they come nearer.
        const float line = 0.004f + 0.012f * depth;
        if (across < line && std::fmod(std::log(depth + 0.02f) * 6.0f + 100.0f, 1.0f) < 0.5f)
            ground = {0.9f, 0.85f, 0.6f};
        // Edges.
        if (std::fabs(across - half) < 0.002f + 0.006f * depth)
            ground = {0.75f, 0.75f, 0.72f};
    }
    return ground;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4)
    {
        std::fprintf(stderr, "usage: mkbackground OUT.jpg [WIDTH HEIGHT]\n");
        return 2;
    }
    const int width = argc == 4 ? std::atoi(argv[2]) : 1100;
    const int height = argc == 4 ? std::atoi(argv[3]) : 652;
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
    {
        std::fprintf(stderr, "mkbackground: bad size %dx%d\n", width, height);
        return 2;
    }
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const Colour c = Pixel((float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height),
                                   float(width) / float(height));
            unsigned char* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            p[0] = static_cast<unsigned char>(std::clamp(c.r, 0.0f, 1.0f) * 255.0f + 0.5f);
            p[1] = static_cast<unsigned char>(std::clamp(c.g, 0.0f, 1.0f) * 255.0f + 0.5f);
            p[2] = static_cast<unsigned char>(std::clamp(c.b, 0.0f, 1.0f) * 255.0f + 0.5f);
        }
    if (!stbi_write_jpg(argv[1], width, height, 3, rgb.data(), 90))
    {
        std::fprintf(stderr, "mkbackground: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
