// Reading shape files into actors (layout in shape_file_reader.h).
#include "shape_file_reader.h"

#include <cmath>
#include <memory>
#include <vector>

#include "PhysicsStreams.h"
#include "logging.h"

using namespace ShapeFileFormat;

NxActor* ReadShapeFileActor(UserStream& stream, const char* path, NxPhysicsSDK& sdk, NxScene& scene,
                            bool isStatic, const NxMat34* pose, ShapeFileSurfaceIndex surfaceIndex)
{
    const NxI32 count = static_cast<NxI32>(stream.readDword());
    NxBodyDesc body;
    body.mass = stream.readFloat();
    NxVec3 offset;
    offset.x = stream.readFloat();
    offset.y = stream.readFloat();
    offset.z = stream.readFloat();
    if (stream.failed() || count < 0 || count > MaxShapes || !std::isfinite(body.mass) || !offset.isFinite())
    {
        LogPrintf(LogLevel::Warning,
                  "LoadModel: %s: not a shape file (a count of 0..%d, a finite mass and offset)", path,
                  MaxShapes);
        return nullptr;
    }
    NxActorDesc desc;
    if (isStatic)
    {
        if (pose)
            desc.globalPose = *pose;
    }
    else
        desc.body = &body;
    std::vector<std::unique_ptr<NxConvexShapeDesc>> shapes;
    std::vector<NxConvexMesh*> meshes;
    // Meshes of a file that makes no actor are nobody's: they go at once.
    auto fail = [&](const char* why, int record) -> NxActor*
    {
        for (NxConvexMesh* mesh : meshes)
            sdk.releaseConvexMesh(*mesh);
        LogPrintf(LogLevel::Warning, "LoadModel: %s: %s %d", path, why, record);
        return nullptr;
    };
    for (int i = 0; i < count; ++i)
    {
        NxConvexMesh* mesh = sdk.createConvexMesh(stream);
        if (mesh)
            meshes.push_back(mesh);
        char surface[NameBytes];
        int length = 0;
        bool terminated = false;
        while (length < NameBytes && !stream.failed())
        {
            surface[length] = static_cast<char>(stream.readByte());
            if (surface[length] == '\0')
            {
                terminated = true;
                break;
            }
            ++length;
        }
        if (!mesh || !terminated || stream.failed())
            return fail("shape record is damaged:", i);
        auto shape = std::make_unique<NxConvexShapeDesc>();
        shape->meshData = mesh;
        shape->materialIndex = static_cast<NxMaterialIndex>(surfaceIndex(length ? surface : "default"));
        desc.shapes.pushBack(shape.get());
        shapes.push_back(std::move(shape));
    }
    NxActor* actor = scene.createActor(desc);
    if (!actor)
        return fail("no actor from its shapes, count", count);
    actor->setCMassOffsetLocalPosition(actor->getCMassLocalPosition() + offset);
    return actor;
}
