// D3DX maths against values worked out by hand.
#include "d3dx9math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << "," << j;
}
} // namespace

TEST(D3DXMath, PerspectiveFovLHMapsNearAndFarToZeroAndOne)
{
    D3DXMATRIX p;
    D3DXMatrixPerspectiveFovLH(&p, D3DX_PI / 2, 2.0f, 1.0f, 101.0f);
    // fov 90 degrees: y scale 1, x scale 1/aspect; z' = z*f/(f-n) - n*f/(f-n), w' = z.
    ExpectMatrixNear(p, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0), 1e-5f);
    const D3DXVECTOR3 nearPoint(0, 0, 1), farPoint(0, 0, 101);
    D3DXVECTOR3 a, b;
    D3DXVec3TransformCoord(&a, &nearPoint, &p);
    D3DXVec3TransformCoord(&b, &farPoint, &p);
    EXPECT_NEAR(a.z, 0.0f, 1e-6f);
    EXPECT_NEAR(b.z, 1.0f, 1e-6f);
}

TEST(D3DXMath, LookAtLHPutsTheTargetOnPositiveZ)
{
    D3DXMATRIX v;
    const D3DXVECTOR3 eye(1, 2, 3), at(1, 2, 13), up(0, 1, 0);
    D3DXMatrixLookAtLH(&v, &eye, &at, &up);
    ExpectMatrixNear(v, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1), 1e-6f);
    // Looking along +x from the origin: world +x becomes view +z, world +z view -x.
    const D3DXVECTOR3 origin(0, 0, 0), east(5, 0, 0), north(0, 0, 1);
    D3DXMatrixLookAtLH(&v, &origin, &east, &up);
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &east, &v);
    EXPECT_NEAR(r.z, 5.0f, 1e-5f);
    D3DXVec3TransformCoord(&r, &north, &v);
    EXPECT_NEAR(r.x, -1.0f, 1e-5f);
}

TEST(D3DXMath, InverseTimesMatrixIsIdentity)
{
    D3DXMATRIX r, t, s, m, inv, product, identity;
    const D3DXVECTOR3 axis(1, 2, 3);
    D3DXMatrixRotationAxis(&r, &axis, 0.7f);
    D3DXMatrixTranslation(&t, 4, -5, 6);
    D3DXMatrixScaling(&s, 2, 3, 0.5f);
    m = s * r * t;
    ASSERT_NE(D3DXMatrixInverse(&inv, nullptr, &m), nullptr);
    D3DXMatrixMultiply(&product, &inv, &m);
    ExpectMatrixNear(product, *D3DXMatrixIdentity(&identity), 1e-5f);
    D3DXMATRIX singular;
    D3DXMatrixScaling(&singular, 1, 0, 1);
    EXPECT_EQ(D3DXMatrixInverse(&inv, nullptr, &singular), nullptr);
}

TEST(D3DXMath, RotationsFollowTheLeftHandedConvention)
{
    const struct
    {
        D3DXMATRIX* (*rotate)(D3DXMATRIX*, float);
        D3DXVECTOR3 in, out;
    } cases[] = {
        {D3DXMatrixRotationY, {1, 0, 0}, {0, 0, -1}},
        {D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
        {D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},
    };
    for (const auto& c : cases)
    {
        D3DXMATRIX m;
        c.rotate(&m, D3DX_PI / 2);
        D3DXVECTOR3 r;
        D3DXVec3TransformNormal(&r, &c.in, &m);
        EXPECT_NEAR(r.x, c.out.x, 1e-6f);
        EXPECT_NEAR(r.y, c.out.y, 1e-6f);
        EXPECT_NEAR(r.z, c.out.z, 1e-6f);
    }
    // Yaw-pitch-roll equals roll * pitch * yaw; the quaternion round trip
    // gives the same matrix back.
    D3DXMATRIX ypr, x, y, z, back;
    D3DXMatrixRotationYawPitchRoll(&ypr, 0.3f, -0.4f, 1.1f);
    D3DXMatrixRotationY(&y, 0.3f);
    D3DXMatrixRotationX(&x, -0.4f);
    D3DXMatrixRotationZ(&z, 1.1f);
    ExpectMatrixNear(ypr, z * x * y, 1e-6f);
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &ypr);
    D3DXMatrixRotationQuaternion(&back, &q);
    ExpectMatrixNear(back, ypr, 1e-5f);
}

TEST(D3DXMath, PlanesAndOrtho)
{
    D3DXPLANE p;
    const D3DXVECTOR3 point(0, 2, 0), normal(0, 1, 0), above(3, 5, -1);
    D3DXPlaneFromPointNormal(&p, &point, &normal);
    EXPECT_FLOAT_EQ(D3DXPlaneDotCoord(&p, &above), 3.0f);
    const D3DXVECTOR3 a(0, 0, 0), b(0, 0, 1), c(1, 0, 0);
    D3DXPlaneFromPoints(&p, &a, &b, &c);
    EXPECT_NEAR(p.b, 1.0f, 1e-6f); // (b-a) x (c-a) = +y
    D3DXMATRIX o;
    D3DXMatrixOrthoLH(&o, 500, 250, 20, 3000);
    const D3DXVECTOR3 corner(250, -125, 3000);
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &corner, &o);
    EXPECT_NEAR(r.x, 1.0f, 1e-6f);
    EXPECT_NEAR(r.y, -1.0f, 1e-6f);
    EXPECT_NEAR(r.z, 1.0f, 1e-6f);
    EXPECT_EQ(D3DCOLOR(D3DXCOLOR(1.0f, 0.5f, 0.0f, 1.0f)), 0xFFFF8000u);
}

// Halves by their bit patterns: exact values both ways, rounding to the
// nearest even half, overflow to infinity, subnormals and NaN.
TEST(D3DXMath, Float32To16AndBackFollowIeeeHalves)
{
    struct SCase
    {
        float in;
        uint16_t half;
        float back; // what the half reads as
    };
    const float inf = std::numeric_limits<float>::infinity();
    const SCase cases[] = {
        {0.0f, 0x0000, 0.0f},
        {-0.0f, 0x8000, -0.0f},
        {1.0f, 0x3C00, 1.0f},
        {-2.5f, 0xC100, -2.5f},
        {65504.0f, 0x7BFF, 65504.0f}, // the largest half
        {65519.0f, 0x7BFF, 65504.0f}, // rounds down below the halfway point
        {65520.0f, 0x7C00, inf},      // the halfway point rounds to infinity
        {1e10f, 0x7C00, inf},
        {-inf, 0xFC00, -inf},
        {1.0f + 1.0f / 2048.0f, 0x3C00, 1.0f},                  // a tie rounds to even (down)
        {1.0f + 3.0f / 2048.0f, 0x3C02, 1.0f + 2.0f / 1024.0f}, // a tie rounds to even (up)
        {0.333333343f, 0x3555, 0.333251953f},
        {6.103515625e-05f, 0x0400, 6.103515625e-05f}, // the smallest normal
        {5.9604645e-08f, 0x0001, 5.9604645e-08f},     // the smallest subnormal
        {2.9802322e-08f, 0x0000, 0.0f},               // half of it ties to even: 0
        {4.0e-08f, 0x0001, 5.9604645e-08f},
        {6.0975552e-05f, 0x03FF, 6.0975552e-05f}, // the largest subnormal
    };
    for (const SCase& c : cases)
    {
        D3DXFLOAT16 half;
        EXPECT_EQ(D3DXFloat32To16Array(&half, &c.in, 1), &half);
        EXPECT_EQ(half.value, c.half) << c.in;
        float back = 1.0f;
        EXPECT_EQ(D3DXFloat16To32Array(&back, &half, 1), &back);
        EXPECT_EQ(back, c.back) << c.in;
        EXPECT_EQ(std::signbit(back), std::signbit(c.back)) << c.in;
    }
    // Arrays convert element by element; NaN stays NaN.
    const float in[3] = {std::numeric_limits<float>::quiet_NaN(), 0.5f, -1.0f};
    D3DXFLOAT16 halves[3];
    D3DXFloat32To16Array(halves, in, 3);
    EXPECT_EQ(halves[0].value & 0x7C00, 0x7C00);
    EXPECT_NE(halves[0].value & 0x03FF, 0);
    EXPECT_EQ(halves[1].value, 0x3800);
    EXPECT_EQ(halves[2].value, 0xBC00);
    float out[3];
    D3DXFloat16To32Array(out, halves, 3);
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(out[1], 0.5f);
    EXPECT_EQ(out[2], -1.0f);
    // Every half survives a round trip through a float.
    for (uint32_t bits = 0; bits < 0x10000; ++bits)
    {
        if ((bits & 0x7C00) == 0x7C00 && (bits & 0x3FF))
            continue; // NaN payloads are not kept bit for bit
        const D3DXFLOAT16 h{uint16_t(bits)};
        float f;
        D3DXFLOAT16 again;
        D3DXFloat16To32Array(&f, &h, 1);
        D3DXFloat32To16Array(&again, &f, 1);
        ASSERT_EQ(again.value, bits);
    }
}
