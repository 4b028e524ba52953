// Breakable objects on the real engine and physics world: chunks held by
// joint chains come apart when hit hard and not when touched, damage runs a
// chunk's health out, and the script's hostile and broken forms.
#include "deformable.h"
#include "game_test_support.h"
#include "user_notify.h"

#include "CBaseLight.h"

#include <cstring>

using namespace gametest;

namespace
{
constexpr char kFence[] = "\\models\\props\\fence";
constexpr char kCrate[] = "/models/items/item_item_crate";

std::string FenceText(const char* name = "fence", const char* origin = "0 0 0")
{
    return std::string("phys_deformable\nname ") + name + "\norigin " + origin + "\nmodel " + kFence +
           "\nend";
}

// A breakable script with one root block of the given body.
std::map<std::string, std::string> Script(const std::string& text)
{
    return {{"tavmor/scripts/breakable.txt", text}};
}

bool IsFree(const ChunkRecord& chunk)
{
    return chunk.link.joint == nullptr && chunk.link.nextJoint > chunk.joints.count;
}

struct Breakables : GameFixture
{
    int CountDeformables()
    {
        int n = 0;
        for (CBaseEntity* e = engine->NextEntity(nullptr); e; e = engine->NextEntity(e))
            n += dynamic_cast<CDeformable*>(e) != nullptr;
        return n;
    }

    CDeformable* fence = nullptr;
    CDeformable* board = nullptr;

    void MakeFence()
    {
        Ground(0.0f, "wood");
        fence = Spawn<CDeformable>(FenceText());
        ASSERT_NE(fence, nullptr);
        ASSERT_EQ(fence->GetChunkCount(), 1);
        board = fence->GetChunkEntity(0);
        ASSERT_NE(board, nullptr);
        Frames(90);
    }

    // A crate at a place, moving with a velocity.
    CPhysicBox* Throw(const xVec3& at, xVec3 velocity)
    {
        char text[200];
        std::snprintf(text, sizeof(text), "prop_physics\norigin %f %f %f\nmodel %s\nend", at.x, at.y, at.z,
                      kCrate);
        auto* crate = Spawn<CPhysicBox>(text);
        EXPECT_NE(crate, nullptr);
        if (crate)
            crate->m_pPhysicsModel->SetLinearVelocity(&velocity);
        return crate;
    }
};
} // namespace

TEST_F(Breakables, ChunkComesApartWhenHitHardAndNotWhenTouched)
{
    Start("");
    MakeFence();
    const ChunkRecord* record = fence->GetChunk(0);
    ASSERT_NE(record->link.joint, nullptr);
    EXPECT_EQ(record->link.nextJoint, 1);
    EXPECT_FLOAT_EQ(board->m_fHealth, 600.0f);
    // The board was placed with the post and is still there.
    EXPECT_NEAR(board->m_mWorld.translation().y, fence->m_mWorld.translation().y, 0.01f);

    // A crate set down on the ground against the board: it holds.
    Throw(xVec3(1.2f, 0.4f, 0.599f), xVec3(0, 0, 0));
    Frames(180);
    EXPECT_NE(record->link.joint, nullptr);
    EXPECT_FLOAT_EQ(board->m_fHealth, 600.0f);

    // A crate thrown at it from the other side: the board is free.
    Throw(xVec3(1.2f, 0.8f, -1.0f), xVec3(0, 0, 8));
    Frames(60);
    EXPECT_TRUE(IsFree(*record));
    EXPECT_FLOAT_EQ(board->m_fHealth, 0.0f);
}

TEST_F(Breakables, DamageRunsAChunksHealthOut)
{
    // An unbreakable joint: only the board's health can free it.
    Start("", Script(std::string(kFence) +
                     "\n{\n chunk\n {\n  model \\models\\props\\fence_board\n  health 1\n  joint\n"
                     "  {\n   type fixed\n   health 1000000\n  }\n }\n}\n"));
    MakeFence();
    const ChunkRecord* record = fence->GetChunk(0);
    ASSERT_NE(record->link.joint, nullptr);
    board->m_fHealth = 15.0f;
    // Touches of 10 kN or less never damage.
    Throw(xVec3(1.2f, 1.37f, 0.12f), xVec3(0, 0, 0));
    Frames(90);
    EXPECT_FLOAT_EQ(board->m_fHealth, 15.0f);
    Throw(xVec3(1.4f, 3.0f, 0.12f), xVec3(0, -40, 0));
    Frames(30);
    EXPECT_TRUE(IsFree(*record));
}

TEST_F(Breakables, ChunksTakeEachStageAndAChunkWithoutJointsIsFreeAtOnce)
{
    const std::string script =
        std::string(kFence) + "\n{\n chunk\n {\n  model \\models\\props\\fence_board\n  health 7\n"
                              "  joint\n  {\n   type fixed\n   health 800\n   skin 1\n  }\n"
                              "  joint\n  {\n   type revolute\n   health 900\n   pos 0 0.8 0\n   axis 0 1 0\n"
                              "   normal 1 0 0\n   limits -10 0 0\n   limits 10 0 0\n  }\n }\n"
                              " chunk\n {\n  model \\models\\items\\item_item_crate\n  health 3\n }\n}\n";
    Start("", Script(script));
    Ground(0.0f);
    fence = Spawn<CDeformable>(FenceText("fence", "4 0 2"));
    ASSERT_NE(fence, nullptr);
    ASSERT_EQ(fence->GetChunkCount(), 2);
    // Both chunks stand where the fence stands.
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_NE(fence->GetChunkEntity(i), nullptr);
        EXPECT_NEAR(fence->GetChunkEntity(i)->m_mWorld.translation().x, 4.0f, 1e-4f);
        EXPECT_NEAR(fence->GetChunkEntity(i)->m_mWorld.translation().z, 2.0f, 1e-4f);
    }
    // The crate has no stages: free at once.
    EXPECT_TRUE(IsFree(*fence->GetChunk(1)));
    EXPECT_FLOAT_EQ(fence->GetChunkEntity(1)->m_fHealth, 0.0f);
    // The board holds by its first stage; each end of a joint brings the next.
    board = fence->GetChunkEntity(0);
    const ChunkRecord* record = fence->GetChunk(0);
    EXPECT_FLOAT_EQ(board->m_fHealth, 800.0f);
    fence->BreakChunk(0);
    EXPECT_NE(record->link.joint, nullptr);
    EXPECT_EQ(record->link.nextJoint, 2);
    EXPECT_FLOAT_EQ(board->m_fHealth, 900.0f);
    fence->BreakChunk(0);
    EXPECT_TRUE(IsFree(*record));
    Frames(10);
}

// A joint record of a type that is neither "fixed" nor "revolute" had no
// descriptor, and advancing to it made a joint from a null descriptor.
TEST_F(Breakables, RegressionUnknownJointTypeIsSkipped)
{
    Start("", Script(std::string(kFence) + "\n{\n chunk\n {\n  model \\models\\props\\fence_board\n"
                                           "  joint\n  {\n   type weld\n   health 50\n  }\n"
                                           "  joint\n  {\n   type fixed\n   health 5000\n  }\n }\n}\n"));
    Ground(0.0f);
    fence = Spawn<CDeformable>(FenceText());
    ASSERT_NE(fence, nullptr);
    const ChunkRecord* record = fence->GetChunk(0);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->link.joint, nullptr);
    EXPECT_EQ(record->link.nextJoint, 2);
    EXPECT_FLOAT_EQ(fence->GetChunkEntity(0)->m_fHealth, 5000.0f);
}

// A chunk whose model has the object's own model (directly or through other
// chunks) built itself again inside its own initialisation, without end.
TEST_F(Breakables, RegressionChunksThatContainThemselvesAreRefused)
{
    const std::string script =
        "\\models\\props\\fence\n{\n chunk\n {\n  model \\models\\props\\fence_board\n }\n}\n"
        "\\models\\props\\fence_board\n{\n chunk\n {\n  model /MODELS/props/FENCE\n }\n"
        " chunk\n {\n  model \\models\\props\\fence_board\n }\n}\n";
    Start("", Script(script));
    fence = Spawn<CDeformable>(FenceText());
    ASSERT_NE(fence, nullptr);
    board = fence->GetChunkEntity(0);
    ASSERT_NE(board, nullptr);
    ASSERT_EQ(board->GetChunkCount(), 2);
    EXPECT_EQ(board->GetChunk(0)->entityId, -1);
    EXPECT_EQ(board->GetChunk(1)->entityId, -1);
    EXPECT_EQ(CountDeformables(), 2);
}

// The chunk's model field holds 200 bytes, but the text was read into it as
// 260: a long model overran the chunk's health, id and joint state.
TEST_F(Breakables, RegressionLongChunkModelsAreCutAndTheirSpawnTextRefused)
{
    const std::string longModel = "\\models\\" + std::string(240, 'm');
    Start("", Script(std::string(kFence) + "\n{\n chunk\n {\n  model " + longModel +
                     "\n  health 12\n  role Long\n }\n}\n"));
    fence = Spawn<CDeformable>(FenceText());
    ASSERT_NE(fence, nullptr);
    const ChunkRecord* record = fence->GetChunk(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::strlen(record->model), sizeof(record->model) - 1);
    EXPECT_EQ(std::string(record->model), longModel.substr(0, sizeof(record->model) - 1));
    EXPECT_FLOAT_EQ(record->health, 12.0f);
    EXPECT_STREQ(record->role, "Long");
    // Its spawn text does not fit: no chunk entity, and no cut text was used.
    EXPECT_EQ(record->entityId, -1);
    EXPECT_EQ(CountDeformables(), 1);
}

// The chunk, joint and limit records that the script reader allocates were
// never freed.
TEST_F(Breakables, RegressionChunkRecordsAreFreedAtRelease)
{
    Start("");
    fence = Spawn<CDeformable>(FenceText());
    ASSERT_NE(fence, nullptr);
    ASSERT_EQ(fence->GetChunkCount(), 1);
    fence->OnRelease();
    EXPECT_EQ(fence->m_Chunks.data, nullptr);
    EXPECT_EQ(fence->GetChunkCount(), 0);
    // The removal releases again, and finds nothing left.
    engine->DeleteEntity(fence->getID());
    Frames(1);
}

// The joint-break and damage paths used the owner looked up by id without
// checking that it still existed or was a breakable object.
TEST_F(Breakables, RegressionBreaksAndDamageOfAGoneOwnerAreIgnored)
{
    Start("entity\n{\n\tlight\n\tkeyvalues\tname\tlamp\n}\n");
    MakeFence();
    // A joint whose user data names the light (no breakable) and one that
    // names no entity at all: the notification lets them go.
    NxScene* scene = World()->getScene();
    for (int owner : {static_cast<int>(engine->FindEntityByName("lamp", nullptr)->getID()), 4321})
    {
        NxFixedJointDesc desc;
        desc.actor[0] = fence->m_pPhysicsModel->GetActor();
        desc.actor[1] = board->m_pPhysicsModel->GetActor();
        desc.userData = PackJointUserData(owner, 0);
        NxJoint* joint = scene->createJoint(desc);
        ASSERT_NE(joint, nullptr);
        EXPECT_TRUE(GameUserNotify().onJointBreak(1.0f, *joint));
        scene->releaseJoint(*joint);
    }
    // The owner goes; its chunk stays and takes damage that frees nothing.
    const unsigned fenceId = fence->getID();
    engine->DeleteEntity(fenceId);
    Frames(1);
    ASSERT_EQ(engine->GetEntity(fenceId), nullptr);
    EXPECT_EQ(board->FindOwner(), nullptr);
    board->m_fHealth = 11.0f;
    Throw(xVec3(1.4f, 3.0f, 0.12f), xVec3(0, -40, 0));
    Frames(30);
    EXPECT_LE(board->m_fHealth, 0.0f);
}
