// Render preparation: the last step of the frame on a client or in a local
// game. It decides what the render that follows only reads: the culling
// planes of the camera and of the small sun shadow map, what each solid
// and model is visible to, the models' animation step and world matrices,
// the far-to-near order of the transparent objects, the models' levels of
// detail, the animated materials' advance and the (at most three) lights
// of each solid and model.
#include "CBaseLight.h"
#include "Material.h"
#include "engine.h"
#include "frame_scopes.h"
#include "light_choice.h"
#include "model.h"
#include "solid.h"

#include <cmath>

namespace
{
constexpr float kHalfVertical = 0.65449846f; // 37.5 degrees
constexpr float kLodDistance = 126.0f;
constexpr float kSolidPrimaryLimit = 1000000.0f;
constexpr float kModelPrimaryLimit = 10000000.0f;

xPlane Through(const xVec3& normal, const xVec3& point)
{
    xVec3 n = normal;
    n.normalize();
    return xPlane::FromPointNormal(point, n);
}

float Distance(const CBaseLight& light, const xVec3& point)
{
    return (xVec3(light.pos) - point).length();
}

// Offers every light that is on and in range.
void OfferAll(SLightChoice& choice, const std::vector<CBaseLight*>& lights, const xVec3& point)
{
    for (CBaseLight* light : lights)
    {
        if (light->m_bOff)
            continue;
        const float d = Distance(*light, point);
        if (d > light->m_fRadius)
            continue;
        choice.Offer(light, d);
    }
}

// A model's sub-parts against the planes: the view test stops at the first
// visible sub-part, the sun test runs over all.
void TestModel(C_Model& model, const CullingPlanes& view, const CullingPlanes& sun)
{
    model.m_nVisible = 0;
    model.m_nShadowVisible = 0;
    if (!model.m_pMesh)
        return;
    const xMat34& world = model.m_Instance.m_World;
    for (int g = 0; g < model.m_pMesh->GetBodyGroupCount(); ++g)
        for (const auto& part : model.m_pMesh->GetBodyGroup(g)->m_SubParts)
        {
            if (model.m_nVisible == 0)
                model.m_nVisible |= part->IsVisible(&world, view.planes, view.count);
            model.m_nShadowVisible |= part->IsVisible(&world, sun.planes, sun.count);
        }
}
} // namespace

void CEngine::ComputeCullingPlanes()
{
    CRenderState& r = m_Render;
    const xVec3 R = r.m_vCameraRight, U = r.m_vCameraUp, F = r.m_vCameraForward, E = r.m_vCameraPosition;
    // The aspect ratio times the vertical field of view: wider than the
    // true horizontal angle, so nothing in view is ever culled.
    const float h = float(double(m_nWidth) * 1.3089969 / double(m_nHeight > 0 ? m_nHeight : 1));
    const float cv = std::cos(kHalfVertical), sv = std::sin(kHalfVertical);
    const float ch = std::cos(h * 0.5f), sh = std::sin(h * 0.5f);
    r.m_PlaneStorage[0] = Through(U * cv + F * sv, E);
    r.m_PlaneStorage[1] = Through(R * -ch + F * sh, E);
    r.m_PlaneStorage[2] = Through(U * -cv + F * sv, E);
    r.m_PlaneStorage[3] = Through(R * ch + F * sh, E);
    r.m_PlaneStorage[4] = Through(F, E);
    r.m_CullingPlanes = CullingPlanes{r.m_PlaneStorage, 5};

    // The small sun shadow map's prism around a point 11 units ahead of
    // the eye, across the sun direction L.
    const xVec3 L = r.m_vSunDirection;
    xVec3 A = L.cross(R);
    A.normalize();
    const xVec3 C = E + A * 11.0f;
    const xVec3 Q = L.cross(A).normalized();
    const xVec3 W = L.cross(L.cross(A)).normalized();
    const xVec3 P1 = C + W * 14.51171875f + Q * 29.755859375f;
    const xVec3 P2 = C - W * 14.51171875f - Q * 29.755859375f;
    r.m_SunPlaneStorage[0] = Through(-W, P1);
    r.m_SunPlaneStorage[1] = Through(Q, P2);
    r.m_SunPlaneStorage[2] = Through(W, P2);
    r.m_SunPlaneStorage[3] = Through(-Q, P1);
    r.m_SunPlanes = CullingPlanes{r.m_SunPlaneStorage, 4};
}

void CEngine::PrepareRender(FrameScopes& scopes, float dt)
{
    CRenderState& r = m_Render;
    const CullingPlanes& view = r.m_CullingPlanes;
    const CullingPlanes& sun = r.m_SunPlanes;
    scopes.Enter(L"Render Prepare");
    scopes.Enter(L"Frustum computation");
    ComputeCullingPlanes();
    scopes.Leave();
    scopes.Enter(L"Particles");
    scopes.Leave();

    scopes.Enter(L"Check Visibility & Update Animations");
    // The solids, then the editor's (whose editor faces are brought up to
    // date when they are seen).
    for (const std::vector<CSolid*>* solids : {&r.m_Solids, &r.m_EditorSolids})
        for (CSolid* solid : *solids)
        {
            solid->m_nVisible = solid->IsVisible(nullptr, view.planes, view.count);
            solid->m_nShadowVisible = solid->IsVisible(nullptr, sun.planes, sun.count);
            if (!solid->m_nVisible && !solid->m_nShadowVisible)
                continue;
            if (solids == &r.m_EditorSolids)
                solid->OnEditorThink(dt);
            for (SDrawRange& range : solid->m_Ranges)
                if (range.material)
                    range.material->Advance(dt);
        }
    TestHeightmaps();
    for (CRenderModel* listed : r.m_StaticModels)
        if (auto* model = dynamic_cast<C_Model*>(listed))
        {
            model->m_nVisible = model->m_nShadowVisible = 0;
            model->UpdateAnimation(dt);
            model->m_Instance.m_World = model->m_Transform;
            TestModel(*model, view, sun);
        }
    for (CRenderModel* listed : r.m_DynamicModels)
        if (auto* model = dynamic_cast<C_Model*>(listed))
        {
            model->UpdateAnimation(dt);
            if (model->m_pParent && model->m_pParent->m_nFrame < r.m_nFrame)
                UpdateModelTransform(model->m_pParent);
            model->UpdateWorldMatrix();
            model->m_nFrame = r.m_nFrame;
            if (model->m_bNoCull)
                model->m_nVisible = model->m_nShadowVisible = 2;
            else
                TestModel(*model, view, sun);
        }
    // Particles: a sphere of half their size against the view planes.
    for (CParticlesEmitter* emitter : r.m_Particles.m_Emitters)
        for (CParticle* p : emitter->m_Particles)
        {
            p->m_nVisible = 2;
            const float radius = p->m_fSize * 0.5f;
            for (int i = 0; i < view.count; ++i)
            {
                const xPlane& plane = view.planes[i];
                const float s = plane.a * p->m_vPosition.x + plane.b * p->m_vPosition.y +
                                plane.c * p->m_vPosition.z + plane.d;
                if (s < -radius)
                {
                    p->m_nVisible = 0;
                    break;
                }
                if (s < radius)
                    p->m_nVisible = 1;
            }
        }
    scopes.Leave();

    scopes.Enter(L"Sort transparent");
    SortTransparents();
    scopes.Leave();

    scopes.Enter(L"Lods");
    for (std::vector<CRenderModel*>* list : {&r.m_StaticModels, &r.m_DynamicModels})
        for (CRenderModel* listed : *list)
        {
            auto* model = dynamic_cast<C_Model*>(listed);
            if (!model || !model->m_pMesh || (!model->m_nVisible && !model->m_nShadowVisible) ||
                model->m_nFlags == 0)
                continue;
            // A transparent model's distance is the one its sort stored.
            if (!model->m_bInTransparentList)
            {
                xVec3 position;
                model->GetPosition(&position);
                model->m_fDistance = (position - r.m_vCameraPosition).length();
            }
            if (model->m_fDistance < kLodDistance)
                model->m_pMesh->ChangeLod(model->m_fDistance, &model->m_Instance);
        }
    AdvanceStripMaterials(dt);
    for (CRenderModel* listed : r.m_HudModels)
        if (auto* model = dynamic_cast<C_Model*>(listed); model && model->m_nFlags != 0)
        {
            model->UpdateAnimation(dt);
            if (model->m_pParent && model->m_pParent->m_nFrame < r.m_nFrame)
                UpdateModelTransform(model->m_pParent);
            model->UpdateWorldMatrix();
            model->m_nFrame = r.m_nFrame;
        }
    ChooseHeightmapLods();
    scopes.Leave();

    scopes.Enter(L"Lights Static Geometry");
    for (CSolid* solid : r.m_Solids)
    {
        if (solid->m_nVisible == 0)
        {
            for (int i = 0; i < CSolid::MaxLights; ++i)
                solid->m_pLights[i] = solid->m_pStaticLights[i];
            solid->m_nLights = solid->m_nStaticLights;
            solid->m_nPrimaryLight = solid->m_nStaticPrimaryLight;
            continue;
        }
        SLightChoice choice;
        for (int i = 0; i < solid->m_nStaticLights; ++i)
            if (!solid->m_pStaticLights[i]->m_bOff)
                choice.Append(solid->m_pStaticLights[i],
                              Distance(*solid->m_pStaticLights[i], solid->m_vCentre) - solid->m_fRadius);
        OfferAll(choice, m_MovingLights, solid->m_vCentre);
        choice.Store(solid->m_pLights, solid->m_nLights);
        solid->m_nPrimaryLight = choice.Primary(kSolidPrimaryLimit);
    }
    for (CRenderModel* listed : r.m_StaticModels)
    {
        auto* model = dynamic_cast<C_Model*>(listed);
        if (!model)
            continue;
        if (model->m_nVisible == 0 || !(model->m_nFlags & MODEL_LIT))
        {
            for (int i = 0; i < CRenderModel::MaxLights; ++i)
                model->m_pLights[i] = model->m_pStaticLights[i];
            model->m_nLights = model->m_nStaticLights;
            model->m_nPrimaryLight = model->m_nStaticPrimaryLight;
            continue;
        }
        const xVec3 position = model->m_Instance.m_World.translation();
        SLightChoice choice;
        for (int i = 0; i < model->m_nStaticLights; ++i)
            if (!model->m_pStaticLights[i]->m_bOff)
                choice.Append(model->m_pStaticLights[i], Distance(*model->m_pStaticLights[i], position));
        OfferAll(choice, m_MovingLights, position);
        choice.Store(model->m_pLights, model->m_nLights);
        model->m_nPrimaryLight = choice.Primary(kModelPrimaryLimit);
    }
    scopes.Leave();

    scopes.Enter(L"Light Dynamic Geometry");
    for (CRenderModel* listed : r.m_DynamicModels)
    {
        auto* model = dynamic_cast<C_Model*>(listed);
        if (!model)
            continue;
        model->m_nLights = 0;
        if (model->m_nVisible == 0 || !(model->m_nFlags & MODEL_LIT))
            continue;
        SLightChoice choice;
        OfferAll(choice, m_Lights, model->m_Instance.m_World.translation());
        choice.Store(model->m_pLights, model->m_nLights);
        model->m_nPrimaryLight = choice.Primary(kSolidPrimaryLimit);
    }
    r.m_bFirstFrame = false;
    scopes.Leave();
    scopes.Leave(); // Render Prepare
}
