// Render lists and draw batches: the static, dynamic and HUD model lists
// with the small batches that the shadow, cube-map and overlay passes run
// over them, the per-frame world-matrix update of a model, and the
// transparent list with its lock and far-to-near sort.
#include "engine.h"

#include "CBaseLight.h"
#include "ITransparent.h"
#include "light_registers.h"
#include "render_model.h"
#include "shader_constants.h"
#include "shader_table.h"

#include <algorithm>
#include <cmath>

namespace
{
// A model is in at most one list; the first equal entry goes, order kept.
bool EraseFirst(std::vector<CRenderModel*>& list, const CRenderModel* model)
{
    const auto found = std::find(list.begin(), list.end(), model);
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

// The sort key: a NaN (an object that could not measure itself) sorts as
// nearest, so that keys keep one order.
float SortKey(ITransparent* object)
{
    const float key = object->GetDistance();
    return std::isnan(key) ? -INFINITY : key;
}
} // namespace

bool CompareTransparentDistance(ITransparent* a, ITransparent* b)
{
    return SortKey(a) > SortKey(b);
}

void CRenderState::FillCubeFaceNormals()
{
    // Inward normals of a 90-degree frustum along an axis, four sides then
    // the near plane, one set per direction; face f (+X, -X, +Y, -Y, +Z,
    // -Z) uses set {3, 1, 4, 5, 0, 2}[f].
    static const float sets[6][5][3] = {
        {{0, 1, 1}, {1, 0, 1}, {0, -1, 1}, {-1, 0, 1}, {0, 0, 1}},      // +Z
        {{-1, 1, 0}, {-1, 0, 1}, {-1, -1, 0}, {-1, 0, -1}, {-1, 0, 0}}, // -X
        {{0, 1, -1}, {-1, 0, -1}, {0, -1, -1}, {1, 0, -1}, {0, 0, -1}}, // -Z
        {{1, 1, 0}, {1, 0, -1}, {1, -1, 0}, {1, 0, 1}, {1, 0, 0}},      // +X
        {{0, 1, -1}, {1, 1, 0}, {0, 1, 1}, {-1, 1, 0}, {0, 1, 0}},      // +Y
        {{0, -1, 1}, {1, -1, 0}, {0, -1, -1}, {-1, -1, 0}, {0, -1, 0}}, // -Y
    };
    static const int setOfFace[6] = {3, 1, 4, 5, 0, 2};
    for (int face = 0; face < 6; ++face)
        for (int k = 0; k < 5; ++k)
        {
            const float* n = sets[setOfFace[face]][k];
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            m_CubeFaceNormals[face][k] = xVec3(n[0] / length, n[1] / length, n[2] / length);
        }
}

void CEngine::AddModelToList(CRenderModel* model, int renderList)
{
    if (!model)
        return;
    std::vector<CRenderModel*>& list = renderList == 0   ? m_Render.m_StaticModels
                                       : renderList == 2 ? m_Render.m_HudModels
                                                         : m_Render.m_DynamicModels;
    list.push_back(model);
}

void CEngine::RemoveModelFromLists(CRenderModel* model)
{
    if (EraseFirst(m_Render.m_StaticModels, model) || EraseFirst(m_Render.m_DynamicModels, model))
        return;
    EraseFirst(m_Render.m_HudModels, model);
}

void CEngine::UpdateModelTransform(CRenderModel* model)
{
    // A parent chain that leads back to a model already on the way up is a
    // cycle: it ends there instead of recursing without end. A chain
    // without a cycle never meets the mark.
    if (!model || model->m_bUpdatingTransform)
        return;
    model->m_bUpdatingTransform = true;
    if (model->m_pParent && model->m_nFrame < m_Render.m_nFrame)
        UpdateModelTransform(model->m_pParent);
    model->UpdateWorldMatrix();
    model->m_nFrame = m_Render.m_nFrame;
    model->m_bUpdatingTransform = false;
}

void CEngine::DrawModelsIntoCubeMap()
{
    IDirect3DDevice9* device = m_pDevice;
    for (std::vector<CRenderModel*>* list : {&m_Render.m_StaticModels, &m_Render.m_DynamicModels})
        for (CRenderModel* model : *list)
        {
            if ((model->m_nFlags & (MODEL_LIT | MODEL_CUBE_MAP)) != (MODEL_LIT | MODEL_CUBE_MAP))
                continue;
            // Without a light the constants keep the previous object's.
            UploadCubeMapLight(device, model->m_pLights, model->m_nLights, model->m_nPrimaryLight);
            model->m_bCullPending = true;
            model->DrawOpaque(SHADER_CUBEMAP, SHADER_CUBEMAP);
        }
}

void CEngine::DrawCasterGeometry(ECasterSet set)
{
    const bool all = set == ECasterSet::AllStatic;
    std::vector<CRenderModel*>& list =
        set == ECasterSet::DynamicInView ? m_Render.m_DynamicModels : m_Render.m_StaticModels;
    for (CRenderModel* model : list)
    {
        if (!(model->m_nFlags & MODEL_SHADOW_CASTER) || (!all && model->m_nShadowVisible == 0))
            continue;
        if (all)
            model->m_bCullPending = false;
        model->DrawGeometry();
    }
}

void CEngine::DrawCasterAlphaTested(bool dynamicList)
{
    std::vector<CRenderModel*>& list = dynamicList ? m_Render.m_DynamicModels : m_Render.m_StaticModels;
    for (CRenderModel* model : list)
    {
        if (!model->m_bInTransparentList || !(model->m_nFlags & MODEL_SHADOW_CASTER))
            continue;
        if (model->m_bCullPending && !model->TestCulling())
            continue;
        model->DrawTransparent(SHADER_DEPTH_TRANS, SHADER_DEPTH_TRANS, true);
    }
}

void CEngine::DrawHudModels()
{
    for (CRenderModel* model : m_Render.m_HudModels)
    {
        if (!(model->m_nFlags & MODEL_HUD))
            continue;
        model->m_bCullPending = false;
        model->DrawOpaque(-1, -1);
    }
}

void CEngine::AddTransparent(ITransparent* object)
{
    if (!object)
        return;
    EnterCriticalSection(&m_Render.m_TransparentLock);
    m_Render.m_Transparent.push_back(object);
    LeaveCriticalSection(&m_Render.m_TransparentLock);
}

void CEngine::RemoveTransparent(ITransparent* object)
{
    EnterCriticalSection(&m_Render.m_TransparentLock);
    std::vector<ITransparent*>& list = m_Render.m_Transparent;
    // Order carries no meaning: the last entry moves into the gap.
    const auto found = std::find(list.begin(), list.end(), object);
    if (found != list.end())
    {
        *found = list.back();
        list.pop_back();
    }
    LeaveCriticalSection(&m_Render.m_TransparentLock);
}

void CEngine::SortTransparents()
{
    CRenderState& r = m_Render;
    // The lock keeps the list whole while objects that live on other
    // threads (particles) add or remove themselves.
    EnterCriticalSection(&r.m_TransparentLock);
    if (r.m_VisibleTransparent.size() < r.m_Transparent.size())
        r.m_VisibleTransparent.resize(r.m_Transparent.size());
    r.m_nVisibleTransparent = 0;
    const xVec3& eye = r.m_vCameraPosition;
    for (ITransparent* object : r.m_Transparent)
    {
        if (object->IsVisible() == 0)
            continue;
        xVec3 p;
        object->GetPosition(&p);
        const float dx = p.x - eye.x, dy = p.y - eye.y, dz = p.z - eye.z;
        const float squared = dx * dx + dy * dy + dz * dz;
        object->SetDistance(std::sqrt(squared));
        r.m_VisibleTransparent[size_t(r.m_nVisibleTransparent++)] = object;
    }
    LeaveCriticalSection(&r.m_TransparentLock);
    std::sort(r.m_VisibleTransparent.begin(), r.m_VisibleTransparent.begin() + r.m_nVisibleTransparent,
              CompareTransparentDistance);
}
