// The brush geometry that belongs to one entity (CBaseEntity::m_pGeometry):
// made by the map loader, read by the physics (CreateModel from geometry)
// and by IEngine2::CreateModelFromGeometry, freed with its entity.
#pragma once

#include "EngineExport.h"
#include "xmath.h"

class ENGINE_API IEntityGeometry
{
  public:
    IEntityGeometry() = default;
    IEntityGeometry(const IEntityGeometry&) = default;
    IEntityGeometry& operator=(const IEntityGeometry&) = default;
    virtual ~IEntityGeometry() = default;

    // Moves every vertex and every convex-part point by -offset (entities
    // make their brush relative to their origin); the bounds stay.
    virtual void SubtractOffset(const xVec3* offset) = 0;
    // The bounds from the map file; returns max.
    virtual xVec3* GetBounds(xVec3* min, xVec3* max) = 0;
};
