// Ray casts of a scene. The broadphase gives the actors whose bounds the
// ray crosses; their shapes are cast one by one. Spheres, boxes and convex
// meshes are cast exactly against their own surfaces (Bullet's convex cast
// stops up to a margin short of them and misses a surface the ray starts
// that close to); triangle meshes and height fields through Bullet's
// triangle cast, which is exact.
#include <cmath>

#include "nx_internal.h"

namespace nxbt
{

namespace
{
// Where a ray o + t u (u of unit length, 0 <= t <= reach) first enters a
// solid, in the solid's frame: its distance and the outward normal there.
// A ray that starts inside the solid enters nothing.
struct SEntry
{
    btScalar distance = 0;
    btVector3 normal;
};

// The solid inside every plane n.x <= w (n of unit length: xyz, w).
bool EnterPlanes(const btVector4* planes, size_t count, const btVector3& o, const btVector3& u,
                 btScalar reach, SEntry& entry)
{
    btScalar enter = -SIMD_INFINITY, leave = reach;
    for (size_t i = 0; i < count; ++i)
    {
        const btVector3 n(planes[i].x(), planes[i].y(), planes[i].z());
        const btScalar outside = n.dot(o) - planes[i].w(); // > 0: o is outside this plane
        const btScalar along = n.dot(u);
        if (along == 0)
        {
            if (outside > 0)
                return false;
            continue;
        }
        const btScalar t = -outside / along;
        if (along < 0)
        {
            if (t > enter)
            {
                enter = t;
                entry.normal = n;
            }
        }
        else if (t < leave)
            leave = t;
        if (enter > leave)
            return false;
    }
    if (enter < 0) // o is inside (or there is no entering plane)
        return false;
    entry.distance = enter;
    return true;
}

bool EnterSphere(btScalar radius, const btVector3& o, const btVector3& u, btScalar reach, SEntry& entry)
{
    if (o.length2() < radius * radius)
        return false;
    // From the point of the line closest to the centre, which keeps the
    // precision of a small sphere seen from afar.
    const btScalar along = -o.dot(u);
    const btVector3 closest = o + u * along;
    const btScalar half2 = radius * radius - closest.length2();
    if (half2 < 0)
        return false;
    const btScalar t = along - std::sqrt(half2);
    if (t < 0 || t > reach)
        return false;
    entry.distance = t;
    entry.normal = (o + u * t).normalized();
    return true;
}

// The exact cast of a shape with a solid of its own, in the shape's frame;
// false when the shape has none (meshes and height fields).
bool ExactCast(const ShapeState& s, const btVector3& o, const btVector3& u, btScalar reach, bool& hit,
               SEntry& entry)
{
    switch (s.type)
    {
    case NX_SHAPE_SPHERE:
        hit = EnterSphere(s.radius, o, u, reach, entry);
        return true;
    case NX_SHAPE_BOX:
    {
        const btVector4 planes[6] = {
            btVector4(1, 0, 0, s.dimensions.x), btVector4(-1, 0, 0, s.dimensions.x),
            btVector4(0, 1, 0, s.dimensions.y), btVector4(0, -1, 0, s.dimensions.y),
            btVector4(0, 0, 1, s.dimensions.z), btVector4(0, 0, -1, s.dimensions.z),
        };
        hit = EnterPlanes(planes, 6, o, u, reach, entry);
        return true;
    }
    case NX_SHAPE_CONVEX:
        if (s.convex->facePlanes.empty())
            return false;
        hit = EnterPlanes(s.convex->facePlanes.data(), s.convex->facePlanes.size(), o, u, reach, entry);
        return true;
    default:
        return false;
    }
}

// Keeps the closest hit of a Bullet single-shape cast and its triangle.
struct SClosestTriangle : btCollisionWorld::RayResultCallback
{
    btVector3 normal;
    int triangle = -1;
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override
    {
        (void)normalInWorldSpace; // single-shape casts report world normals
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        normal = r.m_hitNormalLocal;
        triangle = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        return r.m_hitFraction;
    }
};

// One ray's walk over the actors the broadphase finds along it.
struct SRayWalk final : btBroadphaseRayCallback
{
    const SceneState* scene = nullptr;
    btVector3 from, unit; // world frame; unit of unit length
    NxShapesType shapeType = NX_ALL_SHAPES;
    NxU32 groups = 0;
    const NxGroupsMask* groupsMask = nullptr;

    ShapeState* best = nullptr;
    btScalar bestDistance = 0; // metres; at first the ray's reach
    btVector3 bestNormal{0, 1, 0};
    int bestTriangle = -1;
    btTransform bestChild = btTransform::getIdentity();

    SRayWalk(const btVector3& rayFrom, const btVector3& rayUnit, btScalar reach)
        : from(rayFrom), unit(rayUnit), bestDistance(reach)
    {
        for (int i = 0; i < 3; ++i)
        {
            m_rayDirectionInverse[i] = unit[i] == 0 ? btScalar(BT_LARGE_FLOAT) : 1 / unit[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0;
        }
        m_lambda_max = reach;
    }

    bool process(const btBroadphaseProxy* proxy) override
    {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (const auto* a = static_cast<const ActorState*>(object->getUserPointer()))
            visit(*a);
        return true;
    }

    void visit(const ActorState& a)
    {
        if (!(shapeType & (a.dynamic ? NX_DYNAMIC_SHAPES : NX_STATIC_SHAPES)))
            return;
        for (ShapeState* s : a.shapes)
        {
            if ((s->flags & NX_SF_DISABLE_RAYCASTING) || !(groups & (1u << (s->group & 31))))
                continue;
            if (groupsMask && !scene->filter(s->mask, *groupsMask))
                continue;
            const btTransform child = a.body->getWorldTransform() * a.childTransform(*s);
            bool hit = false;
            SEntry entry;
            if (ExactCast(*s, child.invXform(from), unit * child.getBasis(), bestDistance, hit, entry))
            {
                if (hit)
                    keep(s, entry.distance, child.getBasis() * entry.normal, -1, child);
                continue;
            }
            // No further than the far corner of the actor's bounds: the
            // triangle cast's fraction keeps its precision.
            btVector3 lo, hi;
            a.body->getAabb(lo, hi);
            const btScalar reach =
                std::min(bestDistance, (hi - lo).length() + (from - (lo + hi) * 0.5f).length() + 1);
            const btTransform fromT(btMatrix3x3::getIdentity(), from);
            const btTransform toT(btMatrix3x3::getIdentity(), from + unit * reach);
            SClosestTriangle cb;
            btCollisionWorld::rayTestSingle(fromT, toT, a.body.get(), s->collision, child, cb);
            if (cb.hasHit())
                keep(s, cb.m_closestHitFraction * reach, cb.normal, cb.triangle, child);
        }
    }

    void keep(ShapeState* s, btScalar distance, const btVector3& normal, int triangle,
              const btTransform& child)
    {
        if (distance > bestDistance)
            return;
        best = s;
        bestDistance = distance;
        bestNormal = normal;
        bestTriangle = triangle;
        bestChild = child;
    }
};
} // namespace

void SceneState::refreshMovedBounds()
{
    if (!boundsStale)
        return;
    // The broadphase holds the bounds of the step's collision pass, from
    // before the bodies moved. Every body's are made anew (a body that went
    // to sleep in the step moved in it too); for one that did not move the
    // broadphase keeps its tree as it is.
    for (ActorState* a : actors)
        if (a->dynamic)
            world->updateSingleAabb(a->body.get());
    boundsStale = false;
}

} // namespace nxbt

using namespace nxbt;

NxShape* NxScene::raycastClosestShape(const NxRay& ray, NxShapesType shapeType, NxRaycastHit& hit,
                                      NxU32 groups, NxReal maxDist, NxU32 hintFlags,
                                      const NxGroupsMask* groupsMask, NxShape** cache) const
{
    (void)cache;
    if (!ray.orig.isFinite() || !ray.dir.isFinite() || !(maxDist > 0))
        return nullptr;
    const NxReal dirLength = ray.dir.magnitude();
    if (!(dirLength > 0))
        return nullptr;
    m_state->addPendingBodies();
    m_state->refreshMovedBounds();
    const btVector3 from = toBt(ray.orig);
    const btVector3 unit = toBt(ray.dir) / dirLength;
    // No further than the far corner of everything in the scene.
    btVector3 lo, hi;
    m_state->broadphase->getBroadphaseAabb(lo, hi);
    const btScalar reach = std::min<btScalar>(static_cast<btScalar>(maxDist) * dirLength,
                                              (hi - lo).length() + (from - (lo + hi) * 0.5f).length() + 1);
    SRayWalk walk(from, unit, reach);
    walk.scene = m_state;
    walk.shapeType = shapeType;
    walk.groups = groups;
    walk.groupsMask = groupsMask;
    m_state->broadphase->rayTest(from, from + unit * reach, walk);
    ShapeState* best = walk.best;
    if (!best)
        return nullptr;
    const NxReal distance = walk.bestDistance / dirLength;
    hit.shape = best->self;
    hit.distance = distance;
    hit.worldImpact = ray.orig + ray.dir * distance;
    hit.worldNormal = toNx(walk.bestNormal.normalized());
    NxVec3 a, b, c;
    if ((hintFlags & NX_RAYCAST_FACE_NORMAL) && best->triangleCorners(walk.bestTriangle, a, b, c))
    {
        const btTransform& child = walk.bestChild;
        const btVector3 wa = child * toBt(a), wb = child * toBt(b), wc = child * toBt(c);
        hit.worldNormal = toNx((wb - wa).cross(wc - wa).normalized());
    }
    hit.faceID = best->faceIdOf(walk.bestTriangle);
    hit.internalFaceID = hit.faceID;
    hit.materialIndex = best->materialOf(walk.bestTriangle);
    hit.u = hit.v = 0;
    hit.flags =
        hintFlags & (NX_RAYCAST_SHAPE | NX_RAYCAST_IMPACT | NX_RAYCAST_NORMAL | NX_RAYCAST_FACE_INDEX |
                     NX_RAYCAST_DISTANCE | NX_RAYCAST_FACE_NORMAL | NX_RAYCAST_MATERIAL);
    return best->self;
}
