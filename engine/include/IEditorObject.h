// The face through which the in-engine editor shows, picks, selects and
// moves an object (brush solids, static props, point lights). In the
// editor these operations take the place of an entity's game-time
// initialisation, per-frame work and release; in a game they are never
// called. The pick pass names an object by this face.
#pragma once

#include "xmath.h"

class IEditorObject
{
  public:
    IEditorObject() = default;
    IEditorObject(const IEditorObject&) = default;
    IEditorObject& operator=(const IEditorObject&) = default;
    virtual ~IEditorObject() = default;

    // Creates the object's editor geometry (models, icons, boxes).
    virtual void OnEditorInitialize() = 0;
    // Every editor frame: brings the editor geometry up to date.
    virtual void OnEditorThink(float dt) = 0;
    // Releases the editor geometry.
    virtual void OnEditorRelease() = 0;
    // Marks the object selected or not (and shows or hides its selection).
    virtual void SetSelected(bool selected) = 0;
    virtual void SetTransform(const xMat34* transform) = 0;
    virtual bool IsSelected() const = 0;
    // The object's current transform; valid while the object lives.
    virtual const xMat34* GetTransform() = 0;
};
