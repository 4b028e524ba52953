/*
 * Checks vectors, 3x4 transforms and planes against results worked out by hand or built from
 * simpler operations. Matrices are mostly judged by what they do to a point, which pins down the
 * order of rotations and products as well as the numbers. The two ExpectNear overloads carry the
 * comparisons of whole vectors and matrices. The tests share only constants and can run in any
 * order.
 */
#include "xmath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float kTol = 1e-5f;
constexpr float kPi = 3.14159265358979f;

void ExpectNear(const xMat34& a, const xMat34& b)
{
    // Elements 0 to 8 are the rotation, row by row, and 9 to 11 the translation.
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], kTol) << "element " << i;
}
void ExpectNear(const xVec3& a, const xVec3& b)
{
    EXPECT_NEAR(a.x, b.x, kTol);
    EXPECT_NEAR(a.y, b.y, kTol);
    EXPECT_NEAR(a.z, b.z, kTol);
}

TEST(xMath, VectorOperations)
{
    const xVec3 a(1, 2, 3), b(4, -5, 6);
    ExpectNear(a + b, xVec3(5, -3, 9));
    ExpectNear(a - b, xVec3(-3, 7, -3));
    ExpectNear(2.0f * a, xVec3(2, 4, 6));
    EXPECT_FLOAT_EQ(a.dot(b), 4 - 10 + 18);
    ExpectNear(a.cross(b), xVec3(2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4));
    ExpectNear(xVec3(1, 0, 0).cross(xVec3(0, 1, 0)), xVec3(0, 0, 1));
    xVec3 n(3, 0, 4);
    // normalize returns the length from before scaling, here sqrt(9 + 16) = 5, and changes the
    // vector in place.
    EXPECT_FLOAT_EQ(n.normalize(), 5.0f);
    ExpectNear(n, xVec3(0.6f, 0, 0.8f));
    // A zero vector has no direction: it must come back unchanged with length 0, not as NaN from a
    // division by zero.
    xVec3 zero{};
    EXPECT_EQ(zero.normalize(), 0.0f);
    EXPECT_EQ(zero, xVec3(0, 0, 0));
    EXPECT_FLOAT_EQ(xVec2(3, 4).length(), 5.0f);
}

TEST(xMath, AnglesApplyYawThenPitchThenRollOrder)
{
    // Ry(y)·Rx(x)·Rz(z) of a known vector, against the product written out.
    const xVec3 angles(0.3f, 1.1f, -0.7f);
    const xMat34 r = xMat34::FromAngles(angles);
    const xVec3 v(1, 2, 3);
    auto rx = [](float a, const xVec3& p)
    { return xVec3(p.x, std::cos(a) * p.y - std::sin(a) * p.z, std::sin(a) * p.y + std::cos(a) * p.z); };
    auto ry = [](float a, const xVec3& p)
    { return xVec3(std::cos(a) * p.x + std::sin(a) * p.z, p.y, -std::sin(a) * p.x + std::cos(a) * p.z); };
    auto rz = [](float a, const xVec3& p)
    { return xVec3(std::cos(a) * p.x - std::sin(a) * p.y, std::sin(a) * p.x + std::cos(a) * p.y, p.z); };
    // The innermost call acts first, so the vector turns about z, then x, then y. Three different
    // non-zero angles make a swapped order show up.
    ExpectNear(r.transformVector(v), ry(angles.y, rx(angles.x, rz(angles.z, v))));
    ExpectNear(r.translation(), xVec3(0, 0, 0));

    // Quarter turn about y: rows (0, 0, 1), (0, 1, 0), (-1, 0, 0).
    const xMat34 yaw = xMat34::FromAngles(xVec3(0, kPi / 2, 0));
    const float expected[12] = {0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 0};
    ExpectNear(yaw, xMat34(expected));
}

TEST(xMath, ProductsFollowTheColumnConvention)
{
    xMat34 a = xMat34::FromAngles(xVec3(0.2f, -0.4f, 0.9f));
    a.setTranslation(xVec3(1, 2, 3));
    xMat34 b = xMat34::FromAngles(xVec3(-1.0f, 0.5f, 0.1f));
    b.setTranslation(xVec3(-4, 0, 7));
    const xVec3 p(0.5f, -2, 9);

    // MultiplyTransform(out, a, b) is "b after a".
    xMat34 out;
    MultiplyTransform(&out, &a, &b);
    ExpectNear(out.transformPoint(p), b.transformPoint(a.transformPoint(p)));
    ExpectNear((b * a).transformPoint(p), b.transformPoint(a.transformPoint(p)));
    // Aliasing the output with an input gives the same product.
    xMat34 aliased = a;
    // An implementation that wrote elements of the output before it had read all of the input
    // would fail only here.
    MultiplyTransform(&aliased, &aliased, &b);
    ExpectNear(aliased, out);

    // A child at world (10, 0, 0) under a parent at (4, 0, 0) is (6, 0, 0)
    // locally; the parent moving by (1, 0, 0) moves it to (11, 0, 0).
    xMat34 local = xMat34::Translation(xVec3(10, 0, 0));
    const xMat34 parentInverse = xMat34::Translation(xVec3(4, 0, 0)).inverse();
    MultiplyTransform(&local, &local, &parentInverse);
    ExpectNear(local.translation(), xVec3(6, 0, 0));
    xMat34 world;
    // The parent has moved from 4 to 5, so the child lands at 6 + 5 = 11.
    const xMat34 moved = xMat34::Translation(xVec3(5, 0, 0));
    MultiplyTransform(&world, &local, &moved);
    ExpectNear(world.translation(), xVec3(11, 0, 0));
}

TEST(xMath, InversesGiveTheIdentity)
{
    xMat34 rigid = xMat34::FromAngles(xVec3(0.7f, 2.1f, -1.3f));
    rigid.setTranslation(xVec3(3, -8, 0.25f));
    ExpectNear(rigid.inverseRigid() * rigid, xMat34::Identity());
    ExpectNear(rigid * rigid.inverseRigid(), xMat34::Identity());
    ExpectNear(rigid.inverse() * rigid, xMat34::Identity());

    // The general inverse handles scale and shear; a singular rotation
    // inverts as the identity rotation.
    const float sheared[12] = {2, 1, 0, 0, 3, 0, 1, 0, 0.5f, 1, 2, 3};
    const xMat34 s(sheared);
    ExpectNear(s.inverse() * s, xMat34::Identity());
    // The second row is twice the first, so the determinant is 0. With an identity rotation the
    // inverse translation is just the negated one.
    const float singular[12] = {1, 2, 3, 2, 4, 6, 0, 0, 1, 5, 6, 7};
    const xMat34 inv = xMat34(singular).inverse();
    // If the rotation is not the identity, the vector (1, 1, 1) takes the translation's place and
    // makes the comparison fail.
    ExpectNear(inv.rotation()[0] == 1 ? inv.translation() : xVec3(1, 1, 1), xVec3(-5, -6, -7));
}

TEST(xMath, PlanesFromPointAndNormal)
{
    // d is minus the dot product of normal and point, -2, so a point at height 7 lies 7 - 2 = 5 in
    // front.
    const xPlane p = xPlane::FromPointNormal(xVec3(0, 2, 0), xVec3(0, 1, 0));
    EXPECT_FLOAT_EQ(p.d, -2.0f);
    EXPECT_FLOAT_EQ(p.distance(xVec3(5, 7, -3)), 5.0f);
    EXPECT_LT(p.distance(xVec3(0, 1, 0)), 0.0f);
    // Normalizing must divide d as well: (0, 0, 2, 4) becomes (0, 0, 1, 2), and z = 1 gives 1 + 2
    // = 3. With d left at 4 it would give 5.
    xPlane q(0, 0, 2, 4);
    q.normalize();
    EXPECT_FLOAT_EQ(q.c, 1.0f);
    EXPECT_FLOAT_EQ(q.distance(xVec3(0, 0, 1)), 3.0f);
}
} // namespace
