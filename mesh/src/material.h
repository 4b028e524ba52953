// One loaded material (IMaterialManager), owned by its CMaterialLoadList.
#pragma once

#include "Material.h"
#include "material_file.h"

#include <cstdint>
#include <string>
#include <vector>

class CMaterial final : public IMaterialManager
{
  public:
    CMaterial(CMaterialLoadList* list, std::string name, uint32_t serial);
    ~CMaterial() override;
    CMaterial(const CMaterial&) = delete;
    CMaterial& operator=(const CMaterial&) = delete;

    // Reads "<name>.m" and takes its textures and shaders from the list.
    void Load(IDirect3DDevice9* device);
    void AddRef() { ++m_nReferences; }
    // The frame-copy texture is a default-pool render target.
    void OnLost();
    void OnReset(IDirect3DDevice9* device, int width, int height);
    const std::string& Name() const { return m_Name; }
    const SMaterialFile& File() const { return m_File; }

    // IMaterialManager
    void Advance(float dt) override;
    void Apply(IDirect3DDevice9* device, CMaterialLoadList* list, int states, int pass,
               IDirect3DSurface9* frame) override;
    void SetTexture(IDirect3DDevice9* device, DWORD stage) override;
    void EndDraw(IDirect3DDevice9* device) override;
    void Release() override;
    bool IsTransparent() const override { return m_bValid && m_File.transparent; }
    bool IsValid() const override { return m_bValid; }
    int GetShaderSlot() const override { return m_File.shaderFile.empty() ? m_File.pixelSlot : -1; }
    bool NeedsTangents() const override { return m_bValid && m_File.tangents; }

  private:
    // The texture a stage shows now (its current frame when animated).
    IDirect3DBaseTexture9* StageTexture(int stage) const;
    void SetShaders(IDirect3DDevice9* device, int pass);
    void SetStates(IDirect3DDevice9* device, int states, int pass);

    CMaterialLoadList* m_pList;
    std::string m_Name;
    uint32_t m_nSerial;
    int m_nReferences = 0;
    SMaterialFile m_File;
    bool m_bValid = false;
    // Not owned: the list shares textures and shader files.
    IDirect3DTexture9* m_pTextures[SMaterialFile::Stages] = {};
    std::vector<IDirect3DTexture9*> m_Frames[SMaterialFile::Stages];
    IDirect3DPixelShader9* m_pOwnPixel = nullptr;
    IDirect3DVertexShader9* m_pOwnVertex = nullptr;
    // Owned, default pool: the frame copy (see OnReset).
    IDirect3DTexture9* m_pFrameCopy = nullptr;
    IDirect3DSurface9* m_pFrameCopySurface = nullptr;
    // Animation clock: whole frames shown so far, and the time into the
    // current one (below 1 / fps).
    uint64_t m_nFrameTick = 0;
    float m_fFrameTime = 0.0f;
    // What Apply changed that EndDraw puts back.
    bool m_bAlphaTestOn = false;
    bool m_bCullChanged = false;
};
