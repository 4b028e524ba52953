// A placed, animated instance of a mesh as entities drive it: made by
// IEngine2::CreateModel (a model file by name) or CreateModelFromGeometry
// (an entity's brush geometry), drawn by the renderer until Release. The
// owner calls Release and never deletes a model.
#pragma once

#include "EngineExport.h"
#include "xmath.h"

class ENGINE_API IModel
{
  public:
    IModel() = default;
    IModel(const IModel&) = default;
    IModel& operator=(const IModel&) = default;
    virtual ~IModel() = default;

    // Takes the model out of the scene and frees it.
    virtual void Release() = 0;
    // Render flags: 1 and 2 lit, 4 casts sun shadows, 8 motion blur, 0x10
    // drawn as a head-up model; 0 hides the model. 0xF after creation.
    virtual void SetFlags(int flags) = 0;
    // World transform.
    virtual void SetTransform(const xMat34* transform) = 0;
    // Follows that attachment of parent from then on.
    virtual void AttachTo(IModel* parent, int attachment) = 0;
    // playCount -1 loops; a negative animation plays animation 0.
    virtual void PlayAnimation(int animation, int playCount) = 0;
    virtual void SetNextAnimation(int animation) = 0;
    // value 0..1; an index outside the mesh's controllers is ignored.
    virtual void SetController(int index, float value) = 0;
    virtual void SetControllerEnabled(int index, bool enabled) = 0;
    // Ignored outside the mesh's skin count.
    virtual void SetSkin(int skin) = 0;
    // Indices by name; -1 when the mesh has none of that name.
    virtual int GetAnim(const char* name) = 0;
    virtual int GetAnimController(const char* name) = 0;
    virtual int GetAttachment(const char* name) = 0;
    // Screen pixel of an attachment (-1: the model's origin) through the
    // view, and without it (head-up models); false when it lies behind the eye.
    virtual bool GetScreenPosition(int attachment, int* x, int* y) = 0;
    virtual bool GetScreenPositionInView(int attachment, int* x, int* y) = 0;
};
