// The one implementation of CBasePhysicsModel: an SDK actor with its owner,
// its contact stack of the last step, trigger callback, water hulls and the
// deferred-release request. The world (CPhysics) creates, steps and frees
// every model; it reaches the fields below directly.
#pragma once

#include "CBasePhysicsModel.h"
#include "CPhysics.h"

class IEntityGeometry;

// One part of brush geometry as the cooking reads it (the layout the
// renderer's IEntityGeometry hands over): positions, three 16-bit indices
// and one 16-bit surface id per triangle, the part's own surface id.
struct BrushPart
{
    const xVec3* points;
    const unsigned short* indices;
    const unsigned short* triangleSurfaces;
    int vertexCount;
    int triangleCount;
    int surfaceId;
};

// Water hulls (one per actor shape, built once at creation).
struct HullVertex
{
    xVec3 local;
    xVec3 world;
};

struct HullEdge
{
    HullVertex* a;
    HullVertex* b;
    float t; // cut fraction, or 2.0 (dry) / -2.0 (wet)
};

struct HullTetrahedron
{
    HullEdge* edges[6]; // AB, BC, CA, AM, BM, CM
    float fraction;
    float volume;
    xVec3 centroid;      // world, of the submerged part
    xVec3 localCentroid; // (A + B + C + M) / 4
};

struct Hull
{
    HullVertex* vertices;
    int vertexCount;
    HullEdge* edges;
    int edgeCount;
    HullTetrahedron* tetrahedra;
    int tetrahedronCount;
    float volume;
    xVec3 centre;
    float radius;
    xVec3 submergedCentroid;
    float submergedVolume;
    bool dry;
};

class ENGINE_API CPhysicsModel : public CBasePhysicsModel
{
  public:
    static constexpr int MaxContacts = 10;
    static constexpr int NameLength = 260;

    CPhysicsModel();
    ~CPhysicsModel() override;

    void Release() override
    {
        m_bReleaseRequested = true;
        if (CPhysics* world = CPhysics::GetCurrent())
            world->RequestRelease();
    }
    CBaseEntity* GetEntity() override { return m_pOwner; }
    void AddSphereShape(float radius, xVec3* localPosition, int group, const int* groupsMask,
                        const char* surfaceName) override;
    void SetPosition(xVec3* position) override;
    void SetOrientation(const float* rotation) override;
    void MovePosition(xVec3* position) override;
    void MoveOrientation(const float* rotation) override;
    void SetLinearVelocity(xVec3* velocity) override;
    void SetAngularVelocity(xVec3* velocity) override;
    void SetAngularDamping(float damping) override;
    void SetCollisionGroup(int group) override;
    void SetGroupsMask(const int* mask) override;
    void SetBuoyancy(float value) override;
    void SetKinematic(bool kinematic) override;
    void EnableContactReports(bool enable) override;
    void SetTriggerCallback(IPhysicsTriggerCallback* callback) override { m_pTriggerCallback = callback; }
    void AddForce(xVec3* force) override;
    void AddForceAtPosition(xVec3* force, xVec3* worldPosition) override;
    void AddTorque(xVec3* torque) override;
    xVec3* GetLinearVelocity(xVec3* out) override;
    xVec3* GetAngularVelocity(xVec3* out) override;
    xVec3* GetCenterOfMass(xVec3* out) override;
    xMat34* GetTransform(xMat34* out) override;
    float GetMass() override;
    bool PopContact(PhysicsContact* out) override;
    NxActor* GetActor() override { return m_pActor; }
    bool IsSleeping() override;

    virtual bool CreateFromFile(CBaseEntity* owner, char* name, bool isStatic, xMat34* pose, bool flag);
    // Brush geometry: the convex parts of the engine's entity geometry,
    // cooked by CreateFromParts. False for any other geometry or one
    // without parts (the world then makes a fallback sphere).
    virtual bool CreateFromGeometry(CBaseEntity* owner, IEntityGeometry* geometry, bool dynamic);
    // Static: one triangle mesh per part, materials per triangle. Dynamic:
    // one convex hull per part (from its triangles, else from its points)
    // with the part's surface, the actor's density the mean of the parts'
    // surface densities (failed parts counted). False when the SDK refuses
    // the actor.
    bool CreateFromParts(CBaseEntity* owner, const BrushPart* parts, int partCount, int geometryId,
                         bool dynamic);

    // A sphere of radius 0.1 at the origin with the surface "tooltexture";
    // false when the SDK refuses the actor.
    bool CreateFallbackSphere(CBaseEntity* owner, bool isStatic);
    // Wraps an actor made elsewhere.
    void Wrap(CBaseEntity* owner, NxActor* actor);
    // Releases the actor through the current world's scene and frees the
    // hulls; the world deletes the model after it.
    void ReleaseActor();
    // Full stack: the tenth entry is replaced by each newer contact. The
    // stack holds the contacts of the world's current step: the first
    // contact of a newer step empties it first.
    void PushContact(const PhysicsContact& contact)
    {
        const unsigned step = ContactStep();
        if (m_nContactStep != step)
        {
            m_nContactStep = step;
            m_nContactTop = -1;
        }
        if (m_nContactTop == MaxContacts - 1)
            m_nContactTop = MaxContacts - 2;
        m_Contacts[++m_nContactTop] = contact;
    }

    void BuildHulls();
    void ClipHulls(float waterHeight);
    void ApplyWaterForces();
    void FreeHulls();

    // The current world's step (0 without a world).
    static unsigned ContactStep()
    {
        const CPhysics* world = CPhysics::GetCurrent();
        return world ? world->getContactStep() : 0;
    }
    int m_nContactTop;
    unsigned m_nContactStep; // the step of the stack's contacts
    bool m_bCollectContacts; // beside the stack's top: a report reads both
    PhysicsContact m_Contacts[MaxContacts];
    bool m_bStatic;
    Hull* m_pHulls;
    int m_nHulls;
    xMat34 m_CachedPose;
    float* m_pWaterLevel;
    NxActor* m_pActor;
    bool m_bInWater;
    float m_fHullVolumeSum;
    float m_fBuoyancyDivisor;
    char m_szName[NameLength];
    CBaseEntity* m_pOwner;
    bool m_bReleaseRequested;
    IPhysicsTriggerCallback* m_pTriggerCallback;
};

// Value conversions between the engine's types and the SDK's.
inline NxVec3 ToNx(const xVec3& v)
{
    return NxVec3(v.x, v.y, v.z);
}
inline xVec3 ToX(const NxVec3& v)
{
    return xVec3{v.x, v.y, v.z};
}
inline NxMat33 RotationToNx(const float* rows)
{
    NxMat33 m;
    m.setRowMajor(rows);
    return m;
}
inline NxMat34 ToNx(const xMat34& p)
{
    return NxMat34(RotationToNx(p.m), NxVec3(p.m[9], p.m[10], p.m[11]));
}
inline xMat34 ToX(const NxMat34& p)
{
    xMat34 r;
    p.M.getRowMajor(r.m);
    r.m[9] = p.t.x;
    r.m[10] = p.t.y;
    r.m[11] = p.t.z;
    return r;
}
