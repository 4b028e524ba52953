// The editor's map load on a headless device, from a fixture map written at
// the editor's fixed path in a scratch game root: every brush (entity
// brushes first, then the world's) becomes an editor solid with its box,
// nothing gets collision, entities keep only their vertex colours, a class
// without a factory leaves no solid, lights are neither listed nor chosen,
// transparent editor solids join the transparent list, the progress and
// log match a live load of the same map, and a missing map ends the load
// as a live load's does.
#include "CBaseLight.h"
#include "EntityGeometry.h"
#include "editor_test_maps.h"
#include "solid.h"
#include "static_geometry.h"

#include <utility>

namespace
{
std::vector<std::pair<float, std::string>>& Progress()
{
    static std::vector<std::pair<float, std::string>> progress;
    return progress;
}

void OnProgress(float fraction, const char* text)
{
    Progress().emplace_back(fraction, text ? text : "");
}

// Rounds apart from truncation: a 254.6, r 10.4, g 0.5, b 127.5.
const float kOddColour[4] = {254.6f, 10.4f, 0.5f, 127.5f};

std::string FixtureMap()
{
    return "map_light\t248 248 217 256\n" +
           // The world: a floor slab, a water box, and a brush without triangles.
           MapBox(-8, -8, -1, 8, 8, 0, "dev/floor", kOddColour) + MapBox(10, 10, 0, 12, 12, 2, "dev/water") +
           "brush\n{\n" + MapVertex(0, 0, 0, White()) + "}\n" +
           // Entities: a detail of two brushes, a class without a factory,
           // colours without brushes, a brush with colours, a light.
           "entity\n{\n\tfunc_detail\n\tkeyvalues\tname\tpair\n" + MapBox(0, 0, 0, 1, 1, 1, "dev/wall") +
           MapBox(2, 0, 0, 3, 1, 4, "dev/wall") + "}\n" + "entity\n{\n\tno_such_class\n" +
           MapBox(5, 5, 5, 6, 6, 6, "dev/wall") + "}\n" +
           "entity\n{\n\tinfo_target\n\tkeyvalues\tname\ttinted\n\tvertex_colors\t0xFF00FF00\n"
           "\tvertex_colors\t0x80112233\n}\n" +
           "entity\n{\n\tfunc_detail\n\tkeyvalues\tname\tcoloured\n" +
           MapBox(-3, -3, 0, -2, -2, 1, "dev/wall") + "\tvertex_colors\t0xFFFFFFFF\n}\n" +
           "entity\n{\n\tlight\n\tkeyvalues\tname\tlamp\n\tkeyvalues\torigin\t\"0 0 4\"\n"
           "\tkeyvalues\tlight_color\t\"255 255 255\"\n}\n";
}

class EditorMap : public RenderFixture
{
  protected:
    void TearDown() override
    {
        if (engine && engine->IsEditor())
            engine->EndEditorGame();
        RenderFixture::TearDown();
    }
    void Make()
    {
        SRenderOptions options;
        options.progress = OnProgress;
        MakeEngine(options);
    }
    void StartEditor()
    {
        Make();
        Progress().clear();
        engine->StartEditorGame();
        ASSERT_EQ(engine->GetState(), EngineState::Running);
    }
    std::vector<CSolid*>& EditorSolids() { return State().m_EditorSolids; }
    uint32_t FirstColour(const CSolid& solid)
    {
        void* data = nullptr;
        uint32_t colour = 0;
        EXPECT_EQ(solid.m_pColourBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
        if (data)
            std::memcpy(&colour, data, sizeof colour);
        solid.m_pColourBuffer->Unlock();
        return colour;
    }
};
} // namespace

TEST_F(EditorMap, EveryBrushBecomesAnEditorSolidWithoutCollision)
{
    UseScratchRoot("editor_map_root", {{"maps/pointery.mapa", FixtureMap()}});
    StartEditor();
    EXPECT_STREQ(engine->GetMapPath(), "maps/pointery.mapa");
    EXPECT_TRUE(State().m_Solids.empty());
    EXPECT_TRUE(State().m_BrushActors.empty());
    // The detail's two, the coloured detail's one, then the world's floor
    // and water; the brush without triangles and the unknown class's give none.
    ASSERT_EQ(EditorSolids().size(), size_t(5));
    const float expectedMinX[5] = {0, 2, -3, -8, 10};
    for (size_t i = 0; i < EditorSolids().size(); ++i)
    {
        CSolid* solid = EditorSolids()[i];
        ASSERT_NE(solid->m_pBoundsBox, nullptr) << i;
        EXPECT_EQ(static_cast<CStaticGeometry*>(solid->m_pBoundsBox)->GetFlags(), 0) << i;
        EXPECT_EQ(solid->m_vMin.x, expectedMinX[i]) << i;
        EXPECT_EQ(solid->m_nStaticLights, 0) << i;
        EXPECT_NE(solid->m_pVB, nullptr) << i;
    }
    // Map axes z up become y up; the floor's colours are rounded.
    CSolid& floor = *EditorSolids()[3];
    EXPECT_EQ(floor.m_vMin.y, -1.0f);
    EXPECT_EQ(floor.m_vMax.z, 8.0f);
    EXPECT_EQ(FirstColour(floor), 0xFF0A0180u);
    // The water brush keeps its height and is drawn in the transparent phase.
    CSolid& water = *EditorSolids()[4];
    EXPECT_TRUE(water.m_bWater);
    const std::vector<ITransparent*>& transparent = State().m_Transparent;
    EXPECT_NE(std::find(transparent.begin(), transparent.end(), &water), transparent.end());
    EXPECT_EQ(std::find(transparent.begin(), transparent.end(), &floor), transparent.end());
    // The polygon count is the world's: 12 + 12 triangles.
    EXPECT_EQ(State().m_nPolygonCount, 24);

    // Entities: brushes without colours give no geometry, colours alone give
    // a geometry holding only them.
    CBaseEntity* pair = engine->FindEntityByName("pair", nullptr);
    CBaseEntity* tinted = engine->FindEntityByName("tinted", nullptr);
    CBaseEntity* coloured = engine->FindEntityByName("coloured", nullptr);
    ASSERT_TRUE(pair && tinted && coloured);
    EXPECT_EQ(pair->m_pGeometry, nullptr);
    for (CBaseEntity* e : {tinted, coloured})
    {
        auto* g = dynamic_cast<CEntityGeometry*>(e->m_pGeometry);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->m_pVertices, nullptr);
        EXPECT_EQ(g->m_nIndices, 0);
        EXPECT_EQ(g->m_nConvexParts, 0);
    }
    auto* tints = static_cast<CEntityGeometry*>(tinted->m_pGeometry);
    ASSERT_EQ(tints->m_nVertices, 2);
    EXPECT_EQ(tints->m_pColours[0], 0xFF00FF00u);
    EXPECT_EQ(tints->m_pColours[1], 0x80112233u);
    EXPECT_EQ(static_cast<CEntityGeometry*>(coloured->m_pGeometry)->m_nVertices, 1);

    // The light shows its icon, is not listed and casts no light.
    auto* lamp = dynamic_cast<CPointLight*>(engine->FindEntityByName("lamp", nullptr));
    ASSERT_NE(lamp, nullptr);
    EXPECT_NE(lamp->m_pQuad, nullptr);
    EXPECT_EQ(lamp->m_pOnVar, nullptr);
    EXPECT_TRUE(engine->GetLights().empty());

    // The unload takes every editor solid and its box with it.
    engine->EndEditorGame();
    EXPECT_TRUE(EditorSolids().empty());
    EXPECT_TRUE(State().m_LineLists.empty());
    EXPECT_TRUE(State().m_Strips.empty());
}

TEST_F(EditorMap, EntityOnlyBrushesGiveEditorSolidsAndAnEmptySolidList)
{
    UseScratchRoot(
        "editor_entity_root",
        {{"maps/pointery.mapa", "entity\n{\n\tfunc_detail\n" + MapBox(0, 0, 0, 1, 1, 1, "dev/wall") +
                                    MapBox(4, 0, 0, 5, 1, 1, "dev/wall") + "}\n"}});
    StartEditor();
    EXPECT_TRUE(State().m_Solids.empty());
    EXPECT_EQ(EditorSolids().size(), size_t(2));
    EXPECT_EQ(State().m_nPolygonCount, 0);
}

TEST_F(EditorMap, ProgressAndLogMatchALiveLoadOfTheSameMap)
{
    UseScratchRoot("editor_progress_root", {{"maps/pointery.mapa", FixtureMap()}});
    Make();
    engine->StartRenderer();
    Progress().clear();
    engine->StartLocalGame("maps/pointery.mapa");
    ASSERT_EQ(engine->GetState(), EngineState::Running);
    // The live start's own first step is not the loader's.
    std::vector<std::pair<float, std::string>> live = Progress();
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(live.front().second, "Initializing physics");
    live.erase(live.begin());
    // Lines that are a number alone: the live load's water heights.
    const auto logLines = []
    {
        std::vector<std::string> lines;
        std::istringstream text(ReadWholeFile("editor_progress_root/log.txt"));
        for (std::string line; std::getline(text, line);)
            if (line.empty() || line.find_first_not_of("0123456789.-") != std::string::npos)
                lines.push_back(line);
        return lines;
    };
    const std::vector<std::string> liveLog = logLines();
    engine->EndLocalGame();

    Progress().clear();
    engine->StartEditorGame();
    ASSERT_EQ(engine->GetState(), EngineState::Running);
    EXPECT_EQ(Progress(), live);
    // The same lines, but the editor lists no light.
    std::vector<std::string> expected = liveLog;
    const auto lights = std::find(expected.begin(), expected.end(), "Lights = 1");
    ASSERT_NE(lights, expected.end());
    *lights = "Lights = 0";
    EXPECT_EQ(logLines(), expected);
    EXPECT_GT(liveLog.size(), size_t(10));
}

TEST_F(EditorMap, MissingMapEndsTheLoadAfterItsLogLine)
{
    // The maps folder is the root's own, without the shipped editor map.
    UseScratchRoot("editor_missing_root", {{"maps/other.mapa", ""}});
    std::filesystem::remove(std::filesystem::current_path() / "editor_missing_root/maps/pointery.mapa");
    StartEditor();
    EXPECT_TRUE(EditorSolids().empty());
    const std::string log = ReadWholeFile("editor_missing_root/log.txt");
    EXPECT_NE(log.find("Loading map: maps/pointery.mapa\n"), std::string::npos) << log;
    EXPECT_NE(log.find("parsing map filed!!\n"), std::string::npos) << log;
    // The game module and the material list stay for the run.
    EXPECT_NE(engine->GetGameModule(), nullptr);
    EXPECT_NE(engine->GetMaterialLoadList(), nullptr);
    EXPECT_EQ(engine->GetGUI(), nullptr);
}

TEST_F(EditorMap, TheShippedEditorMapLoads)
{
    UseShippedRoot();
    CCapturedLog log;
    StartEditor();
    // The pillar's brush, then the floor, the wall and the pool.
    ASSERT_EQ(EditorSolids().size(), size_t(4));
    EXPECT_TRUE(EditorSolids()[3]->m_bWater);
    auto* bulb = dynamic_cast<CPointLight*>(engine->FindEntityByName("bulb", nullptr));
    ASSERT_NE(bulb, nullptr);
    EXPECT_NE(bulb->m_pQuad, nullptr);
    EXPECT_NE(engine->FindEntityByName("plinth", nullptr), nullptr);
    // Every material of the map has its file (the shipped tool texture's
    // line aside, no map names a missing one).
    EXPECT_EQ(log.Text().find("could not be"), std::string::npos) << log.Text();
}
