// point_freecam and point_viewcontrol.
#include "cameras.h"

#include "IEngine.h"
#include "NetworkVar.h"
#include "game_math.h"

#include <cmath>

namespace
{
constexpr unsigned kEveryPeer = 0xFFFFFFFFu;
// A quarter turn in radians: pitch stops at straight up or down, so the free camera cannot tip
// over backwards.
constexpr float kPitchLimit = 1.5707964f;
constexpr int kKeyW = 0x57, kKeyS = 0x53, kKeyA = 0x41, kKeyD = 0x44;

void Mark(CNetworkVarBase* var)
{
    if (var)
        var->Mod(kEveryPeer);
}

float FiniteOrZero(float v)
{
    // NaN compares false with both ends of a range, so it has to be replaced before a clamp can be
    // relied on.
    return std::isfinite(v) ? v : 0.0f;
}

// Acknowledges a received flag; true when it is set.
bool ViewFlag(uint8_t flag, CNetworkVarBase* var)
{
    // Get runs on the variable before the flag is tested, whatever the flag's value.
    if (var)
        var->Get();
    return flag != 0;
}
} // namespace

void ClaimView(uint8_t& flag, CNetworkVarBase* var, int client)
{
    // Elsewhere the flag keeps the value that arrived from the server.
    if (!g_pEngine->IsServer())
        return;
    // Only the owner is told: every other client keeps its flag at 0.
    flag = 1;
    if (var)
        var->Mod(static_cast<unsigned>(client));
}

CFreeCamera::CFreeCamera()
    : m_nClient(0), m_vVelocity{}, m_fAcceleration(300), m_fDrag(10), m_fSensitivity(0.0025f),
      m_bView(0), m_Inputs{0, 0}, m_fPitch(0), m_fYaw(0), m_pViewVar(nullptr), m_pInputsVar(nullptr),
      m_pPitchVar(nullptr), m_pYawVar(nullptr), m_Accepted{}
{
}

BEGIN_DATAMAP(CFreeCamera, CBasePointEntity)
DATAMAP_KEYVALUE("client", DataMapType::Int, m_nClient)
DATAMAP_NETWORKVAR('c', m_pViewVar, m_bView)
DATAMAP_NETWORKVAR('b', m_pInputsVar, m_Inputs)
DATAMAP_NETWORKVAR('b', m_pPitchVar, m_fPitch)
DATAMAP_NETWORKVAR('b', m_pYawVar, m_fYaw)
END_DATAMAP()

void CFreeCamera::ReadControls()
{
    // With the default sensitivity, 100 mouse steps turn the view by 0.25 radians. Yaw has no
    // limit, unlike pitch below.
    const float yaw = m_fYaw + static_cast<float>(g_pEngine->GetMouseDelta(0)) * m_fSensitivity;
    const float pitch = Clamp(m_fPitch + static_cast<float>(g_pEngine->GetMouseDelta(1)) * m_fSensitivity,
                              -kPitchLimit, kPitchLimit);
    // Exact comparison is enough here: with no mouse movement the sum equals the old angle, and
    // nothing is sent.
    if (yaw != m_fYaw)
    {
        m_fYaw = yaw;
        Mark(m_pYawVar);
    }
    if (pitch != m_fPitch)
    {
        m_fPitch = pitch;
        Mark(m_pPitchVar);
    }
    m_Inputs.forward = g_pEngine->IsKeyDown(kKeyW) ? 1.0f : 0.0f;
    Mark(m_pInputsVar);
    if (g_pEngine->IsKeyDown(kKeyS))
        m_Inputs.forward -= 1;
    m_Inputs.side = g_pEngine->IsKeyDown(kKeyD) ? 1.0f : 0.0f;
    if (g_pEngine->IsKeyDown(kKeyA))
        m_Inputs.side -= 1;
    Mark(m_pInputsVar);
}

void CFreeCamera::TakeClientControls()
{
    // Every field is made finite and brought into range first, so TakeClientField below compares
    // and stores bounded values in m_Accepted.
    m_Inputs.forward = Clamp(FiniteOrZero(m_Inputs.forward), -1, 1);
    m_Inputs.side = Clamp(FiniteOrZero(m_Inputs.side), -1, 1);
    m_fPitch = Clamp(FiniteOrZero(m_fPitch), -kPitchLimit, kPitchLimit);
    m_fYaw = FiniteOrZero(m_fYaw);
    TakeClientField(m_pInputsVar, &m_Inputs, &m_Accepted.inputs, sizeof(Inputs), m_nClient);
    TakeClientField(m_pPitchVar, &m_fPitch, &m_Accepted.pitch, sizeof(float), m_nClient);
    TakeClientField(m_pYawVar, &m_fYaw, &m_Accepted.yaw, sizeof(float), m_nClient);
}

void CFreeCamera::OnThink(float dt)
{
    // OnUpdatePhysics makes the same call, so whichever of the two runs first works on checked
    // controls.
    if (g_pEngine->IsServer())
        TakeClientControls();
    // Read before ClaimView at the end of this method, so in a local game the view starts to move
    // one think after the flag is first set.
    const bool view = ViewFlag(m_bView, m_pViewVar);
    if (view)
        ReadControls();
    // The rotation is rebuilt from the absolute angles each think, so no rounding error builds up;
    // the position is saved and put back around it.
    const xVec3 translation = m_mLocal.translation();
    MultiplyRotation(m_mLocal.m, RotationX(m_fPitch).m, RotationY(m_fYaw).m);
    m_mLocal.setTranslation(translation);
    // The local matrix must be complete before the base think, because the view below is taken
    // from m_mWorld afterwards.
    CBaseWorldEntity::OnThink(dt);
    if (view)
    {
        const xVec3 eye = m_mWorld.translation();
        const xVec3 forward = m_mWorld.column(2), right = m_mWorld.column(0);
        // Forward is the z column and right the x column, and z cross x gives y, the camera's up.
        const xVec3 at = eye + forward, up = forward.cross(right).normalized();
        g_pEngine->SetCameraLookAt(&eye, &at, &up);
    }
    ClaimView(m_bView, m_pViewVar, m_nClient);
}

void CFreeCamera::OnUpdatePhysics(float step)
{
    if (g_pEngine->IsServer())
        TakeClientControls();
    const float dt = step;
    // Normalizing keeps diagonal flight from being faster: W with D gives (1, 1), length 1.41,
    // scaled back to 1.
    const xVec3 direction =
        (m_mLocal.column(2) * m_Inputs.forward + m_mLocal.column(0) * m_Inputs.side).normalized();
    m_vVelocity += direction * (dt * m_fAcceleration);
    const float speed = m_vVelocity.length();
    // Above speed 1 the drag grows with speed, so the default 300 and 10 balance near 30. Below 1
    // the direction alone is used, which gives a constant braking that still stops a slow camera.
    const xVec3 w = speed > 0 && speed < 1 ? m_vVelocity / speed : m_vVelocity;
    m_vVelocity -= w * (m_fDrag * dt);
    // Constant braking could otherwise swing the velocity back and forth around zero.
    if (speed < 0.1f && m_Inputs.forward == 0 && m_Inputs.side == 0)
        m_vVelocity = xVec3{};
    m_mLocal.setTranslation(m_mLocal.translation() + m_vVelocity * dt);
}

CPointViewcontrol::CPointViewcontrol()
    : m_nClient(0), m_szTarget{}, m_nTargetId(-1), m_bView(0), m_pViewVar(nullptr), m_bDisabled(1),
      m_pOnEndFollow(nullptr)
{
}

BEGIN_DATAMAP(CPointViewcontrol, CBasePointEntity)
DATAMAP_KEYVALUE("client", DataMapType::Int, m_nClient)
DATAMAP_NETWORKVAR('c', m_pViewVar, m_bView)
DATAMAP_KEYVALUE("target", DataMapType::String, m_szTarget)
DATAMAP_INPUT("Enable", CPointViewcontrol::InputEnable)
DATAMAP_INPUT("Disable", CPointViewcontrol::InputDisable)
DATAMAP_OUTPUT("OnEndFollow", m_pOnEndFollow)
END_DATAMAP()

void CPointViewcontrol::OnSpawn()
{
    CBaseWorldEntity::OnSpawn();
    // An empty key means no target, and the id stays -1.
    CBaseEntity* target = m_szTarget[0] ? g_pEngine->FindEntityByName(m_szTarget, nullptr) : nullptr;
    m_nTargetId = target ? static_cast<int>(target->getID()) : -1;
    m_bDisabled = 1;
}

void CPointViewcontrol::OnThink(float dt)
{
    CBaseWorldEntity::OnThink(dt);
    const xVec3 eye = m_mWorld.translation();
    const xVec3 up = m_mWorld.column(1);
    // Claimed before ViewFlag is read below, so a local game can show this camera in the same
    // think.
    ClaimView(m_bView, m_pViewVar, m_nClient);
    // Without a target the camera looks against its z axis, the opposite way to the free camera.
    xVec3 look = eye - m_mWorld.column(2);
    // The target is looked up by id each think, so one that is gone, or is no IParent, falls back
    // to the default direction.
    if (m_nTargetId >= 0)
        if (auto* target = dynamic_cast<IParent*>(g_pEngine->GetEntity(static_cast<unsigned>(m_nTargetId))))
            look = target->getTransform()->translation();
    // ViewFlag stands first so that its Get also runs while the camera is disabled.
    if (ViewFlag(m_bView, m_pViewVar) && !m_bDisabled)
        g_pEngine->SetCameraLookAt(&eye, &look, &up);
}

void CPointViewcontrol::InputEnable(InputData*)
{
    m_bDisabled = 0;
}

void CPointViewcontrol::InputDisable(InputData*)
{
    // Set before the output fires, so an Enable triggered by OnEndFollow is not overwritten.
    m_bDisabled = 1;
    if (m_pOnEndFollow)
        m_pOnEndFollow->Fire(this, nullptr);
}
