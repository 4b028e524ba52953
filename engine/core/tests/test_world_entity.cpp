// Positioned entities: local and world transforms, angles, parents.
#include "CBaseWorldEntity.h"
#include "entity_test_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// Resolves the two world classes itself and leaves other names to TestFactory, so the shared test
// entities can be created beside them.
CBaseEntity* WorldFactory(const char* factoryName, void*)
{
    if (strcmp(factoryName, "point_factory") == 0)
        return new CBasePointEntity();
    if (strcmp(factoryName, "world_factory") == 0)
        return new CBaseWorldEntity();
    return TestFactory(factoryName, nullptr);
}

std::unique_ptr<CEntityManager> MakeWorld()
{
    auto manager = MakeManager();
    // The resolver has to be in place before the first CreateEntity.
    manager->SetFactoryResolver(WorldFactory, nullptr);
    return manager;
}

// Wraps the key lines in a "point" block. Each line must bring its own newline, or it would run
// into the closing "end". The cast is unchecked and holds only while "point" resolves to
// CBasePointEntity.
CBasePointEntity* Point(CEntityManager& manager, const std::string& lines)
{
    return static_cast<CBasePointEntity*>(
        manager.CreateEntity(("point\n" + lines + "end\n").c_str(), CEntityManager::NewId));
}

// Elements 0 to 8 are the rotation, row by row, and 9 to 11 the translation. The tolerance is
// needed because the sine and cosine of a rounded pi/2 are not exactly 1 and 0.
void ExpectMatrix(const xMat34& actual, const float (&expected)[12], const char* what)
{
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(actual.m[i], expected[i], 1e-5f) << what << " element " << i;
}

// Spawns every entity as the map loader's spawn phase does.
void GoLive(CEntityManager& manager)
{
    manager.SetWorldLive(true);
    // Slots are visited in ascending order, which decides who attaches first when entities name
    // each other; empty slots give null and are passed over.
    for (int slot = 0; slot < manager.getHighWater(); ++slot)
        if (CBaseEntity* e = manager.getEntityAt(slot))
            e->OnSpawn();
}
} // namespace

TEST(WorldEntity, OriginAndAnglesGiveTheLocalTransform)
{
    struct Case
    {
        const char* lines;
        float expected[12];
    } cases[] = {
        {"origin 1 2 3\n", {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3}},
        {"", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
        // Ry(pi/2): rows (0, 0, 1), (0, 1, 0), (-1, 0, 0).
        {"angles 0 1.57079632679 0\n", {0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 0}},
        // Rx(pi/2): rows (1, 0, 0), (0, 0, -1), (0, 1, 0).
        {"angles 1.57079632679 0 0\norigin 4 5 6\n", {1, 0, 0, 0, 0, -1, 0, 1, 0, 4, 5, 6}},
        // Ry(pi/2)·Rx(pi/2): the order of the product matters.
        {"angles 1.57079632679 1.57079632679 0\n", {0, 1, 0, 0, 0, -1, -1, 0, 0, 0, 0, 0}},
        // Ry(pi/2)·Rz(pi/2).
        {"angles 0 1.57079632679 1.57079632679\n", {0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        auto manager = MakeWorld();
        CBasePointEntity* e = Point(*manager, c.lines);
        ASSERT_NE(e, nullptr) << c.lines;
        // Neither OnSpawn nor Think has run: creation alone fills the local matrix, and without a
        // parent the world transform equals it.
        ExpectMatrix(e->m_mLocal, c.expected, c.lines);
        ExpectMatrix(*e->getTransform(), c.expected, c.lines);
        EXPECT_EQ(e->getParentId(), -1);
    }
}

TEST(WorldEntity, ChildKeepsItsPlaceAndFollowsItsParent)
{
    auto manager = MakeWorld();
    CBasePointEntity* parent = Point(*manager, "name base\norigin 4 0 0\n");
    CBasePointEntity* child = Point(*manager, "parentname base\norigin 10 0 0\n");
    GoLive(*manager);
    EXPECT_EQ(child->getParentId(), static_cast<int>(parent->getID()));
    // Spawning turns the origin from a world place into one relative to the parent: 10 - 4 = 6.
    ExpectMatrix(child->m_mLocal, {1, 0, 0, 0, 1, 0, 0, 0, 1, 6, 0, 0}, "local at spawn");
    // The world matrix still holds the local value here; the next Think composes it with the
    // parent, 6 + 4 = 10.
    ExpectMatrix(child->m_mWorld, {1, 0, 0, 0, 1, 0, 0, 0, 1, 6, 0, 0}, "world at spawn");

    manager->Think(0.0f);
    ExpectMatrix(child->m_mWorld, {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0}, "world after a frame");

    xMat34 moved = xMat34::Translation(xVec3(5, 0, 0));
    // The child's local 6 stays as it is, so the parent's new place at 5 puts it at 11.
    parent->SetTransform(&moved);
    manager->Think(0.0f);
    ExpectMatrix(child->m_mWorld, {1, 0, 0, 0, 1, 0, 0, 0, 1, 11, 0, 0}, "after the parent moved");
}

TEST(WorldEntity, RotatedParentComposesExactly)
{
    auto manager = MakeWorld();
    // The parent turned by Ry(pi/2) at (0, 0, 5); the child at world (1, 0, 5).
    Point(*manager, "name turret\norigin 0 0 5\nangles 0 1.57079632679 0\n");
    CBasePointEntity* child = Point(*manager, "parentname turret\norigin 1 0 5\n");
    GoLive(*manager);
    // Local = inverse(parent) after child: Ry(-pi/2), and t = Ry(-pi/2)(1, 0, 0) = (0, 0, 1).
    ExpectMatrix(child->m_mLocal, {0, 0, -1, 0, 1, 0, 1, 0, 0, 0, 0, 1}, "local");
    manager->Think(0.0f);
    // The way back: Ry(pi/2) times (0, 0, 1) is (1, 0, 0), plus the parent's (0, 0, 5) gives (1,
    // 0, 5), and the two rotations cancel to the identity.
    ExpectMatrix(child->m_mWorld, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 5}, "world");
}

TEST(WorldEntity, MissingOrRemovedParent)
{
    auto manager = MakeWorld();
    CBasePointEntity* orphan = Point(*manager, "parentname nobody\norigin 1 1 1\n");
    CBaseEntity* plain = manager->CreateEntity("plain\nname flat\nend\n", CEntityManager::NewId);
    CBasePointEntity* onPlain = Point(*manager, "parentname flat\norigin 2 2 2\n");
    CBasePointEntity* parent = Point(*manager, "name p\norigin 1 0 0\n");
    // World 3 under a parent at 1 makes the local translation 2, the number expected once the
    // parent is gone.
    CBasePointEntity* child = Point(*manager, "parentname p\norigin 3 0 0\n");
    GoLive(*manager);
    (void)plain;
    EXPECT_EQ(orphan->getParentId(), -1);
    EXPECT_EQ(onPlain->getParentId(), -1); // no IParent face
    manager->RemoveEntity(parent->getID());
    // The child still has its former parent's id from spawning, so this Think has to cope with an
    // entity that no longer exists.
    manager->Think(0.0f);
    // The local transform, still relative to the former parent, is now the world one.
    ExpectMatrix(child->m_mWorld, {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0}, "after the parent left");
}

TEST(WorldEntity, SetTransformWithoutParentIsTheWorldTransform)
{
    auto manager = MakeWorld();
    CBasePointEntity* e = Point(*manager, "origin 1 2 3\n");
    const float m[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 7, 8, 9};
    const xMat34 local(m);
    e->SetTransform(&local);
    // No Think is needed in between: without a parent, SetTransform shows in getTransform at once.
    ExpectMatrix(*e->getTransform(), {0, 1, 0, -1, 0, 0, 0, 0, 1, 7, 8, 9}, "world");
}

TEST(WorldEntity, SingularParentRotationInvertsAsIdentity)
{
    auto manager = MakeWorld();
    CBasePointEntity* parent = Point(*manager, "name flat\n");
    // An all-zero rotation has no inverse. The identity stands in for it while the translation
    // still counts, so the child's local place is 5 - 2 = 3.
    const float m[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0};
    const xMat34 singular(m);
    parent->SetTransform(&singular);
    CBasePointEntity* child = Point(*manager, "parentname flat\norigin 5 0 0\n");
    // The parent's matrix must be set before this call, since OnSpawn computes the local transform
    // from it.
    child->OnSpawn();
    ExpectMatrix(child->m_mLocal, {1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 0, 0}, "local");
}

// An entity named as its own parent, or two entities naming each other,
// used to compound their transforms every frame.
TEST(WorldEntity, RegressionParentCyclesAreRefused)
{
    auto manager = MakeWorld();
    CBasePointEntity* self = Point(*manager, "name loop\nparentname loop\norigin 1 0 0\n");
    CBasePointEntity* a = Point(*manager, "name a\nparentname b\norigin 1 0 0\n");
    CBasePointEntity* b = Point(*manager, "name b\nparentname a\norigin 2 0 0\n");
    GoLive(*manager);
    EXPECT_EQ(self->getParentId(), -1);
    // a spawns first and attaches to b. When b spawns, its chosen parent a already hangs below it,
    // so b stays without one.
    EXPECT_EQ(a->getParentId(), static_cast<int>(b->getID()));
    EXPECT_EQ(b->getParentId(), -1);
    // Several frames, because a transform fed back into itself would drift further with each one.
    // a holds still: local 1 - 2 = -1, and -1 + 2 = 1 in every frame.
    for (int i = 0; i < 5; ++i)
        manager->Think(0.0f);
    ExpectMatrix(self->m_mWorld, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0}, "self");
    ExpectMatrix(a->m_mWorld, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0}, "a");
    ExpectMatrix(b->m_mWorld, {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0}, "b");
}

// Exponents outside 0 to 31 are clamped to the nearer end, so -3 gives 1 and 40 gives 1u << 31.
// Shifting a 32-bit value by a negative count or by 32 and more is undefined in C++.
TEST(WorldEntity, PowerOfTwo)
{
    struct Case
    {
        int n;
        unsigned expected;
    } cases[] = {{-3, 1}, {0, 1}, {1, 2}, {3, 8}, {10, 1024}, {31, 1u << 31}, {40, 1u << 31}};
    for (const Case& c : cases)
        EXPECT_EQ(PowerOfTwo(c.n), c.expected) << c.n;
}
