// The editor faces of point lights (the bulb icon with its selection box)
// and of brush solids (the bounding box), on a headless device in a local
// game on the shipped test map: what each face makes, where its vertices
// lie, and how selection shows and hides the boxes.
#include "CBaseLight.h"
#include "Material.h"
#include "render_test_support.h"
#include "solid.h"
#include "static_geometry.h"

#include <cmath>

namespace
{
// The vertex buffer's positions: 56-byte strip vertices or bare positions.
template <typename Vertex> std::vector<Vertex> ReadVertices(IStaticGeometry* geometry)
{
    auto* g = static_cast<CStaticGeometry*>(geometry);
    std::vector<Vertex> out(size_t(g->GetCapacity()));
    void* data = nullptr;
    EXPECT_EQ(g->GetBuffer()->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    if (data)
        std::memcpy(out.data(), data, out.size() * sizeof(Vertex));
    g->GetBuffer()->Unlock();
    return out;
}

void ExpectNear(const xVec3& a, const xVec3& b, const char* what, int i)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what << " " << i;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what << " " << i;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what << " " << i;
}

class EditorObjects : public RenderFixture
{
  protected:
    void SetUp() override
    {
        UseShippedRoot();
        MakeEngine();
        engine->StartRenderer();
        StartTestMap();
    }
    int Flags(IStaticGeometry* g) { return static_cast<CStaticGeometry*>(g)->GetFlags(); }
};
} // namespace

TEST_F(EditorObjects, PointLightIconFacesTheCameraAndItsBoxFollowsSelection)
{
    auto* light = dynamic_cast<CPointLight*>(engine->InvokeEntityFactory("light_factory"));
    ASSERT_NE(light, nullptr);
    EXPECT_STREQ(light->m_szSprite, "engine/editor/sprites/lightbulb");
    light->m_vOrigin = xVec3(3, 4, 5);
    light->m_vAngles = xVec3(0, 0.5f, 0); // turned about y
    IEditorObject* face = light;
    face->OnEditorInitialize();
    ASSERT_NE(light->m_pQuad, nullptr);
    ASSERT_NE(light->m_pBox, nullptr);
    EXPECT_EQ(Flags(light->m_pQuad), 0x41);
    EXPECT_EQ(Flags(light->m_pBox), 0);
    EXPECT_FALSE(face->IsSelected());
    EXPECT_EQ(static_cast<CStaticGeometry*>(light->m_pQuad)->GetPickOwner(), face);
    EXPECT_EQ(static_cast<CStaticGeometry*>(light->m_pBox)->GetPickOwner(), face);
    // The game ships the bulb's material.
    const IMaterialManager* bulb = static_cast<C_StaticGeometryStrip*>(light->m_pQuad)->GetMaterial();
    ASSERT_NE(bulb, nullptr);
    EXPECT_TRUE(bulb->IsValid());

    // Looking along +z with y up: c = f x up points to -x.
    Look(xVec3(0, 0, 0), xVec3(0, 0, 1));
    face->OnEditorThink(0.01f);
    const std::vector<BASEVERTEX> quad = ReadVertices<BASEVERTEX>(light->m_pQuad);
    const xVec3 P(3, 4, 5);
    const xVec3 corners[4] = {P + xVec3(-0.254f, 0.254f, 0), P + xVec3(0.254f, 0.254f, 0),
                              P + xVec3(-0.254f, -0.254f, 0), P + xVec3(0.254f, -0.254f, 0)};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        ExpectNear(xVec3(quad[i].x, quad[i].y, quad[i].z), corners[i], "icon corner", i);
        ExpectNear(xVec3(quad[i].nx, quad[i].ny, quad[i].nz), xVec3(0, 0, -1), "icon normal", i);
        EXPECT_EQ(quad[i].u, uv[i][0]);
        EXPECT_EQ(quad[i].v, uv[i][1]);
    }

    // Selected: the box shows at once, its vertices come with the next
    // frame, half a unit across and turned with the light.
    face->SetSelected(true);
    EXPECT_TRUE(face->IsSelected());
    EXPECT_EQ(Flags(light->m_pBox), 1);
    face->OnEditorThink(0.01f);
    const std::vector<SIMPLEVERTEX> box = ReadVertices<SIMPLEVERTEX>(light->m_pBox);
    const xMat34& M = *face->GetTransform();
    ExpectNear(M.translation(), P, "light origin", 0);
    for (int i = 0; i < 24; ++i)
        ExpectNear(xVec3(box[i].x, box[i].y, box[i].z),
                   M.transformVector(UnitBoxEdges[i].position * 0.5f) + P, "box vertex", i);
    // An edge of the box is 0.5 long.
    EXPECT_NEAR((xVec3(box[0].x, box[0].y, box[0].z) - xVec3(box[1].x, box[1].y, box[1].z)).length(), 0.5f,
                1e-5f);
    face->SetSelected(false);
    EXPECT_EQ(Flags(light->m_pBox), 0);
    EXPECT_FALSE(face->IsSelected());

    face->OnEditorRelease();
    EXPECT_EQ(light->m_pQuad, nullptr);
    EXPECT_EQ(light->m_pBox, nullptr);
    EXPECT_TRUE(State().m_Strips.empty());
    delete light;
}

TEST_F(EditorObjects, SolidBoxMatchesItsBoundsAndItsTransformIsOnlyKept)
{
    CSolid solid(engine);
    solid.m_vMin = xVec3(-1, 2, 3);
    solid.m_vMax = xVec3(5, 4, 11);
    const size_t lineLists = State().m_LineLists.size();
    IEditorObject& face = solid;
    face.OnEditorInitialize();
    ASSERT_NE(solid.m_pBoundsBox, nullptr);
    EXPECT_EQ(State().m_LineLists.size(), lineLists + 1);
    EXPECT_EQ(Flags(solid.m_pBoundsBox), 0);
    EXPECT_FALSE(face.IsSelected());
    EXPECT_FLOAT_EQ(static_cast<C_StaticLineList*>(solid.m_pBoundsBox)->GetColour()[0], 0.0f);
    EXPECT_FLOAT_EQ(static_cast<C_StaticLineList*>(solid.m_pBoundsBox)->GetColour()[1], 1.0f);
    EXPECT_FLOAT_EQ(static_cast<C_StaticLineList*>(solid.m_pBoundsBox)->GetColour()[2], 1.0f);
    const std::vector<SIMPLEVERTEX> box = ReadVertices<SIMPLEVERTEX>(solid.m_pBoundsBox);
    for (int i = 0; i < 24; ++i)
    {
        const xVec3 u = UnitBoxEdges[i].position;
        const xVec3 expected(u.x < 0 ? -1.0f : 5.0f, u.y < 0 ? 2.0f : 4.0f, u.z < 0 ? 3.0f : 11.0f);
        ExpectNear(xVec3(box[i].x, box[i].y, box[i].z), expected, "bounds corner", i);
    }
    face.SetSelected(true);
    EXPECT_EQ(Flags(solid.m_pBoundsBox), 1);
    EXPECT_TRUE(solid.m_bSelected);

    // A new transform is kept and handed back, and nothing else moves.
    const xMat34 moved = xMat34::Translation(xVec3(7, 8, 9));
    face.SetTransform(&moved);
    EXPECT_EQ(face.GetTransform(), &solid.m_mEditor);
    ExpectNear(face.GetTransform()->translation(), xVec3(7, 8, 9), "editor transform", 0);
    face.OnEditorThink(0.01f);
    const std::vector<SIMPLEVERTEX> after = ReadVertices<SIMPLEVERTEX>(solid.m_pBoundsBox);
    EXPECT_EQ(std::memcmp(after.data(), box.data(), box.size() * sizeof(SIMPLEVERTEX)), 0);
    face.SetSelected(false);
    EXPECT_EQ(Flags(solid.m_pBoundsBox), 0);
    face.OnEditorRelease();
    EXPECT_EQ(solid.m_pBoundsBox, nullptr);
    EXPECT_EQ(State().m_LineLists.size(), lineLists);
}
