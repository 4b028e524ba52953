// Stepping cost of the rigid-body layer.
//  - BM_BoxesOnMeshFloor: steps per second of 200 boxes falling onto and
//    resting on a triangle-mesh floor through the SDK layer (1/90 s steps,
//    contact reports on).
//  - BM_RaycastsAmongBodies: 64 ray casts among 1000 bodies (after a step).
//  - BM_ConvexScene: 1000 dynamic convex bodies on a triangle-mesh floor
//    stepped 600 times, once through CPhysics::Think (bodies from a shape
//    file, contacts collected on every body) and once built and stepped
//    with Bullet's own API (same hull, mass, inertia, friction, damping and
//    sleeping thresholds), in alternating pairs in one process. The median
//    of the pairs' ratios (goal <= 1.05) is printed at the end.
//
// BENCH_PHYSICS_SIDE=world|raw [BENCH_PHYSICS_STEPS=N] builds and steps one
// side of the convex scene once and nothing else, for a profiler.
#include "CBasePhysicsModel.h"
#include "CPhysics.h"
#include "NxCooking.h"
#include "NxPhysics.h"
#include "ShapeFile.h"
#include "gamepath.h"
#include "paired_runs.h"

#include <LinearMath/btConvexHullComputer.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// Ray casts among many bodies: 1000 boxes at rest on a floor (a 40 x 40 m
// box), 64 rays cast down across the field an iteration, as a frame's
// wheels and sight lines cast them; with argument 1 a scene step before
// them (what makes the bodies' bounds change between casts), with 0 none.
void BM_RaycastsAmongBodies(benchmark::State& state)
{
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    NxSceneDesc sd;
    sd.gravity = NxVec3(0, -9.81f, 0);
    sd.timeStepMethod = NX_TIMESTEP_VARIABLE;
    sd.maxIter = 1;
    NxScene* scene = sdk->createScene(sd);
    NxBoxShapeDesc floor;
    floor.dimensions = NxVec3(20, 0.5f, 20);
    NxActorDesc fa;
    fa.shapes.pushBack(&floor);
    fa.globalPose.t = NxVec3(0, -0.5f, 0);
    scene->createActor(fa);
    for (int k = 0; k < 1000; ++k)
    {
        NxBoxShapeDesc box;
        box.dimensions = NxVec3(0.3f, 0.3f, 0.3f);
        NxBodyDesc body;
        body.mass = 10;
        NxActorDesc a;
        a.body = &body;
        a.shapes.pushBack(&box);
        a.globalPose.t = NxVec3(-19 + 1.2f * float(k % 32), 0.31f, -19 + 1.2f * float(k / 32));
        scene->createActor(a);
    }
    const auto step = [&]
    {
        scene->simulate(1.0f / 90.0f);
        scene->flushStream();
        scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    };
    for (int i = 0; i < 200; ++i)
        step();
    long hits = 0, rays = 0;
    for (auto _ : state)
    {
        if (state.range(0))
            step();
        for (int r = 0; r < 64; ++r)
        {
            NxRaycastHit hit;
            const NxRay ray(NxVec3(-19.5f + 0.61f * float(r), 5, -19.5f + 0.37f * float(r)),
                            NxVec3(0, -1, 0));
            hits += scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit, ~0u, 10) != nullptr;
            ++rays;
        }
    }
    state.counters["hits/ray"] = double(hits) / double(rays);
    NxReleasePhysicsSDK(sdk);
}
BENCHMARK(BM_RaycastsAmongBodies)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The convex scene shared by both builds: a floor of kCells x kCells cells
// (two triangles each) and kBodies bodies in two layers above it.
constexpr int kBodies = 1000;
constexpr int kSteps = 600;
constexpr int kPairs = 6;
constexpr int kCells = 48;
constexpr float kFloorHalf = 24.0f;
constexpr float kBodyMass = 10.0f;
constexpr float kStepSeconds = 1.0f / 90.0f;
constexpr btScalar kHullMargin = 0.04f; // as the layer cooks its hulls
constexpr btScalar kSleepLinear = 0.15f, kSleepAngular = 0.14f;
// What the world gives its bodies: the default material's static friction
// (bodies at rest on the floor), no restitution, and the SDK's default
// angular damping (a velocity factor of 1 - d * step each step).
constexpr btScalar kFriction = 1.1f;
constexpr btScalar kAngularDamping = 0.05f;

int g_steps = kSteps;
bench::SPairedResult g_result;

struct FloorMesh
{
    std::vector<float> vertices; // x y z
    std::vector<int> triangles;
    FloorMesh()
    {
        for (int i = 0; i <= kCells; ++i)
            for (int j = 0; j <= kCells; ++j)
            {
                // A gentle wave, so that the floor is not one plane.
                const float x = -kFloorHalf + 2 * kFloorHalf * i / kCells;
                const float z = -kFloorHalf + 2 * kFloorHalf * j / kCells;
                vertices.insert(vertices.end(), {x, 0.1f * std::sin(0.3f * x) * std::cos(0.3f * z), z});
            }
        for (int i = 0; i < kCells; ++i)
            for (int j = 0; j < kCells; ++j)
            {
                const int a = i * (kCells + 1) + j, b = a + 1, c = a + kCells + 1, d = c + 1;
                triangles.insert(triangles.end(), {a, b, d, a, d, c});
            }
    }
};

// A rounded box: the corners of a cube and the centres of its faces pushed
// out (14 points, centred, symmetric, so its mass frame is its own).
std::vector<xVec3> BodyPoints()
{
    std::vector<xVec3> p;
    const float h = 0.35f, f = 0.5f;
    for (int i = 0; i < 8; ++i)
        p.push_back(xVec3{i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
    for (int axis = 0; axis < 3; ++axis)
        for (float s : {-f, f})
        {
            xVec3 q{0, 0, 0};
            (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = s;
            p.push_back(q);
        }
    return p;
}

// Body k's position and rotation (rows of a 3x3 matrix).
void BodyPose(int k, float pos[3], float rot[9])
{
    const int layer = k / 500, i = k % 25, j = (k % 500) / 25;
    pos[0] = -18.0f + 1.5f * static_cast<float>(i);
    pos[1] = 1.0f + 1.3f * static_cast<float>(layer);
    pos[2] = -15.0f + 1.5f * static_cast<float>(j);
    const btQuaternion q(btVector3(1, 0, 1).normalized(), 0.3f * static_cast<float>((k % 7) - 3) / 3);
    const btMatrix3x3 m(q);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rot[r * 3 + c] = m[r][c];
}

// The body's principal inertia as the layer computes it from the hull.
NxVec3 g_bodyInertia(0, 0, 0);

double RunThroughWorld(long& objects)
{
    static char root[] = "/tmp/bench_physics_XXXXXX";
    static const bool made = mkdtemp(root) != nullptr;
    if (!made)
        return 0;
    SetGameRootA(root);
    const std::vector<xVec3> points = BodyPoints();
    const ShapeFilePart part{points.data(), static_cast<int>(points.size()), ""};
    if (!WriteShapeFile("bench_body.phys", kBodyMass, xVec3{0, 0, 0}, &part, 1))
        return 0;

    CPhysics world;
    if (!world.Init())
        return 0;
    const FloorMesh floor;
    NxTriangleMeshDesc md;
    md.numVertices = static_cast<NxU32>(floor.vertices.size() / 3);
    md.numTriangles = static_cast<NxU32>(floor.triangles.size() / 3);
    md.pointStrideBytes = 12;
    md.triangleStrideBytes = 12;
    md.points = floor.vertices.data();
    md.triangles = floor.triangles.data();
    Bytes cooked;
    world.getCooking()->NxCookTriangleMesh(md, cooked);
    NxTriangleMeshShapeDesc floorShape;
    floorShape.meshData = world.getPhysicsSDK()->createTriangleMesh(cooked);
    // The world collides shapes whose groups masks share a bit (word 3 is
    // the no-collision word), as the map loader and the entities set them.
    floorShape.groupsMask = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0};
    NxActorDesc floorActor;
    floorActor.shapes.pushBack(&floorShape);
    world.CreateModel(nullptr, world.getScene()->createActor(floorActor));

    char name[] = "bench_body";
    for (int k = 0; k < kBodies; ++k)
    {
        CBasePhysicsModel* m = world.CreateModel(nullptr, name, false, false, nullptr);
        if (!m)
            return 0;
        float pos[3], rot[9];
        BodyPose(k, pos, rot);
        xVec3 p{pos[0], pos[1], pos[2]};
        m->SetPosition(&p);
        m->SetOrientation(rot);
        const int mask[4] = {-1, -1, -1, 0};
        m->SetGroupsMask(mask);
        m->EnableContactReports(true);
        if (k == 0)
            g_bodyInertia = m->GetActor()->getMassSpaceInertiaTensor();
    }
    const double start = bench::WallSeconds();
    for (int s = 0; s < g_steps; ++s)
        world.Think(kStepSeconds, false);
    const double seconds = bench::WallSeconds() - start;
    objects = world.getScene()->getNbActors();
    world.Exit();
    return seconds;
}

double RunRawBullet(long& objects)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.81f, 0));
    // Bullet multiplies the two bodies' frictions.
    const btScalar friction = std::sqrt(kFriction);

    FloorMesh floor;
    btIndexedMesh part;
    part.m_numTriangles = static_cast<int>(floor.triangles.size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(floor.triangles.data());
    part.m_triangleIndexStride = 3 * sizeof(int);
    part.m_numVertices = static_cast<int>(floor.vertices.size() / 3);
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(floor.vertices.data());
    part.m_vertexStride = 3 * sizeof(float);
    btTriangleIndexVertexArray array;
    array.addIndexedMesh(part, PHY_INTEGER);
    btBvhTriangleMeshShape floorShape(&array, true, true);
    btRigidBody floorBody(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, &floorShape));
    floorBody.setFriction(friction);
    world.addRigidBody(&floorBody);

    const std::vector<xVec3> points = BodyPoints();
    btConvexHullComputer hull;
    const btScalar margin =
        hull.compute(&points[0].x, sizeof(xVec3), static_cast<int>(points.size()), kHullMargin, 0.25f);
    btConvexHullShape shape(&hull.vertices[0].x(), hull.vertices.size(), sizeof(btVector3));
    shape.setMargin(std::max<btScalar>(margin, 0));
    btVector3 inertia(g_bodyInertia.x, g_bodyInertia.y, g_bodyInertia.z);
    if (!(inertia.x() > 0))
        shape.calculateLocalInertia(kBodyMass, inertia);

    std::vector<std::unique_ptr<btRigidBody>> rigid;
    for (int k = 0; k < kBodies; ++k)
    {
        float pos[3], rot[9];
        BodyPose(k, pos, rot);
        btRigidBody::btRigidBodyConstructionInfo info(kBodyMass, nullptr, &shape, inertia);
        info.m_startWorldTransform =
            btTransform(btMatrix3x3(rot[0], rot[1], rot[2], rot[3], rot[4], rot[5], rot[6], rot[7], rot[8]),
                        btVector3(pos[0], pos[1], pos[2]));
        info.m_friction = friction;
        info.m_restitution = 0;
        // Bullet's damping scales velocity by (1 - d)^step: the same factor
        // as the world's 1 - d * step.
        info.m_angularDamping = 1 - std::pow(1 - kAngularDamping * kStepSeconds, 1 / kStepSeconds);
        info.m_linearSleepingThreshold = kSleepLinear;
        info.m_angularSleepingThreshold = kSleepAngular;
        rigid.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(rigid.back().get());
    }
    const double start = bench::WallSeconds();
    for (int s = 0; s < g_steps; ++s)
        world.stepSimulation(kStepSeconds, 0);
    const double seconds = bench::WallSeconds() - start;
    objects = world.getNumCollisionObjects();
    for (auto& b : rigid)
        world.removeRigidBody(b.get());
    world.removeRigidBody(&floorBody);
    return seconds;
}

// Pairs of runs, each building and stepping the scene once through
// CPhysics::Think and once with Bullet's own API; only the steps are
// timed. The first pair runs the world first (the raw build takes its
// body inertia from it).
void BM_ConvexScene(benchmark::State& state)
{
    long objects[2] = {0, 0};
    bench::RunPairedIteration(
        state, kPairs, [&] { return RunThroughWorld(objects[0]); }, [&] { return RunRawBullet(objects[1]); },
        g_result, "world ms/step", "raw ms/step", 1000.0 / kSteps);
    state.counters["objects"] = static_cast<double>(objects[0]);
}
BENCHMARK(BM_ConvexScene)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (const char* side = std::getenv("BENCH_PHYSICS_SIDE"))
    {
        if (const char* steps = std::getenv("BENCH_PHYSICS_STEPS"))
            g_steps = std::max(1, std::atoi(steps));
        long objects = 0;
        double seconds = 0;
        if (std::strcmp(side, "raw") == 0)
        {
            // The raw build takes its inertia from the world's hull: a world
            // built and not stepped.
            const int steps = g_steps;
            g_steps = 0;
            RunThroughWorld(objects);
            g_steps = steps;
            seconds = RunRawBullet(objects);
        }
        else
            seconds = RunThroughWorld(objects);
        std::printf("%s: %d steps in %.3f s\n", side, g_steps, seconds);
        return seconds > 0 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_result.Valid())
        bench::PrintPaired("convex scene, 1000 bodies x 600 steps", "CPhysics::Think", "raw Bullet", g_result,
                           1.0, "s", "<= 1.05");
    return 0;
}
