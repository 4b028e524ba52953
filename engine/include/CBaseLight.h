// The engine's own light entities ("light", "light_dynamic", "light_spot").
//
// A light binds its colour from the map, derives its range from it, lists
// itself in the engine's light lists at spawn (moving when it has a parent)
// and leaves them at release. The renderer reads pos, m_vColor with
// m_fRadius (uploaded together as one four-float constant), m_mLight, the
// cubes and m_bOff; the on state is mirrored to clients through m_bOn.
#pragma once

#include "CBaseWorldEntity.h"
#include "CSpriteObject.h"
#include "EngineExport.h"

struct IDirect3DCubeTexture9;
struct IDirect3DTexture9;
class CNetworkVarBase;

class ENGINE_API CBaseLight : public CBasePointEntity
{
  public:
    CBaseLight();
    ~CBaseLight() override;
    CBaseLight(const CBaseLight&) = delete;
    CBaseLight& operator=(const CBaseLight&) = delete;
    DECLARE_DATAMAP();

    // Lists the light (after the parent lookup): moving when it has a parent.
    void OnSpawn() override;
    // Leaves the light lists; releases the baked cube.
    void OnRelease() override;
    // World transform, then the world position through pos; an on state
    // received from the server switches the light.
    void OnThink(float dt) override;

    void InputTurnOn(InputData* data);
    void InputTurnOff(InputData* data);
    void InputToggle(InputData* data);

    float* pos; // the entity's own m_vOrigin
    xVec3 m_vColor;
    float m_fRadius;                      // directly after m_vColor
    IDirect3DCubeTexture9* m_pShadowCube; // not owned
    IDirect3DCubeTexture9* solid;         // owned baked cube
    IDirect3DTexture9* m_pLightTexture;
    float m_mLight[16]; // row-major light basis
    bool m_bUsedThisFrame;
    bool m_bMoving;
    bool m_bOff;
    uint8_t m_bOn;
    CNetworkVarBase* m_pOnVar; // made by the binder; owned by the manager

  protected:
    // The common first step of both lights' OnInitialize.
    void InitializeLight();
    // Sets m_bOn, marking the variable changed for every peer when it changes.
    void SetOn(bool on);
};

// In the editor a point light shows as a bulb icon through its sprite face
// (and is never listed, so it casts no light there).
class ENGINE_API CPointLight : public CBaseLight, public CSpriteObject
{
  public:
    static constexpr const char* Sprite = "engine/editor/sprites/lightbulb";

    CPointLight();
    DECLARE_DATAMAP();
    void OnInitialize() override;

    // IEditorObject: the point entity's transform step, then the icon.
    void OnEditorInitialize() override;
    // The entity's SetTransform (both faces share the one slot) and its
    // world transform.
    void SetTransform(const xMat34* local) override { CBaseWorldEntity::SetTransform(local); }
    const xMat34* GetTransform() override { return getTransform(); }
};

class ENGINE_API CSpotLight : public CBaseLight
{
  public:
    CSpotLight();
    DECLARE_DATAMAP();
    // Cones and pitch to radians, the local rotation Ry(angles.y)·Rx(pitch),
    // the spot scale and bias, the light matrix.
    void OnInitialize() override;
    void OnThink(float dt) override;

    float m_fSpotScale;
    float m_fSpotBias;
    float m_fPitch;
    float m_fCone;
    float m_fInnerCone;

  private:
    void BuildLightMatrix(const xVec3& axis);
};
