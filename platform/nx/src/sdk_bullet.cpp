// The SDK object, the loader entry points, meshes and height fields.
#include <LinearMath/btScalar.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "logging.h"
#include "nx_internal.h"

namespace nxbt
{

// Runs the life cycle of the SDK object, reports its errors, and serves the read side of meshes
// and height fields. The mesh and field create methods check their input, fill a state and list it
// in SdkState; the matching release methods refuse while shapes still refer to the object, then
// unlink and delete it. The reference counts they test change when shapes are created and
// destroyed. Releasing the SDK empties the scenes first and then deletes what the lists still
// hold, so an object must stay listed exactly as long as it lives.
void SdkState::error(NxErrorCode code, const char* file, int line, const char* format, ...)
{
    // vsnprintf cuts longer messages to 511 characters plus the terminator, so a long format
    // cannot run past the buffer.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (output)
        output->reportError(code, text, file, line);
    else
        LogPrintf(LogLevel::Warning, "NxPhysicsSDK: %s", text);
}

// The once_flag is static, so the line is logged once per process, however many SDK objects are
// created.
static void LogBackEndOnce()
{
    static std::once_flag once;
    std::call_once(
        once,
        [] { LogPrintf(LogLevel::Info, "rigid bodies: Bullet %d (single precision)", btGetVersion()); });
}

// Removes the first match and keeps the order of the rest. It does not delete the item, and an
// item not in the list changes nothing.
template <class T> static void EraseOne(std::vector<T*>& list, T* item)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == item)
        {
            list.erase(list.begin() + static_cast<long>(i));
            return;
        }
}

} // namespace nxbt

using namespace nxbt;

// Each typedef pairs a public class with its state. Casting a public pointer down to this type is
// how the code reaches the state, and delete must go through the same type that new used.
typedef Object<NxPhysicsSDK, SdkState> SdkObject;
typedef Object<NxConvexMesh, ConvexMeshState> ConvexObject;
typedef Object<NxTriangleMesh, TriangleMeshState> TriangleMeshObject;
typedef Object<NxHeightField, HeightFieldState> HeightFieldObject;

NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator,
                                 NxUserOutputStream* outputStream)
{
    return NxCreatePhysicsSDK(sdkVersion, allocator, outputStream, NxPhysicsSDKDesc(), nullptr);
}

// The descriptor is unnamed because its contents are not used. The version is compared before
// anything is allocated, so a mismatch returns null with nothing to free.
NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator,
                                 NxUserOutputStream* outputStream, const NxPhysicsSDKDesc&,
                                 NxSDKCreateError* errorCode)
{
    if (errorCode)
        *errorCode = NXCE_NO_ERROR;
    if (sdkVersion != NX_PHYSICS_SDK_VERSION)
    {
        if (errorCode)
            *errorCode = NXCE_WRONG_VERSION;
        LogPrintf(LogLevel::Error, "NxCreatePhysicsSDK: version 0x%08X is not 0x%08X", sdkVersion,
                  NX_PHYSICS_SDK_VERSION);
        return nullptr;
    }
    LogBackEndOnce();
    InstallCallbacks();
    auto* sdk = new SdkObject;
    sdk->state.allocator = allocator;
    // Only the pointer is kept, and error() calls it on later reports, so the stream must outlive
    // the SDK.
    sdk->state.output = outputStream;
    return sdk;
}

void NxReleasePhysicsSDK(NxPhysicsSDK* sdk)
{
    if (!sdk)
        return;
    SdkState& s = static_cast<SdkObject*>(sdk)->state;
    // The loop ends only because releaseScene takes the scene off this list. Scenes go before
    // meshes, since their shapes point into mesh states.
    while (!s.scenes.empty())
        sdk->releaseScene(*s.scenes.back()->self);
    // Deletes directly instead of calling releaseConvexMesh, which would erase from the list being
    // walked and refuse a mesh with a nonzero count.
    for (ConvexMeshState* m : s.convexMeshes)
        delete static_cast<ConvexObject*>(m->self);
    for (TriangleMeshState* m : s.triangleMeshes)
        delete static_cast<TriangleMeshObject*>(m->self);
    for (HeightFieldState* h : s.heightFields)
        delete static_cast<HeightFieldObject*>(h->self);
    delete static_cast<SdkObject*>(sdk);
}

bool NxPhysicsSDK::setParameter(NxParameter parameter, NxReal value)
{
    // The parameter is also the array index, so both ends are checked. NaN and infinity are
    // refused too, and the old value stays.
    if (parameter < 0 || parameter >= NX_PARAMS_NUM_VALUES || !std::isfinite(value))
    {
        NX_ERROR(m_state, NXE_INVALID_PARAMETER, "setParameter: parameter %d value %g refused", parameter,
                 value);
        return false;
    }
    m_state->parameters[parameter] = value;
    return true;
}

NxReal NxPhysicsSDK::getParameter(NxParameter parameter) const
{
    // An index out of range gives 0 without a report, which looks the same as a stored 0.
    if (parameter < 0 || parameter >= NX_PARAMS_NUM_VALUES)
        return 0;
    return m_state->parameters[parameter];
}

NxU32 NxPhysicsSDK::getNbScenes() const
{
    return static_cast<NxU32>(m_state->scenes.size());
}

NxConvexMesh* NxPhysicsSDK::createConvexMesh(const NxStream& stream)
{
    // The object is allocated before reading because the reader fills its state in place; a
    // refusal therefore has to delete it again.
    auto* mesh = new ConvexObject;
    mesh->state.sdk = m_state;
    const char* why = "";
    if (!ReadConvexMesh(stream, mesh->state, why))
    {
        NX_ERROR(m_state, NXE_INVALID_PARAMETER, "createConvexMesh: cooked data refused (%s)", why);
        delete mesh;
        return nullptr;
    }
    // Convex shapes borrow this hull by raw pointer, so it is built before the mesh is listed and
    // returned.
    BuildCollisionHull(mesh->state);
    m_state->convexMeshes.push_back(&mesh->state);
    return mesh;
}

void NxPhysicsSDK::releaseConvexMesh(NxConvexMesh& mesh)
{
    ConvexMeshState* s = &static_cast<ConvexObject&>(mesh).state;
    // Deleting a mesh in use would leave shapes with dangling pointers to its state and hull.
    if (s->references)
    {
        NX_ERROR(m_state, NXE_INVALID_OPERATION, "releaseConvexMesh: mesh still used by %u shapes",
                 s->references);
        return;
    }
    // Unlink before deleting: an entry left behind would be deleted a second time by
    // NxReleasePhysicsSDK.
    EraseOne(m_state->convexMeshes, s);
    delete static_cast<ConvexObject*>(&mesh);
}

NxTriangleMesh* NxPhysicsSDK::createTriangleMesh(const NxStream& stream)
{
    auto* mesh = new TriangleMeshObject;
    mesh->state.sdk = m_state;
    const char* why = "";
    if (!ReadTriangleMesh(stream, mesh->state, why))
    {
        NX_ERROR(m_state, NXE_INVALID_PARAMETER, "createTriangleMesh: cooked data refused (%s)", why);
        delete mesh;
        return nullptr;
    }
    BuildTriangleBvh(mesh->state);
    m_state->triangleMeshes.push_back(&mesh->state);
    return mesh;
}

void NxPhysicsSDK::releaseTriangleMesh(NxTriangleMesh& mesh)
{
    TriangleMeshState* s = &static_cast<TriangleMeshObject&>(mesh).state;
    // Each mesh shape holds one reference and uses this mesh's tree as its collision shape.
    if (s->references)
    {
        NX_ERROR(m_state, NXE_INVALID_OPERATION, "releaseTriangleMesh: mesh still used by %u shapes",
                 s->references);
        return;
    }
    EraseOne(m_state->triangleMeshes, s);
    delete static_cast<TriangleMeshObject*>(&mesh);
}

NxHeightField* NxPhysicsSDK::createHeightField(const NxHeightFieldDesc& desc)
{
    // A stride of 0 means tightly packed samples.
    const NxU32 stride = desc.sampleStride ? desc.sampleStride : sizeof(NxHeightFieldSample);
    // Two rows and two columns are the least that form a cell. At the upper limit, 4096 x 4096
    // gives 16,777,216 samples, whose indices still fit an int.
    if (desc.nbRows < 2 || desc.nbColumns < 2 || desc.nbRows > 4096 || desc.nbColumns > 4096 ||
        !desc.samples || desc.format != NX_HF_S16_TM || stride < sizeof(NxHeightFieldSample))
    {
        NX_ERROR(m_state, NXE_INVALID_PARAMETER, "createHeightField: invalid descriptor (%u x %u)",
                 desc.nbRows, desc.nbColumns);
        return nullptr;
    }
    auto* field = new HeightFieldObject;
    HeightFieldState& s = field->state;
    s.sdk = m_state;
    s.rows = desc.nbRows;
    s.columns = desc.nbColumns;
    s.verticalExtent = desc.verticalExtent;
    s.samples.resize(static_cast<size_t>(s.rows) * s.columns);
    const auto* bytes = static_cast<const NxU8*>(desc.samples);
    // Samples are copied one by one to drop padding: with a stride of 8, sample 3 is read from
    // byte 24. The caller may free its array afterwards.
    for (size_t i = 0; i < s.samples.size(); ++i)
        std::memcpy(&s.samples[i], bytes + i * stride, sizeof(NxHeightFieldSample));
    m_state->heightFields.push_back(&s);
    return field;
}

void NxPhysicsSDK::releaseHeightField(NxHeightField& field)
{
    HeightFieldState* s = &static_cast<HeightFieldObject&>(field).state;
    if (s->references)
    {
        NX_ERROR(m_state, NXE_INVALID_OPERATION, "releaseHeightField: field still used by %u shapes",
                 s->references);
        return;
    }
    EraseOne(m_state->heightFields, s);
    delete static_cast<HeightFieldObject*>(&field);
}

NxFoundationSDK& NxPhysicsSDK::getFoundationSDK() const
{
    static NxFoundationSDK foundation;
    return foundation;
}

// Callers get null here, so they must test the result before use.
NxRemoteDebugger* NxFoundationSDK::getRemoteDebugger()
{
    return nullptr;
}
void NxRemoteDebugger::connect(const char*, int, NxU32) {}
void NxRemoteDebugger::disconnect() {}
bool NxRemoteDebugger::isConnected()
{
    return false;
}

NxU32 NxConvexMesh::getCount(NxU32 subMesh, NxInternalArray array) const
{
    if (subMesh != 0)
        return 0;
    // Triangles are a flat list of three indices each, so 36 indices count as 12. Any array kind
    // other than vertices is treated as triangles.
    return array == NX_ARRAY_VERTICES ? static_cast<NxU32>(m_state->vertices.size())
                                      : static_cast<NxU32>(m_state->triangles.size() / 3);
}

NxInternalFormat NxConvexMesh::getFormat(NxU32 subMesh, NxInternalArray array) const
{
    if (subMesh != 0)
        return NX_FORMAT_NODATA;
    return array == NX_ARRAY_VERTICES ? NX_FORMAT_FLOAT : NX_FORMAT_INT;
}

// The pointer leads into the mesh's own storage and is valid only while the mesh lives.
const void* NxConvexMesh::getBase(NxU32 subMesh, NxInternalArray array) const
{
    if (subMesh != 0)
        return nullptr;
    return array == NX_ARRAY_VERTICES ? static_cast<const void*>(m_state->vertices.data())
                                      : static_cast<const void*>(m_state->triangles.data());
}

NxU32 NxConvexMesh::getStride(NxU32 subMesh, NxInternalArray array) const
{
    if (subMesh != 0)
        return 0;
    return array == NX_ARRAY_VERTICES ? sizeof(NxVec3) : 3 * sizeof(NxU32);
}

void NxConvexMesh::getMassInformation(NxReal& mass, NxMat33& localInertia, NxVec3& localCenterOfMass) const
{
    // The volume is returned as the mass, which amounts to a density of 1.
    mass = m_state->mass.volume;
    localInertia = m_state->mass.inertia;
    localCenterOfMass = m_state->mass.centre;
}

NxU32 NxConvexMesh::getReferenceCount() const
{
    return m_state->references;
}

NxU32 NxTriangleMesh::getCount(NxU32 subMesh, NxInternalArray array) const
{
    if (subMesh != 0)
        return 0;
    return array == NX_ARRAY_VERTICES ? static_cast<NxU32>(m_state->vertices.size())
                                      : static_cast<NxU32>(m_state->triangles.size() / 3);
}

NxInternalFormat NxTriangleMesh::getFormat(NxU32 subMesh, NxInternalArray array) const
{
    if (subMesh != 0)
        return NX_FORMAT_NODATA;
    return array == NX_ARRAY_VERTICES ? NX_FORMAT_FLOAT : NX_FORMAT_INT;
}

const void* NxTriangleMesh::getBase(NxU32 subMesh, NxInternalArray array) const
{
    if (subMesh != 0)
        return nullptr;
    return array == NX_ARRAY_VERTICES ? static_cast<const void*>(m_state->vertices.data())
                                      : static_cast<const void*>(m_state->triangles.data());
}

NxU32 NxTriangleMesh::getStride(NxU32 subMesh, NxInternalArray array) const
{
    if (subMesh != 0)
        return 0;
    return array == NX_ARRAY_VERTICES ? sizeof(NxVec3) : 3 * sizeof(NxU32);
}

NxMaterialIndex NxTriangleMesh::getTriangleMaterial(NxU32 triangle) const
{
    // This also covers a mesh without per-triangle materials, whose list is empty, so every index
    // gives 0xFFFF.
    if (triangle >= m_state->materials.size())
        return 0xFFFF;
    return m_state->materials[triangle];
}

NxU32 NxTriangleMesh::getReferenceCount() const
{
    return m_state->references;
}

NxU32 NxHeightField::getNbRows() const
{
    return m_state->rows;
}
NxU32 NxHeightField::getNbColumns() const
{
    return m_state->columns;
}
NxReal NxHeightField::getVerticalExtent() const
{
    return m_state->verticalExtent;
}
NxU32 NxHeightField::getReferenceCount() const
{
    return m_state->references;
}
