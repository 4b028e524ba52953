// The map's materials: a queue of (name, slot) requests, the loaded
// materials shared by name, the textures they share by file, and the state
// of the last material applied.
//
// Lifetime: one list per map (made by the map loader, released by the
// level unload). Main thread only.
#pragma once

#include "Material.h"

#include "d3d9.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CMaterial;

class CMaterialLoadList
{
  public:
    CMaterialLoadList();
    ~CMaterialLoadList();
    CMaterialLoadList(const CMaterialLoadList&) = delete;
    CMaterialLoadList& operator=(const CMaterialLoadList&) = delete;

    // The engine's shader table (86 pixel and 86 vertex slots), which the
    // materials select slots from, and the shader-model-2 flag for their
    // own shader files. The arrays must outlive the list.
    void Init(IDirect3DDevice9* device, IDirect3DPixelShader9** Ps, IDirect3DVertexShader9** Vs,
              bool shaderModel2);
    // Queues the material `name` ("dev/floor", "\dev\noisessao": a path
    // under the game root without ".m"; case and separators do not matter)
    // for *slot. A material already loaded is stored at once; otherwise
    // *slot is filled by the next LoadMaterials, so the slot must stay
    // where it is until then. Each request holds one reference.
    void AddToLoadList(const char* name, IMaterialManager** slot);
    // Loads every queued material not yet loaded and fills every queued
    // slot; ends the deferred mode.
    void LoadMaterials(IDirect3DDevice9* device);
    // Withdraws the queued requests for *slot (its owner goes before the
    // next LoadMaterials would fill it). A filled slot is not touched: its
    // owner releases the material.
    void CancelRequest(IMaterialManager** slot);
    // Deferred mode: set from construction until the first LoadMaterials.
    // Callers that would load at once (a model, a strip) only queue while
    // it is set, so that the map loader loads everything together.
    bool IsDeferred() const { return m_bDeferred; }

    // Device loss and reset: the frame-copy textures are default-pool
    // render targets of the back buffer's size.
    void OnLost();
    void OnReset(IDirect3DDevice9* device, int width, int height);
    // Frees every material (slots that hold them dangle afterwards) and
    // every texture; the queue is emptied.
    void ReleaseMaterials();
    // Releases the list's own shaders and placeholder texture; the list can
    // be destroyed afterwards.
    void Release();

    // The state of the last apply: {material serial, states word, pass
    // word}. Zero means "nothing applied": the next Apply sets everything.
    uint32_t m_dwAppliedState[3] = {0, 0, 0};
    void ResetAppliedState() { m_dwAppliedState[0] = m_dwAppliedState[1] = m_dwAppliedState[2] = 0; }

    // For the materials: table slots, textures shared by path (a missing
    // file gives a placeholder), and shader files shared by name.
    IDirect3DPixelShader9* PixelShader(int slot) const;
    IDirect3DVertexShader9* VertexShader(int slot) const;
    IDirect3DTexture9* Texture(IDirect3DDevice9* device, const std::string& path);
    bool ShaderFile(IDirect3DDevice9* device, const char* name, IDirect3DPixelShader9** pixel,
                    IDirect3DVertexShader9** vertex);
    int ScreenWidth() const { return m_nWidth; }
    int ScreenHeight() const { return m_nHeight; }
    // A material's last reference went (IMaterialManager::Release).
    void Free(CMaterial* material);
    int MaterialCount() const { return int(m_Materials.size()); }

    static constexpr int ShaderSlots = 86;

  private:
    struct SRequest
    {
        std::string key;
        std::string name;
        IMaterialManager** slot;
    };
    struct SShaderFile
    {
        IDirect3DPixelShader9* pixel = nullptr;
        IDirect3DVertexShader9* vertex = nullptr;
    };

    IDirect3DPixelShader9** m_pPs = nullptr;
    IDirect3DVertexShader9** m_pVs = nullptr;
    bool m_bShaderModel2 = false;
    bool m_bDeferred = true;
    int m_nWidth = 0;
    int m_nHeight = 0;
    IDirect3DTexture9* m_pPlaceholder = nullptr;
    std::vector<SRequest> m_Queue;
    std::map<std::string, CMaterial*> m_Materials;        // by normalised name
    std::map<std::string, IDirect3DTexture9*> m_Textures; // by normalised path
    std::map<std::string, SShaderFile> m_ShaderFiles;     // by normalised name
};
