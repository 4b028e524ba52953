// Water: hull clipping against exact volumes, Archimedes' lift, floating.
#include <cmath>

#include "physics_test_env.h"

struct WaterTest : PhysicsTest
{
    CPhysicsModel* Cube(float density, float mass)
    {
        char name[32];
        std::snprintf(name, sizeof name, "cube%d", static_cast<int>(density));
        AddSurfaceProp(name, 0, 1, 1, density, "", "");
        return CubeModel(name, 0.5f, mass, name);
    }
};

// A unit cube cut at height h: the submerged volume is the wet slab.
TEST_F(WaterTest, ClippingGivesExactVolumesAndCentroids)
{
    CPhysicsModel* m = Cube(1000, 10);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->m_nHulls, 1);
    EXPECT_NEAR(m->m_pHulls[0].volume, 1.0f, 1e-5f);
    EXPECT_NEAR(m->m_pHulls[0].radius, std::sqrt(0.75f), 1e-5f);
    const struct
    {
        float angle; // about x, radians
        float level; // water height, cube centred at y = 0
        float volume;
        float centroidY;
    } cases[] = {
        {0, -0.25f, 0.25f, -0.375f},
        {0, 0, 0.5f, -0.25f},
        {0, 0.3f, 0.8f, -0.1f},
        {0, 2, 1, 0},
        {0, -2, 0, 0},
        {0.7853982f, 0, 0.5f, -0.2357f},
        {0.4f, 0.1f, 0.6f, -0.1f},
    };
    for (const auto& c : cases)
    {
        const float cs = std::cos(c.angle), sn = std::sin(c.angle);
        const float rows[12] = {1, 0, 0, 0, cs, -sn, 0, sn, cs, 0, 0, 0};
        m->m_CachedPose = xMat34(rows);
        m->ClipHulls(c.level);
        const Hull& h = m->m_pHulls[0];
        SCOPED_TRACE(c.level);
        if (c.volume == 0)
        {
            EXPECT_TRUE(h.dry);
            continue;
        }
        ASSERT_FALSE(h.dry);
        if (c.angle == 0.4f)
        {
            // Tilted: the volume depends on the tilt; check it against the
            // exact prism integral of the rotated cube by sampling.
            int inside = 0, total = 0;
            for (int i = 0; i < 40; ++i)
                for (int j = 0; j < 40; ++j)
                    for (int k = 0; k < 40; ++k, ++total)
                    {
                        const float y = -0.5f + (j + 0.5f) / 40, z = -0.5f + (k + 0.5f) / 40;
                        inside += cs * y - sn * z < c.level;
                    }
            EXPECT_NEAR(h.submergedVolume, float(inside) / total, 0.01f);
            continue;
        }
        EXPECT_NEAR(h.submergedVolume, c.volume, 1e-4f);
        EXPECT_NEAR(h.submergedCentroid.y, c.centroidY, 1e-3f);
        EXPECT_NEAR(h.submergedCentroid.x, 0.0f, 1e-4f);
    }
}

// Wholly under water: lift = water weight of the hull (Archimedes) for a
// body as dense as its surface says.
TEST_F(WaterTest, SubmergedBoxGetsArchimedesLift)
{
    CPhysicsModel* m = Cube(800, 800);
    ASSERT_NE(m, nullptr);
    m->m_pActor->setAngularDamping(0);
    xVec3 p{0, -5, 0};
    m->SetPosition(&p);
    float level = 0;
    SetWaterPass(true);
    Think(1);
    xVec3 v0;
    m->GetLinearVelocity(&v0);
    m->m_pWaterLevel = &level;
    Think(1); // the water pass of this step pushes during the next one
    Think(1);
    xVec3 v1;
    m->GetLinearVelocity(&v1);
    // One step of gravity alone, one with the lift of the whole hull: the
    // water weight of 1 m^3 on 800 kg (drag at these speeds is below 0.1%).
    const float lift = 1000.0f * 9.81f * 1.0f / 800.0f;
    const float accel = (v1.y - v0.y) / float(2 * kStep);
    EXPECT_NEAR(accel, (lift - 2 * 9.81f) / 2, 0.03f);
}

// The lift balances the weight at a draft of density / 1000 of the side;
// the body bobs about that height (the drag is quadratic and weak at low
// speed), so the mean over two periods is compared.
TEST_F(WaterTest, BodyFloatsAtItsDensityDraft)
{
    float level = 1.0f;
    NxActor* water = StaticBox(NxVec3(20, 1, 20), NxVec3(0, 0, 0), NX_TRIGGER_ENABLE, &level, 2);
    world->CreateModel(nullptr, water);
    const float densities[] = {500.0f, 250.0f};
    CPhysicsModel* bodies[2];
    for (int i = 0; i < 2; ++i)
    {
        bodies[i] = Cube(densities[i], densities[i]);
        ASSERT_NE(bodies[i], nullptr);
        xVec3 p{i ? 3.0f : -3.0f, level + 0.5f - densities[i] / 1000.0f + 0.15f, 0};
        bodies[i]->SetPosition(&p);
    }
    SetWaterPass(true);
    Think(90);
    double sum[2] = {0, 0};
    const int steps = 360;
    for (int s = 0; s < steps; ++s)
    {
        Think(1);
        for (int i = 0; i < 2; ++i)
        {
            xMat34 t;
            bodies[i]->GetTransform(&t);
            sum[i] += t.m[10];
        }
    }
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(sum[i] / steps, level + 0.5f - densities[i] / 1000.0f, 0.03f) << densities[i];
}

// A box set spinning in a water trigger, through the world's step with
// the water pass on: it floats at its draft and the water stops its spin.
TEST_F(WaterTest, SpinningBoxFloatsAndStopsSpinning)
{
    float level = 1.0f;
    NxActor* water = StaticBox(NxVec3(20, 1, 20), NxVec3(0, 0, 0), NX_TRIGGER_ENABLE, &level, 2);
    world->CreateModel(nullptr, water);
    // A 0.2 m box of half the water's density: the damping torque grows
    // with the wet volume^(2/3), the inertia with the side^5.
    AddSurfaceProp("float500", 0, 1, 1, 500, "", "");
    CPhysicsModel* box = CubeModel("spinner", 0.1f, 4.0f, "float500");
    ASSERT_NE(box, nullptr);
    box->SetAngularDamping(0); // only the water slows it
    xVec3 p{0, level, 0};
    box->SetPosition(&p);
    xVec3 spin{1.5f, 4.0f, -2.0f};
    box->SetAngularVelocity(&spin);
    SetWaterPass(true);
    Think(2);
    xVec3 w;
    box->GetAngularVelocity(&w);
    const float start = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
    EXPECT_GT(start, 4.0f);
    Think(900); // 10 s
    box->GetAngularVelocity(&w);
    EXPECT_LT(std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z), 0.05f * start);
    xMat34 t;
    box->GetTransform(&t);
    EXPECT_NEAR(t.m[10], level, 0.03f); // afloat at its draft of half its side
    EXPECT_TRUE(std::isfinite(t.m[9]) && std::isfinite(t.m[11]));
    // Without the water pass the same spin is kept.
    SetWaterPass(false);
    box->SetAngularVelocity(&spin);
    Think(90);
    box->GetAngularVelocity(&w);
    EXPECT_GT(std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z), 0.5f * start);
}

// Regression: a hull with a triangle of no area (a sliver along an edge)
// has a flat corner that adds 0 to the volume, not NaN.
TEST_F(WaterTest, FlatCornerAddsNothing)
{
    const NxVec3 p[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, 0, 0}};
    const NxU32 tris[] = {0, 2, 1, 1, 4, 0, 0, 4, 3, 4, 1, 3, 0, 3, 2, 1, 2, 3};
    NxConvexMeshDesc d;
    d.numVertices = 5;
    d.numTriangles = 6;
    d.pointStrideBytes = sizeof(NxVec3);
    d.triangleStrideBytes = 3 * sizeof(NxU32);
    d.points = p;
    d.triangles = tris;
    MemoryWriteBuffer cooked;
    ASSERT_TRUE(world->getCooking()->NxCookConvexMesh(d, cooked));
    MemoryReadBuffer in(cooked);
    NxConvexShapeDesc shape;
    shape.meshData = world->getPhysicsSDK()->createConvexMesh(in);
    ASSERT_NE(shape.meshData, nullptr);
    shape.groupsMask = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0};
    NxBodyDesc body;
    body.mass = 100;
    NxActorDesc a;
    a.body = &body;
    a.shapes.pushBack(&shape);
    auto* m = static_cast<CPhysicsModel*>(world->CreateModel(nullptr, world->getScene()->createActor(a)));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->m_nHulls, 1);
    const Hull& h = m->m_pHulls[0];
    ASSERT_EQ(h.tetrahedronCount, 6);
    int flat = 0;
    for (int k = 0; k < h.tetrahedronCount; ++k)
        flat += h.tetrahedra[k].volume == 0.0f;
    EXPECT_EQ(flat, 1);
    EXPECT_NEAR(h.volume, 1.0f / 6.0f, 1e-5f);
    m->m_CachedPose = xMat34::Identity();
    m->ClipHulls(0.5f);
    EXPECT_TRUE(std::isfinite(h.submergedVolume));
    EXPECT_NEAR(h.submergedVolume, 1.0f / 6.0f - 1.0f / 48.0f, 1e-4f);
}

// Regression: a surface of density 0 gives no lift instead of infinite lift.
TEST_F(WaterTest, ZeroDensityGivesNoLift)
{
    CPhysicsModel* m = Cube(0, 10);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_fBuoyancyDivisor, 0.0f);
    float level = 10;
    xVec3 p{0, 0, 0};
    m->SetPosition(&p);
    SetWaterPass(true);
    for (int i = 0; i < 10; ++i)
    {
        m->m_pWaterLevel = &level;
        Think(1);
    }
    xVec3 v;
    m->GetLinearVelocity(&v);
    EXPECT_TRUE(std::isfinite(v.y));
    EXPECT_LT(v.y, 0.0f);
}

TEST_F(WaterTest, SetBuoyancyRescalesFullHulls)
{
    CPhysicsModel* m = Cube(1000, 100);
    m->SetBuoyancy(10000.0f);
    EXPECT_NEAR(m->m_pHulls[0].volume, 1.0f / 1.0f * 100 / 10000.0f, 1e-6f);
    EXPECT_NEAR(m->m_fHullVolumeSum, 10000.0f / 100, 1e-3f);
    m->SetBuoyancy(0); // refused
    EXPECT_NEAR(m->m_fHullVolumeSum, 100.0f, 1e-3f);
}
