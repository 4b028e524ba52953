// CMyMesh on a headless device: loading from a file (and its refusals),
// the instance records, animation by the keys, controllers, attachments,
// levels of detail and which ranges each draw takes.
#include "Material.h"
#include "MaterialLoadList.h"
#include "MyMesh.h"
#include "d3dx9shader.h"
#include "mdl_samples.h"
#include "mesh_test_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace
{
void WriteModel(const std::string& path, const SMdlModel& model)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(WriteMdl(model, bytes, error)) << error;
    WriteTextFile(path, std::string(bytes.begin(), bytes.end()));
}

void ExpectNear(const xMat34& actual, const xMat34& expected, const char* what)
{
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], 1e-5f) << what << " element " << i;
}

xMat34 RotationZ(float radians, const xVec3& t)
{
    xMat34 m = xMat34::Identity();
    m.R(0, 0) = std::cos(radians);
    m.R(0, 1) = -std::sin(radians);
    m.R(1, 0) = std::sin(radians);
    m.R(1, 1) = std::cos(radians);
    m.setTranslation(t);
    return m;
}

xMat34 RotationY(float radians, const xVec3& t)
{
    xMat34 m = xMat34::FromAngles(xVec3(0, radians, 0));
    m.setTranslation(t);
    return m;
}

class Mesh : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(h.device, nullptr);
        WriteTextFile("test/red.bmp", SolidBmp(2, 2, 0xFF0000));
        WriteTextFile("test/red.m", "texture 0 test/red.bmp\n");
        WriteTextFile("test/blue.m", "texture 0 test/red.bmp\ntransparent true\n");
        WriteModel("models/arm.mdl", ArmModel());
        list.Init(h.device, nullptr, nullptr, false);
    }
    void TearDown() override
    {
        mesh.ReleaseInfo(&instance, &animate);
        mesh.Release();
        list.ReleaseMaterials();
        list.Release();
        for (int stream = 0; stream < 3; ++stream)
            h.device->SetStreamSource(UINT(stream), nullptr, 0, 0);
        h.device->SetIndices(nullptr);
        h.device->SetTexture(0, nullptr);
    }
    void Load()
    {
        ASSERT_EQ(mesh.LoadModelFromFile(h.device, "models/arm", &list), MESH_LOADED);
        list.LoadMaterials(h.device);
        ASSERT_TRUE(mesh.CreateInfo(&instance, &animate));
    }
    // The triangles one draw of the instance counts.
    int Triangles(void (CMyMesh::*draw)(const MyMeshRenderInfo*, const MyMeshInstanceInfo*) const)
    {
        int counted = 0, vertexCount = 0;
        int* oldTriangles = triangles;
        int* oldVertices = vertices;
        triangles = &counted;
        vertices = &vertexCount;
        MyMeshRenderInfo info;
        (mesh.*draw)(&info, &instance);
        triangles = oldTriangles;
        vertices = oldVertices;
        return counted;
    }

    CCheckedDevice h{8, 8};
    CMaterialLoadList list;
    CMyMesh mesh;
    MyMeshInstanceInfo instance;
    MyMeshAnimateInfo animate;
};
} // namespace

TEST_F(Mesh, LoadsAFileWithItsMaterialsAndTables)
{
    ASSERT_EQ(mesh.LoadModelFromFile(h.device, "models/arm", &list), MESH_LOADED);
    EXPECT_STREQ(mesh.GetName(), "models/arm");
    EXPECT_EQ(mesh.GetBoneCount(), 2);
    EXPECT_EQ(mesh.GetBone(1).parent, 0);
    EXPECT_EQ(mesh.GetSkinCount(), 2);
    EXPECT_EQ(mesh.GetBodyGroupCount(), 1);
    EXPECT_EQ(mesh.GetSubPartCount(), 2);
    EXPECT_EQ(mesh.GetAnim("swing"), 1);
    EXPECT_EQ(mesh.GetAnim("Swing"), -1);
    EXPECT_EQ(mesh.GetAnimController("bend"), 0);
    EXPECT_EQ(mesh.GetAttachment("tip"), 0);
    EXPECT_EQ(mesh.GetBoundsCentre(), xVec3(0.5f, 0.0f, 0.0f));
    // The deferred list only queued the skins' materials.
    EXPECT_EQ(mesh.GetMaterial(0, 0), nullptr);
    list.LoadMaterials(h.device);
    ASSERT_NE(mesh.GetMaterial(0, 0), nullptr);
    EXPECT_TRUE(mesh.GetMaterial(0, 0)->IsValid());
    EXPECT_TRUE(mesh.GetMaterial(1, 0)->IsTransparent());
    EXPECT_EQ(mesh.GetMaterial(2, 0), nullptr);
    // The sub-part's sphere covers its quads.
    const CGeometry& near = *mesh.GetBodyGroup(0)->m_SubParts[0];
    EXPECT_EQ(near.m_vCentre, xVec3(0.5f, 0.0f, 0.0f));
    EXPECT_NEAR(near.m_fRadius, std::sqrt(1.25f), 1e-6f);
}

TEST_F(Mesh, MissingDamagedAndDeviceLessLoads)
{
    EXPECT_EQ(mesh.LoadModelFromFile(h.device, "models/none", &list), MESH_FILE_MISSING);
    std::stringstream reslist;
    reslist << std::ifstream("reslist_.txt").rdbuf();
    // The resource list holds the failed open, under the game root.
    EXPECT_NE(reslist.str().find("ERROR: " + std::string(GetGameRootA()) + "/models/none.mdl\n"),
              std::string::npos)
        << reslist.str();

    WriteTextFile("models/junk.mdl", "MDLF but nothing after it");
    EXPECT_EQ(mesh.LoadModelFromFile(h.device, "models/junk", &list), MESH_FILE_DAMAGED);
    EXPECT_EQ(mesh.GetBoneCount(), 0);

    // A dedicated server keeps the skeleton and draws nothing.
    EXPECT_EQ(mesh.LoadModelFromFile(nullptr, "models/arm", &list), MESH_LOADED_NO_DEVICE);
    EXPECT_EQ(mesh.GetBoneCount(), 2);
    EXPECT_EQ(mesh.GetSubPartCount(), 0);
    ASSERT_TRUE(mesh.CreateInfo(&instance, &animate));
    xMat34 tip;
    EXPECT_TRUE(mesh.GetAttachmentGlobalMatrix(0, &instance, &tip));
    EXPECT_EQ(tip.translation(), xVec3(2, 0, 0));
    EXPECT_EQ(Triangles(&CMyMesh::RenderOpaque), 0);
}

TEST_F(Mesh, BonesFollowTheKeys)
{
    Load();
    animate.m_nAnim = mesh.GetAnim("swing");
    animate.m_fTimeStep = 0.5f;
    EXPECT_FALSE(mesh.ComputeAnimation(&animate, &instance));
    EXPECT_FLOAT_EQ(instance.m_fTime, 0.5f);
    // Half way to the first key: half the lift, an eighth of a turn.
    ExpectNear(instance.m_pPoses[1], RotationY(0.78539816f, xVec3(1, 0.5f, 0)), "pose at 0.5 s");
    // The skinning matrix takes the bind pose (one unit along x) out.
    ExpectNear(instance.m_pBones[1],
               RotationY(0.78539816f, xVec3(1, 0.5f, 0)) * xMat34::Translation(xVec3(-1, 0, 0)),
               "skinning at 0.5 s");
    ExpectNear(instance.m_pBones[0], xMat34::Identity(), "root");

    animate.m_fTimeStep = 0.5f;
    mesh.ComputeAnimation(&animate, &instance);
    ExpectNear(instance.m_pPoses[1], RotationY(1.5707964f, xVec3(1, 1, 0)), "pose at the key");
    // Past the length the time wraps, and the step says so.
    animate.m_fTimeStep = 1.25f;
    EXPECT_TRUE(mesh.ComputeAnimation(&animate, &instance));
    EXPECT_FLOAT_EQ(instance.m_fTime, 0.25f);
    ExpectNear(instance.m_pPoses[1], RotationY(0.39269908f, xVec3(1, 0.25f, 0)), "pose after the wrap");

    // An animation the mesh does not have holds the bind pose.
    animate.m_nAnim = 9;
    mesh.ComputeAnimation(&animate, &instance);
    ExpectNear(instance.m_pBones[1], xMat34::Identity(), "no animation");
}

TEST_F(Mesh, ControllersAndAttachments)
{
    Load();
    instance.m_World = xMat34::Translation(xVec3(0, 0, 5));
    animate.m_nAnim = mesh.GetAnim("idle");
    ASSERT_EQ(animate.m_nControllers, 1);
    animate.m_pControllers[0].value = 1.0f;
    mesh.ComputeAnimation(&animate, &instance);
    xMat34 tip;
    ASSERT_TRUE(mesh.GetAttachmentGlobalMatrix(mesh.GetAttachment("tip"), &instance, &tip));
    // A disabled controller changes nothing: the tip is two units along x.
    EXPECT_NEAR(tip.translation().x, 2.0f, 1e-6f);
    EXPECT_NEAR(tip.translation().z, 5.0f, 1e-6f);

    animate.m_pControllers[0].enabled = true;
    mesh.ComputeAnimation(&animate, &instance);
    // Bent a quarter turn about z at the arm's joint: the tip points up.
    ExpectNear(instance.m_pPoses[1], RotationZ(1.5707964f, xVec3(1, 0, 0)), "bent arm");
    ASSERT_TRUE(mesh.GetAttachmentGlobalMatrix(0, &instance, &tip));
    EXPECT_NEAR(tip.translation().x, 1.0f, 1e-5f);
    EXPECT_NEAR(tip.translation().y, 1.0f, 1e-5f);
    EXPECT_NEAR(tip.translation().z, 5.0f, 1e-5f);
    EXPECT_FALSE(mesh.GetAttachmentGlobalMatrix(1, &instance, &tip));
    EXPECT_FALSE(mesh.GetAttachmentGlobalMatrix(-1, &instance, &tip));
}

TEST_F(Mesh, DrawsTheRangesOfItsLevelAndSkin)
{
    Load();
    struct Case
    {
        float distance;
        int skin;
        int opaque;
        int transparent;
    } cases[] = {
        {10.0f, 0, 4, 0}, // level 0: the two quads, opaque material
        {39.9f, 1, 0, 4}, // the second skin's material is transparent
        {40.0f, 0, 2, 0}, // level 1: the one far quad
        {500.0f, 1, 0, 2},
    };
    for (const Case& c : cases)
    {
        mesh.ChangeLod(c.distance, &instance);
        instance.m_nSkin = c.skin;
        EXPECT_EQ(Triangles(&CMyMesh::RenderOpaque), c.opaque) << c.distance;
        EXPECT_EQ(Triangles(&CMyMesh::RenderTransparent), c.transparent) << c.distance;
    }
    EXPECT_EQ(instance.m_nLod, 1);
}

// A mesh released while its materials are still queued withdraws the
// requests: the list's load must not write into the mesh that is gone.
TEST_F(Mesh, ReleaseWithdrawsQueuedMaterials)
{
    auto* other = new CMyMesh();
    ASSERT_EQ(other->LoadModelFromFile(h.device, "models/arm", &list), MESH_LOADED);
    delete other;
    list.LoadMaterials(h.device);
    EXPECT_EQ(list.MaterialCount(), 0);
}

// Regression: the geometry alone was drawn with the shader slots an earlier
// draw had left in the render info (an environment cube's or a depth
// pass's) instead of the shaders the calling pass had set.
TEST_F(Mesh, RegressionGeometryKeepsThePassShaders)
{
    Load();
    const auto make = [&]
    {
        const char body[] = "void main() { gl_Position = vec4(in_Position.xyz, 1.0); }";
        ID3DXBuffer* code = nullptr;
        IDirect3DVertexShader9* shader = nullptr;
        if (SUCCEEDED(D3DXCompileShader(body, UINT(sizeof(body) - 1), nullptr, nullptr, "main", "vs_3_0", 0,
                                        &code, nullptr, nullptr)))
        {
            h.device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
            code->Release();
        }
        return shader;
    };
    IDirect3DVertexShader9* passShader = make();
    IDirect3DVertexShader9* slotShader = make();
    ASSERT_TRUE(passShader && slotShader);
    IDirect3DVertexShader9* table[CMaterialLoadList::ShaderSlots] = {};
    table[11] = slotShader;
    MyMeshRenderInfo info;
    info.Vs = table;
    info.m_nVertexShader = 11;
    mesh.ChangeLod(10.0f, &instance);
    h.device->SetVertexShader(passShader);
    mesh.RenderGeom(&info, &instance);
    EXPECT_EQ(CurrentVertexShader(h.device), passShader);
    mesh.RenderOpaque(&info, &instance);
    EXPECT_EQ(CurrentVertexShader(h.device), slotShader) << "an opaque draw takes its slot";
    h.device->SetVertexShader(nullptr);
    passShader->Release();
    slotShader->Release();
}
