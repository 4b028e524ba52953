// CPhysicsModel: the body slots, creation paths, the contact stack and the
// deferred release.
#include <cstdio>
#include <cstring>

#include "SurfaceProps.h"
#include "physics_model.h"

// Ties one SDK actor to its owning entity and passes the engine's calls on to it. A model starts
// empty; one of the creation paths gives it an actor, and they store the model in the actor's
// userData, which is how reports and ray traces find their way back. Dynamic actors from a file or
// from outside also get water hulls. The setters and getters use the actor without a null check,
// so they may be called only between a successful creation and ReleaseActor. Contacts are pushed
// by the world's report during a step and popped here until the next one.
CPhysicsModel::CPhysicsModel()
    : m_nContactTop(-1), m_nContactStep(0), m_bCollectContacts(false), m_Contacts{},
      m_bStatic(false), m_pHulls(nullptr), m_nHulls(0), m_CachedPose(xMat34::Identity()),
      m_pWaterLevel(nullptr), m_pActor(nullptr), m_bInWater(false), m_fHullVolumeSum(0),
      m_fBuoyancyDivisor(0), m_szName{}, m_pOwner(nullptr), m_bReleaseRequested(false),
      m_pTriggerCallback(nullptr)
{
}

// Frees the hulls but not the actor, so ReleaseActor has to run before the delete. FreeHulls then
// runs twice for one model and must tolerate that.
CPhysicsModel::~CPhysicsModel()
{
    FreeHulls();
}

static void SetName(char* out, const char* name)
{
    // Cuts a longer name to 259 characters plus the terminator.
    std::snprintf(out, CPhysicsModel::NameLength, "%s", name);
}

void CPhysicsModel::Wrap(CBaseEntity* owner, NxActor* actor)
{
    m_pOwner = owner;
    m_pActor = actor;
    SetName(m_szName, "from_actor");
    actor->userData = this;
    // Asked of the actor itself, since the caller passes no such flag. Static actors get no hulls.
    m_bStatic = !actor->isDynamic();
    if (!m_bStatic)
        BuildHulls();
}

bool CPhysicsModel::CreateFromFile(CBaseEntity* owner, char* name, bool isStatic, xMat34* pose, bool flag)
{
    CPhysics* world = CPhysics::GetCurrent();
    if (!world)
        return false;
    NxMat34 nxPose;
    if (pose)
        nxPose = ToNx(*pose);
    // The loader reports through m_pActor alone: it stays null on failure, and the model is then
    // left without owner or name.
    world->LoadModel(name, &m_pActor, isStatic, pose ? &nxPose : nullptr, flag);
    if (!m_pActor)
        return false;
    m_pOwner = owner;
    SetName(m_szName, name);
    m_pActor->userData = this;
    // Taken from the finished actor rather than from isStatic, so the flag matches what was really
    // built.
    m_bStatic = !m_pActor->isDynamic();
    if (!m_bStatic)
        BuildHulls();
    return true;
}

bool CPhysicsModel::CreateFallbackSphere(CBaseEntity* owner, bool isStatic)
{
    m_bStatic = isStatic;
    CPhysics* world = CPhysics::GetCurrent();
    if (!world || !world->getScene())
        return false;
    NxActorDesc actorDesc;
    NxBodyDesc bodyDesc;
    bodyDesc.mass = 1.0f;
    // An actor description without a body makes a static actor, so the body is attached only for a
    // dynamic one.
    if (!isStatic)
        actorDesc.body = &bodyDesc;
    NxSphereShapeDesc sphere;
    sphere.radius = 0.1f;
    sphere.materialIndex =
        static_cast<NxMaterialIndex>(FindSurfaceProp("tooltexture") ? FindSurfaceProp("tooltexture")->id : 0);
    // The description keeps only the address, so sphere has to stay alive until createActor
    // returns.
    actorDesc.shapes.pushBack(&sphere);
    m_pActor = world->getScene()->createActor(actorDesc);
    if (!m_pActor)
        return false;
    m_pOwner = owner;
    m_pActor->userData = this;
    return true;
}

// Needs the world that owns the actor to be current and to still have its scene; otherwise the
// pointer is only dropped.
void CPhysicsModel::ReleaseActor()
{
    CPhysics* world = CPhysics::GetCurrent();
    if (m_pActor && world && world->getScene())
        world->getScene()->releaseActor(*m_pActor);
    // Cleared so that a second call does not release the same actor again.
    m_pActor = nullptr;
    FreeHulls();
}

// Hands out the newest contact first. A stack stamped with an earlier step counts as empty, so
// contacts left unread lapse at the next step. On false, out is not touched.
bool CPhysicsModel::PopContact(PhysicsContact* out)
{
    if (m_nContactStep != ContactStep() || m_nContactTop < 0)
        return false;
    *out = m_Contacts[m_nContactTop--];
    return true;
}

void CPhysicsModel::AddSphereShape(float radius, xVec3* localPosition, int group, const int* groupsMask,
                                   const char* surfaceName)
{
    NxSphereShapeDesc desc;
    desc.radius = radius;
    NxShape* shape = m_pActor->createShape(desc);
    if (!shape)
        return;
    shape->setLocalPosition(ToNx(*localPosition));
    // groupsMask must point to four ints, one for each word of the SDK's mask.
    shape->setGroupsMask(NxGroupsMask{static_cast<NxU32>(groupsMask[0]), static_cast<NxU32>(groupsMask[1]),
                                      static_cast<NxU32>(groupsMask[2]), static_cast<NxU32>(groupsMask[3])});
    shape->setGroup(static_cast<NxCollisionGroup>(group));
    const SURFACEPROP* surface = FindSurfaceProp(surfaceName ? surfaceName : "");
    // An unknown surface falls back to material 0, the scene's default, which the world sets up in
    // Init.
    shape->setMaterial(static_cast<NxMaterialIndex>(surface ? surface->id : 0));
}

void CPhysicsModel::SetPosition(xVec3* position)
{
    // Static actors are not to be moved once created, so the call is ignored for them. The other
    // pose, velocity and damping setters test the same flag.
    if (!m_bStatic)
        m_pActor->setGlobalPosition(ToNx(*position));
}

void CPhysicsModel::SetOrientation(const float* rotation)
{
    if (!m_bStatic)
        m_pActor->setGlobalOrientation(RotationToNx(rotation));
}

// For kinematic bodies: the SDK carries the body to the target during the next step, pushing what
// is in the way, where SetPosition places it there at once.
void CPhysicsModel::MovePosition(xVec3* position)
{
    if (!m_bStatic)
        m_pActor->moveGlobalPosition(ToNx(*position));
}

void CPhysicsModel::MoveOrientation(const float* rotation)
{
    if (!m_bStatic)
        m_pActor->moveGlobalOrientation(RotationToNx(rotation));
}

void CPhysicsModel::SetLinearVelocity(xVec3* velocity)
{
    if (!m_bStatic)
        m_pActor->setLinearVelocity(ToNx(*velocity));
}

void CPhysicsModel::SetAngularVelocity(xVec3* velocity)
{
    if (!m_bStatic)
        m_pActor->setAngularVelocity(ToNx(*velocity));
}

void CPhysicsModel::SetAngularDamping(float damping)
{
    if (!m_bStatic)
        m_pActor->setAngularDamping(damping);
}

void CPhysicsModel::SetCollisionGroup(int group)
{
    NxShape* const* shapes = m_pActor->getShapes();
    for (NxU32 i = 0; i < m_pActor->getNbShapes(); ++i)
        shapes[i]->setGroup(static_cast<NxCollisionGroup>(group));
}

void CPhysicsModel::SetGroupsMask(const int* mask)
{
    // Without this flag the SDK does not ask the contact-modification report about the actor, and
    // word 3 would have no effect on its contacts. A zero word leaves the flag as it is.
    if (mask[3] != 0)
        m_pActor->raiseActorFlag(NX_AF_CONTACT_MODIFICATION);
    const NxGroupsMask m = {static_cast<NxU32>(mask[0]), static_cast<NxU32>(mask[1]),
                            static_cast<NxU32>(mask[2]), static_cast<NxU32>(mask[3])};
    NxShape* const* shapes = m_pActor->getShapes();
    for (NxU32 i = 0; i < m_pActor->getNbShapes(); ++i)
        shapes[i]->setGroupsMask(m);
}

// Rescales each hull to mass / value of the body's lift per full hull;
// the sum left behind is value / mass, so a second call rescales again.
void CPhysicsModel::SetBuoyancy(float value)
{
    const float mass = GetMass();
    // Guards both divisions below. The mass and sum tests are negated so that a NaN also returns
    // here.
    if (!(value != 0) || !(mass > 0) || !(m_fHullVolumeSum > 0))
        return;
    // With hulls of 1 and 3 (sum 4), mass 10 and value 2, the new volumes are 1.25 and 3.75. Their
    // ratio is kept and they add up to mass / value = 5.
    for (int i = 0; i < m_nHulls; ++i)
        m_pHulls[i].volume = m_pHulls[i].volume / m_fHullVolumeSum * mass / value;
    m_fHullVolumeSum = value / mass;
}

void CPhysicsModel::SetKinematic(bool kinematic)
{
    if (m_bStatic)
        return;
    if (kinematic)
        m_pActor->raiseBodyFlag(NX_BF_KINEMATIC);
    else
        m_pActor->clearBodyFlag(NX_BF_KINEMATIC);
}

void CPhysicsModel::EnableContactReports(bool enable)
{
    // The contact report skips the model while this is false. Contacts already pushed in the
    // current step can still be popped.
    m_bCollectContacts = enable;
    NxShape* const* shapes = m_pActor->getShapes();
    // The point flag makes the SDK supply a force for each contact point, which the report reads
    // with getPointNormalForce.
    for (NxU32 i = 0; i < m_pActor->getNbShapes(); ++i)
        shapes[i]->setFlag(NX_SF_POINT_CONTACT_FORCE, true);
}

void CPhysicsModel::AddForce(xVec3* force)
{
    // The last argument wakes a sleeping body, which would otherwise not respond to the force. The
    // two calls below do the same.
    m_pActor->addForce(ToNx(*force), NX_FORCE, true);
}

void CPhysicsModel::AddForceAtPosition(xVec3* force, xVec3* worldPosition)
{
    m_pActor->addForceAtPos(ToNx(*force), ToNx(*worldPosition), NX_FORCE, true);
}

void CPhysicsModel::AddTorque(xVec3* torque)
{
    m_pActor->addTorque(ToNx(*torque), NX_FORCE, true);
}

// Fills the caller's storage and returns the same pointer, so the call can stand inside an
// expression. out must not be null; the three getters below work the same way.
xVec3* CPhysicsModel::GetLinearVelocity(xVec3* out)
{
    *out = ToX(m_pActor->getLinearVelocity());
    return out;
}

xVec3* CPhysicsModel::GetAngularVelocity(xVec3* out)
{
    *out = ToX(m_pActor->getAngularVelocity());
    return out;
}

xVec3* CPhysicsModel::GetCenterOfMass(xVec3* out)
{
    *out = ToX(m_pActor->getCMassGlobalPosition());
    return out;
}

xMat34* CPhysicsModel::GetTransform(xMat34* out)
{
    *out = ToX(m_pActor->getGlobalPose());
    return out;
}

float CPhysicsModel::GetMass()
{
    return m_pActor->getMass();
}

bool CPhysicsModel::IsSleeping()
{
    return m_pActor->isSleeping();
}
