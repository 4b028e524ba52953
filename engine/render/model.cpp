// C_Model: loading through the model cache, animation, attachment,
// drawing, screen positions and release.
#include "model.h"

#include "EntityGeometry.h"
#include "Material.h"
#include "MaterialLoadList.h"
#include "d3dx9math.h"
#include "engine.h"
#include "light_registers.h"
#include "logging.h"
#include "model_cache.h"
#include "text_util.h"

#include <cstring>

// Binds a mesh to one placed instance and feeds it to the passes: loading takes a shared mesh from
// the map's cache, allocates the animation state and enters the model in the render lists. From
// then on data flows one way, from the animation state and transform into m_Instance, which the
// draw calls hand to the mesh together with m_RenderInfo. The previous pose has to be saved before
// a new one overwrites it. Release undoes the loading and destroys the object, so nothing may use
// the model afterwards.
C_Model::C_Model(CEngine* engine, CBaseEntity* owner)
    : m_Transform(xMat34::Identity()), m_PrevWorld(xMat34::Identity()), m_pEngine(engine), m_pOwner(owner)
{
    m_Instance.m_World = xMat34::Identity();
    m_nLights = 0;
}

C_Model::~C_Model() = default;

void C_Model::SetTransform(const xMat34* transform)
{
    if (transform)
        m_Transform = *transform;
}

void C_Model::AttachTo(IModel* parent, int attachment)
{
    // Only the engine's own models can be followed; a parent chain that
    // would lead back here is cut at the frame's update.
    m_pParent = dynamic_cast<C_Model*>(parent);
    m_nParentAttachment = attachment;
}

// Restarts at time zero with no wraps counted. A negative animation becomes 0, so the -1 of a
// failed GetAnim can be passed straight in; a playCount of -1 loops without end.
void C_Model::PlayAnimation(int animation, int playCount)
{
    m_Instance.m_fTime = 0.0f;
    m_nWrapCount = 0;
    m_Animate.m_nAnim = animation < 0 ? 0 : animation;
    m_nPlayCount = playCount;
}

void C_Model::SetController(int index, float value)
{
    if (index >= 0 && index < m_Animate.m_nControllers)
        m_Animate.m_pControllers[index].value = value;
}

void C_Model::SetControllerEnabled(int index, bool enabled)
{
    if (index >= 0 && index < m_Animate.m_nControllers)
        m_Animate.m_pControllers[index].enabled = enabled;
}

void C_Model::SetSkin(int skin)
{
    if (m_pMesh && skin >= 0 && skin < m_pMesh->GetSkinCount())
        m_Instance.m_nSkin = skin;
}

int C_Model::GetAnim(const char* name)
{
    return m_pMesh ? m_pMesh->GetAnim(name) : -1;
}

int C_Model::GetAnimController(const char* name)
{
    return m_pMesh ? m_pMesh->GetAnimController(name) : -1;
}

int C_Model::GetAttachment(const char* name)
{
    return m_pMesh ? m_pMesh->GetAttachment(name) : -1;
}

void C_Model::UpdateAnimation(float dt)
{
    m_Animate.m_fTimeStep = dt;
    if (!m_pMesh)
        return;
    if (m_pMesh->ComputeAnimation(&m_Animate, &m_Instance))
        ++m_nWrapCount;
    // Wraps are compared after the step: with m_nPlayCount 2, the second wrap starts m_nNextAnim
    // at time 0, and the count of -1 then lets it loop. A count of 0 switches at the first step,
    // wrap or not.
    if (m_nPlayCount != -1 && m_nWrapCount >= m_nPlayCount)
    {
        m_Animate.m_nAnim = m_nNextAnim;
        m_nWrapCount = 0;
        m_Instance.m_fTime = 0.0f;
        m_nPlayCount = -1;
    }
}

// The parent's attachment replaces m_Transform rather than adding to it. Without a parent or its
// mesh, with a negative attachment or after a failed lookup, the model stands at its own
// transform.
void C_Model::GetWorldTransform(xMat34* out)
{
    auto* parent = static_cast<C_Model*>(m_pParent);
    if (parent && m_nParentAttachment >= 0 && parent->m_pMesh &&
        parent->m_pMesh->GetAttachmentGlobalMatrix(m_nParentAttachment, &parent->m_Instance, out))
        return;
    *out = m_Transform;
}

void C_Model::UpdateWorldMatrix()
{
    GetWorldTransform(&m_Instance.m_World);
}

// Must run before UpdateAnimation and UpdateWorldMatrix overwrite the pose; motion blur reads both
// copies as the previous frame's.
void C_Model::KeepPreviousTransform()
{
    m_PrevWorld = m_Instance.m_World;
    if (m_pPrevBones && m_Instance.m_pBones)
        std::memcpy(m_pPrevBones, m_Instance.m_pBones, sizeof(xMat34) * size_t(m_Instance.m_nBones));
}

bool C_Model::TestCulling()
{
    if (!m_bCullPending)
        return true;
    // Cleared before the test, so one request gets one test: until the flag is set again, further
    // calls return true without testing.
    m_bCullPending = false;
    if (!m_pMesh)
        return false;
    const CullingPlanes* planes = m_pEngine->GetCullingPlanes();
    for (int g = 0; g < m_pMesh->GetBodyGroupCount(); ++g)
        for (const auto& part : m_pMesh->GetBodyGroup(g)->m_SubParts)
            if (part->IsVisible(&m_Instance.m_World, planes->planes, planes->count))
                return true;
    return false;
}

void C_Model::DrawOpaque(int vertexSlot, int pixelSlot)
{
    if (!m_pMesh || !TestCulling())
        return;
    m_RenderInfo.m_nVertexShader = vertexSlot;
    m_RenderInfo.m_nPixelShader = pixelSlot;
    m_pMesh->RenderOpaque(&m_RenderInfo, &m_Instance);
}

void C_Model::DrawTransparent(int vertexSlot, int pixelSlot, bool withoutEye)
{
    if (!m_pMesh || !TestCulling())
        return;
    CRenderState& r = m_pEngine->GetRenderState();
    m_RenderInfo.m_pEye = withoutEye ? nullptr : &r.m_vCameraPosition;
    m_RenderInfo.m_pFrame = r.m_Device.m_pHDRFullScreenSurfFSAA;
    m_RenderInfo.m_nVertexShader = vertexSlot;
    m_RenderInfo.m_nPixelShader = pixelSlot;
    m_pMesh->RenderTransparent(&m_RenderInfo, &m_Instance);
}

void C_Model::DrawGeometry()
{
    if (!m_pMesh || !TestCulling())
        return;
    m_pMesh->RenderGeom(&m_RenderInfo, &m_Instance);
}

void C_Model::Render(IDirect3DDevice9* device)
{
    if (!(m_nFlags & MODEL_LIT) || !device)
        return;
    // The lights go up before the draw, so that it does not run with those of an object drawn
    // earlier.
    UploadObjectLights(device, m_pLights, m_nLights);
    DrawTransparent(68, 69, false);
}

xVec3* C_Model::GetPosition(xVec3* out)
{
    *out = m_Instance.m_World.translation();
    return out;
}

void C_Model::SetDistance(float eyeDistance)
{
    // A mesh without a sub-part has no radius to take off.
    float radius = 0.0f;
    if (m_pMesh && m_pMesh->GetBodyGroupCount() > 0 && !m_pMesh->GetBodyGroup(0)->m_SubParts.empty())
        radius = m_pMesh->GetBodyGroup(0)->m_SubParts[0]->m_fRadius;
    // Distance to the near side of the first sub-part's sphere: 100 with a radius of 30 gives 70.
    // It turns negative once the eye is inside the sphere.
    m_fDistance = eyeDistance - radius;
}

// Returns false with x and y untouched when the attachment has no matrix or the projected w is 0.
// A false for negative depth comes after both are written. A point beyond the screen's edges can
// still give true, with coordinates outside the window.
bool C_Model::ScreenPoint(int attachment, bool throughView, int* x, int* y)
{
    xVec3 point = m_Transform.translation();
    if (attachment != -1)
    {
        xMat34 global;
        if (!m_pMesh || !m_pMesh->GetAttachmentGlobalMatrix(attachment, &m_Instance, &global))
            return false;
        point = global.translation();
        if (throughView)
        {
            D3DXVECTOR3 p(point.x, point.y, point.z), viewed;
            D3DXVec3TransformCoord(&viewed, &p, &m_pEngine->GetRenderState().m_View);
            point = xVec3(viewed.x, viewed.y, viewed.z);
        }
    }
    const D3DXVECTOR4 p(point.x, point.y, point.z, 1.0f);
    D3DXVECTOR4 projected;
    D3DXVec4Transform(&projected, &p, &m_pEngine->GetRenderState().m_Projection);
    if (projected.w == 0.0f)
        return false;
    // After the divide by w the screen spans -1 to 1. At 1280 x 720, 0.5 across becomes 0.75 *
    // 1280 = 960; 0.5 up becomes 0.25 * 720 = 180, flipped because pixel rows count downwards.
    const float w = float(m_pEngine->GetWidth()), h = float(m_pEngine->GetHeight());
    if (x)
        *x = int((projected.x / projected.w * 0.5f + 0.5f) * w);
    if (y)
        *y = int((1.0f - (projected.y / projected.w * 0.5f + 0.5f)) * h);
    return projected.z >= 0.0f;
}

bool C_Model::GetScreenPosition(int attachment, int* x, int* y)
{
    return ScreenPoint(attachment, true, x, y);
}

bool C_Model::GetScreenPositionInView(int attachment, int* x, int* y)
{
    return ScreenPoint(attachment, false, x, y);
}

void C_Model::JoinTransparentIfNeeded(int skins)
{
    for (int s = 0; m_pMesh && s < skins && s < m_pMesh->GetSkinCount(); ++s)
        for (int slot = 0; slot < m_pMesh->GetSlotCount(); ++slot)
        {
            IMaterialManager* material = m_pMesh->GetMaterial(s, slot);
            if (!material || !material->IsValid())
                break;
            if (!material->IsTransparent())
                continue;
            // The flag prevents a second entry and tells Release whether there is one to remove.
            if (!m_bInTransparentList)
            {
                m_bInTransparentList = true;
                m_pEngine->AddTransparent(this);
            }
            return;
        }
}

// Needs m_pMesh set. List 2 is the HUD; numbers other than 0, 1 and 2 either join it
// (otherListsAreHud) or keep their own list with m_bNoCull set.
void C_Model::Place(int renderList, bool otherListsAreHud)
{
    m_bNoCull = false;
    const bool hud = renderList == 2 || (otherListsAreHud && renderList != 0 && renderList != 1);
    if (hud)
    {
        m_pEngine->AddModelToList(this, 2);
        m_fDistance = 0.0f;
        m_pMesh->ChangeLod(0.0f, &m_Instance);
        return;
    }
    m_bNoCull = renderList != 0 && renderList != 1;
    m_pEngine->AddModelToList(this, renderList);
    m_pMesh->ChangeLod(999.0f, &m_Instance);
    m_fDistance = 999.0f;
    m_nStaticLights = 0;
    // A step of zero seconds runs the animation once without advancing time; HUD models have
    // returned before this.
    UpdateAnimation(0.0f);
}

bool C_Model::Load(const char* name, int renderList)
{
    ModelCache* cache = m_pEngine->GetModelCache();
    if (!cache)
    {
        LogPrintf(LogLevel::Warning, "CreateModel: \"%.100s\": no map is loaded", name ? name : "(null)");
        return false;
    }
    if (!cache->GetMesh(name, &m_pMesh) || !m_pMesh)
    {
        m_pMesh = nullptr;
        return false;
    }
    if (!m_pMesh->CreateInfo(&m_Instance, &m_Animate))
        LogPrintf(LogLevel::Error, "CreateModel: \"%.100s\": the instance cannot be allocated", name);
    if (m_Instance.m_nBones > 0)
    {
        // Identity until the first KeepPreviousTransform, so an earlier read finds defined
        // matrices.
        m_pPrevBones = new xMat34[size_t(m_Instance.m_nBones)];
        for (int i = 0; i < m_Instance.m_nBones; ++i)
            m_pPrevBones[i] = xMat34::Identity();
    }
    PlayAnimation(m_pMesh->GetAnim("idle"), -1);
    m_nNextAnim = 0;
    CopyText(m_szName, name ? name : "");
    const RenderResources* resources = m_pEngine->GetRenderResources();
    m_RenderInfo.Ps = resources->Ps;
    m_RenderInfo.Vs = resources->Vs;
    m_nFlags = 0xF;
    // The cache may have handed out its error model, so the mesh's own name is compared with the
    // request. A false result from here on still leaves a listed model with a mesh.
    const bool asked = name && std::strcmp(m_pMesh->GetName(), name) == 0;
    m_Instance.m_World = xMat34::Identity();
    JoinTransparentIfNeeded(m_pMesh->GetSkinCount());
    Place(renderList, false);
    return asked;
}

void C_Model::Release()
{
    if (m_bInTransparentList)
        m_pEngine->RemoveTransparent(this);
    m_bInTransparentList = false;
    // The instance info is given back through the mesh, so this precedes the delete of an owned
    // one. A cached mesh stays, as other models may share it.
    if (m_pMesh)
        m_pMesh->ReleaseInfo(&m_Instance, &m_Animate);
    delete[] m_pPrevBones;
    m_pPrevBones = nullptr;
    if (m_bOwnsMesh)
        delete m_pMesh;
    m_pMesh = nullptr;
    m_pEngine->RemoveModelFromLists(this);
    // Models that follow this one (and the cube map) must not keep it.
    m_pEngine->ForgetModel(this);
    delete this;
}
