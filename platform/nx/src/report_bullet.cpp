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

// A point that counts as a contact: closer than touching, or pushing.
static bool Touching(const btManifoldPoint& p)
{
    return !(p.getDistance() > 0 && p.getAppliedImpulse() <= 0);
}

inline ContactPoint& SceneState::addPoint(NxU32 pair)
{
    ContactShapePair& p = contactPairs[pair];
    if (!contactsScattered && p.firstPoint + p.pointCount != contactPoints.size())
        scatterContacts(); // another shape pair's points came between
    if (contactsScattered)
        pointPairs.push_back(pair);
    ++p.pointCount;
    return contactPoints.emplace_back();
}

// After a step: the touching points of every actor pair, grouped by shape
// pair, one patch per point, forces from the solver's impulses.
void SceneState::collectContacts(btScalar step)
{
    usedTouches = 0;
    contactPairs.clear();
    contactPoints.clear();
    pointPairs.clear();
    contactsScattered = false;
    collectedVersion = pairFlagsVersion;
    touchingNow.clear();
    // A second step before the results are fetched: the marks of the
    // first are not this step's.
    if (touchesCollected)
        touchingBefore.unmarkAll();
    touchesCollected = true;
    // The flags of the last two groups met: most pairs share their groups.
    NxActorGroup groups[2] = {0, 0};
    NxU32 groupFlags = pairFlagsOf(0, 0);
    const int manifolds = dispatcher->getNumManifolds();
    for (int i = 0; i < manifolds; ++i)
    {
        const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        // Its points first: a manifold without a touching point costs no
        // read of its bodies or actors.
        const int points = m->getNumContacts();
        int j = 0;
        while (j < points && !Touching(m->getContactPoint(j)))
            ++j;
        if (j == points)
            continue;
        auto* a = static_cast<ActorState*>(m->getBody0()->getUserPointer());
        auto* b = static_cast<ActorState*>(m->getBody1()->getUserPointer());
        if (!a || !b || !(Awake(m->getBody0()) || Awake(m->getBody1())))
            continue;
        if (a->group != groups[0] || b->group != groups[1])
        {
            groups[0] = a->group;
            groups[1] = b->group;
            groupFlags = pairFlagsOf(a->group, b->group);
        }
        const NxU32 flags = groupFlags;
        if (!(flags & (NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH | NX_NOTIFY_ON_END_TOUCH)))
            continue;
        NxU32 record = ActorPairTable::kNone;
        bool swapped = false;
        // The shape pair of the last point: a manifold's points mostly share one.
        const ShapeState* last[2] = {nullptr, nullptr};
        NxU32 pair = 0;
        bool pointForces = false;
        for (; j < points; ++j)
        {
            const btManifoldPoint& p = m->getContactPoint(j);
            if (!Touching(p))
                continue;
            ShapeState* sa = ShapeAt(a, p.m_partId0);
            ShapeState* sb = ShapeAt(b, p.m_partId1);
            if (!sa || !sb)
                continue;
            if (record == ActorPairTable::kNone)
            {
                record = touchingNow.findOrInsert(a, b, static_cast<uint32_t>(usedTouches));
                if (record == ActorPairTable::kNone)
                {
                    record = static_cast<NxU32>(usedTouches++);
                    if (record == touches.size())
                        touches.emplace_back();
                    TouchRecord& fresh = touches[record];
                    // The pairs of the step before that touch again are
                    // marked there: the unmarked ones end.
                    fresh.wasTouching = touchingBefore.mark(a, b);
                    fresh.a = a;
                    fresh.b = b;
                    fresh.actors[0] = a->self;
                    fresh.actors[1] = b->self;
                    fresh.flags = flags;
                    fresh.sumNormalForce.zero();
                    fresh.pairCount = 0;
                }
                swapped = touches[record].a != a;
            }
            const ShapeState* s0 = swapped ? sb : sa;
            const ShapeState* s1 = swapped ? sa : sb;
            if (s0 != last[0] || s1 != last[1])
            {
                last[0] = s0;
                last[1] = s1;
                pair = shapePairOf(record, *s0, *s1);
                pointForces =
                    (flags & NX_NOTIFY_FORCES) && ((s0->flags | s1->flags) & NX_SF_POINT_CONTACT_FORCE);
            }
            const NxReal force = step > 0 ? p.getAppliedImpulse() / step : 0;
            ContactPoint& point = addPoint(pair);
            point.normal = toNx(swapped ? -p.m_normalWorldOnB : p.m_normalWorldOnB);
            point.position = toNx(p.getPositionWorldOnB());
            point.separation = p.getDistance();
            point.force = pointForces ? force : 0;
            point.feature0 = static_cast<NxU32>(swapped ? p.m_index1 : p.m_index0);
            point.feature1 = static_cast<NxU32>(swapped ? p.m_index0 : p.m_index1);
            if (flags & NX_NOTIFY_FORCES)
                touches[record].sumNormalForce += point.normal * force;
        }
    }
    finishContacts();
}

NxU32 SceneState::shapePairOf(NxU32 record, const ShapeState& s0, const ShapeState& s1)
{
    TouchRecord& rec = touches[record];
    NxU32 at = rec.lastPair;
    for (NxU32 k = 0; k < rec.pairCount; ++k, at = contactPairs[at].previous)
        if (contactPairs[at].shapes[0] == s0.self && contactPairs[at].shapes[1] == s1.self)
            return at;
    const auto index = static_cast<NxU32>(contactPairs.size());
    if (rec.pairCount == 0)
        rec.firstPair = index;
    else if (rec.lastPair + 1 != index)
        scatterContacts(); // another record's shape pairs came between
    ContactShapePair& pair = contactPairs.emplace_back();
    pair.shapes[0] = s0.self;
    pair.shapes[1] = s1.self;
    pair.flags = static_cast<NxU16>((s0.flags | s1.flags) & 0xFFFF);
    pair.firstPoint = static_cast<NxU32>(contactPoints.size());
    pair.record = record;
    pair.previous = rec.lastPair;
    rec.lastPair = index;
    ++rec.pairCount;
    return index;
}

// Until now every record's shape pairs, and every shape pair's points, lie
// together: from here on each point's shape pair is written down.
void SceneState::scatterContacts()
{
    if (contactsScattered)
        return;
    contactsScattered = true;
    pointPairs.resize(contactPoints.size());
    for (size_t i = 0; i < contactPairs.size(); ++i)
        std::fill_n(pointPairs.begin() + contactPairs[i].firstPoint, contactPairs[i].pointCount,
                    static_cast<NxU32>(i));
}

// Puts scattered records together: shape pairs in the order of their
// records, each record's in the order they were made; points in the order
// of their shape pairs, each pair's in the order they were found.
void SceneState::finishContacts()
{
    if (!contactsScattered)
        return;
    NxU32 at = 0;
    for (size_t r = 0; r < usedTouches; ++r)
    {
        touches[r].firstPair = at;
        touches[r].lastPair = at; // from here the record's next place
        at += touches[r].pairCount;
    }
    pairPlaces.resize(contactPairs.size());
    pairScratch.resize(contactPairs.size());
    for (size_t i = 0; i < contactPairs.size(); ++i)
    {
        pairPlaces[i] = touches[contactPairs[i].record].lastPair++;
        pairScratch[pairPlaces[i]] = contactPairs[i];
    }
    pointPlaces.resize(pairScratch.size());
    at = 0;
    for (size_t i = 0; i < pairScratch.size(); ++i)
    {
        pairScratch[i].firstPoint = pointPlaces[i] = at;
        at += pairScratch[i].pointCount;
    }
    pointScratch.resize(contactPoints.size());
    for (size_t i = 0; i < contactPoints.size(); ++i)
        pointScratch[pointPlaces[pairPlaces[pointPairs[i]]]++] = contactPoints[i];
    contactPairs.swap(pairScratch);
    contactPoints.swap(pointScratch);
    contactsScattered = false;
}

void SceneState::forgetShape(ShapeState* shape)
{
    for (auto* set : {&triggerNow, &triggerBefore})
        for (auto it = set->begin(); it != set->end();)
            it = (it->first == shape || it->second == shape) ? set->erase(it) : std::next(it);
    // The actor's records of the step, and those being delivered, are not
    // delivered.
    const auto drop = [&](std::vector<TouchRecord>& records, size_t used)
    {
        for (size_t i = 0; i < used; ++i)
            if (records[i].a == shape->actor || records[i].b == shape->actor)
                records[i].a = records[i].b = nullptr;
    };
    drop(touches, usedTouches);
    for (const Delivery* d = delivering; d; d = d->outer)
        drop(*d->records, d->used);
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
        // Taken out of the scene: a step inside a report makes the scene's
        // records anew, not the ones being delivered; a release drops the
        // released actor's records from both.
        std::vector<SceneState::TouchRecord> touches;
        std::vector<ContactShapePair> pairs;
        std::vector<ContactPoint> points;
        touches.swap(s.touches);
        pairs.swap(s.contactPairs);
        points.swap(s.contactPoints);
        const size_t used = s.usedTouches;
        const NxU32 version = s.collectedVersion;
        s.usedTouches = 0;
        SceneState::Delivery delivery{&touches, used, s.delivering};
        s.delivering = &delivery;
        for (size_t i = 0; i < used; ++i)
        {
            const SceneState::TouchRecord& rec = touches[i];
            if (!rec.a)
                continue; // an actor of it was released
            const NxU32 flags =
                s.pairFlagsVersion == version ? rec.flags : s.pairFlagsOf(rec.a->group, rec.b->group);
            NxU32 events = flags & NX_NOTIFY_ON_TOUCH;
            if (!rec.wasTouching)
                events |= flags & NX_NOTIFY_ON_START_TOUCH;
            if (!events)
                continue;
            const ContactStream stream{pairs.data() + rec.firstPair, points.data(), rec.pairCount};
            NxContactPair pair;
            pair.actors[0] = rec.actors[0];
            pair.actors[1] = rec.actors[1];
            pair.stream = &stream;
            pair.sumNormalForce = rec.sumNormalForce;
            report->onContactNotify(pair, events | (flags & NX_NOTIFY_FORCES));
        }
        s.delivering = delivery.outer;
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
        if (s.contactPairs.empty())
            s.contactPairs.swap(pairs);
        if (s.contactPoints.empty())
            s.contactPoints.swap(points);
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
