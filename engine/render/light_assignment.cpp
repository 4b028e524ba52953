// The map load's last renderer steps: each world solid and static model
// gets up to three static lights, the camera and the frame counter start
// again, and every object with a transparent material joins the
// transparent list; and the lights' farewell (a light that goes leaves
// every object's choice).
#include "CBaseLight.h"
#include "Material.h"
#include "NxPhysics.h"
#include "d3dx9math.h"
#include "engine.h"
#include "light_choice.h"
#include "model.h"
#include "solid.h"

#include <algorithm>
#include <vector>

// Once three are held, only a strictly nearer light changes the set. Distances {5, 9, 7} offered 6
// become {5, 7, 6}: the 9 in place 1 goes, the 7 moves there and the newcomer takes place 2.
void SLightChoice::Offer(CBaseLight* light, float distance)
{
    if (count < Max)
    {
        Append(light, distance);
        return;
    }
    const int farOfTwo = distances[1] >= distances[0] ? 1 : 0;
    const int farthest = distances[2] >= distances[farOfTwo] ? 2 : farOfTwo;
    // An equal distance is turned away too, so the light already chosen stays.
    if (!(distances[farthest] > distance))
        return;
    lights[farthest] = lights[2];
    distances[farthest] = distances[2];
    lights[2] = light;
    distances[2] = distance;
}

// Distances can be negative (a light inside a solid's sphere) and the lowest wins; a tie keeps the
// earlier place. An empty choice also gives 0, so check the count before using the result as an
// index.
int SLightChoice::Primary(float limit) const
{
    int primary = 0;
    float best = limit;
    for (int i = 0; i < count; ++i)
        if (distances[i] < best && !dynamic_cast<const CSpotLight*>(lights[i]) && !lights[i]->m_pLightTexture)
        {
            primary = i;
            best = distances[i];
        }
    return primary;
}

namespace
{
float Distance(const CBaseLight& light, const xVec3& point)
{
    return (xVec3(light.pos) - point).length();
}

// Store writes all Max slots, so both of the object's arrays need room for three pointers. The
// current lights start as a copy of the static ones; the current primary index is left to the
// caller.
template <typename Object> void KeepStatic(Object& object, const SLightChoice& choice, int primary)
{
    choice.Store(object.m_pStaticLights, object.m_nStaticLights);
    object.m_nStaticPrimaryLight = primary;
    choice.Store(object.m_pLights, object.m_nLights);
}

// Takes light out of an object's arrays, keeping the order of the rest.
void Remove(CBaseLight* light, CBaseLight** lights, int& count, int& primary)
{
    // The index advances only past a light that stays, because a removal shifts the next one into
    // place i. A light listed twice is therefore taken out completely.
    for (int i = 0; i < count;)
    {
        if (lights[i] != light)
        {
            ++i;
            continue;
        }
        for (int j = i; j + 1 < count; ++j)
            lights[j] = lights[j + 1];
        lights[--count] = nullptr;
        // The primary index follows its light: with {A, B, C} and primary 2, removing A leaves {B,
        // C} and primary 1. Removing the primary itself falls back to place 0, with no new search
        // for the nearest.
        if (primary == i)
            primary = 0;
        else if (primary > i)
            --primary;
    }
    if (primary >= count)
        primary = 0;
}
} // namespace

// Solids choose from m_Lights by reach, models from m_StaticLights by distance alone, so lights
// and objects must both be listed before this runs.
void CEngine::AssignLoadTimeLights(std::string& log)
{
    (void)log;
    CRenderState& r = m_Render;
    if (m_bEditor)
    {
        // The editor chooses no lights: its lights are never listed.
        for (CSolid* solid : r.m_EditorSolids)
            solid->m_nStaticLights = 0;
        for (CRenderModel* listed : r.m_StaticModels)
            listed->m_nLights = 0;
        return;
    }
    for (CSolid* solid : r.m_Solids)
    {
        SLightChoice choice;
        for (CBaseLight* light : m_Lights)
        {
            // Measured to the surface of the solid's bounding sphere, and negative inside it. A
            // light 12 from the centre of a solid of radius 4 has d = 8: a light radius of 8 still
            // reaches it, 7.5 does not.
            const float d = Distance(*light, solid->m_vCentre) - solid->m_fRadius;
            if (light->m_fRadius < d)
                continue;
            choice.Offer(light, d);
        }
        KeepStatic(*solid, choice, choice.Primary(1000000.0f));
        solid->m_nPrimaryLight = solid->m_nStaticPrimaryLight;
    }
    for (CRenderModel* listed : r.m_StaticModels)
    {
        // Listed models of another class, or without a mesh, keep the lights they had.
        auto* model = dynamic_cast<C_Model*>(listed);
        if (!model || !model->m_pMesh)
            continue;
        const xVec3 centre = model->m_pMesh->GetBoundsCentre() + model->m_Transform.translation();
        std::vector<std::pair<float, CBaseLight*>> pairs;
        for (CBaseLight* light : m_StaticLights)
            pairs.emplace_back(Distance(*light, centre), light);
        // Nearest first; the stable sort keeps lights at equal distances in their m_StaticLights
        // order. No range test follows, so a model can get a light whose radius does not reach it.
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        SLightChoice choice;
        for (size_t i = 0; i < pairs.size() && i < size_t(SLightChoice::Max); ++i)
            choice.Append(pairs[i].second, pairs[i].first);
        // With ascending distances and a strict comparison the first place stays primary, whether
        // or not it is a spot light, unlike in SLightChoice::Primary.
        int primary = 0;
        float best = 10000000.0f;
        for (int i = 0; i < choice.count; ++i)
            if (choice.distances[i] < best)
            {
                primary = i;
                best = choice.distances[i];
            }
        KeepStatic(*model, choice, primary);
    }
}

void CEngine::ResetCameraForMap()
{
    CRenderState& r = m_Render;
    // These axes and the view matrix below describe the same camera, at the origin looking along
    // +Z with +Y up; change them together.
    r.m_vCameraForward = xVec3(0, 0, 1);
    r.m_vCameraRight = xVec3(1, 0, 0);
    r.m_vCameraUp = xVec3(0, 1, 0);
    r.m_vCameraPosition = xVec3(0, 0, 0);
    const D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
    D3DXMatrixLookAtLH(&r.m_View, &eye, &at, &up);
    // BakePointLightShadows works only while the counter is 1, so this restart is what lets the
    // new map's lights get their cubes.
    r.m_nFrame = 1;
    r.m_CullingPlanes = CullingPlanes{r.m_PlaneStorage, 5};
    r.m_SunPlanes = CullingPlanes{r.m_SunPlaneStorage, 4};
}

void CEngine::ScanTransparency(std::string& log)
{
    CRenderState& r = m_Render;
    // A model that joined the list when it was made (its materials were
    // loaded already) is not added a second time: its release takes out
    // one entry only.
    for (std::vector<CRenderModel*>* list : {&r.m_DynamicModels, &r.m_StaticModels, &r.m_HudModels})
        for (CRenderModel* listed : *list)
        {
            auto* model = dynamic_cast<C_Model*>(listed);
            if (!model || !model->m_pMesh || model->m_bInTransparentList)
                continue;
            bool found = false;
            for (int s = 0; !found && s < model->m_pMesh->GetSkinCount(); ++s)
                for (int slot = 0; !found && slot < model->m_pMesh->GetSlotCount(); ++slot)
                {
                    const IMaterialManager* material = model->m_pMesh->GetMaterial(s, slot);
                    found = material && material->IsTransparent();
                }
            if (found)
            {
                // Set together with the list entry, so that another scan passes over this model.
                model->m_bInTransparentList = true;
                AddTransparent(model);
            }
        }
    log += "  Done.\n";
    // The index is needed because solids and m_BrushActors run in parallel; a solid past the end
    // of the actors, or with a null one, is still listed as transparent.
    for (size_t k = 0; k < r.m_Solids.size(); ++k)
    {
        CSolid* solid = r.m_Solids[k];
        if (!solid->HasTransparentRange())
            continue;
        // A transparent brush keeps its collision in group 1.
        if (NxActor* actor = k < r.m_BrushActors.size() ? r.m_BrushActors[k] : nullptr)
            for (NxU32 i = 0; i < actor->getNbShapes(); ++i)
            {
                actor->getShapes()[i]->setGroupsMask(NxGroupsMask{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0});
                actor->getShapes()[i]->setGroup(1);
            }
        AddTransparent(solid);
    }
    // Editor solids have no collision to regroup.
    for (CSolid* solid : r.m_EditorSolids)
        if (solid->HasTransparentRange())
            AddTransparent(solid);
}

// The light is only compared by address, never dereferenced here. The engine's own light lists are
// not touched.
void CEngine::ForgetLight(CBaseLight* light)
{
    CRenderState& r = m_Render;
    for (CSolid* solid : r.m_Solids)
    {
        // Static and current lights can differ in content and order, so each array is closed up
        // with its own count and primary index.
        Remove(light, solid->m_pStaticLights, solid->m_nStaticLights, solid->m_nStaticPrimaryLight);
        Remove(light, solid->m_pLights, solid->m_nLights, solid->m_nPrimaryLight);
    }
    for (std::vector<CRenderModel*>* list : {&r.m_StaticModels, &r.m_DynamicModels, &r.m_HudModels})
        for (CRenderModel* listed : *list)
        {
            Remove(light, listed->m_pLights, listed->m_nLights, listed->m_nPrimaryLight);
            if (auto* model = dynamic_cast<C_Model*>(listed))
                Remove(light, model->m_pStaticLights, model->m_nStaticLights, model->m_nStaticPrimaryLight);
        }
}
