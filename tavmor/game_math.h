// Rotations of the game module: unit quaternions (x, y, z, w), their
// conversions to and from the rotation part of an xMat34 (rows in order),
// orientation from angles, spherical interpolation and the axis rotations.
#pragma once

#include "xmath.h"

#include <cmath>

struct Quat
{
    float x, y, z, w;
};

// Hamilton product a ⊗ b.
inline Quat Multiply(const Quat& a, const Quat& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Orientation from angles (radians): qz ⊗ qy ⊗ qx.
inline Quat QuatFromAngles(const xVec3& angles)
{
    const Quat qx{std::sin(angles.x / 2), 0, 0, std::cos(angles.x / 2)};
    const Quat qy{0, std::sin(angles.y / 2), 0, std::cos(angles.y / 2)};
    const Quat qz{0, 0, std::sin(angles.z / 2), std::cos(angles.z / 2)};
    return Multiply(Multiply(qz, qy), qx);
}

// Writes the rotation of a unit quaternion into m (translation untouched).
inline void QuatToMatrix(const Quat& q, xMat34& m)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m.R(0, 0) = 1 - 2 * y * y - 2 * z * z;
    m.R(0, 1) = 2 * x * y - 2 * z * w;
    m.R(0, 2) = 2 * x * z + 2 * y * w;
    m.R(1, 0) = 2 * x * y + 2 * z * w;
    m.R(1, 1) = 1 - 2 * x * x - 2 * z * z;
    m.R(1, 2) = 2 * y * z - 2 * x * w;
    m.R(2, 0) = 2 * x * z - 2 * y * w;
    m.R(2, 1) = 2 * y * z + 2 * x * w;
    m.R(2, 2) = 1 - 2 * x * x - 2 * y * y;
}

// The trace method: from the trace when it is not negative, else from the
// largest diagonal element.
inline Quat QuatFromMatrix(const xMat34& m)
{
    const float t = m.R(0, 0) + m.R(1, 1) + m.R(2, 2);
    Quat q;
    if (t >= 0)
    {
        const float s = std::sqrt(t + 1);
        const float k = 0.5f / s;
        q.w = s / 2;
        q.x = (m.R(2, 1) - m.R(1, 2)) * k;
        q.y = (m.R(0, 2) - m.R(2, 0)) * k;
        q.z = (m.R(1, 0) - m.R(0, 1)) * k;
        return q;
    }
    int i = m.R(0, 0) < m.R(1, 1) ? 1 : 0;
    if (m.R(2, 2) > m.R(i, i))
        i = 2;
    if (i == 0)
    {
        const float s = std::sqrt(m.R(0, 0) - (m.R(1, 1) + m.R(2, 2)) + 1);
        const float k = 0.5f / s;
        q.x = s / 2;
        q.y = (m.R(0, 1) + m.R(1, 0)) * k;
        q.z = (m.R(2, 0) + m.R(0, 2)) * k;
        q.w = (m.R(2, 1) - m.R(1, 2)) * k;
    }
    else if (i == 1)
    {
        const float s = std::sqrt(m.R(1, 1) - (m.R(0, 0) + m.R(2, 2)) + 1);
        const float k = 0.5f / s;
        q.y = s / 2;
        q.z = (m.R(2, 1) + m.R(1, 2)) * k;
        q.x = (m.R(0, 1) + m.R(1, 0)) * k;
        q.w = (m.R(0, 2) - m.R(2, 0)) * k;
    }
    else
    {
        const float s = std::sqrt(m.R(2, 2) - (m.R(0, 0) + m.R(1, 1)) + 1);
        const float k = 0.5f / s;
        q.z = s / 2;
        q.x = (m.R(2, 0) + m.R(0, 2)) * k;
        q.y = (m.R(2, 1) + m.R(1, 2)) * k;
        q.w = (m.R(1, 0) - m.R(0, 1)) * k;
    }
    return q;
}

// Scales to unit length; a zero quaternion stays as it is.
inline Quat Normalized(const Quat& q)
{
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return l > 0 ? Quat{q.x / l, q.y / l, q.z / l, q.w / l} : q;
}

// Spherical interpolation from a (t = 0) to b (t = 1) along the shorter arc;
// nearly equal quaternions give a. The result is normalised.
inline Quat Slerp(const Quat& a, Quat b, float t)
{
    float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (dot < 0)
    {
        b = {-b.x, -b.y, -b.z, -b.w};
        dot = -dot;
    }
    if (1 - dot * dot < 1e-16f)
        return Normalized(a);
    const float theta = std::atan2(std::sqrt(1 - dot * dot), dot);
    const float sinTheta = std::sin(theta);
    const float ka = std::sin((1 - t) * theta) / sinTheta, kb = std::sin(t * theta) / sinTheta;
    return Normalized({a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb, a.w * ka + b.w * kb});
}

// The rotation of angle a about y (translation zero).
inline xMat34 RotationY(float a)
{
    xMat34 r = xMat34::Identity();
    r.R(0, 0) = std::cos(a);
    r.R(0, 2) = std::sin(a);
    r.R(2, 0) = -std::sin(a);
    r.R(2, 2) = std::cos(a);
    return r;
}

// The rotation of angle a about x (translation zero).
inline xMat34 RotationX(float a)
{
    xMat34 r = xMat34::Identity();
    r.R(1, 1) = std::cos(a);
    r.R(1, 2) = -std::sin(a);
    r.R(2, 1) = std::sin(a);
    r.R(2, 2) = std::cos(a);
    return r;
}

inline float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
