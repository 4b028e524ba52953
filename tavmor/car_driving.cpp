// The car's frame: animation, skid marks, the server's driver and respawn
// work, the driving client's camera and controls, brake lights and the
// engine sound.
#include "vehicle_car.h"

#include "GUI2ControlParent.h"
#include "IAudio.h"
#include "IEngine.h"
#include "IModel.h"
#include "IPhysics.h"
#include "NetworkVar.h"
#include "logging.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr unsigned kEveryPeer = 0xFFFFFFFFu;
constexpr int kKeyW = 0x57, kKeyS = 0x53, kKeySpace = 0x20, kKeyT = 0x54, kKeyA = 0x41, kKeyD = 0x44;
constexpr float kSteeringRate = 1.6f;
constexpr float kMouseSteering = 0.0025f;

float Finite(float v)
{
    // Used before each Clamp on a received control, since NaN fails every range comparison.
    return std::isfinite(v) ? v : 0.0f;
}

// Marks a networked field changed when a new value differs.
template <typename T> void SetField(T& field, T value, CNetworkVarBase* var)
{
    // Unchanged values are not marked, so a key held down causes one change and not one per frame.
    if (field == value)
        return;
    field = value;
    if (var)
        var->Mod(kEveryPeer);
}

// Deletes depth first: the chunks go before the object that lists them. The depth bound ends the
// recursion; an object at depth 8 is deleted without looking at its chunks.
void DeleteDeformable(CDeformable* object, int depth)
{
    if (depth < 8)
        for (int i = 0; i < object->GetChunkCount(); ++i)
            if (CDeformable* chunk = object->GetChunkEntity(i))
                DeleteDeformable(chunk, depth + 1);
    g_pEngine->DeleteEntity(object->getID());
}
} // namespace

void CVehicleCar::TakeDriverControls()
{
    // The controls count only as the car's driver sent them, and within
    // their ranges.
    m_fThrottle = Clamp(Finite(m_fThrottle), 0, 1);
    // The brake runs from -1, fully pressed, to 0; the drivetrain's reverse mode and the brake
    // lights rely on that sign.
    m_fBrake = Clamp(Finite(m_fBrake), -1, 0);
    m_fSteering = Clamp(Finite(m_fSteering), -SteeringLimit, SteeringLimit);
    // Any nonzero byte becomes 1, so the flags compare equal whatever value was sent.
    m_bHandbrake = m_bHandbrake ? 1 : 0;
    m_bRespawn = m_bRespawn ? 1 : 0;
    // Called from both the think and the physics step, after the limits above, so what is stored
    // in m_Accepted is already in range.
    TakeClientField(m_pThrottleVar, &m_fThrottle, &m_Accepted.throttle, sizeof(float), m_nDriver);
    TakeClientField(m_pBrakeVar, &m_fBrake, &m_Accepted.brake, sizeof(float), m_nDriver);
    TakeClientField(m_pSteeringVar, &m_fSteering, &m_Accepted.steering, sizeof(float), m_nDriver);
    TakeClientField(m_pHandbrakeVar, &m_bHandbrake, &m_Accepted.handbrake, sizeof(uint8_t), m_nDriver);
    TakeClientField(m_pRespawnVar, &m_bRespawn, &m_Accepted.respawn, sizeof(uint8_t), m_nDriver);
}

void CVehicleCar::Animate()
{
    // Scales revs to a controller position: 3500 rpm gives 0.49995. The factor 0.9999 keeps 7000
    // rpm just below 1.
    if (m_pDisplayModel)
        m_pDisplayModel->SetController(m_nRpmController, m_fRpm / 7000.0f * 0.9999f);
    if (!m_pModel)
        return;
    // Steering is signed, so it is shifted first: full left gives 0.
    m_pModel->SetController(m_nSteeringController, (m_fSteering + SteeringLimit) / 1.744f * 0.9999f);
    // The two lists may differ in length; the shorter one ends the loop.
    for (int i = 0; i < m_Visuals.count && i < m_Wheels.count; ++i)
    {
        const CarWheel& w = *m_Wheels[i];
        // CarWheel::Step keeps the angle within one turn, so dividing by two pi gives a fraction
        // of it: half a turn becomes about 0.5.
        m_pModel->SetController(m_Visuals[i].rotationController, w.rotation / 3.1415927f * 0.5f * 0.9999f);
        // Compression is stored as a squared ratio; the root makes it linear again. A wheel pushed
        // up by half its travel has 0.25 and shows 0.5.
        m_pModel->SetController(m_Visuals[i].suspensionController, std::sqrt(w.compression) * 0.9999f);
    }
}

void CVehicleCar::DeleteWithParts()
{
    for (int& light : m_nLights)
    {
        if (light >= 0)
            g_pEngine->DeleteEntity(static_cast<unsigned>(light));
        // A cleared slot is skipped by UpdateBrakeLights, which still runs later in the same think
        // after a respawn.
        light = -1;
    }
    DeleteDeformable(this, 0);
}

void CVehicleCar::Respawn()
{
    // m_fAge grows with each think of a ready car, so a car must have existed for the interval
    // before it can be replaced.
    if (m_fAge < RespawnInterval)
    {
        LogPrintf(LogLevel::Info,
                  "prop_vehicle_car %u: respawn request of client %d refused (%.2f s after the last)",
                  getID(), m_nDriver, static_cast<double>(m_fAge));
        SetField<uint8_t>(m_bRespawn, 0, m_pRespawnVar);
        m_Accepted.respawn = 0;
        return;
    }
    m_bDriver = 0;
    // Stays null when there is no usable player_start or no free name; the old car is then kept,
    // but without a driver.
    CBaseEntity* replacement = nullptr;
    // The new car is named after the replaced car's id (unless an entity
    // has that name already: its lights find it by its name).
    char number[16], name[CBaseEntity::NameLength];
    std::snprintf(number, sizeof(number), "%u", getID());
    CBaseEntity* start = g_pEngine->FindEntityByName("player_start", nullptr);
    if (auto* parent = dynamic_cast<IParent*>(start); parent && FreeEntityName(name, sizeof(name), number))
    {
        // Half a unit above the start point.
        const xVec3 at = parent->getTransform()->translation() + xVec3(0, 0.5f, 0);
        replacement = CreateEntityFromText(
            "prop_vehicle_car respawn",
            "prop_vehicle_car\norigin %f %f %f\nname %s\nangles %f %f %f\ndriver %d\nmodel %s\nend",
            static_cast<double>(at.x), static_cast<double>(at.y), static_cast<double>(at.z), name, 0.0, 0.0,
            0.0, m_nDriver, kCarBodyModel);
    }
    // SetField skips equal values, so the field is set to 1 first to make sure the reset to 0 is
    // marked for sending.
    m_bRespawn = 1;
    SetField<uint8_t>(m_bRespawn, 0, m_pRespawnVar);
    m_Accepted.respawn = 0;
    // Cleared only now because the replacement's text above passes the driver on. At -1 the server
    // part of OnThink no longer claims this car for a client.
    m_nDriver = -1;
    // One car per client: the replaced car goes, with its lights and chunks.
    if (replacement)
        DeleteWithParts();
}

void CVehicleCar::UpdateCamera(float dt)
{
    const xVec3 position = m_mWorld.translation();
    const float distance = (m_vCameraPosition - position).length();
    // A camera that is too close climbs as well as backing off: 2 units short raises it by 0.4.
    if (distance < ViewDistance)
        m_vCameraPosition.y += 0.2f * (ViewDistance - distance);
    xVec3 velocity{};
    if (m_pPhysicsModel)
        m_pPhysicsModel->GetLinearVelocity(&velocity);
    // Moves the camera point against the motion, so it trails behind the car: 0.12 units per call
    // at speed 20.
    m_vCameraPosition -= velocity * 0.006f;
    const xVec3 u = (position - m_vCameraPosition).normalized();
    // The distance eases towards ViewDistance; a dt of 0.1 closes a tenth of the gap.
    m_fCameraDistance += (ViewDistance - m_fCameraDistance) * dt;
    // u points from the camera to the car, so subtracting it puts the camera back on the same line
    // at the eased distance.
    m_vCameraPosition = position - u * m_fCameraDistance;
    // Looking almost straight up or down, the view direction would line up with the fixed up
    // vector and leave the look-at undefined, so the last eye and target are reused.
    if (std::fabs(u.y) <= 0.99f)
    {
        xVec3 eye = m_vCameraPosition + LookFromPos;
        xVec3 target = position + LookAtPos;
        xVec3 toEye = eye - target;
        // normalize returns the old length, which becomes the reach of the trace below.
        const float length = toEye.normalize();
        TraceResult hit{};
        // The trace runs from the car outwards, so the first obstacle pulls the eye in front of
        // it, 0.3 units nearer to the car. Without physics, or with no length, the eye stays where
        // it is.
        if (IPhysics* physics = Physics())
            if (length > 0 && physics->TraceLine(hit, target, toEye, length, 3, 1, 2))
                eye = hit.impact + u * 0.3f;
        m_vCameraEye = eye;
        m_vCameraTarget = target;
    }
    const xVec3 up(0, 1, 0);
    g_pEngine->SetCameraLookAt(&m_vCameraEye, &m_vCameraTarget, &up);
}

void CVehicleCar::ReadControls(float dt)
{
    SetField(m_fThrottle, g_pEngine->IsKeyDown(kKeyW) ? 1.0f : 0.0f, m_pThrottleVar);
    SetField(m_fBrake, g_pEngine->IsKeyDown(kKeyS) ? -1.0f : 0.0f, m_pBrakeVar);
    SetField<uint8_t>(m_bHandbrake, g_pEngine->IsKeyDown(kKeySpace) ? 1 : 0, m_pHandbrakeVar);
    const uint8_t t = g_pEngine->IsKeyDown(kKeyT) ? 1 : 0;
    // Only a press or release writes the request. Holding T therefore does not raise it again
    // after the server has cleared it.
    if (t != m_bLastT)
    {
        m_bRespawn = t;
        if (m_pRespawnVar)
            m_pRespawnVar->Mod(kEveryPeer);
        m_bLastT = m_bLastT ? 0 : 1;
    }

    // Steering slows with speed, but not while the car slides sideways.
    xVec3 velocity{};
    if (m_pPhysicsModel)
        m_pPhysicsModel->GetLinearVelocity(&velocity);
    const float speed = velocity.length();
    // Halves the steering rate at speed 10 and quarters it at 30.
    float k = 1.0f / (1.0f + speed / 10.0f);
    // Adds one minus the cosine between motion and heading: 0 straight ahead, 1 fully sideways.
    // Moving backwards adds 2, so after the cap below it also steers at the full rate. The test
    // avoids dividing by zero at rest.
    if (speed > 0.001f)
        k += 1.0f - (velocity / speed).dot(m_mWorld.column(2));
    k = k > 1.0f ? 1.0f : k;
    float steering = m_fSteering;
    if (g_pEngine->IsKeyDown(kKeyA))
        steering -= dt * kSteeringRate * k;
    else if (g_pEngine->IsKeyDown(kKeyD))
        steering += dt * kSteeringRate * k;
    else
    {
        // The mouse steers only while neither key is held. The wheel does not centre itself; only
        // angles under 0.001 snap to zero.
        steering += static_cast<float>(g_pEngine->GetMouseDelta(0)) * kMouseSteering;
        if (std::fabs(steering) < 0.001f)
            steering = 0;
    }
    // Clamped before the comparison, so holding a key at full lock sends nothing more.
    SetField(m_fSteering, Clamp(steering, -SteeringLimit, SteeringLimit), m_pSteeringVar);
}

void CVehicleCar::UpdateBrakeLights()
{
    // In reverse the throttle key does the braking, as in the drivetrain.
    const float watched = m_bReverse ? m_fThrottle : m_fBrake;
    if (watched == m_fBrakeLight)
        return;
    // The pedal has just changed, so if the last value was 0 it is now pressed: 0 to -1 turns the
    // lights on, -1 to 0 turns them off.
    const bool on = m_fBrakeLight == 0;
    for (int id : m_nLights)
        if (id >= 0)
            if (CBaseEntity* light = g_pEngine->GetEntity(static_cast<unsigned>(id)))
                light->InvokeInput(this, this, on ? "TurnOn" : "TurnOff", 0.0f, nullptr);
    SetTrunkSkin(on ? 1 : 0);
    m_fBrakeLight = watched;
}

void CVehicleCar::OnThink(float dt)
{
    CDeformable::OnThink(dt);
    if (!m_bReady)
        return;
    m_fAge += dt;
    const bool server = g_pEngine->IsServer();
    // Checked before the controls are used for the animation and the respawn request below.
    if (server)
        TakeDriverControls();
    Animate();
    for (int i = 0; i < m_Visuals.count && i < m_Wheels.count; ++i)
    {
        const CarWheel& w = *m_Wheels[i];
        m_Visuals[i].UpdateSkidMarks(dt, w.contactPoint, w.contactNormal, w.surface, w.sliding != 0);
    }
    if (server && m_nDriver >= 0)
    {
        // A request takes the place of claiming the driver: in that think the flag is not sent for
        // this car.
        if (m_bRespawn)
            Respawn();
        else
        {
            m_bDriver = 1;
            // Sent to the driver alone, so other clients do not take over the camera and controls
            // below.
            if (m_pDriverVar)
                m_pDriverVar->Mod(static_cast<unsigned>(m_nDriver));
        }
    }
    // A local game runs both this and the server part above, in that order.
    if (g_pEngine->IsClient())
    {
        if (m_pDriverVar)
            m_pDriverVar->Get();
        if (m_bDriver)
        {
            if (m_pDisplay && m_pDisplay->getParent())
                m_pDisplay->getParent()->setRepaint(m_pDisplay);
            UpdateCamera(dt);
            ReadControls(dt);
            if (m_pDisplayModel)
                m_pDisplayModel->SetFlags(0x10);
        }
        else
        {
            if (m_pModel)
                m_pModel->SetFlags(0xF);
            if (m_pDisplayModel)
                m_pDisplayModel->SetFlags(0);
        }
    }
    // Runs after ReadControls, so the driver's lights follow the pedals of this same frame.
    UpdateBrakeLights();
    // A negative id means there is no engine sound to update.
    if (m_nEngineSound >= 0)
        if (IAudio* audio = g_pEngine->GetAudio())
        {
            const xVec3 at = m_mWorld.translation();
            audio->SetCueVariable(m_nEngineSound, "engine_pitch", m_fRpm);
            audio->UpdatePose(m_nEngineSound, &at);
        }
}
