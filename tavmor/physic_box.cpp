// CPhysicBox: an entity whose place comes from its physics body, kept in
// step over the network; and prop_physics, the physics prop on it.
#include "physic_box.h"

#include "IEngine.h"
#include "IModel.h"
#include "IPhysics.h"
#include "NetworkVar.h"
#include "logging.h"

#include <cmath>
#include <cstdio>

namespace
{
// Rejects infinities as well as NaN in any component.
bool Finite(const xVec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A received state is applied only when every number is finite and the
// orientation is a rotation (then normalised): a bad datagram must not
// reach the body.
bool ValidState(PhysicsNetState& s)
{
    const Quat& q = s.orientation;
    if (!Finite(s.position) || !Finite(s.linearVelocity) || !Finite(s.angularVelocity) ||
        !std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
        return false;
    // Finite components can still overflow to infinity when squared; the upper bound below rejects
    // that too.
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // The negated form also fails a NaN. A length of 1.5 passes and is scaled to 1 below; an
    // all-zero quaternion has length 0 and is refused, so the normalisation never divides by zero.
    if (!(length > 0.5f && length < 2.0f))
        return false;
    s.orientation = Normalized(q);
    return true;
}
} // namespace

CPhysicBox::CPhysicBox()
    : m_mWorld(xMat34::Identity()), m_pPhysicsModel(nullptr), m_NetState{}, m_pNetState(nullptr), m_vOrigin{}
{
}

BEGIN_DATAMAP(CPhysicBox, CBaseEntity)
DATAMAP_KEYVALUE("origin", DataMapType::Vector, m_vOrigin)
DATAMAP_NETWORKVAR('c', m_pNetState, m_NetState)
END_DATAMAP()

void CPhysicBox::OnInitialize()
{
    m_mWorld = xMat34::Translation(m_vOrigin);
}

// The caller sets the translation of m_mWorld first, because the published position is read back
// from it.
void CPhysicBox::PublishInitialState(const Quat& q)
{
    // Without a networked variable the state is still filled in locally.
    if (m_pNetState)
        m_pNetState->Mod(0xFFFFFFFFu);
    m_NetState.orientation = q;
    QuatToMatrix(q, m_mWorld);
    m_NetState.linearVelocity = xVec3{};
    m_NetState.angularVelocity = xVec3{};
    m_NetState.position = m_mWorld.translation();
}

void CPhysicBox::PlaceBody()
{
    if (!m_pPhysicsModel)
        return;
    m_pPhysicsModel->SetOrientation(m_mWorld.rotation());
    xVec3 position = m_mWorld.translation();
    m_pPhysicsModel->SetPosition(&position);
}

void CPhysicBox::ReleasePhysicsModel()
{
    ReleaseAndForget(m_pPhysicsModel);
}

void CPhysicBox::ThinkWithModel(float dt, IModel* model)
{
    // The qualified name bypasses virtual dispatch. CPropPhysics::OnThink calls this method, so a
    // plain OnThink call would recurse without end.
    CPhysicBox::OnThink(dt);
    // Runs after the synchronisation so that a pose received in this think is shown at once.
    if (model)
        model->SetTransform(&m_mWorld);
}

void CPhysicBox::OnSpawn()
{
    if (!m_pPhysicsModel)
    {
        g_pEngine->Print("nie wczytany model");
        return;
    }
    PlaceBody();
}

void CPhysicBox::OnUpdatePhysics(float step)
{
    (void)step;
    // Without a body the world transform keeps its last value. With one, this is the pose that
    // OnThink publishes.
    if (m_pPhysicsModel)
        m_pPhysicsModel->GetTransform(&m_mWorld);
}

void CPhysicBox::OnThink(float dt)
{
    (void)dt;
    if (!m_pNetState)
        return;
    // A result of -1 takes the sending path; any other value means that a state is read and
    // applied.
    if (m_pNetState->getChanged() == -1)
    {
        // Only the server sends, and a sleeping body is left out because its pose does not change.
        if (!m_pPhysicsModel || m_pPhysicsModel->IsSleeping() || !g_pEngine->IsServer())
            return;
        m_pNetState->Mod(0xFFFFFFFFu);
        m_NetState.orientation = QuatFromMatrix(m_mWorld);
        m_NetState.position = m_mWorld.translation();
        m_pPhysicsModel->GetLinearVelocity(&m_NetState.linearVelocity);
        m_pPhysicsModel->GetAngularVelocity(&m_NetState.angularVelocity);
        return;
    }
    // Get must come before the check, which examines m_NetState itself.
    m_pNetState->Get();
    // A refused state leaves the world transform and the body as they were.
    if (!ValidState(m_NetState))
    {
        LogPrintf(LogLevel::Warning, "entity %u: the received body state is no pose; ignored", getID());
        return;
    }
    QuatToMatrix(m_NetState.orientation, m_mWorld);
    m_mWorld.setTranslation(m_NetState.position);
    // The world transform is already updated, so the drawn model follows even without a body.
    if (!m_pPhysicsModel)
        return;
    PlaceBody();
    // The body takes the velocities too, so it keeps moving between received states.
    m_pPhysicsModel->SetLinearVelocity(&m_NetState.linearVelocity);
    m_pPhysicsModel->SetAngularVelocity(&m_NetState.angularVelocity);
}

CPropPhysics::CPropPhysics() : m_pModel(nullptr), m_szModel{}, m_vAngles{} {}

BEGIN_DATAMAP(CPropPhysics, CPhysicBox)
DATAMAP_KEYVALUE("angles", DataMapType::Vector, m_vAngles)
DATAMAP_KEYVALUE("model", DataMapType::String, m_szModel)
END_DATAMAP()

void CPropPhysics::OnInitialize()
{
    // PublishInitialState takes the position from this matrix, so the translation has to be set
    // before it.
    m_mWorld = xMat34::Translation(m_vOrigin);
    PublishInitialState(QuatFromAngles(m_vAngles));
    if (IPhysics* physics = Physics())
        m_pPhysicsModel = physics->CreateModel(this, m_szModel, false, false, nullptr);
    m_pModel = g_pEngine->CreateModel(m_szModel, 1, nullptr, nullptr);
    // Without physics the pointer is still null and the prop ends here as well. A graphics model
    // already made is left to OnRelease.
    if (!m_pPhysicsModel)
    {
        PrintFormatted("Missing physics model file: \"%s\"\n", m_szModel);
        g_pEngine->DeleteEntity(getID());
        return;
    }
    if (!m_pModel)
    {
        // The helper also clears the pointer, so the release in OnRelease finds nothing left to
        // free.
        ReleasePhysicsModel();
        PrintFormatted("Missing graphics model file: \"%s\"\n", m_szModel);
        g_pEngine->DeleteEntity(getID());
        return;
    }
    const int mask[4] = {67, 0, 0, 0};
    m_pPhysicsModel->SetGroupsMask(mask);
    m_pPhysicsModel->SetCollisionGroup(5);
    // Places the model now instead of leaving it unplaced until the first think.
    m_pModel->SetTransform(&m_mWorld);
}

void CPropPhysics::OnRelease()
{
    ReleasePhysicsModel();
    ReleaseAndForget(m_pModel);
}

void CPropPhysics::OnThink(float dt)
{
    ThinkWithModel(dt, m_pModel);
}
