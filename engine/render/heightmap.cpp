// The terrain patch (CHeightMap): its bounds and culling, the levels of
// detail and their index patterns, and the terrain's share of render preparation and of the
// passes (visibility, levels, the draw of the visible patches).
#include "heightmap.h"

#include "VertexFormats.h"
#include "engine.h"
#include "shader_constants.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kLodDistanceScale = 0.6f;

// The first two choices read the flags TestHeightmaps stored, so they are only as fresh as its
// last run. InPlanes tests the patch on the spot, and without planes it picks nothing.
bool Chosen(const CHeightMap& patch, CEngine::ETerrainPatches which, const CullingPlanes* planes)
{
    switch (which)
    {
    case CEngine::ETerrainPatches::InView:
        return patch.m_nVisible != 0;
    case CEngine::ETerrainPatches::InSunView:
        return patch.m_nShadowVisible != 0;
    case CEngine::ETerrainPatches::All:
        return true;
    case CEngine::ETerrainPatches::InPlanes:
        return planes && patch.IsVisible(planes->planes, planes->count) != 0;
    }
    return false;
}
} // namespace

CHeightMap::~CHeightMap()
{
    if (vb)
        vb->Release();
}

// Tests the bounding sphere: 0 is wholly behind some plane, 1 crosses at least one, 2 is inside
// them all. Normals must point inwards and have unit length, since the distance is compared with
// the radius. With radius 5, a distance of -6 rejects the patch and 3 marks a crossing. No planes
// counts as inside.
int CHeightMap::IsVisible(const xPlane* planes, int count) const
{
    if (count < 1 || !planes)
        return 2;
    // Only the centre is transformed; the radius is used as computed, so the sphere still encloses
    // the patch only under a matrix that does not enlarge it.
    const xVec3 c = m_pWorld ? m_pWorld->transformPoint(m_vCentre) : m_vCentre;
    const float r = m_fRadius;
    bool crossing = false;
    for (int i = 0; i < count; ++i)
    {
        const float dist = planes[i].a * c.x + planes[i].b * c.y + planes[i].c * c.z + planes[i].d;
        if (dist < -r)
            return 0;
        if (dist < r)
            crossing = true;
    }
    return crossing ? 1 : 2;
}

// The centre is the mean of the vertices and the radius reaches the farthest one. The array must
// hold kHeightmapPatchVertices entries.
void CHeightMap::ComputeBounds(const BASEVERTEX* vertices)
{
    xVec3 sum(0, 0, 0);
    for (int i = 0; i < kHeightmapPatchVertices; ++i)
        sum += xVec3(vertices[i].x, vertices[i].y, vertices[i].z);
    m_vCentre = sum * (1.0f / float(kHeightmapPatchVertices));
    float largest = 0.0f;
    for (int i = 0; i < kHeightmapPatchVertices; ++i)
    {
        const xVec3 d = xVec3(vertices[i].x, vertices[i].y, vertices[i].z) - m_vCentre;
        // Squared lengths are compared, so a single square root at the end is enough.
        largest = std::max(largest, d.dot(d));
    }
    m_fRadius = std::sqrt(largest);
}

int HeightmapLod(float distance, float spacing)
{
    // Distance is measured in patch widths: two widths away gives 1.2, hence level 1 unless the
    // coarsest is lower.
    const float level = std::fabs(kLodDistanceScale * distance) / (spacing * float(kHeightmapCells));
    // Also a NaN or infinite distance, or a spacing of 0, gives the coarsest.
    if (!(level < float(kHeightmapCoarsest)))
        return kHeightmapCoarsest;
    return int(level);
}

int HeightmapTriangles(int lod)
{
    // Each level halves the cells per side and so quarters the triangles. The result must match
    // the six indices per cell that HeightmapLodIndices writes.
    const int cells = kHeightmapCells >> lod;
    return 2 * cells * cells;
}

std::vector<uint16_t> HeightmapLodIndices(int lod)
{
    const int step = 1 << lod;
    const int cells = kHeightmapCells / step;
    // Coarser levels skip vertices of the same full grid: at step 2, v(1, 1) is row 2, column 2.
    const auto v = [step](int a, int b) { return uint16_t((a * HEIGHTMAP_VERTS + b) * step); };
    std::vector<uint16_t> indices;
    indices.reserve(size_t(6 * cells * cells));
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x)
            indices.insert(indices.end(),
                           {v(y, x), v(y, x + 1), v(y + 1, x + 1), v(y, x), v(y + 1, x + 1), v(y + 1, x)});
    return indices;
}

void CEngine::TestHeightmaps()
{
    const CullingPlanes& view = m_Render.m_CullingPlanes;
    const CullingPlanes& sun = m_Render.m_SunPlanes;
    for (CHeightMap* patch : m_Render.m_Terrain.m_Heightmaps)
    {
        // Both results are stored before ChooseHeightmapLods and DrawTerrain read them.
        patch->m_nVisible = patch->IsVisible(view.planes, view.count);
        patch->m_nShadowVisible = patch->IsVisible(sun.planes, sun.count);
    }
}

void CEngine::ChooseHeightmapLods()
{
    // A patch seen by neither view nor sun gets the coarsest level, which DrawTerrain still uses
    // if All or InPlanes selects it. One seen only by the sun is still graded by its distance from
    // the eye.
    const STerrainState& t = m_Render.m_Terrain;
    // The distance is the eye's to the patch where it lies in the world.
    for (CHeightMap* patch : t.m_Heightmaps)
        patch->m_nLod =
            (patch->m_nVisible == 0 && patch->m_nShadowVisible == 0)
                ? kHeightmapCoarsest
                : HeightmapLod(
                      (t.m_World.transformPoint(patch->m_vCentre) - m_Render.m_vCameraPosition).length(),
                      t.m_fSpacing);
}

void CEngine::DrawTerrain(ETerrainPatches which, const CullingPlanes* planes)
{
    IDirect3DDevice9* const device = m_pDevice;
    const STerrainState& t = m_Render.m_Terrain;
    if (!device)
        return;
    // Textures are bound before the empty check, so stages 0 to 3 change even when no patch is
    // drawn.
    for (DWORD stage = 0; stage < 4; ++stage)
        device->SetTexture(stage, t.m_pTextures[stage]);
    if (t.m_Heightmaps.empty())
        return;
    SetVertexRegister(device, 8, D3DXVECTOR4(t.m_fScale, 0.0f, 0.0f, 0.0f));
    // The terrain matrix goes up as it is: its rows are the registers.
    for (UINT row = 0; row < 4; ++row)
        SetVertexRegister(
            device, 4 + row,
            D3DXVECTOR4(t.m_Matrix(row, 0), t.m_Matrix(row, 1), t.m_Matrix(row, 2), t.m_Matrix(row, 3)));
    for (const CHeightMap* patch : t.m_Heightmaps)
    {
        // Keeps the level a valid index into m_pLodIndices.
        const int lod = std::clamp(patch->m_nLod, 0, kHeightmapCoarsest);
        if (!Chosen(*patch, which, planes) || !patch->vb || !t.m_pLodIndices[lod])
            continue;
        const int triangles = HeightmapTriangles(lod);
        device->SetStreamSource(0, patch->vb, 0, sizeof(BASEVERTEX));
        device->SetIndices(t.m_pLodIndices[lod]);
        // Every level counts the whole patch's vertices, the same range the draw call declares,
        // while the triangles follow the level.
        CountDraw(triangles, kHeightmapPatchVertices);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kHeightmapPatchVertices, 0, UINT(triangles));
    }
}
