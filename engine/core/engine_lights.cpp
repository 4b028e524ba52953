// The engine's light entities: key values, range, on state, light lists
// and the light matrices that the renderer uploads.
#include "CBaseLight.h"

#include "NetworkVar.h"
#include "d3d9.h"
#include "d3dx9math.h"
#include "engine.h"

#include <algorithm>
#include <cmath>

namespace
{
// With inverse-square falloff, a light's strongest colour component has dropped to this value at
// distance m_fRadius, since the radius is sqrt(component / divisor). A component of 3 gives 3 /
// (3/256) = 256 and so a radius of 16.
constexpr float kRangeDivisor = 0.01171875f; // 3/256: the colour at which light ends

// Takes out the first match and keeps the order of the rest. A light that is not in the list is no
// error, so OnRelease can run for a light that never spawned.
void Unlist(std::vector<CBaseLight*>& list, CBaseLight* light)
{
    const auto it = std::find(list.begin(), list.end(), light);
    if (it != list.end())
        list.erase(it);
}

void StoreRows(float (&out)[16], const D3DXMATRIX& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 * r + c] = m(static_cast<unsigned>(r), static_cast<unsigned>(c));
}

float DegreesToRadians(float degrees)
{
    return static_cast<float>(degrees / 360.0 * 2.0 * 3.1415927);
}

// Re-orthonormalises a rotation through a unit quaternion.
void Orthonormalise(xMat34& m)
{
    float q[4]; // x y z w
    RotationQuaternion(m, q);
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // An all-zero quaternion is left undivided, and the formulas below then yield the identity
    // rotation. Only the 3x3 part is written; the translation stays.
    if (length != 0.0f)
        for (float& v : q)
            v /= length;
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    m.R(0, 0) = 1 - 2 * (y * y + z * z);
    m.R(0, 1) = 2 * (x * y - z * w);
    m.R(0, 2) = 2 * (x * z + y * w);
    m.R(1, 0) = 2 * (x * y + z * w);
    m.R(1, 1) = 1 - 2 * (x * x + z * z);
    m.R(1, 2) = 2 * (y * z - x * w);
    m.R(2, 0) = 2 * (x * z - y * w);
    m.R(2, 1) = 2 * (y * z + x * w);
    m.R(2, 2) = 1 - 2 * (x * x + y * y);
}
} // namespace

// pos aliases m_vOrigin, so writing pos[0] to pos[2] in OnThink moves the entity's origin.
CBaseLight::CBaseLight()
    : pos(&m_vOrigin.x), m_vColor{}, m_fRadius(0.0f), m_pShadowCube(nullptr), solid(nullptr),
      m_pLightTexture(nullptr), m_mLight{}, m_bUsedThisFrame(false), m_bMoving(false), m_bOff(false),
      m_bOn(0), m_pOnVar(nullptr)
{
}

CBaseLight::~CBaseLight() = default;

BEGIN_DATAMAP(CBaseLight, CBasePointEntity)
DATAMAP_KEYVALUE("light_color", DataMapType::Vector, m_vColor)
DATAMAP_INPUT("TurnOn", CBaseLight::InputTurnOn)
DATAMAP_INPUT("TurnOff", CBaseLight::InputTurnOff)
DATAMAP_INPUT("Toggle", CBaseLight::InputToggle)
DATAMAP_NETWORKVAR('c', m_pOnVar, m_bOn)
END_DATAMAP()

void CBaseLight::SetOn(bool on)
{
    if (m_bOn == (on ? 1 : 0))
        return;
    // Mod runs only on a real change and before the new value is stored; keep that order.
    if (m_pOnVar)
        m_pOnVar->Mod(0xFFFFFFFFu);
    m_bOn = on ? 1 : 0;
}

void CBaseLight::InitializeLight()
{
    CBasePointEntity::OnInitialize();
    m_pLightTexture = nullptr;
    float largest = m_vColor.y > m_vColor.x ? m_vColor.y : m_vColor.x;
    if (m_vColor.z > largest)
        largest = m_vColor.z;
    const float quotient = largest / kRangeDivisor;
    // A black or negative colour gets radius 0 instead of a root of a negative number.
    m_fRadius = quotient > 0.0f ? std::sqrt(quotient) : 0.0f;
    m_bOff = (m_nSpawnFlags & 1) != 0;
    SetOn(!m_bOff);
}

void CBaseLight::OnSpawn()
{
    CBaseWorldEntity::OnSpawn();
    // Having a parent at spawn decides which second list holds the light. OnRelease picks the list
    // by the same flag, so changing m_bMoving in between would leave a dangling pointer behind.
    m_bMoving = m_nParentId != -1;
    CEngine* engine = CEngine::CurrentEngine();
    if (!engine)
        return;
    engine->GetLights().push_back(this);
    (m_bMoving ? engine->GetMovingLights() : engine->GetStaticLights()).push_back(this);
}

void CBaseLight::OnRelease()
{
    if (CEngine* engine = CEngine::CurrentEngine())
    {
        Unlist(m_bMoving ? engine->GetMovingLights() : engine->GetStaticLights(), this);
        Unlist(engine->GetLights(), this);
        // No solid or model keeps a light that is gone.
        engine->ForgetLight(this);
    }
    if (solid)
    {
        solid->Release();
        solid = nullptr;
    }
}

void CBaseLight::OnThink(float dt)
{
    CBaseWorldEntity::OnThink(dt);
    // A client takes the on state the server sent: its lights switch with
    // the server's.
    if (m_pOnVar && m_pOnVar->getChanged() != -1)
    {
        // Get must come before m_bOn is read, because m_bOff is derived from the received value.
        m_pOnVar->Get();
        m_bOff = m_bOn == 0;
    }
    const xVec3 world = m_mWorld.translation();
    pos[0] = world.x;
    pos[1] = world.y;
    pos[2] = world.z;
}

void CBaseLight::InputTurnOn(InputData* data)
{
    (void)data;
    m_bOff = false;
    SetOn(true);
}

void CBaseLight::InputTurnOff(InputData* data)
{
    (void)data;
    m_bOff = true;
    SetOn(false);
}

void CBaseLight::InputToggle(InputData* data)
{
    (void)data;
    // SetOn needs the old m_bOff: a light that is off (true) is switched on, and only then is the
    // flag flipped.
    SetOn(m_bOff);
    m_bOff = !m_bOff;
}

BEGIN_DATAMAP(CPointLight, CBaseLight)
END_DATAMAP()

CPointLight::CPointLight() : CSpriteObject(Sprite) {}

// Bypasses InitializeLight, so no radius, on state or light matrix is computed here.
void CPointLight::OnEditorInitialize()
{
    CBasePointEntity::OnInitialize();
    CSpriteObject::OnEditorInitialize();
}

void CPointLight::OnInitialize()
{
    InitializeLight();
    const D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
    D3DXMATRIX view, transposed;
    // Looking along +z from the origin with y up gives the identity, so a point light's matrix
    // carries no rotation.
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixTranspose(&transposed, &view);
    StoreRows(m_mLight, transposed);
}

CSpotLight::CSpotLight()
    : m_fSpotScale(0.0f), m_fSpotBias(0.0f), m_fPitch(0.0f), m_fCone(0.0f), m_fInnerCone(0.0f)
{
}

BEGIN_DATAMAP(CSpotLight, CBaseLight)
DATAMAP_KEYVALUE("_cone", DataMapType::Float, m_fCone)
DATAMAP_KEYVALUE("_inner_cone", DataMapType::Float, m_fInnerCone)
DATAMAP_KEYVALUE("pitch", DataMapType::Float, m_fPitch)
END_DATAMAP()

void CSpotLight::OnInitialize()
{
    InitializeLight();
    // The angles are converted in place, so a second run on the same object would convert them
    // twice. m_vAngles.y is used below without conversion.
    m_fCone = DegreesToRadians(m_fCone);
    m_fInnerCone = DegreesToRadians(m_fInnerCone);
    m_fPitch = DegreesToRadians(m_fPitch);

    const float cy = std::cos(m_vAngles.y), sy = std::sin(m_vAngles.y);
    const float cp = std::cos(m_fPitch), sp = std::sin(m_fPitch);
    // Ry(y) x Rx(pitch)
    const float rotation[9] = {cy, sy * sp, sy * cp, 0.0f, cp, -sp, -sy, cy * sp, cy * cp};
    for (int i = 0; i < 9; ++i)
        m_mLocal.m[i] = rotation[i];
    Orthonormalise(m_mLocal);

    // Equal cones have no soft edge to scale over: the spot gives no light.
    const float span = std::cos(m_fInnerCone) - std::cos(m_fCone);
    // Scale and bias make scale * cos(angle) + bias equal 1 at the inner cone and 0 at the outer.
    // With cones of 0 and 60 degrees the cosines are 1 and 0.5, so scale is 2 and bias -1; a
    // cosine of 0.75 gives 0.5.
    m_fSpotScale = span != 0.0f ? 1.0f / span : 0.0f;
    m_fSpotBias = -m_fSpotScale * std::cos(m_fCone);
    BuildLightMatrix(m_mLocal.column(2));
}

void CSpotLight::OnThink(float dt)
{
    CBaseLight::OnThink(dt);
    // Rebuilt on each think from the world matrix, so the beam follows a turning parent;
    // OnInitialize used the local one.
    BuildLightMatrix(m_mWorld.column(2));
}

void CSpotLight::BuildLightMatrix(const xVec3& axis)
{
    // The up vector is parallel to no coordinate axis, so a spot aimed straight down still gets a
    // valid view.
    const D3DXVECTOR3 eye(0, 0, 0), at(axis.x, axis.y, axis.z), up(1, 1, 1);
    D3DXMATRIX view, transposed;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // With the eye at the origin the view's translation row is zero, which leaves room for scale
    // and bias. After the transpose they sit in m_mLight[3] and m_mLight[7]. Both must be set
    // before this method is called.
    view(3, 0) = m_fSpotScale;
    view(3, 1) = m_fSpotBias;
    D3DXMatrixTranspose(&transposed, &view);
    StoreRows(m_mLight, transposed);
}
