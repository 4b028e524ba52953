// Brush geometry cooked at map load into a model's actor: triangle meshes
// for static brushes, convex hulls for dynamic ones.
#include <memory>
#include <vector>

#include "EntityGeometry.h"
#include "PhysicsStreams.h"
#include "SurfaceProps.h"
#include "physics_model.h"

// Turns the convex parts of a brush entity into one physics actor with a shape for each part that
// cooks. The geometry is flattened into part records, each part is cooked into a memory stream and
// read back as an SDK mesh, and the scene then creates the actor from all shapes at once. Static
// brushes keep their triangles with a surface per triangle, while dynamic ones become convex
// meshes with one surface per part and a density taken from the surface table. The world's scene
// and cooking interface must therefore exist first, and the surfaces must be loaded.
bool CPhysicsModel::CreateFromGeometry(CBaseEntity* owner, IEntityGeometry* geometry, bool dynamic)
{
    // Only the engine's own geometry carries convex parts.
    const auto* brushes = dynamic_cast<const CEntityGeometry*>(geometry);
    if (!brushes || !brushes->m_pConvexParts || brushes->m_nConvexParts <= 0)
        return false;
    std::vector<BrushPart> parts;
    for (int i = 0; i < brushes->m_nConvexParts; ++i)
    {
        const EntityConvexPart& part = brushes->m_pConvexParts[i];
        parts.push_back(BrushPart{part.points, part.triangles, part.surfaces, part.pointCount,
                                  part.triangleCount, part.surfaceIndex});
    }
    return CreateFromParts(owner, parts.data(), int(parts.size()), brushes->m_nId, dynamic);
}

namespace
{
// Tries the part's own triangles first, then its points alone. Null means that both failed, and
// the caller leaves the part out.
NxConvexMesh* CookConvex(NxPhysicsSDK& sdk, NxCookingInterface& cooking, const BrushPart& part)
{
    NxConvexMeshDesc desc;
    desc.numVertices = static_cast<NxU32>(part.vertexCount);
    desc.numTriangles = static_cast<NxU32>(part.triangleCount);
    desc.pointStrideBytes = sizeof(xVec3);
    // Three 16-bit indices make 6 bytes per triangle, so 12 triangles span 72 bytes. The index
    // flag below must agree with this width.
    desc.triangleStrideBytes = 3 * sizeof(unsigned short);
    desc.points = part.points;
    desc.triangles = part.indices;
    desc.flags = NX_CF_16_BIT_INDICES;
    MemoryWriteBuffer cooked;
    if (!cooking.NxCookConvexMesh(desc, cooked))
    {
        CPhysics::Print("warning : triangles in convex entity failed\n");
        // Count, pointer, stride and flag are reset together so that the descriptor no longer
        // refers to any index data.
        desc.numTriangles = 0;
        desc.triangles = nullptr;
        desc.triangleStrideBytes = 0;
        desc.flags = 0;
        // Stores append, so bytes left by the failed attempt would otherwise precede the new mesh.
        cooked.clear();
        if (!cooking.NxCookConvexMesh(desc, cooked))
        {
            CPhysics::Print("cooking convex brush failed\n");
            return nullptr;
        }
    }
    return sdk.createConvexMesh(MemoryReadBuffer(cooked));
}

NxTriangleMesh* CookTriangles(NxPhysicsSDK& sdk, NxCookingInterface& cooking, const BrushPart& part)
{
    NxTriangleMeshDesc desc;
    desc.numVertices = static_cast<NxU32>(part.vertexCount);
    desc.numTriangles = static_cast<NxU32>(part.triangleCount);
    desc.pointStrideBytes = sizeof(xVec3);
    desc.triangleStrideBytes = 3 * sizeof(unsigned short);
    desc.points = part.points;
    desc.triangles = part.indices;
    desc.flags = NX_MF_16_BIT_INDICES;
    // Each triangle names its own material. Surface ids are material indices, so they pass
    // unconverted.
    desc.materialIndexStride = sizeof(unsigned short);
    desc.materialIndices = part.triangleSurfaces;
    desc.heightFieldVerticalAxis = NX_NOT_HEIGHTFIELD;
    desc.heightFieldVerticalExtent = 0;
    desc.convexEdgeThreshold = 0.001f;
    MemoryWriteBuffer cooked;
    if (!cooking.NxCookTriangleMesh(desc, cooked))
        return nullptr;
    return sdk.createTriangleMesh(MemoryReadBuffer(cooked));
}
} // namespace

bool CPhysicsModel::CreateFromParts(CBaseEntity* owner, const BrushPart* parts, int partCount, int geometryId,
                                    bool dynamic)
{
    m_bStatic = !dynamic;
    CPhysics* world = CPhysics::GetCurrent();
    if (!world || !world->getScene() || !world->getCooking() || !parts || partCount <= 0)
        return false;
    NxPhysicsSDK& sdk = *world->getPhysicsSDK();
    NxCookingInterface& cooking = *world->getCooking();
    NxActorDesc actorDesc;
    NxBodyDesc bodyDesc; // mass 0: the SDK weighs the shapes by the density
    // The actor descriptor holds raw pointers to these, so they must live until createActor
    // returns. Separate allocations keep their addresses fixed while the vector grows.
    std::vector<std::unique_ptr<NxShapeDesc>> shapes;
    if (!dynamic)
    {
        for (int i = 0; i < partCount; ++i)
            if (NxTriangleMesh* mesh = CookTriangles(sdk, cooking, parts[i]))
            {
                auto shape = std::make_unique<NxTriangleMeshShapeDesc>();
                shape->meshData = mesh;
                actorDesc.shapes.pushBack(shape.get());
                shapes.push_back(std::move(shape));
            }
        actorDesc.density = 1.0f;
    }
    else
    {
        // The body is what makes the actor dynamic; the static branch leaves it unset.
        actorDesc.body = &bodyDesc;
        float densitySum = 0;
        for (int i = 0; i < partCount; ++i)
        {
            NxConvexMesh* mesh = CookConvex(sdk, cooking, parts[i]);
            if (!mesh)
                continue;
            auto shape = std::make_unique<NxConvexShapeDesc>();
            shape->meshData = mesh;
            shape->materialIndex = static_cast<NxMaterialIndex>(parts[i].surfaceId);
            shape->mass = 0;
            if (const SURFACEPROP* surface = FindSurfacePropById(parts[i].surfaceId))
                densitySum += surface->density;
            actorDesc.shapes.pushBack(shape.get());
            shapes.push_back(std::move(shape));
        }
        // A plain mean, not weighted by volume: two parts of density 1000 and 500 give 750
        // whatever their sizes.
        actorDesc.density = densitySum / static_cast<float>(partCount);
    }
    m_pActor = world->getScene()->createActor(actorDesc);
    if (!m_pActor)
    {
        char id[32];
        std::snprintf(id, sizeof id, "%d\n", geometryId);
        world->getErrorStream().reportError(NXE_INVALID_OPERATION, id, "a", 0);
        CPhysics::Print("id %d : creating world entity failed\n", geometryId);
        return false;
    }
    m_pOwner = owner;
    std::snprintf(m_szName, sizeof m_szName, "solid");
    // Leads from an actor the SDK reports back to its model.
    m_pActor->userData = this;
    if (dynamic)
        BuildHulls();
    return true;
}
