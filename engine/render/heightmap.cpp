// The terrain patch (CHeightMap): its bounds and culling, the levels of
// detail and their index patterns, the bitmap reader of the bitmap
// terrain, and the terrain's share of render preparation and of the
// passes (visibility, levels, the draw of the visible patches).
#include "heightmap.h"

#include "VertexFormats.h"
#include "engine.h"
#include "shader_constants.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr float kLodDistanceScale = 0.6f;
constexpr uint32_t kMaxBitmapBytes = 256u << 20;

bool ReadLE16(FILE* file, uint16_t& out)
{
    uint8_t b[2];
    if (std::fread(b, 1, 2, file) != 2)
        return false;
    out = uint16_t(b[0] | (b[1] << 8));
    return true;
}

bool ReadLE32(FILE* file, uint32_t& out)
{
    uint8_t b[4];
    if (std::fread(b, 1, 4, file) != 4)
        return false;
    out = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return true;
}

bool ReadHeaders(FILE* file, SBitmapFileHeader& head, SBitmapInfoHeader& info)
{
    uint32_t width = 0, height = 0, x = 0, y = 0;
    if (!ReadLE16(file, head.type) || head.type != 0x4D42 || !ReadLE32(file, head.size) ||
        !ReadLE16(file, head.reserved1) || !ReadLE16(file, head.reserved2) ||
        !ReadLE32(file, head.pixelOffset) || !ReadLE32(file, info.size) || !ReadLE32(file, width) ||
        !ReadLE32(file, height) || !ReadLE16(file, info.planes) || !ReadLE16(file, info.bitCount) ||
        !ReadLE32(file, info.compression) || !ReadLE32(file, info.sizeImage) || !ReadLE32(file, x) ||
        !ReadLE32(file, y) || !ReadLE32(file, info.colorsUsed) || !ReadLE32(file, info.colorsImportant))
        return false;
    info.width = int32_t(width);
    info.height = int32_t(height);
    info.xPelsPerMeter = int32_t(x);
    info.yPelsPerMeter = int32_t(y);
    return true;
}
} // namespace

CHeightMap::~CHeightMap()
{
    if (vb)
        vb->Release();
}

int CHeightMap::IsVisible(const xPlane* planes, int count) const
{
    if (count < 1 || !planes)
        return 2;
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
        largest = std::max(largest, d.dot(d));
    }
    m_fRadius = std::sqrt(largest);
}

int HeightmapLod(float distance, float spacing)
{
    const float level = std::fabs(kLodDistanceScale * distance) / (spacing * float(kHeightmapCells));
    // Also a NaN or infinite distance, or a spacing of 0, gives the coarsest.
    if (!(level < float(kHeightmapCoarsest)))
        return kHeightmapCoarsest;
    return int(level);
}

int HeightmapTriangles(int lod)
{
    const int cells = kHeightmapCells >> lod;
    return 2 * cells * cells;
}

std::vector<uint16_t> HeightmapLodIndices(int lod)
{
    const int step = 1 << lod;
    const int cells = kHeightmapCells / step;
    const auto v = [step](int a, int b) { return uint16_t((a * HEIGHTMAP_VERTS + b) * step); };
    std::vector<uint16_t> indices;
    indices.reserve(size_t(6 * cells * cells));
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x)
            indices.insert(indices.end(),
                           {v(y, x), v(y, x + 1), v(y + 1, x + 1), v(y, x), v(y + 1, x + 1), v(y + 1, x)});
    return indices;
}

uint8_t* ReadBmpFile(SBitmapInfoHeader* info, FILE* file, size_t* pixelBytes)
{
    if (!file)
        return nullptr;
    SBitmapFileHeader head{};
    SBitmapInfoHeader read{};
    uint8_t* pixels = nullptr;
    size_t bytes = 0;
    if (ReadHeaders(file, head, read) && std::fseek(file, long(head.pixelOffset), SEEK_SET) == 0)
    {
        // An uncompressed image may leave its size to its rows.
        uint64_t size = read.sizeImage;
        if (size == 0 && read.compression == 0)
            size = (uint64_t(std::abs(int64_t(read.width))) * read.bitCount + 31) / 32 * 4 *
                   uint64_t(std::abs(int64_t(read.height)));
        if (size > 0 && size <= kMaxBitmapBytes && (pixels = static_cast<uint8_t*>(std::malloc(size))))
        {
            bytes = std::fread(pixels, 1, size_t(size), file);
            if (bytes != size)
            {
                std::free(pixels);
                pixels = nullptr;
            }
        }
    }
    std::fclose(file);
    if (!pixels)
        return nullptr;
    *info = read;
    if (pixelBytes)
        *pixelBytes = bytes;
    return pixels;
}

void CEngine::TestHeightmaps()
{
    const CullingPlanes& view = m_Render.m_CullingPlanes;
    const CullingPlanes& sun = m_Render.m_SunPlanes;
    for (CHeightMap* patch : m_Render.m_Terrain.m_Heightmaps)
    {
        patch->m_nVisible = patch->IsVisible(view.planes, view.count);
        patch->m_nShadowVisible = patch->IsVisible(sun.planes, sun.count);
    }
}

void CEngine::ChooseHeightmapLods()
{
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

void CEngine::DrawTerrain()
{
    IDirect3DDevice9* const device = m_pDevice;
    const STerrainState& t = m_Render.m_Terrain;
    if (!device)
        return;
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
        const int lod = std::clamp(patch->m_nLod, 0, kHeightmapCoarsest);
        if (patch->m_nVisible == 0 || !patch->vb || !t.m_pLodIndices[lod])
            continue;
        const int triangles = HeightmapTriangles(lod);
        device->SetStreamSource(0, patch->vb, 0, sizeof(BASEVERTEX));
        device->SetIndices(t.m_pLodIndices[lod]);
        CountDraw(triangles, kHeightmapPatchVertices);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kHeightmapPatchVertices, 0, UINT(triangles));
    }
}
