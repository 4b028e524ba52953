// Shape files "<name>.phys": the world's loader and the writer (the layout
// and the reader are in shape_file_reader.h).
#include <cstring>

#include "PhysicsStreams.h"
#include "ShapeFile.h"
#include "SurfaceProps.h"
#include "gamepath.h"
#include "physics_model.h"
#include "shape_file_reader.h"

using namespace ShapeFileFormat;

namespace
{
// snprintf returns the full length even when it had to cut, so a result of size or more means
// truncation. "door" gives "door.phys", 9 characters, and needs a size of at least 10.
bool MakePath(const char* name, char* out, size_t size)
{
    const int n = std::snprintf(out, size, "%s.phys", name);
    return n > 0 && static_cast<size_t>(n) < size;
}
} // namespace

// The result comes back through actor, which is null after any failure. Each file is read once and
// its contents cached under the path; later loads only build another actor from them.
void CPhysics::LoadModel(char* name, NxActor** actor, bool isStatic, NxMat34* pose, bool)
{
    *actor = nullptr;
    // The 8 extra bytes hold the five characters of ".phys" and the terminator.
    char path[SURFACEPROP::NameLength + 8];
    if (!m_pScene || !name || !MakePath(name, path, sizeof path))
        return;
    // Made on the first load and dropped again in Exit, because the contents refer to meshes of
    // that SDK.
    if (!m_pShapeFiles)
        m_pShapeFiles = std::make_unique<ShapeFileCache>();
    auto found = m_pShapeFiles->files.find(path);
    if (found == m_pShapeFiles->files.end())
    {
        // A file that cannot be read is tried again by the next load.
        UserStream stream(path);
        ShapeFileContents contents;
        if (!stream.isOpen() || !ReadShapeFile(stream, path, *m_pSDK, contents))
            return;
        // Moved into the cache only after a complete read, so a broken file never leaves a partial
        // entry behind.
        found = m_pShapeFiles->files.emplace(path, std::move(contents)).first;
    }
    *actor = CreateShapeFileActor(found->second, path, *m_pScene, isStatic, pose, FindSurfacePropIndex);
}

// Builds the whole file in memory and opens the target last, so a bad part or a failed cooking
// leaves an existing file as it was.
bool WriteShapeFile(const char* path, float mass, const xVec3& comOffset, const ShapeFilePart* parts,
                    int count)
{
    NxCookingInterface* cooking = NxGetCookingLib(CPhysics::SdkVersion);
    if (!cooking || !path || count < 0 || count > MaxShapes)
        return false;
    MemoryWriteBuffer out;
    // The order is fixed by the format: count, mass, centre-of-mass offset, then for each part its
    // cooked mesh followed by its surface name. A change here needs the same change in the reader.
    out.storeDword(static_cast<NxU32>(count));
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
        // The terminator is stored too, so the longest accepted name has NameBytes - 1 characters.
        if (length >= static_cast<size_t>(NameBytes) || !cooking->NxCookConvexMesh(desc, out))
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
    // fclose stands first so that the file is closed even after a short write. Its own result
    // counts as well, since buffered data may fail to reach the disk only at that point.
    return std::fclose(f) == 0 && ok;
}
