// Map brushes at load: world brushes become solids with their collision
// actors (triangle meshes, water triggers, tool textures), entity brushes
// become entity geometry; vertices are converted to the engine's axes and
// hostile brushes are refused whole.
#include "EntityGeometry.h"
#include "MaterialLoadList.h"
#include "NxPhysics.h"
#include "map_file.h"
#include "scene_test_files.h"
#include "solid.h"

#include <cmath>

namespace
{
struct SVertex
{
    float x, y, z;
    float id = -1.0f;
    float colour[4] = {255, 255, 255, 255}; // a r g b
    // Texture coordinates; by default they follow the position.
    float u = NAN, v = NAN;
};

// One triangle group: its material and its triangles.
struct SGroup
{
    const char* material;
    std::vector<int> indices;
};

std::string Brush(const std::vector<SVertex>& vertices, const std::vector<SGroup>& groups)
{
    std::string text = "brush\n{\n";
    char line[256];
    for (const SVertex& v : vertices)
    {
        const float u = std::isnan(v.u) ? v.x + v.z : v.u, t = std::isnan(v.v) ? v.y : v.v;
        // An infinite coordinate is written as a number too large for a float.
        const auto number = [](float f) { return std::isinf(f) ? std::string("1e39") : std::to_string(f); };
        std::snprintf(line, sizeof line, "\tvertices\t%s %s %s\t0 0 1\t%g %g\t%g\t%g %g %g %g\n",
                      number(v.x).c_str(), number(v.y).c_str(), number(v.z).c_str(), u, t, v.id, v.colour[0],
                      v.colour[1], v.colour[2], v.colour[3]);
        text += line;
    }
    for (const SGroup& g : groups)
    {
        text += std::string("\ttriangles\n\t{\n\t\tmaterial\t\"") + g.material + "\"\n";
        for (size_t i = 0; i + 2 < g.indices.size(); i += 3)
        {
            std::snprintf(line, sizeof line, "\t\tindices\t%d %d %d\n", g.indices[i], g.indices[i + 1],
                          g.indices[i + 2]);
            text += line;
        }
        text += "\t}\n";
    }
    return text + "}\n";
}

// The corners of a box in map coordinates (z up), weld ids 0-7, and its
// twelve triangles in one group.
std::vector<SVertex> BoxCorners(float x0, float y0, float z0, float x1, float y1, float z1)
{
    std::vector<SVertex> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back(SVertex{i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0, float(i)});
    return corners;
}
// Wound so that, in the engine's axes, each faces out of the box.
const std::vector<int> kBoxTriangles = {0, 1, 2, 1, 3, 2, 4, 6, 5, 5, 6, 7, 0, 4, 1, 1, 4, 5,
                                        2, 3, 6, 3, 7, 6, 0, 2, 4, 2, 6, 4, 1, 5, 3, 3, 5, 7};

class Brushes : public RenderFixture
{
  protected:
    void SetUp() override
    {
        UseWorkingFolderAsRoot();
        WriteFileText("test/plain.m", "surfaceprop concrete\ntexture 0 test/missing.bmp\n");
        WriteFileText("test/glass.m", "texture 0 test/missing.bmp\ntransparent true\n");
        WriteFileText("maps/empty.mapa", "map_light 1 1 1 1\n");
        MakeEngine();
        engine->StartLocalGame("maps/empty.mapa");
        ASSERT_EQ(engine->GetState(), EngineState::Running);
    }
    // Parses map text and runs its world brushes (from index 0) and its
    // first entity's brushes through the loader.
    void Load(const std::string& text)
    {
        map.Release();
        CScriptXP script;
        map.Register(script);
        ASSERT_EQ(script.ParseText(text.data(), text.size(), "test.mapa"), 0);
        log.clear();
        const auto* brushes = static_cast<const MapBrushRecord*>(map.brushes.data);
        triangles = 0;
        for (int i = 0; i < map.brushes.count; ++i)
            triangles += engine->LoadWorldBrush(brushes[i], i, log);
        delete geometry;
        geometry = nullptr;
        if (map.getEntityCount() > 0)
            geometry = engine->BuildEntityGeometry(map.getEntity(0), 7);
    }
    void TearDown() override
    {
        delete geometry;
        RenderFixture::TearDown();
    }
    CRenderState& State() { return engine->GetRenderState(); }

    MapFile map;
    std::string log;
    long long triangles = 0;
    CEntityGeometry* geometry = nullptr;
};
} // namespace

TEST_F(Brushes, VerticesTurnToTheEnginesAxesWithTheirColours)
{
    std::vector<SVertex> v = {{1, 2, 3}, {4, 2, 3}, {1, 5, 3}};
    v[0].colour[0] = 255, v[0].colour[1] = 255, v[0].colour[2] = 0, v[0].colour[3] = 128.9f;
    v[0].v = 0.25f;
    Load("entity\n{\n\tfunc_detail\n" + Brush(v, {{"test/plain", {0, 1, 2}}}) + "}\n");
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(geometry->m_nVertices, 3);
    // (1, 2, 3) with v = 0.25 becomes (1, 3, 2) with v = 0.75.
    const BASEVERTEX& first = geometry->m_pVertices[0];
    EXPECT_EQ(xVec3(first.x, first.y, first.z), xVec3(1, 3, 2));
    EXPECT_FLOAT_EQ(first.v, 0.75f);
    // The map's up (z) is the engine's y.
    EXPECT_FLOAT_EQ(first.ny, 1.0f);
    EXPECT_FLOAT_EQ(first.nz, 0.0f);
    // a, r, g, b of 255, 255, 0, 128.9 give 0xFFFF0080.
    EXPECT_EQ(geometry->m_pColours[0], 0xFFFF0080u);
}

TEST_F(Brushes, ToolTexturesAndWaterDecideTheCollision)
{
    const auto box = BoxCorners(0, 0, 0, 1, 1, 1);
    Load(Brush(box, {{"\\engine\\tools\\toolsclip", kBoxTriangles}}) +
         Brush(box, {{"\\engine\\tools\\toolsinvisible", kBoxTriangles}}) +
         Brush(box, {{"dev/underwaterfloor", kBoxTriangles}}) + Brush(box, {{"test/plain", kBoxTriangles}}));
    ASSERT_EQ(State().m_Solids.size(), 4u);
    ASSERT_EQ(State().m_BrushActors.size(), 4u);
    EXPECT_EQ(triangles, 48);
    // A clip brush is solid; any other tool texture leaves the brush without
    // an actor, but still a solid.
    ASSERT_NE(State().m_BrushActors[0], nullptr);
    EXPECT_EQ(State().m_BrushActors[1], nullptr);
    // "water" inside a longer name makes a trigger of group 2 whose user
    // data is the solid's water height (the map's z, the engine's y).
    NxActor* water = State().m_BrushActors[2];
    ASSERT_NE(water, nullptr);
    NxShape* trigger = water->getShapes()[0];
    EXPECT_TRUE(trigger->getFlag(NX_TRIGGER_ON_STAY));
    EXPECT_EQ(trigger->getGroup(), 2);
    EXPECT_EQ(trigger->userData, &State().m_Solids[2]->m_fWaterHeight);
    EXPECT_TRUE(State().m_Solids[2]->m_bWater);
    // The water's surface (its top, pushed out by the skin width) goes to
    // the map log.
    EXPECT_EQ(log.rfind("1.00", 0), 0u) << log;
    NxShape* mesh = State().m_BrushActors[3]->getShapes()[0];
    EXPECT_NE(mesh->isTriangleMesh(), nullptr);
    EXPECT_EQ(mesh->getGroupsMask().bits0, 0xFFFFFFFFu);
    EXPECT_EQ(mesh->getGroupsMask().bits3, 0u);
    EXPECT_EQ(State().m_Solids[3]->m_nIndex, 3);
}

// Regression: a brush whose collision mesh cannot be made is freed whole:
// no solid, no buffers, no material request left to fill (the checked
// device finds no buffer left when the test ends). A point too large for
// a float fails the triangle mesh; flat water has no volume for a hull.
TEST_F(Brushes, RegressionBrushWhoseCollisionFailsIsFreedWhole)
{
    auto huge = BoxCorners(0, 0, 0, 1, 1, 1);
    huge[3].x = INFINITY;
    const std::vector<SVertex> flat = {{0, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 0, 2}, {0, 1, 0, 3}};
    Load(Brush(BoxCorners(0, 0, 0, 1, 1, 1), {{"test/plain", kBoxTriangles}}) +
         Brush(huge, {{"test/plain", kBoxTriangles}}) + Brush(flat, {{"test/water", {0, 1, 2, 0, 2, 3}}}));
    ASSERT_EQ(State().m_Solids.size(), 1u);
    ASSERT_EQ(State().m_BrushActors.size(), 1u);
    EXPECT_EQ(State().m_Solids[0]->m_nIndex, 0);
    EXPECT_NE(log.find("cooking error _1\n"), std::string::npos) << log;
    // All three count in the map's triangles.
    EXPECT_EQ(triangles, 26);
    engine->GetMaterialLoadList()->LoadMaterials(device->device);
    ASSERT_NE(State().m_Solids[0]->m_Ranges[0].material, nullptr);
}

// Regression: indices and weld ids are checked against the brush's own
// vertices: a brush whose triangles name a missing vertex is refused, a
// weld id beyond the vertices stands for the vertex itself.
TEST_F(Brushes, RegressionIndicesAndWeldIdsAreChecked)
{
    CCapturedLog captured;
    std::vector<SVertex> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Load(Brush(tri, {{"test/plain", {0, 1, 9}}}) + "entity\n{\n\tfunc_detail\n" +
         Brush(tri, {{"test/plain", {0, 1, 9}}}) + "}\n");
    EXPECT_TRUE(State().m_Solids.empty());
    EXPECT_EQ(triangles, 0);
    EXPECT_EQ(geometry, nullptr);
    EXPECT_NE(captured.Text().find("index 9 beyond its 3 vertices"), std::string::npos) << captured.Text();

    // Weld ids: 1e9 is beyond the three vertices (it would have asked for
    // a billion collision points); two vertices of id 0 are one corner, the
    // later one's position winning.
    std::vector<SVertex> welded = {{0, 0, 0, 0}, {1, 0, 0, 1e9f}, {0, 1, 0, 0}, {0, 0, 1, -1}};
    Load("entity\n{\n\tfunc_detail\n" + Brush(welded, {{"test/plain", {0, 1, 3}}}) + "}\n");
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(geometry->m_nConvexParts, 1);
    const EntityConvexPart& part = geometry->m_pConvexParts[0];
    EXPECT_EQ(part.pointCount, 4);
    EXPECT_EQ(part.points[0], xVec3(0, 0, 1)) << "vertex 2 (map 0 1 0) overwrites vertex 0";
    EXPECT_EQ(part.triangles[1], 1) << "the refused weld id stands for its own vertex";
    EXPECT_EQ(part.triangles[2], 3);
    EXPECT_NE(captured.Text().find("weld ids beyond its vertices"), std::string::npos);
}

TEST_F(Brushes, EntityGeometryMergesItsBrushes)
{
    Load("entity\n{\n\tfunc_detail\n" + Brush(BoxCorners(0, 0, 0, 1, 1, 1), {{"test/plain", kBoxTriangles}}) +
         Brush(BoxCorners(3, 0, 0, 4, 2, 1),
               {{"test/plain", {0, 2, 1, 1, 2, 3}},
                {"test/glass", std::vector<int>(kBoxTriangles.begin() + 6, kBoxTriangles.end())}}) +
         "}\n");
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->m_nId, 7);
    EXPECT_EQ(geometry->m_nVertices, 16);
    EXPECT_EQ(geometry->m_nIndices, 72);
    ASSERT_EQ(geometry->m_nGroups, 3);
    ASSERT_EQ(geometry->m_nConvexParts, 2);
    // The second brush's groups start after the first's 12 triangles; its
    // indices are offset by the first brush's 8 vertices.
    EXPECT_EQ(geometry->m_pGroups[1].start, 36);
    EXPECT_EQ(geometry->m_pGroups[1].triangleCount, 2);
    EXPECT_EQ(geometry->m_pGroups[2].start, 42);
    EXPECT_STREQ(geometry->m_pGroups[2].material, "test/glass");
    EXPECT_EQ(geometry->m_pIndices[36], 8);
    EXPECT_EQ(geometry->m_pGroups[1].minVertex, 8);
    // Convex parts keep brush-local point indices.
    EXPECT_EQ(geometry->m_pConvexParts[1].pointCount, 8);
    EXPECT_EQ(geometry->m_pConvexParts[1].triangles[0], 0);
    // The bounds cover both brushes (map y is the engine's z).
    xVec3 min, max;
    EXPECT_EQ(geometry->GetBounds(&min, &max), &max);
    EXPECT_EQ(min, xVec3(0, 0, 0));
    EXPECT_EQ(max, xVec3(4, 1, 2));
    // Tangent frames: unit tangents across the normals.
    const BASEVERTEX& v = geometry->m_pVertices[0];
    EXPECT_NEAR(std::sqrt(v.tx * v.tx + v.ty * v.ty + v.tz * v.tz), 1.0f, 1e-5f);
    // Offsets move vertices and points twice over; the bounds stay.
    const xVec3 offset(1, 0, 0);
    geometry->SubtractOffset(&offset);
    geometry->SubtractOffset(&offset);
    EXPECT_FLOAT_EQ(geometry->m_pVertices[0].x, -2.0f);
    EXPECT_FLOAT_EQ(geometry->m_pConvexParts[1].points[0].x, 1.0f);
    geometry->GetBounds(&min, &max);
    EXPECT_EQ(max, xVec3(4, 1, 2));

    // Without brushes, vertex colours alone make a geometry of colours.
    Load("entity\n{\n\tprop_static\n\tvertex_colors\tFF102030\n\tvertex_colors\t0x80FFFFFF\n}\n");
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->m_nVertices, 2);
    EXPECT_EQ(geometry->m_pColours[1], 0x80FFFFFFu);
    EXPECT_EQ(geometry->m_pVertices, nullptr);
    EXPECT_EQ(geometry->m_nConvexParts, 0);
}

TEST_F(Brushes, TransparentBrushKeepsCollisionInGroupOne)
{
    Load(Brush(BoxCorners(0, 0, 0, 1, 1, 1), {{"test/glass", kBoxTriangles}}));
    engine->GetMaterialLoadList()->LoadMaterials(device->device);
    std::string scan;
    engine->ScanTransparency(scan);
    ASSERT_EQ(State().m_Solids.size(), 1u);
    EXPECT_EQ(std::count(State().m_Transparent.begin(), State().m_Transparent.end(),
                         static_cast<ITransparent*>(State().m_Solids[0])),
              1);
    NxShape* shape = State().m_BrushActors[0]->getShapes()[0];
    EXPECT_EQ(shape->getGroup(), 1);
    EXPECT_EQ(shape->getGroupsMask().bits2, 0xFFFFFFFFu);
}
