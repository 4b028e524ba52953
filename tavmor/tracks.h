// Path tracks and trains. path_track nodes form chains by naming their
// successor (and an alternative); func_tracktrain is a brush model that
// moves along such a chain, interpolating position and orientation between
// the node it left and the next one, firing each node's OnPass as it
// arrives and taking speed changes from the nodes.
//
// Nodes know their neighbours and trains their node by entity id, looked up
// (and checked to be a path_track) at every use, so a node that is killed
// leaves no dangling reference behind.
#pragma once

#include "CBaseWorldEntity.h"
#include "game_module.h"

class CBasePhysicsModel;
class CNetworkVarBase;
class IModel;

class TAVMOR_API CPathTrack : public CBasePointEntity
{
  public:
    static constexpr int AlternativeOn = 0x8000;
    static constexpr int AlternativeBackwards = 4;

    CPathTrack();
    DECLARE_DATAMAP();
    void OnInitialize() override;
    // Finds the successor and the alternative and tells them they follow
    // this node.
    void OnSpawn() override;
    void OnRelease() override {}

    // The node after this one for a train moving forwards (direction > 0)
    // or backwards; null at the end of the chain.
    CPathTrack* NextFor(float direction) const;
    // The live path_track with that id (name lookups: the first entity of
    // that name, when it is a path_track); null otherwise.
    static CPathTrack* ById(int id);
    static CPathTrack* ByName(const char* name);

    int m_nNext;        // id of the node named by "target"; -1 none
    int m_nPrevious;    // id of the node that names this one; -1 none
    int m_nAlternative; // id of the node named by "altpath"; -1 none
    float m_fSpeed;     // speed given to a train that reaches this node; 0 none
    int m_nOrientation; // 0, 1 or 2
    char m_szAltPath[260];
    char m_szTarget[260];
    int m_nOrientationType;
    output_event* m_pOnPass;
};

class TAVMOR_API CFuncTracktrain : public CBaseWorldEntity
{
  public:
    CFuncTracktrain();
    DECLARE_DATAMAP();
    void OnInitialize() override;
    void OnRelease() override;
    void OnSpawn() override;
    // Movement along the chain.
    void OnThink(float dt) override;

    void InputStop(InputData* data);
    void InputStartForward(InputData* data);
    void InputStartBackward(InputData* data);
    void InputToggle(InputData* data);
    void InputResume(InputData* data);
    void InputReverse(InputData* data);
    void InputSetSpeed(InputData* data);
    void InputSetSpeedDir(InputData* data);
    void InputSetSpeedReal(InputData* data);

    // The speed routine: current speed := |speed| × direction; a change
    // between two non-zero speeds moves the train at once (a think of 0 s).
    void SetSpeed(float speed);

    int m_nCurrentTrack; // id of the node last reached; -1 none
    CBasePhysicsModel* m_pPhysicsModel;
    IModel* m_pModel;
    float m_fStartSpeed;
    float m_fInitialSpeed;
    int m_nVelocityType;
    int m_nOrientationType;
    float m_fResumeSpeed;
    float m_fCurrentSpeed; // networked
    float m_fProgress;     // networked: from the current node to the next, 0..1
    float m_fDirection;    // networked: 1 forwards, -1 backwards
    CNetworkVarBase* m_pSpeedVar;
    CNetworkVarBase* m_pProgressVar;
    CNetworkVarBase* m_pDirectionVar;
    char m_szTarget[260];

  private:
    void SetNetworked(float& field, float value, CNetworkVarBase* var);
    // The direction frame of a travel vector, as the orientation modes use it.
    xMat34 DirectionFrame(const xVec3& travel) const;
};
