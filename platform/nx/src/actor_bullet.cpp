// Actors: a Bullet rigid body over a compound of the actor's shapes (or
// over its one shape, when that sits at the centre-of-mass frame: a
// compound costs a level of collision dispatch on every pair). The
// body's transform is the centre-of-mass frame; the actor's global pose is
// that frame times the inverse of the mass local pose.
#include <algorithm>
#include <cmath>

#include "nx_internal.h"

namespace nxbt
{

// Passed to Bullet by createActor. A body is let go to sleep once its linear speed and its angular
// speed have both stayed under these limits for Bullet's idle time.
constexpr btScalar kSleepLinear = 0.15f;
constexpr btScalar kSleepAngular = 0.14f;

// Undoes placeBody's product. With unrotated poses, an actor at (5,0,0) and a mass centre at
// (0,1,0) has its body at (5,1,0), and this gives (5,0,0) back.
NxMat34 ActorState::globalPose() const
{
    return toNx(body->getWorldTransform()) * massLocal.inverseRT();
}

// Takes an actor pose, not a body transform. Callers that change massLocal read the global pose
// first and pass it here afterwards, so the actor stays put while its body frame moves.
void ActorState::placeBody(const NxMat34& pose, bool teleport)
{
    const btTransform t = toBt(pose * massLocal);
    body->setWorldTransform(t);
    // Bullet derives a kinematic body's velocity from the gap between the interpolation and world
    // transforms. Setting both keeps a jump from turning into speed.
    if (teleport)
        body->setInterpolationWorldTransform(t);
    // A broadphase handle means the body is in the world. A body still waiting in pendingBodies
    // needs no box update, since it gets its box when it is added.
    if (body->getBroadphaseHandle())
    {
        scene->addPendingBodies();
        scene->world->updateSingleAabb(body.get());
    }
    // Forced activation restarts the idle timer, but it does not replace DISABLE_DEACTIVATION, so
    // a kinematic body keeps that state.
    if (dynamic)
        body->activate(true);
}

// Shape poses are kept in the actor frame while Bullet wants them relative to the mass centre. A
// mass centre and a shape both at (0,1,0), unrotated, give the identity.
btTransform ActorState::childTransform(const ShapeState& s) const
{
    return toBt(massLocal.inverseRT() * s.localPose);
}

// Returns either the lone shape's own collision object or a new compound held by the actor. The
// compound member must be null on entry, because refreshContactMaterial takes a null compound as
// the sign of the direct case. An actor without shapes gets an empty compound.
btCollisionShape* ActorState::collisionShape()
{
    // Removing a shape shifts the ones behind it, so the ordinals are numbered afresh each time.
    for (size_t i = 0; i < shapes.size(); ++i)
        shapes[i]->ordinal = static_cast<int>(i);
    if (shapes.size() == 1)
    {
        const btTransform t = childTransform(*shapes[0]);
        const btMatrix3x3& m = t.getBasis();
        // The comparison has a tolerance, since multiplying by an inverse can leave tiny rounding
        // residues where an exact identity was meant.
        bool identity = t.getOrigin().fuzzyZero();
        for (int r = 0; r < 3 && identity; ++r)
            identity = (m[r] - btMatrix3x3::getIdentity()[r]).fuzzyZero();
        if (identity)
            return shapes[0]->collision;
    }
    // The children in shape order: a contact's child index is its shape's
    // ordinal.
    compound = std::make_unique<btCompoundShape>(true, static_cast<int>(shapes.size()));
    for (const ShapeState* s : shapes)
        compound->addChildShape(childTransform(*s), s->collision);
    return compound.get();
}

// Needed after a change to the shape list or to massLocal, as both alter the child transforms.
// Mass is left alone, and a caller that changed massLocal must still call placeBody.
void ActorState::rebuildChildren()
{
    // The old compound goes after the body and its pairs let go of it.
    const std::unique_ptr<btCompoundShape> old = std::move(compound);
    body->setCollisionShape(collisionShape());
    // For a body in the world this also drops the pairs and cached collision data that were built
    // for the old shape.
    refreshFilter();
}

// Bullet's coefficient that damps as the SDK's d does over one step.
static btScalar BulletDamping(NxReal d, btScalar step)
{
    // Written as a negated test so that NaN gives no damping too, and so that 1 / step below
    // cannot divide by zero.
    if (!(d > 0) || !(step > 0))
        return 0;
    // The SDK scales velocity by 1 - d * step in a step, Bullet by (1 - damping) to the power
    // step. With d = 0.5 and step = 0.02, kept is 0.99 and 0.99 to the 50th is about 0.605, so the
    // coefficient is about 0.395.
    const btScalar kept = 1 - d * step;
    // When d * step reaches 1 the motion stops within one step. A negative kept, such as -0.2 for
    // d = 60 and step = 0.02, would make pow return NaN.
    return kept <= 0 ? 1 : 1 - std::pow(kept, 1 / step);
}

// The converted coefficients hold for one step length, so they must be worked out again when the
// scene's dampingStep changes as well as when a damping value does.
void ActorState::applyDamping()
{
    if (dynamic)
        body->setDamping(BulletDamping(linearDamping, scene->dampingStep),
                         BulletDamping(angularDamping, scene->dampingStep));
}

// Condenses the shapes' filter data into one key for the whole actor and decides whether its
// contacts need the point pass. Run it after a change to shapes, their groups, masks or flags, or
// the actor flags.
void ActorState::refreshFilter()
{
    // Shapes may differ in other flags and still count as uniform, because just these two bits
    // enter the comparison.
    constexpr NxU32 kFilterFlags = NX_SF_DISABLE_COLLISION | NX_TRIGGER_ENABLE;
    uniformFilter = true;
    bool triggers = false;
    for (const ShapeState* s : shapes)
    {
        const ShapeState& first = *shapes[0];
        triggers = triggers || s->isTrigger();
        uniformFilter = uniformFilter && s->group == first.group && s->mask.bits0 == first.mask.bits0 &&
                        s->mask.bits1 == first.mask.bits1 && s->mask.bits2 == first.mask.bits2 &&
                        s->mask.bits3 == first.mask.bits3 &&
                        (s->flags & kFilterFlags) == (first.flags & kFilterFlags);
    }
    // Starts from the default key, which is what an actor without shapes keeps. Otherwise the
    // first shape speaks for all, which holds just while uniformFilter is true; mixed shapes set
    // pointPass below.
    filterKey = FilterKey{};
    if (!shapes.empty())
    {
        const ShapeState& first = *shapes[0];
        // The mask is prepared for both places the actor can take in a pair, so a pair test need
        // not care about the order.
        filterKey.asFirst = scene->filterSide(0, first.mask);
        filterKey.asSecond = scene->filterSide(1, first.mask);
        filterKey.group = first.group;
        filterKey.trigger = first.isTrigger();
        filterKey.none =
            ((first.flags & NX_SF_DISABLE_COLLISION) | (actorFlags & NX_AF_DISABLE_COLLISION)) != 0;
    }
    const bool before = pointPass;
    pointPass = !uniformFilter || triggers ||
                (actorFlags & (NX_AF_CONTACT_MODIFICATION | NX_AF_DISABLE_RESPONSE)) != 0;
    // Adds the change to the scene's count. Going from true to false gives 0 - 1, which wraps
    // around in size_t, and the addition wraps back to one less.
    scene->pointPassActors += size_t(pointPass) - size_t(before);
    // Must follow the pointPass update, which the contact callback flag depends on.
    refreshContactMaterial();
    // The broadphase tests a pair when it is found: taken out and put back,
    // the body's pairs are found, and tested, anew.
    if (body && body->getBroadphaseHandle())
    {
        // Waiting bodies go in first, so this one, taken out and put back, lands behind them, just
        // as if they had been added when they were made.
        scene->addPendingBodies();
        scene->world->removeRigidBody(body.get());
        scene->world->addRigidBody(body.get());
    }
    else
        scene->requeuePending(this);
}

void ActorState::refreshContactMaterial()
{
    if (!body)
        return;
    // Non-null when the body carries its one shape directly. A lone shape that sits off the mass
    // frame has a compound and counts as null here.
    const ShapeState* only = shapes.size() == 1 && !compound ? shapes[0] : nullptr;
    const bool ownMaterials = only && ((only->type == NX_SHAPE_MESH && !only->mesh->materials.empty()) ||
                                       only->type == NX_SHAPE_HEIGHTFIELD);
    // A material index of 0 or more serves the whole body. -1 means the material depends on the
    // point touched: several shapes, a mesh with its own materials, or a height field.
    body->setUserIndex(only && !ownMaterials ? static_cast<int>(only->material) : -1);
    body->setUserIndex2(only && only->type == NX_SHAPE_MESH ? 1 : 0);
    refreshContactCallback();
}

void ActorState::refreshContactCallback()
{
    // Bullet calls its contact-added callback for bodies with this flag, so clearing it spares
    // plain bodies that cost. Kinematic state counts too, which is why applyMassToBody comes
    // through here.
    const int flags = body->getCollisionFlags() & ~btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    const bool callback = body->getUserIndex() < 0 || pointPass || kinematic();
    body->setCollisionFlags(callback ? flags | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK : flags);
}

// Pushes mass, inertia, static or kinematic status, and gravity from the actor's state to the
// body. The body leaves the world meanwhile, because Bullet sorts bodies by that status when they
// are added.
void ActorState::applyMassToBody()
{
    const bool inWorld = body->getBroadphaseHandle() != nullptr;
    if (inWorld)
    {
        scene->addPendingBodies();
        scene->world->removeRigidBody(body.get());
    }
    else
        scene->requeuePending(this);
    // Worked out before setMassProps and written back after it: Bullet marks a zero-mass body
    // static, and that mark must not stay on a kinematic one.
    int flags = body->getCollisionFlags() &
                ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
    if (!dynamic)
    {
        body->setMassProps(0, btVector3(0, 0, 0));
        flags |= btCollisionObject::CF_STATIC_OBJECT;
    }
    else if (kinematic())
    {
        body->setMassProps(0, btVector3(0, 0, 0));
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    }
    else
        body->setMassProps(mass, toBt(inertia));
    body->setCollisionFlags(flags);
    refreshContactCallback();
    // Recomputes the world-space inverse inertia from the new tensor and the current orientation.
    // Push reads it for torque modes that ignore inertia.
    body->updateInertiaTensor();
    // Bullet's ordinary state setter refuses to leave DISABLE_DEACTIVATION, so a body that stops
    // being kinematic has to be forced back to active.
    if (kinematic())
        body->forceActivationState(DISABLE_DEACTIVATION);
    else if (dynamic)
        body->forceActivationState(ACTIVE_TAG);
    if (inWorld)
        scene->world->addRigidBody(body.get());
    // Comes after the re-adding, since addRigidBody gives world gravity to a body that lacks the
    // disable flag. It also follows setMassProps, because Bullet stores gravity as a force scaled
    // by mass.
    if (dynamic)
    {
        if (bodyFlags & NX_BF_DISABLE_GRAVITY)
        {
            body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            body->setGravity(btVector3(0, 0, 0));
        }
        else
        {
            body->setFlags(body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
            body->setGravity(toBt(scene->gravity));
        }
    }
}

// Mass, centre and inertia (about the centre, actor frame) of the shapes:
// each shape weighs its mass when positive, else density x volume.
static bool ShapesMass(const ActorState& a, NxReal& mass, NxVec3& centre, NxMat33& inertia)
{
    // The results are usable just when the function returns true. The centre is a mass-weighted
    // sum until it is divided below.
    mass = 0;
    centre.zero();
    inertia.zero();
    std::vector<std::pair<NxReal, MassProps>> parts;
    for (const ShapeState* s : a.shapes)
    {
        MassProps m;
        // A shape without volume adds nothing, even if it has a mass of its own.
        if (!s->massProps(m) || !(m.volume > 0))
            continue;
        // With density 2 and volume 3 a shape weighs 6; with its own mass of 5 it weighs 5
        // whatever its density.
        const NxReal shapeMass = s->mass > 0 ? s->mass : s->density * m.volume;
        parts.emplace_back(shapeMass, m);
        mass += shapeMass;
        centre += m.centre * shapeMass;
    }
    if (!(mass > 0))
        return false;
    centre = centre / mass;
    // A second pass, because the offsets need the finished common centre.
    for (const auto& [m, p] : parts)
    {
        // Scales the shape's tensor from volume to mass, then moves it to the common centre by the
        // parallel axis rule. For m = 2 and d = (3,0,0) the shift adds 0 about x and 18 about y
        // and z.
        const NxVec3 d = p.centre - centre;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                inertia.m[r][c] +=
                    p.inertia.m[r][c] * (m / p.volume) + m * ((r == c ? d.dot(d) : 0.0f) - d[r] * d[c]);
    }
    return true;
}

// Principal axes: the mass local pose's rotation and the diagonal tensor.
static void Diagonalise(const NxMat33& inertia, NxMat33& axes, NxVec3& diagonal)
{
    btMatrix3x3 rot;
    rot.setIdentity();
    btMatrix3x3 tensor = toBt(inertia);
    // Works in place: the tensor's own diagonal ends up holding the principal moments. The
    // iteration count is capped at 32.
    tensor.diagonalize(rot, 1e-6f, 32);
    axes = toNx(rot.transpose());
    diagonal.set(tensor[0][0], tensor[1][1], tensor[2][2]);
}

} // namespace nxbt

using namespace nxbt;

// Public actor and private state share one allocation, so releaseActor must cast back to this type
// before deleting.
typedef Object<NxActor, ActorState> ActorObject;

NxScene& NxActor::getScene() const
{
    return *m_state->scene->self;
}
bool NxActor::isDynamic() const
{
    return m_state->dynamic;
}

// A non-finite position is reported and leaves the actor where it was.
void NxActor::setGlobalPose(const NxMat34& pose)
{
    if (!pose.t.isFinite())
        return NX_ERROR(m_state->scene->sdk, NXE_INVALID_PARAMETER, "setGlobalPose: pose not finite");
    m_state->placeBody(pose, true);
}
void NxActor::setGlobalPosition(const NxVec3& position)
{
    NxMat34 p = getGlobalPose();
    p.t = position;
    setGlobalPose(p);
}
// Turns the actor about its own origin, so a mass centre away from the origin moves along an arc.
void NxActor::setGlobalOrientation(const NxMat33& orientation)
{
    NxMat34 p = getGlobalPose();
    p.M = orientation;
    setGlobalPose(p);
}
NxMat34 NxActor::getGlobalPose() const
{
    return m_state->globalPose();
}
NxVec3 NxActor::getGlobalPosition() const
{
    return getGlobalPose().t;
}
NxMat33 NxActor::getGlobalOrientation() const
{
    return getGlobalPose().M;
}

// Stores the target and lists the actor with the scene; the body does not move here. A further
// call while a target is waiting replaces the pose without listing the actor again.
void NxActor::moveGlobalPose(const NxMat34& pose)
{
    if (!m_state->kinematic())
        return NX_ERROR(m_state->scene->sdk, NXE_INVALID_OPERATION, "moveGlobalPose: actor is not kinematic");
    m_state->target = pose;
    if (!m_state->hasTarget)
        m_state->scene->kinematicTargets.push_back(m_state);
    m_state->hasTarget = true;
}
void NxActor::moveGlobalPosition(const NxVec3& position)
{
    // Builds on a waiting target, so moving the position and then the orientation before a step
    // keeps both changes.
    NxMat34 p = m_state->hasTarget ? m_state->target : getGlobalPose();
    p.t = position;
    moveGlobalPose(p);
}
void NxActor::moveGlobalOrientation(const NxMat33& orientation)
{
    NxMat34 p = m_state->hasTarget ? m_state->target : getGlobalPose();
    p.M = orientation;
    moveGlobalPose(p);
}

// Mass and inertia stay as they were; updateMassFromShapes brings them into line with the new
// shape.
NxShape* NxActor::createShape(const NxShapeDesc& desc)
{
    const char* why = "";
    ShapeState* s = CreateShapeState(*m_state, desc, why);
    if (!s)
    {
        NX_ERROR(m_state->scene->sdk, NXE_INVALID_PARAMETER, "createShape: %s", why);
        return nullptr;
    }
    // The two lists run in parallel, index for index, and must be changed together.
    m_state->shapes.push_back(s);
    m_state->shapeList.push_back(s->self);
    m_state->rebuildChildren();
    return s->self;
}

// The last shape is refused, and a shape that belongs to another actor is ignored.
void NxActor::releaseShape(NxShape& shape)
{
    auto& list = m_state->shapes;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->self == &shape)
        {
            if (list.size() == 1)
                return NX_ERROR(m_state->scene->sdk, NXE_INVALID_OPERATION,
                                "releaseShape: an actor keeps one shape");
            ShapeState* s = list[i];
            list.erase(list.begin() + static_cast<long>(i));
            m_state->shapeList.erase(m_state->shapeList.begin() + static_cast<long>(i));
            // The scene and then the body must let go of the shape before DestroyShape, since the
            // body still points at its collision object until the rebuild.
            m_state->scene->forgetShape(s);
            m_state->rebuildChildren();
            DestroyShape(s);
            return;
        }
}

NxU32 NxActor::getNbShapes() const
{
    return static_cast<NxU32>(m_state->shapes.size());
}
// The pointer is into the actor's own list and may go stale when a shape is added or released.
NxShape* const* NxActor::getShapes() const
{
    return m_state->shapeList.data();
}

void NxActor::setGroup(NxActorGroup group)
{
    m_state->group = group;
    ++m_state->scene->pairFlagsVersion;
}
NxActorGroup NxActor::getGroup() const
{
    return m_state->group;
}
void NxActor::raiseActorFlag(NxActorFlag flag)
{
    // Actor flags feed both the filter key and pointPass, so the pairs have to be tested anew.
    m_state->actorFlags |= flag;
    m_state->refreshFilter();
}
void NxActor::clearActorFlag(NxActorFlag flag)
{
    m_state->actorFlags &= ~static_cast<NxU32>(flag);
    m_state->refreshFilter();
}
bool NxActor::readActorFlag(NxActorFlag flag) const
{
    return (m_state->actorFlags & flag) != 0;
}

void NxActor::raiseBodyFlag(NxBodyFlag flag)
{
    if (!m_state->dynamic)
        return NX_ERROR(m_state->scene->sdk, NXE_INVALID_OPERATION, "raiseBodyFlag: actor is static");
    // Putting the same pose back resets the interpolation transform, so the switch to kinematic
    // does not read as movement.
    const NxMat34 pose = getGlobalPose();
    m_state->bodyFlags |= flag;
    m_state->applyMassToBody();
    m_state->placeBody(pose, true);
}

void NxActor::clearBodyFlag(NxBodyFlag flag)
{
    if (!m_state->dynamic)
        return NX_ERROR(m_state->scene->sdk, NXE_INVALID_OPERATION, "clearBodyFlag: actor is static");
    const NxMat34 pose = getGlobalPose();
    m_state->bodyFlags &= ~static_cast<NxU32>(flag);
    m_state->applyMassToBody();
    m_state->placeBody(pose, true);
    // The velocities Bullet derived from the kinematic motion would otherwise carry on in the now
    // free body.
    if (flag == NX_BF_KINEMATIC)
    {
        m_state->hasTarget = false;
        m_state->body->setLinearVelocity(btVector3(0, 0, 0));
        m_state->body->setAngularVelocity(btVector3(0, 0, 0));
    }
}

bool NxActor::readBodyFlag(NxBodyFlag flag) const
{
    return (m_state->bodyFlags & flag) != 0;
}

// Shifts the mass frame without moving the actor. At (5,0,0), unrotated, a new centre of (0,1,0)
// takes the body to (5,1,0) while the global pose still reads (5,0,0). The inertia values are kept
// and now apply about the new axes.
void NxActor::setCMassOffsetLocalPose(const NxMat34& pose)
{
    if (!m_state->dynamic)
        return NX_ERROR(m_state->scene->sdk, NXE_INVALID_OPERATION,
                        "setCMassOffsetLocalPose: a static actor has no centre of mass");
    const NxMat34 global = getGlobalPose();
    m_state->massLocal = pose;
    m_state->rebuildChildren();
    m_state->placeBody(global, true);
}

void NxActor::setCMassOffsetLocalPosition(const NxVec3& position)
{
    NxMat34 p = m_state->massLocal;
    p.t = position;
    setCMassOffsetLocalPose(p);
}

NxMat34 NxActor::getCMassLocalPose() const
{
    return m_state->massLocal;
}
NxVec3 NxActor::getCMassLocalPosition() const
{
    return m_state->massLocal.t;
}
NxVec3 NxActor::getCMassGlobalPosition() const
{
    return toNx(m_state->body->getWorldTransform().getOrigin());
}
NxMat34 NxActor::getCMassGlobalPose() const
{
    return toNx(m_state->body->getWorldTransform());
}

// The inertia is not rescaled. On a kinematic actor the value is stored, but the body keeps zero
// mass until the flag is cleared.
void NxActor::setMass(NxReal mass)
{
    if (!m_state->dynamic || !(mass > 0))
        return NX_ERROR(m_state->scene->sdk, NXE_INVALID_PARAMETER, "setMass: %g refused", mass);
    m_state->mass = mass;
    m_state->applyMassToBody();
}
NxReal NxActor::getMass() const
{
    return m_state->dynamic ? m_state->mass : 0;
}
void NxActor::setMassSpaceInertiaTensor(const NxVec3& inertia)
{
    // Each component must be positive, as Bullet works with the inverses.
    if (!m_state->dynamic || !(inertia.x > 0 && inertia.y > 0 && inertia.z > 0))
        return NX_ERROR(m_state->scene->sdk, NXE_INVALID_PARAMETER, "setMassSpaceInertiaTensor: refused");
    m_state->inertia = inertia;
    m_state->applyMassToBody();
}
NxVec3 NxActor::getMassSpaceInertiaTensor() const
{
    return m_state->dynamic ? m_state->inertia : NxVec3();
}

// Replaces mass, inertia and mass frame with those of the shapes. Returns false and changes
// nothing for a static actor or shapes that weigh nothing.
bool NxActor::updateMassFromShapes(NxReal density, NxReal totalMass)
{
    if (!m_state->dynamic)
        return false;
    NxReal mass;
    NxVec3 centre;
    NxMat33 inertia;
    if (!ShapesMass(*m_state, mass, centre, inertia))
        return false;
    NxReal scale = 1;
    // A total mass wins over a density. Shapes weighing 4 with a total of 10 give a scale of 2.5
    // for mass and inertia alike. The density multiplies the shapes' own weights, and with neither
    // given these stand.
    if (totalMass > 0)
        scale = totalMass / mass;
    else if (density > 0)
        scale = density;
    NxMat33 axes;
    NxVec3 diagonal;
    Diagonalise(inertia, axes, diagonal);
    // Read before massLocal changes, because the global pose is computed from it.
    const NxMat34 global = getGlobalPose();
    m_state->mass = mass * scale;
    m_state->inertia = diagonal * scale;
    m_state->massLocal = NxMat34(axes, centre);
    // The children need the new massLocal, and placeBody comes last to restore the pose under it.
    m_state->rebuildChildren();
    m_state->applyMassToBody();
    m_state->placeBody(global, true);
    return true;
}

void NxActor::setLinearVelocity(const NxVec3& v)
{
    if (m_state->dynamic)
    {
        m_state->body->setLinearVelocity(toBt(v));
        // Bullet does not move a sleeping body, so a new velocity has to wake it.
        m_state->body->activate(true);
    }
}
void NxActor::setAngularVelocity(const NxVec3& w)
{
    if (m_state->dynamic)
    {
        m_state->body->setAngularVelocity(toBt(w));
        m_state->body->activate(true);
    }
}
NxVec3 NxActor::getLinearVelocity() const
{
    return toNx(m_state->body->getLinearVelocity());
}
NxVec3 NxActor::getAngularVelocity() const
{
    return toNx(m_state->body->getAngularVelocity());
}
// Bullet wants the offset from the mass centre in world axes. Spin (0,0,2) at offset (1,0,0) adds
// (0,2,0) to the linear velocity.
NxVec3 NxActor::getPointVelocity(const NxVec3& point) const
{
    const btRigidBody& b = *m_state->body;
    return toNx(b.getVelocityInLocalPoint(toBt(point) - b.getCenterOfMassPosition()));
}
void NxActor::setLinearDamping(NxReal d)
{
    // Negative values and NaN become 0. The getter returns this SDK value, not the coefficient
    // converted for Bullet.
    m_state->linearDamping = d > 0 ? d : 0;
    m_state->applyDamping();
}
NxReal NxActor::getLinearDamping() const
{
    return m_state->linearDamping;
}
void NxActor::setAngularDamping(NxReal d)
{
    m_state->angularDamping = d > 0 ? d : 0;
    m_state->applyDamping();
}
NxReal NxActor::getAngularDamping() const
{
    return m_state->angularDamping;
}

// Static and kinematic bodies have zero inverse mass in Bullet, so a push could not move them; it
// is reported instead.
static bool Pushable(ActorState& a, const char* what)
{
    if (a.dynamic && !a.kinematic())
        return true;
    NX_ERROR(a.scene->sdk, NXE_INVALID_OPERATION, "%s: actor is not a dynamic body", what);
    return false;
}

// Turns a mode's value into a force (applied over the next step) or an
// impulse (applied at once).
static void Push(ActorState& a, const NxVec3& value, const btVector3* offset, NxForceMode mode, bool wake,
                 bool torque)
{
    btRigidBody& b = *a.body;
    btVector3 v = toBt(value);
    const bool impulse = mode == NX_IMPULSE || mode == NX_SMOOTH_IMPULSE || mode == NX_VELOCITY_CHANGE ||
                         mode == NX_SMOOTH_VELOCITY_CHANGE;
    // Bullet divides by mass or inertia, so these modes multiply by it first. A velocity change of
    // 1 on a mass of 4 becomes an impulse of 4, which yields 1 again.
    if (mode == NX_VELOCITY_CHANGE || mode == NX_SMOOTH_VELOCITY_CHANGE || mode == NX_ACCELERATION)
        v = torque ? b.getInvInertiaTensorWorld().inverse() * v : v * a.mass;
    if (torque)
        impulse ? b.applyTorqueImpulse(v) : b.applyTorque(v);
    else if (offset)
        impulse ? b.applyImpulse(v, *offset) : b.applyForce(v, *offset);
    else
        impulse ? b.applyCentralImpulse(v) : b.applyCentralForce(v);
    if (wake)
        b.activate(true);
}

void NxActor::addForce(const NxVec3& force, NxForceMode mode, bool wakeup)
{
    if (Pushable(*m_state, "addForce"))
        Push(*m_state, force, nullptr, mode, wakeup, false);
}
void NxActor::addForceAtPos(const NxVec3& force, const NxVec3& position, NxForceMode mode, bool wakeup)
{
    if (!Pushable(*m_state, "addForceAtPos"))
        return;
    // Measured from the mass centre, not the actor's origin; the lever arm is what gives the body
    // spin.
    const btVector3 offset = toBt(position) - m_state->body->getCenterOfMassPosition();
    Push(*m_state, force, &offset, mode, wakeup, false);
}
void NxActor::addLocalForce(const NxVec3& force, NxForceMode mode, bool wakeup)
{
    // Rotates the vector from actor axes to world axes. The force still acts at the mass centre.
    addForce(getGlobalOrientation() * force, mode, wakeup);
}
void NxActor::addTorque(const NxVec3& torque, NxForceMode mode, bool wakeup)
{
    if (Pushable(*m_state, "addTorque"))
        Push(*m_state, torque, nullptr, mode, wakeup, true);
}

bool NxActor::isSleeping() const
{
    // A body that Bullet merely wants to deactivate still counts as awake.
    return m_state->dynamic && m_state->body->getActivationState() == ISLAND_SLEEPING;
}
void NxActor::wakeUp(NxReal)
{
    if (m_state->dynamic)
        m_state->body->activate(true);
}
void NxActor::putToSleep()
{
    if (m_state->dynamic && !m_state->kinematic())
        m_state->body->setActivationState(ISLAND_SLEEPING);
}

// Checks the descriptor, makes the shapes, settles the mass, and then builds the body around them.
// The body joins the world later, through addPendingBodies.
NxActor* NxScene::createActor(const NxActorDesc& desc)
{
    SdkState* sdk = m_state->sdk;
    const bool dynamic = desc.body != nullptr;
    if (desc.shapes.empty() && !(dynamic && desc.body->mass > 0 && desc.body->massSpaceInertia.x > 0))
    {
        NX_ERROR(sdk, NXE_INVALID_PARAMETER,
                 "createActor: an actor needs shapes (or a body with mass and inertia)");
        return nullptr;
    }
    if (!desc.globalPose.t.isFinite())
    {
        NX_ERROR(sdk, NXE_INVALID_PARAMETER, "createActor: pose not finite");
        return nullptr;
    }
    auto* object = new ActorObject;
    ActorState& a = object->state;
    a.scene = m_state;
    a.dynamic = dynamic;
    a.group = desc.group;
    a.actorFlags = desc.flags;
    a.name = desc.name ? desc.name : "";
    object->userData = desc.userData;
    if (dynamic)
    {
        a.bodyFlags = desc.body->flags;
        a.linearDamping = desc.body->linearDamping;
        a.angularDamping = desc.body->angularDamping;
    }
    // Fit for use just until the body is made and the scene lists the actor, since it undoes the
    // shapes and the object and nothing more.
    auto fail = [&](const char* why) -> NxActor*
    {
        NX_ERROR(sdk, NXE_INVALID_PARAMETER, "createActor: %s", why);
        for (ShapeState* s : a.shapes)
            DestroyShape(s);
        delete object;
        return nullptr;
    };
    for (const NxShapeDesc* sd : desc.shapes)
    {
        const char* why = "";
        ShapeState* s = sd ? CreateShapeState(a, *sd, why) : nullptr;
        if (!s)
            return fail(sd ? why : "null shape descriptor");
        s->ordinal = static_cast<int>(a.shapes.size());
        a.shapes.push_back(s);
        a.shapeList.push_back(s->self);
    }
    if (dynamic)
    {
        const NxBodyDesc& b = *desc.body;
        NxReal mass;
        NxVec3 centre;
        NxMat33 inertia;
        // A full mass and inertia from the descriptor are taken as given, with their mass frame.
        // Otherwise both come from the shapes, scaled to the wanted mass or density.
        if (b.massSpaceInertia.x > 0 && b.mass > 0)
        {
            a.mass = b.mass;
            a.inertia = b.massSpaceInertia;
            a.massLocal = b.massLocalPose;
        }
        else if (ShapesMass(a, mass, centre, inertia))
        {
            NxReal scale = 1;
            if (b.mass > 0)
                scale = b.mass / mass;
            else if (desc.density > 0)
                scale = desc.density;
            else
                return fail("a body needs a mass or a density");
            NxMat33 axes;
            Diagonalise(inertia, axes, a.inertia);
            a.inertia *= scale;
            a.mass = mass * scale;
            a.massLocal = NxMat34(axes, centre);
        }
        else if (!(a.bodyFlags & NX_BF_KINEMATIC))
            return fail("the shapes give the body no mass");
        else
        {
            a.mass = b.mass > 0 ? b.mass : 1;
            a.inertia.set(1, 1, 1);
        }
    }
    // massLocal must be settled by now, as the child transforms use it. The body starts with zero
    // mass, and applyMassToBody sets the real values.
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, a.collisionShape());
    // The body goes back to the scene's pool on release, so the pool must outlive the actor.
    a.body = PooledBody(m_state->bodies.make(info), BodyRelease{&m_state->bodies});
    a.body->setUserPointer(&a);
    a.body->setSleepingThresholds(kSleepLinear, kSleepAngular);
    a.body->setFriction(kFreshPoint);
    a.applyMassToBody();
    a.placeBody(desc.globalPose, true);
    if (dynamic)
    {
        a.body->setLinearVelocity(toBt(desc.body->linearVelocity));
        a.body->setAngularVelocity(toBt(desc.body->angularVelocity));
    }
    a.refreshFilter();
    a.applyDamping();
    // Queued after refreshFilter and applyMassToBody, whose requeuePending calls therefore find
    // nothing to move.
    m_state->pendingBodies.push_back(&a);
    m_state->actors.push_back(&a);
    m_state->actorList.push_back(object);
    return object;
}

void NxScene::releaseActor(NxActor& actor)
{
    ActorState* a = &static_cast<ActorObject&>(actor).state;
    if (a->scene != m_state)
        return NX_ERROR(m_state->sdk, NXE_INVALID_PARAMETER, "releaseActor: actor of another scene");
    m_state->forgetActor(a);
    // Takes back this actor's share of the count that refreshFilter keeps.
    m_state->pointPassActors -= a->pointPass ? 1 : 0;
    if (a->body->getBroadphaseHandle())
    {
        m_state->addPendingBodies();
        m_state->world->removeRigidBody(a->body.get());
    }
    else
        m_state->dropPending(a);
    // Bullet still reads the collision shape while a body leaves the world, so the shapes go after
    // the removal.
    for (ShapeState* s : a->shapes)
        DestroyShape(s);
    a->shapes.clear();
    for (size_t i = 0; i < m_state->actors.size(); ++i)
        if (m_state->actors[i] == a)
        {
            m_state->actors.erase(m_state->actors.begin() + static_cast<long>(i));
            m_state->actorList.erase(m_state->actorList.begin() + static_cast<long>(i));
            break;
        }
    delete static_cast<ActorObject*>(&actor);
}

// Adds in queue order and gives the bodies their broadphase handles, which the other methods use
// to tell a body in the world from a waiting one.
void SceneState::addPendingBodies()
{
    for (ActorState* a : pendingBodies)
        world->addRigidBody(a->body.get());
    pendingBodies.clear();
}

// Bullet's arrays of objects take one out by moving the last into its place.
void SceneState::requeuePending(ActorState* a)
{
    // Has the same effect on the queue as a removal and re-adding has in Bullet: from A, B, C,
    // requeuing A gives C, B, A. An actor that is not queued changes nothing.
    const auto it = std::find(pendingBodies.begin(), pendingBodies.end(), a);
    if (it != pendingBodies.end())
        std::iter_swap(it, pendingBodies.end() - 1);
}

void SceneState::dropPending(ActorState* a)
{
    requeuePending(a);
    // The actor was swapped to the end if it was queued, so dropping A from A, B, C leaves C, B.
    // The check on the last entry covers an actor that was not there.
    if (!pendingBodies.empty() && pendingBodies.back() == a)
        pendingBodies.pop_back();
}

NxU32 NxScene::getNbActors() const
{
    return static_cast<NxU32>(m_state->actors.size());
}
// Points into the scene's own list, so creating or releasing an actor can make it stale.
NxActor** NxScene::getActors()
{
    return m_state->actorList.data();
}
