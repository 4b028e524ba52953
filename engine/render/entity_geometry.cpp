// CEntityGeometry: its two operations and its release.
#include "EntityGeometry.h"

#include "VertexFormats.h"

// Releases the arrays the geometry owns, shifts its points and reports its stored bounds. Each
// convex part's own arrays go before the array of parts, which holds the only pointers to them
// here.
CEntityGeometry::~CEntityGeometry()
{
    for (int i = 0; m_pConvexParts && i < m_nConvexParts; ++i)
    {
        delete[] m_pConvexParts[i].points;
        delete[] m_pConvexParts[i].triangles;
        delete[] m_pConvexParts[i].surfaces;
    }
    delete[] m_pConvexParts;
    delete[] m_pVertices;
    delete[] m_pColours;
    delete[] m_pIndices;
    delete[] m_pGroups;
}

// Moves render vertices and convex points together, so both stay in one space: x 110 less 100
// becomes 10.
void CEntityGeometry::SubtractOffset(const xVec3* offset)
{
    if (!offset)
        return;
    for (int i = 0; m_pVertices && i < m_nVertices; ++i)
    {
        m_pVertices[i].x -= offset->x;
        m_pVertices[i].y -= offset->y;
        m_pVertices[i].z -= offset->z;
    }
    for (int p = 0; m_pConvexParts && p < m_nConvexParts; ++p)
        for (int i = 0; i < m_pConvexParts[p].pointCount; ++i)
            m_pConvexParts[p].points[i] -= *offset;
}

xVec3* CEntityGeometry::GetBounds(xVec3* min, xVec3* max)
{
    if (min)
        *min = m_vMin;
    if (max)
        *max = m_vMax;
    return max;
}
