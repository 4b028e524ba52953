// One ray-cast wheel of the car: suspension spring and damper along the
// ray, a tyre that grips (lateral damping, drive and brake forces) or
// slides (kinetic friction), the wheel's spin, the drive reaction on the
// body and the tyre smoke. Every figure is a float; the step allocates
// nothing.
#include "vehicle_car.h"

#include "IEngine.h"
#include "IParticleEmitter.h"
#include "IPhysics.h"

#include <cmath>

namespace
{
constexpr float kTwoPi = 6.2831855f;
constexpr float kSuspensionScale = 0.06666667f; // 1/15
constexpr int kGripWindow = 5;
constexpr float kRegripSpeed = 0.15f;
constexpr float kSmokeSkidSpeed = 1.3f;

bool OppositeSigns(float a, float b)
{
    return (a > 0 && b < 0) || (a < 0 && b > 0);
}
} // namespace

void CarWheel::Setup(const xMat34& mountTransform, CBasePhysicsModel* carBody)
{
    body = carBody;
    mount = mountTransform;
    previousContact = mount.translation();
    elapsed = 0;
    previousCompression = 1.0f;
    surface = -1;
    angularVelocity = rotation = 0;
    grounded = sliding = smoking = 0;
    windowCounter = 0;
    windowForce = xVec3{};
    windowLoad = 0;
    load = 0;
    skidSpeed = 0;
    tyreForce = xVec3{};
    inertia = 4.0f;
    suspensionLength = (bottom - top).length();
    contactPoint = xVec3{};
    contactNormal = xVec3(0, 1, 0);
    compression = 0;
    smoke = g_pEngine->CreateParticleEmitter("particles/tire_smoke.txt", 0);
    if (smoke)
        smoke->SetActive(false);
}

void CarWheel::ReleaseSmoke()
{
    ReleaseAndForget(smoke);
}

void CarWheel::Step(IPhysics& physics, float dt, float torque, float brake)
{
    if (!body)
        return;
    // 1. The wheel's frame, turned by its steering angle about its own up axis.
    xMat34 pose, frame;
    body->GetTransform(&pose);
    MultiplyTransform(&frame, &mount, &pose);
    const xMat34 steer = RotationY(steeringAngle);
    MultiplyRotation(frame.m, steer.m, frame.m);
    const xVec3 right = frame.column(0), up = frame.column(1), forward = frame.column(2);
    const xVec3 side = -right;

    // 2.-3. The suspension ray.
    xVec3 from = frame.transformPoint(top);
    const xVec3 to = frame.transformPoint(bottom);
    xVec3 d = (to - from).normalized();
    TraceResult hit{};
    const bool onGround =
        suspensionLength > 0 && physics.TraceLine(hit, from, d, suspensionLength, 3, 33, 194);
    float mu = 0, muStatic = 0, muDynamic = 0;
    xVec3 contact = to;
    if (onGround)
    {
        surface = hit.material;
        const Material material = physics.getMaterial(surface);
        muStatic = fTireStaticFriction * material.staticFriction;
        muDynamic = fTireDynamicFriction * material.dynamicFriction;
        grounded = 1;
        contactNormal = hit.normal;
        contact = hit.impact;
        compression = (hit.impact - to).lengthSq() / (suspensionLength * suspensionLength);
    }
    else
    {
        surface = -1;
        compression = 0;
    }

    // 4. Rates; a wheel has none before its first step.
    const bool rates = dt > 0 && elapsed > 0;
    const float suspensionSpeed = rates ? (compression - previousCompression) / dt : 0.0f;
    const xVec3 contactVelocity = rates ? (contact - previousContact) / dt : xVec3{};

    // 5. Brake torque against the spin.
    const float brakeTorque = Clamp(angularVelocity, -1, 1) * brake * 1000.0f;

    float reaction = torque;
    skidSpeed = 0;
    tyreForce = xVec3{};
    load = 0;
    if (onGround)
    {
        // 6a. Spring and damper; the opposite force on a body that was hit.
        const float spring = fShockAbsorb * compression * compression;
        const float damping = fDamping * -suspensionSpeed * 0.5f;
        const float supported = -damping > spring ? spring : spring - damping;
        xVec3 force = contactNormal * (supported * kSuspensionScale);
        body->AddForceAtPosition(&force, &contact);
        if (hit.model && hit.model != body)
        {
            xVec3 opposite = -force;
            hit.model->AddForceAtPosition(&opposite, &contact);
        }
        load = force.length();
        const float vForward = contactVelocity.dot(forward);
        const float vSide = contactVelocity.dot(side);
        reaction = torque + brakeTorque;
        if (sliding)
        {
            // 6c. Kinetic friction against the sliding velocity.
            const xVec3 slideVelocity = contactVelocity - forward * (fRadius * angularVelocity);
            const float u = slideVelocity.length();
            if (u < kRegripSpeed)
                sliding = 0;
            const float k = Clamp(u / 3.0f, 0, 1);
            mu = (1 - k) * muStatic + k * muDynamic;
            tyreForce = -slideVelocity.normalized() * (load * mu);
            body->AddForceAtPosition(&tyreForce, &contact);
            const float slip = Clamp(fRadius * angularVelocity - vForward, -1, 1);
            const float driven = angularVelocity + torque / inertia * dt;
            float spin = driven + brakeTorque / inertia * dt;
            if (OppositeSigns(driven, spin))
            {
                spin = 0;
                reaction = torque - driven * inertia / dt;
            }
            const float rubbed = spin - slip * load * mu * fRadius / inertia * dt;
            angularVelocity = OppositeSigns(fRadius * spin - vForward, fRadius * rubbed - vForward)
                                  ? vForward / fRadius
                                  : rubbed;
            skidSpeed = u;
        }
        else
        {
            // 6d. Grip: drive and brake along the tyre, lateral damping; a
            // window whose forces exceed the static grip starts a slide.
            tyreForce = forward * ((brakeTorque + torque) / fRadius) +
                        (-side) * (vSide * 70.0f * (body->GetMass() * 0.1f));
            body->AddForceAtPosition(&tyreForce, &contact);
            windowForce += tyreForce;
            windowLoad += load;
            if (++windowCounter >= kGripWindow)
            {
                if (windowForce.length() > windowLoad * muStatic)
                {
                    sliding = 1;
                    skidSpeed = std::fabs(vSide);
                }
                windowCounter = 0;
                windowForce = xVec3{};
                windowLoad = 0;
            }
            angularVelocity = vForward / fRadius;
        }
    }
    else
    {
        // 7. In the air the wheel spins freely.
        grounded = 0;
        sliding = 0;
        angularVelocity += torque / inertia * dt;
    }

    // 8. The wheel's torque returns to the body as a couple about its axis.
    const xVec3 centre = contact - d * fRadius;
    xVec3 couple = up * (0.5f * reaction);
    xVec3 ahead = centre + forward, behind = centre - forward;
    body->AddForceAtPosition(&couple, &ahead);
    couple = -couple;
    body->AddForceAtPosition(&couple, &behind);

    // 9. Wheel angle and the step's memory.
    rotation += angularVelocity * dt;
    if (rotation > kTwoPi)
        rotation -= kTwoPi;
    else if (rotation < 0)
        rotation += kTwoPi;
    previousCompression = compression;
    previousContact = contactPoint = contact;
    elapsed += dt;

    Smoke(skidSpeed, contactVelocity);
}

void CarWheel::Smoke(float skid, const xVec3& contactVelocity)
{
    const bool skidding = sliding && grounded;
    xMat34 at = xMat34::Translation(contactPoint);
    if (smoking)
    {
        if (skidding && skid >= kSmokeSkidSpeed)
        {
            if (smoke)
            {
                smoke->SetTransform(&at);
                smoke->SetSpawnInterval(1.0f / (contactVelocity.length() + 40.0f));
            }
            return;
        }
        if (smoke)
            smoke->SetActive(false);
        smoking = 0;
        return;
    }
    if (skidding && skid > kSmokeSkidSpeed)
    {
        if (smoke)
        {
            smoke->SetTransform(&at);
            smoke->SetActive(true);
        }
        smoking = 1;
    }
}
