// The map load's terrain step: the map's heights (an 8-bit bitmap, or a
// height file with its own textures and placement) become one square grid
// of vertices with smooth normals, cut into patches of 65 x 65 vertices;
// each patch gets a vertex buffer and a static height-field actor, and
// the six level index buffers and the four textures are made.
//
// The files are outside input (terrain_files.h): one that cannot be
// read as a terrain gives no terrain, with one log line.
#include "heightmap.h"

#include "CPhysics.h"
#include "Diagnostics.h"
#include "GamePaths.h"
#include "NxPhysics.h"
#include "VertexFormats.h"
#include "d3dx9tex.h"
#include "engine.h"
#include "gamepath.h"
#include "logging.h"
#include "map_file.h"
#include "terrain_files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
// BuildTerrainGrid applies this to both height sources before it works out normals, and the
// collision samples are taken from the scaled vertices, so drawing and physics agree. A bitmap
// byte of 255 becomes 204 units high.
constexpr float kHeightScale = 0.8f;   // grid height per height unit
constexpr float kTextureRepeat = 5.0f; // units per texture coordinate
// Must stay the reciprocal of kSamplesPerUnit: Sample multiplies by that one and the shape's
// heightScale multiplies back by this one.
constexpr float kSampleScale = 0.01f;  // height-field units
constexpr float kSamplesPerUnit = 100.0f;
constexpr NxGroupsMask kTerrainMask = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};
constexpr const char* kBitmapTextures[4] = {"engine/dev/xd/masknew.png", "engine/dev/xd/stone1.png",
                                            "engine/dev/xd/mud1.png", "engine/dev/xd/road.png"};

// A texture from a path under the game root; null when empty or missing.
IDirect3DTexture9* LoadTerrainTexture(IDirect3DDevice9* device, const char* relative)
{
    // Map strings may be empty, and that simply leaves the texture slot null, which ReleaseTerrain
    // skips.
    if (!device || !relative || !relative[0])
        return nullptr;
    char path[MakeGlobalDirChars];
    MakeGlobalDirA(path, relative);
    IDirect3DTexture9* texture = nullptr;
    if (!path[0] || FAILED(D3DXCreateTextureFromFileA(device, path, &texture)))
        return nullptr;
    return texture;
}

// The height in hundredths as a height-field sample: 12.345 gives 1234, which the shape reads back
// as 12.34. The range is -327.68 to 327.67 units, so 400 is held at 32767.
int16_t Sample(float y)
{
    // Truncated to whole hundredths; a height beyond the 16-bit range is
    // held at its end (it would wrap round and leave a hole).
    const float scaled = std::trunc(y * kSamplesPerUnit);
    return int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
}
} // namespace

// Needs side * side heights, row by row. Row r runs along x and column c along z, and vertex (r,
// c) is at r * side + c, the indexing that LoadTerrain's patch cutting relies on. Normals are
// summed in the vertices' own nx, ny, nz and brought to unit length at the end.
std::vector<BASEVERTEX> BuildTerrainGrid(const float* heights, int side, float spacing)
{
    const size_t n = size_t(side);
    // The zeroed vertices matter: add() accumulates into their normals.
    std::vector<BASEVERTEX> grid(n * n, BASEVERTEX{});
    for (size_t r = 0; r < n; ++r)
        for (size_t c = 0; c < n; ++c)
        {
            BASEVERTEX& v = grid[r * n + c];
            v.x = float(r) * spacing;
            v.y = heights[r * n + c] * kHeightScale;
            v.z = float(c) * spacing;
            v.u = float(r) * spacing / kTextureRepeat;
            v.v = float(c) * spacing / kTextureRepeat;
        }
    // Adds one triangle's unit normal to its three corners, so a steep, large triangle weighs no
    // more than a flat one. The corner order decides the sign: for flat ground, (0, 0, s) cross
    // (s, 0, s) is (0, s * s, 0), which points up.
    const auto add = [&grid](size_t i0, size_t i1, size_t i2)
    {
        const xVec3 p0(grid[i0].x, grid[i0].y, grid[i0].z);
        xVec3 normal = (xVec3(grid[i1].x, grid[i1].y, grid[i1].z) - p0)
                           .cross(xVec3(grid[i2].x, grid[i2].y, grid[i2].z) - p0);
        if (normal.length() > 0.0f)
            normal.normalize();
        for (size_t i : {i0, i1, i2})
        {
            grid[i].nx += normal.x;
            grid[i].ny += normal.y;
            grid[i].nz += normal.z;
        }
    };
    // Each cell is split along the diagonal from (r, c) to (r + 1, c + 1), so both triangles share
    // vertex i. The bound is written r + 1 < n because n - 1 would wrap round for an unsigned
    // zero.
    for (size_t r = 0; r + 1 < n; ++r)
        for (size_t c = 0; c + 1 < n; ++c)
        {
            const size_t i = r * n + c;
            add(i, i + 1, i + n + 1);
            add(i, i + n + 1, i + n);
        }
    // Done on the whole grid, before it is cut, so that the vertices two patches share have the
    // same normal and the lighting shows no seam.
    for (BASEVERTEX& v : grid)
    {
        xVec3 normal(v.nx, v.ny, v.nz);
        if (normal.length() > 0.0f)
            normal.normalize();
        v.nx = normal.x;
        v.ny = normal.y;
        v.nz = normal.z;
    }
    return grid;
}

// Takes three angles in degrees, about x, y and z, and leaves the translation at zero for the
// caller to set. The order matters: with (90, 0, 90) the y axis goes to z under Rx and stays there
// under Rz, while the reverse order would take it to -x.
xMat34 TerrainRotation(const float* degrees)
{
    // Rotations about the positive axes, Rx applied first: Rz . Ry . Rx.
    const float a = D3DXToRadian(degrees[0]), b = D3DXToRadian(degrees[1]), c = D3DXToRadian(degrees[2]);
    const float rx[9] = {1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)};
    const float ry[9] = {std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b)};
    const float rz[9] = {std::cos(c), -std::sin(c), 0, std::sin(c), std::cos(c), 0, 0, 0, 1};
    // Row-major 3 x 3 product. out must not be l or r, since it is written while they are still
    // being read; hence the separate zy.
    const auto product = [](const float* l, const float* r, float* out)
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out[3 * i + j] = l[3 * i] * r[j] + l[3 * i + 1] * r[3 + j] + l[3 * i + 2] * r[6 + j];
    };
    float zy[9];
    product(rz, ry, zy);
    xMat34 m = xMat34::Identity();
    product(zy, rx, m.m);
    return m;
}

// Releases the old terrain first, so each early return leaves the map without one. Without a
// device the patches still get collision, and without a physics scene they are still made for
// drawing.
void CEngine::LoadTerrain(const MapFile& map)
{
    STerrainState& t = m_Render.m_Terrain;
    // Actors left by an earlier map went with its physics world.
    t.m_Actors.clear();
    t.m_Fields.clear();
    // The two lists were emptied first so that this call cannot release actors and fields that no
    // longer exist; it still frees the patches, index buffers and textures.
    ReleaseTerrain();
    if (m_bEditor)
        return;

    std::vector<float> heights;
    int side = 0;
    xMat34 placement = xMat34::Identity();
    IDirect3DDevice9* const device = m_pDevice;
    std::string why;
    char path[MakeGlobalDirChars];
    // A bitmap takes precedence: when the map names both sources, the height file is not opened.
    if (map.heightmap[0])
    {
        if (!ReadHeightBitmap(OpenGameFileA(MakeGlobalDirA(path, map.heightmap), "rb"), heights, side, why))
        {
            LogPrintf(LogLevel::Warning, "LoadMap: heightmap %s: %s; no terrain", map.heightmap, why.c_str());
            return;
        }
        // A bitmap terrain lies at the origin, unturned: its drawing and
        // culling follow its actors.
        t.m_World = placement;
        for (int i = 0; i < 4; ++i)
            t.m_pTextures[i] = LoadTerrainTexture(device, kBitmapTextures[i]);
    }
    else if (map.terrain.data[0])
    {
        float spacing = 0.0f;
        _basic_fstream file(MakeGlobalDirA(path, map.terrain.data), std::ios::in | std::ios::binary);
        // ReadHeightFile is not called for a file that did not open, so the reason has to be set
        // here.
        if (!file.is_open())
            why = "it cannot be opened";
        if (!file.is_open() || !ReadHeightFile(file, heights, side, spacing, why))
        {
            LogPrintf(LogLevel::Warning, "LoadMap: height file %s: %s; no terrain", map.terrain.data,
                      why.c_str());
            return;
        }
        t.m_fSpacing = spacing;
        t.m_pTextures[0] = LoadTerrainTexture(device, map.terrain.splatmap);
        const auto* layers = static_cast<const char(*)[kMapStringChars]>(map.terrain.textures.data);
        // Slot 0 holds the splatmap and slots 1 to 3 the layers. With two layers, slot 3 keeps the
        // null that ReleaseTerrain left; layers past the third are ignored.
        for (int i = 0; layers && i < 3 && i < map.terrain.textures.count; ++i)
            t.m_pTextures[1 + i] = LoadTerrainTexture(device, layers[i]);
        placement = TerrainRotation(map.terrain.angles);
        placement.setTranslation(xVec3(map.terrain.origin[0], map.terrain.origin[1], map.terrain.origin[2]));
        t.m_World = placement;
    }
    else
        return;
    // The translation goes into the last column, the column-vector form; Direct3D's own row-vector
    // matrices keep it in the last row.
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            t.m_Matrix(UINT(i), UINT(j)) = t.m_World.R(i, j);
        t.m_Matrix(UINT(i), 3) = t.m_World.translation()[i];
        t.m_Matrix(3, UINT(i)) = 0.0f;
    }
    t.m_Matrix(3, 3) = 1.0f;

    const float s = t.m_fSpacing;
    t.m_fScale = float(side) * s;
    const std::vector<BASEVERTEX> grid = BuildTerrainGrid(heights.data(), side, s);
    // The division drops the one extra point: 129 points give 2 patches a side, 1025 give 16.
    const int perSide = side / kHeightmapCells;

    CPhysics* physics = CPhysics::GetCurrent();
    NxScene* scene = physics ? physics->getScene() : nullptr;
    NxPhysicsSDK* sdk = physics ? physics->getPhysicsSDK() : nullptr;
    const int surface = physics ? physics->getMaterialIndex("heightmap") : 0;
    // Scratch space shared by the patches; each pass of the loop overwrites all of it.
    std::vector<BASEVERTEX> patchVertices(kHeightmapPatchVertices);
    std::vector<NxHeightFieldSample> samples(kHeightmapPatchVertices);
    for (int h = 0; h < perSide * perSide; ++h)
    {
        // Patches go row by row: with 2 a side, h = 3 is row 1, column 1.
        const int pr = h / perSide, pc = h % perSide;
        // Neighbours repeat their common edge: grid row 64 is the last row of patch row 0 and the
        // first of patch row 1, so no crack opens. Positions stay relative to the whole grid, not
        // to the patch.
        for (int i = 0; i < HEIGHTMAP_VERTS; ++i)
            for (int j = 0; j < HEIGHTMAP_VERTS; ++j)
                patchVertices[size_t(i * HEIGHTMAP_VERTS + j)] =
                    grid[size_t(kHeightmapCells * pr + i) * size_t(side) + size_t(kHeightmapCells * pc + j)];

        auto patch = std::make_unique<CHeightMap>(&t.m_World);
        const UINT bytes = UINT(kHeightmapPatchVertices * sizeof(BASEVERTEX));
        void* target = nullptr;
        // A failed buffer does not drop the patch; its collision and bounds are still made. The
        // managed pool keeps the contents across a device reset.
        if (device && SUCCEEDED(D3D_CHECK(
                          device->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &patch->vb, nullptr))))
        {
            if (SUCCEEDED(D3D_CHECK(patch->vb->Lock(0, 0, &target, 0))) && target)
            {
                std::memcpy(target, patchVertices.data(), bytes);
                D3D_CHECK(patch->vb->Unlock());
            }
        }

        if (scene && sdk)
        {
            for (int k = 0; k < kHeightmapPatchVertices; ++k)
            {
                NxHeightFieldSample& sample = samples[size_t(k)];
                sample = NxHeightFieldSample{};
                sample.height = Sample(patchVertices[size_t(k)].y);
                // A sample has only seven bits for the material, so the rest goes into the shape's
                // materialIndexHighBits: 200 is split into 72 here and 128 there.
                sample.materialIndex0 = NxU8(surface & 0x7F);
                sample.materialIndex1 = NxU8(surface & 0x7F);
                // Splits the collision cell along the diagonal through this sample, the same one
                // BuildTerrainGrid uses for its normals.
                sample.tessFlag = 1;
            }
            NxHeightFieldDesc field;
            field.nbRows = HEIGHTMAP_VERTS;
            field.nbColumns = HEIGHTMAP_VERTS;
            field.verticalExtent = -1000.0f;
            field.samples = samples.data();
            field.sampleStride = sizeof(NxHeightFieldSample);
            NxHeightField* heightField = sdk->createHeightField(field);
            if (heightField)
            {
                NxHeightFieldShapeDesc shape;
                shape.heightField = heightField;
                shape.heightScale = kSampleScale;
                shape.rowScale = s;
                shape.columnScale = s;
                shape.materialIndexHighBits = NxMaterialIndex(surface & ~0x7F);
                shape.holeMaterial = 0;
                shape.group = 0;
                shape.groupsMask = kTerrainMask;
                NxActorDesc actor;
                actor.shapes.pushBack(&shape);
                actor.globalPose.M.setRowMajor(placement.rotation());
                // A height field starts at its own corner, unlike the vertices, so the actor is
                // moved there: patch (1, 1) at spacing 2 starts at (128, 0, 128) before the
                // placement turns and moves it. Its y is 0 because the samples carry the height.
                const xVec3 at = placement.transformPoint(
                    xVec3(float(kHeightmapCells * pr) * s, 0.0f, float(kHeightmapCells * pc) * s));
                actor.globalPose.t = NxVec3(at.x, at.y, at.z);
                // Recorded before the actor is made, so that ReleaseTerrain frees the field even
                // if createActor fails.
                t.m_Fields.push_back(heightField);
                if (NxActor* made = scene->createActor(actor))
                    t.m_Actors.push_back(made);
                else
                    LogPrintf(LogLevel::Warning, "LoadMap: terrain patch %d has no collision", h);
            }
        }
        patch->ComputeBounds(patchVertices.data());
        // Ownership passes to the list here; ReleaseTerrain deletes the patches.
        t.m_Heightmaps.push_back(patch.release());
    }

    // One set of index buffers serves all patches, as their vertices are laid out alike. 65 x 65
    // is 4225 vertices, well within 16-bit indices.
    for (int l = 0; device && l < kHeightmapLevels; ++l)
    {
        const std::vector<uint16_t> indices = HeightmapLodIndices(l);
        const UINT bytes = UINT(indices.size() * sizeof(uint16_t));
        void* target = nullptr;
        if (FAILED(D3D_CHECK(device->CreateIndexBuffer(bytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                                       &t.m_pLodIndices[l], nullptr))))
            continue;
        if (SUCCEEDED(D3D_CHECK(t.m_pLodIndices[l]->Lock(0, 0, &target, 0))) && target)
        {
            std::memcpy(target, indices.data(), bytes);
            D3D_CHECK(t.m_pLodIndices[l]->Unlock());
        }
    }
}

// Can be called again at once: the lists end up empty and the pointers null. The placement and
// spacing are left as they were.
void CEngine::ReleaseTerrain()
{
    STerrainState& t = m_Render.m_Terrain;
    CPhysics* physics = CPhysics::GetCurrent();
    NxScene* scene = physics ? physics->getScene() : nullptr;
    // Actors go before the height fields because their shapes still refer to them.
    for (NxActor* actor : t.m_Actors)
        if (scene)
            scene->releaseActor(*actor);
    // Swapping with an empty vector also gives back the memory, which clear() would keep.
    std::vector<NxActor*>().swap(t.m_Actors);
    for (NxHeightField* field : t.m_Fields)
        if (physics && physics->getPhysicsSDK())
            physics->getPhysicsSDK()->releaseHeightField(*field);
    std::vector<NxHeightField*>().swap(t.m_Fields);
    for (CHeightMap* patch : t.m_Heightmaps)
        delete patch;
    std::vector<CHeightMap*>().swap(t.m_Heightmaps);
    // Taken by reference so that the null lands in the array itself.
    for (IDirect3DIndexBuffer9*& indices : t.m_pLodIndices)
        if (indices)
        {
            indices->Release();
            indices = nullptr;
        }
    for (IDirect3DTexture9*& texture : t.m_pTextures)
        if (texture)
        {
            texture->Release();
            texture = nullptr;
        }
}
