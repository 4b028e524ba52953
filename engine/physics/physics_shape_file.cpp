// Shape files "<name>.phys": reading them into actors, and writing them.
//
// Layout (binary, little-endian):
//   offset 0   u32  magic 'PHYS' (0x53594850)
//   offset 4   u32  version (1)
//   offset 8   i32  shape count N (0..256)
//   offset 12  f32  body mass (kg; used for dynamic actors)
//   offset 16  3 f32 centre-of-mass offset, added to the actor's own
//   offset 28  N records: one cooked convex mesh (the SDK layer's cooked
//              format, see NxCooking.h), then the surface name as bytes up
//              to and including a NUL, at most 100 bytes in all; an empty
//              name stands for the surface "default".
// Every field is checked: a bad magic, version or count, a record the SDK
// refuses, a name without its NUL in 100 bytes, or a read past the end
// makes the whole file fail (no actor, one log line).
#include <cstring>
#include <memory>
#include <vector>

#include "PhysicsStreams.h"
#include "ShapeFile.h"
#include "SurfaceProps.h"
#include "gamepath.h"
#include "logging.h"
#include "physics_model.h"

namespace
{
constexpr NxU32 kMagic = 0x53594850;
constexpr NxU32 kVersion = 1;
constexpr int kMaxShapes = 256;
constexpr int kNameBytes = 100;

bool MakePath(const char* name, char* out, size_t size)
{
    const int n = std::snprintf(out, size, "%s.phys", name);
    return n > 0 && static_cast<size_t>(n) < size;
}
} // namespace

void CPhysics::LoadModel(char* name, NxActor** actor, bool isStatic, NxMat34* pose, bool)
{
    *actor = nullptr;
    char path[SURFACEPROP::NameLength + 8];
    if (!m_pScene || !name || !MakePath(name, path, sizeof path))
        return;
    UserStream stream(path);
    if (!stream.isOpen())
        return;
    const NxU32 magic = stream.readDword();
    const NxU32 version = stream.readDword();
    const NxI32 count = static_cast<NxI32>(stream.readDword());
    NxBodyDesc body;
    body.mass = stream.readFloat();
    NxVec3 offset;
    offset.x = stream.readFloat();
    offset.y = stream.readFloat();
    offset.z = stream.readFloat();
    if (stream.failed() || magic != kMagic || version != kVersion || count < 0 || count > kMaxShapes ||
        !std::isfinite(body.mass) || !offset.isFinite())
    {
        LogPrintf(LogLevel::Warning, "LoadModel: %s: not a shape file of version %u", path, kVersion);
        return;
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
    for (int i = 0; i < count; ++i)
    {
        NxConvexMesh* mesh = m_pSDK->createConvexMesh(stream);
        char surface[kNameBytes];
        int length = 0;
        bool terminated = false;
        while (length < kNameBytes && !stream.failed())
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
            LogPrintf(LogLevel::Warning, "LoadModel: %s: shape record %d is damaged", path, i);
            return;
        }
        auto shape = std::make_unique<NxConvexShapeDesc>();
        shape->meshData = mesh;
        shape->materialIndex =
            static_cast<NxMaterialIndex>(FindSurfacePropIndex(length ? surface : "default"));
        desc.shapes.pushBack(shape.get());
        shapes.push_back(std::move(shape));
    }
    *actor = m_pScene->createActor(desc);
    if (*actor)
        (*actor)->setCMassOffsetLocalPosition((*actor)->getCMassLocalPosition() + offset);
}

bool WriteShapeFile(const char* path, float mass, const xVec3& comOffset, const ShapeFilePart* parts,
                    int count)
{
    NxCookingInterface* cooking = NxGetCookingLib(CPhysics::SdkVersion);
    if (!cooking || !path || count < 0 || count > kMaxShapes)
        return false;
    MemoryWriteBuffer out;
    out.storeDword(kMagic).storeDword(kVersion).storeDword(static_cast<NxU32>(count));
    out.storeFloat(mass).storeFloat(comOffset.x).storeFloat(comOffset.y).storeFloat(comOffset.z);
    cooking->NxInitCooking();
    for (int i = 0; i < count; ++i)
    {
        NxConvexMeshDesc desc;
        desc.numVertices = static_cast<NxU32>(parts[i].pointCount);
        desc.pointStrideBytes = sizeof(xVec3);
        desc.points = parts[i].points;
        const char* surface = parts[i].surface ? parts[i].surface : "";
        const size_t length = std::strlen(surface);
        if (length >= static_cast<size_t>(kNameBytes) || !cooking->NxCookConvexMesh(desc, out))
            return false;
        out.storeBuffer(surface, static_cast<NxU32>(length + 1));
    }
    char resolved[1024];
    if (!ResolveGamePathA(path, resolved, sizeof resolved))
        return false;
    FILE* f = std::fopen(resolved, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data, 1, out.currentSize, f) == out.currentSize;
    return std::fclose(f) == 0 && ok;
}
