// Scenes: creation, stepping, materials and filtering.
#include <algorithm>

#include "nx_internal.h"

namespace nxbt
{

// releaseScene casts an NxScene back to this type to reach its state and to delete it, so a scene
// has to be made as a SceneObject, as createScene does.
typedef Object<NxScene, SceneState> SceneObject;
typedef Object<NxMaterial, MaterialState> MaterialObject;

// Pairs the words of the two masks by position, bits0 with bits0 up to bits3 with bits3.
// NX_FILTEROP_SWAP_AND crosses the words, so it can't go through here.
template <class Op> static inline NxGroupsMask Each(const NxGroupsMask& a, const NxGroupsMask& b, Op op)
{
    return NxGroupsMask{op(a.bits0, b.bits0), op(a.bits1, b.bits1), op(a.bits2, b.bits2), op(a.bits3, b.bits3)};
}

// One decision of the op per mask (the broadphase asks for every new pair).
static NxGroupsMask Apply(NxFilterOp op, const NxGroupsMask& a, const NxGroupsMask& b)
{
    switch (op)
    {
    case NX_FILTEROP_AND:
        return Each(a, b, [](NxU32 x, NxU32 y) { return x & y; });
    case NX_FILTEROP_OR:
        return Each(a, b, [](NxU32 x, NxU32 y) { return x | y; });
    case NX_FILTEROP_XOR:
        return Each(a, b, [](NxU32 x, NxU32 y) { return x ^ y; });
    case NX_FILTEROP_NAND:
        return Each(a, b, [](NxU32 x, NxU32 y) { return ~(x & y); });
    case NX_FILTEROP_NOR:
        return Each(a, b, [](NxU32 x, NxU32 y) { return ~(x | y); });
    case NX_FILTEROP_NXOR:
        return Each(a, b, [](NxU32 x, NxU32 y) { return ~(x ^ y); });
    case NX_FILTEROP_SWAP_AND:
        // Each word with the word two places on.
        return NxGroupsMask{a.bits0 & b.bits2, a.bits1 & b.bits3, a.bits2 & b.bits0, a.bits3 & b.bits1};
    // An unknown op gives an empty mask. As the last op, that lets a pair through only when
    // filterBool is false.
    default:
        return NxGroupsMask{0, 0, 0, 0};
    }
}

// A side depends on one shape's mask and the scene's op and constant, not on the other shape. That
// is why actorsMayTouch can work from the sides kept in each actor's filter key.
NxGroupsMask SceneState::filterSide(int side, const NxGroupsMask& g) const
{
    return side == 0 ? Apply(ops[0], g, constant0) : Apply(ops[1], g, constant1);
}

bool SceneState::filterSides(const NxGroupsMask& first, const NxGroupsMask& second) const
{
    // With NX_FILTEROP_AND as the last op, sides whose bits0 are 0x6 and 0x3 give 0x2: a bit is
    // set, so the pair passes if filterBool is true. With filterBool false it passes only when all
    // four words come out zero.
    const NxGroupsMask r = Apply(ops[2], first, second);
    const bool any = (r.bits0 | r.bits1 | r.bits2 | r.bits3) != 0;
    return any == filterBool;
}

// The order of the arguments matters: g0 goes through ops[0] and constant0, g1 through ops[1] and
// constant1. When those differ, swapping the masks can change the answer.
bool SceneState::filter(const NxGroupsMask& g0, const NxGroupsMask& g1) const
{
    return filterSides(filterSide(0, g0), filterSide(1, g1));
}

bool SceneState::shapesMayTouch(const ShapeState& a, const ShapeState& b) const
{
    // The flags are joined with OR, so a disabling flag on either shape, or below on either actor,
    // is enough to refuse the pair.
    if ((a.flags | b.flags) & NX_SF_DISABLE_COLLISION)
        return false;
    if ((a.actor->actorFlags | b.actor->actorFlags) & NX_AF_DISABLE_COLLISION)
        return false;
    // Two triggers never meet, but a trigger and an ordinary shape go on to the group and mask
    // rules. Their points then reach prepareContacts, which turns them into trigger records.
    if (a.isTrigger() && b.isTrigger())
        return false;
    // The mask keeps the index inside the table of groups 0 to 31; a group of 33 would read row 1.
    if (!groupCollision[a.group & 31][b.group & 31])
        return false;
    return filter(a.mask, b.mask);
}

bool SceneState::actorsMayTouch(const ActorState& a, const ActorState& b) const
{
    // Shapes that filter alike: every shape pair is decided as the first.
    if (a.uniformFilter && b.uniformFilter)
    {
        // This has to give the same answer as shapesMayTouch for the shapes the keys stand for. A
        // rule added there needs its counterpart here, or actors with uniform filters will be
        // decided differently from the others.
        const ActorState::FilterKey& x = a.filterKey;
        const ActorState::FilterKey& y = b.filterKey;
        return !x.none && !y.none && !(x.trigger && y.trigger) &&
               groupCollision[x.group & 31][y.group & 31] && filterSides(x.asFirst, y.asSecond);
    }
    // One allowed shape pair lets the whole actor pair through; for actors with pointPass set,
    // prepareContacts later tests the shapes of each point. An actor without shapes touches
    // nothing on this path.
    for (const ShapeState* sa : a.shapes)
        for (const ShapeState* sb : b.shapes)
            if (shapesMayTouch(*sa, *sb))
                return true;
    return false;
}

bool SceneState::OverlapFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const
{
    // Bullet's own rule first (static bodies never pair with each other).
    if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
        !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
        return false;
    const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    const auto* a = static_cast<const ActorState*>(o0->getUserPointer());
    const auto* b = static_cast<const ActorState*>(o1->getUserPointer());
    // An object without an actor behind it is subject to Bullet's rule alone.
    return !a || !b || scene->actorsMayTouch(*a, *b);
}

void SceneState::refreshFilters()
{
    for (ActorState* a : actors)
        a->refreshFilter();
}

NxU32 SceneState::pairFlagsOf(NxActorGroup a, NxActorGroup b) const
{
    // The smaller group goes in the upper half, so both orders find one entry: groups 5 and 2,
    // either way round, give 0x20005. setActorGroupPairFlags must build its key the same way. A
    // pair that was never set has no flags, and collectContacts then skips its contacts.
    const NxU32 key = (static_cast<NxU32>(std::min(a, b)) << 16) | std::max(a, b);
    for (const auto& [k, flags] : pairFlags)
        if (k == key)
            return flags;
    return 0;
}

const MaterialState* SceneState::material(NxMaterialIndex index) const
{
    // An index out of range falls back to material 0, which createScene adds before it hands the
    // scene out, so the list is never empty here.
    return index < materials.size() ? materials[index] : materials[0];
}

static NxReal Combine(NxCombineMode mode, NxReal a, NxReal b)
{
    switch (mode)
    {
    case NX_CM_MIN:
        return std::min(a, b);
    case NX_CM_MULTIPLY:
        return a * b;
    case NX_CM_MAX:
        return std::max(a, b);
    // Any other mode takes the mean: 0.2 and 0.6 give 0.4.
    default:
        return (a + b) * 0.5f;
    }
}

static SceneState::CombinedMaterial CombineMaterials(const MaterialState& m0, const MaterialState& m1)
{
    // When the two materials ask for different modes, the one with the larger enum value wins, so
    // the result doesn't depend on which material comes first. One mode serves both static and
    // dynamic friction; restitution has its own.
    const NxCombineMode fm = std::max(m0.desc.frictionCombineMode, m1.desc.frictionCombineMode);
    const NxCombineMode rm = std::max(m0.desc.restitutionCombineMode, m1.desc.restitutionCombineMode);
    return {Combine(fm, m0.desc.staticFriction, m1.desc.staticFriction),
            Combine(fm, m0.desc.dynamicFriction, m1.desc.dynamicFriction),
            Combine(rm, m0.desc.restitution, m1.desc.restitution)};
}

SceneState::CombinedMaterial SceneState::combined(NxMaterialIndex a, NxMaterialIndex b)
{
    // Unknown indices take the default material, as material() does; a
    // scene of very many materials combines each pair as it comes.
    constexpr size_t kTabled = 64;
    const size_t n = materials.size();
    const size_t i = a < n ? a : 0, j = b < n ? b : 0;
    if (n > kTabled)
        return CombineMaterials(*materials[i], *materials[j]);
    // The size is the only test of whether the table is current. With 3 materials it holds 9
    // entries, and the pair (1, 2) sits at 1 * 3 + 2 = 5. A new value in an existing material
    // doesn't change the size, so the material setters must call materialsChanged.
    if (combinedMaterials.size() != n * n)
    {
        combinedMaterials.resize(n * n);
        for (size_t x = 0; x < n; ++x)
            for (size_t y = 0; y < n; ++y)
                combinedMaterials[x * n + y] = CombineMaterials(*materials[x], *materials[y]);
    }
    return combinedMaterials[i * n + j];
}

void SceneState::stepOnce(btScalar step, bool first)
{
    addPendingBodies();
    // Damping is applied again only when the step length differs from the last one used, so a run
    // of equal steps skips the loop over the actors.
    if (step != dampingStep)
    {
        dampingStep = step;
        for (ActorState* a : actors)
            a->applyDamping();
    }
    // simulate passes first only for the first substep of a call, so a kinematic target is used
    // once and not again in the substeps after it. The test inside drops listed actors whose
    // target is gone or which are no longer kinematic.
    if (first)
        for (ActorState* a : kinematicTargets)
            if (a->hasTarget && a->kinematic())
            {
                a->placeBody(a->target, false);
                a->hasTarget = false;
            }
    kinematicTargets.clear();
    for (JointState* j : joints)
        if (j->constraint)
        {
            // Bullet compares the threshold with an impulse, so the force limit is multiplied by
            // the step: 600 at a step of 0.01 breaks at 6. An unlimited joint needs SIMD_INFINITY
            // itself, because NX_MAX_REAL times a small step would be a lower, finite threshold.
            // Only one threshold exists per constraint, so the smaller of the two limits rules.
            const NxReal limit = std::min(j->maxForce, j->maxTorque);
            j->constraint->setBreakingImpulseThreshold(limit >= NX_MAX_REAL ? SIMD_INFINITY : limit * step);
        }
    // With zero substeps Bullet advances by exactly this step and does no splitting of its own;
    // simulate has already cut the time into steps.
    world->stepSimulation(step, 0);
    boundsStale = true;
    // This must follow the world's step, since the forces come from the impulses the solver left
    // in the points. It starts its records anew each time, so after several substeps fetchResults
    // reports the contacts of the last one.
    collectContacts(step);
    // Bullet disables a constraint that exceeds its threshold, and that is how a break is noticed.
    // The check for NX_JS_SIMULATING queues each break once; fetchResults clears breakQueued and
    // tells the user.
    for (JointState* j : joints)
        if (j->constraint && !j->constraint->isEnabled() && j->state == NX_JS_SIMULATING)
        {
            j->state = NX_JS_BROKEN;
            j->breakQueued = true;
            const btJointFeedback& f = j->feedback;
            // Bullet's feedback holds forces, so multiplying by the step turns the larger of body
            // A's force and torque back into an impulse.
            j->breakImpulse =
                std::max(f.m_appliedForceBodyA.length(), f.m_appliedTorqueBodyA.length()) * step;
        }
    lastStep = step;
    stepped = true;
}

// Per-point rule of every contact: the shapes of the point, its materials
// combined by the SDK's modes, and the triangle it touched.
//
// A contact's side is a chain of wrappers: the body at the root, then the
// compound child it came through (whose index is the shape's ordinal),
// then a mesh's triangle (whose index is the feature).
static const ShapeState* ShapeOf(const btCollisionObjectWrapper* w, int index, int& feature)
{
    feature = 0;
    const btCollisionObjectWrapper* root = w;
    while (root->m_parent)
        root = root->m_parent;
    const auto* actor = static_cast<const ActorState*>(root->getCollisionObject()->getUserPointer());
    if (!actor || actor->shapes.empty())
        return nullptr;
    const btCollisionObjectWrapper* shapeWrapper = root;
    size_t ordinal = 0;
    if (actor->compound && root->getCollisionShape() == actor->compound.get())
    {
        // The contact names the compound itself and no child, so there is no telling which shape
        // it was.
        if (w == root)
            return nullptr;
        shapeWrapper = w;
        // Climbs to the wrapper directly below the root, whose index is the compound child.
        // Stopping any earlier would read a triangle's index as a shape's ordinal.
        while (shapeWrapper->m_parent != root)
            shapeWrapper = shapeWrapper->m_parent;
        if (shapeWrapper->m_index < 0 || static_cast<size_t>(shapeWrapper->m_index) >= actor->shapes.size())
            return nullptr;
        ordinal = static_cast<size_t>(shapeWrapper->m_index);
    }
    // A wrapper below the shape's own means a triangle was hit. For triangle 17 of a mesh that is
    // child 2 of a compound, the ordinal is 2 and the feature 17. For a convex child, w is the
    // shape's own wrapper and the feature stays 0.
    if (shapeWrapper != w)
        feature = index;
    return actor->shapes[ordinal];
}

constexpr btScalar kStaticFrictionSpeed = 0.1f;

// The point's friction and restitution from its combined materials: static
// friction below kStaticFrictionSpeed of sliding, dynamic above.
__attribute__((always_inline)) static inline void ApplyMaterial(btManifoldPoint& cp,
                                                                const btCollisionObject* o0,
                                                                const btCollisionObject* o1,
                                                                const SceneState::CombinedMaterial& m)
{
    cp.m_combinedRestitution = m.restitution;
    // Equal frictions need no sliding speed, so the velocities are read only for materials that
    // tell the two apart. Beyond this both objects have to be rigid bodies, as upcast gives null
    // for other kinds.
    if (m.staticFriction == m.dynamicFriction)
    {
        cp.m_combinedFriction = m.staticFriction;
        return;
    }
    const btRigidBody* b0 = btRigidBody::upcast(o0);
    const btRigidBody* b1 = btRigidBody::upcast(o1);
    btVector3 relative =
        b0->getVelocityInLocalPoint(cp.getPositionWorldOnA() - b0->getCenterOfMassPosition()) -
        b1->getVelocityInLocalPoint(cp.getPositionWorldOnB() - b1->getCenterOfMassPosition());
    // Only motion along the surface counts as sliding. A relative velocity of (0.05, -3, 0) on a
    // normal of (0, 1, 0) leaves (0.05, 0, 0); its square, 0.0025, is below 0.01, so static
    // friction applies however fast the bodies approach.
    relative -= cp.m_normalWorldOnB * relative.dot(cp.m_normalWorldOnB);
    const bool sliding = relative.length2() > kStaticFrictionSpeed * kStaticFrictionSpeed;
    cp.m_combinedFriction = sliding ? m.dynamicFriction : m.staticFriction;
}

// The long way: the shapes of the point found through the wrappers, and
// the materials of the shapes (or of the triangles they touched).
__attribute__((noinline, cold)) static bool
ContactAddedThroughShapes(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int index0,
                          const btCollisionObjectWrapper* w1, int index1)
{
    int f0, f1;
    const ShapeState* s0 = ShapeOf(w0, index0, f0);
    const ShapeState* s1 = ShapeOf(w1, index1, f1);
    // From here on the point's part ids are shape ordinals, not Bullet's own part numbers. A side
    // without a shape gets -1, which ShapeAt answers with null, so collectContacts passes over the
    // point.
    cp.m_partId0 = s0 ? s0->ordinal : -1;
    cp.m_partId1 = s1 ? s1->ordinal : -1;
    cp.m_index0 = f0;
    cp.m_index1 = f1;
    if (!s0 || !s1)
        return false;
    ApplyMaterial(cp, w0->getCollisionObject(), w1->getCollisionObject(),
                  s0->actor->scene->combined(s0->materialOf(f0), s1->materialOf(f1)));
    return true;
}

// The ids of a point between two bodies of one shape each: the shape is
// ordinal 0 and a mesh's feature is the triangle Bullet names (index);
// other shapes have none.
static inline void SetOneShapeIds(btManifoldPoint& cp, bool features0, int index0, bool features1, int index1)
{
    cp.m_partId0 = cp.m_partId1 = 0;
    cp.m_index0 = features0 ? index0 : 0;
    cp.m_index1 = features1 ? index1 : 0;
}

// The short way: two bodies that each collide as one shape of one material
// (refreshContactMaterial) take their combined materials from the scene's
// table, which gives what the long way would. False when the table cannot
// serve the pair.
__attribute__((always_inline)) static inline bool ApplyTabledRule(const SceneState& scene, btManifoldPoint& cp,
                                                                  const btCollisionObject* o0, int index0,
                                                                  const btCollisionObject* o1, int index1)
{
    const int material0 = o0->getUserIndex();
    const int material1 = o1->getUserIndex();
    const SceneState::CombinedMaterial* m = scene.tabled(material0, material1);
    // Returning before anything is written leaves the point as Bullet made it, with its own
    // indices, for ContactAddedThroughShapes to work on.
    if (!m)
        return false;
    SetOneShapeIds(cp, o0->getUserIndex2() != 0, index0, o1->getUserIndex2() != 0, index1);
    ApplyMaterial(cp, o0, o1, *m);
    return true;
}

// The short way when the scene's table is not made yet (or the scene has
// too many materials for one): the materials combined as they come. An
// unknown material (a body the callback could not place) is the default.
__attribute__((noinline, cold)) static void ApplyCombinedRule(SceneState& scene, btManifoldPoint& cp,
                                                              const btCollisionObject* o0, int index0,
                                                              const btCollisionObject* o1, int index1)
{
    const int material0 = std::max(o0->getUserIndex(), 0);
    const int material1 = std::max(o1->getUserIndex(), 0);
    // The OR of two ints is negative as soon as one of them is, as in 3 | -1 = -1. The ids are
    // written only when both bodies have a material index; otherwise the point keeps the ids it
    // already has.
    if ((o0->getUserIndex() | o1->getUserIndex()) >= 0)
        SetOneShapeIds(cp, o0->getUserIndex2() != 0, index0, o1->getUserIndex2() != 0, index1);
    ApplyMaterial(cp, o0, o1,
                  scene.combined(static_cast<NxMaterialIndex>(material0), static_cast<NxMaterialIndex>(material1)));
}

// Called by Bullet's narrow phase for every point it adds or refreshes on a
// body that asked for it (refreshContactCallback), inside its collision
// loop, so the usual way is kept to a few cache lines of code.
static bool ContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                         const btCollisionObjectWrapper* w1, int, int index1)
{
    const btCollisionObject* o0 = w0->getCollisionObject();
    const btCollisionObject* o1 = w1->getCollisionObject();
    // The sign test comes first, so the user pointer is followed only when both bodies carry a
    // material index. When the table can't serve, the long way calls combined(), which builds it
    // for later points unless there are too many materials.
    if ((o0->getUserIndex() | o1->getUserIndex()) < 0 ||
        !ApplyTabledRule(*static_cast<const ActorState*>(o0->getUserPointer())->scene, cp, o0, index0, o1, index1))
        return ContactAddedThroughShapes(cp, w0, index0, w1, index1);
    return true;
}

} // namespace nxbt

// The points of pairs that Bullet did not call back for, made or refreshed
// by this step's narrow phase, get their rule here, each manifold just
// before the solver reads it.
void nxbt::NxSolver::convertContacts(btPersistentManifold** manifolds, int count, const btContactSolverInfo& info)
{
    for (int i = 0; i < count; ++i)
    {
        btPersistentManifold* m = manifolds[i];
        int j = m->getNumContacts() - 1;
        // Looks from the end for a fresh point, so a manifold without one goes straight to the
        // solver and its bodies' materials are not looked up.
        while (j >= 0 && !IsFreshPoint(m->getContactPoint(j)))
            --j;
        if (j >= 0)
        {
            // The manifold's two bodies, and so its materials, are the same
            // for all its points.
            const btCollisionObject* o0 = m->getBody0();
            const btCollisionObject* o1 = m->getBody1();
            const int material0 = o0->getUserIndex(), material1 = o1->getUserIndex();
            // combined() may resize the table and move its storage, but the loop reaches it only
            // when this pointer is null, so a pointer held here never outlives the storage. If the
            // table gets built on the way, the next manifold finds it.
            const SceneState::CombinedMaterial* combined = m_scene.tabled(material0, material1);
            const bool features0 = o0->getUserIndex2() != 0, features1 = o1->getUserIndex2() != 0;
            for (; j >= 0; --j)
            {
                btManifoldPoint& p = m->getContactPoint(j);
                // The search above vouches only for the point it stopped at; those before it may
                // be old and keep the rule they were given earlier.
                if (!IsFreshPoint(p))
                    continue;
                if (!combined)
                {
                    ApplyCombinedRule(m_scene, p, o0, p.m_index0, o1, p.m_index1);
                    continue;
                }
                SetOneShapeIds(p, features0, p.m_index0, features1, p.m_index1);
                ApplyMaterial(p, o0, o1, *combined);
            }
        }
        // Runs for every manifold, fresh points or not, and after the rules, because it reads each
        // point's friction and restitution.
        convertContact(m, info);
    }
}

namespace nxbt
{

void InstallCallbacks()
{
    // The hook is one global of Bullet's, shared by every scene, which is why ContactAdded finds
    // its scene through the body's actor.
    gContactAddedCallback = ContactAdded;
}

} // namespace nxbt

using namespace nxbt;

NxScene* NxPhysicsSDK::createScene(const NxSceneDesc& desc)
{
    // Written as !(x > 0) so that a NaN time step is refused too. With a maxIter of 0, fixed
    // stepping would never run a step.
    if (!desc.gravity.isFinite() || !(desc.maxTimestep > 0) || desc.maxIter == 0 ||
        (desc.timeStepMethod != NX_TIMESTEP_FIXED && desc.timeStepMethod != NX_TIMESTEP_VARIABLE))
    {
        NX_ERROR(m_state, NXE_INVALID_PARAMETER, "createScene: invalid descriptor");
        return nullptr;
    }
    auto* scene = new SceneObject;
    SceneState& s = scene->state;
    s.sdk = m_state;
    s.desc = desc;
    // Each Bullet object takes plain pointers to those made before it, so the order is fixed:
    // configuration, dispatcher, broadphase, solver, then the world over all of them.
    s.configuration = std::make_unique<btDefaultCollisionConfiguration>();
    s.dispatcher = std::make_unique<btCollisionDispatcher>(s.configuration.get());
    s.broadphase = std::make_unique<btDbvtBroadphase>();
    s.solver = std::make_unique<NxSolver>(s);
    s.world = std::make_unique<NxWorld>(s, s.dispatcher.get(), s.broadphase.get(), s.solver.get(),
                                        s.configuration.get());
    s.overlapFilter.scene = &s;
    // The pair cache keeps only this pointer, and the filter reads its scene on each query, so the
    // scene is set before any body can enter the world.
    s.world->getPairCache()->setOverlapFilterCallback(&s.overlapFilter);
    for (auto& row : s.groupCollision)
        for (bool& b : row)
            b = true;
    scene->setGravity(desc.gravity);
    // The default material takes index 0 before the user can create one; material() and combined()
    // fall back on it for unknown indices.
    auto* def = new MaterialObject;
    def->state.scene = &s;
    def->state.index = 0;
    s.materials.push_back(&def->state);
    m_state->scenes.push_back(&s);
    return scene;
}

void NxPhysicsSDK::releaseScene(NxScene& scene)
{
    SceneState* s = &static_cast<SceneObject&>(scene).state;
    // Joints go before the actors they refer to. Both loops take the last entry and count on its
    // release removing it from the list; otherwise they would not end.
    while (!s->joints.empty())
        scene.releaseJoint(*s->joints.back()->self);
    while (!s->actors.empty())
        scene.releaseActor(*s->actors.back()->self);
    for (MaterialState* m : s->materials)
        delete static_cast<MaterialObject*>(m->self);
    for (size_t i = 0; i < m_state->scenes.size(); ++i)
        if (m_state->scenes[i] == s)
        {
            m_state->scenes.erase(m_state->scenes.begin() + static_cast<long>(i));
            break;
        }
    delete static_cast<SceneObject*>(&scene);
}

NxPhysicsSDK& NxScene::getPhysicsSDK()
{
    return *m_state->sdk->self;
}

void NxScene::setGravity(const NxVec3& g)
{
    m_state->gravity = g;
    m_state->addPendingBodies();
    m_state->world->setGravity(toBt(g));
    // Bullet's world hands new gravity only to bodies that are awake, so sleeping ones get it
    // here. Actors with NX_BF_DISABLE_GRAVITY are left out.
    for (ActorState* a : m_state->actors)
        if (a->dynamic && !(a->bodyFlags & NX_BF_DISABLE_GRAVITY))
            a->body->setGravity(toBt(g));
}

void NxScene::getGravity(NxVec3& g) const
{
    g = m_state->gravity;
}

void NxScene::simulate(NxReal elapsedTime)
{
    SceneState& s = *m_state;
    // A refused time changes nothing: results still pending from an earlier call stay pending.
    if (!std::isfinite(elapsedTime) || elapsedTime < 0)
        return NX_ERROR(s.sdk, NXE_INVALID_PARAMETER, "simulate: elapsed time %g refused", elapsedTime);
    // Trigger overlaps are cleared once per call, not per substep, so those of all its substeps
    // add up.
    s.triggerNow.clear();
    s.usedTouches = 0;
    // If no step follows, fetchResults sees this, returns true without any report and leaves the
    // touching pairs of the last step for the next comparison.
    s.stepped = false;
    if (s.desc.timeStepMethod == NX_TIMESTEP_VARIABLE)
    {
        if (elapsedTime > 0)
            s.stepOnce(elapsedTime, true);
    }
    else
    {
        s.accumulator += elapsedTime;
        const double step = s.desc.maxTimestep;
        NxU32 n = 0;
        // Time short of a full step is carried to the next call: with a step of 0.25, an elapsed
        // 0.625 runs two steps and keeps 0.125.
        while (s.accumulator >= step && n < s.desc.maxIter)
        {
            s.stepOnce(static_cast<btScalar>(step), n == 0);
            s.accumulator -= step;
            ++n;
        }
        // When maxIter is used up and a whole step still remains, the backlog is dropped so that
        // it can't grow from call to call. With a step of 0.25 and a maxIter of 2, an elapsed 1.0
        // runs two steps and discards 0.5.
        if (n == s.desc.maxIter && s.accumulator >= step)
            s.accumulator = 0;
    }
    s.resultsPending = true;
}

bool NxScene::flushStream()
{
    // Nothing is left to flush, as simulate does its steps before it returns.
    return true;
}

bool NxScene::checkResults(NxSimulationStatus, bool)
{
    return m_state->resultsPending;
}

NxMaterial* NxScene::createMaterial(const NxMaterialDesc& desc)
{
    if (!desc.isValid() || m_state->materials.size() >= 0xFFFF)
    {
        NX_ERROR(m_state->sdk, NXE_INVALID_PARAMETER, "createMaterial: invalid descriptor");
        return nullptr;
    }
    auto* m = new MaterialObject;
    m->state.scene = m_state;
    // The index is the material's place in the list, so entries must not be moved or removed while
    // shapes and bodies refer to them by index.
    m->state.index = static_cast<NxMaterialIndex>(m_state->materials.size());
    m->state.desc = desc;
    m_state->materials.push_back(&m->state);
    m_state->materialsChanged();
    return m;
}

NxMaterial* NxScene::getMaterialFromIndex(NxMaterialIndex index)
{
    // An unknown index gives the default material, not null.
    return const_cast<MaterialState*>(m_state->material(index))->self;
}

NxU32 NxScene::getNbMaterials() const
{
    return static_cast<NxU32>(m_state->materials.size());
}

void NxScene::setUserNotify(NxUserNotify* callback)
{
    m_state->desc.userNotify = callback;
}
NxUserNotify* NxScene::getUserNotify() const
{
    return m_state->desc.userNotify;
}
void NxScene::setUserContactReport(NxUserContactReport* callback)
{
    m_state->desc.userContactReport = callback;
}
void NxScene::setUserTriggerReport(NxUserTriggerReport* callback)
{
    m_state->desc.userTriggerReport = callback;
}
void NxScene::setUserContactModify(NxUserContactModify* callback)
{
    // Called during the step from prepareContacts, for points where either actor has
    // NX_AF_CONTACT_MODIFICATION; a false answer removes the point.
    m_state->desc.userContactModify = callback;
}

void NxScene::setActorGroupPairFlags(NxActorGroup a, NxActorGroup b, NxU32 flags)
{
    const NxU32 key = (static_cast<NxU32>(std::min(a, b)) << 16) | std::max(a, b);
    // Tells fetchResults that the flags kept in the records may be out of date, so it looks them
    // up again. Pairs without any touch flag at the step were not recorded, so flags given to them
    // now show from the next step on.
    ++m_state->pairFlagsVersion;
    for (auto& [k, f] : m_state->pairFlags)
        if (k == key)
        {
            f = flags;
            return;
        }
    m_state->pairFlags.emplace_back(key, flags);
}

NxU32 NxScene::getActorGroupPairFlags(NxActorGroup a, NxActorGroup b) const
{
    return m_state->pairFlagsOf(a, b);
}

void NxScene::setGroupCollisionFlag(NxCollisionGroup a, NxCollisionGroup b, bool enable)
{
    if (a > 31 || b > 31)
        return NX_ERROR(m_state->sdk, NXE_INVALID_PARAMETER, "setGroupCollisionFlag: groups are 0..31");
    // Both halves of the table are written, because shapesMayTouch reads only the entry in the
    // order it is given the shapes.
    m_state->groupCollision[a][b] = m_state->groupCollision[b][a] = enable;
    m_state->refreshFilters();
}

bool NxScene::getGroupCollisionFlag(NxCollisionGroup a, NxCollisionGroup b) const
{
    // Groups beyond 31 answer false, without an error.
    return a <= 31 && b <= 31 && m_state->groupCollision[a][b];
}

void NxScene::setFilterOps(NxFilterOp op0, NxFilterOp op1, NxFilterOp op2)
{
    m_state->ops[0] = op0;
    m_state->ops[1] = op1;
    m_state->ops[2] = op2;
    // The filter keys hold masks that have already been through the ops and constants, so they
    // have to be made again after a change.
    m_state->refreshFilters();
}
void NxScene::setFilterBool(bool flag)
{
    m_state->filterBool = flag;
    m_state->refreshFilters();
}
void NxScene::setFilterConstant0(const NxGroupsMask& mask)
{
    m_state->constant0 = mask;
    m_state->refreshFilters();
}
void NxScene::setFilterConstant1(const NxGroupsMask& mask)
{
    m_state->constant1 = mask;
    m_state->refreshFilters();
}
bool NxScene::filterGroupsMasks(const NxGroupsMask& g0, const NxGroupsMask& g1) const
{
    // Tests the masks alone; collision groups and disabling flags play no part in this answer.
    return m_state->filter(g0, g1);
}

NxMaterialIndex NxMaterial::getMaterialIndex() const
{
    return m_state->index;
}
void NxMaterial::setDynamicFriction(NxReal v)
{
    // Called before the new value is stored, which works as long as materialsChanged doesn't
    // combine anything itself: combined() does that later, when a contact needs it.
    m_state->scene->materialsChanged();
    m_state->desc.dynamicFriction = v;
}
NxReal NxMaterial::getDynamicFriction() const
{
    return m_state->desc.dynamicFriction;
}
void NxMaterial::setStaticFriction(NxReal v)
{
    m_state->scene->materialsChanged();
    m_state->desc.staticFriction = v;
}
NxReal NxMaterial::getStaticFriction() const
{
    return m_state->desc.staticFriction;
}
void NxMaterial::setRestitution(NxReal v)
{
    m_state->scene->materialsChanged();
    m_state->desc.restitution = v;
}
NxReal NxMaterial::getRestitution() const
{
    return m_state->desc.restitution;
}
void NxMaterial::setFrictionCombineMode(NxCombineMode m)
{
    m_state->scene->materialsChanged();
    // The mode is only a bid: CombineMaterials uses the larger of the two materials' modes, so the
    // other material can override it.
    m_state->desc.frictionCombineMode = m;
}
NxCombineMode NxMaterial::getFrictionCombineMode() const
{
    return m_state->desc.frictionCombineMode;
}
void NxMaterial::setRestitutionCombineMode(NxCombineMode m)
{
    m_state->scene->materialsChanged();
    m_state->desc.restitutionCombineMode = m;
}
NxCombineMode NxMaterial::getRestitutionCombineMode() const
{
    return m_state->desc.restitutionCombineMode;
}
NxScene& NxMaterial::getScene() const
{
    return *m_state->scene->self;
}
