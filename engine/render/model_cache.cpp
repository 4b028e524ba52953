// The model cache and the model file test.
#include "model_cache.h"

#include "GamePaths.h"
#include "MaterialLoadList.h"
#include "MyMesh.h"
#include "Reslist.h"
#include "logging.h"
#include "text_util.h"

#include <cstdio>
#include <cstring>

// Resolves model names to shared meshes, loading a file at the first request and handing out the
// same pointer afterwards. A request first checks the file on disk, then searches the entries by
// name, and only then loads. Names that fail the check become the error model's before the search,
// so they share its entry. The cache owns its meshes until it is destroyed.
bool ModelFileExists(const char* name)
{
    char relative[MakeGlobalDirChars];
    char path[MakeGlobalDirChars] = {};
    if (name && std::snprintf(relative, sizeof relative, "%s.mdl", name) < int(sizeof relative))
        MakeGlobalDirA(path, relative);
    FILE* file = path[0] ? std::fopen(path, "rb") : nullptr;
    gReslist.add(path[0] ? path : (name ? name : "(null)"), file == nullptr);
    if (file)
        std::fclose(file);
    return file != nullptr;
}

ModelCache::ModelCache(IDirect3DDevice9* device, IDirect3DPixelShader9** Ps, IDirect3DVertexShader9** Vs,
                       CMaterialLoadList* materials)
    : m_pPs(Ps), m_pVs(Vs), m_pMaterials(materials), m_pDevice(device)
{
}

ModelCache::~ModelCache()
{
    // Models must be released before this, since their Release still calls into the mesh.
    for (ModelCacheEntry& entry : m_Entries)
    {
        entry.mesh->Release();
        delete entry.mesh;
    }
    m_Entries.clear();
    m_nCount = 0;
}

int ModelCache::Find(const char* name) const
{
    for (size_t i = 0; name && i < m_Entries.size(); ++i)
        if (std::strcmp(m_Entries[i].name, name) == 0)
            return int(i);
    return -1;
}

bool ModelCache::GetMesh(const char* name, CMyMesh** out)
{
    char wanted[260];
    // A null name fails the first test, so CopyText never sees it.
    if (!ModelFileExists(name) || !CopyText(wanted, name))
        CopyText(wanted, kErrorModelName);
    const int found = Find(wanted);
    if (found >= 0)
    {
        *out = m_Entries[size_t(found)].mesh;
        return true;
    }
    // Checked after the search, so a full cache still serves the meshes it holds.
    if (m_nCount >= m_nCapacity)
    {
        LogPrintf(LogLevel::Error, "ModelCache: full (%d meshes): model \"%.100s\" is not loaded",
                  m_nCapacity, wanted);
        return false;
    }
    ModelCacheEntry entry{};
    CopyText(entry.name, wanted);
    entry.mesh = new CMyMesh();
    if (entry.mesh->LoadModelFromFile(m_pDevice, wanted, m_pMaterials) > MESH_LOADED_NO_DEVICE)
    {
        CopyText(entry.name, kErrorModelName);
        entry.mesh->LoadModelFromFile(m_pDevice, kErrorModelName, m_pMaterials);
    }
    if (m_pMaterials && !m_pMaterials->IsDeferred())
        m_pMaterials->LoadMaterials(m_pDevice);
    // The vector may move its entries as it grows, but they hold pointers, so meshes already
    // handed out stay where they are.
    m_Entries.push_back(entry);
    ++m_nCount;
    *out = entry.mesh;
    return true;
}
