// Reading shape files into actors (layout in shape_file_reader.h).
#include "shape_file_reader.h"

#include <cmath>
#include <vector>

#include "PhysicsStreams.h"
#include "logging.h"

using namespace ShapeFileFormat;

namespace
{
// Hands each mesh back to the SDK and empties the list, so a second call on it releases nothing
// twice.
void Release(NxPhysicsSDK& sdk, std::vector<NxConvexMesh*>& meshes)
{
    for (NxConvexMesh* mesh : meshes)
        sdk.releaseConvexMesh(*mesh);
    meshes.clear();
}
} // namespace

bool ReadShapeFile(UserStream& stream, const char* path, NxPhysicsSDK& sdk, ShapeFileContents& out)
{
    // Starts from empty contents, since a reused out would otherwise keep the meshes and names of
    // an earlier read.
    out = ShapeFileContents();
    const NxI32 count = static_cast<NxI32>(stream.readDword());
    out.mass = stream.readFloat();
    out.offset.x = stream.readFloat();
    out.offset.y = stream.readFloat();
    out.offset.z = stream.readFloat();
    // Checked ahead of the loop, so that a count such as 100000 is refused before a single mesh is
    // made. A count of 0 passes and gives no shapes.
    if (stream.failed() || count < 0 || count > MaxShapes || !std::isfinite(out.mass) || !out.offset.isFinite())
    {
        LogPrintf(LogLevel::Warning,
                  "LoadModel: %s: not a shape file (a count of 0..%d, a finite mass and offset)", path,
                  MaxShapes);
        return false;
    }
    for (int i = 0; i < count; ++i)
    {
        NxConvexMesh* mesh = sdk.createConvexMesh(stream);
        // Stored before the name is read, so that Release below also covers the mesh of the record
        // that fails.
        if (mesh)
            out.meshes.push_back(mesh);
        char surface[NameBytes];
        int length = 0;
        bool terminated = false;
        // Stops after NameBytes bytes: 99 characters and a NUL still fit, 100 characters without
        // one leave terminated false.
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
        {
            // Meshes of a file that is refused are nobody's: they go at once.
            Release(sdk, out.meshes);
            LogPrintf(LogLevel::Warning, "LoadModel: %s: shape record is damaged: %d", path, i);
            return false;
        }
        // Added once the record has passed, so surfaces[i] goes with meshes[i].
        out.surfaces.emplace_back(length ? surface : "default");
    }
    return true;
}

NxActor* CreateShapeFileActor(const ShapeFileContents& contents, const char* path, NxScene& scene,
                              bool isStatic, const NxMat34* pose, ShapeFileSurfaceIndex surfaceIndex)
{
    // Declared here because desc.body points at it until createActor has run. A static actor gets
    // no body, and a dynamic one ignores pose.
    NxBodyDesc body;
    body.mass = contents.mass;
    NxActorDesc desc;
    if (isStatic)
    {
        if (pose)
            desc.globalPose = *pose;
    }
    else
        desc.body = &body;
    // Sized once up front: desc keeps pointers to the elements, which a growing vector would move.
    std::vector<NxConvexShapeDesc> shapes(contents.meshes.size());
    for (size_t i = 0; i < shapes.size(); ++i)
    {
        shapes[i].meshData = contents.meshes[i];
        shapes[i].materialIndex = static_cast<NxMaterialIndex>(surfaceIndex(contents.surfaces[i].c_str()));
        desc.shapes.pushBack(&shapes[i]);
    }
    NxActor* actor = scene.createActor(desc);
    if (!actor)
    {
        LogPrintf(LogLevel::Warning, "LoadModel: %s: no actor from its shapes, count %d", path,
                  static_cast<int>(shapes.size()));
        return nullptr;
    }
    // The setter replaces the position, so the offset is added to the current one: 0.5 and -0.2 on
    // an axis give 0.3.
    actor->setCMassOffsetLocalPosition(actor->getCMassLocalPosition() + contents.offset);
    return actor;
}

NxActor* ReadShapeFileActor(UserStream& stream, const char* path, NxPhysicsSDK& sdk, NxScene& scene,
                            bool isStatic, const NxMat34* pose, ShapeFileSurfaceIndex surfaceIndex)
{
    ShapeFileContents contents;
    if (!ReadShapeFile(stream, path, sdk, contents))
        return nullptr;
    NxActor* actor = CreateShapeFileActor(contents, path, scene, isStatic, pose, surfaceIndex);
    if (!actor)
        Release(sdk, contents.meshes);
    return actor;
}
