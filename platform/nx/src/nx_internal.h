// Private state of the SDK layer's objects over Bullet. Each public SDK
// class holds a pointer to its state; the state owns the Bullet objects.
#pragma once

#include <btBulletDynamicsCommon.h>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "NxCooking.h"
#include "NxPhysics.h"
#include "actor_pairs.h"
#include "body_pool.h"

namespace nxbt
{

// Converters between the SDK's value types and Bullet's.
inline btVector3 toBt(const NxVec3& v)
{
    return btVector3(v.x, v.y, v.z);
}
inline NxVec3 toNx(const btVector3& v)
{
    return NxVec3(v.x(), v.y(), v.z());
}
inline btMatrix3x3 toBt(const NxMat33& m)
{
    return btMatrix3x3(m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0], m.m[2][1],
                       m.m[2][2]);
}
inline NxMat33 toNx(const btMatrix3x3& b)
{
    NxMat33 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = b[r][c];
    return m;
}
inline btTransform toBt(const NxMat34& p)
{
    return btTransform(toBt(p.M), toBt(p.t));
}
inline NxMat34 toNx(const btTransform& t)
{
    return NxMat34(toNx(t.getBasis()), toNx(t.getOrigin()));
}

// Mass properties of a closed, outward-wound triangle surface at density 1.
struct MassProps
{
    NxReal volume = 0;
    NxVec3 centre;
    NxMat33 inertia; // about the centre
};
MassProps ComputeMassProps(const std::vector<NxVec3>& vertices, const std::vector<NxU32>& triangles);

// CRC-32 (IEEE) used by the cooked formats.
NxU32 Crc32(const void* data, size_t size, NxU32 crc = 0);

struct SdkState;
struct SceneState;
struct ActorState;

struct ConvexMeshState
{
    NxConvexMesh* self = nullptr;
    SdkState* sdk = nullptr;
    std::vector<NxVec3> vertices;
    std::vector<NxU32> triangles;
    MassProps mass;
    // Collision hull: the hull shrunk by the margin, rounded back out by it.
    std::vector<btVector3> collisionPoints;
    btScalar margin = 0;
    // The hull's collision shape, shared by every shape made from the mesh
    // (one copy of the points for all of them keeps the narrow phase in
    // cache).
    std::unique_ptr<btConvexHullShape> hull;
    // The hull's faces as planes n.x = w (n outward, of unit length), for
    // exact ray casts against the hull's own surface.
    std::vector<btVector4> facePlanes;
    NxU32 references = 0;
};

struct TriangleMeshState
{
    NxTriangleMesh* self = nullptr;
    SdkState* sdk = nullptr;
    std::vector<NxVec3> vertices;
    std::vector<NxU32> triangles;
    std::vector<NxU16> materials; // empty: the shape's material
    NxReal convexEdgeThreshold = 0;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    std::unique_ptr<btBvhTriangleMeshShape> bvh;
    NxU32 references = 0;
};

struct HeightFieldState
{
    NxHeightField* self = nullptr;
    SdkState* sdk = nullptr;
    NxU32 rows = 0, columns = 0;
    std::vector<NxHeightFieldSample> samples;
    NxReal verticalExtent = 0;
    NxU32 references = 0;
};

// Triangles a mesh-like shape collides with, in the actor's shape frame.
struct ShapeTriangles
{
    std::vector<NxVec3> vertices;
    std::vector<int> triangles;
    std::vector<NxU16> materials; // one per triangle
    std::vector<NxU32> faceIds;   // the SDK's triangle index of each
    std::unique_ptr<btTriangleIndexVertexArray> array;
};

struct ShapeState
{
    NxShape* self = nullptr;
    ActorState* actor = nullptr;
    NxShapeType type = NX_SHAPE_SPHERE;
    int ordinal = 0; // position in the actor's shape list and compound
    // What the contact passes read, in the first cache line with the above.
    NxU32 flags = 0;
    NxCollisionGroup group = 0;
    NxMaterialIndex material = 0;
    NxGroupsMask mask = {0, 0, 0, 0};
    NxMat34 localPose;
    NxReal density = 1, mass = -1;
    std::string name;
    NxReal radius = 0;
    NxVec3 dimensions;
    ConvexMeshState* convex = nullptr;
    TriangleMeshState* mesh = nullptr;
    HeightFieldState* field = nullptr;
    NxReal heightScale = 1, rowScale = 1, columnScale = 1;
    std::unique_ptr<ShapeTriangles> fieldTriangles;
    // What the shape collides as: the mesh's shared shape (convex hulls,
    // triangle meshes) or ownCollision. Collision shapes do not name their
    // ShapeState: a contact's shape is found from its actor (see ShapeOf).
    btCollisionShape* collision = nullptr;
    std::unique_ptr<btCollisionShape> ownCollision;

    bool isTrigger() const { return (flags & NX_TRIGGER_ENABLE) != 0; }
    // Volume, centre and inertia (density 1) in the shape's own frame;
    // false for shapes without volume (meshes, height fields).
    bool massProps(MassProps& out) const;
    // Material of a contact or hit on the given triangle (0 for others).
    NxMaterialIndex materialOf(int triangle) const;
    NxU32 faceIdOf(int triangle) const;
    // The triangle's corners in the shape frame; false when not a mesh.
    bool triangleCorners(int triangle, NxVec3& a, NxVec3& b, NxVec3& c) const;
};

struct ActorState
{
    // What the contact passes of every step read comes first, in one
    // cache line: the flags, the group, the filter marks and the shapes.
    NxActor* self = nullptr;
    SceneState* scene = nullptr;
    bool dynamic = false;
    // Filtering: the broadphase decides an actor pair at once when both
    // actors' shapes filter alike (uniformFilter); pointPass marks an actor
    // whose contacts still need the per-point rules (shapes that filter
    // unlike, triggers, contact modification, no response).
    bool uniformFilter = true;
    bool pointPass = false;
    NxActorGroup group = 0;
    NxU32 bodyFlags = 0, actorFlags = 0;
    std::vector<ShapeState*> shapes;
    // Only an actor whose shapes are more than one, or whose one shape is
    // off the body frame, collides as a compound of them (declared before
    // the body, which it outlives).
    std::unique_ptr<btCompoundShape> compound;
    PooledBody body; // from the scene's pool
    // What the broadphase filter reads of an actor whose shapes filter
    // alike: their group and trigger mark, and their groups mask through
    // the scene's filter op for a pair's first actor and for its second;
    // none when the actor cannot collide at all. Made by refreshFilter.
    struct FilterKey
    {
        NxGroupsMask asFirst = {0, 0, 0, 0}, asSecond = {0, 0, 0, 0};
        NxCollisionGroup group = 0;
        bool trigger = false;
        bool none = true;
    } filterKey;
    std::vector<NxShape*> shapeList;
    NxMat34 massLocal; // centre-of-mass frame in the actor frame
    NxReal mass = 0;
    NxVec3 inertia;
    NxReal linearDamping = 0, angularDamping = 0;
    // Gives the body Bullet's damping coefficients for the scene's step
    // (see SceneState::dampingStep).
    void applyDamping();
    bool hasTarget = false;
    NxMat34 target;
    std::string name;

    bool kinematic() const { return dynamic && (bodyFlags & NX_BF_KINEMATIC); }
    // After a change of what decides the actor's collisions (shapes, their
    // groups, masks and flags, the actor's flags): finds uniformFilter and
    // pointPass again and has the broadphase filter the actor's pairs anew.
    void refreshFilter();
    // Marks the body for the contact rule's short way (see ApplyTabledRule):
    // its user index is the material of every contact on it when the actor
    // collides as one shape whose triangles carry no materials of their
    // own, else -1; its second user index is 1 when that shape is a
    // triangle mesh (a contact's feature is then Bullet's triangle index).
    // Made again whenever the shapes or their material change.
    void refreshContactMaterial();
    // Whether Bullet calls the contact callback for the body's points
    // (ContactAdded): when the short way does not serve the actor, or its
    // points need the per-point pass first, or it is kinematic (whose pairs
    // with static actors the solver never sees). A pair of two bodies
    // without it gets its rule in the solver (NxSolver).
    void refreshContactCallback();
    NxMat34 globalPose() const;
    // Places the Bullet body so that the actor frame is at pose.
    void placeBody(const NxMat34& pose, bool teleport);
    // Re-applies mass, inertia and flags to the Bullet body.
    void applyMassToBody();
    // A shape's frame in the body (centre-of-mass) frame.
    btTransform childTransform(const ShapeState& s) const;
    // Re-chooses what the body collides with (its one shape, or a compound
    // made anew) after the shapes, their poses or the mass frame changed.
    void rebuildChildren();
    // What the body collides with: the one shape when it sits at the body
    // frame, else a compound of the shapes.
    btCollisionShape* collisionShape();
};

struct MaterialState
{
    NxMaterial* self = nullptr;
    SceneState* scene = nullptr;
    NxMaterialIndex index = 0;
    NxMaterialDesc desc;
};

struct JointState
{
    NxJoint* self = nullptr;
    SceneState* scene = nullptr;
    NxJointType type = NX_JOINT_FIXED;
    ActorState* actors[2] = {nullptr, nullptr};
    std::unique_ptr<btTypedConstraint> constraint;
    btJointFeedback feedback;
    NxReal maxForce = NX_MAX_REAL, maxTorque = NX_MAX_REAL;
    NxJointState state = NX_JS_SIMULATING;
    bool breakQueued = false;
    NxReal breakImpulse = 0;
    void detach();
};

class NxWorld;

struct SceneState
{
    NxScene* self = nullptr;
    SdkState* sdk = nullptr;
    NxSceneDesc desc;
    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btBroadphaseInterface> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<NxWorld> world;
    BodyPool bodies; // the actors' rigid bodies (outlives them: actors go first)
    NxVec3 gravity;
    double accumulator = 0;
    // The step the bodies' Bullet damping is set for (0: none yet). The
    // SDK's damping scales a velocity by 1 - d * step each step, Bullet's
    // by (1 - d')^step: d' depends on the step, and is set again when the
    // step changes.
    btScalar dampingStep = 0;

    std::vector<ActorState*> actors;
    std::vector<NxActor*> actorList;
    // Bodies of actors made since the last step or cast, in the order the
    // world would hold them: they go into the world together (so that its
    // broadphase entries lie side by side) before the next step, cast, or
    // change to a body already in the world. Until then a change to one of
    // them needs nothing of the world; one taken out and put back (a filter
    // or mass change) moves as the world's arrays would move it.
    std::vector<ActorState*> pendingBodies;
    void addPendingBodies();
    void requeuePending(ActorState* a);        // as if taken out of the world and put back
    void dropPending(ActorState* a);           // as if taken out of the world
    std::vector<ActorState*> kinematicTargets; // given a target since the last step
    size_t pointPassActors = 0;                // actors with pointPass set
    std::vector<MaterialState*> materials;
    std::vector<JointState*> joints;

    std::vector<std::pair<NxU32, NxU32>> pairFlags; // key (g1 << 16 | g2), flags
    bool groupCollision[32][32];
    NxFilterOp ops[3] = {NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_AND};
    bool filterBool = false;
    NxGroupsMask constant0 = {0, 0, 0, 0}, constant1 = {0, 0, 0, 0};

    // Results of the last simulate, handed out by fetchResults: the
    // records of the actor pairs touching in the step (the first
    // usedTouches of touches), found by pair in touchingNow, with their
    // shape pairs and points in contactPairs and contactPoints; all kept
    // for their storage, so that a scene that has settled allocates
    // nothing a step. touchingBefore holds the pairs of the step before.
    struct TouchRecord
    {
        ActorState* a = nullptr; // in the order of the pair's first manifold
        ActorState* b = nullptr;
        NxActor* actors[2] = {nullptr, nullptr};
        NxVec3 sumNormalForce;
        NxU32 flags = 0;     // of the actors' groups, while pairFlagsVersion is collectedVersion
        NxU32 firstPair = 0; // its shape pairs, in contactPairs
        NxU32 pairCount = 0;
        NxU32 lastPair = 0;       // the latest made (its chain by ContactShapePair::previous)
        bool wasTouching = false; // the pair touched in the step before
    };
    std::vector<TouchRecord> touches;
    size_t usedTouches = 0;
    std::vector<ContactShapePair> contactPairs;
    std::vector<ContactPoint> contactPoints;
    // While a step's points are collected: whether a record's shape pairs,
    // or a shape pair's points, stopped lying together (then finishContacts
    // puts them together), and from then the shape pair of every point.
    bool contactsScattered = false;
    std::vector<NxU32> pointPairs;
    // The shape pair of an actor pair's record (made when new), and a new
    // point of a shape pair, to be filled in.
    NxU32 shapePairOf(NxU32 record, const ShapeState& s0, const ShapeState& s1);
    ContactPoint& addPoint(NxU32 pair);
    void scatterContacts();
    void finishContacts();
    std::vector<NxU32> pairPlaces, pointPlaces; // storage for finishContacts
    std::vector<ContactShapePair> pairScratch;
    std::vector<ContactPoint> pointScratch;
    // Moves whenever the actors' groups or the group pairs' flags change,
    // so that a record's flags stand while it has not moved since the
    // records were collected.
    NxU32 pairFlagsVersion = 0, collectedVersion = 0;
    // The records fetchResults is delivering (taken out of the scene), so
    // that a release inside a report drops the released actor's records:
    // a chain of the deliveries under way, the latest first (more than one
    // while a report steps and fetches).
    struct Delivery
    {
        std::vector<TouchRecord>* records = nullptr;
        size_t used = 0;
        Delivery* outer = nullptr;
    };
    Delivery* delivering = nullptr;
    std::vector<std::pair<ActorState*, ActorState*>> endedTouches; // storage for fetchResults

    ActorPairTable touchingNow, touchingBefore;
    bool touchesCollected = false; // a step's contacts collected since the last fetchResults
    std::set<std::pair<ShapeState*, ShapeState*>> triggerNow, triggerBefore;
    bool resultsPending = false;
    bool stepped = false;
    // Set by a step: the broadphase's bounds of the bodies are from before
    // they moved, until refreshMovedBounds.
    bool boundsStale = false;
    void refreshMovedBounds();
    NxReal lastStep = 0;

    NxU32 pairFlagsOf(NxActorGroup a, NxActorGroup b) const;
    bool shapesMayTouch(const ShapeState& a, const ShapeState& b) const;
    // Whether any shape of one may touch any shape of the other: the
    // broadphase's test of a new pair of bodies.
    bool actorsMayTouch(const ActorState& a, const ActorState& b) const;
    // After a change of the scene's filter rules: every actor's pairs.
    void refreshFilters();
    struct OverlapFilter final : btOverlapFilterCallback
    {
        const SceneState* scene = nullptr;
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
    } overlapFilter;
    bool filter(const NxGroupsMask& g0, const NxGroupsMask& g1) const;
    // The two halves of filter: a mask through the op of the pair's first
    // (side 0) or second shape, and the rule on the two results.
    NxGroupsMask filterSide(int side, const NxGroupsMask& g) const;
    bool filterSides(const NxGroupsMask& first, const NxGroupsMask& second) const;
    void prepareContacts(btScalar step); // before the solver: triggers, filters, modification
    void collectContacts(btScalar step); // after a step
    void forgetActor(ActorState* actor);
    void forgetShape(ShapeState* shape);
    void stepOnce(btScalar step, bool first);
    const MaterialState* material(NxMaterialIndex index) const;

    // Two materials as a contact combines them (the SDK's combine modes),
    // kept per pair of indices and made again after a material changes.
    struct CombinedMaterial
    {
        NxReal staticFriction = 0, dynamicFriction = 0, restitution = 0;
    };
    CombinedMaterial combined(NxMaterialIndex a, NxMaterialIndex b);
    // The table's entry for two known indices, or null (the table not made
    // yet, or an index not in it, negative ones too): the contact rule's
    // quick look-up.
    const CombinedMaterial* tabled(int a, int b) const
    {
        const size_t n = materials.size();
        return static_cast<size_t>(a) < n && static_cast<size_t>(b) < n && combinedMaterials.size() == n * n
                   ? &combinedMaterials[static_cast<size_t>(a) * n + static_cast<size_t>(b)]
                   : nullptr;
    }
    void materialsChanged() { combinedMaterials.clear(); }
    std::vector<CombinedMaterial> combinedMaterials; // [a * n + b], n materials; empty: to be made
};

// The dynamics world with the SDK's contact rules applied before solving.
class NxWorld : public btDiscreteDynamicsWorld
{
  public:
    NxWorld(SceneState& scene, btDispatcher* d, btBroadphaseInterface* b, btConstraintSolver* s,
            btCollisionConfiguration* c)
        : btDiscreteDynamicsWorld(d, b, s, c), m_scene(scene)
    {
    }
    void solveConstraints(btContactSolverInfo& info) override
    {
        m_scene.prepareContacts(info.m_timeStep);
        btDiscreteDynamicsWorld::solveConstraints(info);
    }

  private:
    SceneState& m_scene;
};

// Bodies carry no friction of their own (kFreshPoint): a point that Bullet
// made or refreshed without the contact callback has the combined friction
// NaN, and takes its materials here, before the solver reads it. Its
// velocities and poses are those the narrow phase saw, so the rule gives
// what the callback would.
constexpr btScalar kFreshPoint = std::numeric_limits<btScalar>::quiet_NaN();
inline bool IsFreshPoint(const btManifoldPoint& p)
{
    return p.m_combinedFriction != p.m_combinedFriction;
}

class NxSolver : public btSequentialImpulseConstraintSolver
{
  public:
    explicit NxSolver(SceneState& scene) : m_scene(scene) {}
    void convertContacts(btPersistentManifold** manifolds, int count,
                         const btContactSolverInfo& info) override;

  private:
    SceneState& m_scene;
};

struct SdkState
{
    NxPhysicsSDK* self = nullptr;
    NxUserAllocator* allocator = nullptr;
    NxUserOutputStream* output = nullptr;
    NxReal parameters[NX_PARAMS_NUM_VALUES] = {0, 0.025f};
    std::vector<SceneState*> scenes;
    std::vector<ConvexMeshState*> convexMeshes;
    std::vector<TriangleMeshState*> triangleMeshes;
    std::vector<HeightFieldState*> heightFields;

    // Reports through the user output stream (the log when there is none).
    void error(NxErrorCode code, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
};

// Objects: the public class with its state beside it.
template <class Face, class State> struct Object final : public Face
{
    State state;
    Object()
    {
        this->m_state = &state;
        state.self = this;
    }
};

// Reads and writes of the cooked formats (cooking.cpp).
bool ReadConvexMesh(const NxStream& stream, ConvexMeshState& out, const char*& why);
bool ReadTriangleMesh(const NxStream& stream, TriangleMeshState& out, const char*& why);
// Builds the Bullet collision hull of a convex mesh state.
void BuildCollisionHull(ConvexMeshState& mesh);
// Builds the BVH of a triangle mesh state.
void BuildTriangleBvh(TriangleMeshState& mesh);

// Installs the process-wide Bullet callbacks once.
void InstallCallbacks();

ShapeState* CreateShapeState(ActorState& actor, const NxShapeDesc& desc, const char*& why);
void DestroyShape(ShapeState* shape);

#define NX_ERROR(sdk, code, ...) (sdk)->error(code, __FILE__, __LINE__, __VA_ARGS__)

} // namespace nxbt
