// A scene on the real back end for the layer's tests, and a memory stream.
#pragma once

#include <cstring>
#include <vector>

#include "NxCooking.h"
#include "NxPhysics.h"

// Builds a live physics scene and cooks meshes through memory, so that a test can create actors,
// step them and read the results back in a few lines. The TestWorld constructor makes the SDK, the
// scene and the cooking library; its destructor releases the SDK, so pointers got from a world
// must not be used after it. The mesh helpers cook into a TestStream and load the mesh from that
// same stream, while the box and sphere helpers fill a shape descriptor and hand it to one shared
// creation method.
constexpr float kStep = 1.0f / 90.0f;
constexpr float kG = 9.81f;

// Reads past the end give zeros.
class TestStream : public NxStream
{
  public:
    std::vector<NxU8> bytes;
    // Read position, apart from the append point: storing leaves it alone, so a stream just cooked
    // is read from its start. It is mutable because the read methods are const.
    mutable size_t at = 0;

    NxU8 readByte() const override
    {
        NxU8 v = 0;
        readBuffer(&v, 1);
        return v;
    }
    NxU16 readWord() const override
    {
        NxU16 v = 0;
        readBuffer(&v, 2);
        return v;
    }
    NxU32 readDword() const override
    {
        NxU32 v = 0;
        readBuffer(&v, 4);
        return v;
    }
    NxF32 readFloat() const override
    {
        NxF32 v = 0;
        readBuffer(&v, 4);
        return v;
    }
    NxF64 readDouble() const override
    {
        NxF64 v = 0;
        readBuffer(&v, 8);
        return v;
    }
    void readBuffer(void* out, NxU32 size) const override
    {
        std::memset(out, 0, size);
        // The position can already lie beyond the end, so it is compared before the unsigned
        // subtraction. With 3 bytes stored, a readDword at 0 copies 3, leaves the fourth zero and
        // moves on to 4.
        const size_t n = at < bytes.size() ? std::min<size_t>(size, bytes.size() - at) : 0;
        if (n)
            std::memcpy(out, bytes.data() + at, n);
        at += size;
    }
    NxStream& storeByte(NxU8 b) override { return storeBuffer(&b, 1); }
    NxStream& storeWord(NxU16 w) override { return storeBuffer(&w, 2); }
    NxStream& storeDword(NxU32 d) override { return storeBuffer(&d, 4); }
    NxStream& storeFloat(NxF32 f) override { return storeBuffer(&f, 4); }
    NxStream& storeDouble(NxF64 f) override { return storeBuffer(&f, 8); }
    NxStream& storeBuffer(const void* p, NxU32 n) override
    {
        bytes.insert(bytes.end(), static_cast<const NxU8*>(p), static_cast<const NxU8*>(p) + n);
        return *this;
    }
};

struct TestWorld
{
    NxPhysicsSDK* sdk = nullptr;
    NxScene* scene = nullptr;
    NxCookingInterface* cooking = nullptr;

    TestWorld()
    {
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
        NxSceneDesc d;
        d.gravity = NxVec3(0, -kG, 0);
        d.timeStepMethod = NX_TIMESTEP_VARIABLE;
        d.maxTimestep = 0.0166f;
        d.maxIter = 1;
        scene = sdk->createScene(d);
        cooking = NxGetCookingLib(NX_PHYSICS_SDK_VERSION);
        cooking->NxInitCooking();
    }
    ~TestWorld() { NxReleasePhysicsSDK(sdk); }

    void step(int n = 1, float dt = kStep)
    {
        for (int i = 0; i < n; ++i)
        {
            scene->simulate(dt);
            scene->flushStream();
            // Passing true waits for the step to finish, so poses and reports are ready when step
            // returns.
            scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        }
    }

    NxActor* actor(NxShapeDesc& shape, const NxVec3& pos, float mass)
    {
        NxActorDesc a;
        NxBodyDesc b;
        // A mass of 0 leaves a.body null, which makes the actor static. b lives outside the if
        // because a.body must still point at it in createActor.
        b.mass = mass;
        if (mass > 0)
            a.body = &b;
        a.shapes.pushBack(&shape);
        a.globalPose.t = pos;
        return scene->createActor(a);
    }
    NxActor* box(const NxVec3& half, const NxVec3& pos, float mass, NxU32 shapeFlags = 0)
    {
        NxBoxShapeDesc s;
        s.dimensions = half;
        s.shapeFlags |= shapeFlags;
        return actor(s, pos, mass);
    }
    NxActor* sphere(float r, const NxVec3& pos, float mass)
    {
        NxSphereShapeDesc s;
        s.radius = r;
        return actor(s, pos, mass);
    }
    NxTriangleMesh* mesh(const std::vector<NxVec3>& v, const std::vector<NxU16>& tris,
                         const std::vector<NxU16>& mats)
    {
        NxTriangleMeshDesc d;
        d.numVertices = static_cast<NxU32>(v.size());
        d.numTriangles = static_cast<NxU32>(tris.size() / 3);
        // Strides are in bytes: 12 for three floats, 6 for three 16-bit indices, which the index
        // flag below has to match.
        d.pointStrideBytes = 12;
        d.triangleStrideBytes = 6;
        d.points = v.data();
        d.triangles = tris.data();
        d.flags = NX_MF_16_BIT_INDICES;
        if (!mats.empty())
        {
            d.materialIndexStride = 2;
            d.materialIndices = mats.data();
        }
        TestStream s;
        if (!cooking->NxCookTriangleMesh(d, s))
            return nullptr;
        return sdk->createTriangleMesh(s);
    }
    NxConvexMesh* convex(const std::vector<NxVec3>& points, TestStream* keep = nullptr)
    {
        NxConvexMeshDesc d;
        d.numVertices = static_cast<NxU32>(points.size());
        d.pointStrideBytes = 12;
        d.points = points.data();
        TestStream s;
        if (!cooking->NxCookConvexMesh(d, s))
            return nullptr;
        // Copied before createConvexMesh reads from s, so the copy's read position is still 0.
        if (keep)
            *keep = s;
        return sdk->createConvexMesh(s);
    }
};

inline std::vector<NxVec3> CubePoints(float h)
{
    std::vector<NxVec3> p;
    // Bits 0, 1 and 2 of i pick the signs of x, y and z: i = 5 gives (h, -h, h).
    for (int i = 0; i < 8; ++i)
        p.emplace_back(i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h);
    return p;
}
