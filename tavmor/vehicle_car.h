// prop_vehicle_car: the drivable car. A breakable object whose body is one
// dynamic actor carried by four ray-cast wheels (not bodies of their own):
// each physics step every wheel casts a ray down its suspension, pushes the
// body up with a spring force and drives it with tyre forces, and a
// drivetrain turns the throttle into wheel torque. Each frame the car
// animates its model, leaves skid marks, takes its driver's controls, moves
// the chase camera, lights its brake lights and plays its engine sound; the
// head-up speedometer draws for the driving client.
//
// Network: the server owns the simulation. The driver flag goes from the
// server to the driving client only; the controls come back from that
// client ('b' fields) and the server takes them from that client alone.
//
// Lifetime: everything the car makes (wheels, visuals, strips, emitters,
// lights, display control and font, sound) is made in OnInitialize and
// OnSpawn and given back in OnRelease, which also runs after an
// initialisation that ended early.
#pragma once

#include "GUI2Control.h"
#include "GUI2Font.h"
#include "IStaticGeometry.h"
#include "deformable.h"
#include "growarray.h"

class IParticleEmitter;
class IPhysics;
class CVehicleCar;

// One wheel. Set up once, stepped every physics step.
struct TAVMOR_API CarWheel
{
    // Keys of the wheel's script block.
    xVec3 top, bottom; // suspension ends; after set-up relative to the mount, lowered by the radius
    float fShockAbsorb;
    float fDamping;
    float fRadius;
    float fTireStaticFriction, fTireDynamicFriction;
    uint8_t bEngine, bHand;
    float fTurnCoof;
    char szModel[260];

    float inertia;
    CBasePhysicsModel* body;
    float angularVelocity; // rad/s
    float rotation;        // [0, 2π)
    xMat34 mount;          // body space
    float compression;     // squared compressed fraction: 0 extended, 1 compressed, 0 in the air
    int surface;           // -1 in the air
    uint8_t grounded;
    uint8_t sliding;
    int windowCounter; // steps of the current grip window
    xVec3 windowForce;
    float windowLoad;
    float steeringAngle;
    xVec3 previousContact;
    float elapsed;
    float previousCompression;
    uint8_t smoking;
    xVec3 contactNormal;
    xVec3 contactPoint; // the ray's end when in the air
    float suspensionLength;
    IParticleEmitter* smoke;

    // The step's figures that the car and the tests read.
    float load;      // the tyre load N of the step
    float skidSpeed; // the speed judged for smoke and skid marks
    xVec3 tyreForce; // the friction or grip force applied at the contact

    // mount in body space; body the car's.
    void Setup(const xMat34& mountTransform, CBasePhysicsModel* carBody);
    // One physics step: drive torque in N·m, brake input 0 or -1.
    void Step(IPhysics& physics, float dt, float torque, float brake);
    void ReleaseSmoke();

  private:
    void Smoke(float skid, const xVec3& contactVelocity);
};

// One skid-mark strip of a wheel.
struct SkidStrip
{
    static constexpr int MaxVertices = 4002;
    float age;
    int surface;
    uint8_t skidding;
    IStaticGeometry* geometry; // null when strips are not drawn
    int vertexCount;
    xVec3 lastPoint;
    StaticGeometryVertex last[2];
};

// The drawn side of one wheel: controllers and attachment of the body
// model, the wheel model and the wheel's skid marks (oldest strip first;
// the current strip is always the newest).
struct TAVMOR_API WheelVisual
{
    static constexpr int MaxStrips = 100;
    static constexpr float StripLifetime = 100.0f;
    static constexpr float SegmentInterval = 0.05f;

    int suspensionController;
    int rotationController;
    int attachment;
    float segmentTimer;
    int skidSound; // 3D cue slot; -1 none
    int surface;
    IModel* model;
    SkidStrip* strips[MaxStrips];
    int currentStrip; // stripCount - 1; -1 without strips
    int stripCount;
    uint8_t skidding;
    uint8_t trackFlag;
    short skidCue;
    xVec3 lastPoint;

    // Counts 0, no sound; the surface "null".
    void Initialize();
    // Frees every strip and its geometry and stops the skid sound.
    void Release();
    // One frame of the wheel's marks at contact point p with normal n on a
    // surface (-1 in the air).
    void UpdateSkidMarks(float dt, const xVec3& p, const xVec3& n, int surfaceId, bool slidingNow);

  private:
    void RemoveStrip(int index);
    void StartStrip(const xVec3& from, const xVec3& p, const xVec3& n, const char* material, int surfaceId,
                    bool slidingNow);
    static void AddSegment(SkidStrip& strip, const xVec3& p, const xVec3& n);
};

class TAVMOR_API CVehicleCar : public CDeformable
{
  public:
    // The head-up speedometer: gear and speed at the display model's
    // attachments, drawn only for the driving client.
    class TAVMOR_API LicznikText : public CGUI2Control
    {
      public:
        LicznikText(CGUI2Manager* manager, CVehicleCar* car);
        ~LicznikText() override;
        void paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset) override;
        void rebuildStyles() override {}
        void fireEvents() override {}

        CVehicleCar* m_pCar;
    };

    static constexpr int WheelCount = 4;
    static constexpr float SteeringLimit = 0.872f;
    // A car takes its driver's respawn request once it has run this long.
    static constexpr float RespawnInterval = 2.0f;

    CVehicleCar();
    ~CVehicleCar() override;
    DECLARE_DATAMAP();

    void OnInitialize() override;
    void OnRelease() override;
    void OnSpawn() override;
    void OnThink(float dt) override;
    // The drivetrain.
    void OnUpdatePhysics(float step) override;
    void OnChunkDetached(int chunk) override;

    CarWheel* Wheel(int i) const { return i >= 0 && i < m_Wheels.count ? m_Wheels[i] : nullptr; }
    bool IsReady() const { return m_bReady != 0; }

    short m_nEngineCue;
    int m_nEngineSound; // 3D cue slot of the running engine sound; -1 none
    xVec3 m_vCameraEye, m_vCameraTarget;
    float m_fRpm;
    int m_nDisplayedGear;
    float m_fSpeed; // m/s, first wheel's spin × radius
    int m_nSteeringController;
    float m_fCameraDistance;
    float m_fShiftTimer;
    float fShiftTime;
    float m_fShiftWaitTimer;
    float fShiftWaitTime;
    float fHorsePower;
    float fClutchCoof;
    float fEngineInteria;
    int nGears;
    float gear[10];
    int m_nGear; // -1 reverse, 1 .. nGears forward
    uint8_t m_bReverse;
    float m_fBrakeLight;
    float m_fClutch;
    xVec3 m_vCameraPosition;
    xVec3 LookAtPos, LookFromPos;
    float ViewDistance;
    GrowArray<WheelVisual> m_Visuals;

    // Networked (see the data map).
    int m_nDriver; // client that drives the car; -1 none
    uint8_t m_bDriver;
    float m_fThrottle; // 1 while W is held
    float m_fBrake;    // -1 while S is held
    float m_fSteering; // radians of the body animation, ±SteeringLimit
    uint8_t m_bHandbrake;
    uint8_t m_bRespawn;
    CNetworkVarBase* m_pDriverVar;
    CNetworkVarBase* m_pThrottleVar;
    CNetworkVarBase* m_pBrakeVar;
    CNetworkVarBase* m_pSteeringVar;
    CNetworkVarBase* m_pHandbrakeVar;
    CNetworkVarBase* m_pRespawnVar;

    GrowArray<CarWheel*> m_Wheels; // front left, front right, rear left, rear right
    int m_nLights[2];              // brake light ids; -1 not made
    int m_nTrunkChunk;             // chunk with the role "Vehicle.trunk"; -1
    LicznikText* m_pDisplay;
    CGUI2Text m_DisplayText;
    IModel* m_pDisplayModel;

    // The controls the server last took from the driver.
    struct Controls
    {
        float throttle, brake, steering;
        uint8_t handbrake, respawn;
    } m_Accepted;
    int m_nRpmController; // the display model's "rpm"
    uint8_t m_bLastT;
    uint8_t m_bReady; // initialisation ran to its end
    float m_fAge;     // seconds of thinks
    int m_nDrivenWheels;

  private:
    void LoadVehicleScript();
    void SetUpWheels();
    void SetUpVisuals();
    void CreateBrakeLights();
    // Server: the controls of the step are those its driver sent.
    void TakeDriverControls();
    void Animate();
    void Respawn();
    void UpdateCamera(float dt);
    void ReadControls(float dt);
    void UpdateBrakeLights();
    void SetTrunkSkin(int skin);
    void DeleteWithParts();
};
