// Cooked streams: round trips and hostile input.
#include <gtest/gtest.h>

#include "nx_test_world.h"

// Cooks small convex and triangle meshes into memory, loads them back and checks what survives:
// counts, mass properties, winding and materials. It then feeds the loaders streams that are cut
// short, altered, oversized or empty and expects null each time. The shapes are a cube, a
// tetrahedron and a square of two triangles, so the expected values can be worked out by hand.
TEST(NxCooking, ConvexRoundTripKeepsHullAndMass)
{
    TestWorld w;
    std::vector<NxVec3> points = CubePoints(0.5f);
    points.emplace_back(0.1f, 0.1f, 0.1f); // inside: dropped from the hull
    TestStream cooked;
    NxConvexMesh* mesh = w.convex(points, &cooked);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getCount(0, NX_ARRAY_VERTICES), 8u);
    EXPECT_EQ(mesh->getCount(0, NX_ARRAY_TRIANGLES), 12u);
    NxReal mass;
    NxMat33 inertia;
    NxVec3 centre;
    mesh->getMassInformation(mass, inertia, centre);
    // The mass comes out as the volume at density 1: a cube of side 1 has mass 1 and inertia (1 +
    // 1) / 12 = 1/6 about each axis.
    EXPECT_NEAR(mass, 1.0f, 1e-5f);
    EXPECT_NEAR(centre.magnitude(), 0.0f, 1e-5f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(inertia.m[r][c], r == c ? 1.0f / 6.0f : 0.0f, 1e-5f);
    // Read the same bytes again: identical mesh.
    cooked.at = 0;
    NxConvexMesh* again = w.sdk->createConvexMesh(cooked);
    ASSERT_NE(again, nullptr);
    const NxU32 nv = mesh->getCount(0, NX_ARRAY_VERTICES), nt = mesh->getCount(0, NX_ARRAY_TRIANGLES);
    EXPECT_EQ(
        0, std::memcmp(mesh->getBase(0, NX_ARRAY_VERTICES), again->getBase(0, NX_ARRAY_VERTICES), nv * 12));
    EXPECT_EQ(
        0, std::memcmp(mesh->getBase(0, NX_ARRAY_TRIANGLES), again->getBase(0, NX_ARRAY_TRIANGLES), nt * 12));
    // Faces wind outward.
    const auto* v = static_cast<const NxVec3*>(mesh->getBase(0, NX_ARRAY_VERTICES));
    const auto* t = static_cast<const NxU32*>(mesh->getBase(0, NX_ARRAY_TRIANGLES));
    for (NxU32 i = 0; i < nt; ++i)
    {
        // The cube surrounds the origin, so an outward normal has a positive dot product with a
        // corner of its face. On x = 0.5 the cross product is (1, 0, 0), giving 0.5.
        const NxVec3 n = (v[t[3 * i + 1]] - v[t[3 * i]]).cross(v[t[3 * i + 2]] - v[t[3 * i]]);
        EXPECT_GT(n.dot(v[t[3 * i]]), 0.0f);
    }
}

TEST(NxCooking, ConvexFromTrianglesChecksThem)
{
    TestWorld w;
    const std::vector<NxVec3> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::vector<NxU16> good = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    // The last face repeats the first in place of 1, 2, 3, so the surface is not closed. The next
    // list is closed in shape but names vertex 9 of 4.
    const std::vector<NxU16> open = {0, 2, 1, 0, 1, 3, 0, 3, 2, 0, 2, 1};
    const std::vector<NxU16> outOfRange = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 9};
    struct Case
    {
        const std::vector<NxU16>* tris;
        bool ok;
    } cases[] = {{&good, true}, {&open, false}, {&outOfRange, false}};
    for (const Case& c : cases)
    {
        NxConvexMeshDesc d;
        d.numVertices = 4;
        d.numTriangles = 4;
        d.pointStrideBytes = 12;
        d.triangleStrideBytes = 6;
        d.points = p.data();
        d.triangles = c.tris->data();
        d.flags = NX_CF_16_BIT_INDICES;
        TestStream s;
        EXPECT_EQ(w.cooking->NxCookConvexMesh(d, s), c.ok);
        if (c.ok)
        {
            NxConvexMesh* m = w.sdk->createConvexMesh(s);
            ASSERT_NE(m, nullptr);
            NxReal volume;
            NxMat33 inertia;
            NxVec3 centre;
            m->getMassInformation(volume, inertia, centre);
            // A corner tetrahedron with unit legs has volume 1/6, and its centre is the mean of
            // its corners: x = (0 + 1 + 0 + 0) / 4 = 0.25.
            EXPECT_NEAR(volume, 1.0f / 6.0f, 1e-6f);
            EXPECT_NEAR(centre.x, 0.25f, 1e-6f);
        }
    }
}

TEST(NxCooking, TriangleMeshRoundTripKeepsMaterials)
{
    TestWorld w;
    NxTriangleMesh* m = w.mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {0, 1, 2, 1, 3, 2}, {5, 6});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getCount(0, NX_ARRAY_TRIANGLES), 2u);
    EXPECT_EQ(m->getTriangleMaterial(0), 5);
    EXPECT_EQ(m->getTriangleMaterial(1), 6);
    // Triangle 2 is past the end of a two-triangle mesh, and the answer for it is 0xFFFF.
    EXPECT_EQ(m->getTriangleMaterial(2), 0xFFFF);
}

// Every truncation and every flipped byte of a cooked stream is refused.
TEST(NxCooking, TruncatedOrCorruptStreamsFailCleanly)
{
    TestWorld w;
    TestStream cooked;
    ASSERT_NE(w.convex(CubePoints(1), &cooked), nullptr);
    for (size_t len = 0; len < cooked.bytes.size(); ++len)
    {
        TestStream cut;
        // TestStream does not report its end but supplies zeros, so the loader has to notice the
        // cut from the content it reads.
        cut.bytes.assign(cooked.bytes.begin(), cooked.bytes.begin() + static_cast<long>(len));
        EXPECT_EQ(w.sdk->createConvexMesh(cut), nullptr) << len;
    }
    for (size_t i = 0; i < cooked.bytes.size(); ++i)
    {
        TestStream bad = cooked;
        bad.at = 0;
        // XOR with 0x40 flips one bit, so the byte is sure to differ whatever it held.
        bad.bytes[i] ^= 0x40;
        EXPECT_EQ(w.sdk->createConvexMesh(bad), nullptr) << i;
    }
    // Huge counts are refused before anything is read for them.
    TestStream huge;
    // The last two values are the counts. At 12 bytes an element, 0xFFFFFFF0 wraps in 32 bits to
    // 0xFFFFFF40, so a size computed that way could not be relied on.
    huge.storeDword(0x5643584E).storeDword(1).storeDword(0xFFFFFFF0u).storeDword(0xFFFFFFF0u);
    EXPECT_EQ(w.sdk->createConvexMesh(huge), nullptr);
    TestStream empty;
    EXPECT_EQ(w.sdk->createTriangleMesh(empty), nullptr);
}
