// Stepping cost of the rigid-body layer.
//  - BM_BoxesOnMeshFloor: steps per second of 200 boxes falling onto and
//    resting on a triangle-mesh floor through the SDK layer (1/90 s steps,
//    contact reports on).
//  - BM_RaycastsAmongBodies: 64 ray casts among 1000 bodies (after a step).
//  - BM_ConvexScene: 1000 dynamic convex bodies on a triangle-mesh floor
//    stepped 600 times, once through CPhysics::Think (bodies from a shape
//    file, contacts collected on every body) and once built and stepped
//    with Bullet's own API (same hull, mass, inertia, friction, damping and
//    sleeping thresholds). Both are built in one process and stepped side
//    by side in alternating chunks of 10 steps; the median of the chunks'
//    paired ratios (goal <= 1.05) is printed at the end, with the ratios of
//    the rounds' summed times.
//
// BENCH_PHYSICS_SIDE=world|raw [BENCH_PHYSICS_STEPS=N] builds and steps one
// side of the convex scene once and nothing else, for a profiler;
// BENCH_PHYSICS_TRACE=1 prints every chunk pair (round, chunk, ms/step of
// each side, ratio, bodies awake on each side) to stderr.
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

// The scene built and stepped through CPhysics::Think.
class CWorldScene
{
  public:
    bool Build()
    {
        static char root[] = "/tmp/bench_physics_XXXXXX";
        static const bool made = mkdtemp(root) != nullptr;
        if (!made)
            return false;
        SetGameRootA(root);
        const std::vector<xVec3> points = BodyPoints();
        const ShapeFilePart part{points.data(), static_cast<int>(points.size()), ""};
        if (!WriteShapeFile("bench_body.phys", kBodyMass, xVec3{0, 0, 0}, &part, 1))
            return false;
        m_world = std::make_unique<CPhysics>();
        if (!m_world->Init())
            return false;
        NxTriangleMeshDesc md;
        md.numVertices = static_cast<NxU32>(m_floor.vertices.size() / 3);
        md.numTriangles = static_cast<NxU32>(m_floor.triangles.size() / 3);
        md.pointStrideBytes = 12;
        md.triangleStrideBytes = 12;
        md.points = m_floor.vertices.data();
        md.triangles = m_floor.triangles.data();
        Bytes cooked;
        m_world->getCooking()->NxCookTriangleMesh(md, cooked);
        NxTriangleMeshShapeDesc floorShape;
        floorShape.meshData = m_world->getPhysicsSDK()->createTriangleMesh(cooked);
        // The world collides shapes whose groups masks share a bit (word 3
        // is the no-collision word), as the map loader and the entities set
        // them.
        floorShape.groupsMask = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0};
        NxActorDesc floorActor;
        floorActor.shapes.pushBack(&floorShape);
        m_world->CreateModel(nullptr, m_world->getScene()->createActor(floorActor));

        char name[] = "bench_body";
        for (int k = 0; k < kBodies; ++k)
        {
            CBasePhysicsModel* m = m_world->CreateModel(nullptr, name, false, false, nullptr);
            if (!m)
                return false;
            float pos[3], rot[9];
            BodyPose(k, pos, rot);
            xVec3 p{pos[0], pos[1], pos[2]};
            m->SetPosition(&p);
            m->SetOrientation(rot);
            const int mask[4] = {-1, -1, -1, 0};
            m->SetGroupsMask(mask);
            m->EnableContactReports(true);
            if (k == 0)
                m_inertia = m->GetActor()->getMassSpaceInertiaTensor();
        }
        return true;
    }
    void Step(int steps)
    {
        for (int s = 0; s < steps; ++s)
            m_world->Think(kStepSeconds, false);
    }
    int Awake() const
    {
        NxScene* scene = m_world->getScene();
        int awake = 0;
        for (NxU32 i = 0; i < scene->getNbActors(); ++i)
            awake += scene->getActors()[i]->isDynamic() && !scene->getActors()[i]->isSleeping();
        return awake;
    }
    long Objects() const { return m_world->getScene()->getNbActors(); }
    // The body's principal inertia as the layer computes it from the hull.
    const NxVec3& Inertia() const { return m_inertia; }
    ~CWorldScene()
    {
        if (m_world)
            m_world->Exit();
    }

  private:
    const FloorMesh m_floor;
    std::unique_ptr<CPhysics> m_world;
    NxVec3 m_inertia{0, 0, 0};
};

// The same scene built and stepped with Bullet's own API.
class CRawScene
{
  public:
    CRawScene()
        : m_dispatcher(&m_configuration), m_world(&m_dispatcher, &m_broadphase, &m_solver, &m_configuration)
    {
    }
    bool Build(const NxVec3& bodyInertia)
    {
        m_world.setGravity(btVector3(0, -9.81f, 0));
        // Bullet multiplies the two bodies' frictions.
        const btScalar friction = std::sqrt(kFriction);

        btIndexedMesh part;
        part.m_numTriangles = static_cast<int>(m_floor.triangles.size() / 3);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(m_floor.triangles.data());
        part.m_triangleIndexStride = 3 * sizeof(int);
        part.m_numVertices = static_cast<int>(m_floor.vertices.size() / 3);
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(m_floor.vertices.data());
        part.m_vertexStride = 3 * sizeof(float);
        m_array.addIndexedMesh(part, PHY_INTEGER);
        m_floorShape = std::make_unique<btBvhTriangleMeshShape>(&m_array, true, true);
        m_floorBody = std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(0, nullptr, m_floorShape.get()));
        m_floorBody->setFriction(friction);
        m_world.addRigidBody(m_floorBody.get());

        const std::vector<xVec3> points = BodyPoints();
        btConvexHullComputer hull;
        const btScalar margin =
            hull.compute(&points[0].x, sizeof(xVec3), static_cast<int>(points.size()), kHullMargin, 0.25f);
        m_shape = std::make_unique<btConvexHullShape>(&hull.vertices[0].x(), hull.vertices.size(),
                                                      sizeof(btVector3));
        m_shape->setMargin(std::max<btScalar>(margin, 0));
        btVector3 inertia(bodyInertia.x, bodyInertia.y, bodyInertia.z);
        if (!(inertia.x() > 0))
            m_shape->calculateLocalInertia(kBodyMass, inertia);

        for (int k = 0; k < kBodies; ++k)
        {
            float pos[3], rot[9];
            BodyPose(k, pos, rot);
            btRigidBody::btRigidBodyConstructionInfo info(kBodyMass, nullptr, m_shape.get(), inertia);
            info.m_startWorldTransform = btTransform(
                btMatrix3x3(rot[0], rot[1], rot[2], rot[3], rot[4], rot[5], rot[6], rot[7], rot[8]),
                btVector3(pos[0], pos[1], pos[2]));
            info.m_friction = friction;
            info.m_restitution = 0;
            // Bullet's damping scales velocity by (1 - d)^step: the same
            // factor as the world's 1 - d * step.
            info.m_angularDamping = 1 - std::pow(1 - kAngularDamping * kStepSeconds, 1 / kStepSeconds);
            info.m_linearSleepingThreshold = kSleepLinear;
            info.m_angularSleepingThreshold = kSleepAngular;
            m_bodies.push_back(std::make_unique<btRigidBody>(info));
            m_world.addRigidBody(m_bodies.back().get());
        }
        return true;
    }
    void Step(int steps)
    {
        for (int s = 0; s < steps; ++s)
            m_world.stepSimulation(kStepSeconds, 0);
    }
    int Awake() const
    {
        int awake = 0;
        for (const auto& b : m_bodies)
            awake += b->isActive();
        return awake;
    }
    long Objects() const { return m_world.getNumCollisionObjects(); }
    ~CRawScene()
    {
        for (auto& b : m_bodies)
            m_world.removeRigidBody(b.get());
        if (m_floorBody)
            m_world.removeRigidBody(m_floorBody.get());
    }

  private:
    const FloorMesh m_floor;
    btDefaultCollisionConfiguration m_configuration;
    btCollisionDispatcher m_dispatcher;
    btDbvtBroadphase m_broadphase;
    btSequentialImpulseConstraintSolver m_solver;
    btDiscreteDynamicsWorld m_world;
    btTriangleIndexVertexArray m_array;
    std::unique_ptr<btBvhTriangleMeshShape> m_floorShape;
    std::unique_ptr<btRigidBody> m_floorBody;
    std::unique_ptr<btConvexHullShape> m_shape;
    std::vector<std::unique_ptr<btRigidBody>> m_bodies;
};

// Rounds: each builds the scene both ways in one process and steps the two
// side by side in alternating chunks of kChunkSteps steps (the order
// alternating from chunk to chunk), so that both sides of a pair are at
// the same point of the scene's life and run within a second of each
// other. A 600-step sample of one side and then the other (the earlier
// form) met the machine in a different state for each side: its ratios
// ran from 0.78 to 1.37 on one binary. Each chunk pair is one ratio; the
// figure is their median, and the ratio of each round's summed times is
// printed beside it. Only the steps are timed.
constexpr int kRounds = 3;
constexpr int kChunkSteps = 10;
bench::SPairedResult g_roundTotals;
int g_awake[2] = {0, 0}; // bodies awake after the last round's steps

void BM_ConvexScene(benchmark::State& state)
{
    long objects = 0;
    for (auto _ : state)
    {
        g_result = {};
        g_roundTotals = {};
        for (int round = 0; round < kRounds; ++round)
        {
            CWorldScene world;
            CRawScene raw;
            if (!world.Build() || !raw.Build(world.Inertia()))
            {
                state.SkipWithError("a side failed");
                return;
            }
            double totals[2] = {0, 0};
            for (int done = 0, chunk = 0; done < g_steps; done += kChunkSteps, ++chunk)
            {
                const int steps = std::min(kChunkSteps, g_steps - done);
                double seconds[2] = {0, 0};
                for (int side : {chunk % 2, 1 - chunk % 2})
                {
                    const double start = bench::WallSeconds();
                    if (side == 0)
                        world.Step(steps);
                    else
                        raw.Step(steps);
                    seconds[side] = bench::WallSeconds() - start;
                }
                g_result.subject.push_back(seconds[0] / steps);
                g_result.baseline.push_back(seconds[1] / steps);
                g_result.ratios.push_back(seconds[0] / seconds[1]);
                totals[0] += seconds[0];
                totals[1] += seconds[1];
                if (std::getenv("BENCH_PHYSICS_TRACE"))
                    std::fprintf(stderr, "trace %d %d %.3f %.3f %.3f %d %d\n", round, chunk,
                                 seconds[0] * 1000 / steps, seconds[1] * 1000 / steps,
                                 seconds[0] / seconds[1], world.Awake(), raw.Awake());
            }
            g_roundTotals.subject.push_back(totals[0]);
            g_roundTotals.baseline.push_back(totals[1]);
            g_roundTotals.ratios.push_back(totals[0] / totals[1]);
            g_awake[0] = world.Awake();
            g_awake[1] = raw.Awake();
            objects = world.Objects();
        }
        state.SetIterationTime(g_roundTotals.MedianSubject() + g_roundTotals.MedianBaseline());
    }
    state.counters["world ms/step"] = g_roundTotals.MedianSubject() * 1000.0 / g_steps;
    state.counters["raw ms/step"] = g_roundTotals.MedianBaseline() * 1000.0 / g_steps;
    state.counters["median paired ratio"] = g_result.MedianRatio();
    state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_ConvexScene)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (const char* side = std::getenv("BENCH_PHYSICS_SIDE"))
    {
        if (const char* steps = std::getenv("BENCH_PHYSICS_STEPS"))
            g_steps = std::max(1, std::atoi(steps));
        // The raw build takes its inertia from the world's hull: a world
        // built and not stepped.
        const bool rawSide = std::strcmp(side, "raw") == 0;
        CWorldScene world;
        if (!world.Build())
            return 1;
        CRawScene raw;
        if (rawSide && !raw.Build(world.Inertia()))
            return 1;
        const double start = bench::WallSeconds();
        if (rawSide)
            raw.Step(g_steps);
        else
            world.Step(g_steps);
        const double seconds = bench::WallSeconds() - start;
        std::printf("%s: %d steps in %.3f s, %d bodies awake\n", side, g_steps, seconds,
                    rawSide ? raw.Awake() : world.Awake());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_result.Valid())
    {
        bench::PrintPaired("convex scene, 1000 bodies x 600 steps, chunks of 10 steps", "CPhysics::Think",
                           "raw Bullet", g_result, 1000.0, "ms/step", "<= 1.05");
        bench::PrintPaired("convex scene, whole rounds", "CPhysics::Think", "raw Bullet", g_roundTotals, 1.0,
                           "s", "<= 1.05");
        std::printf("bodies awake at the end: world %d, raw %d\n", g_awake[0], g_awake[1]);
    }
    return 0;
}
