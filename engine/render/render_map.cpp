// The renderer's share of a map's life: what a map load resets and makes
// (the frame and sun-shadow counters, the exposure, the blur kernel, the
// material list, the model cache), the materials' load, and what the level
// unload frees (the glyph image, the solids, the model cache, the material
// list, the lists).
#include "engine.h"

#include "MaterialLoadList.h"
#include "model_cache.h"

void CEngine::BeginMapRendering()
{
    CRenderState& r = m_Render;
    r.m_nFrame = 1;
    r.m_nSunShadowCounter = 0;
    r.m_fExposure = 1.0f;
    r.m_pCubeMapModel = nullptr;
    r.m_nCubeFace = 0;
    r.m_pNoiseMaterial = nullptr;
    r.m_StaticModels.clear();
    r.m_DynamicModels.clear();
    r.m_HudModels.clear();
    EnterCriticalSection(&r.m_TransparentLock);
    r.m_Transparent.clear();
    LeaveCriticalSection(&r.m_TransparentLock);
    r.m_nVisibleTransparent = 0;
    r.m_bFirstFrame = true;
    // The bloom blur's kernel for the back-buffer width; a later change of
    // size keeps it until the next map.
    float offsets[kBlurTaps], weights[kBlurTaps];
    ComputeBlurKernel(BlurKernelStep(m_nWidth), offsets, weights);
    for (int j = 0; j < kBlurTaps; ++j)
        r.m_BlurKernel[j] = D3DXVECTOR4(offsets[j], weights[j], 0.0f, 0.0f);
    // Nothing of an earlier map should be left (its unload freed it); if
    // anything is, its actors went with that map's physics world.
    r.m_BrushActors.clear();
    ReleaseSolids();
    delete r.m_pModelCache;
    r.m_pModelCache = nullptr;
    EndMapMaterials();
    m_pMaterialLoadList = new CMaterialLoadList();
    m_pMaterialLoadList->Init(m_pDevice, r.m_pPixelShaders, r.m_pVertexShaders, r.m_bShaderModel2);
    r.m_pModelCache = new ModelCache(m_pDevice, r.m_pPixelShaders, r.m_pVertexShaders, m_pMaterialLoadList);
}

void CEngine::LoadMapMaterials()
{
    if (!m_pMaterialLoadList)
        return;
    m_pMaterialLoadList->AddToLoadList("\\dev\\noisessao", &m_Render.m_pNoiseMaterial);
    m_pMaterialLoadList->LoadMaterials(m_pDevice);
}

void CEngine::EndMapMaterials()
{
    if (!m_pMaterialLoadList)
        return;
    m_pMaterialLoadList->ReleaseMaterials();
    m_pMaterialLoadList->Release();
    delete m_pMaterialLoadList;
    m_pMaterialLoadList = nullptr;
    m_Render.m_pNoiseMaterial = nullptr;
}

void CEngine::EndMapRendering()
{
    CRenderState& r = m_Render;
    // The text mode's glyph image is the map's (also when the engine is
    // released with a map still loaded).
    ReleaseTextModeGlyphs();
    // Whatever holds a material reference goes before the material list:
    // the solids' ranges, the cached meshes' skins and strips that their
    // owners left.
    ReleaseSolids();
    EndStaticGeometry();
    delete r.m_pModelCache;
    r.m_pModelCache = nullptr;
    EndMapMaterials();
    // The lists' storage goes with the map.
    std::vector<CRenderModel*>().swap(r.m_StaticModels);
    std::vector<CRenderModel*>().swap(r.m_DynamicModels);
    std::vector<CRenderModel*>().swap(r.m_HudModels);
    EnterCriticalSection(&r.m_TransparentLock);
    std::vector<ITransparent*>().swap(r.m_Transparent);
    LeaveCriticalSection(&r.m_TransparentLock);
    std::vector<ITransparent*>().swap(r.m_VisibleTransparent);
    r.m_nVisibleTransparent = 0;
}
