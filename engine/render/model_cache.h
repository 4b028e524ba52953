// The map's model cache: every mesh loaded from a model file, shared by
// name between the models that use it. One per map, made by the map load,
// released (with its meshes) by the level unload. Main thread only.
#pragma once

#include "EngineExport.h"

#include "d3d9.h"

#include <vector>

class CMyMesh;
class CMaterialLoadList;

// The name every missing or damaged model file is replaced by.
constexpr const char* kErrorModelName = "Engine/tools/error";

// "<name>.mdl" exists under the game root (recorded in the resource list,
// as failed when it does not). A name whose file name does not fit is
// taken as missing.
ENGINE_API bool ModelFileExists(const char* name);

struct ModelCacheEntry
{
    CMyMesh* mesh;
    char name[260];
};

class ENGINE_API ModelCache
{
  public:
    static constexpr int DefaultCapacity = 10000;

    ModelCache(IDirect3DDevice9* device, IDirect3DPixelShader9** Ps, IDirect3DVertexShader9** Vs,
               CMaterialLoadList* materials);
    // Releases and deletes every mesh.
    ~ModelCache();
    ModelCache(const ModelCache&) = delete;
    ModelCache& operator=(const ModelCache&) = delete;

    // The entry of exactly this name (case matters), -1 when none.
    int Find(const char* name) const;
    // The mesh of a model file: the cached one, or a new entry loaded now
    // (the error model's file when the name's is missing or damaged, the
    // entry then named after the error model). The materials load at once
    // unless the material list defers them. False, *out untouched and one
    // log line, when the cache holds m_nCapacity meshes already.
    bool GetMesh(const char* name, CMyMesh** out);

    std::vector<ModelCacheEntry> m_Entries;
    int m_nCapacity = DefaultCapacity;
    int m_nCount = 0;
    IDirect3DPixelShader9** m_pPs;
    IDirect3DVertexShader9** m_pVs;
    CMaterialLoadList* m_pMaterials;

  private:
    IDirect3DDevice9* m_pDevice;
};
