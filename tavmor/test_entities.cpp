// The test classes beside the physics prop: test (a physics box with a
// model, angles and skin), test_dwa (a test box one client's camera
// follows) and test_jeden (makes a crate every 3 seconds).
#include "physic_box.h"

#include "IEngine.h"
#include "IModel.h"
#include "IPhysics.h"
#include "NetworkVar.h"
#include "logging.h"

CTest::CTest() : m_pModel(nullptr), m_szModel{}, m_vAngles{}, m_nSkin(0) {}

// The body's state is networked once, through CPhysicBox's entry: the class
// does not list it again (a second entry would make a second variable over
// the same bytes and send the state twice).
BEGIN_DATAMAP(CTest, CPhysicBox)
DATAMAP_KEYVALUE("model", DataMapType::String, m_szModel)
DATAMAP_KEYVALUE("angles", DataMapType::Vector, m_vAngles)
DATAMAP_KEYVALUE("skin", DataMapType::Int, m_nSkin)
END_DATAMAP()

IModel* CTest::LoadGraphicsModel()
{
    IModel* model = g_pEngine->CreateModel(m_szModel, 1, nullptr, nullptr);
    if (!model)
        LogPrintf(LogLevel::Warning, "test: model \"%s\" could not be made; the box is not drawn", m_szModel);
    return model;
}

void CTest::OnInitialize()
{
    m_mWorld = xMat34::Translation(m_vOrigin);
    m_pModel = LoadGraphicsModel();
    if (IPhysics* physics = Physics())
        m_pPhysicsModel = physics->CreateModel(this, m_szModel, false, false, nullptr);
    const xVec3 origin = m_mWorld.translation();
    m_mWorld = xMat34::FromAngles(m_vAngles);
    m_mWorld.setTranslation(origin);
    if (m_pNetState)
        m_pNetState->Mod(0xFFFFFFFFu);
    m_NetState.orientation = QuatFromMatrix(m_mWorld);
    m_NetState.linearVelocity = xVec3{};
    m_NetState.angularVelocity = xVec3{};
    m_NetState.position = origin;
    if (m_pPhysicsModel)
    {
        PlaceBody();
        const int mask[4] = {3, 0, 0, 0};
        m_pPhysicsModel->SetGroupsMask(mask);
    }
    else
        LogPrintf(LogLevel::Warning, "test: no shape file for \"%s\"; the box has no body", m_szModel);
    if (m_pModel)
    {
        m_pModel->SetSkin(m_nSkin);
        m_pModel->SetTransform(&m_mWorld);
    }
}

void CTest::OnRelease()
{
    ReleasePhysicsModel();
    ReleaseAndForget(m_pModel);
}

void CTest::OnThink(float dt)
{
    ThinkWithModel(dt, m_pModel);
}

CTest2::CTest2() : m_nClient(0), m_bView(0), m_pViewVar(nullptr) {}

BEGIN_DATAMAP(CTest2, CTest)
DATAMAP_KEYVALUE("client", DataMapType::Int, m_nClient)
DATAMAP_NETWORKVAR('c', m_pViewVar, m_bView)
END_DATAMAP()

void CTest2::OnThink(float dt)
{
    CTest::OnThink(dt);
    if (g_pEngine->IsServer())
    {
        m_bView = 1;
        if (m_pViewVar)
            m_pViewVar->Mod(static_cast<unsigned>(m_nClient));
    }
    if (m_pViewVar)
        m_pViewVar->Get();
    if (!m_bView)
        return;
    const xVec3 at = m_NetState.position;
    const xVec3 eye = at + xVec3(0, 0.4f, -2);
    const xVec3 up(0, 1, 0);
    g_pEngine->SetCameraLookAt(&eye, &at, &up);
}

CTest1::CTest1() : m_fElapsed(0.0f) {}

BEGIN_DATAMAP(CTest1, CBaseEntity)
END_DATAMAP()

void CTest1::OnThink(float dt)
{
    m_fElapsed += dt;
    if (m_fElapsed <= 3.0f)
        return;
    g_pEngine->CreateEntity("prop_physics\nangles -0 -1.5708  0\norigin 2.97228 0.425  -5.33322\nmodel "
                            "/models/items/item_item_crate\nend");
    m_fElapsed = 0.0f;
}
