// Entities driven by one physics body: CPhysicBox keeps the entity's world
// transform in step with its body, publishes the body's state to network
// clients and applies the states it receives. prop_physics is the ordinary
// physics prop on it; test, test_dwa and test_jeden are test classes.
//
// Lifecycle: the factory constructs; the engine binds the key values and
// makes the networked variables; OnInitialize makes the models; OnSpawn
// places the body; each physics step copies the body's pose into the world
// transform; each frame's think synchronises the network state; OnRelease
// releases the models. The networked variables belong to the engine.
#pragma once

#include "CBasePhysicsModel.h"
#include "CBaseWorldEntity.h"
#include "game_math.h"
#include "game_module.h"

#include <cstddef>

class CNetworkVarBase;
class IModel;

class TAVMOR_API IBasePhysicsEntity
{
  public:
    IBasePhysicsEntity() = default;
    IBasePhysicsEntity(const IBasePhysicsEntity&) = default;
    IBasePhysicsEntity& operator=(const IBasePhysicsEntity&) = default;
    virtual ~IBasePhysicsEntity() = default;
    virtual CBasePhysicsModel* GetPhysicsModel() = 0;
};

// The body's state as it travels from the server to the clients.
struct PhysicsNetState
{
    xVec3 position;
    xVec3 linearVelocity;
    Quat orientation;
    xVec3 angularVelocity;
};
static_assert(sizeof(PhysicsNetState) == 52 && offsetof(PhysicsNetState, orientation) == 24 &&
              offsetof(PhysicsNetState, angularVelocity) == 40);

class TAVMOR_API CPhysicBox : public CBaseEntity, public IParent, public IBasePhysicsEntity
{
  public:
    CPhysicBox();
    DECLARE_DATAMAP();

    // World rotation identity, translation the origin.
    void OnInitialize() override;
    // Places the body at the world transform ("nie wczytany model" without one).
    void OnSpawn() override;
    // Network synchronisation of the body's state.
    void OnThink(float dt) override;
    // World transform := the body's pose.
    void OnUpdatePhysics(float step) override;

    const xMat34* getTransform() override { return &m_mWorld; }
    CBasePhysicsModel* GetPhysicsModel() override { return m_pPhysicsModel; }

    xMat34 m_mWorld;
    CBasePhysicsModel* m_pPhysicsModel;
    PhysicsNetState m_NetState;
    CNetworkVarBase* m_pNetState; // made by the engine from the data map; null in the editor
    xVec3 m_vOrigin;

  protected:
    // The state every client gets first: orientation q (also the world
    // rotation), position the world translation, no velocities.
    void PublishInitialState(const Quat& q);
    // The body's orientation and position := the world transform's.
    void PlaceBody();
    // Releases the body (when there is one) and forgets it.
    void ReleasePhysicsModel();
    // The network synchronisation of the think, then model (when there is
    // one) follows the world transform.
    void ThinkWithModel(float dt, IModel* model);
};

class TAVMOR_API CTest : public CPhysicBox
{
  public:
    CTest();
    DECLARE_DATAMAP();
    void OnInitialize() override;
    void OnRelease() override;
    // CPhysicBox's think, then the model follows the world transform.
    void OnThink(float dt) override;

    IModel* m_pModel;
    char m_szModel[260];
    xVec3 m_vAngles;
    int m_nSkin;

  protected:
    // Graphics model by name into the world list; null, logged, when it
    // cannot be made.
    IModel* LoadGraphicsModel();
};

// A test box that the camera of one client (key "client") follows.
class TAVMOR_API CTest2 : public CTest
{
  public:
    CTest2();
    DECLARE_DATAMAP();
    void OnThink(float dt) override;

    int m_nClient;
    uint8_t m_bView;
    CNetworkVarBase* m_pViewVar;
};

// Creates a crate every 3 seconds of accumulated frame time.
class TAVMOR_API CTest1 : public CBaseEntity
{
  public:
    CTest1();
    DECLARE_DATAMAP();
    void OnThink(float dt) override;

    float m_fElapsed;
};

class TAVMOR_API CPropPhysics : public CPhysicBox
{
  public:
    CPropPhysics();
    DECLARE_DATAMAP();
    void OnInitialize() override;
    void OnRelease() override;
    void OnThink(float dt) override;

    IModel* m_pModel;
    char m_szModel[260];
    xVec3 m_vAngles;
};
