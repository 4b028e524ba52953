/*
 * Does the matrix, vector, plane, quaternion and half-float arithmetic of D3DX on the CPU. Vectors
 * are rows multiplied from the left, so translation sits in the fourth row and A * B applies A
 * first; quaternion products keep the same order. The operators forward to the functions, which
 * return pOut so that calls can be nested. Inputs are copied or results finished before pOut is
 * written, so the output may be the same object as an input of its type. Degenerate input mostly
 * gives zeros, while a matrix that cannot be inverted gives null.
 */
#include "d3dx9math.h"

#include <cstring>

// Takes the elements row by row, the order in which m lies in memory, so a single copy fills it.
D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                       float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
    : D3DMATRIX{}
{
    const float v[16] = {m11, m12, m13, m14, m21, m22, m23, m24, m31, m32, m33, m34, m41, m42, m43, m44};
    std::memcpy(m, v, sizeof(v));
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const
{
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, this, &other);
    return out;
}

// Passing this as both input and output works because D3DXMatrixMultiply builds its result in a
// local matrix.
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& other)
{
    D3DXMatrixMultiply(this, this, &other);
    return *this;
}

// Compares exactly, with no tolerance. Matrices that differ by rounding are unequal, and one
// holding a NaN does not even equal itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& other) const
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != other.m[i][j])
                return false;
    return true;
}

// Applies this rotation first and q second, like the matrix operator.
D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const
{
    D3DXQUATERNION out;
    D3DXQuaternionMultiply(&out, this, &q);
    return out;
}

// Packs the channels as alpha, red, green, blue from the highest byte to the lowest.
D3DXCOLOR::operator D3DCOLOR() const
{
    auto byte = [](float f) -> DWORD
    {
        // Clamping keeps a channel from spilling into the next byte. Adding 0.5 rounds to nearest:
        // 0.5 becomes 127.5 + 0.5 = 128.
        const float c = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
        return DWORD(c * 255.0f + 0.5f);
    };
    return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* pOut)
{
    *pOut = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return pOut;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2)
{
    // The local result lets pOut be pM1 or pM2; writing in place would destroy elements that later
    // sums still read.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = pM1->m[i][0] * pM2->m[0][j] + pM1->m[i][1] * pM2->m[1][j] +
                        pM1->m[i][2] * pM2->m[2][j] + pM1->m[i][3] * pM2->m[3][j];
    *pOut = r;
    return pOut;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM)
{
    // As in the multiplication, the temporary allows transposing a matrix onto itself.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = pM->m[j][i];
    *pOut = r;
    return pOut;
}

namespace
{
// Cofactor expansion in double precision.
void Cofactors(const D3DXMATRIX& a, double inv[16], double& det)
{
    // Row-major copy, so m[5] is row 1, column 1. Callers may overwrite the source matrix once
    // this function has returned.
    double m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = a.m[i / 4][i % 4];
    // inv receives the adjugate, meaning the cofactors already transposed. Dividing it by det
    // gives the inverse, and that step is left to the caller.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row, whose cofactors stand in the first column of the adjugate:
    // entries 0, 4, 8 and 12.
    det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}
} // namespace

float D3DXMatrixDeterminant(const D3DXMATRIX* pM)
{
    double inv[16], det;
    Cofactors(*pM, inv, det);
    return float(det);
}

// Returns null and leaves *pOut untouched when the matrix has no usable inverse, so callers must
// test the result. pOut may be pM.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* pOut, float* pDeterminant, const D3DXMATRIX* pM)
{
    double inv[16], det;
    Cofactors(*pM, inv, det);
    // Written before the singularity test, so the caller gets the determinant on failure too.
    if (pDeterminant)
        *pDeterminant = float(det);
    // Only an exact zero or a non-finite value is refused. A nearly singular matrix is still
    // inverted and can give very large elements.
    if (det == 0.0 || !std::isfinite(det))
        return nullptr;
    for (int i = 0; i < 16; ++i)
        pOut->m[i / 4][i % 4] = float(inv[i] / det);
    return pOut;
}

// The offset goes into the fourth row, where a row vector with w = 1 picks it up.
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* pOut, float x, float y, float z)
{
    D3DXMatrixIdentity(pOut);
    pOut->_41 = x;
    pOut->_42 = y;
    pOut->_43 = z;
    return pOut;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* pOut, float sx, float sy, float sz)
{
    *pOut = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return pOut;
}

// At 90 degrees the second row becomes (0, 0, 1), so +y turns to +z.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* pOut, float a)
{
    const float c = std::cos(a), s = std::sin(a);
    *pOut = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return pOut;
}

// At 90 degrees the first row becomes (0, 0, -1), so +x turns to -z. The signs sit opposite to
// those of the other two axes.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* pOut, float a)
{
    const float c = std::cos(a), s = std::sin(a);
    *pOut = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return pOut;
}

// At 90 degrees the first row becomes (0, 1, 0), so +x turns to +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* pOut, float a)
{
    const float c = std::cos(a), s = std::sin(a);
    *pOut = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return pOut;
}

// Goes through a quaternion, which normalises the axis. A zero axis leaves x, y and z at 0 and so
// yields the identity matrix.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pV, float angle)
{
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, pV, angle);
    return D3DXMatrixRotationQuaternion(pOut, &q);
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, float yaw, float pitch, float roll)
{
    // Roll about z, then pitch about x, then yaw about y.
    D3DXMATRIX z, x, y;
    D3DXMatrixRotationZ(&z, roll);
    D3DXMatrixRotationX(&x, pitch);
    D3DXMatrixRotationY(&y, yaw);
    *pOut = z * x * y;
    return pOut;
}

// Expects a unit quaternion and does not normalise it; another length would bring scale and skew
// into the matrix. Since only products of two components occur, q and -q give the same matrix.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* q)
{
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    *pOut = D3DXMATRIX(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0, //
                       2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0, //
                       2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0, //
                       0, 0, 0, 1);
    return pOut;
}

// The eye must differ from the target, and up must not be parallel to the view direction.
// Otherwise a cross product or difference is zero and the axes collapse to zero vectors.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp)
{
    D3DXVECTOR3 zaxis = *pAt - *pEye, xaxis, yaxis;
    D3DXVec3Normalize(&zaxis, &zaxis);
    // Up crossed with forward gives right in a left-handed system. The given up need not be
    // perpendicular to the view, because yaxis is derived again from the other two.
    D3DXVec3Cross(&xaxis, pUp, &zaxis);
    D3DXVec3Normalize(&xaxis, &xaxis);
    // Needs no normalising, as both inputs are perpendicular unit vectors. The matrix then holds
    // the axes as columns, with the eye's negated projections on them in the last row.
    D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
    *pOut =
        D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0, xaxis.y, yaxis.y, zaxis.y, 0, xaxis.z, yaxis.z, zaxis.z, 0,
                   -D3DXVec3Dot(&xaxis, pEye), -D3DXVec3Dot(&yaxis, pEye), -D3DXVec3Dot(&zaxis, pEye), 1);
    return pOut;
}

// The 1 in the third row copies view z into w, and the division by w then maps depth zn to 0 and
// zf to 1. With zn = 1 and zf = 101 the factors are 1.01 and -1.01: z = 101 gives 101 / 101 = 1.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float fovy, float aspect, float zn, float zf)
{
    // fovy is the full vertical angle in radians, hence the half. 90 degrees gives a scale of 1.
    const float yScale = 1.0f / std::tan(fovy / 2.0f);
    const float xScale = yScale / aspect;
    *pOut =
        D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0);
    return pOut;
}

// The volume is centred on the view axis and w stays 1. Depth zn maps to 0 and zf to 1, so the two
// must differ.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* pOut, float w, float h, float zn, float zf)
{
    *pOut = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zf - zn), 0, 0, 0, zn / (zn - zf), 1);
    return pOut;
}

// Maps l to -1 and r to 1, and likewise b and t. For l = 0 and r = 800, x = 800 gives 2 - 1 = 1.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* pOut, float l, float r, float b, float t, float zn,
                                       float zf)
{
    *pOut = D3DXMATRIX(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zf - zn), 0, (l + r) / (l - r),
                       (t + b) / (b - t), zn / (zn - zf), 1);
    return pOut;
}

float D3DXVec3Length(const D3DXVECTOR3* pV)
{
    return std::sqrt(D3DXVec3LengthSq(pV));
}

float D3DXVec3LengthSq(const D3DXVECTOR3* pV)
{
    return pV->x * pV->x + pV->y * pV->y + pV->z * pV->z;
}

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

// The order matters: swapping a and b flips the sign. The x axis crossed with the y axis gives the
// z axis.
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    *pOut = D3DXVECTOR3(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
    return pOut;
}

// A zero vector gives zero rather than a division by zero, which the axis and plane functions here
// rely on.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV)
{
    const float length = D3DXVec3Length(pV);
    *pOut = length > 0.0f ? *pV / length : D3DXVECTOR3(0, 0, 0);
    return pOut;
}

// s is not clamped, so values outside 0 to 1 extrapolate along the line.
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* pOut, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s)
{
    *pOut = *a + (*b - *a) * s;
    return pOut;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* v, const D3DXMATRIX* m)
{
    // The loop writes pOut component by component, so this copy is what allows pOut and v to be
    // the same vector.
    const D3DXVECTOR4 in = *v;
    for (int j = 0; j < 4; ++j)
        (&pOut->x)[j] = in.x * m->m[0][j] + in.y * m->m[1][j] + in.z * m->m[2][j] + in.w * m->m[3][j];
    return pOut;
}

// Treats the input as a point with w = 1, so translation applies. The result keeps its w and is
// not divided by it.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    const D3DXVECTOR4 v(*pV, 1.0f);
    return D3DXVec4Transform(pOut, &v, pM);
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, pV, pM);
    // A zero w is replaced by 1, which returns the undivided coordinates instead of infinities.
    const float w = r.w != 0.0f ? r.w : 1.0f;
    *pOut = D3DXVECTOR3(r.x / w, r.y / w, r.z / w);
    return pOut;
}

// With w = 0 the translation row drops out. The result is not normalised, and under non-uniform
// scaling the caller has to pass the inverse transpose for normals to stay perpendicular.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    const D3DXVECTOR4 v(*pV, 0.0f);
    D3DXVECTOR4 r;
    D3DXVec4Transform(&r, &v, pM);
    *pOut = D3DXVECTOR3(r.x, r.y, r.z);
    return pOut;
}

float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

float D3DXVec2Length(const D3DXVECTOR2* pV)
{
    return std::sqrt(pV->x * pV->x + pV->y * pV->y);
}

// d is chosen so that p itself gives 0 in D3DXPlaneDotCoord. For point (0, 0, 5) and normal (0, 0,
// 1) it is -5.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* pOut, const D3DXVECTOR3* p, const D3DXVECTOR3* n)
{
    *pOut = D3DXPLANE(n->x, n->y, n->z, -D3DXVec3Dot(p, n));
    return pOut;
}

// The order of the points sets the facing: (0,0,0), (1,0,0), (0,1,0) gives the normal (0, 0, 1).
// Points on one line have a zero cross product and give a zero plane.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* pOut, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                               const D3DXVECTOR3* v3)
{
    const D3DXVECTOR3 e1 = *v2 - *v1, e2 = *v3 - *v1;
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &e1, &e2);
    D3DXVec3Normalize(&n, &n);
    return D3DXPlaneFromPointNormal(pOut, v1, &n);
}

// d is divided along with the normal, so the plane stays in place and D3DXPlaneDotCoord returns a
// true signed distance afterwards.
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* pOut, const D3DXPLANE* p)
{
    const float length = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
    *pOut = length > 0.0f ? D3DXPLANE(p->a / length, p->b / length, p->c / length, p->d / length)
                          : D3DXPLANE(0, 0, 0, 0);
    return pOut;
}

float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v)
{
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d;
}

// Leaves out d, because a direction has no position relative to the plane.
float D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v)
{
    return p->a * v->x + p->b * v->y + p->c * v->z;
}

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* pOut)
{
    *pOut = D3DXQUATERNION(0, 0, 0, 1);
    return pOut;
}

// The angle is halved because a quaternion acts twice in a rotation. 90 degrees about z gives
// about (0, 0, 0.707, 0.707), and D3DXMatrixRotationQuaternion turns that into _12 = 2 * z * w =
// 1.
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pV, float angle)
{
    D3DXVECTOR3 axis;
    D3DXVec3Normalize(&axis, pV);
    const float s = std::sin(angle / 2.0f);
    *pOut = D3DXQUATERNION(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f));
    return pOut;
}

// Expects a pure rotation in the upper 3x3 part. Each branch first finds one component from the
// diagonal and divides by four times its value to get the others, so the branch is chosen to keep
// that divisor away from zero.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* pOut, const D3DXMATRIX* pM)
{
    const D3DXMATRIX& m = *pM;
    const float trace = m._11 + m._22 + m._33;
    D3DXQUATERNION q;
    // Here 4 * w * w = 1 + trace is at least 1, so s is at least 2.
    if (trace >= 0.0f)
    {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = D3DXQUATERNION((m._23 - m._32) / s, (m._31 - m._13) / s, (m._12 - m._21) / s, 0.25f * s);
    }
    else if (m._11 > m._22 && m._11 > m._33)
    {
        // x is the largest of x, y and z here. A half turn about x has the diagonal 1, -1, -1, so
        // s = 4 and the result is (1, 0, 0, 0), a case in which dividing by w would fail.
        const float s = std::sqrt(1.0f + m._11 - m._22 - m._33) * 2.0f;
        q = D3DXQUATERNION(0.25f * s, (m._12 + m._21) / s, (m._13 + m._31) / s, (m._23 - m._32) / s);
    }
    else if (m._22 > m._33)
    {
        const float s = std::sqrt(1.0f + m._22 - m._11 - m._33) * 2.0f;
        q = D3DXQUATERNION((m._12 + m._21) / s, 0.25f * s, (m._23 + m._32) / s, (m._31 - m._13) / s);
    }
    else
    {
        const float s = std::sqrt(1.0f + m._33 - m._11 - m._22) * 2.0f;
        q = D3DXQUATERNION((m._13 + m._31) / s, (m._23 + m._32) / s, 0.25f * s, (m._12 - m._21) / s);
    }
    // Removes the rounding error that the matrix elements bring in.
    return D3DXQuaternionNormalize(pOut, &q);
}

// Takes the detour through the matrix, so roll, pitch and yaw are applied in the same order as
// there.
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* pOut, float yaw, float pitch, float roll)
{
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
    return D3DXQuaternionRotationMatrix(pOut, &m);
}

D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* pOut, const D3DXQUATERNION* a, const D3DXQUATERNION* b)
{
    // Rotation a then b is the Hamilton product b * a.
    const D3DXQUATERNION q1 = *b, q2 = *a;
    *pOut = D3DXQUATERNION(q1.w * q2.x + q1.x * q2.w + q1.y * q2.z - q1.z * q2.y,
                           q1.w * q2.y - q1.x * q2.z + q1.y * q2.w + q1.z * q2.x,
                           q1.w * q2.z + q1.x * q2.y - q1.y * q2.x + q1.z * q2.w,
                           q1.w * q2.w - q1.x * q2.x - q1.y * q2.y - q1.z * q2.z);
    return pOut;
}

// An all-zero quaternion stays zero instead of becoming the identity.
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* q)
{
    const float length = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
    *pOut = length > 0.0f ? D3DXQUATERNION(q->x / length, q->y / length, q->z / length, q->w / length)
                          : D3DXQUATERNION(0, 0, 0, 0);
    return pOut;
}

// Expects unit quaternions and does not normalise the result. t = 0 gives a; t = 1 gives b, or -b
// when the two point apart, which is the same rotation.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* pOut, const D3DXQUATERNION* a, const D3DXQUATERNION* b,
                                    float t)
{
    float cosine = a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
    float sign = 1.0f;
    // q and -q are the same rotation, so a negative cosine means that going to -b is the shorter
    // way round.
    if (cosine < 0.0f)
    {
        cosine = -cosine;
        sign = -1.0f;
    }
    float wa = 1.0f - t, wb = t;
    // Near a cosine of 1 the sine in the divisor approaches zero, so the linear weights are kept
    // there. This also keeps a cosine rounded above 1 away from acos.
    if (cosine < 0.9999f)
    {
        const float angle = std::acos(cosine);
        const float s = std::sin(angle);
        // For an angle of 90 degrees and t = 0.5, both weights are sin(45) / 1, about 0.707.
        wa = std::sin((1.0f - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    wb *= sign;
    *pOut = D3DXQUATERNION(wa * a->x + wb * b->x, wa * a->y + wb * b->y, wa * a->z + wb * b->z,
                           wa * a->w + wb * b->w);
    return pOut;
}

namespace
{
// Converts in integer arithmetic on the bit pattern, so the rounding does not depend on the
// floating-point mode.
uint16_t FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 0xFF) // infinity or NaN (a NaN keeps a set quiet bit)
        return uint16_t(sign | 0x7C00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));
    const int unbiased = int(exponent) - 127;
    // Too large even before rounding, so it becomes infinity. Values from 65520 up to 65536 get
    // there through the carry below instead.
    if (unbiased > 15)
        return uint16_t(sign | 0x7C00u);
    if (unbiased < -25) // below half the smallest subnormal: rounds to 0
        return sign;
    // Normal halves keep 10 mantissa bits; subnormals fewer. Round the
    // dropped bits to nearest, ties to even; a carry into the exponent
    // (or from the largest subnormal into the smallest normal) is right.
    uint32_t shift = 13;
    // Moves the exponent from the bias of 127 to that of 15: 1.0 has unbiased 0, so 15 << 10 gives
    // 0x3C00.
    uint32_t halfExponent = uint32_t(unbiased + 15);
    if (unbiased < -14)
    {
        mantissa |= 0x800000u; // the implicit leading bit becomes explicit
        // Each step below the smallest normal exponent costs one more bit. For 2^-15 the shift is
        // 14, and 0x800000 >> 14 = 0x200.
        shift = uint32_t(13 + (-14 - unbiased));
        halfExponent = 0;
    }
    uint32_t result = (halfExponent << 10) | (mantissa >> shift);
    const uint32_t dropped = mantissa & ((1u << shift) - 1u);
    const uint32_t halfway = 1u << (shift - 1);
    if (dropped > halfway || (dropped == halfway && (result & 1u)))
        ++result;
    return uint16_t(sign | result);
}

// Exact in the finite range, since each half value can be represented as a float. The 112 used
// below is the difference of the two exponent biases, 127 - 15.
float HalfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0x1F)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else if (exponent != 0)
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    else if (mantissa == 0)
        bits = sign;
    else
    {
        // Subnormal: normalise the mantissa.
        int e = -1;
        // Ends because the mantissa is nonzero here. Mantissa 1 takes ten shifts and leaves e = 9,
        // so the exponent field is 103, which stands for 2^-24.
        do
        {
            ++e;
            mantissa <<= 1;
        } while (!(mantissa & 0x400u));
        bits = sign | (uint32_t(112 - e) << 23) | ((mantissa & 0x3FFu) << 13);
    }
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}
} // namespace

// pOut needs room for n elements, and with n = 0 neither array is touched.
D3DXFLOAT16* D3DXFloat32To16Array(D3DXFLOAT16* pOut, const float* pIn, UINT n)
{
    for (UINT i = 0; i < n; ++i)
        pOut[i].value = FloatToHalf(pIn[i]);
    return pOut;
}

float* D3DXFloat16To32Array(float* pOut, const D3DXFLOAT16* pIn, UINT n)
{
    for (UINT i = 0; i < n; ++i)
        pOut[i] = HalfToFloat(pIn[i].value);
    return pOut;
}
