// D3DX vector, matrix, plane, quaternion and colour helpers. Matrices are
// row-major with row vectors (v' = v * M), left-handed, as in Direct3D.
#pragma once

#include "d3d9types.h"

#include <cmath>

#define D3DX_PI 3.141592654f
// The factor is a float, so an integer argument does not truncate: 90 gives about 1.5708.
#define D3DXToRadian(degree) ((degree) * (D3DX_PI / 180.0f))
#define D3DXToDegree(radian) ((radian) * (180.0f / D3DX_PI))

struct D3DXVECTOR2
{
    float x = 0, y = 0;
    D3DXVECTOR2() = default;
    D3DXVECTOR2(float fx, float fy) : x(fx), y(fy) {}
    D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return {x + v.x, y + v.y}; }
    D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return {x - v.x, y - v.y}; }
    D3DXVECTOR2 operator*(float s) const { return {x * s, y * s}; }
};

// Adds no data to D3DVECTOR, so arrays of either have the same 12-byte stride, and the converting
// constructor below lets a plain D3DVECTOR be passed where this type is expected.
struct D3DXVECTOR3 : D3DVECTOR
{
    D3DXVECTOR3() : D3DVECTOR{0, 0, 0} {}
    D3DXVECTOR3(float fx, float fy, float fz) : D3DVECTOR{fx, fy, fz} {}
    D3DXVECTOR3(const D3DVECTOR& v) : D3DVECTOR(v) {}
    D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    D3DXVECTOR3 operator-() const { return {-x, -y, -z}; }
    D3DXVECTOR3 operator*(float s) const { return {x * s, y * s, z * s}; }
    // There is no test for zero: dividing by 0 gives infinities, or NaN for a component that is 0
    // itself.
    D3DXVECTOR3 operator/(float s) const { return {x / s, y / s, z / s}; }
    D3DXVECTOR3& operator+=(const D3DXVECTOR3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    D3DXVECTOR3& operator-=(const D3DXVECTOR3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    D3DXVECTOR3& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // Compares exactly, without a tolerance, so results of different calculations rarely match; a
    // vector holding a NaN is not even equal to itself.
    bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
    // Lets a vector be passed where a float pointer is wanted; the pointer aims into this object
    // and lasts no longer than it does.
    operator float*() { return &x; }
    operator const float*() const { return &x; }
};
// The member operator only covers v * s; this one allows s * v.
inline D3DXVECTOR3 operator*(float s, const D3DXVECTOR3& v)
{
    return v * s;
}

struct D3DXVECTOR4
{
    float x = 0, y = 0, z = 0, w = 0;
    D3DXVECTOR4() = default;
    D3DXVECTOR4(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
    // Use fw 1 for a point, which a matrix then translates, and 0 for a direction, which it does
    // not.
    D3DXVECTOR4(const D3DVECTOR& v, float fw) : x(v.x), y(v.y), z(v.z), w(fw) {}
    D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
    D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
    D3DXVECTOR4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    operator float*() { return &x; }
    operator const float*() const { return &x; }
};

struct D3DXMATRIX : D3DMATRIX
{
    // Starts as all zeros, not as the identity; call D3DXMatrixIdentity where a neutral matrix is
    // needed.
    D3DXMATRIX() : D3DMATRIX{} {}
    D3DXMATRIX(const D3DMATRIX& m) : D3DMATRIX(m) {}
    D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
               float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44);
    // Indices count from 0 and are not checked, while the _11 names count from 1: (3, 0) is _41,
    // the x translation.
    float& operator()(unsigned row, unsigned col) { return m[row][col]; }
    float operator()(unsigned row, unsigned col) const { return m[row][col]; }
    // With row vectors the left factor applies first, so a full transform is written world * view
    // * projection.
    D3DXMATRIX operator*(const D3DXMATRIX& other) const;
    D3DXMATRIX& operator*=(const D3DXMATRIX& other);
    bool operator==(const D3DXMATRIX& other) const;
    operator float*() { return &_11; }
    operator const float*() const { return &_11; }
};

struct D3DXPLANE
{
    float a = 0, b = 0, c = 0, d = 0;
    D3DXPLANE() = default;
    D3DXPLANE(float fa, float fb, float fc, float fd) : a(fa), b(fb), c(fc), d(fd) {}
};

struct D3DXQUATERNION
{
    // w starts at 1, which makes the default the identity rotation; the vector and plane types
    // start with all members 0.
    float x = 0, y = 0, z = 0, w = 1;
    D3DXQUATERNION() = default;
    D3DXQUATERNION(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
    D3DXQUATERNION operator*(const D3DXQUATERNION& q) const; // D3DXQuaternionMultiply(this, q)
};

struct D3DXCOLOR
{
    float r = 0, g = 0, b = 0, a = 0;
    D3DXCOLOR() = default;
    D3DXCOLOR(float fr, float fg, float fb, float fa) : r(fr), g(fg), b(fb), a(fa) {}
    // Unpacks 0xAARRGGBB: 0x80FF4000 becomes r 1.0, g 64/255 (about 0.251), b 0 and a 128/255
    // (about 0.502). The constructor is not explicit, so a D3DCOLOR converts silently where a
    // D3DXCOLOR is expected.
    D3DXCOLOR(D3DCOLOR c)
        : r(float((c >> 16) & 0xFF) / 255.0f), g(float((c >> 8) & 0xFF) / 255.0f),
          b(float(c & 0xFF) / 255.0f), a(float((c >> 24) & 0xFF) / 255.0f)
    {
    }
    operator D3DCOLOR() const;
    operator float*() { return &r; }
    operator const float*() const { return &r; }
};

// The float pointer conversions rely on tightly packed members, and these checks catch padding or
// an added field. The 16-byte types each fill one four-float shader register, a matrix four.
static_assert(sizeof(D3DXVECTOR2) == 8 && sizeof(D3DXVECTOR3) == 12 && sizeof(D3DXVECTOR4) == 16);
static_assert(sizeof(D3DXMATRIX) == 64 && sizeof(D3DXPLANE) == 16 && sizeof(D3DXQUATERNION) == 16);
static_assert(sizeof(D3DXCOLOR) == 16);

// Every function returns pOut.
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* pOut);
// The product is M1 * M2, so M1's transform takes effect first.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2);
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM);
// Null (pOut untouched) when the matrix is singular.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* pOut, float* pDeterminant, const D3DXMATRIX* pM);
float D3DXMatrixDeterminant(const D3DXMATRIX* pM);
// The offsets go in the fourth row (_41, _42, _43), where a row vector with w 1 picks them up.
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* pOut, float x, float y, float z);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* pOut, float sx, float sy, float sz);
// Angles are in radians here and in the other rotation helpers. A positive turn about Z takes +x
// towards +y, about X +y towards +z, and about Y +z towards +x.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* pOut, float angle);
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* pOut, float angle);
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* pOut, float angle);
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pV, float angle);
// The turns apply in the order roll (Z), pitch (X), yaw (Y), the reverse of the argument order.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, float yaw, float pitch, float roll);
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* pQ);
// The view looks along +z from pEye to pAt. pUp need not be perpendicular to that direction but
// must not be parallel to it, or no sideways axis can be derived.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp);
// fovy is the vertical angle in radians and aspect is width over height. Depth runs from 0 at zn
// to 1 at zf, unevenly: with zn 1 and zf 101, z = 2 already gives 1.01 * (1 - 1/2) = 0.505. zn
// must be above 0 and differ from zf.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float fovy, float aspect, float zn, float zf);
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* pOut, float w, float h, float zn, float zf);
// Bottom comes before top: for pixel coordinates with y pointing down, pass b as the height and t
// as 0.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* pOut, float l, float r, float b, float t, float zn,
                                       float zf);

float D3DXVec3Length(const D3DXVECTOR3* pV);
// Saves the square root; compare it with a squared distance.
float D3DXVec3LengthSq(const D3DXVECTOR3* pV);
float D3DXVec3Dot(const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
// Swapping the operands negates the result; x cross y is z.
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
// A zero vector normalises to zero.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV);
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2, float s);
// (x, y, z, 1) * M.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);
// (x, y, z, 1) * M, divided by w.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);
// (x, y, z, 0) * M.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, const D3DXMATRIX* pM);
float D3DXVec4Dot(const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2);
float D3DXVec2Length(const D3DXVECTOR2* pV);

// A plane holds a*x + b*y + c*z + d = 0, so d is minus the dot product of point and normal: normal
// (0, 1, 0) through (0, 5, 0) gives (0, 1, 0, -5).
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* pOut, const D3DXVECTOR3* pPoint, const D3DXVECTOR3* pNormal);
// The plane through three points, facing where (v2 - v1) x (v3 - v1) points.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2,
                               const D3DXVECTOR3* pV3);
// Scales d along with the normal, so the plane stays where it is.
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* pOut, const D3DXPLANE* pP);
// Includes d, so for a normalised plane this is the signed distance: (0, 1, 0, -5) with (2, 8, 0)
// gives 3. The DotNormal variant leaves d out, for directions.
float D3DXPlaneDotCoord(const D3DXPLANE* pP, const D3DXVECTOR3* pV);
float D3DXPlaneDotNormal(const D3DXPLANE* pP, const D3DXVECTOR3* pV);

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* pOut);
// Stores the half angle: a turn of pi about z is (0, 0, 1, 0).
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pV, float angle);
// Expects a pure rotation; scaling in the matrix distorts the result.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* pOut, const D3DXMATRIX* pM);
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* pOut, float yaw, float pitch, float roll);
// q1 then q2: the rotation of q1 followed by that of q2.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1,
                                       const D3DXQUATERNION* pQ2);
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ);
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1,
                                    const D3DXQUATERNION* pQ2, float t);

// A 16-bit IEEE half float (sign, 5-bit exponent, 10-bit mantissa), as the
// A16B16G16R16F and R16F formats store it.
struct D3DXFLOAT16
{
    // Holds the raw bits, not a number: 1.0 is 0x3C00.
    uint16_t value = 0;
};
static_assert(sizeof(D3DXFLOAT16) == 2);

// n floats to halves, rounded to nearest even; beyond the half range they
// become infinities, NaNs stay NaNs, tiny values become subnormal or 0.
D3DXFLOAT16* D3DXFloat32To16Array(D3DXFLOAT16* pOut, const float* pIn, UINT n);
// n halves to floats, exactly (every half is a float).
float* D3DXFloat16To32Array(float* pOut, const D3DXFLOAT16* pIn, UINT n);
