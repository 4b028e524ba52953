// Basic types, value types and the user callbacks of the rigid-body SDK
// layer: what the engine and the game module use of the SDK's foundation.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

// Provides single-precision vector, matrix and rigid-transform maths, together with the abstract
// output and allocator callbacks that an application implements. NxMat34 pairs an NxMat33 rotation
// with an NxVec3 translation, and its products are built from theirs. Vectors are columns, so in a
// product of two transforms the right-hand one acts first. Default construction gives a zero
// vector, an identity matrix or an identity transform.
typedef float NxReal;
typedef float NxF32;
typedef double NxF64;
typedef uint8_t NxU8;
typedef uint16_t NxU16;
typedef uint32_t NxU32;
typedef int8_t NxI8;
typedef int16_t NxI16;
typedef int32_t NxI32;

// The largest finite float, not infinity, so a component holding it still passes NxVec3::isFinite.
#define NX_MAX_REAL FLT_MAX
#define NX_PHYSICS_SDK_VERSION 0x02080100u

class NxVec3
{
  public:
    NxReal x, y, z;

    NxVec3() : x(0), y(0), z(0) {}
    NxVec3(NxReal a, NxReal b, NxReal c) : x(a), y(b), z(c) {}
    explicit NxVec3(const NxReal* v) : x(v[0]), y(v[1]), z(v[2]) {}

    void set(NxReal a, NxReal b, NxReal c)
    {
        x = a;
        y = b;
        z = c;
    }
    void zero() { x = y = z = 0; }
    NxReal& operator[](int i) { return (&x)[i]; }
    NxReal operator[](int i) const { return (&x)[i]; }
    NxVec3 operator+(const NxVec3& v) const { return NxVec3(x + v.x, y + v.y, z + v.z); }
    NxVec3 operator-(const NxVec3& v) const { return NxVec3(x - v.x, y - v.y, z - v.z); }
    NxVec3 operator-() const { return NxVec3(-x, -y, -z); }
    NxVec3 operator*(NxReal s) const { return NxVec3(x * s, y * s, z * s); }
    NxVec3 operator/(NxReal s) const { return NxVec3(x / s, y / s, z / s); }
    NxVec3& operator+=(const NxVec3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    NxVec3& operator-=(const NxVec3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    NxVec3& operator*=(NxReal s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // Compares exactly, with no tolerance, so vectors reached by different arithmetic can differ
    // by rounding. A NaN component makes a vector unequal even to itself.
    bool operator==(const NxVec3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const NxVec3& v) const { return !(*this == v); }
    NxReal dot(const NxVec3& v) const { return x * v.x + y * v.y + z * v.z; }
    NxVec3 cross(const NxVec3& v) const
    {
        // Right-handed and order-dependent: (1,0,0) cross (0,1,0) gives (0,0,1), and swapping the
        // operands flips the sign.
        return NxVec3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }
    NxReal magnitudeSquared() const { return dot(*this); }
    NxReal magnitude() const { return std::sqrt(magnitudeSquared()); }
    // Returns the length before normalising; a zero vector stays zero.
    NxReal normalize()
    {
        const NxReal m = magnitude();
        // Skipping the division for a zero length avoids 0/0, which would fill the vector with
        // NaN. The length is taken once, before any component changes, so all three share one
        // divisor: (3,0,4) returns 5 and becomes (0.6,0,0.8).
        if (m > 0)
        {
            x /= m;
            y /= m;
            z /= m;
        }
        return m;
    }
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};
// Pins the layout to three packed floats, without padding or a virtual table pointer; indexing
// from x and the size checks on the matrix types depend on it.
static_assert(sizeof(NxVec3) == 12);

inline NxVec3 operator*(NxReal s, const NxVec3& v)
{
    return v * s;
}

// 3x3 matrix stored by rows; M * v multiplies a column vector.
class NxMat33
{
  public:
    NxReal m[3][3];

    NxMat33() { id(); }
    void id()
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = r == c ? 1.0f : 0.0f;
    }
    void zero()
    {
        for (auto& row : m)
            for (NxReal& v : row)
                v = 0;
    }
    void setRowMajor(const NxReal* d)
    {
        // Division picks the row and remainder the column, so d[5] lands in m[1][2]. The source
        // must hold nine floats.
        for (int i = 0; i < 9; ++i)
            m[i / 3][i % 3] = d[i];
    }
    void getRowMajor(NxReal* d) const
    {
        for (int i = 0; i < 9; ++i)
            d[i] = m[i / 3][i % 3];
    }
    NxVec3 getRow(int r) const { return NxVec3(m[r][0], m[r][1], m[r][2]); }
    void setRow(int r, const NxVec3& v)
    {
        m[r][0] = v.x;
        m[r][1] = v.y;
        m[r][2] = v.z;
    }
    NxVec3 getColumn(int c) const { return NxVec3(m[0][c], m[1][c], m[2][c]); }
    void setColumn(int c, const NxVec3& v)
    {
        m[0][c] = v.x;
        m[1][c] = v.y;
        m[2][c] = v.z;
    }
    NxVec3 operator*(const NxVec3& v) const
    {
        return NxVec3(getRow(0).dot(v), getRow(1).dot(v), getRow(2).dot(v));
    }
    NxMat33 operator*(const NxMat33& b) const
    {
        // The product is gathered in a separate matrix because each element still needs the
        // original operands; this also keeps a = a * b correct.
        NxMat33 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
        return r;
    }
    NxMat33 transposed() const
    {
        NxMat33 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m[j][i];
        return r;
    }
    // Rotation about an axis (unit vector) by an angle in radians.
    static NxMat33 rotation(const NxVec3& axis, NxReal angle)
    {
        // Rodrigues' formula, with t as 1 - cos. A quarter turn about z has c = 0, s = 1, t = 1,
        // so m[0][1] is -1 and m[1][0] is 1, which takes (1,0,0) to (0,1,0), up to rounding. An
        // axis that isn't unit length yields a matrix that is no longer a pure rotation.
        const NxReal c = std::cos(angle), s = std::sin(angle), t = 1 - c;
        NxMat33 r;
        r.m[0][0] = t * axis.x * axis.x + c;
        r.m[0][1] = t * axis.x * axis.y - s * axis.z;
        r.m[0][2] = t * axis.x * axis.z + s * axis.y;
        r.m[1][0] = t * axis.x * axis.y + s * axis.z;
        r.m[1][1] = t * axis.y * axis.y + c;
        r.m[1][2] = t * axis.y * axis.z - s * axis.x;
        r.m[2][0] = t * axis.x * axis.z - s * axis.y;
        r.m[2][1] = t * axis.y * axis.z + s * axis.x;
        r.m[2][2] = t * axis.z * axis.z + c;
        return r;
    }
};
static_assert(sizeof(NxMat33) == 36);

// Rotation and translation: world = M * local + t.
class NxMat34
{
  public:
    NxMat33 M;
    NxVec3 t;

    NxMat34() = default;
    NxMat34(const NxMat33& rot, const NxVec3& trans) : M(rot), t(trans) {}
    void id()
    {
        M.id();
        t.zero();
    }
    NxVec3 operator*(const NxVec3& v) const { return M * v + t; }
    // Expands M * (b.M * v + b.t) + t, so applying the product to a point equals applying b, then
    // this transform. The translation of b must be rotated by M before t is added.
    NxMat34 operator*(const NxMat34& b) const { return NxMat34(M * b.M, M * b.t + t); }
    // Inverse of a rigid transform.
    NxMat34 inverseRT() const
    {
        // Transposing inverts M only while its rows are orthonormal; scale or shear would make the
        // result wrong. Solving world = M * local + t for local gives r * world - r * t, hence the
        // rotated, negated translation. With no rotation and t = (1,2,3), the inverse translation
        // is (-1,-2,-3).
        const NxMat33 r = M.transposed();
        return NxMat34(r, -(r * t));
    }
};
static_assert(sizeof(NxMat34) == 48);

// The SDK's error codes and assertion answers.
enum NxErrorCode
{
    // Values are explicit and have gaps, such as 4 to 107, so they do not serve as indices into a
    // compact table.
    NXE_NO_ERROR = 0,
    NXE_INVALID_PARAMETER = 1,
    NXE_INVALID_OPERATION = 2,
    NXE_OUT_OF_MEMORY = 3,
    NXE_INTERNAL_ERROR = 4,
    NXE_ASSERTION = 107,
    NXE_DB_INFO = 205,
    NXE_DB_WARNING = 206,
    NXE_DB_PRINT = 208,
};

enum NxAssertResponse
{
    NX_AR_CONTINUE = 0,
    NX_AR_IGNORE = 1,
    NX_AR_BREAKPOINT = 2,
};

enum NxMemoryType
{
    NX_MEMORY_PERSISTENT,
    NX_MEMORY_TEMP,
};

// Where the SDK reports its errors. Calls come from the thread that called
// the SDK function that failed.
class NxUserOutputStream
{
  public:
    virtual void reportError(NxErrorCode code, const char* message, const char* file, int line) = 0;
    virtual NxAssertResponse reportAssertViolation(const char* message, const char* file, int line) = 0;
    virtual void print(const char* message) = 0;
    virtual ~NxUserOutputStream() = default;
};

// The application's allocator. The layer keeps it with the SDK; the
// simulation itself allocates through the back end's own allocator.
class NxUserAllocator
{
  public:
    // Both debug overloads and both plain malloc overloads are pure virtual, so an implementation
    // must define all four before it can be instantiated.
    virtual void* mallocDEBUG(size_t size, const char* fileName, int line, const char* className,
                              NxMemoryType type) = 0;
    virtual void* mallocDEBUG(size_t size, const char* fileName, int line) = 0;
    virtual void* malloc(size_t size, NxMemoryType type) = 0;
    virtual void* malloc(size_t size) = 0;
    virtual void* realloc(void* memory, size_t size) = 0;
    virtual void free(void* memory) = 0;
    // Has an empty body rather than being pure, so an allocator without checks of its own need not
    // override it.
    virtual void checkDEBUG() {}
    virtual ~NxUserAllocator() = default;
};
