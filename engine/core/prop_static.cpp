// CPropStatic: the static prop's key values, its body and model in a
// game, and its editor face.
#include "CPropStatic.h"

#include "CBasePhysicsModel.h"
#include "IModel.h"
#include "IPhysics.h"
#include "engine.h"

namespace
{
// The model that stands in when the prop's own gives nothing, as the model
// cache names it (the body's is the same file under the root's separator).
constexpr char kErrorModel[] = "Engine/tools/error";
} // namespace

CPropStatic::CPropStatic()
    : m_pPhysicsModel(nullptr), m_szModel{}, m_vModelOrigin{}, m_vModelAngles{}, m_nSkin(0), m_pModel(nullptr)
{
}

// "origin" and "angles" fill both the prop's own fields and the bases'.
BEGIN_DATAMAP(CPropStatic, CBasePointEntity)
DATAMAP_KEYVALUE("model", DataMapType::String, m_szModel)
DATAMAP_KEYVALUE("origin", DataMapType::Vector, m_vModelOrigin)
DATAMAP_KEYVALUE("angles", DataMapType::Vector, m_vModelAngles)
DATAMAP_KEYVALUE("skin", DataMapType::Int, m_nSkin)
END_DATAMAP()

void CPropStatic::OnInitialize()
{
    CBasePointEntity::OnInitialize();
    CEngine* engine = CEngine::CurrentEngine();
    if (IPhysics* physics = engine ? engine->GetPhysics() : nullptr)
    {
        m_pPhysicsModel = physics->CreateModel(this, m_szModel, true, false, &m_mLocal);
        if (!m_pPhysicsModel)
        {
            char errorBody[] = "/Engine/tools/error";
            m_pPhysicsModel = physics->CreateModel(this, errorBody, true, false, &m_mLocal);
        }
    }
    if (m_pPhysicsModel)
    {
        const int mask[4] = {3, 0, 0, 0};
        m_pPhysicsModel->SetGroupsMask(mask);
    }
    CreatePropModel();
}

void CPropStatic::OnRelease()
{
    if (m_pPhysicsModel)
        m_pPhysicsModel->Release();
    m_pPhysicsModel = nullptr;
    OnEditorRelease();
}

void CPropStatic::CreatePropModel()
{
    CEngine* engine = CEngine::CurrentEngine();
    if (!engine)
        return;
    m_pModel = engine->CreateModel(m_szModel, 0, this, m_pGeometry);
    if (!m_pModel)
        m_pModel = engine->CreateModel(kErrorModel, 0, this, m_pGeometry);
    if (!m_pModel)
        return;
    xMat34 transform = xMat34::FromAngles(m_vModelAngles);
    transform.setTranslation(m_vModelOrigin);
    m_pModel->SetTransform(&transform);
    m_pModel->SetSkin(m_nSkin);
}

void CPropStatic::OnEditorInitialize()
{
    CBasePointEntity::OnInitialize();
    CreatePropModel();
}

void CPropStatic::OnEditorThink(float dt)
{
    (void)dt;
    if (m_pModel)
        m_pModel->SetTransform(GetTransform());
}

void CPropStatic::OnEditorRelease()
{
    if (m_pModel)
        m_pModel->Release();
    m_pModel = nullptr;
}
