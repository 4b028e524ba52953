// The engine's model services (IEngine2::CreateModel and
// CreateModelFromGeometry) and the models built from an entity's brushes:
// a mesh "__solid" of one bone, one body group with one sub-part, one
// "idle" animation of one key and one skin whose slots are the geometry's
// material groups.
#include "EntityGeometry.h"
#include "MaterialLoadList.h"
#include "engine.h"
#include "logging.h"
#include "model.h"
#include "model_cache.h"
#include "text_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Creates models from files or from brush geometry and removes references to a model that is going
// away. Both creation services make a C_Model, let it fill itself, and on failure release it and
// return null, so a caller gets a complete model or none. For brushes, BuildFromGeometry has
// BrushModel turn the geometry into a one-bone SMdlModel, then makes the mesh, instance data and
// colour buffers from it. CreateInstanceBuffers serves both routes; CreateModel calls it only for
// render list 0 with a colour source.
IModel* CEngine::CreateModel(const char* name, int renderList, CBaseEntity* owner,
                             IEntityGeometry* vertexColours)
{
    auto* model = new C_Model(this, owner);
    if (!model->Load(name, renderList))
    {
        model->Release();
        return nullptr;
    }
    if (renderList == 0 && vertexColours)
        model->CreateInstanceBuffers(vertexColours);
    return model;
}

// A failed build can leave the model half set up, so it is given up through Release, as in
// CreateModel.
IModel* CEngine::CreateModelFromGeometry(IEntityGeometry* geometry, int renderList, CBaseEntity* owner)
{
    auto* model = new C_Model(this, owner);
    if (!model->BuildFromGeometry(geometry, renderList))
    {
        model->Release();
        return nullptr;
    }
    return model;
}

ModelCache* CEngine::GetModelCache()
{
    return m_Render.m_pModelCache;
}

// Clears the raw pointers to model that other render state holds: the parent link of each model in
// the three lists, and the cube map's viewpoint. Left in place, they would dangle once the model
// is gone.
void CEngine::ForgetModel(CRenderModel* model)
{
    for (std::vector<CRenderModel*>* list :
         {&m_Render.m_StaticModels, &m_Render.m_DynamicModels, &m_Render.m_HudModels})
        for (CRenderModel* other : *list)
            if (other->m_pParent == model)
                other->m_pParent = nullptr;
    // The cast brings both pointers to the same type before comparing. The attachment index has no
    // meaning without its model, so it is reset as well.
    if (m_Render.m_pCubeMapModel && dynamic_cast<CRenderModel*>(m_Render.m_pCubeMapModel) == model)
    {
        m_Render.m_pCubeMapModel = nullptr;
        m_Render.m_nCubeMapAttachment = -1;
    }
}

namespace
{
// The one-sub-part model of an entity's brushes.
bool BrushModel(const CEntityGeometry& g, SMdlModel& out)
{
    // Rejects empty geometry, index counts that are not whole triangles, and counts over the
    // format's limits. The conversion to size_t also catches a negative group count, which becomes
    // a huge number.
    if (!g.m_pVertices || !g.m_pIndices || g.m_nVertices <= 0 || g.m_nIndices <= 0 ||
        size_t(g.m_nVertices) > kMdlMaxVertices || g.m_nIndices % 3 != 0 ||
        size_t(g.m_nGroups) > kMdlMaxSlots)
        return false;
    out = SMdlModel{};
    SMdlBone root;
    root.name = "solid.root";
    // No offset and the unit quaternion, so the bone leaves vertices where the geometry has them.
    root.bind = SMdlPose{{0, 0, 0}, {0, 0, 0, 1}};
    out.bones.push_back(root);
    SMdlAnimation idle;
    idle.name = "idle";
    // One key at time 0 holding the bind pose: playing "idle" keeps the brushes still.
    idle.channels.push_back(SMdlChannel{0, {SMdlKey{0.0f, root.bind}}});
    out.animations.push_back(idle);
    out.slotCount = uint32_t(g.m_nGroups);
    out.skins.emplace_back();
    SMdlSubPart part;
    // Palette entry 0 is bone 0, and the weights below tie each vertex to entry 0 with full
    // weight.
    part.palette.push_back(0);
    part.vertices.assign(g.m_pVertices, g.m_pVertices + g.m_nVertices);
    part.weights.assign(size_t(g.m_nVertices), BONEWEIGHTVERTEX{{0, 0, 0, 0}, {1.0f, 0.0f, 0.0f, 0.0f}});
    part.indices.assign(g.m_pIndices, g.m_pIndices + g.m_nIndices);
    // Group, material, slot and range share one index. With three groups the only skin is {0, 1,
    // 2}, and range 1 draws with material 1.
    for (int i = 0; i < g.m_nGroups; ++i)
    {
        const EntityGeometryGroup& group = g.m_pGroups[i];
        out.materials.push_back(group.material);
        out.skins[0].push_back(uint32_t(i));
        SMdlRange range;
        range.start = uint32_t(group.start);
        range.minVertex = uint32_t(group.minVertex);
        range.vertexCount = uint32_t(group.vertexCount);
        range.triangleCount = uint32_t(group.triangleCount);
        range.slot = uint32_t(i);
        part.ranges.push_back(range);
    }
    SMdlBodyGroup body;
    body.name = "solid";
    body.parts.push_back(std::move(part));
    out.bodyGroups.push_back(std::move(body));
    ComputeMdlBounds(out);
    return true;
}
} // namespace

// Converts the geometry, creates the mesh and then sets up the instance. The order matters:
// m_Instance is filled by CreateInfo before its bone count is used, and the model is placed in a
// render list last, when it is complete.
bool C_Model::BuildFromGeometry(IEntityGeometry* geometry, int renderList)
{
    // The cast yields null for a null geometry or another implementation of the interface, and
    // both are refused.
    const auto* brushes = dynamic_cast<const CEntityGeometry*>(geometry);
    SMdlModel model;
    if (!brushes || !BrushModel(*brushes, model))
    {
        LogPrintf(LogLevel::Warning, "CreateModelFromGeometry: the geometry has nothing the engine can draw");
        return false;
    }
    auto* mesh = new CMyMesh();
    m_pMesh = mesh;
    // Set before Create can fail, so the model already records that the mesh is its own when the
    // caller releases it.
    m_bOwnsMesh = true;
    CMaterialLoadList* materials = m_pEngine->GetMaterialLoadList();
    // Results up to and including MESH_LOADED_NO_DEVICE count as success; only higher ones end the
    // build.
    if (mesh->Create(m_pEngine->GetDevice(), model, materials, BrushMeshName) > MESH_LOADED_NO_DEVICE)
        return false;
    // A deferred list is left to load its materials later; otherwise they are loaded now.
    if (materials && !materials->IsDeferred())
        materials->LoadMaterials(m_pEngine->GetDevice());
    m_Transform = xMat34::Identity();
    mesh->CreateInfo(&m_Instance, &m_Animate);
    if (m_Instance.m_nBones > 0)
    {
        m_pPrevBones = new xMat34[size_t(m_Instance.m_nBones)];
        // Gives the previous-frame bones defined values before any frame has been drawn.
        std::fill(m_pPrevBones, m_pPrevBones + m_Instance.m_nBones, xMat34::Identity());
    }
    PlayAnimation(mesh->GetAnim("idle"), -1);
    m_nNextAnim = 0;
    CopyText(m_szName, BrushModelName);
    const RenderResources* resources = m_pEngine->GetRenderResources();
    m_RenderInfo.Ps = resources->Ps;
    m_RenderInfo.Vs = resources->Vs;
    m_nFlags = 0xF;
    m_bNoCull = false;
    CreateInstanceBuffers(geometry);
    m_Instance.m_World = xMat34::Identity();
    JoinTransparentIfNeeded(1);
    Place(renderList, true);
    return true;
}

// Makes one vertex colour buffer per sub-part, in the order of body groups and their sub-parts.
void C_Model::CreateInstanceBuffers(IEntityGeometry* colours)
{
    IDirect3DDevice9* device = m_pEngine->GetDevice();
    const auto* source = dynamic_cast<const CEntityGeometry*>(colours);
    if (!device || !m_pMesh || !m_Instance.m_pColourBuffers)
        return;
    int index = 0;
    for (int g = 0; g < m_pMesh->GetBodyGroupCount(); ++g)
        for (const auto& part : m_pMesh->GetBodyGroup(g)->m_SubParts)
        {
            // The index advances before any skip, so a sub-part without a buffer still keeps its
            // place. Existing buffers are left alone.
            IDirect3DVertexBuffer9*& buffer = m_Instance.m_pColourBuffers[index++];
            if (buffer || part->m_nVertices <= 0)
                continue;
            const UINT bytes = UINT(part->m_nVertices) * sizeof(COLORVERTEX);
            // Managed buffers survive a device reset, so the colours need not be written again.
            if (FAILED(device->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr)))
            {
                buffer = nullptr;
                continue;
            }
            void* data = nullptr;
            if (FAILED(buffer->Lock(0, bytes, &data, 0)) || !data)
                continue;
            auto* out = static_cast<COLORVERTEX*>(data);
            // Only as many colours as the geometry has vertices: a model
            // file may have more vertices than the brushes gave colours.
            const int given =
                source && source->m_pColours ? std::min(source->m_nVertices, part->m_nVertices) : 0;
            // With 60 colours for 100 vertices, the first 60 are copied and the other 40 become
            // opaque white. Without a source all are white.
            for (int i = 0; i < part->m_nVertices; ++i)
                out[i] = i < given ? source->m_pColours[i] : 0xFFFFFFFFu;
            buffer->Unlock();
        }
}
