// Static props on a headless device: the test map's plinth drawn at its
// transform with a static body that a dropped crate rests on, the error
// model and body that stand in for missing files, and the editor face.
#include "CBasePhysicsModel.h"
#include "CPropStatic.h"
#include "NxPhysics.h"
#include "model.h"
#include "render_test_support.h"
#include "scratch_root.h"

#include <cmath>
#include <filesystem>

namespace
{
constexpr UINT kWidth = 96, kHeight = 72;
constexpr float kStep = 1.0f / 60.0f;

int Channel(uint32_t c, int shift)
{
    return int((c >> shift) & 0xFF);
}

void ExpectRotationNear(const xMat34& a, const xMat34& b)
{
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], 1e-5f) << i;
}

class StaticProps : public RenderFixture
{
  protected:
    void Start()
    {
        MakeEngine(SRenderOptions{kWidth, kHeight});
        engine->StartRenderer();
        StartTestMap();
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            engine->Think(kStep, nullptr);
            engine->RenderFrame(kStep, nullptr);
        }
    }
    CPropStatic* Prop(const char* name)
    {
        return dynamic_cast<CPropStatic*>(engine->FindEntityByName(name, nullptr));
    }
    bool IsStaticModel(const IModel* model)
    {
        for (CRenderModel* listed : engine->GetRenderState().m_StaticModels)
            if (dynamic_cast<const IModel*>(listed) == model)
                return true;
        return false;
    }
};
} // namespace

TEST_F(StaticProps, PlinthIsDrawnAtItsTransformAndHoldsWhatFallsOnIt)
{
    UseShippedRoot();
    Start();
    CPropStatic* plinth = Prop("plinth");
    ASSERT_NE(plinth, nullptr);
    ASSERT_NE(plinth->m_pModel, nullptr);
    ASSERT_NE(plinth->m_pPhysicsModel, nullptr);
    auto* model = dynamic_cast<C_Model*>(plinth->m_pModel);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->GetMesh()->GetName(), "models/static/plinth");
    EXPECT_TRUE(IsStaticModel(model));
    // The pick pass finds the prop's editor face through the model's owner.
    EXPECT_EQ(dynamic_cast<IEditorObject*>(model->GetOwner()), static_cast<IEditorObject*>(plinth));

    // The map's angles "0 1.5707964 0" turn the model a quarter turn about
    // y, as they turn the entity: +x goes to -z.
    const xVec3 place(40, 0, -30);
    EXPECT_EQ(model->m_Transform.translation(), place);
    ExpectRotationNear(model->m_Transform, plinth->m_mWorld);
    const xVec3 x = model->m_Transform.transformVector(xVec3(1, 0, 0));
    EXPECT_NEAR(x.x, 0.0f, 1e-5f);
    EXPECT_NEAR(x.z, -1.0f, 1e-5f);
    // The body stands where the model does, static, in groups 0 and 1.
    xMat34 pose;
    plinth->m_pPhysicsModel->GetTransform(&pose);
    EXPECT_EQ(pose.translation(), place);
    ExpectRotationNear(pose, plinth->m_mWorld);
    NxActor* actor = plinth->m_pPhysicsModel->GetActor();
    ASSERT_NE(actor, nullptr);
    EXPECT_FALSE(actor->isDynamic());
    ASSERT_GT(actor->getNbShapes(), 0u);
    EXPECT_EQ(actor->getShapes()[0]->getGroupsMask().bits0, 3u);

    // Seen from above its edge, its top is green stone over the grey floor.
    const xVec3 eye(40, 6, -40), top(40, 1, -30), beside(46, 0, -30);
    const xVec3 up(0, 1, 0);
    engine->SetCameraLookAt(&eye, &top, &up);
    Frames(1);
    const std::vector<uint32_t> pixels = ReadBackBuffer(device->device);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    int px = 0, py = 0;
    ASSERT_TRUE(engine->WorldToScreen(&top, &px, &py));
    const uint32_t stone = pixels[size_t(py) * kWidth + size_t(px)];
    EXPECT_GT(Channel(stone, 8), Channel(stone, 16) + 50) << std::hex << stone;
    ASSERT_TRUE(engine->WorldToScreen(&beside, &px, &py));
    const uint32_t floor = pixels[size_t(py) * kWidth + size_t(px)];
    EXPECT_NEAR(Channel(floor, 8), Channel(floor, 16), 12) << std::hex << floor;

    // A crate dropped onto it comes to rest on its top, 1 high.
    CBaseEntity* crate = engine->CreateEntity(
        "prop_physics\nname crate\nmodel models/props/glass_crate\norigin 40.5 4 -30.5\nend");
    ASSERT_NE(crate, nullptr);
    Frames(180);
    auto* parent = dynamic_cast<IParent*>(engine->FindEntityByName("crate", nullptr));
    ASSERT_NE(parent, nullptr);
    const xVec3 rest = parent->getTransform()->translation();
    EXPECT_NEAR(rest.y, 1.5f, 0.03f);
    EXPECT_NEAR(rest.x, 40.5f, 0.5f);
    EXPECT_NEAR(rest.z, -30.5f, 0.5f);
}

// In a game a prop keeps the transform it was initialised with: given a
// falling parent, the entity follows it, its model and body do not.
TEST_F(StaticProps, PropWithAParentKeepsItsModelAndBodyWhereTheyWereMade)
{
    UseShippedRoot();
    Start();
    ASSERT_NE(engine->CreateEntity("prop_physics\nname faller\nmodel models/props/glass_crate\n"
                                   "origin 0 12 -80\nend"),
              nullptr);
    auto* prop = dynamic_cast<CPropStatic*>(
        engine->CreateEntity("prop_static\nname rider\nmodel models/static/plinth\nparentname faller\n"
                             "origin 5 10 -80\nend"));
    ASSERT_NE(prop, nullptr);
    ASSERT_TRUE(prop->m_pModel && prop->m_pPhysicsModel);
    auto* model = dynamic_cast<C_Model*>(prop->m_pModel);
    ASSERT_NE(model, nullptr);
    Frames(30);
    auto* parent = dynamic_cast<IParent*>(engine->FindEntityByName("faller", nullptr));
    ASSERT_NE(parent, nullptr);
    const float fallen = 12.0f - parent->getTransform()->translation().y;
    ASSERT_GT(fallen, 1.0f);
    EXPECT_NEAR(prop->m_mWorld.translation().y, 10.0f - fallen, 1e-3f) << "the entity follows its parent";
    EXPECT_EQ(model->m_Transform.translation(), xVec3(5, 10, -80));
    xMat34 pose;
    prop->m_pPhysicsModel->GetTransform(&pose);
    EXPECT_EQ(pose.translation(), xVec3(5, 10, -80));
}

TEST_F(StaticProps, PropWithoutItsFilesGetsTheErrorModelAndBody)
{
    UseShippedRoot();
    Start();
    for (const char* text : {"prop_static\nname lost\nmodel models/none\norigin 0 0 -60\nend",
                             "prop_static\nname bare\norigin 0 0 -70\nend"})
    {
        SCOPED_TRACE(text);
        auto* prop = dynamic_cast<CPropStatic*>(engine->CreateEntity(text));
        ASSERT_NE(prop, nullptr);
        auto* model = dynamic_cast<C_Model*>(prop->m_pModel);
        ASSERT_NE(model, nullptr);
        EXPECT_STREQ(model->GetMesh()->GetName(), "Engine/tools/error");
        ASSERT_NE(prop->m_pPhysicsModel, nullptr);
        xMat34 pose;
        prop->m_pPhysicsModel->GetTransform(&pose);
        EXPECT_FLOAT_EQ(pose.translation().z, prop->m_vOrigin.z);
        engine->DeleteEntity(prop->getID());
    }
    Frames(1);
    EXPECT_EQ(engine->FindEntityByName("lost", nullptr), nullptr);
}

// Regression: the release took the body for granted, and a prop whose
// model's collision file and the error body's both failed had none. A
// prop without model or body releases cleanly.
TEST_F(StaticProps, RegressionPropWithoutModelOrBodyReleasesCleanly)
{
    const char* shipped = std::getenv("ENGINE_TEST_GAME_ROOT");
    ASSERT_NE(shipped, nullptr);
    const std::filesystem::path root = std::filesystem::current_path() / "prop_root";
    std::filesystem::remove_all(root);
    // Damaged error files: neither the error body nor the error model loads.
    LayOutGameRoot(root, shipped,
                   {{"engine/tools/error.phys", "broken"}, {"engine/tools/error.mdl", "broken"}});
    SetGameRootA(root.c_str());
    Start();
    auto* prop = dynamic_cast<CPropStatic*>(
        engine->CreateEntity("prop_static\nname lost\nmodel models/none\nskin 2\nend"));
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->m_pPhysicsModel, nullptr);
    EXPECT_EQ(prop->m_pModel, nullptr);
    EXPECT_EQ(prop->m_nSkin, 2);
    engine->DeleteEntity(prop->getID());
    Frames(2);
    EXPECT_EQ(engine->FindEntityByName("lost", nullptr), nullptr);
}

// In the editor a prop shows its model without a body; the model follows
// the entity's transform; the prop is never selected; its release takes
// the model only.
TEST_F(StaticProps, EditorFaceShowsTheModelWithoutABody)
{
    UseShippedRoot();
    Start();
    CBaseEntity* made = engine->InvokeEntityFactory("prop_static_factory");
    auto* prop = dynamic_cast<CPropStatic*>(made);
    ASSERT_NE(prop, nullptr);
    std::snprintf(prop->m_szModel, sizeof(prop->m_szModel), "%s", "models/static/plinth");
    prop->m_vOrigin = prop->m_vModelOrigin = xVec3(1, 2, 3);
    IEditorObject* face = prop;
    face->OnEditorInitialize();
    EXPECT_EQ(prop->m_pPhysicsModel, nullptr);
    auto* model = dynamic_cast<C_Model*>(prop->m_pModel);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->m_Transform.translation(), xVec3(1, 2, 3));
    // Not pickable: the model keeps its default flags.
    EXPECT_EQ(model->m_nFlags, 0xF);
    face->SetSelected(true);
    EXPECT_FALSE(face->IsSelected());

    const xMat34 moved = xMat34::Translation(xVec3(5, 0, -7));
    face->SetTransform(&moved);
    EXPECT_EQ(face->GetTransform()->translation(), xVec3(5, 0, -7));
    face->OnEditorThink(0.1f);
    EXPECT_EQ(model->m_Transform.translation(), xVec3(5, 0, -7));

    face->OnEditorRelease();
    EXPECT_EQ(prop->m_pModel, nullptr);
    EXPECT_FALSE(IsStaticModel(model));
    made->Release();
}
