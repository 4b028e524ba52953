// An object drawn in the transparent phase, back to front: models with a
// transparent material, brush solids and strips with transparent ranges,
// particles. Each adds itself to the engine's transparent list (under the
// list's lock) and removes itself before it is destroyed.
#pragma once

#include "xmath.h"

struct IDirect3DDevice9;

class ITransparent
{
  public:
    virtual ~ITransparent() = default;
    // Draws the object in the transparent phase.
    virtual void Render(IDirect3DDevice9* device) = 0;
    // The point whose eye distance sorts the object; returns out.
    virtual xVec3* GetPosition(xVec3* out) = 0;
    // The sort key: what SetDistance stored.
    virtual float GetDistance() = 0;
    // Receives the eye distance of this frame; an object may store it
    // adjusted (models and solids subtract their bounding radius).
    virtual void SetDistance(float eyeDistance) = 0;
    // 0: not drawn this frame; any other value: drawn.
    virtual int IsVisible() = 0;
};
