// Flat ground for the module's tests and benchmark, made with the physics
// world directly (map brushes are not solid in this build): a static square
// of triangles, as the world's brushes are, so rays meet it exactly.
#pragma once

#include "CPhysics.h"
#include "NxCooking.h"
#include "NxPhysics.h"
#include "PhysicsStreams.h"
#include "SurfaceProps.h"

// At height, on the named surface, in collision group 0, touching every
// groups mask word 0; null when the mesh cannot be made.
inline NxActor* MakeGround(CPhysics& world, float height, const char* surface, float halfSize)
{
    const NxMaterialIndex material = static_cast<NxMaterialIndex>(FindSurfacePropIndex(surface));
    const xVec3 points[4] = {{-halfSize, height, -halfSize},
                             {halfSize, height, -halfSize},
                             {halfSize, height, halfSize},
                             {-halfSize, height, halfSize}};
    const unsigned short triangles[6] = {0, 2, 1, 0, 3, 2};
    const unsigned short materials[2] = {material, material};
    NxTriangleMeshDesc desc;
    desc.numVertices = 4;
    desc.numTriangles = 2;
    desc.pointStrideBytes = sizeof(xVec3);
    desc.triangleStrideBytes = 3 * sizeof(unsigned short);
    desc.points = points;
    desc.triangles = triangles;
    desc.flags = NX_MF_16_BIT_INDICES;
    desc.materialIndexStride = sizeof(unsigned short);
    desc.materialIndices = materials;
    MemoryWriteBuffer cooked;
    if (!world.getCooking() || !world.getCooking()->NxCookTriangleMesh(desc, cooked))
        return nullptr;
    NxTriangleMeshShapeDesc shape;
    shape.meshData = world.getPhysicsSDK()->createTriangleMesh(MemoryReadBuffer(cooked));
    shape.materialIndex = material;
    shape.groupsMask = NxGroupsMask{0xFFFFFFFFu, 0, 0, 0};
    NxActorDesc actor;
    actor.shapes.pushBack(&shape);
    return world.getScene()->createActor(actor);
}
