// CPhysics: the world's life cycle, its step, its models and ray traces.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "PerformanceMonitor.h"
#include "SurfaceProps.h"
#include "logging.h"
#include "physics_model.h"
#include "physics_reports.h"
#include "shape_file_reader.h"

namespace
{
// Process lifetime: the world being played and where its lines go.
CPhysics* g_pCurrentWorld = nullptr;
// While this is null, Print sends its text to the engine log.
void (*g_pPrint)(const char*) = nullptr;

// The code is the index, so the table must keep the order of the SDK's values 0 to 6. Anything
// outside that range gets the fallback text.
const char* CreateErrorName(int code)
{
    static const char* const names[] = {
        "NXCE_NO_ERROR",         "NXCE_PHYSX_NOT_FOUND", "NXCE_WRONG_VERSION", "NXCE_DESCRIPTOR_INVALID",
        "NXCE_CONNECTION_ERROR", "NXCE_RESET_ERROR",     "NXCE_IN_USE_ERROR"};
    return code >= 0 && code <= 6 ? names[code] : "Unknown error";
}

} // namespace

CPhysics::CPhysics()
    : m_pScene(nullptr), m_pSDK(nullptr), m_pCooking(nullptr), m_nFrame(0), m_nContactStep(0),
      m_bReleasePending(false)
{
    m_pCooking = NxGetCookingLib(SdkVersion);
    // The newest world becomes the current one, which models use to reach their scene and the
    // contact step.
    g_pCurrentWorld = this;
}

CPhysics::~CPhysics()
{
    // Only empties the list. The models, the scene and the SDK are released in Exit, which has to
    // run first.
    m_Models.removeAll();
    // Destroying an older world leaves a newer one current.
    if (g_pCurrentWorld == this)
        g_pCurrentWorld = nullptr;
}

CPhysics* CPhysics::GetCurrent()
{
    return g_pCurrentWorld;
}

void CPhysics::SetPrintCallback(void (*print)(const char* text))
{
    g_pPrint = print;
}

void CPhysics::Print(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 511 characters and still terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_pPrint)
        g_pPrint(text);
    else
        LogPrintf(LogLevel::Info, "%s", text);
}

// On false the world has no scene, and the create calls return null. If only the scene failed,
// m_pSDK stays set so that Exit can still release it.
bool CPhysics::Init()
{
    NxPhysicsSDKDesc desc;
    NxSDKCreateError error = NXCE_NO_ERROR;
    // The SDK keeps using the allocator and the error stream, so these members must live until
    // Exit has released it.
    m_pSDK = NxCreatePhysicsSDK(SdkVersion, &m_Allocator, &m_ErrorStream, desc, &error);
    if (!m_pSDK)
    {
        wchar_t name[64];
        std::mbstowcs(name, CreateErrorName(error), 63);
        name[63] = L'\0';
        wchar_t text[256];
        std::swprintf(text, 256,
                      L"SDK create error (%d - %ls).\nUnable to initialize the PhysX SDK, exiting.",
                      static_cast<int>(error), name);
        MessageBoxW(nullptr, text, L"Error", MB_OK);
        return false;
    }
    // The layer offers no remote debugger; a connection would be a setting.
    if (NxRemoteDebugger* debugger = m_pSDK->getFoundationSDK().getRemoteDebugger())
        debugger->connect("localhost", 5425, 0xFFFFFFFF);
    // The same width is given to the cooking below, so cooked meshes and the simulation agree on
    // it.
    m_pSDK->setParameter(NX_SKIN_WIDTH, 0.01f);

    NxSceneDesc sceneDesc;
    sceneDesc.gravity = NxVec3(0, -9.81f, 0);
    sceneDesc.userContactModify = &PhysicsReports::Modify();
    sceneDesc.userTriggerReport = &PhysicsReports::Trigger();
    sceneDesc.userContactReport = &PhysicsReports::Contact();
    sceneDesc.maxTimestep = 0.0166f;
    sceneDesc.maxIter = 1;
    sceneDesc.timeStepMethod = NX_TIMESTEP_VARIABLE;
    m_pScene = m_pSDK->createScene(sceneDesc);
    if (!m_pScene)
    {
        MessageBoxW(nullptr, L"Error: Unable to create a PhysX scene, exiting.", L"Error", MB_OK);
        return false;
    }
    // Index 0 is the scene's default material and also the one that shapes with an unknown surface
    // receive.
    NxMaterial* def = m_pScene->getMaterialFromIndex(0);
    def->setStaticFriction(1.1f);
    def->setDynamicFriction(0.8f);
    def->setRestitution(0.0f);
    m_pScene->setActorGroupPairFlags(0, 0, 0x8E);
    // With both constants all ones, the filter comes down to mask A AND mask B, and the pair
    // collides when any bit is left. Masks 6 and 4 collide, masks 1 and 2 do not.
    m_pScene->setFilterOps(NX_FILTEROP_AND, NX_FILTEROP_AND, NX_FILTEROP_AND);
    m_pScene->setFilterBool(true);
    const NxGroupsMask all = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    m_pScene->setFilterConstant0(all);
    m_pScene->setFilterConstant1(all);
    if (m_pCooking)
    {
        m_pCooking->NxInitCooking(&m_Allocator, &m_ErrorStream);
        NxCookingParams params;
        params.skinWidth = 0.01f;
        m_pCooking->NxSetCookingParams(params);
    }
    return true;
}

// Carries out the releases that models have asked for. Release only sets flags, so a model may
// call it from inside a callback and still exists until the walk.
void CPhysics::ReleaseWalk()
{
    if (!m_bReleasePending)
        return;
    m_bReleasePending = false;
    for (int i = 0; i < m_Models.getSize();)
    {
        CPhysicsModel* model = m_Models[i];
        if (model->m_bReleaseRequested)
        {
            // The actor goes first, because the model's destructor does not release it.
            model->ReleaseActor();
            delete model;
            // Removing moves the next model into slot i, so i advances only when a model is kept.
            // Stepping on here would skip that neighbour.
            m_Models.removeAt(i);
        }
        else
            ++i;
    }
}

// The order matters: old contacts lapse, requested releases are carried out, the scene steps, and
// the water pass comes last.
void CPhysics::Think(float step, bool waterPass, const PhysicsTimingScopes& timing)
{
    if (!m_pScene)
        return;
    CPerformanceMonitor* const monitor = timing.monitor;
    if (monitor)
        monitor->ResumeNamespace(timing.physx);
    // Every model's contacts are now of an earlier step: none is left to pop.
    ++m_nContactStep;
    // Done before simulate, so that no actor is released while the scene is running and the
    // released ones take no part in this step.
    ReleaseWalk();
    m_pScene->simulate(step);
    m_pScene->flushStream();
    // The true argument waits until the step is finished, so the code after it can read the new
    // poses.
    m_pScene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    if (monitor)
    {
        monitor->PauseNamespace(timing.physx);
        monitor->ResumeNamespace(timing.water);
    }
    // Follows the step so that it finds the bodies at their new places and the water levels which
    // the trigger report has stored.
    if (waterPass)
        UpdateWater(true);
    if (monitor)
        monitor->PauseNamespace(timing.water);
    ++m_nFrame;
}

// Does nothing without an SDK, so a second call is harmless.
void CPhysics::Exit()
{
    if (!m_pSDK)
        return;
    ReleaseWalk();
    // Models never released go with the world (their owners are gone).
    for (int i = 0; i < m_Models.getSize(); ++i)
    {
        // ReleaseActor goes through the current world's scene, so this world must still be current
        // and the scene must not be released yet.
        m_Models[i]->ReleaseActor();
        delete m_Models[i];
    }
    m_Models.removeAll();
    if (NxRemoteDebugger* debugger = m_pSDK->getFoundationSDK().getRemoteDebugger())
        if (debugger->isConnected())
            debugger->disconnect();
    if (m_pCooking)
        m_pCooking->NxCloseCooking();
    // The files' meshes go with the SDK.
    m_pShapeFiles.reset();
    // The scene belongs to the SDK and has to go before it.
    if (m_pScene)
        m_pSDK->releaseScene(*m_pScene);
    NxReleasePhysicsSDK(m_pSDK);
    m_pScene = nullptr;
    m_pSDK = nullptr;
}

// Takes ownership of the model. If the list cannot grow, the model and its actor are released at
// once and the caller gets null.
CBasePhysicsModel* CPhysics::Adopt(CPhysicsModel* model)
{
    if (FAILED(m_Models.add(model)))
    {
        model->ReleaseActor();
        delete model;
        return nullptr;
    }
    return model;
}

CBasePhysicsModel* CPhysics::CreateModel(CBaseEntity* owner, void* actor)
{
    if (!m_pScene || !actor)
        return nullptr;
    auto* model = new CPhysicsModel;
    model->Wrap(owner, static_cast<NxActor*>(actor));
    return Adopt(model);
}

CBasePhysicsModel* CPhysics::CreateModel(CBaseEntity* owner, IEntityGeometry* geometry, bool dynamic)
{
    if (!m_pScene || !geometry)
        return nullptr;
    auto* model = new CPhysicsModel;
    if (!model->CreateFromGeometry(owner, geometry, dynamic))
    {
        delete model;
        // The second attempt starts from a new model, so nothing the failed one has set carries
        // over. The sphere takes isStatic, hence the inverted flag.
        model = new CPhysicsModel;
        if (!model->CreateFallbackSphere(owner, !dynamic))
        {
            delete model;
            return nullptr;
        }
    }
    return Adopt(model);
}

CBasePhysicsModel* CPhysics::CreateModel(CBaseEntity* owner, char* name, bool isStatic, bool flag,
                                         xMat34* pose)
{
    if (!m_pScene || !name)
        return nullptr;
    auto* model = new CPhysicsModel;
    if (!model->CreateFromFile(owner, name, isStatic, pose, flag))
    {
        delete model;
        return nullptr;
    }
    return Adopt(model);
}

// Finds the nearest shape along the ray. On a miss out is left untouched, so it must be read only
// after true. The SDK expects direction to have unit length.
bool CPhysics::TraceLine(TraceResult& out, xVec3& origin, xVec3& direction, float maxDistance, int shapeTypes,
                         int groups, int hintFlags)
{
    if (!m_pScene)
        return false;
    NxRaycastHit hit;
    NxShape* shape = m_pScene->raycastClosestShape(
        NxRay(ToNx(origin), ToNx(direction)), static_cast<NxShapesType>(shapeTypes), hit,
        static_cast<NxU32>(groups), maxDistance, static_cast<NxU32>(hintFlags) | NX_RAYCAST_SHAPE);
    if (!shape)
        return false;
    out.impact = ToX(hit.worldImpact);
    out.normal = ToX(hit.worldNormal);
    out.material = hit.materialIndex;
    // Null when the actor that was hit has no model.
    out.model = static_cast<CBasePhysicsModel*>(shape->getActor().userData);
    return true;
}

Material CPhysics::getMaterial(int id)
{
    // Zeroed first, so an id without surface or material yields an empty name and zero friction.
    Material m{};
    const SURFACEPROP* surface = FindSurfacePropById(id);
    if (!surface)
        surface = FindSurfaceProp("__default");
    if (surface)
    {
        std::snprintf(m.name, sizeof m.name, "%.*s", Material::NameLength - 1, surface->name);
    }
    // The SDK's index has 16 bits; without this test an id of 65536 would be cut to 0 and report
    // the default material.
    if (m_pScene && id >= 0 && id <= 0xFFFF)
    {
        NxMaterial* material = m_pScene->getMaterialFromIndex(static_cast<NxMaterialIndex>(id));
        m.dynamicFriction = material->getDynamicFriction();
        m.staticFriction = material->getStaticFriction();
    }
    return m;
}

int CPhysics::getMaterialIndex(const char* name)
{
    // A null name is looked up as an empty one.
    return FindSurfacePropIndex(name ? name : "");
}
