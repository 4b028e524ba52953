// Heightmap terrain: square patches of 65 x 65 vertices (64 x 64 cells),
// each with its own vertex buffer and a static height-field actor, drawn
// with one of six shared index buffers that skip vertices for lower
// detail. The map load builds them (terrain_loading.cpp), render
// preparation culls them and picks their level of detail, the passes draw
// the visible ones (CEngine::DrawTerrain), the level unload releases them.
//
// Main thread only.
#pragma once

#include "EngineExport.h"

#include "d3d9.h"
#include "d3dx9math.h"
#include "xmath.h"

#include <cstdint>
#include <vector>

struct BASEVERTEX;
class NxActor;
class NxHeightField;

constexpr int HEIGHTMAP_VERTS = 65;
constexpr int kHeightmapCells = HEIGHTMAP_VERTS - 1;
constexpr int kHeightmapPatchVertices = HEIGHTMAP_VERTS * HEIGHTMAP_VERTS;
constexpr int kHeightmapLevels = 6;
// The coarsest level: drawn for patches seen by neither the view nor the
// sun map, and for far ones.
constexpr int kHeightmapCoarsest = kHeightmapLevels - 1;

class ENGINE_API CHeightMap
{
  public:
    // world: the terrain's world transform, which outlives the patch.
    explicit CHeightMap(const xMat34* world) : m_pWorld(world) {}
    virtual ~CHeightMap();
    CHeightMap(const CHeightMap&) = delete;
    CHeightMap& operator=(const CHeightMap&) = delete;

    // The bounding sphere (centre moved by the terrain's world transform)
    // against the planes: 0 outside any, 1 crossing one, 2 inside all (and
    // with no planes).
    virtual int IsVisible(const xPlane* planes, int count) const;
    // The centre (mean position) and radius (largest distance from it) of
    // the patch's kHeightmapPatchVertices vertices, in the terrain's frame.
    void ComputeBounds(const BASEVERTEX* vertices);

    IDirect3DVertexBuffer9* vb = nullptr; // managed; vertex (i, j) at i x 65 + j
    xVec3 m_vCentre{0, 0, 0};
    float m_fRadius = 0.0f;
    int m_nLod = 0;
    int m_nVisible = 0;
    int m_nShadowVisible = 0;

  private:
    const xMat34* m_pWorld;
};

// The level of detail of a patch whose centre lies distance units from the
// eye, for a grid spacing of spacing units: 0 near, one level coarser each
// 64 spacings / 0.6, never beyond the coarsest.
ENGINE_API int HeightmapLod(float distance, float spacing);
// The triangle count of a patch drawn at level lod: 2 x (64 >> lod)^2.
ENGINE_API int HeightmapTriangles(int lod);
// The 16-bit indices of level lod: for each cell (row y, column x) of step
// 2^lod, the triangles (v(y,x), v(y,x+1), v(y+1,x+1)) and (v(y,x),
// v(y+1,x+1), v(y+1,x)) with v(a, b) = (a x 65 + b) x step.
ENGINE_API std::vector<uint16_t> HeightmapLodIndices(int lod);

// The terrain's grid of side x side vertices from heights (row r, column
// c at r x side + c) at spacing: position (r s, 0.8 height, c s), texture
// coordinates (r s, c s) / 5, smooth normals (the mean of the cells'
// triangle normals); tangents and binormals zero.
ENGINE_API std::vector<BASEVERTEX> BuildTerrainGrid(const float* heights, int side, float spacing);
// The terrain's rotation from angles in degrees: Rz(a2) . Ry(a1) . Rx(a0),
// each about its positive axis (Rx acts first); translation zero.
ENGINE_API xMat34 TerrainRotation(const float* degrees);

// The terrain's state in the render state. The patches, their actors and
// height fields, the level index buffers and the textures are the map's
// (from its load to its unload); the spacing, world transform and terrain
// matrix are the engine's and are kept from map to map.
struct STerrainState
{
    STerrainState() : m_World(xMat34::Identity()) {}

    // Per map.
    std::vector<CHeightMap*> m_Heightmaps;
    std::vector<NxActor*> m_Actors;
    std::vector<NxHeightField*> m_Fields;
    IDirect3DIndexBuffer9* m_pLodIndices[kHeightmapLevels] = {};
    // Stage 0 the splat mask, stages 1-3 the layers; null when missing.
    IDirect3DTexture9* m_pTextures[4] = {};
    // Engine lifetime.
    float m_fSpacing = 1.5f; // between grid points; set by every height file
    float m_fScale = 0.0f;   // points per side x spacing (vertex c8.x)
    xMat34 m_World;          // culling: rotation, then the origin
    // Vertex c4-c7: rows (rotation row i, origin i) for i = 0..2, then
    // (0, 0, 0, 1); all zero until a terrain sets it.
    D3DXMATRIX m_Matrix; // zero at construction
};
