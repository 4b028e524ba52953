// A particle emitter loaded from an emitter script by
// IEngine2::CreateParticleEmitter; active after creation; the owner ends it
// with Release.
#pragma once

#include "EngineExport.h"
#include "xmath.h"

class ENGINE_API IParticleEmitter
{
  public:
    IParticleEmitter() = default;
    IParticleEmitter(const IParticleEmitter&) = default;
    IParticleEmitter& operator=(const IParticleEmitter&) = default;
    virtual ~IParticleEmitter() = default;

    virtual void Release() = 0;
    virtual void SetActive(bool active) = 0;
    // The emitter sits at the transform's translation.
    virtual void SetTransform(const xMat34* transform) = 0;
    virtual void SetDirection(const xVec3* direction) = 0;
    // Seconds between two particles.
    virtual void SetSpawnInterval(float seconds) = 0;
};
