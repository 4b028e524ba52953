// Shared set-up of the physics tests: a world on the real back end, the
// surface table rebuilt, shape files written into the test's folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "CPhysics.h"
#include "PhysicsStreams.h"
#include "ShapeFile.h"
#include "SurfaceProps.h"
#include "gamepath.h"
#include "physics_model.h"

// Sets up and tears down a physics world for each test and gives it bodies to work on. SetUp makes
// the working directory the game root, so the shape files that CubeModel writes are the ones
// CreateModel reads back. The surface table is global, so it is emptied on both sides of a test.
// Think advances the world in steps of 1/90 s, so Think(90) covers one second.
constexpr double kStep = 1.0 / 90.0;

inline void UseScratchRoot()
{
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    SetGameRootA(cwd);
}

inline void UseGameRoot()
{
    const char* root = std::getenv("ENGINE_TEST_GAME_ROOT");
    ASSERT_NE(root, nullptr);
    SetGameRootA(root);
}

// The bits of i pick the signs of x, y and z: i = 5 gives (h, -h, h).
inline std::vector<xVec3> Cube(float h)
{
    std::vector<xVec3> p;
    for (int i = 0; i < 8; ++i)
        p.push_back(xVec3{i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
    return p;
}

struct PhysicsTest : ::testing::Test
{
    CPhysics* world = nullptr;
    bool waterPass = false;
    void SetUp() override
    {
        UseScratchRoot();
        FreeSurfaceProps();
        world = new CPhysics;
        ASSERT_TRUE(world->Init());
        // Runs after Init, because AddSurfaceProp needs the scene of the current world.
        LoadSurfaceProps();
    }
    void TearDown() override
    {
        world->Exit();
        delete world;
        FreeSurfaceProps();
    }
    // Whether the steps of Think run the water pass.
    void SetWaterPass(bool on) { waterPass = on; }
    void Think(int n)
    {
        for (int i = 0; i < n; ++i)
            world->Think(static_cast<float>(kStep), waterPass);
    }
    // No body is set in the descriptor, which makes the actor static.
    NxActor* StaticBox(const NxVec3& half, const NxVec3& pos, NxU32 flags = 0, void* shapeUserData = nullptr,
                       NxCollisionGroup group = 0)
    {
        NxBoxShapeDesc box;
        box.dimensions = half;
        box.shapeFlags |= flags;
        box.userData = shapeUserData;
        box.group = group;
        box.groupsMask = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0};
        NxActorDesc a;
        a.shapes.pushBack(&box);
        a.globalPose.t = pos;
        return world->getScene()->createActor(a);
    }
    CPhysicsModel* CubeModel(const char* name, float half, float mass, const char* surface = "")
    {
        const std::vector<xVec3> points = Cube(half);
        // The part borrows points, which must live until the file is written.
        const ShapeFilePart part{points.data(), 8, surface};
        std::string file = std::string(name) + ".phys";
        if (!WriteShapeFile(file.c_str(), mass, xVec3{0, 0, 0}, &part, 1))
            return nullptr;
        CBasePhysicsModel* m = world->CreateModel(nullptr, const_cast<char*>(name), false, false, nullptr);
        if (m)
        {
            const int mask[4] = {-1, -1, -1, 0};
            m->SetGroupsMask(mask);
        }
        return static_cast<CPhysicsModel*>(m);
    }
};
