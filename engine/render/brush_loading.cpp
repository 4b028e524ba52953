// The map load's brush steps: each world brush becomes a CSolid with its
// collision actor (a triangle mesh, or a convex water trigger), and the
// brushes of an entity become one CEntityGeometry. The editor's load makes
// every brush, world or entity, an editor solid with the same render half
// (BuildSolidGeometry) and no collision, and gives an entity only its
// vertex colours.
//
// A map vertex is x, y, z, nx, ny, nz, u, v, id, a, r, g, b with z up; the
// engine's vertex has y up: position (x, z, y), normal (nx, nz, ny), v
// becomes 1 - v, the colour is 0xAARRGGBB of the truncated components. The
// id, rounded half away from zero, is the vertex's weld id (-1: its own
// index): vertices of one weld id are one corner of the brush's collision
// shape. The map file is outside input: a brush whose triangles name a
// vertex it does not have is refused whole, and a weld id outside the
// brush's vertices stands for the vertex's own index.
#include "CPhysics.h"
#include "EntityGeometry.h"
#include "MaterialLoadList.h"
#include "NxCooking.h"
#include "PhysicsStreams.h"
#include "SurfaceProps.h"
#include "TangentFrames.h"
#include "engine.h"
#include "logging.h"
#include "map_file.h"
#include "solid.h"
#include "text_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace
{
constexpr const char* kToolPrefix = "\\engine\\tools";
constexpr const char* kSolidTools[] = {"\\engine\\tools\\toolsnodraw",     "\\engine\\tools\\toolstrigger",
                                       "\\engine\\tools\\toolsskybox",     "\\engine\\tools\\toolsclip",
                                       "\\engine\\tools\\toolsplayerclip", "\\engine\\tools\\toolsblack"};
const NxGroupsMask kBrushMask = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};

bool IsWater(const char* material)
{
    return std::strstr(material, "water") || std::strstr(material, "toxicslime");
}

bool IsNonSolidTool(const char* material)
{
    if (std::strncmp(material, kToolPrefix, std::strlen(kToolPrefix)) != 0)
        return false;
    for (const char* tool : kSolidTools)
        if (std::strcmp(material, tool) == 0)
            return false;
    return true;
}

// The material's surface, or the fallback's when its file does not open.
int SurfaceIndex(const char* material, const char* fallback)
{
    MaterialSurface record{};
    CopyText(record.materialName, material);
    if (LoadMaterialSurface(record))
        return record.surfaceId;
    CopyText(record.materialName, fallback);
    LoadMaterialSurface(record);
    return record.surfaceId;
}

int WeldId(float id, int own)
{
    const int rounded = id > -0.001f ? int(id + 0.5f) : int(id - 0.5f);
    return rounded == -1 ? own : rounded;
}

// How a colour component becomes its byte: the live load truncates, the
// editor's load rounds to the nearest integer.
enum class EColourRule
{
    Truncate,
    Round,
};

uint32_t Component(float value, EColourRule rule)
{
    const double v = rule == EColourRule::Round ? std::round(double(value)) : double(value);
    // Out-of-range input (outside input) keeps its low byte without overflow.
    if (!(v > -9.0e18 && v < 9.0e18))
        return 0;
    return uint32_t(int64_t(v)) & 0xFF;
}

// One map brush converted and checked: the engine's vertices, colours,
// weld ids, triangles (engine vertex indices) and their groups.
struct SConvertedBrush
{
    std::vector<BASEVERTEX> vertices;
    std::vector<uint32_t> colours;
    std::vector<int> welds;
    std::vector<uint16_t> indices;
    int largestWeld = -1;
    int triangleCount = 0;
};

// False (with one log line) when the brush names a vertex it does not have.
bool ConvertBrush(const MapBrushRecord& brush, const char* what, int index, EColourRule colourRule,
                  SConvertedBrush& out)
{
    const int vertexCount = brush.vertices.count;
    const auto* groups = static_cast<const MapTriangleRecord*>(brush.triangles.data);
    for (int g = 0; groups && g < brush.triangles.count; ++g)
    {
        const auto* tri = static_cast<const uint16_t*>(groups[g].indices.data);
        for (int k = 0; tri && k < 3 * groups[g].indices.count; ++k)
            if (tri[k] >= vertexCount)
            {
                LogPrintf(LogLevel::Warning,
                          "LoadMap: %s %d: index %d beyond its %d vertices; the brush is left out", what,
                          index, int(tri[k]), vertexCount);
                return false;
            }
        out.triangleCount += groups[g].indices.count;
    }
    // The engine's indices are 16 bits: every vertex must be reachable.
    if (vertexCount > 65536)
    {
        LogPrintf(LogLevel::Warning, "LoadMap: %s %d: %d vertices, more than 65536; the brush is left out",
                  what, index, vertexCount);
        return false;
    }
    const auto* m = static_cast<const float*>(brush.vertices.data);
    out.vertices.assign(size_t(vertexCount), BASEVERTEX{});
    out.colours.resize(size_t(vertexCount));
    out.welds.resize(size_t(vertexCount));
    bool badWeld = false;
    for (int k = 0; k < vertexCount; ++k)
    {
        const float* f = m + kMapVertexFloats * k;
        BASEVERTEX& v = out.vertices[size_t(k)];
        v.x = f[0];
        v.y = f[2];
        v.z = f[1];
        v.nx = f[3];
        v.ny = f[5];
        v.nz = f[4];
        v.u = f[6];
        v.v = 1.0f - f[7];
        out.colours[size_t(k)] = (Component(f[9], colourRule) << 24) | (Component(f[10], colourRule) << 16) |
                                 (Component(f[11], colourRule) << 8) | Component(f[12], colourRule);
        int weld = WeldId(f[8], k);
        if (weld < 0 || weld >= vertexCount)
        {
            badWeld = true;
            weld = k;
        }
        out.welds[size_t(k)] = weld;
        out.largestWeld = std::max(out.largestWeld, weld);
    }
    if (badWeld)
        LogPrintf(LogLevel::Warning,
                  "LoadMap: %s %d: weld ids beyond its vertices stand for the vertices' own", what, index);
    for (int g = 0; groups && g < brush.triangles.count; ++g)
    {
        const auto* tri = static_cast<const uint16_t*>(groups[g].indices.data);
        out.indices.insert(out.indices.end(), tri, tri + 3 * groups[g].indices.count);
    }
    return true;
}

// The collision corners: by weld id, the later vertex of an id winning.
std::vector<xVec3> CollisionPoints(const SConvertedBrush& b)
{
    std::vector<xVec3> points(size_t(b.largestWeld + 1), xVec3{0, 0, 0});
    for (size_t k = 0; k < b.vertices.size(); ++k)
        points[size_t(b.welds[k])] = xVec3(b.vertices[k].x, b.vertices[k].y, b.vertices[k].z);
    return points;
}

std::vector<uint16_t> CollisionTriangles(const SConvertedBrush& b)
{
    std::vector<uint16_t> triangles(b.indices.size());
    for (size_t i = 0; i < b.indices.size(); ++i)
        triangles[i] = uint16_t(b.welds[b.indices[i]]);
    return triangles;
}

// Each point moved out along the mean of its triangles' normals by the skin
// width, so that bodies rest on the drawn surface.
void PushOut(std::vector<xVec3>& points, const std::vector<uint16_t>& triangles, float skinWidth)
{
    std::vector<xVec3> normals(points.size(), xVec3{0, 0, 0});
    for (size_t t = 0; t + 2 < triangles.size(); t += 3)
    {
        const xVec3& p0 = points[triangles[t]];
        xVec3 n = (points[triangles[t + 1]] - p0).cross(points[triangles[t + 2]] - p0);
        n.normalize();
        for (int k = 0; k < 3; ++k)
            normals[triangles[t + size_t(k)]] += n;
    }
    for (size_t i = 0; i < points.size(); ++i)
    {
        normals[i].normalize();
        points[i] += normals[i] * skinWidth;
    }
}

bool FillVertexBuffer(IDirect3DDevice9* device, const void* data, UINT bytes, IDirect3DVertexBuffer9** out)
{
    void* target = nullptr;
    if (FAILED(device->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, out, nullptr)) ||
        FAILED((*out)->Lock(0, bytes, &target, 0)) || !target)
        return false;
    std::memcpy(target, data, bytes);
    (*out)->Unlock();
    return true;
}

bool FillIndexBuffer(IDirect3DDevice9* device, const std::vector<uint16_t>& indices,
                     IDirect3DIndexBuffer9** out)
{
    const UINT bytes = UINT(indices.size() * sizeof(uint16_t));
    void* target = nullptr;
    if (FAILED(device->CreateIndexBuffer(bytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, out, nullptr)) ||
        FAILED((*out)->Lock(0, bytes, &target, 0)) || !target)
        return false;
    std::memcpy(target, indices.data(), bytes);
    (*out)->Unlock();
    return true;
}
// The points and 16-bit triangles of a brush's collision, into a convex
// or triangle mesh description (both name them alike).
template <typename Desc>
void DescribeMesh(Desc& desc, const std::vector<xVec3>& points, const std::vector<uint16_t>& triangles)
{
    desc.numVertices = NxU32(points.size());
    desc.numTriangles = NxU32(triangles.size() / 3);
    desc.pointStrideBytes = sizeof(xVec3);
    desc.triangleStrideBytes = 3 * sizeof(uint16_t);
    desc.points = points.data();
    desc.triangles = triangles.data();
}

// The render half of a brush build, before the device: the solid's
// counts, weld ids, draw ranges with their water height, the tangent frames
// and the bounds; with surfaces, each triangle's surface there (looked up
// with the fallback when the material's file does not open), for the
// collision mesh. Sets nonSolid when a group's material is a non-solid tool
// texture.
void FillSolidRanges(const MapBrushRecord& brush, SConvertedBrush& b, CSolid& solid,
                     std::vector<uint16_t>* surfaces, bool& nonSolid)
{
    const int vertexCount = int(b.vertices.size());
    solid.m_nVertices = vertexCount;
    solid.m_nTriangles = b.triangleCount;
    solid.m_WeldIds = b.welds;
    const auto* groups = static_cast<const MapTriangleRecord*>(brush.triangles.data);
    solid.m_nRanges = brush.triangles.count;
    solid.m_Ranges.resize(size_t(brush.triangles.count));
    nonSolid = false;
    int t = 0;
    for (int g = 0; g < brush.triangles.count; ++g)
    {
        const MapTriangleRecord& group = groups[g];
        SDrawRange& range = solid.m_Ranges[size_t(g)];
        nonSolid |= IsNonSolidTool(group.material);
        const bool water = IsWater(group.material);
        solid.m_bWater |= water;
        const uint16_t surface =
            surfaces ? uint16_t(SurfaceIndex(group.material, "engine/dev/tools/noicon")) : 0;
        range.start = 3 * t;
        int low = group.indices.count > 0 ? b.indices[size_t(3 * t)] : 0, high = low;
        for (int k = 0; k < group.indices.count; ++k, ++t)
        {
            if (water)
                solid.m_fWaterHeight = b.vertices[b.indices[size_t(3 * t)]].y;
            for (int c = 0; c < 3; ++c)
            {
                low = std::min(low, int(b.indices[size_t(3 * t + c)]));
                high = std::max(high, int(b.indices[size_t(3 * t + c)]));
            }
            if (surfaces)
                surfaces->push_back(surface);
        }
        range.minVertex = low;
        range.vertexCount = group.indices.count > 0 ? high - low + 1 : 0;
        range.triangleCount = group.indices.count;
    }
    ComputeTangentFrames(b.vertices.data(), b.indices.data(), b.triangleCount, vertexCount);
    solid.ComputeSize(b.vertices.data());
}

// The device half: the managed vertex, colour and index buffers (none
// without a device), then each group's material queued into its range.
void UploadSolid(IDirect3DDevice9* device, CMaterialLoadList* materials, const MapBrushRecord& brush,
                 const SConvertedBrush& b, CSolid& solid, const char* what, int index)
{
    const UINT vertexCount = UINT(b.vertices.size());
    if (device &&
        (!FillVertexBuffer(device, b.vertices.data(), vertexCount * UINT(sizeof(BASEVERTEX)), &solid.m_pVB) ||
         !FillVertexBuffer(device, b.colours.data(), vertexCount * UINT(sizeof(COLORVERTEX)),
                           &solid.m_pColourBuffer) ||
         !FillIndexBuffer(device, b.indices, &solid.m_pIB)))
        LogPrintf(LogLevel::Error, "LoadMap: %s %d: its buffers cannot be made", what, index);
    const auto* groups = static_cast<const MapTriangleRecord*>(brush.triangles.data);
    for (int g = 0; materials && g < brush.triangles.count; ++g)
        materials->AddToLoadList(groups[g].material, &solid.m_Ranges[size_t(g)].material);
}

// The brushes' triangles in index-buffer order, or false (nothing built)
// when the brush has no vertices or no triangles or is refused.
bool ConvertForBuild(const MapBrushRecord& brush, const char* what, int index, EColourRule rule,
                     SConvertedBrush& b)
{
    return brush.vertices.count != 0 && ConvertBrush(brush, what, index, rule, b) && b.triangleCount != 0;
}
} // namespace

bool BuildSolidGeometry(const MapBrushRecord& brush, CMaterialLoadList* materials, IDirect3DDevice9* device,
                        CSolid& solid)
{
    SConvertedBrush b;
    if (!ConvertForBuild(brush, "editor brush", 0, EColourRule::Round, b))
        return false;
    bool nonSolid = false;
    FillSolidRanges(brush, b, solid, nullptr, nonSolid);
    UploadSolid(device, materials, brush, b, solid, "editor brush", 0);
    return true;
}

int CEngine::BuildEditorSolid(const MapBrushRecord& brush)
{
    auto solid = std::make_unique<CSolid>(this);
    if (!BuildSolidGeometry(brush, m_pMaterialLoadList, m_pDevice, *solid))
        return 0;
    const int triangles = solid->m_nTriangles;
    m_Render.m_EditorSolids.push_back(solid.get());
    solid.release()->OnEditorInitialize();
    return triangles;
}

int CEngine::LoadWorldBrush(const MapBrushRecord& brush, int index, std::string& log)
{
    CRenderState& r = m_Render;
    SConvertedBrush b;
    if (!ConvertForBuild(brush, "brush", index, EColourRule::Truncate, b))
        return 0;
    auto solid = std::make_unique<CSolid>(this);
    solid->m_nIndex = index;
    std::vector<uint16_t> surfaces;
    bool nonSolid = false;
    FillSolidRanges(brush, b, *solid, &surfaces, nonSolid);

    // The collision body.
    NxActor* actor = nullptr;
    CPhysics* physics = CPhysics::GetCurrent();
    if (physics && physics->getScene() && physics->getCooking())
    {
        NxPhysicsSDK& sdk = *physics->getPhysicsSDK();
        NxCookingInterface& cooking = *physics->getCooking();
        std::vector<xVec3> points = CollisionPoints(b);
        const std::vector<uint16_t> triangles = CollisionTriangles(b);
        PushOut(points, triangles, sdk.getParameter(NX_SKIN_WIDTH));
        NxActorDesc actorDesc;
        if (solid->m_bWater)
        {
            float surfaceHeight = points.empty() ? 0.0f : points[0].y;
            for (const xVec3& p : points)
                surfaceHeight = std::max(surfaceHeight, p.y);
            char line[64];
            std::snprintf(line, sizeof line, "%f\n", double(surfaceHeight));
            log += line;
            NxConvexMeshDesc desc;
            DescribeMesh(desc, points, triangles);
            desc.flags = NX_CF_16_BIT_INDICES;
            MemoryWriteBuffer cooked;
            bool ok = cooking.NxCookConvexMesh(desc, cooked);
            if (!ok)
            {
                Print("warning : triangles in convex brush failed\n");
                desc.numTriangles = 0;
                desc.triangles = nullptr;
                desc.triangleStrideBytes = 0;
                desc.flags = 0;
                cooked.clear();
                ok = cooking.NxCookConvexMesh(desc, cooked);
            }
            NxConvexMesh* mesh = ok ? sdk.createConvexMesh(MemoryReadBuffer(cooked)) : nullptr;
            if (!mesh)
            {
                char text[64];
                std::snprintf(text, sizeof text, "cooking error :brush _%d\n", index);
                Print(text);
                return b.triangleCount;
            }
            NxConvexShapeDesc shape;
            shape.meshData = mesh;
            shape.shapeFlags |= NX_TRIGGER_ENABLE;
            shape.group = 2;
            shape.userData = &solid->m_fWaterHeight;
            shape.groupsMask = kBrushMask;
            actorDesc.shapes.pushBack(&shape);
            actor = physics->getScene()->createActor(actorDesc);
        }
        else
        {
            NxTriangleMeshDesc desc;
            DescribeMesh(desc, points, triangles);
            desc.flags = NX_MF_16_BIT_INDICES;
            desc.materialIndexStride = sizeof(uint16_t);
            desc.materialIndices = surfaces.data();
            desc.convexEdgeThreshold = 0.001f;
            MemoryWriteBuffer cooked;
            NxTriangleMesh* mesh = cooking.NxCookTriangleMesh(desc, cooked)
                                       ? sdk.createTriangleMesh(MemoryReadBuffer(cooked))
                                       : nullptr;
            if (!mesh)
            {
                char line[64];
                std::snprintf(line, sizeof line, "cooking error _%d\n", index);
                log += line;
                return b.triangleCount;
            }
            if (!nonSolid)
            {
                NxTriangleMeshShapeDesc shape;
                shape.meshData = mesh;
                shape.groupsMask = kBrushMask;
                actorDesc.shapes.pushBack(&shape);
                actor = physics->getScene()->createActor(actorDesc);
            }
        }
    }

    // The device buffers, then the materials: a brush refused above never
    // queued a request or made a buffer.
    UploadSolid(m_pDevice, m_pMaterialLoadList, brush, b, *solid, "brush", index);
    r.m_Solids.push_back(solid.release());
    r.m_BrushActors.push_back(actor);
    return b.triangleCount;
}

CEntityGeometry* CEngine::BuildEntityColours(const MapEntityRecord& record, int recordIndex)
{
    if (record.vertexColors.count <= 0 || !record.vertexColors.data)
        return nullptr;
    auto* colours = new CEntityGeometry();
    colours->m_nVertices = record.vertexColors.count;
    colours->m_pColours = new uint32_t[size_t(record.vertexColors.count)];
    std::memcpy(colours->m_pColours, record.vertexColors.data,
                sizeof(uint32_t) * size_t(record.vertexColors.count));
    colours->m_nId = recordIndex;
    return colours;
}

CEntityGeometry* CEngine::BuildEntityGeometry(const MapEntityRecord& record, int recordIndex)
{
    const auto* brushes = static_cast<const MapBrushRecord*>(record.brushes.data);
    std::vector<SConvertedBrush> built;
    std::vector<const MapBrushRecord*> sources;
    size_t vertexTotal = 0;
    for (int i = 0; brushes && i < record.brushes.count; ++i)
    {
        SConvertedBrush b;
        if (!ConvertForBuild(brushes[i], "entity brush", i, EColourRule::Truncate, b))
            continue;
        if (vertexTotal + b.vertices.size() > 65536)
        {
            LogPrintf(LogLevel::Warning,
                      "LoadMap: entity %d: more than 65536 brush vertices; brush %d and those after it are "
                      "left out",
                      recordIndex, i);
            break;
        }
        vertexTotal += b.vertices.size();
        built.push_back(std::move(b));
        sources.push_back(&brushes[i]);
    }
    if (record.brushes.count > 0)
    {
        if (built.empty())
            return nullptr;
    }
    else
        return BuildEntityColours(record, recordIndex);

    auto* g = new CEntityGeometry();
    g->m_nId = recordIndex;
    int triangles = 0, groups = 0;
    for (size_t i = 0; i < built.size(); ++i)
    {
        triangles += built[i].triangleCount;
        groups += sources[i]->triangles.count;
    }
    g->m_nVertices = int(vertexTotal);
    g->m_nIndices = 3 * triangles;
    g->m_nGroups = groups;
    g->m_nConvexParts = int(built.size());
    g->m_pVertices = new BASEVERTEX[vertexTotal]();
    g->m_pColours = new uint32_t[vertexTotal];
    g->m_pIndices = new uint16_t[size_t(g->m_nIndices)]();
    g->m_pGroups = new EntityGeometryGroup[size_t(groups)]();
    g->m_pConvexParts = new EntityConvexPart[built.size()]();
    int vertexBase = 0, groupBase = 0, indexBase = 0;
    bool first = true;
    for (size_t i = 0; i < built.size(); ++i)
    {
        const SConvertedBrush& b = built[i];
        const MapBrushRecord& source = *sources[i];
        std::copy(b.vertices.begin(), b.vertices.end(), g->m_pVertices + vertexBase);
        std::copy(b.colours.begin(), b.colours.end(), g->m_pColours + vertexBase);
        EntityConvexPart& part = g->m_pConvexParts[i];
        part.pointCount = b.largestWeld + 1;
        part.triangleCount = b.triangleCount;
        part.points = new xVec3[size_t(part.pointCount)];
        const std::vector<xVec3> points = CollisionPoints(b);
        std::copy(points.begin(), points.end(), part.points);
        const std::vector<uint16_t> collision = CollisionTriangles(b);
        part.triangles = new uint16_t[collision.size()];
        std::copy(collision.begin(), collision.end(), part.triangles);
        part.surfaces = new uint16_t[size_t(b.triangleCount)];
        const auto* groupRecords = static_cast<const MapTriangleRecord*>(source.triangles.data);
        int t = 0;
        for (int k = 0; k < source.triangles.count; ++k)
        {
            const MapTriangleRecord& record = groupRecords[k];
            EntityGeometryGroup& group = g->m_pGroups[groupBase + k];
            CopyText(group.material, record.material);
            const uint16_t surface = uint16_t(SurfaceIndex(record.material, "Engine/dev/tools/noicon"));
            group.start = indexBase + 3 * t;
            group.triangleCount = record.indices.count;
            int low = 0, high = 0;
            for (int j = 0; j < record.indices.count; ++j, ++t)
            {
                part.surfaces[t] = surface;
                for (int c = 0; c < 3; ++c)
                {
                    const int index = int(b.indices[size_t(3 * t + c)]) + vertexBase;
                    g->m_pIndices[indexBase + 3 * t + c] = uint16_t(index);
                    low = (j == 0 && c == 0) ? index : std::min(low, index);
                    high = (j == 0 && c == 0) ? index : std::max(high, index);
                }
            }
            group.minVertex = low;
            group.vertexCount = record.indices.count > 0 ? high - low + 1 : 0;
        }
        part.surfaceIndex = b.triangleCount > 0 ? part.surfaces[0] : -1;
        // The bounds cover every brush of the entity.
        for (const BASEVERTEX& v : b.vertices)
        {
            const xVec3 p(v.x, v.y, v.z);
            if (first)
            {
                g->m_vMin = g->m_vMax = p;
                first = false;
            }
            for (int k = 0; k < 3; ++k)
            {
                g->m_vMin[k] = std::min(g->m_vMin[k], p[k]);
                g->m_vMax[k] = std::max(g->m_vMax[k], p[k]);
            }
        }
        vertexBase += int(b.vertices.size());
        groupBase += source.triangles.count;
        indexBase += 3 * b.triangleCount;
    }
    ComputeTangentFrames(g->m_pVertices, g->m_pIndices, g->m_nIndices / 3, g->m_nVertices);
    return g;
}

void CEngine::ReleaseSolids()
{
    CRenderState& r = m_Render;
    CPhysics* physics = CPhysics::GetCurrent();
    // The actors first: a water trigger's user data is its solid's height.
    for (NxActor* actor : r.m_BrushActors)
        if (actor && physics && physics->getScene())
            physics->getScene()->releaseActor(*actor);
    std::vector<NxActor*>().swap(r.m_BrushActors);
    for (CSolid* solid : r.m_Solids)
    {
        solid->ReleaseMaterials(m_pMaterialLoadList);
        delete solid;
    }
    std::vector<CSolid*>().swap(r.m_Solids);
    // Editor solids let go of their editor geometry first.
    for (CSolid* solid : r.m_EditorSolids)
    {
        solid->OnEditorRelease();
        solid->ReleaseMaterials(m_pMaterialLoadList);
        delete solid;
    }
    std::vector<CSolid*>().swap(r.m_EditorSolids);
    r.m_nPolygonCount = 0;
}
