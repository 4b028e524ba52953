// The car's drivetrain, every physics step: reverse mode, the automatic
// gearbox with its shift and wait times, the idle and the rev limit, the
// clutch, the engine's speed, the wheels, air drag and downforce.
#include "vehicle_car.h"

#include "IEngine.h"
#include "IPhysics.h"

#include <cmath>

namespace
{
constexpr float kFinalDrive = 4.062f;
constexpr float kRpmToRadians = 0.104f;
constexpr float kIdleRpm = 1000.0f;
constexpr float kStallRpm = 200.0f;
constexpr float kRevLimit = 6500.0f;
constexpr float kUpshiftRpm = 4000.0f;
constexpr float kIdleThrottle = 0.35720417f;
constexpr float kWattsPerHorsePower = 735.498f;
constexpr float kEngineFriction = 40.0f;
constexpr float kClutchLimit = 1000.0f;
constexpr float kAirDrag = 2.0f * 0.025f;
constexpr float kDownforce = 7.0f * 0.025f;
} // namespace

// The ratio of a gear with the final drive; gear0 serves reverse, a gear
// outside the box has none.
static float Ratio(const CVehicleCar& car, int g)
{
    if (g == -1)
        return car.gear[0] * kFinalDrive;
    return g >= 1 && g <= car.nGears ? car.gear[g] * kFinalDrive : 0.0f;
}

void CVehicleCar::OnUpdatePhysics(float step)
{
    CDeformable::OnUpdatePhysics(step);
    IPhysics* physics = Physics();
    if (!m_bReady || !m_pPhysicsModel || !physics || m_Wheels.count == 0)
        return;
    const float dt = step;
    if (g_pEngine->IsServer())
        TakeDriverControls();
    xVec3 velocity;
    m_pPhysicsModel->GetLinearVelocity(&velocity);
    const float forwardSpeed = velocity.dot(m_mWorld.column(2));

    // Reverse mode swaps the roles of throttle and brake.
    if (forwardSpeed < 0.1f && m_fBrake < -0.01f)
        m_bReverse = 1;
    if (forwardSpeed > -0.1f && m_fThrottle > 0.01f)
        m_bReverse = 0;
    float throttle = m_bReverse ? -m_fBrake : m_fThrottle;
    const float brake = m_bReverse ? -m_fThrottle : m_fBrake;
    int wanted = 0;
    if (m_bReverse && m_nGear != -1)
        wanted = -1;
    else if (!m_bReverse && m_nGear == -1)
        wanted = 1;

    // The gearbox: a new gear only after a shift and its wait have run out.
    if (m_fShiftTimer > 0 || m_fShiftWaitTimer > 0)
    {
        m_fShiftWaitTimer -= dt;
        m_nDisplayedGear = m_fShiftTimer > 0 ? 0 : m_nGear;
    }
    else
    {
        int chosen = 1;
        if ((wanted == -1 || m_nGear == -1) && !(wanted == 1 && m_nGear == -1))
            chosen = -1;
        else
        {
            const float wheelSpin = m_fSpeed / m_Wheels[0]->fRadius;
            for (int g = nGears; g >= 1; --g)
                if (Ratio(*this, g) * wheelSpin / kRpmToRadians > kUpshiftRpm)
                {
                    chosen = g;
                    break;
                }
        }
        if (chosen != m_nGear)
        {
            m_nGear = chosen;
            m_fShiftTimer = fShiftTime;
            m_fShiftWaitTimer = fShiftWaitTime;
        }
        m_nDisplayedGear = m_nGear;
    }
    m_fShiftTimer -= dt;
    const bool shifting = m_fShiftTimer > 0;
    if (m_fRpm > kRevLimit || shifting)
        throttle = 0;
    else if (m_fRpm < kIdleRpm)
        throttle += kIdleThrottle;

    // The clutch slips while starting off in first or reverse.
    if (!std::isfinite(m_fRpm))
        m_fRpm = kIdleRpm;
    if (m_fRpm <= kIdleRpm || shifting)
    {
        m_fClutch = 0;
        if (m_fRpm < kStallRpm)
            m_fRpm = kIdleRpm;
    }
    else if (m_nGear == 1 || m_nGear == -1)
    {
        if (m_fRpm >= 3200)
            m_fClutch = 1;
        else if (m_fRpm > 2400)
            m_fClutch = (m_fRpm - 1000) / 800 - 1.75f;
    }
    else
        m_fClutch = 1;

    // Engine and clutch torques; without a driven wheel the clutch turns nothing.
    float wheelSpin = 0;
    for (const CarWheel* w : m_Wheels)
        if (w->bEngine)
            wheelSpin += w->angularVelocity;
    if (m_nDrivenWheels > 0)
        wheelSpin /= static_cast<float>(m_nDrivenWheels);
    const float engineSpin = m_fRpm * kRpmToRadians;
    const float power = m_fRpm > 0 ? 50 + (fHorsePower - 50) * (m_fRpm - kIdleRpm) / 6000 : 0;
    const float ratio = Ratio(*this, m_nGear);
    const float clutchTorque =
        m_nDrivenWheels > 0
            ? Clamp(m_fClutch * fClutchCoof * (engineSpin - ratio * wheelSpin), -kClutchLimit, kClutchLimit)
            : 0.0f;
    const float engineTorque = engineSpin > 0 ? throttle * kWattsPerHorsePower * power / engineSpin : 0.0f;
    m_fRpm = (engineSpin - clutchTorque / fEngineInteria * dt +
              (engineTorque - kEngineFriction) / fEngineInteria * dt) /
             kRpmToRadians;

    bool anyGrounded = false;
    for (CarWheel* w : m_Wheels)
    {
        w->steeringAngle = w->fTurnCoof * m_fSteering;
        float wheelBrake = brake;
        if (wheelBrake > -1 && w->bHand && m_bHandbrake)
            wheelBrake = -1;
        const float torque = m_nDrivenWheels > 0 && w->bEngine
                                 ? clutchTorque / static_cast<float>(m_nDrivenWheels) * ratio
                                 : 0.0f;
        w->Step(*physics, dt, torque, wheelBrake);
        anyGrounded = anyGrounded || w->grounded;
    }
    m_fSpeed = m_Wheels[0]->angularVelocity * m_Wheels[0]->fRadius;

    const float speedSq = velocity.lengthSq();
    xVec3 drag = -velocity.normalized() * (speedSq * kAirDrag);
    m_pPhysicsModel->AddForce(&drag);
    if (anyGrounded)
    {
        xVec3 down = -m_mWorld.column(1) * (speedSq * kDownforce);
        m_pPhysicsModel->AddForce(&down);
    }
}
