// Entities with a place in the world: an origin, an optional parent named in
// the map, the transform relative to the parent and the resulting world
// transform, which they offer to their own children through IParent.
//
// Lifecycle: construction gives identity transforms; binding fills the
// origin, the parent name (and the angles of a point entity); OnInitialize
// sets the local transform; OnSpawn binds the parent once; OnThink keeps the
// world transform current, following the parent at most one frame behind
// (depending on the parent's slot coming before or after the child's).
#pragma once

#include "CBaseEntity.h"
#include "EngineExport.h"
#include "xmath.h"

class ENGINE_API IParent
{
  public:
    IParent() = default;
    IParent(const IParent&) = default;
    IParent& operator=(const IParent&) = default;
    virtual ~IParent() = default;
    // The world transform that children apply after their local one.
    virtual const xMat34* getTransform() = 0;
};

class ENGINE_API CBaseWorldEntity : public CBaseEntity, public IParent
{
  public:
    CBaseWorldEntity();
    DECLARE_DATAMAP();
    ~CBaseWorldEntity() override = default;

    void OnInitialize() override;
    // Binds the parent named by "parentname", keeping the entity's place in
    // the world: the local transform becomes relative to the parent. A
    // parent that is the entity itself or whose chain of parents leads back
    // to it is refused.
    void OnSpawn() override;
    // World transform = parent's world transform after the local one; the
    // local one alone when there is no parent (any more).
    void OnThink(float dt) override;
    // Replaces the local transform and recomputes the world transform.
    virtual void SetTransform(const xMat34* local);

    const xMat34* getTransform() override { return &m_mWorld; }
    int getParentId() const { return m_nParentId; }

    xVec3 m_vOrigin;
    int m_nParentId; // -1 = none
    xMat34 m_mLocal;
    xMat34 m_mWorld;
    char m_szParentName[260];
};

class ENGINE_API CBasePointEntity : public CBaseWorldEntity
{
  public:
    CBasePointEntity();
    DECLARE_DATAMAP();

    // The local rotation Ry(y)·Rx(x)·Rz(z) from "angles" (radians), the
    // translation the origin.
    void OnInitialize() override;

    xVec3 m_vAngles;
};

// 1 for n < 1, else 2 to the power n (saturating at 2^31 for n >= 31).
ENGINE_API unsigned PowerOfTwo(int n);
