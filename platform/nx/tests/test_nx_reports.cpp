// Contact, trigger and ray-cast results and the collision filters.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "nx_test_world.h"

// Listens to what a step reports about contacts and triggers, casts rays into the scene, and
// checks the answers against known geometry. The recorders and callbacks are installed on a scene
// before stepping and filled during the step; the test clears and reads them between steps.
// Further tests set group flags, group masks and per-contact callbacks and judge them by whether a
// box rests on the ground or falls through it. Because sleeping bodies may stop reporting, several
// tests wake their bodies before the step that is examined.
struct ContactLog : NxUserContactReport
{
    std::vector<NxU32> events;
    std::vector<float> forces; // summed point forces per report
    std::vector<NxVec3> normals;
    void onContactNotify(NxContactPair& pair, NxU32 ev) override
    {
        events.push_back(ev);
        float sum = 0;
        // The stream is walked from pair to patch to point, and each inner loop has to run out
        // before the outer one moves on. Normals belong to a patch, forces to a point.
        NxContactStreamIterator it(pair.stream);
        while (it.goNextPair())
            while (it.goNextPatch())
                while (it.goNextPoint())
                {
                    sum += it.getPointNormalForce();
                    normals.push_back(it.getPatchNormal());
                }
        // Added once per report, even if there were no points, so forces[i] always belongs to
        // events[i].
        forces.push_back(sum);
    }
};

TEST(NxReports, RestingContactReportsWeightOnEveryStep)
{
    TestWorld w;
    ContactLog log;
    w.scene->setUserContactReport(&log);
    // The actors here are left in group 0, so setting the flags for group 0 against itself covers
    // the pair.
    w.scene->setActorGroupPairFlags(0, 0, 0x8E);
    const float mass = 2.0f;
    w.box(NxVec3(10, 1, 10), NxVec3(0, -1, 0), 0);
    // The box starts exactly on the ground's top at y = 0, so touching begins at once. The shape
    // flag is what makes the point forces available to the log.
    NxActor* box = w.box(NxVec3(0.5f, 0.5f, 0.5f), NxVec3(0, 0.5f, 0), mass, NX_SF_POINT_CONTACT_FORCE);
    w.step(30);
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events[0],
              static_cast<NxU32>(NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH | NX_NOTIFY_FORCES));
    for (size_t i = 1; i < log.events.size(); ++i)
        EXPECT_FALSE(log.events[i] & (NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH)) << i;
    // Drops the settling phase, whose forces may differ from the plain weight, so that the next 40
    // entries stand for steady rest.
    log.events.clear();
    log.forces.clear();
    const int steps = 40;
    for (int i = 0; i < steps; ++i)
    {
        // Woken before each step so that it cannot fall asleep and leave gaps: the check below
        // wants exactly one report per step.
        box->wakeUp();
        w.step();
    }
    ASSERT_EQ(log.events.size(), static_cast<size_t>(steps));
    for (size_t i = 0; i < log.events.size(); ++i)
    {
        EXPECT_TRUE(log.events[i] & NX_NOTIFY_ON_TOUCH);
        EXPECT_FALSE(log.events[i] & NX_NOTIFY_ON_START_TOUCH);
        // The point forces must add up to the weight, 2 x 9.81 = 19.6 N, to within 5%, however
        // many points share the load.
        EXPECT_NEAR(log.forces[i], mass * kG, 0.05f * mass * kG);
    }
    // Lift it off: one end-touch report, then nothing.
    log.events.clear();
    box->setGlobalPosition(NxVec3(0, 5, 0));
    // Two steps, so that a repeated end report in the second would be counted. From y = 5 the box
    // is still far above the ground.
    w.step(2);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0], static_cast<NxU32>(NX_NOTIFY_ON_END_TOUCH));
}

TEST(NxReports, PointForcesNeedTheShapeFlag)
{
    TestWorld w;
    ContactLog log;
    w.scene->setUserContactReport(&log);
    w.scene->setActorGroupPairFlags(0, 0, 0x8E);
    w.box(NxVec3(10, 1, 10), NxVec3(0, -1, 0), 0);
    w.box(NxVec3(0.5f, 0.5f, 0.5f), NxVec3(0, 0.5f, 0), 1.0f);
    w.step(5);
    ASSERT_FALSE(log.forces.empty());
    // Without the flag on either shape the points and normals are still there, but the summed
    // force is exactly zero.
    EXPECT_EQ(log.forces.back(), 0.0f);
    ASSERT_FALSE(log.normals.empty());
    // The sign of the normal depends on which actor comes first in the pair, so only its size
    // along y is checked.
    EXPECT_NEAR(std::fabs(log.normals.back().y), 1.0f, 1e-4f);
}

// Keeps the trigger states in the order they arrive, so that the test can check the sequence as
// well as the counts.
struct TriggerLog : NxUserTriggerReport
{
    std::vector<NxTriggerFlag> status;
    void onTrigger(NxShape&, NxShape&, NxTriggerFlag s) override { status.push_back(s); }
};

TEST(NxReports, TriggerEnterStayLeave)
{
    TestWorld w;
    TriggerLog log;
    w.scene->setUserTriggerReport(&log);
    // The trigger fills y from 0 to 2. The ball of radius 0.2 enters once its centre is below 2.2
    // and has left when it is below -0.2.
    w.box(NxVec3(5, 1, 5), NxVec3(0, 1, 0), 0, NX_TRIGGER_ENABLE);
    NxActor* ball = w.sphere(0.2f, NxVec3(0, 4, 0), 1.0f);
    // The starting speed takes the ball through in time: in 1 s it falls about 6 + 4.9 m, and it
    // spends roughly 22 steps inside, far more than the 5 asked for.
    ball->setLinearVelocity(NxVec3(0, -6, 0));
    w.step(90);
    ASSERT_GE(log.status.size(), 3u);
    EXPECT_EQ(log.status.front(), NX_TRIGGER_ON_ENTER);
    EXPECT_EQ(log.status.back(), NX_TRIGGER_ON_LEAVE);
    int enter = 0, stay = 0, leave = 0;
    // The nested conditional yields one of the three counters itself, not a copy, so the increment
    // lands on the matching one.
    for (NxTriggerFlag s : log.status)
        (s == NX_TRIGGER_ON_ENTER ? enter : s == NX_TRIGGER_ON_STAY ? stay : leave)++;
    EXPECT_EQ(enter, 1);
    EXPECT_EQ(leave, 1);
    // One enter and one leave, at the front and the back, mean that everything between them must
    // be a stay.
    EXPECT_EQ(stay, static_cast<int>(log.status.size()) - 2);
    EXPECT_GE(stay, 5);
    EXPECT_LT(ball->getGlobalPosition().y, -1.0f); // no response: it fell through
}

TEST(NxReports, GroupsMaskRuleTable)
{
    TestWorld w;
    const NxGroupsMask all = {~0u, ~0u, ~0u, ~0u};
    const NxGroupsMask zero = {0, 0, 0, 0};
    // Defaults (OR, OR, AND, false, constants 0): pass iff the masks share no bit.
    EXPECT_TRUE(w.scene->filterGroupsMasks(zero, zero));
    EXPECT_FALSE(w.scene->filterGroupsMasks({1, 0, 0, 0}, {1, 0, 0, 0}));
    // AND with all ones leaves each mask as it is, the last AND compares the two, and true asks
    // for a non-zero result: a pair now passes when the masks share a bit. 3 and 1 share bit 0 and
    // pass; 2 and 1 share none.
    w.scene->setFilterOps(NX_FILTEROP_AND, NX_FILTEROP_AND, NX_FILTEROP_AND);
    w.scene->setFilterBool(true);
    w.scene->setFilterConstant0(all);
    w.scene->setFilterConstant1(all);
    struct Case
    {
        NxGroupsMask a, b;
        bool pass;
    } cases[] = {
        {{3, 0, 0, 0}, {1, 0, 0, 0}, true},          {{2, 0, 0, 0}, {1, 0, 0, 0}, false},
        {{0, 0, 0, 0}, {~0u, ~0u, ~0u, ~0u}, false}, {{~0u, ~0u, ~0u, 0}, {66, 0, 0, 4}, true},
        {{0, 0, 0, 8}, {0, 0, 0, 8}, true},          {{0, 0, 1, 0}, {0, 0, 2, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w.scene->filterGroupsMasks(c.a, c.b), c.pass);
    // OR with zero again leaves the masks as they are. The swapped AND then sets words 0 and 1 of
    // one mask against words 2 and 3 of the other, so bit 0 of word 0 meets bit 0 of word 2 but
    // not the same bit of word 0. The filter bool is still true from above.
    w.scene->setFilterOps(NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_SWAP_AND);
    w.scene->setFilterConstant0(zero);
    w.scene->setFilterConstant1(zero);
    EXPECT_TRUE(w.scene->filterGroupsMasks({1, 0, 0, 0}, {0, 0, 1, 0}));
    EXPECT_FALSE(w.scene->filterGroupsMasks({1, 0, 0, 0}, {1, 0, 0, 0}));
}

// The scene's groups-mask rule made "collide when the masks share a bit".
static void SharedBitsCollide(TestWorld& w)
{
    // Overrides the default rule, under which shared bits keep a pair apart. Tests that call this
    // give both sides a common bit when they want contact.
    w.scene->setFilterOps(NX_FILTEROP_AND, NX_FILTEROP_AND, NX_FILTEROP_AND);
    w.scene->setFilterBool(true);
    w.scene->setFilterConstant0({~0u, ~0u, ~0u, ~0u});
    w.scene->setFilterConstant1({~0u, ~0u, ~0u, ~0u});
}

// Creates a box with the given filter data. The mass picks the size as well as the kind: 0 gives a
// static slab 20 m wide and 2 m thick, anything above 0 a dynamic cube of side 1.
static NxActor* Masked(TestWorld& w, const NxVec3& pos, float mass, NxGroupsMask mask, NxCollisionGroup group)
{
    NxBoxShapeDesc s;
    s.dimensions = mass > 0 ? NxVec3(0.5f, 0.5f, 0.5f) : NxVec3(10, 1, 10);
    s.groupsMask = mask;
    s.group = group;
    return w.actor(s, pos, mass);
}

TEST(NxReports, FiltersDecideWhatCollides)
{
    struct Case
    {
        NxGroupsMask ground, body;
        NxCollisionGroup groundGroup, bodyGroup;
        bool disableGroups;
        // Whether the body is expected to stay on the ground. The cases are: masks that share a
        // bit, masks that do not, a disabled group pair, and a group outside the disabled pair.
        bool rests;
    } cases[] = {
        {{1, 0, 0, 0}, {1, 0, 0, 0}, 0, 0, false, true},
        {{1, 0, 0, 0}, {2, 0, 0, 0}, 0, 0, false, false},
        {{1, 0, 0, 0}, {1, 0, 0, 0}, 3, 5, true, false},
        {{1, 0, 0, 0}, {1, 0, 0, 0}, 3, 6, true, true},
    };
    for (const Case& c : cases)
    {
        TestWorld w;
        SharedBitsCollide(w);
        if (c.disableGroups)
            w.scene->setGroupCollisionFlag(3, 5, false);
        // Set as (3, 5) and read back as (5, 3): the flag belongs to the pair in either order.
        EXPECT_EQ(w.scene->getGroupCollisionFlag(5, 3), !c.disableGroups);
        Masked(w, NxVec3(0, -1, 0), 0, c.ground, c.groundGroup);
        NxActor* b = Masked(w, NxVec3(0, 1, 0), 1, c.body, c.bodyGroup);
        w.step(90);
        // A body that rests has its centre at 0.5; one that is let through has fallen almost 5 m
        // from y = 1 by now. The threshold of 0.4 tells the two apart.
        EXPECT_EQ(b->getGlobalPosition().y > 0.4f, c.rests);
    }
}

// A pair of bodies is filtered when the broadphase finds it: a change of
// what filters them after that (on a body already resting on the ground)
// takes effect at the next step.
TEST(NxReports, FilterChangesReachPairsAlreadyTouching)
{
    const struct
    {
        const char* what;
        // A plain function pointer is enough, as the lambdas capture nothing and get what they
        // change through their arguments.
        void (*change)(NxScene&, NxActor&);
    } cases[] = {
        {"groups mask",
         [](NxScene&, NxActor& b) {
             // The ground keeps mask 1, so a body mask of 2 leaves no shared bit and the pair
             // stops passing.
             b.getShapes()[0]->setGroupsMask({2, 0, 0, 0});
         }},
        {"group pair",
         [](NxScene& s, NxActor& b)
         {
             // The ground stays in group 0. Moving the body to group 5 changes nothing by itself;
             // turning off the pair (0, 5) is what separates them.
             b.getShapes()[0]->setGroup(5);
             s.setGroupCollisionFlag(0, 5, false);
         }},
        {"scene rule", [](NxScene& s, NxActor&) { s.setFilterBool(false); }},
        {"actor flag", [](NxScene&, NxActor& b) { b.raiseActorFlag(NX_AF_DISABLE_COLLISION); }},
        {"shape flag",
         [](NxScene&, NxActor& b) { b.getShapes()[0]->setFlag(NX_SF_DISABLE_COLLISION, true); }},
    };
    for (const auto& c : cases)
    {
        TestWorld w;
        SharedBitsCollide(w);
        Masked(w, NxVec3(0, -1, 0), 0, {1, 0, 0, 0}, 0);
        NxActor* b = Masked(w, NxVec3(0, 0.5f, 0), 1, {1, 0, 0, 0}, 0);
        w.step(60);
        // Shows that the body really was resting before the change; otherwise falling afterwards
        // would prove nothing.
        ASSERT_GT(b->getGlobalPosition().y, 0.4f) << c.what;
        c.change(*w.scene, *b);
        // After 60 steps at rest the body may be asleep, and a sleeping body would not start to
        // fall.
        b->wakeUp();
        w.step(60);
        // 60 steps of free fall are about 2.2 m, from 0.5 down to -1.7, so -1 is passed with room
        // to spare.
        EXPECT_LT(b->getGlobalPosition().y, -1.0f) << c.what << ": it falls through";
    }
}

// Shapes made from one convex mesh share its collision hull: a contact
// still names the shapes, and the child of a compound, that touched.
TEST(NxReports, ContactsNameTheShapesThatTouched)
{
    TestWorld w;
    struct ShapeLog : NxUserContactReport
    {
        std::vector<std::pair<NxActor*, NxShape*>> touched; // the ground's partner and its shape
        NxActor* ground = nullptr;
        void onContactNotify(NxContactPair& pair, NxU32) override
        {
            NxContactStreamIterator it(pair.stream);
            // Either side of the pair can be the ground, so both are looked at and the one that is
            // not the ground is recorded with the shape reported for that same side.
            while (it.goNextPair())
                for (int side = 0; side < 2; ++side)
                    if (pair.actors[side] != ground)
                        touched.emplace_back(pair.actors[side], it.getShape(static_cast<NxU32>(side)));
        }
    } log;
    w.scene->setUserContactReport(&log);
    w.scene->setActorGroupPairFlags(0, 0, NX_NOTIFY_ON_TOUCH);
    log.ground = w.box(NxVec3(10, 1, 10), NxVec3(0, -1, 0), 0);
    NxConvexMesh* cube = w.convex(CubePoints(0.25f));
    ASSERT_NE(cube, nullptr);
    // Two single-shape actors of the one mesh, and a dumbbell of two of its
    // shapes, one above the other: only the lower one touches.
    NxConvexShapeDesc single;
    single.meshData = cube;
    NxActor* left = w.actor(single, NxVec3(-3, 0.25f, 0), 1);
    NxActor* right = w.actor(single, NxVec3(3, 0.25f, 0), 1);
    // With the actor at y = 1 the lower cube is centred at 0.25 and just touches the ground, while
    // the upper one is at 1.75.
    NxConvexShapeDesc lower, upper;
    lower.meshData = upper.meshData = cube;
    lower.localPose.t = NxVec3(0, -0.75f, 0);
    upper.localPose.t = NxVec3(0, 0.75f, 0);
    NxActorDesc desc;
    NxBodyDesc body;
    body.mass = 2;
    desc.body = &body;
    // The upper shape is added first, so the touching one has index 1. A report that simply named
    // the actor's first shape would fail the check below.
    desc.shapes.pushBack(&upper);
    desc.shapes.pushBack(&lower);
    desc.globalPose.t = NxVec3(0, 1.0f, 0);
    NxActor* dumbbell = w.scene->createActor(desc);
    ASSERT_NE(dumbbell, nullptr);
    w.step(30);
    // The settling reports are thrown away and the bodies woken, so the log holds what one known
    // step reported.
    log.touched.clear();
    for (NxActor* a : {left, right, dumbbell})
        a->wakeUp();
    w.step();
    std::set<NxActor*> seen;
    for (const auto& [actor, shape] : log.touched)
    {
        seen.insert(actor);
        // The shape has to belong to the actor named on its side, which matters here because all
        // three actors use the same mesh.
        EXPECT_EQ(&shape->getActor(), actor);
        if (actor == dumbbell)
        {
            EXPECT_EQ(shape, dumbbell->getShapes()[1]) << "the lower shape touches";
        }
    }
    // A set, since an actor may be logged more than once in a step. It also fails if one of the
    // three was not reported at all.
    EXPECT_EQ(seen, (std::set<NxActor*>{left, right, dumbbell}));
}

// A pile of compound actors made of spheres: each report's shape pairs are
// distinct, each names a shape of the pair's first actor, then one of its
// second, and every point lies on the two shapes of its own pair, also
// when an actor pair's manifolds lie apart among the others'.
TEST(NxReports, CompoundContactsKeepEachPointWithItsShapePair)
{
    TestWorld w;
    struct PairCheck : NxUserContactReport
    {
        // The checks run inside a callback, so failures are added up in faults and tested once at
        // the end. The other counters show that there was enough to check.
        int reports = 0, pairs = 0, points = 0, faults = 0;
        static bool OnSphere(NxShape* shape, const NxVec3& p)
        {
            NxSphereShape* sphere = shape->isSphere();
            // Shapes that are not spheres, here the ground box, pass without a check. For spheres
            // the point must lie within the radius plus 5 cm of the centre, which leaves room for
            // overlap and contact margin.
            return !sphere || (p - shape->getGlobalPosition()).magnitude() < sphere->getRadius() + 0.05f;
        }
        void onContactNotify(NxContactPair& pair, NxU32) override
        {
            ++reports;
            std::set<std::pair<NxShape*, NxShape*>> seen;
            NxContactStreamIterator it(pair.stream);
            while (it.goNextPair())
            {
                ++pairs;
                NxShape* s0 = it.getShape(0);
                NxShape* s1 = it.getShape(1);
                // insert gives false in second when the same shape pair was already seen in this
                // report, and that counts as one fault.
                faults += !seen.insert({s0, s1}).second;
                faults += &s0->getActor() != pair.actors[0] || &s1->getActor() != pair.actors[1];
                NxU32 patches = 0;
                while (it.goNextPatch())
                {
                    ++patches;
                    while (it.goNextPoint())
                    {
                        ++points;
                        faults += !OnSphere(s0, it.getPoint()) || !OnSphere(s1, it.getPoint());
                    }
                }
                // The patches walked must equal the number the iterator announces, and a pair
                // without patches is a fault too.
                faults += patches != it.getNumPatches() || patches == 0;
            }
        }
    } check;
    w.scene->setUserContactReport(&check);
    w.scene->setActorGroupPairFlags(0, 0, NX_NOTIFY_ON_TOUCH);
    w.box(NxVec3(20, 1, 20), NxVec3(0, -1, 0), 0);
    // Dumbbells and triangles of spheres, turned and dropped from several
    // heights, so that they land one shape at a time among the others.
    for (int k = 0; k < 24; ++k)
    {
        // The descriptor holds pointers to these shapes, so the array has to stay alive until
        // createActor below, and each actor gets a fresh one.
        NxSphereShapeDesc spheres[3];
        NxActorDesc desc;
        NxBodyDesc body;
        body.mass = 1;
        desc.body = &body;
        // Even k gives a dumbbell of two spheres, odd k a group of three.
        const int count = 2 + k % 2;
        for (int i = 0; i < count; ++i)
        {
            spheres[i].radius = 0.2f + 0.05f * static_cast<float>(i);
            // Spheres of one actor are 2.1 rad apart, about a third of a turn, and each actor is
            // turned 0.4 rad further than the one before.
            const float angle = 2.1f * static_cast<float>(i) + 0.4f * static_cast<float>(k);
            spheres[i].localPose.t =
                NxVec3(0.5f * std::cos(angle), 0.3f * static_cast<float>(i), 0.5f * std::sin(angle));
            desc.shapes.pushBack(&spheres[i]);
        }
        // Spreads the actors over four x positions and three z positions in six layers 0.7 m
        // apart: k = 23 lands at (1.5, 4.0, 1).
        desc.globalPose.t = NxVec3(static_cast<float>(k % 4) - 1.5f, 0.5f + 0.7f * static_cast<float>(k / 4),
                                   static_cast<float>(k % 3) - 1.0f);
        ASSERT_NE(w.scene->createActor(desc), nullptr);
    }
    w.step(150);
    // Guards against an empty pass. More pairs than reports means that at least one report held
    // several shape pairs, which is the case under test.
    EXPECT_GT(check.reports, 500);
    EXPECT_GT(check.pairs, check.reports);
    EXPECT_GE(check.points, check.pairs);
    EXPECT_EQ(check.faults, 0);
}

// A report that releases an actor: the actor's later records of the step
// are not delivered (they would name a released actor).
TEST(NxReports, RegressionActorReleasedInAReportGetsNoLaterReport)
{
    TestWorld w;
    struct ReleaseMiddle : NxUserContactReport
    {
        NxScene* scene = nullptr;
        NxActor* middle = nullptr;
        bool release = false;
        int namingMiddle = 0;
        void onContactNotify(NxContactPair& pair, NxU32) override
        {
            if (pair.actors[0] != middle && pair.actors[1] != middle)
                return;
            // Counted before the release, so the report that releases the actor is itself included
            // in the total.
            ++namingMiddle;
            if (release)
            {
                scene->releaseActor(*middle);
                // Cleared so that a further report could not release the actor twice. From here on
                // the pointer is used only to compare addresses.
                release = false;
            }
        }
    } log;
    log.scene = w.scene;
    w.scene->setUserContactReport(&log);
    w.scene->setActorGroupPairFlags(0, 0, 0x8E);
    w.box(NxVec3(10, 1, 10), NxVec3(0, -1, 0), 0);
    log.middle = w.box(NxVec3(0.5f, 0.5f, 0.5f), NxVec3(0, 0.5f, 0), 1);
    // The middle box ends at y = 1.0, and a half size of 0.4 puts this one exactly on top of it.
    NxActor* top = w.box(NxVec3(0.4f, 0.4f, 0.4f), NxVec3(0, 1.4f, 0), 1);
    w.step(30);
    // First a step without the release: it has to name the middle box twice, or the single report
    // expected later would prove nothing.
    log.namingMiddle = 0;
    log.middle->wakeUp();
    top->wakeUp();
    w.step();
    ASSERT_EQ(log.namingMiddle, 2) << "the middle box touches the ground and the top box";
    log.namingMiddle = 0;
    log.release = true;
    log.middle->wakeUp();
    top->wakeUp();
    w.step();
    // The report that released the box is the one delivered; the second record, which the step
    // before shows would have come, is held back.
    EXPECT_EQ(log.namingMiddle, 1);
    // Taken before the last step, which then runs with the box gone. The ground and the top box
    // are the two that remain.
    const NxU32 actors = w.scene->getNbActors();
    w.step(); // the top box falls onto the ground
    EXPECT_EQ(actors, 2u);
}

// Drops a contact when the two shapes share a bit in the fourth word of their masks, and keeps it
// otherwise. Setting change to 0 says that none of the contact's values were altered, so the
// return value alone decides.
struct DropWord3 : NxUserContactModify
{
    int calls = 0;
    bool onContactConstraint(NxU32& change, const NxShape* a, const NxShape* b, NxU32, NxU32,
                             NxContactCallbackData&) override
    {
        ++calls;
        change = 0;
        return (a->getGroupsMask().bits3 & b->getGroupsMask().bits3) == 0;
    }
};

TEST(NxReports, ContactModificationDropsPoints)
{
    // The ground has 1 in its fourth word. A body with 1 shares it, loses its contacts and falls;
    // a body with 2 shares nothing there and rests. Both share word 0, so the scene's own rule
    // lets the pair through to the callback.
    for (NxU32 bodyWord3 : {1u, 2u})
    {
        TestWorld w;
        DropWord3 modify;
        w.scene->setUserContactModify(&modify);
        SharedBitsCollide(w);
        Masked(w, NxVec3(0, -1, 0), 0, {1, 0, 0, 1}, 0);
        NxActor* b = Masked(w, NxVec3(0, 1, 0), 1, {1, 0, 0, bodyWord3}, 0);
        // The callback is asked for by an actor flag, and raising it on the body alone is enough
        // for the pair.
        b->raiseActorFlag(NX_AF_CONTACT_MODIFICATION);
        w.step(90);
        // Without this, a body that fell because the callback had never been reached would look
        // like a success.
        EXPECT_GT(modify.calls, 0);
        EXPECT_EQ(b->getGlobalPosition().y > 0.4f, bodyWord3 == 2u);
    }
}

TEST(NxReports, RaycastHitsTriangleWithItsMaterial)
{
    TestWorld w;
    // Triangle 0 wound upwards, triangle 1 wound downwards.
    NxTriangleMeshShapeDesc s;
    s.meshData = w.mesh({{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5}}, {0, 1, 2, 0, 3, 2}, {3, 7});
    ASSERT_NE(s.meshData, nullptr);
    s.group = 1;
    // Differs from both per-triangle materials, so a cast that fell back to the shape's own
    // material would show up as 9.
    s.materialIndex = 9;
    NxActor* ground = w.actor(s, NxVec3(0, 2, 0), 0);
    ASSERT_NE(ground, nullptr);
    NxActor* ball = w.sphere(0.5f, NxVec3(20, 1, 0), 1.0f);
    NxRaycastHit hit;
    struct Case
    {
        float x, z;
        NxU32 flags;
        NxMaterialIndex material;
        NxU32 face;
        // The plain normal faces the ray and is +1 for both triangles. The face normal follows the
        // winding, so the triangle wound downwards gives -1.
        float normalY;
    } cases[] = {
        {-2, 2, NX_RAYCAST_NORMAL, 3, 0, 1},
        {2, -2, NX_RAYCAST_NORMAL, 7, 1, 1},
        {-2, 2, NX_RAYCAST_FACE_NORMAL, 3, 0, 1},
        {2, -2, NX_RAYCAST_FACE_NORMAL, 7, 1, -1},
    };
    // The mesh is split along x = z, so (-2, 2) lies in triangle 0 and (2, -2) in triangle 1. The
    // actor stands at y = 2, which makes the distance from y = 10 equal to 8.
    for (const Case& c : cases)
    {
        NxShape* shape =
            w.scene->raycastClosestShape(NxRay(NxVec3(c.x, 10, c.z), NxVec3(0, -1, 0)), NX_ALL_SHAPES, hit,
                                         0xffffffff, 100, c.flags | NX_RAYCAST_IMPACT | NX_RAYCAST_MATERIAL);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(&shape->getActor(), ground);
        EXPECT_NEAR(hit.worldImpact.x, c.x, 1e-4f);
        EXPECT_NEAR(hit.worldImpact.y, 2.0f, 1e-4f);
        EXPECT_NEAR(hit.distance, 8.0f, 1e-4f);
        EXPECT_EQ(hit.materialIndex, c.material);
        EXPECT_EQ(hit.faceID, c.face);
        EXPECT_NEAR(hit.worldNormal.y, c.normalY, 1e-4f);
    }
    const NxRay down(NxVec3(-2, 10, 2), NxVec3(0, -1, 0));
    // ~2u has every bit set but bit 1, the one for the mesh's group.
    EXPECT_EQ(w.scene->raycastClosestShape(down, NX_ALL_SHAPES, hit, ~2u, 100), nullptr); // group 1 excluded
    EXPECT_EQ(w.scene->raycastClosestShape(down, NX_DYNAMIC_SHAPES, hit, ~0u, 100), nullptr); // static only
    EXPECT_EQ(w.scene->raycastClosestShape(down, NX_ALL_SHAPES, hit, ~0u, 7.9f), nullptr);    // too short
    // A sphere: impact on its surface, normal along the radius.
    NxShape* shape = w.scene->raycastClosestShape(NxRay(NxVec3(10, 1, 0), NxVec3(1, 0, 0)), NX_DYNAMIC_SHAPES,
                                                  hit, ~0u, 100, 0xff);
    // No step has run, so the ball is still at its starting height and the level ray goes through
    // its centre: 20 - 0.5 = 19.5.
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(&shape->getActor(), ball);
    EXPECT_NEAR(hit.worldImpact.x, 19.5f, 2e-3f);
    EXPECT_NEAR(hit.worldNormal.x, -1.0f, 1e-3f);
}

TEST(NxReports, RaycastOnHeightFieldGivesCellMaterial)
{
    TestWorld w;
    std::vector<NxHeightFieldSample> samples(3 * 3);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        samples[i] = NxHeightFieldSample{};
        samples[i].height = 0;
        // Each sample gets its own pair of numbers, so the material found also tells the cell and
        // the triangle. They stay below 0x80 and so do not mix with the high bits added later.
        samples[i].materialIndex0 = static_cast<NxU8>(10 + i);
        samples[i].materialIndex1 = static_cast<NxU8>(20 + i);
        samples[i].tessFlag = 1;
    }
    samples[4].materialIndex0 = 0; // with the high bits: the hole material; cell (1,1) triangle 0
    NxHeightFieldDesc d;
    d.nbRows = d.nbColumns = 3;
    d.samples = samples.data();
    NxHeightFieldShapeDesc s;
    s.heightField = w.sdk->createHeightField(d);
    ASSERT_NE(s.heightField, nullptr);
    s.rowScale = s.columnScale = 1;
    s.materialIndexHighBits = 0x80;
    s.holeMaterial = 0x80;
    w.actor(s, NxVec3(), 0);
    NxRaycastHit hit;
    // Cell (row 0, column 1) with the v0-v3 diagonal: x = 0.2, z = 1.8 lies in triangle 0 (v0 v1 v3).
    ASSERT_NE(
        w.scene->raycastClosestShape(NxRay(NxVec3(0.2f, 5, 1.8f), NxVec3(0, -1, 0)), NX_ALL_SHAPES, hit),
        nullptr);
    // The cell belongs to sample 0 x 3 + 1 = 1, whose first material is 11; with the high bits
    // that makes 139.
    EXPECT_EQ(hit.materialIndex, 0x80 | 11);
    // Two triangles per sample: 2 x 1 + 0 = 2 here, and 2 x 1 + 1 = 3 for the other half of the
    // same cell.
    EXPECT_EQ(hit.faceID, 2u);
    ASSERT_NE(
        w.scene->raycastClosestShape(NxRay(NxVec3(0.8f, 5, 1.2f), NxVec3(0, -1, 0)), NX_ALL_SHAPES, hit),
        nullptr);
    EXPECT_EQ(hit.materialIndex, 0x80 | 21);
    EXPECT_EQ(hit.faceID, 3u);
    // The hole lets the ray through; the other triangle of that cell is solid.
    EXPECT_EQ(
        w.scene->raycastClosestShape(NxRay(NxVec3(1.2f, 5, 1.8f), NxVec3(0, -1, 0)), NX_ALL_SHAPES, hit),
        nullptr);
    ASSERT_NE(
        w.scene->raycastClosestShape(NxRay(NxVec3(1.8f, 5, 1.2f), NxVec3(0, -1, 0)), NX_ALL_SHAPES, hit),
        nullptr);
    // Cell (1, 1) belongs to sample 4, and its second material was left at 24, so only the first
    // triangle is a hole.
    EXPECT_EQ(hit.materialIndex, 0x80 | 24);
}

// Casts against spheres, boxes and convex hulls are exact: a large box gives
// its face to within a millimetre, also for a ray that starts just above it,
// and a ray that starts inside a shape does not hit it. A body is cast where
// the last step left it.
TEST(NxReports, RegressionRaycastOnLargeBoxesIsExactNearTheSurface)
{
    TestWorld w;
    // A 100 x 2 x 100 m slab, its top at y = 1, turned about y, and a
    // large sphere and a box on a body.
    NxBoxShapeDesc slabShape;
    slabShape.dimensions = NxVec3(50, 1, 50);
    NxActorDesc slabDesc;
    slabDesc.shapes.pushBack(&slabShape);
    const float cosT = std::cos(0.3f), sinT = std::sin(0.3f);
    // A turn about y leaves the slab's top level, so the expected distances do not depend on it,
    // while the cast still has to deal with a rotated box.
    const NxReal turn[9] = {cosT, 0, sinT, 0, 1, 0, -sinT, 0, cosT};
    slabDesc.globalPose.M.setRowMajor(turn);
    NxActor* slab = w.scene->createActor(slabDesc);
    ASSERT_NE(slab, nullptr);
    NxActor* ball = w.sphere(20, NxVec3(0, 0, 300), 0);
    ASSERT_NE(ball, nullptr);
    NxActor* crate = w.box(NxVec3(10, 10, 10), NxVec3(300, 10, 0), 5);
    ASSERT_NE(crate, nullptr);
    struct Case
    {
        NxVec3 from, dir;
        // Distances come from plain geometry. For the slanted ray, 0.05 m of height at 0.8 down
        // per metre is 0.05 / 0.8 = 0.0625. For the ray 5 m above the ball's centre, the surface
        // is sqrt(20 x 20 - 5 x 5) = 19.36 m before the centre, and 20.1 - 19.36 = 0.74.
        NxReal distance; // < 0: no hit
        NxVec3 normal;
        const NxActor* actor;
    } cases[] = {
        {NxVec3(30, 11, -20), NxVec3(0, -1, 0), 10, NxVec3(0, 1, 0), slab},
        {NxVec3(-40, 1.1f, 10), NxVec3(0, -1, 0), 0.1f, NxVec3(0, 1, 0), slab},
        {NxVec3(5, 1.01f, 5), NxVec3(0, -1, 0), 0.01f, NxVec3(0, 1, 0), slab},
        {NxVec3(12, 1.05f, -3), NxVec3(0.6f, -0.8f, 0), 0.0625f, NxVec3(0, 1, 0), slab},
        {NxVec3(5, 0.5f, 5), NxVec3(0, -1, 0), -1, NxVec3(), nullptr}, // starts inside
        {NxVec3(0, 0, 200), NxVec3(0, 0, 1), 80, NxVec3(0, 0, -1), ball},
        {NxVec3(0, 5, 279.9f), NxVec3(0, 0, 1), 20.1f - std::sqrt(375.0f),
         NxVec3(0, 5, -std::sqrt(375.0f)) * 0.05f, ball},
        {NxVec3(289.95f, 3, 4), NxVec3(1, 0, 0), 0.05f, NxVec3(-1, 0, 0), crate},
        {NxVec3(300, 21, 0), NxVec3(0, -1, 0), 1, NxVec3(0, 1, 0), crate},
    };
    for (const Case& c : cases)
    {
        NxRaycastHit hit;
        NxShape* shape = w.scene->raycastClosestShape(NxRay(c.from, c.dir), NX_ALL_SHAPES, hit, ~0u, 1000);
        if (c.distance < 0)
        {
            EXPECT_EQ(shape, nullptr) << c.from.x << " " << c.from.y << " " << c.from.z;
            continue;
        }
        EXPECT_NE(shape, nullptr) << c.from.x << " " << c.from.y << " " << c.from.z;
        // The failure is already recorded; going on to the next case avoids reading a hit that was
        // not filled in and still runs the rest.
        if (!shape)
            continue;
        EXPECT_EQ(&shape->getActor(), c.actor);
        EXPECT_NEAR(hit.distance, c.distance, 1e-3f) << c.from.x << " " << c.from.y << " " << c.from.z;
        // The directions are unit vectors, so the expected impact is the start plus direction
        // times distance.
        const NxVec3 impact = c.from + c.dir * c.distance;
        EXPECT_NEAR((hit.worldImpact - impact).magnitude(), 0, 1e-3f);
        EXPECT_NEAR((hit.worldNormal - c.normal).magnitude(), 0, 1e-3f);
    }

    // A convex hull (a cube of half size 1) 5 mm under the ray's start.
    NxConvexShapeDesc hull;
    hull.meshData = w.convex(CubePoints(1));
    ASSERT_NE(hull.meshData, nullptr);
    NxActor* cube = w.actor(hull, NxVec3(-300, 0, 0), 0);
    NxRaycastHit hit;
    ASSERT_NE(w.scene->raycastClosestShape(NxRay(NxVec3(-300.5f, 1.005f, 0.5f), NxVec3(0, -1, 0)),
                                           NX_ALL_SHAPES, hit, ~0u, 1000),
              nullptr);
    EXPECT_EQ(&hit.shape->getActor(), cube);
    // The hull's top is at y = 1 and the ray starts at 1.005. The tolerance is ten times finer
    // than for the cases above, since the whole distance is only 5 mm.
    EXPECT_NEAR(hit.distance, 0.005f, 1e-4f);
    EXPECT_NEAR(hit.worldNormal.y, 1, 1e-4f);

    // A fast body is hit where the step left it, grazing its lowest point.
    NxActor* stone = w.sphere(1, NxVec3(0, 300, 0), 1);
    // One step at this speed moves the stone about 0.33 m, to roughly 299.67, and the assertion
    // below confirms that it did move.
    stone->setLinearVelocity(NxVec3(0, -30, 0));
    w.step();
    const NxVec3 at = stone->getGlobalPosition();
    ASSERT_LT(at.y, 299.7f);
    // The ray passes 0.95 m below the new centre, inside the radius of 1. Measured from the old
    // centre at y = 300 it would be about 1.28 m below and miss, so a hit shows that the cast used
    // the new pose.
    ASSERT_NE(w.scene->raycastClosestShape(NxRay(NxVec3(-5, at.y - 0.95f, 0), NxVec3(1, 0, 0)), NX_ALL_SHAPES,
                                           hit, ~0u, 10),
              nullptr);
    EXPECT_EQ(&hit.shape->getActor(), stone);
    // At 0.95 m off centre, half the chord is sqrt(1 - 0.9025) = 0.312, so the hit comes at 5 -
    // 0.312 = 4.688.
    EXPECT_NEAR(hit.distance, 5 - std::sqrt(1 - 0.95f * 0.95f), 1e-3f);
}
