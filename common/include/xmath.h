// The shared math value types: 2- and 3-component float vectors, a 3x4
// rotation-and-translation matrix and a plane. Plain data, copied freely;
// their layouts appear in signatures across libraries and must not change.
//
// xMat34 convention: elements 0..8 are the rotation R with R(r, c) at
// 3r + c; elements 9..11 are the translation t. A point x (a column)
// maps to R·x + t. A Direct3D (row-vector) matrix built from it holds the
// transposed rotation.
#pragma once

#include <cmath>

struct xVec2
{
    float x, y;

    xVec2() = default; // fields unset; xVec2{} is zero
    constexpr xVec2(float x_, float y_) : x(x_), y(y_) {}

    constexpr xVec2 operator+(const xVec2& o) const { return {x + o.x, y + o.y}; }
    constexpr xVec2 operator-(const xVec2& o) const { return {x - o.x, y - o.y}; }
    constexpr xVec2 operator-() const { return {-x, -y}; }
    constexpr xVec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr xVec2 operator/(float s) const { return {x / s, y / s}; }
    xVec2& operator+=(const xVec2& o) { return *this = *this + o; }
    xVec2& operator-=(const xVec2& o) { return *this = *this - o; }
    xVec2& operator*=(float s) { return *this = *this * s; }
    xVec2& operator/=(float s) { return *this = *this / s; }
    constexpr bool operator==(const xVec2& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const xVec2& o) const { return !(*this == o); }

    constexpr float dot(const xVec2& o) const { return x * o.x + y * o.y; }
    float length() const { return std::sqrt(dot(*this)); }
};
constexpr xVec2 operator*(float s, const xVec2& v)
{
    return v * s;
}

struct xVec3
{
    float x, y, z;

    xVec3() = default; // fields unset; xVec3{} is zero
    constexpr xVec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    explicit xVec3(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}

    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
    float* data() { return &x; }
    const float* data() const { return &x; }

    constexpr xVec3 operator+(const xVec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr xVec3 operator-(const xVec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr xVec3 operator-() const { return {-x, -y, -z}; }
    constexpr xVec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr xVec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    xVec3& operator+=(const xVec3& o) { return *this = *this + o; }
    xVec3& operator-=(const xVec3& o) { return *this = *this - o; }
    xVec3& operator*=(float s) { return *this = *this * s; }
    xVec3& operator/=(float s) { return *this = *this / s; }
    constexpr bool operator==(const xVec3& o) const { return x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(const xVec3& o) const { return !(*this == o); }

    constexpr float dot(const xVec3& o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr xVec3 cross(const xVec3& o) const
    {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    constexpr float lengthSq() const { return dot(*this); }
    float length() const { return std::sqrt(lengthSq()); }
    // Scales to unit length and returns the former length; a zero vector
    // stays zero.
    float normalize()
    {
        const float l = length();
        if (l > 0.0f)
            *this /= l;
        return l;
    }
    xVec3 normalized() const
    {
        xVec3 v = *this;
        v.normalize();
        return v;
    }
};
constexpr xVec3 operator*(float s, const xVec3& v)
{
    return v * s;
}
inline float Dot(const xVec3& a, const xVec3& b)
{
    return a.dot(b);
}
inline xVec3 Cross(const xVec3& a, const xVec3& b)
{
    return a.cross(b);
}

struct xMat34
{
    float m[12];

    xMat34() = default; // elements unset; xMat34{} is all zero
    explicit xMat34(const float* twelve)
    {
        for (int i = 0; i < 12; ++i)
            m[i] = twelve[i];
    }

    static xMat34 Identity()
    {
        xMat34 r{};
        r.m[0] = r.m[4] = r.m[8] = 1.0f;
        return r;
    }
    static xMat34 Translation(const xVec3& t)
    {
        xMat34 r = Identity();
        r.setTranslation(t);
        return r;
    }
    // Rotation from "angles" (radians): Ry(y)·Rx(x)·Rz(z), translation 0.
    static xMat34 FromAngles(const xVec3& angles);

    float& R(int row, int col) { return m[3 * row + col]; }
    float R(int row, int col) const { return m[3 * row + col]; }
    xVec3 row(int r) const { return {m[3 * r], m[3 * r + 1], m[3 * r + 2]}; }
    xVec3 column(int c) const { return {m[c], m[3 + c], m[6 + c]}; }
    xVec3 translation() const { return {m[9], m[10], m[11]}; }
    void setTranslation(const xVec3& t)
    {
        m[9] = t.x;
        m[10] = t.y;
        m[11] = t.z;
    }
    float* rotation() { return m; }
    const float* rotation() const { return m; }

    // R·v (no translation).
    xVec3 transformVector(const xVec3& v) const
    {
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                m[6] * v.x + m[7] * v.y + m[8] * v.z};
    }
    // R·p + t.
    xVec3 transformPoint(const xVec3& p) const { return transformVector(p) + translation(); }
    // Rᵀ·v: the inverse rotation of a rigid transform.
    xVec3 inverseTransformVector(const xVec3& v) const
    {
        return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                m[2] * v.x + m[5] * v.y + m[8] * v.z};
    }

    // this·o: o is applied first, then this.
    xMat34 operator*(const xMat34& o) const;
    // Inverse when R is a rotation (orthonormal): Rᵀ, −Rᵀ·t.
    xMat34 inverseRigid() const;
    // General inverse: the adjugate of R over its determinant (identity
    // when the determinant is 0), translation −R⁻¹·t.
    xMat34 inverse() const;
    float determinant() const
    {
        return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
               m[2] * (m[3] * m[7] - m[4] * m[6]);
    }
};

// The unit quaternion (x, y, z, w) of the rotation part of m, m.R being a
// rotation; from the largest of the trace and the diagonal, for accuracy.
inline void RotationQuaternion(const xMat34& m, float* q)
{
    const float trace = m.R(0, 0) + m.R(1, 1) + m.R(2, 2);
    if (trace >= 0.0f)
    {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q[3] = 0.25f * s;
        q[0] = (m.R(2, 1) - m.R(1, 2)) / s;
        q[1] = (m.R(0, 2) - m.R(2, 0)) / s;
        q[2] = (m.R(1, 0) - m.R(0, 1)) / s;
        return;
    }
    int i = 0;
    if (m.R(1, 1) > m.R(0, 0))
        i = 1;
    if (m.R(2, 2) > m.R(i, i))
        i = 2;
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const float s = std::sqrt(1.0f + m.R(i, i) - m.R(j, j) - m.R(k, k)) * 2.0f;
    q[i] = 0.25f * s;
    q[3] = (m.R(k, j) - m.R(j, k)) / s;
    q[j] = (m.R(j, i) + m.R(i, j)) / s;
    q[k] = (m.R(k, i) + m.R(i, k)) / s;
}

// out = b·a for 3x3 rotations of nine elements each; out may alias a or b.
inline void MultiplyRotation(float* out, const float* a, const float* b)
{
    float r[9];
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r[3 * row + col] =
                b[3 * row] * a[col] + b[3 * row + 1] * a[3 + col] + b[3 * row + 2] * a[6 + col];
    for (int i = 0; i < 9; ++i)
        out[i] = r[i];
}

// out = b after a: out.R = b.R·a.R, out.t = b.R·a.t + b.t; out may alias.
inline void MultiplyTransform(xMat34* out, const xMat34* a, const xMat34* b)
{
    const xVec3 t = b->transformPoint(a->translation());
    MultiplyRotation(out->m, a->m, b->m);
    out->setTranslation(t);
}

inline xMat34 xMat34::operator*(const xMat34& o) const
{
    xMat34 r;
    MultiplyTransform(&r, &o, this);
    return r;
}

inline xMat34 xMat34::FromAngles(const xVec3& angles)
{
    const float cx = std::cos(angles.x), sx = std::sin(angles.x);
    const float cy = std::cos(angles.y), sy = std::sin(angles.y);
    const float cz = std::cos(angles.z), sz = std::sin(angles.z);
    const float rx[9] = {1, 0, 0, 0, cx, -sx, 0, sx, cx};
    const float ry[9] = {cy, 0, sy, 0, 1, 0, -sy, 0, cy};
    const float rz[9] = {cz, -sz, 0, sz, cz, 0, 0, 0, 1};
    xMat34 r{};
    MultiplyRotation(r.m, rx, ry);  // Ry·Rx
    MultiplyRotation(r.m, rz, r.m); // (Ry·Rx)·Rz
    return r;
}

inline xMat34 xMat34::inverseRigid() const
{
    xMat34 r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r.m[3 * row + col] = m[3 * col + row];
    r.setTranslation(-r.transformVector(translation()));
    return r;
}

inline xMat34 xMat34::inverse() const
{
    const float det = determinant();
    xMat34 r = Identity();
    if (det != 0.0f)
    {
        const float k = 1.0f / det;
        r.m[0] = (m[4] * m[8] - m[5] * m[7]) * k;
        r.m[1] = (m[2] * m[7] - m[1] * m[8]) * k;
        r.m[2] = (m[1] * m[5] - m[2] * m[4]) * k;
        r.m[3] = (m[5] * m[6] - m[3] * m[8]) * k;
        r.m[4] = (m[0] * m[8] - m[2] * m[6]) * k;
        r.m[5] = (m[2] * m[3] - m[0] * m[5]) * k;
        r.m[6] = (m[3] * m[7] - m[4] * m[6]) * k;
        r.m[7] = (m[1] * m[6] - m[0] * m[7]) * k;
        r.m[8] = (m[0] * m[4] - m[1] * m[3]) * k;
    }
    r.setTranslation(-r.transformVector(translation()));
    return r;
}

// A unit normal (a, b, c) and d: a point p is inside (in front) when
// a·p.x + b·p.y + c·p.z + d >= 0.
struct xPlane
{
    float a, b, c, d;

    xPlane() = default; // fields unset
    constexpr xPlane(float a_, float b_, float c_, float d_) : a(a_), b(b_), c(c_), d(d_) {}

    // The plane through point with the given (unit) normal.
    static constexpr xPlane FromPointNormal(const xVec3& point, const xVec3& normal)
    {
        return {normal.x, normal.y, normal.z, -normal.dot(point)};
    }
    constexpr xVec3 normal() const { return {a, b, c}; }
    // Signed distance for a unit normal (positive in front).
    constexpr float distance(const xVec3& p) const { return a * p.x + b * p.y + c * p.z + d; }
    // Scales (a, b, c, d) so that the normal has unit length.
    void normalize()
    {
        const float l = std::sqrt(a * a + b * b + c * c);
        if (l > 0.0f)
        {
            a /= l;
            b /= l;
            c /= l;
            d /= l;
        }
    }
};

static_assert(sizeof(xVec2) == 8 && sizeof(xVec3) == 12 && sizeof(xMat34) == 48 && sizeof(xPlane) == 16);
