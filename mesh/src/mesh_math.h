// Quaternion helpers of the mesh library: bone poses as matrices, key
// interpolation and controller rotations. Quaternions are (x, y, z, w).
#pragma once

#include "MdlFile.h"
#include "xmath.h"

#include <cmath>

struct SQuat
{
    float x, y, z, w;
};

inline SQuat ToQuat(const float* q)
{
    return {q[0], q[1], q[2], q[3]};
}

inline SQuat Normalised(SQuat q)
{
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(length > 0.0f))
        return {0, 0, 0, 1};
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

// a then b applied to a vector is b * a; this is a * b (b first).
inline SQuat Multiply(const SQuat& a, const SQuat& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

inline SQuat AxisAngle(const xVec3& axis, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

// Spherical interpolation along the shorter arc; t in [0, 1].
inline SQuat Slerp(SQuat a, SQuat b, float t)
{
    float cosine = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (cosine < 0.0f)
    {
        b = {-b.x, -b.y, -b.z, -b.w};
        cosine = -cosine;
    }
    float wa = 1.0f - t, wb = t;
    if (cosine < 0.9995f)
    {
        const float angle = std::acos(cosine);
        const float s = std::sin(angle);
        wa = std::sin((1.0f - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    return Normalised({wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w});
}

// The rotation of a unit quaternion with a translation.
inline xMat34 QuatMatrix(SQuat q, const xVec3& position)
{
    q = Normalised(q);
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    xMat34 m;
    m.m[0] = 1 - 2 * (y * y + z * z);
    m.m[1] = 2 * (x * y - z * w);
    m.m[2] = 2 * (x * z + y * w);
    m.m[3] = 2 * (x * y + z * w);
    m.m[4] = 1 - 2 * (x * x + z * z);
    m.m[5] = 2 * (y * z - x * w);
    m.m[6] = 2 * (x * z - y * w);
    m.m[7] = 2 * (y * z + x * w);
    m.m[8] = 1 - 2 * (x * x + y * y);
    m.setTranslation(position);
    return m;
}

inline xMat34 PoseMatrix(const SMdlPose& pose)
{
    return QuatMatrix(ToQuat(pose.rotation), pose.position);
}
