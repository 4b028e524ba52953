// Indexed triangle geometry in device buffers: the base of the engine's
// brush solids and of a model's sub-parts. It owns its vertex and index
// buffers and its draw ranges, and knows its bounds: a box and the sphere
// around it that culling tests.
#pragma once

#include "VertexFormats.h"
#include "d3d9.h"
#include "xmath.h"

#include <vector>

class IMaterialManager;

// One material's share of the geometry: triangleCount triangles from index
// `start`, whose indices lie in [minVertex, minVertex + vertexCount).
struct SDrawRange
{
    int start = 0;
    int minVertex = 0;
    int vertexCount = 0;
    int triangleCount = 0;
    // Filled through CMaterialLoadList::AddToLoadList; null until loaded.
    IMaterialManager* material = nullptr;
    // The model's material slot the range draws with (-1 for a brush).
    int slot = -1;
};

// Draws the range as a triangle list from the bound vertex and index
// buffers, and counts the draw.
inline void DrawRange(IDirect3DDevice9* device, const SDrawRange& range)
{
    CountDraw(range.triangleCount, range.vertexCount);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, UINT(range.minVertex), UINT(range.vertexCount),
                                 UINT(range.start), UINT(range.triangleCount));
}

class CGeometry
{
  public:
    CGeometry() = default;
    // Releases the buffers.
    virtual ~CGeometry();
    CGeometry(const CGeometry&) = delete;
    CGeometry& operator=(const CGeometry&) = delete;

    // The bounding sphere against planes (a point p is inside a plane when
    // a p.x + b p.y + c p.z + d >= 0): 0 when it lies wholly outside any
    // plane, 2 when wholly inside all, 1 otherwise. world (null: the
    // geometry is already in world space) moves the sphere; its largest
    // axis scale scales the radius.
    virtual int IsVisible(const xMat34* world, const xPlane* planes, int count) const;
    // The box and sphere of the first m_nVertices of vertices: the box's
    // centre, and the largest distance of a vertex from it.
    void ComputeSize(const BASEVERTEX* vertices);
    // The box of ComputeSize.
    void getBB(xVec3* min, xVec3* max) const;
    // Releases the vertex and index buffers (the ranges stay).
    void ReleaseBuffers();

    IDirect3DVertexBuffer9* m_pVB = nullptr; // BASEVERTEX
    IDirect3DIndexBuffer9* m_pIB = nullptr;  // 16-bit
    std::vector<SDrawRange> m_Ranges;
    xVec3 m_vCentre{};
    float m_fRadius = 0.0f;
    xVec3 m_vMin{};
    xVec3 m_vMax{};
    int m_nTriangles = 0;
    int m_nVertices = 0;
    int m_nRanges = 0;
};
