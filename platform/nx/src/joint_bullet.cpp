// Joints: fixed joints as Bullet fixed constraints, revolute joints as
// hinges, both breakable. The SDK's force limit F becomes an impulse
// threshold of F x step, set before every step.
#include "nx_internal.h"

namespace nxbt
{

// Creates, releases and queries joints between two actors, or between one actor and the world.
// createJoint checks the descriptor, expresses the joint frame in each body's centre-of-mass frame
// and adds the Bullet constraint to the scene's world. The JointObject owns the constraint, while
// the scene's list and the world hold plain pointers to it, so both must let go before it is
// deleted.
typedef Object<NxJoint, JointState> JointObject;
typedef Object<NxActor, ActorState> ActorObject;

// The world must drop its pointer before the constraint is freed. Afterwards the joint object
// lives on as broken, without actors but still with its scene; a second call finds no constraint
// to remove.
void JointState::detach()
{
    if (constraint)
    {
        scene->world->removeConstraint(constraint.get());
        constraint.reset();
    }
    actors[0] = actors[1] = nullptr;
    state = NX_JS_BROKEN;
    breakQueued = false;
}

static ActorState* StateOf(NxActor* a)
{
    return a ? &static_cast<ActorObject*>(a)->state : nullptr;
}

// A frame in the actor frame (origin anchor, z along axis, x along the
// normal) carried into the body's centre-of-mass frame.
static btTransform BodyFrame(const ActorState* a, const NxVec3& anchor, NxVec3 axis, NxVec3 normal)
{
    axis.normalize();
    // Removes the part of the normal along the axis: axis (0,0,1) with normal (1,0,1) leaves
    // (1,0,0).
    normal = normal - axis * normal.dot(axis);
    // Nothing is left when the normal is zero or parallel to the axis, so a perpendicular is made
    // from X, or from Y when the axis runs close to X.
    if (normal.normalize() == 0)
        normal = std::fabs(axis.x) < 0.9f ? NxVec3(1, 0, 0).cross(axis) : NxVec3(0, 1, 0).cross(axis);
    normal.normalize();
    NxMat33 r;
    r.setColumn(0, normal);
    r.setColumn(1, axis.cross(normal));
    r.setColumn(2, axis);
    const NxMat34 frame(r, anchor);
    return toBt(a->massLocal.inverseRT() * frame);
}

} // namespace nxbt

using namespace nxbt;

NxJoint* NxScene::createJoint(const NxJointDesc& desc)
{
    ActorState* a = StateOf(desc.actor[0]);
    ActorState* b = StateOf(desc.actor[1]);
    // The second actor may be null, meaning the world, but one side must be dynamic. The negated
    // comparisons also refuse NaN limits.
    if (!a || (a->scene != m_state) || (b && b->scene != m_state) || a == b ||
        !(a->dynamic || (b && b->dynamic)) || !(desc.maxForce > 0) || !(desc.maxTorque > 0))
    {
        NX_ERROR(m_state->sdk, NXE_INVALID_PARAMETER, "createJoint: invalid descriptor");
        return nullptr;
    }
    std::unique_ptr<btTypedConstraint> c;
    btRigidBody& ba = *a->body;
    btRigidBody& bb = b ? *b->body : btTypedConstraint::getFixedBody();
    if (desc.getType() == NX_JOINT_FIXED)
    {
        // The pose between the two bodies at creation is kept.
        const btTransform frameA = btTransform::getIdentity();
        // Makes both frames meet at creation: with unrotated bodies, A at x = 5 and B at x = 2,
        // frameB sits at x = 3.
        const btTransform frameB = bb.getWorldTransform().inverse() * ba.getWorldTransform();
        c = std::make_unique<btFixedConstraint>(ba, bb, frameA, frameB);
    }
    else if (desc.getType() == NX_JOINT_REVOLUTE)
    {
        const auto& r = static_cast<const NxRevoluteJointDesc&>(desc);
        const btTransform frameA = BodyFrame(a, r.localAnchor[0], r.localAxis[0], r.localNormal[0]);
        btTransform frameB;
        if (b)
            frameB = BodyFrame(b, r.localAnchor[1], r.localAxis[1], r.localNormal[1]);
        else
        {
            NxMat34 world = a->globalPose();
            // Bullet's fixed body stands at the origin, so the hinge's world pose serves as its
            // frame. Both frames then coincide and the pose at creation is angle zero.
            frameB = toBt(world) * toBt(a->massLocal) * frameA;
        }
        auto hinge = std::make_unique<btHingeConstraint>(ba, bb, frameA, frameB, false);
        if (r.flags & NX_RJF_LIMIT_ENABLED)
            hinge->setLimit(r.limit.low.value, r.limit.high.value, 0.9f, 0.3f, 1.0f);
        c = std::move(hinge);
    }
    else
    {
        NX_ERROR(m_state->sdk, NXE_INVALID_PARAMETER, "createJoint: joint type %d not supported",
                 desc.getType());
        return nullptr;
    }
    auto* j = new JointObject;
    JointState& s = j->state;
    s.scene = m_state;
    s.type = desc.getType();
    s.actors[0] = a;
    s.actors[1] = b;
    s.maxForce = desc.maxForce;
    s.maxTorque = desc.maxTorque;
    j->userData = desc.userData;
    s.constraint = std::move(c);
    // Bullet writes the applied forces into this member through a pointer, so the state must keep
    // its address while the constraint exists.
    s.constraint->setJointFeedback(&s.feedback);
    s.constraint->enableFeedback(true);
    m_state->world->addConstraint(s.constraint.get(), !(desc.jointFlags & NX_JF_COLLISION_ENABLED));
    a->body->activate(true);
    if (b)
        b->body->activate(true);
    m_state->joints.push_back(&s);
    return j;
}

void NxScene::releaseJoint(NxJoint& joint)
{
    JointState* s = &static_cast<JointObject&>(joint).state;
    for (size_t i = 0; i < m_state->joints.size(); ++i)
        if (m_state->joints[i] == s)
        {
            m_state->joints.erase(m_state->joints.begin() + static_cast<long>(i));
            s->detach();
            // Sleeping bodies would hang where the joint had held them, so all dynamic actors of
            // the scene are woken.
            for (ActorState* a : m_state->actors)
                if (a->dynamic)
                    a->body->activate(true);
            delete static_cast<JointObject*>(&joint);
            return;
        }
    NX_ERROR(m_state->sdk, NXE_INVALID_PARAMETER, "releaseJoint: joint of another scene");
}

NxJointType NxJoint::getType() const
{
    return m_state->type;
}
NxJointState NxJoint::getState() const
{
    return m_state->state;
}
NxScene& NxJoint::getScene() const
{
    return *m_state->scene->self;
}
// Either pointer may be null. An actor comes back null for the world side, and both do after
// detach.
void NxJoint::getActors(NxActor** a, NxActor** b)
{
    if (a)
        *a = m_state->actors[0] ? m_state->actors[0]->self : nullptr;
    if (b)
        *b = m_state->actors[1] ? m_state->actors[1]->self : nullptr;
}
// Both limits must be above zero, or neither changes.
void NxJoint::setBreakable(NxReal maxForce, NxReal maxTorque)
{
    if (maxForce > 0 && maxTorque > 0)
    {
        m_state->maxForce = maxForce;
        m_state->maxTorque = maxTorque;
    }
}
void NxJoint::getBreakable(NxReal& maxForce, NxReal& maxTorque) const
{
    maxForce = m_state->maxForce;
    maxTorque = m_state->maxTorque;
}
