// Cooking: turns mesh descriptions into the layer's cooked stream format,
// which NxPhysicsSDK::createConvexMesh / createTriangleMesh read back.
//
// Cooked convex mesh (little-endian, as written through NxStream):
//   u32 magic 'NXCV' (0x5643584E), u32 version (1),
//   u32 vertex count V (4..65535), u32 triangle count T (4..131070),
//   V x 3 f32 hull vertices, T x 3 u32 vertex indices (outward winding),
//   f32 volume, 3 f32 centre of mass, 9 f32 inertia about the centre
//   (rows, density 1), u32 CRC-32 of every byte from the version on,
//   u32 end magic 'NXEN' (0x4E45584E).
// Cooked triangle mesh:
//   u32 magic 'NXTM' (0x4D54584E), u32 version (1), u32 V (1..1<<20),
//   u32 T (1..1<<21), u32 flags (bit 0: per-triangle materials),
//   f32 convex-edge threshold, V x 3 f32, T x 3 u32, [T x u16 materials],
//   u32 CRC-32, u32 end magic 'NXEN'.
// A reader checks the magic, version, every count against its range, every
// index against V, every float for finiteness, the CRC and the end magic.
#pragma once

#include "NxPhysics.h"

enum NxPlatform
{
    PLATFORM_PC,
};

struct NxCookingParams
{
    NxPlatform targetPlatform = PLATFORM_PC;
    NxReal skinWidth = 0.025f;
    bool hintCollisionSpeed = false;
};

class NxSimpleTriangleMesh
{
  public:
    NxU32 numVertices = 0;
    NxU32 numTriangles = 0;
    NxU32 pointStrideBytes = 0;
    NxU32 triangleStrideBytes = 0;
    const void* points = nullptr;
    const void* triangles = nullptr;
    NxU32 flags = 0;
};

// With triangles given they must describe a closed convex hull of the
// points (either winding); without triangles the hull of the points is
// computed.
class NxConvexMeshDesc
{
  public:
    NxU32 numVertices = 0;
    NxU32 numTriangles = 0;
    NxU32 pointStrideBytes = 0;
    NxU32 triangleStrideBytes = 0;
    const void* points = nullptr;
    const void* triangles = nullptr;
    NxU32 flags = 0;
};

class NxTriangleMeshDesc : public NxSimpleTriangleMesh
{
  public:
    NxU32 materialIndexStride = 0;
    const void* materialIndices = nullptr;
    NxHeightFieldAxis heightFieldVerticalAxis = NX_NOT_HEIGHTFIELD;
    NxReal heightFieldVerticalExtent = 0;
    void* pmap = nullptr;
    NxReal convexEdgeThreshold = 0.001f;
};

// Cooking calls fail (false) until NxInitCooking has been called.
class NxCookingInterface
{
  public:
    virtual bool NxSetCookingParams(const NxCookingParams& params);
    virtual const NxCookingParams& NxGetCookingParams();
    virtual bool NxInitCooking(NxUserAllocator* allocator = nullptr,
                               NxUserOutputStream* outputStream = nullptr);
    virtual void NxCloseCooking();
    virtual bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream);
    virtual bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream);
    virtual ~NxCookingInterface() = default;

  private:
    NxCookingParams m_params;
    NxUserOutputStream* m_output = nullptr;
    bool m_initialised = false;
};
