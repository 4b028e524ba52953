// Cameras that set the view of one client (key "client"): point_freecam is
// flown with the keyboard and mouse, point_viewcontrol looks at a named
// target while enabled. On the server each camera sets its one-byte view
// flag and sends it to its own client only; only a process whose flag is
// set moves the view. A process that runs the server and the view (a local
// game) has the flag set for every camera.
#pragma once

#include "CBaseWorldEntity.h"
#include "game_module.h"

#include <cstdint>

class CNetworkVarBase;

class TAVMOR_API CFreeCamera : public CBasePointEntity
{
  public:
    struct Inputs
    {
        float forward, side; // -1, 0 or 1 each
    };

    CFreeCamera();
    DECLARE_DATAMAP();
    void OnThink(float dt) override;
    // Accelerates along the inputs, with drag, and moves.
    void OnUpdatePhysics(float step) override;

    int m_nClient;
    xVec3 m_vVelocity;
    float m_fAcceleration;
    float m_fDrag;
    float m_fSensitivity; // radians per mouse step
    uint8_t m_bView;
    Inputs m_Inputs;
    float m_fPitch;
    float m_fYaw;
    CNetworkVarBase* m_pViewVar;
    CNetworkVarBase* m_pInputsVar;
    CNetworkVarBase* m_pPitchVar;
    CNetworkVarBase* m_pYawVar;

  private:
    void ReadControls();
    void TakeClientControls();
    struct
    {
        Inputs inputs;
        float pitch, yaw;
    } m_Accepted;
};

class TAVMOR_API CPointViewcontrol : public CBasePointEntity
{
  public:
    CPointViewcontrol();
    DECLARE_DATAMAP();
    // Finds the target; starts disabled.
    void OnSpawn() override;
    void OnThink(float dt) override;

    void InputEnable(InputData* data);
    // Disables and fires OnEndFollow.
    void InputDisable(InputData* data);

    int m_nClient;
    char m_szTarget[260];
    int m_nTargetId;
    uint8_t m_bView;
    CNetworkVarBase* m_pViewVar;
    uint8_t m_bDisabled;
    output_event* m_pOnEndFollow;
};

// The server's share of both cameras: the flag set, and sent to the owner.
void ClaimView(uint8_t& flag, CNetworkVarBase* var, int client);
