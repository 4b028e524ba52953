// Simulation steps per second of a scene of 200 boxes falling onto and
// resting on a triangle-mesh floor (1/90 s steps, contact reports on).
#include "NxCooking.h"
#include "NxPhysics.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{

class Bytes : public NxStream
{
  public:
    std::vector<NxU8> data;
    mutable size_t at = 0;
    NxU8 readByte() const override
    {
        NxU8 v;
        readBuffer(&v, 1);
        return v;
    }
    NxU16 readWord() const override
    {
        NxU16 v;
        readBuffer(&v, 2);
        return v;
    }
    NxU32 readDword() const override
    {
        NxU32 v;
        readBuffer(&v, 4);
        return v;
    }
    NxF32 readFloat() const override
    {
        NxF32 v;
        readBuffer(&v, 4);
        return v;
    }
    NxF64 readDouble() const override
    {
        NxF64 v;
        readBuffer(&v, 8);
        return v;
    }
    void readBuffer(void* out, NxU32 n) const override
    {
        std::memset(out, 0, n);
        if (at + n <= data.size())
            std::memcpy(out, data.data() + at, n);
        at += n;
    }
    NxStream& storeByte(NxU8 b) override { return storeBuffer(&b, 1); }
    NxStream& storeWord(NxU16 w) override { return storeBuffer(&w, 2); }
    NxStream& storeDword(NxU32 d) override { return storeBuffer(&d, 4); }
    NxStream& storeFloat(NxF32 f) override { return storeBuffer(&f, 4); }
    NxStream& storeDouble(NxF64 f) override { return storeBuffer(&f, 8); }
    NxStream& storeBuffer(const void* p, NxU32 n) override
    {
        data.insert(data.end(), static_cast<const NxU8*>(p), static_cast<const NxU8*>(p) + n);
        return *this;
    }
};

class CountContacts : public NxUserContactReport
{
  public:
    long points = 0;
    void onContactNotify(NxContactPair& pair, NxU32) override
    {
        NxContactStreamIterator it(pair.stream);
        while (it.goNextPair())
            while (it.goNextPatch())
                while (it.goNextPoint())
                    ++points;
    }
};

void BM_BoxesOnMeshFloor(benchmark::State& state)
{
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    NxSceneDesc sd;
    sd.gravity = NxVec3(0, -9.81f, 0);
    sd.timeStepMethod = NX_TIMESTEP_VARIABLE;
    sd.maxIter = 1;
    NxScene* scene = sdk->createScene(sd);
    CountContacts contacts;
    scene->setUserContactReport(&contacts);
    scene->setActorGroupPairFlags(0, 0, 0x8E);

    // A 40 x 40 m floor of 32 x 32 cells, two triangles each.
    const int n = 32;
    std::vector<NxVec3> v;
    std::vector<NxU16> t;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            v.emplace_back(-20 + 40.0f * i / n, 0, -20 + 40.0f * j / n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            const NxU16 a = NxU16(i * (n + 1) + j), b = NxU16(a + 1), c = NxU16(a + n + 1), d = NxU16(c + 1);
            t.insert(t.end(), {a, b, d, a, d, c});
        }
    NxCookingInterface* cooking = NxGetCookingLib(NX_PHYSICS_SDK_VERSION);
    cooking->NxInitCooking();
    NxTriangleMeshDesc md;
    md.numVertices = NxU32(v.size());
    md.numTriangles = NxU32(t.size() / 3);
    md.pointStrideBytes = 12;
    md.triangleStrideBytes = 6;
    md.points = v.data();
    md.triangles = t.data();
    md.flags = NX_MF_16_BIT_INDICES;
    Bytes cooked;
    cooking->NxCookTriangleMesh(md, cooked);
    NxTriangleMeshShapeDesc floor;
    floor.meshData = sdk->createTriangleMesh(cooked);
    NxActorDesc fa;
    fa.shapes.pushBack(&floor);
    scene->createActor(fa);

    for (int k = 0; k < 200; ++k)
    {
        NxBoxShapeDesc box;
        box.dimensions = NxVec3(0.4f, 0.4f, 0.4f);
        box.shapeFlags |= NX_SF_POINT_CONTACT_FORCE;
        NxBodyDesc body;
        body.mass = 10;
        NxActorDesc a;
        a.body = &body;
        a.shapes.pushBack(&box);
        a.globalPose.t =
            NxVec3(-9 + 2.0f * (k % 10), 0.5f + 1.0f * (k / 100), -19 + 2.0f * ((k / 10) % 10) * 2);
        scene->createActor(a);
    }
    for (auto _ : state)
    {
        scene->simulate(1.0f / 90.0f);
        scene->flushStream();
        scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    state.counters["steps/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["contacts/step"] = double(contacts.points) / double(state.iterations());
    NxReleasePhysicsSDK(sdk);
}
BENCHMARK(BM_BoxesOnMeshFloor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
