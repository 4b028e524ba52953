// One physics body as entities drive it. Bodies are made by the world's
// CreateModel overloads and belong to the entity that asked; the owner ends
// one with Release and never deletes it: the world frees it at its next
// step (or at Exit). After Release the owner must not call the body again.
#pragma once

#include "EngineExport.h"
#include "xmath.h"

class CBaseEntity;
class CBasePhysicsModel;
class NxActor;

// One contact of the last step, as PopContact hands it out.
struct PhysicsContact
{
    xVec3 point;              // world
    xVec3 normal;             // the patch normal, the same for both bodies
    float force;              // the point's normal force / 1000
    CBasePhysicsModel* other; // null when the other actor has no model
};

// Trigger status bits: 1 enter, 2 leave, 4 stay.
class ENGINE_API IPhysicsTriggerCallback
{
  public:
    virtual ~IPhysicsTriggerCallback() = default;
    virtual void OnTrigger(CBasePhysicsModel* other, int status) = 0;
};

// "Static" below: the model's actor is not dynamic. SetPosition through
// SetAngularDamping and SetKinematic do nothing on a static model.
class ENGINE_API CBasePhysicsModel
{
  public:
    CBasePhysicsModel() = default;
    CBasePhysicsModel(const CBasePhysicsModel&) = default;
    CBasePhysicsModel& operator=(const CBasePhysicsModel&) = default;
    virtual ~CBasePhysicsModel() = default;

    virtual void Release() = 0;
    virtual CBaseEntity* GetEntity() = 0;
    // A sphere at a local position with its own group, groups mask (four
    // words) and the material of the named surface (the default one when
    // no surface has that name).
    virtual void AddSphereShape(float radius, xVec3* localPosition, int group, const int* groupsMask,
                                const char* surfaceName) = 0;
    virtual void SetPosition(xVec3* position) = 0;
    // 3x3 rotation, nine floats row by row (the rotation of an xMat34).
    virtual void SetOrientation(const float* rotation) = 0;
    virtual void MovePosition(xVec3* position) = 0;
    virtual void MoveOrientation(const float* rotation) = 0;
    virtual void SetLinearVelocity(xVec3* velocity) = 0;
    virtual void SetAngularVelocity(xVec3* velocity) = 0;
    virtual void SetAngularDamping(float damping) = 0;
    virtual void SetCollisionGroup(int group) = 0;
    // Word 3 non-zero raises contact modification for good: two shapes
    // whose word 3 share a bit do not collide.
    virtual void SetGroupsMask(const int* mask) = 0;
    virtual void SetBuoyancy(float value) = 0;
    virtual void SetKinematic(bool kinematic) = 0;
    // Collect contacts or not; per-point forces are switched on either way.
    virtual void EnableContactReports(bool enable) = 0;
    // Not owned.
    virtual void SetTriggerCallback(IPhysicsTriggerCallback* callback) = 0;
    virtual void AddForce(xVec3* force) = 0;
    virtual void AddForceAtPosition(xVec3* force, xVec3* worldPosition) = 0;
    virtual void AddTorque(xVec3* torque) = 0;
    virtual xVec3* GetLinearVelocity(xVec3* out) = 0;
    virtual xVec3* GetAngularVelocity(xVec3* out) = 0;
    virtual xVec3* GetCenterOfMass(xVec3* out) = 0;
    // The actor's global pose: rotation rows, then translation.
    virtual xMat34* GetTransform(xMat34* out) = 0;
    virtual float GetMass() = 0;
    // Newest first; false (out untouched) when the stack is empty.
    virtual bool PopContact(PhysicsContact* out) = 0;
    // Null for a model whose creation failed.
    virtual NxActor* GetActor() = 0;
    virtual bool IsSleeping() = 0;
};
