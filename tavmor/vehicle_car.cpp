// prop_vehicle_car: construction, the vehicle script, initialisation,
// spawn and release.
//
// The vehicle script "tavmor/scripts/vehicle.txt" holds one root block per
// car body model, named after the model; in it the blocks wheelRL, wheelFL,
// wheelFR and wheelRR (top, bottom, fShockAbsorb, fDamping, fRadius,
// bEngine, bHand, fTurnCoof, fTireStaticFriction, fTireDynamicFriction,
// szModel) and the car keys (fEngineInteria, fClutchCoof, fHorsePower,
// fShiftTime, fShiftWaitTime, gear0 .. gear9 with gear0 the reverse ratio,
// nGears, LookAtPos, LookFromPos, ViewDistance). Keys a block leaves out
// keep the built-in values of a small car; values that would break the
// arithmetic (no inertia, no radius, a gear count outside 1..9) are
// replaced by those values with a log line.
#include "vehicle_car.h"

#include "GUI2Manager.h"
#include "IAudio.h"
#include "IEngine.h"
#include "IModel.h"
#include "IPhysics.h"
#include "NetworkVar.h"
#include "logging.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr char kVehicleScript[] = "tavmor/scripts/vehicle.txt";
constexpr char kDisplayModel[] = "models/speedo/speedo_v1";
constexpr char kDisplayFont[] = "resources/engine_display.ttf";
// The order is that of m_Wheels and m_Visuals: front pair first, left before right. SetUpVisuals
// appends these names to look up model parts, so index 2 asks for "suspRL", "rotateRL" and
// "wheel_RL".
constexpr const char* kWheelNames[CVehicleCar::WheelCount] = {"FL", "FR", "RL", "RR"};

// The built-in car: what a script block leaves out.
constexpr float kDefaultInertia = 0.3f;
constexpr float kDefaultRadius = 0.32f;
constexpr int kDefaultGears = 5;
constexpr float kDefaultRatios[10] = {-3.3f, 3.5f, 2.4f, 1.75f, 1.3f, 1.0f, 0.8f, 0.65f, 0.55f, 0.45f};

void DefaultWheel(CarWheel& w, float x, float z, bool rear)
{
    // Clears the run-time state too, such as the body and smoke pointers, not only the script keys
    // set below.
    w = CarWheel{};
    // Both suspension ends are in body space here, 0.4 apart in height. SetUpWheels later makes
    // them relative to the mount.
    w.top = xVec3(x, 0.45f, z);
    w.bottom = xVec3(x, 0.05f, z);
    w.fShockAbsorb = 700000.0f;
    w.fDamping = 60000.0f;
    w.fRadius = kDefaultRadius;
    w.bEngine = rear ? 1 : 0;
    w.bHand = rear ? 1 : 0;
    w.fTurnCoof = rear ? 0.0f : 0.6f;
    w.fTireStaticFriction = 1.1f;
    w.fTireDynamicFriction = 0.9f;
    CopyString(w.szModel, sizeof(w.szModel), "models\\wheels\\wheel1");
}

bool Positive(float v)
{
    // The finite test matters for infinity, which would pass the comparison; NaN, zero and
    // negative values are rejected as well.
    return std::isfinite(v) && v > 0.0f;
}
} // namespace

// Sound slots, controller indices, chunk indices and entity ids start at -1 because 0 can be a
// real one. OnRelease and SetTrunkSkin test for a negative value to tell that there is nothing to
// act on.
CVehicleCar::CVehicleCar()
    : m_nEngineCue(-1), m_nEngineSound(-1), m_vCameraEye{}, m_vCameraTarget{}, m_fRpm(800.0f),
      m_nDisplayedGear(1), m_fSpeed(0.0f), m_nSteeringController(-1), m_fCameraDistance(5.0f),
      m_fShiftTimer(0.0f), fShiftTime(0.5f), m_fShiftWaitTimer(0.0f), fShiftWaitTime(0.7f),
      fHorsePower(30.0f), fClutchCoof(1.0f), fEngineInteria(kDefaultInertia), nGears(kDefaultGears), gear{},
      m_nGear(1), m_bReverse(0), m_fBrakeLight(0.0f), m_fClutch(0.0f), m_vCameraPosition{},
      LookAtPos(0, 1, 0), LookFromPos(0, 1.5f, 0), ViewDistance(5.0f), m_nDriver(-1), m_bDriver(0),
      m_fThrottle(0.0f), m_fBrake(0.0f), m_fSteering(0.0f), m_bHandbrake(0), m_bRespawn(0),
      m_pDriverVar(nullptr), m_pThrottleVar(nullptr), m_pBrakeVar(nullptr), m_pSteeringVar(nullptr),
      m_pHandbrakeVar(nullptr), m_pRespawnVar(nullptr), m_nLights{-1, -1}, m_nTrunkChunk(-1),
      m_pDisplay(nullptr), m_DisplayText(), m_pDisplayModel(nullptr), m_Accepted{}, m_nRpmController(-1),
      m_bLastT(1), m_bReady(0), m_fAge(0.0f), m_nDrivenWheels(0)
{
    std::memcpy(gear, kDefaultRatios, sizeof(gear));
}

CVehicleCar::~CVehicleCar()
{
    // An entity deleted without its release (a registration that failed)
    // still gives back what it made.
    m_DisplayText.release();
    // OnRelease deletes the wheels and empties the list, so after a normal release this loop finds
    // nothing. It works only for wheels that are still listed.
    for (CarWheel* wheel : m_Wheels)
        delete wheel;
    m_Wheels.removeAll();
}

BEGIN_DATAMAP(CVehicleCar, CDeformable)
DATAMAP_KEYVALUE("driver", DataMapType::Int, m_nDriver)
DATAMAP_NETWORKVAR('c', m_pDriverVar, m_bDriver)
DATAMAP_NETWORKVAR('b', m_pThrottleVar, m_fThrottle)
DATAMAP_NETWORKVAR('b', m_pBrakeVar, m_fBrake)
DATAMAP_NETWORKVAR('b', m_pSteeringVar, m_fSteering)
DATAMAP_NETWORKVAR('b', m_pHandbrakeVar, m_bHandbrake)
DATAMAP_NETWORKVAR('b', m_pRespawnVar, m_bRespawn)
END_DATAMAP()

void CVehicleCar::LoadVehicleScript()
{
    // Fills the built-in values first, binds each script key to the variable that holds its value,
    // parses, then checks the result. Because the defaults already sit in the bound variables, a
    // key the script omits needs no handling of its own, except nGears.
    CarWheel* wheels[WheelCount];
    for (int i = 0; i < WheelCount; ++i)
    {
        wheels[i] = new CarWheel();
        // Left is negative x and front is positive z: index 0 stands at (-0.78, 1.3) and index 3
        // at (0.78, -1.3). Indices 2 and 3 are the rear pair, which by default is driven, takes
        // the handbrake and does not steer.
        DefaultWheel(*wheels[i], i % 2 ? 0.78f : -0.78f, i < 2 ? 1.3f : -1.3f, i >= 2);
    }
    CScriptXP script;
    const int root = script.addNameSpace(-1, m_szModel);
    // Blocks in the order the script names them; the list is FL, FR, RL, RR.
    const struct
    {
        const char* block;
        int wheel;
    } blocks[WheelCount] = {{"wheelRL", 2}, {"wheelFL", 0}, {"wheelFR", 1}, {"wheelRR", 3}};
    for (const auto& b : blocks)
    {
        CarWheel& w = *wheels[b.wheel];
        const int ns = script.addNameSpace(root, b.block);
        // A vector is bound as three consecutive floats starting at its address, so xVec3 must
        // keep x, y and z adjacent and in that order.
        script.addGlobal(ns, "bottom", &w.bottom, sizeof(float), 3, "%f");
        script.addGlobal(ns, "top", &w.top, sizeof(float), 3, "%f");
        script.addGlobal(ns, "fShockAbsorb", &w.fShockAbsorb, sizeof(float), 1, "%f");
        script.addGlobal(ns, "fDamping", &w.fDamping, sizeof(float), 1, "%f");
        script.addGlobal(ns, "fRadius", &w.fRadius, sizeof(float), 1, "%f");
        // The flags are bound with the size of one byte; widening these fields means changing the
        // size given here too.
        script.addGlobal(ns, "bEngine", &w.bEngine, sizeof(uint8_t), 1, "%b");
        script.addGlobal(ns, "bHand", &w.bHand, sizeof(uint8_t), 1, "%b");
        script.addGlobal(ns, "fTurnCoof", &w.fTurnCoof, sizeof(float), 1, "%f");
        script.addGlobal(ns, "fTireStaticFriction", &w.fTireStaticFriction, sizeof(float), 1, "%f");
        script.addGlobal(ns, "fTireDynamicFriction", &w.fTireDynamicFriction, sizeof(float), 1, "%f");
        script.addGlobal(ns, "szModel", w.szModel, sizeof(w.szModel), 1, "%s");
    }
    script.addGlobal(root, "fEngineInteria", &fEngineInteria, sizeof(float), 1, "%f");
    script.addGlobal(root, "fClutchCoof", &fClutchCoof, sizeof(float), 1, "%f");
    script.addGlobal(root, "fHorsePower", &fHorsePower, sizeof(float), 1, "%f");
    script.addGlobal(root, "fShiftTime", &fShiftTime, sizeof(float), 1, "%f");
    script.addGlobal(root, "fShiftWaitTime", &fShiftWaitTime, sizeof(float), 1, "%f");
    for (int g = 0; g < 10; ++g)
    {
        char key[8];
        std::snprintf(key, sizeof(key), "gear%d", g);
        script.addGlobal(root, key, &gear[g], sizeof(float), 1, "%f");
    }
    // The default cannot be left in place as for the other keys, because a missing key has to be
    // told from a written 5 to give the warning below.
    nGears = -1; // a block without the key (or no block) leaves it so
    script.addGlobal(root, "nGears", &nGears, sizeof(int), 1, "%d");
    script.addGlobal(root, "LookAtPos", &LookAtPos, sizeof(float), 3, "%f");
    script.addGlobal(root, "LookFromPos", &LookFromPos, sizeof(float), 3, "%f");
    script.addGlobal(root, "ViewDistance", &ViewDistance, sizeof(float), 1, "%f");
    // The bound variables get their script values here, so the checks must come after this call
    // and before SetUpWheels uses the radii.
    script.Parse(kVehicleScript);

    if (!Positive(fEngineInteria))
    {
        LogPrintf(LogLevel::Warning, "prop_vehicle_car \"%s\": fEngineInteria %g is no inertia; %g used",
                  m_szModel, static_cast<double>(fEngineInteria), static_cast<double>(kDefaultInertia));
        fEngineInteria = kDefaultInertia;
    }
    // Must precede the range check, which would otherwise turn the marker -1 into 1 gear instead
    // of the default 5.
    if (nGears == -1)
    {
        LogPrintf(LogLevel::Warning,
                  "prop_vehicle_car \"%s\": no nGears in %s (no block for the model?); %d used", m_szModel,
                  kVehicleScript, kDefaultGears);
        nGears = kDefaultGears;
    }
    // The upper limit follows from gear[10], whose slot 0 is reverse. Values are clamped to the
    // nearer end: 12 becomes 9 and 0 becomes 1.
    if (nGears < 1 || nGears > 9)
    {
        LogPrintf(LogLevel::Warning, "prop_vehicle_car \"%s\": nGears %d outside 1..9; %d used", m_szModel,
                  nGears, nGears < 1 ? 1 : 9);
        nGears = nGears < 1 ? 1 : 9;
    }
    // The chase camera is placed this far behind the car, so zero would put it at the car's origin
    // and a negative value in front.
    if (!Positive(ViewDistance))
        ViewDistance = 5.0f;
    m_nDrivenWheels = 0;
    for (CarWheel* w : wheels)
    {
        if (!Positive(w->fRadius))
        {
            LogPrintf(LogLevel::Warning, "prop_vehicle_car \"%s\": wheel radius %g; %g used", m_szModel,
                      static_cast<double>(w->fRadius), static_cast<double>(kDefaultRadius));
            w->fRadius = kDefaultRadius;
        }
        // A successful add hands ownership to m_Wheels. Adding in array order gives the slots that
        // Wheel(i) and kWheelNames share, and only wheels really added count as driven.
        if (FAILED(m_Wheels.add(w)))
            delete w; // a wheel that cannot be added is left out
        else
            m_nDrivenWheels += w->bEngine ? 1 : 0;
    }
    if (m_nDrivenWheels == 0)
        LogPrintf(LogLevel::Warning, "prop_vehicle_car \"%s\": no driven wheel; the engine drives nothing",
                  m_szModel);
}

void CVehicleCar::SetUpWheels()
{
    // Turns the script's body-space suspension ends into mount-relative ones. This overwrites its
    // own input, so it must run once per load of the script.
    for (CarWheel* w : m_Wheels)
    {
        const xMat34 mount = xMat34::Translation(w->top);
        // Uses the old top, so it must come before top is cleared. With the built-in wheel, bottom
        // goes from 0.05 to -0.4 and, less the radius 0.32, to -0.72, while top ends at -0.32.
        w->bottom = w->bottom - w->top;
        w->top = xVec3{};
        w->top.y -= w->fRadius;
        w->bottom.y -= w->fRadius;
        w->Setup(mount, m_pPhysicsModel);
        if (m_pPhysicsModel)
        {
            // The radius cancels out: the sphere's lowest point is always 0.02 below the lowered
            // top end. For the built-in wheel the centre is at height 0.31 and the lowest point at
            // 0.11, against 0.13 for the suspension end, so on flat ground the sphere touches
            // before the suspension is fully compressed.
            xVec3 at = mount.translation() + xVec3(0, 0.18f - w->fRadius, 0);
            const int mask[4] = {1, 0, 0, 0};
            m_pPhysicsModel->AddSphereShape(0.2f, &at, 4, mask, "null");
        }
    }
}

void CVehicleCar::SetUpVisuals()
{
    // Without the array there are no visuals at all; OnRelease then loops over an empty list.
    if (FAILED(m_Visuals.resize(WheelCount)))
        return;
    for (int i = 0; i < WheelCount; ++i)
    {
        WheelVisual& v = m_Visuals[i];
        // Comes before the model check because OnRelease releases each element, whether or not the
        // car has a model.
        v.Initialize();
        if (!m_pModel)
            continue;
        char name[24];
        std::snprintf(name, sizeof(name), "susp%s", kWheelNames[i]);
        v.suspensionController = m_pModel->GetAnimController(name);
        std::snprintf(name, sizeof(name), "rotate%s", kWheelNames[i]);
        v.rotationController = m_pModel->GetAnimController(name);
        std::snprintf(name, sizeof(name), "wheel_%s", kWheelNames[i]);
        v.attachment = m_pModel->GetAttachment(name);
        CarWheel* wheel = Wheel(i);
        // A wheel model needs both a place on the body and a wheel, since its file name comes from
        // the wheel's script block.
        if (v.attachment >= 0 && wheel)
        {
            v.model = g_pEngine->CreateModel(wheel->szModel, 1, nullptr, nullptr);
            if (v.model)
            {
                const xMat34 identity = xMat34::Identity();
                v.model->SetTransform(&identity);
                v.model->AttachTo(m_pModel, v.attachment);
            }
        }
    }
    if (!m_pModel)
        return;
    m_nSteeringController = m_pModel->GetAnimController("turn");
    m_pModel->SetControllerEnabled(m_nSteeringController, true);
    for (const WheelVisual& v : m_Visuals)
    {
        m_pModel->SetControllerEnabled(v.suspensionController, true);
        m_pModel->SetControllerEnabled(v.rotationController, true);
    }
    g_pEngine->SetCubeMapAttachment(m_pModel, m_pModel->GetAttachment("cubemap"));
    for (const WheelVisual& v : m_Visuals)
        if (v.model)
            v.model->SetFlags(13);
}

void CVehicleCar::CreateBrakeLights()
{
    // Both texts hold the same keys and values, with pitch and spawnflags in a different order.
    // Each takes three floats and then a string, and the arguments below must match that order.
    static const char* const texts[2] = {"light_dynamic\nangles 0 0 0\npitch 0\nspawnflags 1\n_cone "
                                         "70\n_inner_cone 40\norigin %f %f %f\nlight_color "
                                         "0.4 0 0\nparentname %s\nend",
                                         "light_dynamic\nangles 0 0 0\nspawnflags 1\npitch 0\n_cone "
                                         "70\n_inner_cone 40\norigin %f %f %f\nlight_color "
                                         "0.4 0 0\nparentname %s\nend"};
    // Mirrored about the car's middle, at z -1.604, which is behind the built-in rear wheels at
    // -1.3.
    const xVec3 offsets[2] = {xVec3(-0.618f, 1.1f, -1.604f), xVec3(0.618f, 1.1f, -1.604f)};
    for (int i = 0; i < 2; ++i)
    {
        // The offsets are in body space, while the light's origin is written as a world position,
        // so the car's transform must be current here.
        const xVec3 at = m_mWorld.transformPoint(offsets[i]);
        CBaseEntity* light =
            CreateEntityFromText("prop_vehicle_car brake light", texts[i], static_cast<double>(at.x),
                                 static_cast<double>(at.y), static_cast<double>(at.z), m_szName);
        // Keeps the id instead of the pointer, so a light deleted elsewhere leaves no dangling
        // pointer in the car.
        m_nLights[i] = light ? static_cast<int>(light->getID()) : -1;
    }
}

void CVehicleCar::OnInitialize()
{
    // The steps depend on each other: the script load creates the wheels, SetUpWheels places them,
    // SetUpVisuals reads their model names, and the camera needs the loaded view values. The base
    // class goes first.
    CDeformable::OnInitialize();
    m_pDisplayModel = g_pEngine->CreateModel(kDisplayModel, 2, nullptr, nullptr);
    if (!m_pDisplayModel)
    {
        g_pEngine->Print("vehicle - HUD model missing ( \"models/speedo/speedo_v1\" )\n");
        // Leaves m_bReady at 0, so OnSpawn starts no engine sound. OnRelease copes with the parts
        // that were not made.
        g_pEngine->DeleteEntity(getID());
        return;
    }
    m_pDisplayModel->SetFlags(0);
    m_nRpmController = m_pDisplayModel->GetAnimController("rpm");
    m_pDisplayModel->SetControllerEnabled(m_nRpmController, true);
    IAudio* audio = g_pEngine->GetAudio();
    m_nEngineCue = audio ? audio->GetCueIndex("vehicle_engine") : -1;
    if (CGUI2Manager* gui = g_pEngine->GetGUI())
    {
        m_DisplayText.loadFont(gui, kDisplayFont, 25, false);
        m_pDisplay = new LicznikText(gui, this);
        // A control the manager did not accept is released at once and forgotten, so OnRelease
        // does not release it a second time. The car goes on without a speedometer.
        if (!gui->addControl(m_pDisplay))
        {
            m_pDisplay->release();
            m_pDisplay = nullptr;
        }
    }
    LoadVehicleScript();
    SetUpWheels();
    SetUpVisuals();
    if (m_pPhysicsModel)
        m_pPhysicsModel->SetBuoyancy(10000.0f);
    CreateBrakeLights();
    // The search does not stop at a match, so with several trunk chunks the last one counts; with
    // none the index stays -1.
    for (int i = 0; i < m_Chunks.count; ++i)
        if (strcmp(GetChunk(i)->role, "Vehicle.trunk") == 0)
            m_nTrunkChunk = i;
    // The chase camera starts behind the car, never on it.
    m_vCameraTarget = m_mWorld.translation() + LookAtPos;
    // Column 2 is the car's forward axis. An unrotated car at (10, 0, 20) with the built-in view
    // values gets position (10, 0, 15), eye (10, 1.5, 15) and target (10, 1, 20). Both look
    // offsets are added along world axes, not turned with the car.
    m_vCameraPosition = m_mWorld.translation() - m_mWorld.column(2) * ViewDistance;
    m_vCameraEye = m_vCameraPosition + LookFromPos;
    // Set last, so that it is 1 only when each step above has been reached.
    m_bReady = 1;
}

void CVehicleCar::OnSpawn()
{
    CDeformable::OnSpawn();
    IAudio* audio = g_pEngine->GetAudio();
    if (!m_bReady || !audio || m_nEngineCue < 0)
        return;
    const xVec3 at = m_mWorld.translation();
    // The slot is written to m_nEngineSound, which OnRelease needs to stop the cue.
    audio->Play3DAudioCue(m_nEngineCue, &at, &m_nEngineSound);
}

void CVehicleCar::OnRelease()
{
    CDeformable::OnRelease();
    for (CarWheel* wheel : m_Wheels)
    {
        // CarWheel has no destructor that would do this, and the emitter pointer is lost once the
        // wheel is deleted.
        wheel->ReleaseSmoke();
        delete wheel;
    }
    // The pointers are dangling now; emptying the list keeps the destructor from deleting them
    // again.
    m_Wheels.removeAll();
    for (WheelVisual& v : m_Visuals)
    {
        ReleaseAndForget(v.model);
        v.Release();
    }
    m_Visuals.removeAll();
    ReleaseAndForget(m_pDisplayModel);
    if (m_nEngineSound >= 0)
        if (IAudio* audio = g_pEngine->GetAudio())
            audio->Stop3DAudioCue(m_nEngineSound);
    // Cleared even when there is no audio to stop the cue, so a later call does not use an old
    // slot.
    m_nEngineSound = -1;
    if (m_pDisplay)
        m_pDisplay->release();
    m_pDisplay = nullptr;
    m_DisplayText.release();
    m_bReady = 0;
}

void CVehicleCar::OnChunkDetached(int chunk)
{
    // The second test is for a car without a trunk chunk: there m_nTrunkChunk is -1, and a chunk
    // of -1 would match it.
    if (chunk != m_nTrunkChunk || chunk < 0)
        return;
    // Must come before the index is cleared, because SetTrunkSkin does nothing once it is -1.
    // Afterwards the detached trunk keeps skin 0.
    SetTrunkSkin(0);
    m_nTrunkChunk = -1;
}

void CVehicleCar::SetTrunkSkin(int skin)
{
    if (m_nTrunkChunk < 0)
        return;
    // The skin belongs to the model of the chunk's own entity, not to the car's body. If the
    // entity or its model is absent, the call has no effect.
    if (CDeformable* trunk = GetChunkEntity(m_nTrunkChunk))
        if (trunk->m_pModel)
            trunk->m_pModel->SetSkin(skin);
}
