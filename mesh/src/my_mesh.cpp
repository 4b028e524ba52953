// CMyMesh: loading from a file or a model in memory, the device buffers,
// the materials of the skins, and the instance records.
#include "MyMesh.h"

#include "GamePaths.h"
#include "Material.h"
#include "MaterialLoadList.h"
#include "Reslist.h"
#include "logging.h"
#include "mesh_math.h"

#include <cstdio>
#include <cstring>

// The sub-part owns the weight buffer that BuildBuffers created, so clearing m_BodyGroups is
// enough to give it back.
CMyMesh::CBodyGroup::CSubPart::~CSubPart()
{
    if (m_pBlendBuffer)
        m_pBlendBuffer->Release();
    m_pBlendBuffer = nullptr;
}

// Requests still waiting in the material list hold addresses inside m_Skins. Release cancels them
// before that memory goes.
CMyMesh::~CMyMesh()
{
    Release();
}

namespace
{
// The whole file, or false when it cannot be read (or is larger than any
// model may be).
bool ReadWholeFile(const char* path, std::vector<uint8_t>& out)
{
    // The size is taken by seeking to the end, and is checked against the limit before the vector
    // grows. An empty file reads successfully as zero bytes and is left for ReadMdl to judge.
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && size_t(size) <= kMdlMaxFileBytes && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok)
    {
        out.resize(size_t(size));
        ok = std::fread(out.data(), 1, out.size(), file) == out.size();
    }
    std::fclose(file);
    return ok;
}

// A template because vertex and index buffers share the same Lock call without a common base that
// declares it.
template <typename T> bool FillBuffer(T* buffer, const void* data, size_t bytes)
{
    void* target = nullptr;
    if (FAILED(buffer->Lock(0, UINT(bytes), &target, 0)) || !target)
        return false;
    std::memcpy(target, data, bytes);
    buffer->Unlock();
    return true;
}
} // namespace

// The old model is released first, so a failed load leaves the mesh empty, not with its previous
// contents. The name comes without the .mdl extension, which is added here.
int CMyMesh::LoadModelFromFile(IDirect3DDevice9* device, const char* file, CMaterialLoadList* list)
{
    Release();
    char relative[MakeGlobalDirChars];
    char path[MakeGlobalDirChars];
    // An empty path marks a name that cannot be used: a null pointer, or one that does not fit the
    // buffer with its extension. snprintf returns the length it needed, so a cut name is caught
    // and never opened.
    path[0] = '\0';
    if (file && std::snprintf(relative, sizeof relative, "%s.mdl", file) < int(sizeof relative))
        MakeGlobalDirA(path, relative);
    std::vector<uint8_t> bytes;
    const bool read = path[0] && ReadWholeFile(path, bytes);
    // Both outcomes are recorded, with the flag true when the file could not be read.
    gReslist.add(path[0] ? path : (file ? file : "(null)"), !read);
    if (!read)
    {
        LogPrintf(LogLevel::Warning, "CMyMesh: model %s.mdl cannot be read", file ? file : "(null)");
        return MESH_FILE_MISSING;
    }
    SMdlModel model;
    std::string error;
    if (!ReadMdl(bytes.data(), bytes.size(), model, error))
    {
        LogPrintf(LogLevel::Error, "CMyMesh: model %s.mdl is damaged: %s", file, error.c_str());
        return MESH_FILE_DAMAGED;
    }
    return Create(device, model, list, file);
}

// Copies what it needs from the model, so the caller may discard it afterwards. The device pointer
// is stored without taking a reference, and the list is kept for Release, so both must outlive the
// loaded mesh.
int CMyMesh::Create(IDirect3DDevice9* device, const SMdlModel& model, CMaterialLoadList* list,
                    const char* name)
{
    Release();
    std::string error;
    // Has to pass before anything is copied: the code below, and Pose later, index parents, bones
    // and materials without checking them again. LoadModelFromFile also relies on this, as it ends
    // in the same call.
    if (!ValidateMdl(model, error))
    {
        LogPrintf(LogLevel::Error, "CMyMesh: model %s refused: %s", name ? name : "(null)", error.c_str());
        return MESH_FILE_DAMAGED;
    }
    m_Name = name ? name : "";
    m_pDevice = device;
    m_Bones.resize(model.bones.size());
    for (size_t i = 0; i < model.bones.size(); ++i)
    {
        SBone& bone = m_Bones[i];
        bone.name = model.bones[i].name;
        bone.parent = model.bones[i].parent;
        bone.bind = model.bones[i].bind;
        const xMat34 local = PoseMatrix(bone.bind);
        // Parents come first: their model-space bind is known.
        bone.bindModel = bone.parent >= 0 ? m_Bones[size_t(bone.parent)].bindModel * local : local;
        // Takes a vertex from model space into the bone's own frame. Pose multiplies it in after
        // the animated matrix, so an unmoved bone yields the identity.
        bone.inverseBind = bone.bindModel.inverse();
    }
    m_Animations = model.animations;
    m_Controllers = model.controllers;
    // Pose needs unit axes, both for the quaternion and for the distance moved. With an axis of
    // (0, 0, 2), an amount of 3 would shift the bone by 6.
    for (SMdlController& c : m_Controllers)
        c.axis.normalize();
    m_Attachments = model.attachments;
    m_MaterialNames = model.materials;
    m_SkinMaterials = model.skins;
    m_nSlots = int(model.slotCount);
    m_LodDistances = model.lodDistances;
    m_vBoundsMin = model.boundsMin;
    m_vBoundsMax = model.boundsMax;
    m_Source = model.bodyGroups;
    // Without a device the bones, animations, controllers and attachments still work. There are no
    // sub-parts or skins, so nothing can be drawn, and no material is requested.
    if (!device)
    {
        m_Source.clear();
        return MESH_LOADED_NO_DEVICE;
    }
    const bool built = BuildBuffers(device);
    m_Source.clear();
    if (!built)
    {
        LogPrintf(LogLevel::Error, "CMyMesh: the buffers of model %s cannot be made", m_Name.c_str());
        // Drops the groups that were finished before the failure.
        Release();
        return MESH_DEVICE_FAILED;
    }
    QueueMaterials(list);
    return MESH_LOADED;
}

// Turns m_Source into body groups with device buffers and stops at the first failure. The group
// under construction is then freed by its unique_ptr, while finished ones stay in m_BodyGroups for
// Create to release.
bool CMyMesh::BuildBuffers(IDirect3DDevice9* device)
{
    for (const SMdlBodyGroup& source : m_Source)
    {
        auto group = std::make_unique<CBodyGroup>();
        group->m_Name = source.name;
        for (const SMdlSubPart& part : source.parts)
        {
            auto sub = std::make_unique<CBodyGroup::CSubPart>();
            sub->m_nVertices = int(part.vertices.size());
            sub->m_nTriangles = int(part.indices.size() / 3);
            sub->m_nMinLod = int(part.minLod);
            sub->m_nMaxLod = int(part.maxLod);
            for (uint32_t bone : part.palette)
                sub->m_Palette.push_back(int(bone));
            sub->ComputeSize(part.vertices.data());
            for (const SMdlRange& r : part.ranges)
            {
                SDrawRange range;
                range.start = int(r.start);
                range.minVertex = int(r.minVertex);
                range.vertexCount = int(r.vertexCount);
                range.triangleCount = int(r.triangleCount);
                range.slot = int(r.slot);
                sub->m_Ranges.push_back(range);
            }
            sub->m_nRanges = int(sub->m_Ranges.size());
            if (!part.vertices.empty())
            {
                // A rigid sub-part weighs every vertex fully on palette entry 0.
                std::vector<BONEWEIGHTVERTEX> weights = part.weights;
                // Render loads the world matrix alone into entry 0 for such a part, so any other
                // index or weight would pull in stale registers. The change is made on a copy, as
                // the source is const.
                if (part.palette.empty())
                    for (BONEWEIGHTVERTEX& w : weights)
                        w = BONEWEIGHTVERTEX{{0, 0, 0, 0}, {1.0f, 0.0f, 0.0f, 0.0f}};
                // Managed buffers are restored by Direct3D after a device reset, so the mesh keeps
                // no copy of the vertices for that.
                const UINT vertexBytes = UINT(part.vertices.size() * sizeof(BASEVERTEX));
                const UINT weightBytes = UINT(weights.size() * sizeof(BONEWEIGHTVERTEX));
                if (FAILED(device->CreateVertexBuffer(vertexBytes, 0, 0, D3DPOOL_MANAGED, &sub->m_pVB,
                                                      nullptr)) ||
                    !FillBuffer(sub->m_pVB, part.vertices.data(), vertexBytes) ||
                    FAILED(device->CreateVertexBuffer(weightBytes, 0, 0, D3DPOOL_MANAGED,
                                                      &sub->m_pBlendBuffer, nullptr)) ||
                    !FillBuffer(sub->m_pBlendBuffer, weights.data(), weightBytes))
                    return false;
            }
            // A part without vertices or indices gets no buffer for them, and Render passes over
            // it.
            if (!part.indices.empty())
            {
                const UINT indexBytes = UINT(part.indices.size() * sizeof(uint16_t));
                if (FAILED(device->CreateIndexBuffer(indexBytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                                     &sub->m_pIB, nullptr)) ||
                    !FillBuffer(sub->m_pIB, part.indices.data(), indexBytes))
                    return false;
            }
            group->m_SubParts.push_back(std::move(sub));
        }
        m_BodyGroups.push_back(std::move(group));
    }
    return true;
}

// Makes one request for each slot of each skin, even when they share a material: 2 skins of 3
// slots give 6 requests. The list receives the address of the slot to fill.
void CMyMesh::QueueMaterials(CMaterialLoadList* list)
{
    m_pList = list;
    m_Skins.assign(m_SkinMaterials.size(), std::vector<IMaterialManager*>(size_t(m_nSlots), nullptr));
    if (!list)
        return;
    // The slots stay where they are until the list fills them: m_Skins is
    // not resized again before Release.
    for (size_t s = 0; s < m_Skins.size(); ++s)
        for (size_t k = 0; k < m_Skins[s].size(); ++k)
            list->AddToLoadList(m_MaterialNames[m_SkinMaterials[s][k]].c_str(), &m_Skins[s][k]);
}

// Materials go first, while the slots and the list pointer are still valid. A filled slot gives up
// its reference; an empty one may still have a request pending, which would otherwise write into
// freed memory. A second call finds no skins and does nothing more, which lets Create call this
// again after LoadModelFromFile.
void CMyMesh::Release()
{
    for (std::vector<IMaterialManager*>& skin : m_Skins)
        for (IMaterialManager*& material : skin)
        {
            if (material)
                material->Release();
            else if (m_pList)
                m_pList->CancelRequest(&material);
            material = nullptr;
        }
    m_Skins.clear();
    m_BodyGroups.clear();
    m_Source.clear();
    m_Bones.clear();
    m_Animations.clear();
    m_Controllers.clear();
    m_Attachments.clear();
    m_MaterialNames.clear();
    m_SkinMaterials.clear();
    m_LodDistances.clear();
    m_nSlots = 0;
    m_pList = nullptr;
    m_pDevice = nullptr;
}

// Overwrites both records without freeing what they held, so records already in use must go
// through ReleaseInfo first. When an allocation fails, both are left reset.
bool CMyMesh::CreateInfo(MyMeshInstanceInfo* instance, MyMeshAnimateInfo* animate) const
{
    if (!instance || !animate)
        return false;
    *instance = MyMeshInstanceInfo{};
    *animate = MyMeshAnimateInfo{};
    const size_t bones = m_Bones.size();
    if (bones > 0)
    {
        instance->m_pBones = new (std::nothrow) xMat34[bones];
        instance->m_pPoses = new (std::nothrow) xMat34[bones];
        if (!instance->m_pBones || !instance->m_pPoses)
        {
            ReleaseInfo(instance, animate);
            return false;
        }
        // Start in the bind pose, so the instance can be drawn and its attachments queried before
        // the first ComputeAnimation.
        for (size_t i = 0; i < bones; ++i)
        {
            instance->m_pBones[i] = xMat34::Identity();
            instance->m_pPoses[i] = m_Bones[i].bindModel;
        }
        instance->m_nBones = int(bones);
    }
    const int parts = GetSubPartCount();
    if (parts > 0)
    {
        // The trailing () sets every entry to null, which Render and ReleaseInfo both test for.
        // The count is stored only once the array exists.
        instance->m_pColourBuffers = new (std::nothrow) IDirect3DVertexBuffer9*[size_t(parts)]();
        if (!instance->m_pColourBuffers)
        {
            ReleaseInfo(instance, animate);
            return false;
        }
        instance->m_nColourBuffers = parts;
    }
    if (!m_Controllers.empty())
    {
        animate->m_pControllers = new (std::nothrow) MyMeshController[m_Controllers.size()];
        if (!animate->m_pControllers)
        {
            ReleaseInfo(instance, animate);
            return false;
        }
        animate->m_nControllers = int(m_Controllers.size());
    }
    return true;
}

// Releases each colour buffer placed in the instance, so whoever puts one there hands over a
// reference. Resetting the records makes a repeated call harmless, and deleting null arrays lets
// CreateInfo use this after a partial failure.
void CMyMesh::ReleaseInfo(MyMeshInstanceInfo* instance, MyMeshAnimateInfo* animate) const
{
    if (instance)
    {
        delete[] instance->m_pBones;
        delete[] instance->m_pPoses;
        for (int i = 0; i < instance->m_nColourBuffers; ++i)
            if (instance->m_pColourBuffers[i])
                instance->m_pColourBuffers[i]->Release();
        delete[] instance->m_pColourBuffers;
        *instance = MyMeshInstanceInfo{};
    }
    if (animate)
    {
        delete[] animate->m_pControllers;
        *animate = MyMeshAnimateInfo{};
    }
}

// Null means either a skin or slot out of range, or a material that has not arrived yet.
IMaterialManager* CMyMesh::GetMaterial(int skin, int slot) const
{
    if (skin < 0 || size_t(skin) >= m_Skins.size() || slot < 0 || slot >= m_nSlots)
        return nullptr;
    return m_Skins[size_t(skin)][size_t(slot)];
}

int CMyMesh::GetSubPartCount() const
{
    int count = 0;
    for (const auto& group : m_BodyGroups)
        count += int(group->m_SubParts.size());
    return count;
}
