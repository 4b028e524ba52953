// CGeometry: bounds and the sphere-against-planes test.
#include "Geometry.h"

#include <algorithm>
#include <cmath>

// Computes a box and a sphere around the vertex positions and tests that sphere against planes.
// ComputeSize has to run before getBB and IsVisible, which read the bounds it stores. Buffer
// pointers are nulled on release, so a second release does nothing.
CGeometry::~CGeometry()
{
    ReleaseBuffers();
}

void CGeometry::ReleaseBuffers()
{
    if (m_pVB)
        m_pVB->Release();
    if (m_pIB)
        m_pIB->Release();
    m_pVB = nullptr;
    m_pIB = nullptr;
}

void CGeometry::ComputeSize(const BASEVERTEX* vertices)
{
    m_vMin = m_vMax = m_vCentre = xVec3{0, 0, 0};
    m_fRadius = 0.0f;
    if (!vertices || m_nVertices <= 0)
        return;
    m_vMin = m_vMax = xVec3(vertices[0].x, vertices[0].y, vertices[0].z);
    for (int i = 1; i < m_nVertices; ++i)
    {
        const xVec3 p(vertices[i].x, vertices[i].y, vertices[i].z);
        for (int k = 0; k < 3; ++k)
        {
            m_vMin[k] = std::min(m_vMin[k], p[k]);
            m_vMax[k] = std::max(m_vMax[k], p[k]);
        }
    }
    m_vCentre = (m_vMin + m_vMax) * 0.5f;
    float radiusSq = 0.0f;
    for (int i = 0; i < m_nVertices; ++i)
        radiusSq =
            std::max(radiusSq, (xVec3(vertices[i].x, vertices[i].y, vertices[i].z) - m_vCentre).lengthSq());
    m_fRadius = std::sqrt(radiusSq);
}

void CGeometry::getBB(xVec3* min, xVec3* max) const
{
    if (min)
        *min = m_vMin;
    if (max)
        *max = m_vMax;
}

int CGeometry::IsVisible(const xMat34* world, const xPlane* planes, int count) const
{
    xVec3 centre = m_vCentre;
    float radius = m_fRadius;
    if (world)
    {
        centre = world->transformPoint(m_vCentre);
        // The longest column gives the largest axis scale: with scales 1, 2 and 3, radius 5
        // becomes 15 and still encloses the stretched shape.
        float scale = 0.0f;
        for (int c = 0; c < 3; ++c)
            scale = std::max(scale, world->column(c).length());
        radius *= scale;
    }
    int result = 2;
    for (int i = 0; planes && i < count; ++i)
    {
        const float s = planes[i].distance(centre);
        // Positive distance is inside. With radius 2, distance -3 returns 0 (outside), 1 gives 1
        // (cut), and 2 leaves 2 (inside). Null planes also give 2.
        if (s < -radius)
            return 0;
        if (s < radius)
            result = 1;
    }
    return result;
}
