// The engine's static prop ("prop_static"): an immovable scenery model
// drawn at a fixed transform, with a static body built from the model's
// cooked collision file "<model>.phys". In a game the prop keeps the
// transform it was initialised with (neither model nor body follows a
// parent); in the editor it shows its model without a body, following the
// entity's transform, and is never selected.
//
// The drawn model's owner is the prop itself: the editor's pick pass
// reaches its IEditorObject face from the model's owner by a run-time
// cast, so an owner without the face can never be taken for one.
#pragma once

#include "CBaseWorldEntity.h"
#include "EngineExport.h"
#include "IEditorObject.h"

class CBasePhysicsModel;
class IModel;

class ENGINE_API CPropStatic : public CBasePointEntity, public IEditorObject
{
  public:
    static constexpr int ModelNameLength = 260;

    CPropStatic();
    ~CPropStatic() override = default;
    CPropStatic(const CPropStatic&) = delete;
    CPropStatic& operator=(const CPropStatic&) = delete;
    DECLARE_DATAMAP();

    // The transform, the body (the error body "/Engine/tools/error" when
    // the model's collision file gives none) and the model (the error
    // model when the model's file gives none) at the prop's own origin and
    // angles with its skin.
    void OnInitialize() override;
    // Releases the body and the model, each when there is one.
    void OnRelease() override;

    // IEditorObject: the model alone; it follows the entity's world
    // transform every editor frame. A prop shows no selection.
    void OnEditorInitialize() override;
    void OnEditorThink(float dt) override;
    void OnEditorRelease() override;
    void SetSelected(bool selected) override { (void)selected; }
    // The entity's SetTransform (both faces share the one slot).
    void SetTransform(const xMat34* local) override { CBaseWorldEntity::SetTransform(local); }
    bool IsSelected() const override { return false; }
    const xMat34* GetTransform() override { return getTransform(); }

    CBasePhysicsModel* m_pPhysicsModel;
    char m_szModel[ModelNameLength]; // without extension; the body's file is "<name>.phys"
    xVec3 m_vModelOrigin;            // the prop's own "origin": the drawn model's place
    xVec3 m_vModelAngles;            // the prop's own "angles" (radians)
    int m_nSkin;
    IModel* m_pModel;

  private:
    // The model (or the error model) placed at the prop's own origin and
    // angles, with its skin.
    void CreatePropModel();
};
