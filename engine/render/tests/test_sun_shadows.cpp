// The sun shadow maps: the large map on the first call after a map load
// and on every 100th, the small one on every call; the frames both look
// through (centred on the eye and ahead of it, the small map's long side
// along the camera's right vector, stable where the look-at's up vector
// gives none); the nearest caster's depth whatever the device's depth
// state; and the small map's alpha-tested solids only from the sorted
// transparent list.
#include "lit_test_maps.h"
#include "shadow_casting.h"

#include <cmath>

using namespace lit_test;

namespace
{
constexpr UINT kSmallX = 4096, kSmallY = 2048, kLarge = 2048;

// A point through a sun-shadow matrix: x and y from -1 to 1 across the
// map, z its depth.
D3DXVECTOR3 OnMap(const D3DXMATRIX& matrix, const xVec3& p)
{
    const D3DXVECTOR3 point(p.x, p.y, p.z);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &point, &matrix);
    return out;
}

bool Finite(const D3DXMATRIX& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(static_cast<const float*>(m)[i]))
            return false;
    return true;
}

class SunShadows : public LitFixture
{
  protected:
    // A map's depth at a world point's texel.
    static float Depth(const std::vector<float>& map, UINT width, UINT height, const D3DXMATRIX& matrix,
                       const xVec3& p)
    {
        const D3DXVECTOR3 at = OnMap(matrix, p);
        const int x = int((at.x * 0.5f + 0.5f) * float(width));
        const int y = int((0.5f - at.y * 0.5f) * float(height));
        EXPECT_TRUE(x >= 0 && x < int(width) && y >= 0 && y < int(height)) << x << " " << y;
        if (map.size() != size_t(width) * height)
            return NAN;
        return map[size_t(std::clamp(y, 0, int(height) - 1)) * width + size_t(std::clamp(x, 0, int(width) - 1))];
    }
    float SmallMapDepth(const std::vector<float>& map, const xVec3& p)
    {
        return Depth(map, kSmallX, kSmallY, State().m_SmallSunShadowMatrix, p);
    }
    float LargeMapDepth(const std::vector<float>& map, const xVec3& p)
    {
        return Depth(map, kLarge, kLarge, State().m_LargeSunShadowMatrix, p);
    }
    std::vector<float> SmallMap()
    {
        return ReadFloatTarget(device->device, State().m_Device.m_pSmallShadowSurface, kSmallX, kSmallY);
    }
    std::vector<float> LargeMap()
    {
        return ReadFloatTarget(device->device, State().m_Device.m_pLargeShadowSurface, kLarge, kLarge);
    }
};
} // namespace

TEST_F(SunShadows, LargeMapOnTheFirstAndEveryHundredthCallSmallMapOnEvery)
{
    Start(Floor(0, 0, 20, 0, "test/grey"));
    EXPECT_EQ(State().m_nSunShadowCounter, 0) << "the map load starts the count";
    const auto eyeAt = [&](float x)
    {
        Look(xVec3(x, 3, 0), xVec3(x, 0, 10));
        engine->Think(0.01f, nullptr);
        engine->RenderSunShadowMaps();
        return xVec3(x, 3, 0);
    };
    const auto centre = [](const D3DXMATRIX& m, const xVec3& p)
    {
        const D3DXVECTOR3 at = OnMap(m, p);
        return std::hypot(at.x, at.y);
    };
    const xVec3 first = eyeAt(0);
    EXPECT_EQ(State().m_nSunShadowCounter, 1);
    EXPECT_LT(centre(State().m_LargeSunShadowMatrix, first), 1e-4f);
    // Calls 2 to 100 keep the large map where the first left it; the small
    // one follows the eye on every call.
    const xVec3 second = eyeAt(5);
    EXPECT_GT(centre(State().m_LargeSunShadowMatrix, second), 0.01f);
    EXPECT_LT(centre(State().m_LargeSunShadowMatrix, first), 1e-4f);
    const D3DXMATRIX small = State().m_SmallSunShadowMatrix;
    eyeAt(10);
    EXPECT_NE(small, State().m_SmallSunShadowMatrix);
    State().m_nSunShadowCounter = 99;
    eyeAt(15);
    EXPECT_LT(centre(State().m_LargeSunShadowMatrix, first), 1e-4f);
    const xVec3 hundred = eyeAt(20);
    EXPECT_EQ(State().m_nSunShadowCounter, 101);
    EXPECT_LT(centre(State().m_LargeSunShadowMatrix, hundred), 1e-4f);

    // Render mode 0 never calls the pass.
    SetConsoleLine(L"render_mode 0");
    Frames(3);
    EXPECT_EQ(State().m_nSunShadowCounter, 101);
}

// Both maps' frames against what they must cover, for ordinary suns and
// for the two without a defined look-at (the sun along the camera's right
// vector; the sun straight down, parallel to the large map's up vector).
TEST_F(SunShadows, MapsLookAlongTheSunAtTheEyeAndAheadOfIt)
{
    Start(Floor(0, 0, 20, 0, "test/grey"));
    struct SCase
    {
        xVec3 sun;
        xVec3 at; // the camera looks from (1, 3, 2) at this point
        const char* what;
    } cases[] = {
        {xVec3(0.21201214f, -0.57357644f, -0.79124105f), xVec3(1, 0, 12), "the default sun, ahead"},
        {xVec3(0.6f, -0.8f, 0.0f), xVec3(-9, 1, 2), "a low sun, looking across it"},
        {xVec3(0.0f, -1.0f, 0.0f), xVec3(1, 0, 12), "straight down"},
        {xVec3(1.0f, 0.0f, 0.0f), xVec3(1, 3, 12), "along the camera's right"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const xVec3 eye(1, 3, 2);
        Look(eye, c.at);
        State().m_vSunDirection = c.sun;
        engine->Think(0.01f, nullptr);
        State().m_nSunShadowCounter = 0;
        engine->RenderSunShadowMaps();
        const D3DXMATRIX& large = State().m_LargeSunShadowMatrix;
        const D3DXMATRIX& small = State().m_SmallSunShadowMatrix;
        ASSERT_TRUE(Finite(large) && Finite(small));

        // The large map: 500 x 500 units centred on the eye, depth along
        // the sun (near 20, far 3000 from 1000 units back).
        D3DXVECTOR3 p = OnMap(large, eye);
        EXPECT_NEAR(p.x, 0.0f, 1e-4f);
        EXPECT_NEAR(p.y, 0.0f, 1e-4f);
        EXPECT_NEAR(p.z, (1000.0f - 20.0f) / 2980.0f, 1e-4f);
        const D3DXVECTOR3 along = OnMap(large, eye + c.sun * 298.0f);
        EXPECT_NEAR(along.x, 0.0f, 1e-4f);
        EXPECT_NEAR(along.z - p.z, 0.1f, 1e-4f);
        xVec3 across = c.sun.cross(xVec3(0.6f, 0.0f, 0.8f)).normalized();
        if (across.length() == 0.0f)
            across = xVec3(0, 0, 1);
        const D3DXVECTOR3 edge = OnMap(large, eye + across * 250.0f);
        EXPECT_NEAR(std::hypot(edge.x, edge.y), 1.0f, 1e-3f) << "a map edge is 250 units from the eye";

        // The small map: 60 along the part of the right vector across the
        // sun, 30 across both, centred 11 units along that second axis.
        const xVec3 right = State().m_vCameraRight;
        xVec3 up = c.sun.cross(right);
        up.normalize();
        const xVec3 centre = eye + up * 11.0f;
        p = OnMap(small, centre);
        EXPECT_NEAR(p.x, 0.0f, 1e-4f);
        EXPECT_NEAR(p.y, 0.0f, 1e-4f);
        if (up.length() == 0.0f)
            continue; // no right vector across the sun: any stable frame serves
        const xVec3 side = (right - c.sun * right.dot(c.sun)).normalized();
        p = OnMap(small, centre + side * 30.0f);
        EXPECT_NEAR(p.x, 1.0f, 1e-3f);
        EXPECT_NEAR(p.y, 0.0f, 1e-3f);
        p = OnMap(small, centre + up * 15.0f);
        EXPECT_NEAR(p.x, 0.0f, 1e-3f);
        EXPECT_NEAR(p.y, 1.0f, 1e-3f);
    }
}

// Regression: the pass drew its maps with whatever depth state the frame
// had left (the scene pass ends with depth writes off), so that from the
// second frame the last caster drawn, not the nearest, stood in the maps.
TEST_F(SunShadows, RegressionMapsHoldTheNearestCasterWhateverTheDepthState)
{
    // A small slab 6 high above a wide one 2 high; the small one comes
    // first in the solid list.
    Start(Box(xVec3(-1, 6, 9), xVec3(1, 6, 11), "test/grey") + Box(xVec3(-5, 2, 5), xVec3(5, 2, 15), "test/grey") +
          Floor(0, 0, 20, 0, "test/grey"));
    Look(xVec3(0, 3, 0), xVec3(0, 0, 10));
    engine->Think(0.01f, nullptr);
    device->device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->device->SetRenderState(D3DRS_ZENABLE, FALSE);
    engine->RenderSunShadowMaps();
    const std::vector<float> map = SmallMap();
    ASSERT_EQ(map.size(), size_t(kSmallX) * kSmallY);
    const xVec3 top(0, 6, 10);
    EXPECT_NEAR(SmallMapDepth(map, top), OnMap(State().m_SmallSunShadowMatrix, top).z, 1e-5f);
    // Beside the small slab the wide one stands; where there is no caster
    // the map keeps the far plane.
    const xVec3 wide(4, 2, 6);
    EXPECT_NEAR(SmallMapDepth(map, wide), OnMap(State().m_SmallSunShadowMatrix, wide).z, 1e-5f);
    EXPECT_EQ(SmallMapDepth(map, xVec3(0, 0, 25)), 1.0f);
}

// The small map's alpha-tested brushes come from the sorted transparent
// list: a transparent slab behind the camera (inside the map's region, out
// of view) casts nothing there, an opaque one does, and a transparent one
// in view does.
TEST_F(SunShadows, SmallMapTakesTransparentSolidsFromTheSortedList)
{
    WriteFileText("test/glass.m", "texture 0 test/white.bmp\ntransparent true\n");
    Start(Floor(0, 0, 40, 0, "test/grey") + Box(xVec3(-3, 1, -4), xVec3(-1, 1, -2), "test/glass") +
          Box(xVec3(1, 1, -4), xVec3(3, 1, -2), "test/grey") + Box(xVec3(5, 1, 10), xVec3(7, 1, 12), "test/glass"));
    Look(xVec3(0, 3, 0), xVec3(0, 0, 10));
    Frames(1);
    const std::vector<float> map = SmallMap();
    const D3DXMATRIX& small = State().m_SmallSunShadowMatrix;
    const xVec3 behindGlass(-2, 1, -3), behindOpaque(2, 1, -3), aheadGlass(6, 1, 11);
    EXPECT_GT(SmallMapDepth(map, behindGlass), OnMap(small, behindGlass).z + 1e-4f) << "the floor under it";
    EXPECT_NEAR(SmallMapDepth(map, behindOpaque), OnMap(small, behindOpaque).z, 1e-5f);
    EXPECT_NEAR(SmallMapDepth(map, aheadGlass), OnMap(small, aheadGlass).z, 1e-5f);
    // The large map takes every solid's alpha-tested ranges.
    const std::vector<float> large = LargeMap();
    EXPECT_NEAR(LargeMapDepth(large, behindGlass), OnMap(State().m_LargeSunShadowMatrix, behindGlass).z, 1e-4f);
}
