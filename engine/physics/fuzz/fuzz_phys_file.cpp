// libFuzzer target of the shape-file reader: each input is written as
// "fuzz.phys" in the working directory (the game root) and read into a
// static and a dynamic actor of a fresh scene, which then takes one step.
// Seeds in engine/physics/fuzz/corpus are real shape files written by
// tools/mkphys from the descriptions in seeds/, kept as hex text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "NxPhysics.h"
#include "PhysicsStreams.h"
#include "gamepath.h"
#include "logging.h"
#include "shape_file_reader.h"

namespace
{
int AnySurface(const char* name)
{
    return name[0] == 'i' ? 1 : 0;
}

bool Setup()
{
    char cwd[1024];
    if (!getcwd(cwd, sizeof cwd))
        return false;
    SetGameRootA(cwd);
    LogSetLevel(LogLevel::Error); // every bad input logs a warning
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = Setup();
    if (!ready)
        return 0;
    FILE* f = std::fopen("fuzz.phys", "wb");
    if (!f)
        return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written)
        return 0;
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    NxSceneDesc sceneDesc;
    sceneDesc.gravity = NxVec3(0, -9.81f, 0);
    sceneDesc.timeStepMethod = NX_TIMESTEP_VARIABLE;
    sceneDesc.maxIter = 1;
    NxScene* scene = sdk->createScene(sceneDesc);
    NxMaterialDesc ice;
    ice.staticFriction = 0.1f;
    scene->createMaterial(ice);
    const NxMat34 pose(NxMat33::rotation(NxVec3(0, 1, 0), 0.5f), NxVec3(0, -2, 0));
    for (const bool isStatic : {true, false})
    {
        UserStream stream("fuzz.phys");
        ReadShapeFileActor(stream, "fuzz.phys", *sdk, *scene, isStatic, &pose, AnySurface);
    }
    scene->simulate(1.0f / 90.0f);
    scene->flushStream();
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    NxReleasePhysicsSDK(sdk);
    return 0;
}
