// Contacts, triggers and joint breaks of a step, and their delivery to the
// user's report objects inside fetchResults.
#include <algorithm>

#include "nx_internal.h"

namespace nxbt
{

static ShapeState* ShapeAt(ActorState* a, int ordinal)
{
    if (!a || ordinal < 0 || static_cast<size_t>(ordinal) >= a->shapes.size())
        return nullptr;
    return a->shapes[static_cast<size_t>(ordinal)];
}

// Whether the actor is dynamic and awake, read from its body alone (the
// bodies of actors that are not dynamic are Bullet's static objects): a
// pair of resting actors costs no read of the actors.
static bool Awake(const btCollisionObject* body)
{
    return !body->isStaticObject() && body->isActive();
}

// Before the solver, for the pairs of actors that need it (pointPass):
// trigger overlaps are recorded and their points removed, filtered shape
// pairs lose their points, and contact modification decides each point of
// actors that asked for it.
void SceneState::prepareContacts(btScalar)
{
    if (pointPassActors == 0)
        return;
    const int manifolds = dispatcher->getNumManifolds();
    for (int i = 0; i < manifolds; ++i)
    {
        btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        auto* a = static_cast<ActorState*>(m->getBody0()->getUserPointer());
        auto* b = static_cast<ActorState*>(m->getBody1()->getUserPointer());
        // The broadphase has filtered the pair; its points need no rule.
        if (!a || !b || !(a->pointPass || b->pointPass))
            continue;
        const bool modify =
            desc.userContactModify && ((a->actorFlags | b->actorFlags) & NX_AF_CONTACT_MODIFICATION);
        for (int j = m->getNumContacts() - 1; j >= 0; --j)
        {
            btManifoldPoint& p = m->getContactPoint(j);
            ShapeState* sa = ShapeAt(a, p.m_partId0);
            ShapeState* sb = ShapeAt(b, p.m_partId1);
            if (!sa || !sb || !shapesMayTouch(*sa, *sb))
            {
                m->removeContactPoint(j);
                continue;
            }
            if (sa->isTrigger() || sb->isTrigger())
            {
                ShapeState* trigger = sa->isTrigger() ? sa : sb;
                ShapeState* other = trigger == sa ? sb : sa;
                if (p.getDistance() < 0 && other->actor->dynamic)
                    triggerNow.insert({trigger, other});
                m->removeContactPoint(j);
                continue;
            }
            if ((a->actorFlags | b->actorFlags) & NX_AF_DISABLE_RESPONSE)
            {
                m->removeContactPoint(j);
                continue;
            }
            if (modify)
            {
                NxU32 change = 0;
                NxContactCallbackData data{};
                data.maxImpulse = NX_MAX_REAL;
                data.localpos0 = toNx(p.m_localPointA);
                data.localpos1 = toNx(p.m_localPointB);
                data.restitution = p.m_combinedRestitution;
                data.dynamicFriction0 = data.dynamicFriction1 = data.staticFriction0 = data.staticFriction1 =
                    p.m_combinedFriction;
                if (!desc.userContactModify->onContactConstraint(change, sa->self, sb->self,
                                                                 static_cast<NxU32>(p.m_index0),
                                                                 static_cast<NxU32>(p.m_index1), data))
                    m->removeContactPoint(j);
            }
        }
    }
}

// After a step: the touching points of every actor pair, grouped by shape
// pair, one patch per point, forces from the solver's impulses.
void SceneState::collectContacts(btScalar step)
{
    usedTouches = 0;
    touchingNow.clear();
    // A second step before the results are fetched: the marks of the
    // first are not this step's.
    if (touchesCollected)
        touchingBefore.unmarkAll();
    touchesCollected = true;
    const int manifolds = dispatcher->getNumManifolds();
    for (int i = 0; i < manifolds; ++i)
    {
        btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        auto* a = static_cast<ActorState*>(m->getBody0()->getUserPointer());
        auto* b = static_cast<ActorState*>(m->getBody1()->getUserPointer());
        if (!a || !b || !(Awake(m->getBody0()) || Awake(m->getBody1())))
            continue;
        const NxU32 flags = pairFlagsOf(a->group, b->group);
        if (!(flags & (NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH | NX_NOTIFY_ON_END_TOUCH)))
            continue;
        TouchRecord* rec = nullptr;
        bool swapped = false;
        for (int j = 0; j < m->getNumContacts(); ++j)
        {
            const btManifoldPoint& p = m->getContactPoint(j);
            if (p.getDistance() > 0 && p.getAppliedImpulse() <= 0)
                continue;
            ShapeState* sa = ShapeAt(a, p.m_partId0);
            ShapeState* sb = ShapeAt(b, p.m_partId1);
            if (!sa || !sb)
                continue;
            if (!rec)
            {
                uint32_t index = touchingNow.findOrInsert(a, b, static_cast<uint32_t>(usedTouches));
                if (index == ActorPairTable::kNone)
                {
                    index = static_cast<uint32_t>(usedTouches++);
                    if (index == touches.size())
                        touches.emplace_back();
                    TouchRecord& fresh = touches[index];
                    // The pairs of the step before that touch again are
                    // marked there: the unmarked ones end.
                    fresh.wasTouching = touchingBefore.mark(a, b);
                    fresh.a = a;
                    fresh.b = b;
                    fresh.sumNormalForce.zero();
                    fresh.stream.used = 0;
                }
                rec = &touches[index];
                swapped = rec->a != a;
            }
            ShapeState* s0 = swapped ? sb : sa;
            ShapeState* s1 = swapped ? sa : sb;
            ContactShapePair* pair = nullptr;
            for (size_t k = 0; k < rec->stream.used && !pair; ++k)
                if (rec->stream.pairs[k].shapes[0] == s0->self && rec->stream.pairs[k].shapes[1] == s1->self)
                    pair = &rec->stream.pairs[k];
            if (!pair)
            {
                if (rec->stream.used == rec->stream.pairs.size())
                {
                    // Room for a full manifold's points at once: a record
                    // reused for another pair then seldom grows.
                    rec->stream.pairs.emplace_back();
                    rec->stream.pairs.back().patches.reserve(4);
                }
                pair = &rec->stream.pairs[rec->stream.used++];
                pair->shapes[0] = s0->self;
                pair->shapes[1] = s1->self;
                pair->flags = static_cast<NxU16>((s0->flags | s1->flags) & 0xFFFF);
                pair->patches.clear();
            }
            const bool pointForces =
                (flags & NX_NOTIFY_FORCES) && ((s0->flags | s1->flags) & NX_SF_POINT_CONTACT_FORCE);
            const NxReal force = step > 0 ? p.getAppliedImpulse() / step : 0;
            const NxVec3 normal = toNx(swapped ? -p.m_normalWorldOnB : p.m_normalWorldOnB);
            ContactPoint point;
            point.position = toNx(p.getPositionWorldOnB());
            point.separation = p.getDistance();
            point.force = pointForces ? force : 0;
            point.feature0 = static_cast<NxU32>(swapped ? p.m_index1 : p.m_index0);
            point.feature1 = static_cast<NxU32>(swapped ? p.m_index0 : p.m_index1);
            pair->patches.push_back(ContactPatch{normal, point});
            if (flags & NX_NOTIFY_FORCES)
                rec->sumNormalForce += normal * force;
        }
    }
}

void SceneState::forgetShape(ShapeState* shape)
{
    for (auto* set : {&triggerNow, &triggerBefore})
        for (auto it = set->begin(); it != set->end();)
            it = (it->first == shape || it->second == shape) ? set->erase(it) : std::next(it);
    // The actor's records of the step are not delivered.
    for (size_t i = 0; i < usedTouches; ++i)
        if (touches[i].a == shape->actor || touches[i].b == shape->actor)
            touches[i].stream.used = 0, touches[i].a = touches[i].b = nullptr;
}

void SceneState::forgetActor(ActorState* actor)
{
    for (ShapeState* s : actor->shapes)
        forgetShape(s);
    touchingNow.erase(actor);
    touchingBefore.erase(actor);
    kinematicTargets.erase(std::remove(kinematicTargets.begin(), kinematicTargets.end(), actor),
                           kinematicTargets.end());
    for (JointState* j : joints)
        if (j->actors[0] == actor || j->actors[1] == actor)
            j->detach();
}

} // namespace nxbt

using namespace nxbt;

bool NxScene::fetchResults(NxSimulationStatus, bool, NxU32* errorState)
{
    if (errorState)
        *errorState = 0;
    SceneState& s = *m_state;
    if (!s.resultsPending)
        return false;
    s.resultsPending = false;
    if (!s.stepped)
        return true;

    if (NxUserContactReport* report = s.desc.userContactReport)
    {
        // Taken out of the scene: a callback that releases an actor changes
        // the scene's records, not the ones being delivered.
        std::vector<SceneState::TouchRecord> touches;
        touches.swap(s.touches);
        const size_t used = s.usedTouches;
        s.usedTouches = 0;
        for (size_t i = 0; i < used; ++i)
        {
            const SceneState::TouchRecord& rec = touches[i];
            if (!rec.a)
                continue; // an actor of it was released
            const NxU32 flags = s.pairFlagsOf(rec.a->group, rec.b->group);
            NxU32 events = flags & NX_NOTIFY_ON_TOUCH;
            if (!rec.wasTouching)
                events |= flags & NX_NOTIFY_ON_START_TOUCH;
            if (!events)
                continue;
            NxContactPair pair;
            pair.actors[0] = rec.a->self;
            pair.actors[1] = rec.b->self;
            pair.stream = &rec.stream;
            pair.sumNormalForce = rec.sumNormalForce;
            report->onContactNotify(pair, events | (flags & NX_NOTIFY_FORCES));
        }
        // The pairs touching before and not now end (a callback may have
        // released an actor of one: the tables lose its pairs then).
        std::vector<std::pair<ActorState*, ActorState*>> ended;
        ended.swap(s.endedTouches); // the scene's storage, given back below
        ended.clear();
        s.touchingBefore.forEachUnmarked(
            [&](const ActorState* a, const ActorState* b)
            { ended.emplace_back(const_cast<ActorState*>(a), const_cast<ActorState*>(b)); });
        const ContactStream empty;
        for (const auto& [a, b] : ended)
        {
            if (!(s.pairFlagsOf(a->group, b->group) & NX_NOTIFY_ON_END_TOUCH))
                continue;
            NxContactPair pair;
            pair.actors[0] = a->self;
            pair.actors[1] = b->self;
            pair.stream = &empty;
            report->onContactNotify(pair, NX_NOTIFY_ON_END_TOUCH);
        }
        std::swap(s.touchingBefore, s.touchingNow);
        s.touchesCollected = false;
        if (s.touches.empty())
            s.touches.swap(touches); // keeps the records' storage
        if (s.endedTouches.empty())
            s.endedTouches.swap(ended);
    }
    else
    {
        std::swap(s.touchingBefore, s.touchingNow);
        s.touchesCollected = false;
    }

    {
        const auto now = s.triggerNow;
        const auto before = s.triggerBefore;
        s.triggerBefore = now;
        if (NxUserTriggerReport* report = s.desc.userTriggerReport)
        {
            for (const auto& [trigger, other] : now)
            {
                const NxTriggerFlag status =
                    before.count({trigger, other}) ? NX_TRIGGER_ON_STAY : NX_TRIGGER_ON_ENTER;
                if (trigger->flags & status)
                    report->onTrigger(*trigger->self, *other->self, status);
            }
            for (const auto& [trigger, other] : before)
                if (!now.count({trigger, other}) && (trigger->flags & NX_TRIGGER_ON_LEAVE))
                    report->onTrigger(*trigger->self, *other->self, NX_TRIGGER_ON_LEAVE);
        }
    }

    std::vector<JointState*> broken;
    for (JointState* j : s.joints)
        if (j->breakQueued)
        {
            j->breakQueued = false;
            broken.push_back(j);
        }
    if (NxUserNotify* notify = s.desc.userNotify)
        for (JointState* j : broken)
            if (notify->onJointBreak(j->breakImpulse, *j->self))
                releaseJoint(*j->self);
    return true;
}

NxContactStreamIterator::NxContactStreamIterator(NxConstContactStream stream) : m_stream(stream) {}

bool NxContactStreamIterator::goNextPair()
{
    if (!m_stream || m_pair + 1 >= static_cast<int>(m_stream->used))
        return false;
    ++m_pair;
    m_patch = m_point = -1;
    return true;
}

bool NxContactStreamIterator::goNextPatch()
{
    if (m_pair < 0 || m_patch + 1 >= static_cast<int>(m_stream->pairs[m_pair].patches.size()))
        return false;
    ++m_patch;
    m_point = -1;
    return true;
}

bool NxContactStreamIterator::goNextPoint()
{
    if (m_patch < 0 || m_point >= 0)
        return false;
    ++m_point;
    return true;
}

NxU32 NxContactStreamIterator::getNumPairs() const
{
    return m_stream ? static_cast<NxU32>(m_stream->used) : 0;
}
NxShape* NxContactStreamIterator::getShape(NxU32 i) const
{
    return m_stream->pairs[m_pair].shapes[i & 1];
}
NxU16 NxContactStreamIterator::getShapeFlags() const
{
    return m_stream->pairs[m_pair].flags;
}
NxU32 NxContactStreamIterator::getNumPatches() const
{
    return static_cast<NxU32>(m_stream->pairs[m_pair].patches.size());
}
NxU32 NxContactStreamIterator::getNumPatchesRemaining() const
{
    return getNumPatches() - static_cast<NxU32>(m_patch + 1);
}
const NxVec3& NxContactStreamIterator::getPatchNormal() const
{
    return m_stream->pairs[m_pair].patches[m_patch].normal;
}
NxU32 NxContactStreamIterator::getNumPoints() const
{
    return 1;
}
NxU32 NxContactStreamIterator::getNumPointsRemaining() const
{
    return getNumPoints() - static_cast<NxU32>(m_point + 1);
}
const NxVec3& NxContactStreamIterator::getPoint() const
{
    return m_stream->pairs[m_pair].patches[m_patch].point.position;
}
NxReal NxContactStreamIterator::getSeparation() const
{
    return m_stream->pairs[m_pair].patches[m_patch].point.separation;
}
NxU32 NxContactStreamIterator::getFeatureIndex0() const
{
    return m_stream->pairs[m_pair].patches[m_patch].point.feature0;
}
NxU32 NxContactStreamIterator::getFeatureIndex1() const
{
    return m_stream->pairs[m_pair].patches[m_patch].point.feature1;
}
NxReal NxContactStreamIterator::getPointNormalForce() const
{
    return m_stream->pairs[m_pair].patches[m_patch].point.force;
}
