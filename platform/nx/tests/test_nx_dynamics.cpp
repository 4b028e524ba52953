// Bodies on the real back end: fall, rest, kinematic moves, centre of
// mass, materials and joints.
#include <gtest/gtest.h>

#include <cmath>

#include "nx_test_world.h"

// Steps real bodies and compares where they end up, or how fast they move, with values worked out
// from simple mechanics. Each test builds its own TestWorld, some of them one per case, so no
// state passes between cases. The usual course is to create ground and bodies, let them settle,
// change something, step a known number of times at 1/90 s, then read poses and velocities. The
// tolerances leave room for solver error but are narrow enough to tell the competing outcomes
// apart.
TEST(NxDynamics, FreeFallFollowsTheStepFormula)
{
    TestWorld w;
    NxActor* a = w.sphere(0.5f, NxVec3(0, 100, 0), 1.0f);
    ASSERT_NE(a, nullptr);
    a->setAngularDamping(0);
    const int n = 90;
    w.step(n);
    // Semi-implicit Euler: s = g dt^2 n (n + 1) / 2; within 1.2% of g t^2 / 2.
    const float fallen = 100 - a->getGlobalPosition().y;
    // 90 steps make 1 s, and the sum gives 9.81 x 4095 / 8100 = 4.96 m against 4.905 m for the
    // exact parabola. The ratio is (n + 1) / n, or 1.1% more, which is why the looser check below
    // allows 1.2%.
    EXPECT_NEAR(fallen, kG * kStep * kStep * n * (n + 1) / 2, 1e-3f);
    const float t = n * kStep;
    EXPECT_NEAR(fallen, 0.5f * kG * t * t, 0.012f * 0.5f * kG * t * t);
    EXPECT_NEAR(a->getLinearVelocity().y, -kG * t, 1e-3f);
}

// The three ways MakeGround can build a floor. Each has its top at y = 0, so one set of rest
// heights serves them all.
enum class Ground
{
    Box,
    Mesh,
    Field
};

// Builds a static floor of the chosen kind, reaching 10 m each way from the origin. A failed
// ASSERT here returns from this helper and not from the calling test.
static void MakeGround(TestWorld& w, Ground g)
{
    if (g == Ground::Box)
        ASSERT_NE(w.box(NxVec3(10, 1, 10), NxVec3(0, -1, 0), 0), nullptr);
    else if (g == Ground::Mesh)
    {
        NxTriangleMeshShapeDesc s;
        // The corners run so that both triangles face up: for the first, (0, 0, 20) x (20, 0, 20)
        // points along +y.
        s.meshData = w.mesh({{-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10}}, {0, 1, 2, 0, 2, 3}, {});
        ASSERT_NE(s.meshData, nullptr);
        ASSERT_NE(w.actor(s, NxVec3(), 0), nullptr);
    }
    else
    {
        // Nine samples a side make eight cells, and 8 x 2.5 = 20 m. The actor is therefore placed
        // at -10 in x and z to centre the field, and at y = -1 to bring the sample height of 1.0
        // down to 0.
        std::vector<NxHeightFieldSample> samples(9 * 9);
        for (auto& s : samples)
        {
            s = NxHeightFieldSample{};
            s.height = 100; // 100 x 0.01 = 1.0
            s.materialIndex0 = s.materialIndex1 = 1;
        }
        NxHeightFieldDesc d;
        d.nbRows = d.nbColumns = 9;
        d.samples = samples.data();
        d.sampleStride = sizeof(NxHeightFieldSample);
        NxHeightFieldShapeDesc s;
        s.heightField = w.sdk->createHeightField(d);
        ASSERT_NE(s.heightField, nullptr);
        s.heightScale = 0.01f;
        s.rowScale = s.columnScale = 2.5f;
        ASSERT_NE(w.actor(s, NxVec3(-10, -1, -10), 0), nullptr);
    }
}

TEST(NxDynamics, BodiesRestOnEveryKindOfGround)
{
    for (Ground g : {Ground::Box, Ground::Mesh, Ground::Field})
    {
        TestWorld w;
        MakeGround(w, g);
        // The three bodies stand 3 m apart in x so that they do not touch each other, and each
        // starts a little above its rest height.
        NxActor* box = w.box(NxVec3(0.5f, 0.5f, 0.5f), NxVec3(0, 2, 0), 2.0f);
        NxConvexShapeDesc hull;
        hull.meshData = w.convex(CubePoints(0.25f));
        ASSERT_NE(hull.meshData, nullptr);
        NxActor* cube = w.actor(hull, NxVec3(3, 1.5f, 0), 1.0f);
        NxActor* ball = w.sphere(0.3f, NxVec3(-3, 1, 0), 1.0f);
        ASSERT_TRUE(box && cube && ball);
        // 240 steps are about 2.7 s, enough to drop and settle. At rest the centre height equals
        // the half size or the radius: 0.5, 0.25 and 0.3.
        w.step(240);
        SCOPED_TRACE(static_cast<int>(g));
        EXPECT_NEAR(box->getGlobalPosition().y, 0.5f, 0.02f);
        EXPECT_NEAR(cube->getGlobalPosition().y, 0.25f, 0.02f);
        EXPECT_NEAR(ball->getGlobalPosition().y, 0.3f, 0.02f);
    }
}

// New bodies join the world together before the next step or cast: one
// made, moved, refiltered or released before either is found (or not) as if
// it had been in the world all along, and a released body's slot is reused.
TEST(NxDynamics, ActorsMadeBeforeAStepAreCastAtAndReleasedCleanly)
{
    TestWorld w;
    MakeGround(w, Ground::Box);
    const NxVec3 half(0.5f, 0.5f, 0.5f);
    NxActor* a = w.box(half, NxVec3(0, 2, 0), 1.0f);
    NxActor* b = w.box(half, NxVec3(3, 2, 0), 1.0f);
    NxActor* c = w.box(half, NxVec3(6, 2, 0), 1.0f);
    ASSERT_TRUE(a && b && c);
    // b is moved from x = 3 to x = -3 before any step has run, so the casts below must find it at
    // the new place and nothing at the old one.
    b->setGlobalPosition(NxVec3(-3, 2, 0));
    b->getShapes()[0]->setGroup(1);
    w.scene->releaseActor(*a);
    // d stands above the spot where the released actor was, so a cast at x = 0 that found the old
    // body would not return d.
    NxActor* d = w.box(half, NxVec3(0, 4, 0), 1.0f);
    ASSERT_NE(d, nullptr);
    // Casts straight down at the given x from above all the boxes. Only dynamic shapes count, so
    // an empty column gives null although the static ground lies beneath it.
    auto hitAt = [&](float x) -> NxActor*
    {
        NxRaycastHit hit;
        NxShape* s =
            w.scene->raycastClosestShape(NxRay(NxVec3(x, 10, 0), NxVec3(0, -1, 0)), NX_DYNAMIC_SHAPES, hit);
        return s ? &s->getActor() : nullptr;
    };
    EXPECT_EQ(hitAt(-3), b);
    EXPECT_EQ(hitAt(3), nullptr);
    EXPECT_EQ(hitAt(6), c);
    EXPECT_EQ(hitAt(0), d);
    NxActor* e = w.box(half, NxVec3(9, 2, 0), 1.0f); // made after a cast
    ASSERT_NE(e, nullptr);
    w.step(240);
    // The ground, b, c, d and e: the released actor is no longer counted.
    EXPECT_EQ(w.scene->getNbActors(), 5u);
    for (NxActor* x : {b, c, d, e})
        EXPECT_NEAR(x->getGlobalPosition().y, 0.5f, 0.02f);
    EXPECT_EQ(hitAt(9), e);
}

TEST(NxDynamics, KinematicActorReachesItsTargetExactly)
{
    TestWorld w;
    NxActor* a = w.box(NxVec3(1, 1, 1), NxVec3(0, 0, 0), 3.0f);
    a->raiseBodyFlag(NX_BF_KINEMATIC);
    NxMat34 target(NxMat33::rotation(NxVec3(0, 1, 0), 0.5f), NxVec3(1, 2, 3));
    // The move is only a target until a step runs, so the pose is read after step and not straight
    // away.
    a->moveGlobalPose(target);
    w.step();
    const NxMat34 p = a->getGlobalPose();
    for (int r = 0; r < 3; ++r)
    {
        EXPECT_NEAR(p.t[r], target.t[r], 1e-5f);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p.M.m[r][c], target.M.m[r][c], 1e-5f);
    }
    // The body's velocity is what carries it to the target in a single step: 1 m in 1/90 s is 90
    // m/s along x.
    EXPECT_NEAR(a->getLinearVelocity().x, 1 / kStep, 1e-2f);
    w.step(10); // no gravity on a kinematic body, no drift
    EXPECT_NEAR(a->getGlobalPosition().y, 2.0f, 1e-5f);
}

// A kinematic box driven along the ground pushes a dynamic box ahead of it
// and is not pushed back; a rising kinematic platform lifts what rests on it.
TEST(NxDynamics, KinematicActorMovesOthers)
{
    TestWorld w;
    w.box(NxVec3(20, 0.5f, 20), NxVec3(0, -0.5f, 0), 0);
    // The pusher's front face starts at x = 0.5 and the near face of the pushed box at 1.5, so
    // there is 1 m of free travel before they meet.
    NxActor* pusher = w.box(NxVec3(0.5f, 0.5f, 0.5f), NxVec3(0, 0.5f, 0), 3.0f);
    pusher->raiseBodyFlag(NX_BF_KINEMATIC);
    NxActor* pushed = w.box(NxVec3(0.5f, 0.5f, 0.5f), NxVec3(2, 0.5f, 0), 1.0f);
    NxActor* platform = w.box(NxVec3(1, 0.1f, 1), NxVec3(0, 0.1f, 6), 3.0f);
    platform->raiseBodyFlag(NX_BF_KINEMATIC);
    // The platform's top is at y = 0.2, so a rider of half height 0.3 starts in contact with it at
    // 0.5.
    NxActor* rider = w.box(NxVec3(0.3f, 0.3f, 0.3f), NxVec3(0, 0.5f, 6), 1.0f);
    w.step(20);
    // Read after the settling steps, so that any small sinking into the platform is not counted as
    // part of the lift.
    const float riderStart = rider->getGlobalPosition().y;
    for (int i = 1; i <= 90; ++i)
    {
        // A new target is set before each step. The pusher advances 0.02 m a step to end at 90 x
        // 0.02 = 1.8 m, and the platform rises 0.01 m a step, 0.9 m in all.
        pusher->moveGlobalPosition(NxVec3(0.02f * static_cast<float>(i), 0.5f, 0));
        platform->moveGlobalPosition(NxVec3(0, 0.1f + 0.01f * static_cast<float>(i), 6));
        w.step();
    }
    EXPECT_NEAR(pusher->getGlobalPosition().x, 1.8f, 1e-4f);
    EXPECT_NEAR(pusher->getGlobalPosition().y, 0.5f, 1e-4f);
    // The pushed box has half size 0.5, so touching the face at 2.3 puts its centre at 2.8. The
    // bound of 2.75 leaves 5 cm for overlap.
    EXPECT_GT(pushed->getGlobalPosition().x, 2.75f);        // ahead of the pusher's face at 2.3
    EXPECT_NEAR(pushed->getGlobalPosition().z, 0.0f, 0.1f); // straight ahead
    EXPECT_NEAR(rider->getGlobalPosition().y - riderStart, 0.9f, 0.05f);
}

TEST(NxDynamics, CentreOfMassOffsetKeepsTheActorFrame)
{
    TestWorld w;
    NxActor* a = w.box(NxVec3(0.5f, 0.5f, 0.5f), NxVec3(2, 10, 0), 1.0f);
    // The offset moves the centre of mass within the actor and leaves the actor frame where it
    // was: the frame stays at x = 2 while the centre of mass is at 2.3.
    a->setCMassOffsetLocalPosition(NxVec3(0.3f, 0, 0));
    EXPECT_NEAR(a->getGlobalPosition().x, 2.0f, 1e-6f);
    EXPECT_NEAR(a->getCMassGlobalPosition().x, 2.3f, 1e-6f);
    EXPECT_NEAR(a->getCMassLocalPosition().x, 0.3f, 1e-6f);
    NxActor* s = w.box(NxVec3(1, 1, 1), NxVec3(0, -5, 0), 0);
    // setGlobalPosition places the actor frame, not the centre of mass, so the latter lands at 0 +
    // 0.3.
    a->setGlobalPosition(NxVec3(0, 10, 0));
    EXPECT_NEAR(a->getCMassGlobalPosition().x, 0.3f, 1e-6f);
    (void)s;
    // Spinning about the centre of mass, the actor frame orbits it: the
    // reported pose stays the actor frame, offset by R x (0.3, 0, 0).
    a->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
    // With no gravity, no angular damping and no linear velocity the centre of mass stays still,
    // and the turn is exactly the spin times the time: 2 rad/s x 0.5 s.
    a->setAngularDamping(0);
    a->setLinearVelocity(NxVec3(0, 0, 0));
    a->setAngularVelocity(NxVec3(0, 2, 0));
    w.step(45); // 0.5 s: a turn of 1 radian about y
    const NxMat34 pose = a->getGlobalPose();
    const NxVec3 com = a->getCMassGlobalPosition();
    EXPECT_NEAR(com.x, 0.3f, 1e-3f);
    EXPECT_NEAR(com.z, 0.0f, 1e-3f);
    // The arm from the actor origin to the centre of mass, turned into world space. Taking it away
    // from the centre of mass must give back the reported origin.
    const NxVec3 arm = pose.M * NxVec3(0.3f, 0, 0);
    EXPECT_NEAR(pose.t.x, com.x - arm.x, 1e-4f);
    EXPECT_NEAR(pose.t.z, com.z - arm.z, 1e-4f);
    // For a turn about y the matrix has the cosine at [0][0] and minus the sine at [2][0], so this
    // atan2 recovers the angle.
    EXPECT_NEAR(std::atan2(-pose.M.m[2][0], pose.M.m[0][0]), 1.0f, 0.01f);
    EXPECT_NEAR(pose.t.x, 0.3f - 0.3f * std::cos(1.0f), 2e-3f);
}

// The SDK's damping scales a velocity by 1 - d * step each step, whatever
// the step (Bullet damps as (1 - d')^step: d' follows the step).
TEST(NxDynamics, DampingScalesVelocityByTheStepFactor)
{
    TestWorld w;
    NxActor* a = w.sphere(0.5f, NxVec3(0, 10, 0), 1.0f);
    a->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
    a->setLinearDamping(0.5f);
    a->setAngularDamping(2.0f);
    a->setLinearVelocity(NxVec3(3, 0, 0));
    a->setAngularVelocity(NxVec3(0, 4, 0));
    // The expected values carry over from one step size to the next, because the same body keeps
    // moving through all three. At 1/90 s the linear factor is (1 - 0.5/90)^20 = 0.895, taking 3
    // down to about 2.68.
    float v = 3, spin = 4;
    // The last size, 0.02, is longer than the scene's maxTimestep of 0.0166. The expected factor,
    // 0.99^20 for the linear part, holds if the time is taken whole in each step.
    for (const float dt : {kStep, kStep / 2, 0.02f})
    {
        w.step(20, dt);
        v *= std::pow(1 - 0.5f * dt, 20.0f);
        spin *= std::pow(1 - 2.0f * dt, 20.0f);
        EXPECT_NEAR(a->getLinearVelocity().x, v, 1e-4f * 3) << dt;
        EXPECT_NEAR(a->getAngularVelocity().y, spin, 1e-4f * 4) << dt;
    }
    // A damping set between steps holds from the next one.
    a->setAngularDamping(0);
    w.step(10);
    // The spin is compared with the value reached at the end of the loop, so even one more step of
    // the old damping would show.
    EXPECT_NEAR(a->getAngularVelocity().y, spin, 1e-5f);
}

TEST(NxDynamics, MaterialIndicesComeInCreationOrder)
{
    TestWorld w;
    // A new scene already holds a material at index 0, so the ones created here start at 1.
    EXPECT_EQ(w.scene->getMaterialFromIndex(0)->getMaterialIndex(), 0);
    for (int i = 1; i <= 3; ++i)
    {
        NxMaterialDesc d;
        d.staticFriction = 0.1f * i;
        NxMaterial* m = w.scene->createMaterial(d);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->getMaterialIndex(), i);
    }
    NxMaterialDesc bad;
    // A restitution above 1 would add energy at each bounce, and the descriptor is refused with
    // null.
    bad.restitution = 2;
    EXPECT_EQ(w.scene->createMaterial(bad), nullptr);
}

// A box sliding on the ground slows by mu g, mu combined by the modes.
TEST(NxDynamics, FrictionCombineModes)
{
    // With friction 0.2 and 0.6 the modes give 0.4 for average, 0.2 for min, 0.12 for multiply and
    // 0.6 for max. The last two cases mix modes: max wins over average, and multiply wins over
    // min.
    struct Case
    {
        NxCombineMode a, b;
        float expected;
    } cases[] = {
        {NX_CM_AVERAGE, NX_CM_AVERAGE, 0.4f},    {NX_CM_MIN, NX_CM_MIN, 0.2f},
        {NX_CM_MULTIPLY, NX_CM_MULTIPLY, 0.12f}, {NX_CM_MAX, NX_CM_MAX, 0.6f},
        {NX_CM_AVERAGE, NX_CM_MAX, 0.6f},        {NX_CM_MIN, NX_CM_MULTIPLY, 0.12f},
    };
    for (const Case& c : cases)
    {
        TestWorld w;
        NxMaterialDesc ga, gb;
        ga.dynamicFriction = ga.staticFriction = 0.2f;
        ga.frictionCombineMode = c.a;
        gb.dynamicFriction = gb.staticFriction = 0.6f;
        gb.frictionCombineMode = c.b;
        const NxMaterialIndex ia = w.scene->createMaterial(ga)->getMaterialIndex();
        const NxMaterialIndex ib = w.scene->createMaterial(gb)->getMaterialIndex();
        NxBoxShapeDesc ground;
        ground.dimensions = NxVec3(50, 1, 50);
        ground.materialIndex = ia;
        w.actor(ground, NxVec3(0, -1, 0), 0);
        NxBoxShapeDesc slider;
        slider.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
        slider.materialIndex = ib;
        NxActor* box = w.actor(slider, NxVec3(0, 0.5f, 0), 1.0f);
        // Lets the contact with the ground settle first, so that friction acts from the moment the
        // box is set moving.
        w.step(10);
        box->setLinearVelocity(NxVec3(8, 0, 0));
        w.step(1);
        // Taken one step after the push, so the measured stretch is pure sliding. Even at 0.6 the
        // box loses only about 2 of its 8 m/s in the 30 steps, so it does not stop and flatten the
        // average.
        const float v0 = box->getLinearVelocity().x;
        w.step(30);
        const float decel = (v0 - box->getLinearVelocity().x) / (30 * kStep);
        SCOPED_TRACE(c.expected);
        EXPECT_NEAR(decel, c.expected * kG, 0.1f * c.expected * kG);
    }
}

// On a slope steeper than the dynamic friction allows and gentler than the
// static: a box set down stays, a box sliding keeps speeding up. Both for
// an actor of one shape and for one of two (whose points take the rule by
// their shapes).
TEST(NxDynamics, StaticFrictionHoldsAndDynamicFrictionSlides)
{
    // The tangent of the slope angle is 0.4, between the dynamic friction of 0.2 and the static
    // friction of 0.6, so the outcome depends on which of them is applied.
    const float tilt = std::atan(0.4f);
    const NxVec3 up(-std::sin(tilt), std::cos(tilt), 0), down(-std::cos(tilt), -std::sin(tilt), 0);
    NxMat33 slope;
    // The columns are the slope's own axes: x uphill, y along the surface normal and z level. The
    // negated down vector keeps the frame right-handed.
    slope.setColumn(0, -down);
    slope.setColumn(1, up);
    slope.setColumn(2, NxVec3(0, 0, 1));
    for (bool twoShapes : {false, true})
        for (bool pushed : {false, true})
        {
            TestWorld w;
            // Neither the ground nor the box sets a material index, so both use material 0 and one
            // change sets the friction for the pair.
            NxMaterial* m = w.scene->getMaterialFromIndex(0);
            m->setStaticFriction(0.6f);
            m->setDynamicFriction(0.2f);
            NxBoxShapeDesc groundShape;
            groundShape.dimensions = NxVec3(20, 0.5f, 20);
            NxActorDesc ground;
            ground.shapes.pushBack(&groundShape);
            ground.globalPose.M = slope;
            ASSERT_NE(w.scene->createActor(ground), nullptr);

            NxBoxShapeDesc whole, left, right;
            whole.dimensions = NxVec3(0.25f, 0.25f, 0.25f);
            // Two half-width boxes side by side fill the same 0.5 m cube as the single shape, so
            // the two variants differ in shape count and not in outline.
            left.dimensions = right.dimensions = NxVec3(0.125f, 0.25f, 0.25f);
            left.localPose.t = NxVec3(-0.125f, 0, 0);
            right.localPose.t = NxVec3(0.125f, 0, 0);
            NxBodyDesc body;
            body.mass = 1;
            body.angularDamping = 0;
            NxActorDesc box;
            box.body = &body;
            if (twoShapes)
            {
                box.shapes.pushBack(&left);
                box.shapes.pushBack(&right);
            }
            else
                box.shapes.pushBack(&whole);
            box.globalPose.M = slope;
            // 0.5 m of ground half thickness plus 0.25 m of box half size, measured along the
            // normal, so the box starts just touching.
            box.globalPose.t = up * 0.75f;
            NxActor* a = w.scene->createActor(box);
            ASSERT_NE(a, nullptr);
            if (pushed)
                a->setLinearVelocity(down * 2.0f);
            const NxVec3 start = a->getGlobalPosition();
            w.step(90);
            SCOPED_TRACE(testing::Message() << (twoShapes ? "two shapes" : "one shape") << (pushed ? ", pushed" : ""));
            // Distance moved along the slope. It decides the case of the box set down, while the
            // pushed box is judged by speed: g (sin - 0.2 cos) is about 1.8 m/s2, so it gains
            // speed where static friction would have slowed it.
            const float along = (a->getGlobalPosition() - start).dot(down);
            if (pushed)
                EXPECT_GT(a->getLinearVelocity().dot(down), 3.0f); // about 2 + 1.8 m/s after 1 s
            else
                EXPECT_LT(std::fabs(along), 0.02f);
        }
}

// Counts joint breaks and remembers the last joint by address. Returning true lets the SDK release
// the broken joint, so the pointer is fit for comparing but not for use after the callback.
struct BreakCounter : NxUserNotify
{
    int breaks = 0;
    NxJoint* last = nullptr;
    bool onJointBreak(NxReal, NxJoint& j) override
    {
        ++breaks;
        last = &j;
        return true;
    }
    void onWake(NxActor**, NxU32) override {}
    void onSleep(NxActor**, NxU32) override {}
};

TEST(NxDynamics, JointsBreakAtTheirForceLimitAndNotBelow)
{
    const float mass = 2.0f;
    // The load weighs 2 x 9.81 = 19.6 N. A factor of 0.6 sets a limit of 11.8 N, which the weight
    // exceeds; 1.5 sets 29.4 N, which holds.
    for (bool revolute : {false, true})
        for (float factor : {0.6f, 1.5f})
        {
            TestWorld w;
            BreakCounter notify;
            w.scene->setUserNotify(&notify);
            NxActor* anchor = w.box(NxVec3(0.2f, 0.2f, 0.2f), NxVec3(0, 5, 0), 0);
            NxActor* load = w.box(NxVec3(0.2f, 0.2f, 0.2f), NxVec3(0, 4, 0), mass);
            NxFixedJointDesc fixed;
            NxRevoluteJointDesc hinge;
            // Both descriptors live for the whole case, and d refers to the one in use, so the
            // shared fields below are written once for either joint kind.
            NxJointDesc& d = revolute ? static_cast<NxJointDesc&>(hinge) : fixed;
            // The load hangs 1 m below the anchor, so (0, 1, 0) in its frame and the origin of the
            // anchor's frame are the same world point.
            hinge.localAnchor[0] = NxVec3(0, 1, 0);
            hinge.localAnchor[1] = NxVec3(0, 0, 0);
            d.actor[0] = load;
            d.actor[1] = anchor;
            d.maxForce = d.maxTorque = factor * mass * kG;
            NxJoint* j = w.scene->createJoint(d);
            ASSERT_NE(j, nullptr);
            w.step(30);
            SCOPED_TRACE(factor);
            if (factor < 1)
            {
                EXPECT_EQ(notify.breaks, 1);
                EXPECT_EQ(notify.last, j);
                // 30 steps of free fall cover about 0.56 m, from 4 to roughly 3.44, so a load let
                // go early is below 3.5.
                EXPECT_LT(load->getGlobalPosition().y, 3.5f);
            }
            else
            {
                EXPECT_EQ(notify.breaks, 0);
                EXPECT_EQ(j->getState(), NX_JS_SIMULATING);
                EXPECT_NEAR(load->getGlobalPosition().y, 4.0f, 0.02f);
            }
        }
}

// A pendulum on a hinge about z swings down from horizontal; a limit of
// +-0.5 rad stops it there.
TEST(NxDynamics, RevoluteJointTurnsAboutItsAxisWithinLimits)
{
    for (bool limited : {false, true})
    {
        TestWorld w;
        NxActor* anchor = w.box(NxVec3(0.1f, 0.1f, 0.1f), NxVec3(0, 5, 0), 0);
        NxActor* bob = w.box(NxVec3(0.1f, 0.1f, 0.1f), NxVec3(1, 5, 0), 1.0f);
        NxRevoluteJointDesc d;
        d.actor[0] = bob;
        d.actor[1] = anchor;
        // From the bob at x = 1 this reaches back to the anchor's centre, so both local anchors
        // meet at (0, 5, 0) and the joint starts without error.
        d.localAnchor[0] = NxVec3(-1, 0, 0);
        d.localAnchor[1] = NxVec3(0, 0, 0);
        d.localAxis[0] = d.localAxis[1] = NxVec3(0, 0, 1);
        // Both normals point along x at the start, so the horizontal position is angle 0 and the
        // limits are measured from there.
        d.localNormal[0] = d.localNormal[1] = NxVec3(1, 0, 0);
        if (limited)
        {
            d.flags = NX_RJF_LIMIT_ENABLED;
            d.limit.low.value = -0.5f;
            d.limit.high.value = 0.5f;
        }
        ASSERT_NE(w.scene->createJoint(d), nullptr);
        // The limited bob gets 120 steps to come to rest against its stop; the free one is caught
        // after 40, while still on its way down.
        w.step(limited ? 120 : 40); // free: near the bottom of the first swing
        const NxVec3 p = bob->getGlobalPosition();
        SCOPED_TRACE(limited);
        EXPECT_NEAR((p - NxVec3(0, 5, 0)).magnitude(), 1.0f, 0.02f); // stays on the circle
        EXPECT_NEAR(p.z, 0.0f, 1e-3f);                               // in the plane of the axis
        // The angle is measured below the horizontal. Held at 0.5 rad, the bob is near (0.88,
        // 4.52), well above the 4.3 that the free one has to pass.
        if (limited)
            EXPECT_NEAR(std::atan2(-(p.y - 5), p.x), 0.5f, 0.06f);
        else
            EXPECT_LT(p.y, 4.3f);
    }
}
