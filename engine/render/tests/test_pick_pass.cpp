// The editor's pick pass and frame on a headless device, in a local game
// on the shipped test map seen from a camera where the map's own objects
// are not pickable (so they neither draw nor occlude in the pick target):
// the nearest pickable object wins under the cursor, objects without an
// owner or the flag do not occlude, only the dynamic model list is walked,
// degenerate strips and line lists draw nothing, the read-back's bounds,
// the pass's timing scope, and the editor frame's counter and picture.
#include "CPropStatic.h"
#include "PerformanceMonitor.h"
#include "model.h"
#include "render_test_support.h"
#include "static_geometry.h"

#include <string>

namespace
{
constexpr UINT kWidth = 64, kHeight = 48;

// A stand-in editor object: the pass only passes its face around.
class CMarker final : public IEditorObject
{
  public:
    void OnEditorInitialize() override {}
    void OnEditorThink(float) override {}
    void OnEditorRelease() override {}
    void SetSelected(bool selected) override { m_bSelected = selected; }
    void SetTransform(const xMat34*) override {}
    bool IsSelected() const override { return m_bSelected; }
    const xMat34* GetTransform() override { return &m_Transform; }

  private:
    bool m_bSelected = false;
    xMat34 m_Transform;
};

// A 2 x 2 quad at depth z facing the camera, as a four-vertex strip.
std::vector<StaticGeometryVertex> Quad(float x, float y, float z, float half = 1.0f)
{
    const xVec3 n(0, 0, -1);
    return {StaticGeometryVertex::Make({x - half, y + half, z}, n, 0, 0),
            StaticGeometryVertex::Make({x + half, y + half, z}, n, 1, 0),
            StaticGeometryVertex::Make({x - half, y - half, z}, n, 0, 1),
            StaticGeometryVertex::Make({x + half, y - half, z}, n, 1, 1)};
}

class PickPass : public RenderFixture
{
  protected:
    void SetUp() override
    {
        UseShippedRoot();
        MakeEngine(SRenderOptions{kWidth, kHeight});
        engine->StartRenderer();
        StartTestMap();
        engine->SetEditorFlag(true);
        State().m_EditorHandover.SetViewportSize(int(kWidth), int(kHeight));
        engine->ApplyEditorViewportSize();
        engine->SetEditorFlag(false);
        // High above the map, looking along +z.
        Look(xVec3(0, 500, -10), xVec3(0, 500, 0));
    }
    void TearDown() override
    {
        for (IStaticGeometry* g : m_Made)
            g->Release();
        RenderFixture::TearDown();
    }
    IStaticGeometry* Strip(const std::vector<StaticGeometryVertex>& vertices, IEditorObject* owner, int flags)
    {
        IStaticGeometry* strip = engine->CreateStaticGeometryStrip(int(vertices.size()), owner);
        EXPECT_NE(strip, nullptr);
        strip->SetVertices(vertices.data(), 0, int(vertices.size()));
        strip->SetFlags(flags);
        m_Made.push_back(strip);
        return strip;
    }
    IStaticGeometry* Lines(const std::vector<StaticGeometryVertex>& vertices, IEditorObject* owner)
    {
        IStaticGeometry* lines = engine->CreateStaticLineList(int(vertices.size()), owner);
        EXPECT_NE(lines, nullptr);
        lines->SetVertices(vertices.data(), 0, int(vertices.size()));
        lines->SetFlags(STATIC_GEOMETRY_DRAWN | STATIC_GEOMETRY_PICKABLE);
        m_Made.push_back(lines);
        return lines;
    }
    void Pick(CPerformanceMonitor* monitor = nullptr)
    {
        device->device->BeginScene();
        engine->RenderPickBuffer(monitor);
        device->device->EndScene();
    }
    // The object under the centre of the viewport.
    IEditorObject* Centre() { return engine->ReadPickedObject(kWidth / 2 + 0.7f, kHeight / 2 + 0.7f); }
    std::vector<IStaticGeometry*> m_Made;
    CMarker m_Near, m_Far, m_Other;
};
} // namespace

TEST_F(PickPass, NearestPickableStripWinsAndOthersNeitherDrawNorOcclude)
{
    constexpr int kPickable = STATIC_GEOMETRY_DRAWN | STATIC_GEOMETRY_PICKABLE;
    // Near first: the far one, drawn later, loses by depth alone.
    Strip(Quad(0, 500, 3), &m_Near, kPickable);
    Strip(Quad(0, 500, 5), &m_Far, kPickable);
    // Nearer still, but without an owner or without the flag.
    Strip(Quad(0, 500, 1), nullptr, kPickable);
    Strip(Quad(0, 500, 2), &m_Other, STATIC_GEOMETRY_DRAWN);
    Pick();
    EXPECT_EQ(Centre(), &m_Near);
    // Beside the quads: no object; outside the target: none either.
    EXPECT_EQ(engine->ReadPickedObject(1.0f, 1.0f), nullptr);
    EXPECT_EQ(engine->ReadPickedObject(-1.0f, 5.0f), nullptr);
    EXPECT_EQ(engine->ReadPickedObject(float(kWidth), 5.0f), nullptr);
    EXPECT_EQ(engine->ReadPickedObject(5.0f, float(kHeight) + 3.0f), nullptr);

    // The near one moves aside: the far one is under the cursor now.
    m_Made[0]->SetVertices(Quad(20, 500, 3).data(), 0, 4);
    Pick();
    EXPECT_EQ(Centre(), &m_Far);
}

TEST_F(PickPass, LineListsArePickedAndDegenerateGeometryDrawsNothing)
{
    // A horizontal line through the middle of the view.
    Lines({StaticGeometryVertex::Make({-3, 500, 4}, {}, 0, 0),
           StaticGeometryVertex::Make({3, 500, 4}, {}, 0, 0)},
          &m_Other);
    Pick();
    bool found = false;
    for (int y = int(kHeight) / 2 - 2; y <= int(kHeight) / 2 + 2; ++y)
        found = found || engine->ReadPickedObject(float(kWidth) / 2, float(y)) == &m_Other;
    EXPECT_TRUE(found);

    // One vertex of a line list and two of a strip: nothing is drawn.
    for (IStaticGeometry* g : m_Made)
        g->Release();
    m_Made.clear();
    Lines({StaticGeometryVertex::Make({-3, 500, 4}, {}, 0, 0)}, &m_Other);
    const std::vector<StaticGeometryVertex> quad = Quad(0, 500, 4);
    Strip({quad[0], quad[1]}, &m_Near, STATIC_GEOMETRY_DRAWN | STATIC_GEOMETRY_PICKABLE);
    State().m_nTriangles = State().m_nVertices = 0;
    Pick();
    EXPECT_EQ(State().m_nTriangles, 0);
    EXPECT_EQ(State().m_nVertices, 0);
    for (int y = 0; y < int(kHeight); y += 3)
        for (int x = 0; x < int(kWidth); x += 3)
            ASSERT_EQ(engine->ReadPickedObject(float(x), float(y)), nullptr) << x << " " << y;
}

TEST_F(PickPass, OnlyDynamicModelsWithTheFlagAndAnEditorOwnerArePicked)
{
    auto* plinth = dynamic_cast<CPropStatic*>(engine->FindEntityByName("plinth", nullptr));
    ASSERT_NE(plinth, nullptr);
    // The plinth stands on its origin, 1 high: the centre of the view
    // meets it half-way up.
    const xMat34 there = xMat34::Translation(xVec3(0, 499.5f, 6));
    IModel* dynamicModel = engine->CreateModel("models/static/plinth", 1, plinth, nullptr);
    // A second editor object owns the static one.
    CBaseEntity* other = engine->InvokeEntityFactory("prop_static_factory");
    ASSERT_NE(dynamic_cast<IEditorObject*>(other), nullptr);
    IModel* staticModel = engine->CreateModel("models/static/plinth", 0, other, nullptr);
    ASSERT_NE(dynamicModel, nullptr);
    ASSERT_NE(staticModel, nullptr);
    dynamicModel->SetTransform(&there);
    dynamicModel->SetFlags(MODEL_LIT | MODEL_PICKABLE);
    // The static one stands nearer: it is never drawn into the target.
    const xMat34 nearer = xMat34::Translation(xVec3(0, 499.5f, 2));
    staticModel->SetTransform(&nearer);
    staticModel->SetFlags(MODEL_LIT | MODEL_PICKABLE);
    engine->Think(0.01f, nullptr);
    Pick();
    EXPECT_EQ(Centre(), static_cast<IEditorObject*>(plinth));

    // Without the flag the dynamic model is not drawn either.
    dynamicModel->SetFlags(MODEL_LIT);
    Pick();
    EXPECT_EQ(Centre(), nullptr);
    dynamicModel->Release();
    staticModel->Release();
    other->Release();
}

TEST_F(PickPass, PickScopeFollowsThePerformanceMonitorVariable)
{
    Strip(Quad(0, 500, 3), &m_Near, STATIC_GEOMETRY_DRAWN | STATIC_GEOMETRY_PICKABLE);
    for (const bool on : {false, true})
    {
        SetConsoleLine(on ? L"performance_monitor 1" : L"performance_monitor 0");
        CPerformanceMonitor monitor;
        monitor.Start();
        Pick(&monitor);
        monitor.Stop();
        monitor.Start();
        std::vector<wchar_t> text(CPerformanceMonitor::kContentChars);
        monitor.getContent(text.data(), false);
        EXPECT_EQ(std::wstring(text.data()).find(L"pick") != std::wstring::npos, on);
        EXPECT_EQ(Centre(), &m_Near);
    }
    SetConsoleLine(L"performance_monitor 0");
}

TEST_F(PickPass, EditorFrameDrawsTheSceneAndAdvancesTheFrameCounter)
{
    engine->SetEditorFlag(true);
    const uint32_t before = State().m_nFrame;
    Strip(Quad(0, 500, 3), &m_Near, STATIC_GEOMETRY_DRAWN | STATIC_GEOMETRY_PICKABLE);
    for (int i = 0; i < 3; ++i)
    {
        device->device->BeginScene();
        engine->RenderPickBuffer(nullptr);
        engine->RenderEditorFrame(nullptr);
        device->device->EndScene();
    }
    EXPECT_EQ(State().m_nFrame, before + 3);
    // The pick target is the editor frame's to leave alone.
    EXPECT_EQ(Centre(), &m_Near);
    // The frame copy reads opaque white; the scene went to the back buffer.
    const std::vector<uint32_t> copy = ReadTarget(device->device, State().m_Device.m_pFullScreenSurf[0]);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy[0], 0xFFFFFFFFu);
    const std::vector<uint32_t> shown = ReadBackBuffer(device->device);
    ASSERT_EQ(shown.size(), size_t(kWidth) * kHeight);
    EXPECT_NE(shown[0] & 0xFFFFFFu, 0u);
    engine->SetEditorFlag(false);
}
