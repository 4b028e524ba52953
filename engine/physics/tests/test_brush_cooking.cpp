// Brush geometry cooked into bodies: static triangle meshes with their
// per-triangle surfaces, dynamic convex parts with the mean density.
#include <fstream>
#include <sstream>

#include "EntityGeometry.h"
#include "physics_test_env.h"

namespace
{
// An axis-aligned box as a brush part: 8 corners, 12 triangles.
struct BoxPart
{
    // Corner i takes hi.x for bit 0, hi.y for bit 1 and hi.z for bit 2: corner 5 is (hi.x, lo.y,
    // hi.z).
    std::vector<xVec3> points;
    // Three per triangle, 36 in all.
    std::vector<unsigned short> indices;
    std::vector<unsigned short> surfaces;
    BoxPart(const xVec3& lo, const xVec3& hi, unsigned short surface)
    {
        for (int i = 0; i < 8; ++i)
            points.push_back(xVec3{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
        // Two triangles a face, wound so that the normals point outwards: {0, 2, 1} has edges
        // along y and then x, which gives -z, the side of lo.z.
        const unsigned short faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6},
                                             {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7},
                                             {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
        for (const auto& f : faces)
            indices.insert(indices.end(), f, f + 3);
        surfaces.assign(12, surface);
    }
    // Lends pointers into the vectors, so the BoxPart must outlive the BrushPart and its vectors
    // must not be resized meanwhile.
    BrushPart part(int surfaceId) const
    {
        return BrushPart{points.data(), indices.data(), surfaces.data(), 8, 12, surfaceId};
    }
};
} // namespace

TEST_F(PhysicsTest, StaticBrushUsesPerTriangleSurfaces)
{
    AddSurfaceProp("stone", 0, 1, 1, 2500, "", "");
    AddSurfaceProp("sand", 0, 1, 1, 1500, "", "");
    const int stone = FindSurfaceProp("stone")->id, sand = FindSurfaceProp("sand")->id;
    // The top lies at y = 0, made of triangles {2, 6, 3} and {3, 6, 7}; only these have all three
    // corners there.
    BoxPart floor(xVec3{-5, -1, -5}, xVec3{5, 0, 5}, static_cast<unsigned short>(stone));
    // The top face's triangles get their own surface.
    for (size_t t = 0; t < 12; ++t)
        if (floor.points[floor.indices[3 * t]].y == 0 && floor.points[floor.indices[3 * t + 1]].y == 0 &&
            floor.points[floor.indices[3 * t + 2]].y == 0)
            floor.surfaces[t] = static_cast<unsigned short>(sand);
    // The part as a whole stays stone, so a hit that reports sand can only come from the surfaces
    // of the triangles.
    const BrushPart parts[] = {floor.part(stone)};
    CPhysicsModel m;
    ASSERT_TRUE(m.CreateFromParts(nullptr, parts, 1, 7, false));
    EXPECT_TRUE(m.m_bStatic);
    EXPECT_STREQ(m.m_szName, "solid");
    EXPECT_FALSE(m.m_pActor->isDynamic());
    TraceResult r{};
    xVec3 from{1, 5, 1}, down{0, -1, 0};
    ASSERT_TRUE(world->TraceLine(r, from, down, 100, 1, -1, 194));
    EXPECT_EQ(r.material, sand);
    EXPECT_NEAR(r.impact.y, 0.0f, 1e-4f);
    // The model is on the stack and was not made by CreateModel, so the test releases its actor
    // itself.
    m.ReleaseActor();
}

// One part that fails both cookings still counts in the mean density.
TEST_F(PhysicsTest, DynamicBrushAveragesDensityOverAllParts)
{
    AddSurfaceProp("light", 0, 1, 1, 100, "", "");
    AddSurfaceProp("dense", 0, 1, 1, 500, "", "");
    const int light = FindSurfaceProp("light")->id, dense = FindSurfaceProp("dense")->id;
    // The cubes share the face x = 1. Under one common density the centre of mass is at x = 1;
    // with 100 and 500 each on its own it would be at about 1.33.
    BoxPart a(xVec3{0, 0, 0}, xVec3{1, 1, 1}, 0), b(xVec3{1, 0, 0}, xVec3{2, 1, 1}, 0);
    const xVec3 line[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}; // no volume
    const unsigned short tri[3] = {0, 1, 2};
    // The third part repeats dense, so were its 500 summed as well, the mass would be 2 * 1100 /
    // 3, about 733, in place of 400.
    const BrushPart parts[] = {a.part(light), b.part(dense), BrushPart{line, tri, tri, 3, 1, dense}};
    CPhysicsModel m;
    ASSERT_TRUE(m.CreateFromParts(nullptr, parts, 3, 9, true));
    EXPECT_FALSE(m.m_bStatic);
    EXPECT_EQ(m.m_pActor->getNbShapes(), 2u);
    // Two unit cubes at (d1 + d2) / 3: the failed part adds nothing but counts.
    EXPECT_NEAR(m.GetMass(), 2 * (100 + 500) / 3.0f, 0.5f);
    xVec3 com;
    m.GetCenterOfMass(&com);
    EXPECT_NEAR(com.x, 1.0f, 1e-4f);
    EXPECT_EQ(m.m_nHulls, 2);
    m.ReleaseActor();
}

TEST_F(PhysicsTest, RefusedBrushReportsItsGeometryId)
{
    const xVec3 line[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const unsigned short tri[3] = {0, 1, 2};
    // The only part cannot be cooked, so nothing is left to make an actor from.
    const BrushPart parts[] = {BrushPart{line, tri, tri, 3, 1, 0}};
    CPhysicsModel m;
    EXPECT_FALSE(m.CreateFromParts(nullptr, parts, 1, 42, true));
    EXPECT_EQ(m.m_pActor, nullptr);
    std::ifstream log("physxerror.txt");
    std::stringstream text;
    text << log.rdbuf();
    // The id passed to CreateFromParts, 42, is the message text of the line.
    EXPECT_NE(text.str().find("a (0) :invalid operation : 42\n"), std::string::npos);
}

// The world's models from brush geometry: the engine's entity geometry is
// cooked from its convex parts (static: triangle meshes; dynamic: hulls);
// geometry that is not the engine's, or has no parts, gets the fallback
// sphere; no geometry, no model.
TEST_F(PhysicsTest, EntityGeometryIsCookedAndForeignGeometryFallsBack)
{
    AddSurfaceProp("pine", 0, 1, 1, 400, "", "");
    const int pine = FindSurfaceProp("pine")->id;
    CEntityGeometry geometry;
    geometry.m_nId = 5;
    geometry.m_nConvexParts = 2;
    // The parentheses zero the parts before the loop fills them in.
    geometry.m_pConvexParts = new EntityConvexPart[2]();
    const BoxPart boxes[2] = {BoxPart(xVec3{0, 0, 0}, xVec3{1, 1, 1}, uint16_t(pine)),
                              BoxPart(xVec3{0, 1, 0}, xVec3{1, 2, 1}, uint16_t(pine))};
    // Each part gets arrays of its own: 12 triangles of 3 indices need 36 entries.
    for (int i = 0; i < 2; ++i)
    {
        EntityConvexPart& part = geometry.m_pConvexParts[i];
        part.pointCount = 8;
        part.triangleCount = 12;
        part.points = new xVec3[8];
        part.triangles = new uint16_t[36];
        part.surfaces = new uint16_t[12];
        std::copy(boxes[i].points.begin(), boxes[i].points.end(), part.points);
        std::copy(boxes[i].indices.begin(), boxes[i].indices.end(), part.triangles);
        std::copy(boxes[i].surfaces.begin(), boxes[i].surfaces.end(), part.surfaces);
        part.surfaceIndex = pine;
    }
    // The same geometry goes in twice, first as dynamic, then as static; only this flag decides
    // between hulls and triangle meshes.
    CBasePhysicsModel* dynamic = world->CreateModel(nullptr, &geometry, true);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_EQ(dynamic->GetActor()->getNbShapes(), 2u);
    EXPECT_NE(dynamic->GetActor()->getShapes()[0]->isConvexMesh(), nullptr);
    // Two unit boxes of the part's surface.
    EXPECT_NEAR(dynamic->GetMass(), 2 * 400.0f, 0.5f);
    CBasePhysicsModel* fixed = world->CreateModel(nullptr, &geometry, false);
    ASSERT_NE(fixed, nullptr);
    EXPECT_FALSE(fixed->GetActor()->isDynamic());
    EXPECT_NE(fixed->GetActor()->getShapes()[0]->isTriangleMesh(), nullptr);

    // Implements the interface without being a CEntityGeometry, so there are no parts to get from
    // it.
    class CForeign : public IEntityGeometry
    {
      public:
        void SubtractOffset(const xVec3*) override {}
        xVec3* GetBounds(xVec3*, xVec3* max) override { return max; }
    } foreign;
    CEntityGeometry empty;
    for (IEntityGeometry* stand :
         {static_cast<IEntityGeometry*>(&foreign), static_cast<IEntityGeometry*>(&empty)})
    {
        CBasePhysicsModel* sphere = world->CreateModel(nullptr, stand, true);
        ASSERT_NE(sphere, nullptr);
        EXPECT_NEAR(sphere->GetMass(), 1.0f, 1e-6f);
        NxSphereShape* s = sphere->GetActor()->getShapes()[0]->isSphere();
        ASSERT_NE(s, nullptr);
        EXPECT_FLOAT_EQ(s->getRadius(), 0.1f);
    }
    // The cast makes the null a geometry pointer, which picks the overload under test.
    EXPECT_EQ(world->CreateModel(nullptr, static_cast<IEntityGeometry*>(nullptr), true), nullptr);
}
