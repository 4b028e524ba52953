// ComputeTangentFrames.
#include "TangentFrames.h"

#include "xmath.h"

#include <vector>

// Gives each vertex a tangent and binormal from the triangles around it, using the normals already
// stored. Triangles with an index out of range are left out and counted in the result.
int ComputeTangentFrames(BASEVERTEX* vertices, const uint16_t* indices, int triangleCount, int vertexCount)
{
    if (!vertices || vertexCount <= 0)
        return 0;
    std::vector<xVec3> sum(size_t(vertexCount), xVec3{0, 0, 0});
    int skipped = 0;
    for (int t = 0; indices && t < triangleCount; ++t)
    {
        const int i0 = indices[3 * t], i1 = indices[3 * t + 1], i2 = indices[3 * t + 2];
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
        {
            ++skipped;
            continue;
        }
        const BASEVERTEX &v0 = vertices[i0], &v1 = vertices[i1], &v2 = vertices[i2];
        const xVec3 e1(v1.x - v0.x, v1.y - v0.y, v1.z - v0.z);
        const xVec3 e2(v2.x - v0.x, v2.y - v0.y, v2.z - v0.z);
        const float t1 = v1.v - v0.v, t2 = v2.v - v0.v;
        // The v terms cancel, leaving the direction in which v stays constant: t1 = 0 and t2 = 1
        // give e1 itself.
        xVec3 s = e1 * t2 - e2 * t1;
        // Unit length makes large and small triangles count equally.
        s.normalize();
        sum[size_t(i0)] += s;
        sum[size_t(i1)] += s;
        sum[size_t(i2)] += s;
    }
    for (int i = 0; i < vertexCount; ++i)
    {
        BASEVERTEX& v = vertices[i];
        const xVec3 n(v.nx, v.ny, v.nz);
        const xVec3& a = sum[size_t(i)];
        // Removes the part along the normal, which must have unit length for this.
        xVec3 tangent = a - n * n.dot(a);
        tangent.normalize();
        // The order of the cross product fixes the binormal's sign.
        xVec3 binormal = tangent.cross(n);
        binormal.normalize();
        v.tx = tangent.x;
        v.ty = tangent.y;
        v.tz = tangent.z;
        v.bx = binormal.x;
        v.by = binormal.y;
        v.bz = binormal.z;
    }
    return skipped;
}
