// Models through the engine's services on a headless device: the model
// cache and the error model, the render lists, animation with play counts,
// attachments, per-instance colours, transparency, and release.
#include "EntityGeometry.h"
#include "Material.h"
#include "MyMesh.h"
#include "model.h"
#include "model_cache.h"
#include "scene_test_files.h"

#include <algorithm>
#include <cstring>

namespace
{
class Models : public RenderFixture
{
  protected:
    void SetUp() override
    {
        UseWorkingFolderAsRoot();
        WriteFileText("test/plain.m", "texture 0 test/missing.bmp\n");
        WriteFileText("test/clear.m", "texture 0 test/missing.bmp\ntransparent true\n");
        WriteModelFile("engine/tools/error", ChainModel(1, "test/plain"));
        WriteModelFile("models/one", ChainModel(1, "test/plain"));
        WriteModelFile("models/arm", ChainModel(2, "test/plain"));
        WriteModelFile("models/bare", ChainModel(0, "test/plain"));
        WriteModelFile("models/clear", ChainModel(1, "test/clear"));
        SMdlModel levels = ChainModel(1, "test/plain");
        levels.lodDistances = {40.0f};
        WriteModelFile("models/levels", levels);
        WriteFileText("maps/tiny.mapa", "entity\n{\n\tlight\n\tkeyvalues\torigin\t\"0 10 0\"\n"
                                        "\tkeyvalues\tlight_color\t\"255 255 255\"\n}\n");
        SetConsoleLine(L"time 1");
        MakeEngine();
        engine->StartLocalGame("maps/tiny.mapa");
        ASSERT_EQ(engine->GetState(), EngineState::Running);
    }
    C_Model* Create(const char* name, int list = 1)
    {
        return static_cast<C_Model*>(engine->CreateModel(name, list, nullptr, nullptr));
    }
    int Listed(const CRenderModel* model) const
    {
        int count = 0;
        for (auto* list : {&State().m_StaticModels, &State().m_DynamicModels, &State().m_HudModels})
            count += int(std::count(list->begin(), list->end(), model));
        return count;
    }
    int InTransparentList(ITransparent* object) const
    {
        return int(std::count(State().m_Transparent.begin(), State().m_Transparent.end(), object));
    }
    CRenderState& State() const { return engine->GetRenderState(); }
};
} // namespace

TEST_F(Models, CacheSharesMeshesAndStandsTheErrorModelIn)
{
    C_Model* a = Create("models/one");
    C_Model* b = Create("models/one", 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->m_pMesh, b->m_pMesh);
    EXPECT_EQ(engine->GetModelCache()->m_nCount, 1);
    EXPECT_EQ(a->m_nFlags, 0xF);
    EXPECT_FLOAT_EQ(a->m_fDistance, 999.0f);
    EXPECT_EQ(std::count(State().m_DynamicModels.begin(), State().m_DynamicModels.end(), a), 1);
    EXPECT_EQ(std::count(State().m_StaticModels.begin(), State().m_StaticModels.end(), b), 1);

    // A missing file gives no model; the error model is cached once.
    EXPECT_EQ(engine->CreateModel("models/none", 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(engine->CreateModel("models/none2", 1, nullptr, nullptr), nullptr);
    ModelCache* cache = engine->GetModelCache();
    EXPECT_EQ(cache->m_nCount, 2);
    EXPECT_GE(cache->Find(kErrorModelName), 0);
    EXPECT_NE(
        ReadWholeFile("reslist_.txt").find("ERROR: " + std::string(GetGameRootA()) + "/models/none.mdl"),
        std::string::npos);

    // One released, the other still draws from the shared mesh.
    a->Release();
    EXPECT_NE(b->m_pMesh->GetBodyGroupCount(), 0);
    EXPECT_EQ(Listed(b), 1);
    b->Release();
    // Render list 3 is the dynamic list, never culled; 2 the HUD list.
    C_Model* own = Create("models/one", 3);
    C_Model* hud = Create("models/one", 2);
    EXPECT_TRUE(own->m_bNoCull);
    EXPECT_EQ(std::count(State().m_DynamicModels.begin(), State().m_DynamicModels.end(), own), 1);
    EXPECT_EQ(std::count(State().m_HudModels.begin(), State().m_HudModels.end(), hud), 1);
    EXPECT_FLOAT_EQ(hud->m_fDistance, 0.0f);
    own->Release();
    hud->Release();
}

// Regression: a model whose mesh has no bones is released like any other
// (it used to stay in its list, never freed).
TEST_F(Models, RegressionReleaseFreesAModelWithoutBones)
{
    C_Model* bare = Create("models/bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetInstance().m_pBones, nullptr);
    EXPECT_EQ(Listed(bare), 1);
    bare->Release();
    EXPECT_EQ(Listed(bare), 0);
}

// Regression: a full model cache refuses a new mesh with a log line, and
// the creation gives no model (it used to load into an unset mesh).
TEST_F(Models, RegressionFullModelCacheFailsCleanly)
{
    CCapturedLog log;
    C_Model* kept = Create("models/one");
    ModelCache* cache = engine->GetModelCache();
    cache->m_nCapacity = cache->m_nCount;
    EXPECT_EQ(engine->CreateModel("models/arm", 1, nullptr, nullptr), nullptr);
    EXPECT_NE(log.Text().find("ModelCache: full"), std::string::npos) << log.Text();
    // What the cache holds is still handed out.
    C_Model* again = Create("models/one");
    EXPECT_NE(again, nullptr);
    kept->Release();
    again->Release();
}

// Regression: a model's per-instance colours are taken from the geometry
// only as far as it has vertices; the rest are white.
TEST_F(Models, RegressionVertexColoursBoundedByTheGeometry)
{
    CEntityGeometry colours;
    colours.m_nVertices = 2;
    colours.m_pColours = new uint32_t[2]{0xFF102030u, 0xFF405060u};
    auto* model = static_cast<C_Model*>(engine->CreateModel("models/one", 0, nullptr, &colours));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetInstance().m_nColourBuffers, 1);
    IDirect3DVertexBuffer9* buffer = model->GetInstance().m_pColourBuffers[0];
    ASSERT_NE(buffer, nullptr);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    const auto* c = static_cast<const uint32_t*>(data);
    EXPECT_EQ(c[0], 0xFF102030u);
    EXPECT_EQ(c[1], 0xFF405060u);
    for (int i = 2; i < 24; ++i)
        EXPECT_EQ(c[i], 0xFFFFFFFFu) << i;
    buffer->Unlock();
    model->Release();
}

TEST_F(Models, PlayCountsHandOverToTheNextAnimation)
{
    C_Model* model = Create("models/one");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetAnimate().m_nAnim, model->GetAnim("idle"));
    const int lift = model->GetAnim("lift"), idle = model->GetAnim("idle");
    model->PlayAnimation(lift, 2);
    model->SetNextAnimation(idle);
    // 0.6 s steps of a 1 s animation: wraps in steps 2 and 4.
    const int expected[5] = {lift, lift, lift, idle, idle};
    for (int step = 0; step < 5; ++step)
    {
        model->UpdateAnimation(0.6f);
        EXPECT_EQ(model->GetAnimate().m_nAnim, expected[step]) << step;
    }
    EXPECT_EQ(model->m_nPlayCount, -1);
    model->PlayAnimation(-5, -1);
    EXPECT_EQ(model->GetAnimate().m_nAnim, 0);
    // Out-of-range controllers and skins are ignored.
    model->SetController(3, 1.0f);
    model->SetSkin(4);
    EXPECT_EQ(model->GetInstance().m_nSkin, 0);
    model->Release();
}

TEST_F(Models, AnAttachedModelFollowsItsParentsBone)
{
    C_Model* arm = Create("models/arm");
    C_Model* hat = Create("models/one");
    ASSERT_TRUE(arm && hat);
    const xMat34 placed = xMat34::Translation(xVec3(5, 0, 0));
    arm->SetTransform(&placed);
    arm->PlayAnimation(arm->GetAnim("lift"), -1);
    hat->AttachTo(arm, arm->GetAttachment("top"));
    // At 0.25 s the arm's tip bone has risen one unit: the attachment is at
    // 5 + (0, 1 + 1 + 1, 0).
    engine->Think(0.25f, nullptr);
    EXPECT_NEAR(hat->GetInstance().m_World.translation().x, 5.0f, 1e-5f);
    EXPECT_NEAR(hat->GetInstance().m_World.translation().y, 3.0f, 1e-4f);
    // Attachment -1 keeps the model's own transform.
    hat->AttachTo(arm, -1);
    const xMat34 own = xMat34::Translation(xVec3(0, 0, 7));
    hat->SetTransform(&own);
    engine->Think(0.01f, nullptr);
    EXPECT_EQ(hat->GetInstance().m_World.translation(), xVec3(0, 0, 7));
    // A parent that goes lets its children go.
    hat->AttachTo(arm, 0);
    arm->Release();
    EXPECT_EQ(hat->m_pParent, nullptr);
    engine->Think(0.01f, nullptr);
    hat->Release();
}

// Regression: a model that joined the transparent list when it was made
// is not added again by the map load's transparency scan.
TEST_F(Models, RegressionTransparentModelJoinsTheListOnce)
{
    C_Model* clear = Create("models/clear");
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->m_bInTransparentList);
    EXPECT_EQ(InTransparentList(clear), 1);
    std::string log;
    engine->ScanTransparency(log);
    EXPECT_EQ(InTransparentList(clear), 1);
    clear->Release();
    EXPECT_EQ(InTransparentList(clear), 0);
    // An opaque model never joins.
    C_Model* plain = Create("models/one");
    EXPECT_FALSE(plain->m_bInTransparentList);
    plain->Release();
}

// Render preparation gives a visible model the level of its eye distance,
// up to 126 units; farther, it keeps the level it had.
TEST_F(Models, LevelsOfDetailFollowTheEyeUpTo126)
{
    C_Model* model = Create("models/levels");
    ASSERT_NE(model, nullptr);
    const struct
    {
        float z;
        int lod;
    } steps[] = {{20, 0}, {60, 1}, {200, 1}, {10, 0}, {130, 0}};
    const xVec3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
    engine->SetCameraLookAt(&eye, &at, &up);
    for (const auto& step : steps)
    {
        const xMat34 placed = xMat34::Translation(xVec3(0, 0, step.z));
        model->SetTransform(&placed);
        engine->Think(0.01f, nullptr);
        EXPECT_NE(model->m_nVisible, 0) << step.z;
        EXPECT_NEAR(model->m_fDistance, step.z, 1e-3f);
        EXPECT_EQ(model->GetInstance().m_nLod, step.lod) << step.z;
    }
    model->Release();
}
