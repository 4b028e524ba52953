// CEntityGeometry: the engine's one implementation of IEntityGeometry, the
// brushes of one map entity merged into one vertex and index list with
// material groups, and one convex part per brush for the physics.
//
// Made by the map loader (engine/render/brush_loading.cpp), owned by its
// entity (CBaseEntity's destructor deletes it), read by the physics
// (CPhysicsModel::CreateFromGeometry) and by CreateModelFromGeometry.
#pragma once

#include "EngineExport.h"
#include "IEntityGeometry.h"
#include "xmath.h"

#include <cstdint>

struct BASEVERTEX; // the mesh library's 56-byte vertex

// A material's share of the triangles.
struct EntityGeometryGroup
{
    char material[260];
    int triangleCount;
    int minVertex;   // lowest vertex index its triangles use
    int vertexCount; // highest - lowest + 1
    int start;       // first index
};

// One brush as the physics cooks it: its corner points (by weld id), its
// triangles as three 16-bit point indices each, one 16-bit surface index
// per triangle, and the surface of its first triangle (-1: none).
struct EntityConvexPart
{
    xVec3* points;
    uint16_t* triangles;
    uint16_t* surfaces;
    int pointCount;
    int triangleCount;
    int surfaceIndex;
};

class ENGINE_API CEntityGeometry : public IEntityGeometry
{
  public:
    CEntityGeometry() = default;
    // Frees every array (all made with new[]).
    ~CEntityGeometry() override;
    CEntityGeometry(const CEntityGeometry&) = delete;
    CEntityGeometry& operator=(const CEntityGeometry&) = delete;

    // Moves every vertex and every convex-part point by -offset; the bounds
    // stay those of the file.
    void SubtractOffset(const xVec3* offset) override;
    xVec3* GetBounds(xVec3* min, xVec3* max) override;

    BASEVERTEX* m_pVertices = nullptr;
    uint32_t* m_pColours = nullptr; // 0xAARRGGBB, one per vertex
    uint16_t* m_pIndices = nullptr;
    int m_nVertices = 0;
    int m_nIndices = 0;
    EntityGeometryGroup* m_pGroups = nullptr;
    int m_nGroups = 0;
    EntityConvexPart* m_pConvexParts = nullptr;
    int m_nConvexParts = 0;
    int m_nId = 0; // printed by the physics when it cannot build a body
    xVec3 m_vMin{};
    xVec3 m_vMax{};
};
