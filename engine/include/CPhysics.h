// The engine's physics world: one SDK object, one scene, the cooking
// library, the SDK's allocator and error sink, and every physics model that
// entities made. The engine core creates one world per game, calls Init
// before loading the map, Think once per fixed step, and Exit before it
// deletes the world. Everything runs on the main thread.
#pragma once

#include <cstdio>
#include <memory>

#include "EngineExport.h"
#include "IPhysics.h"
#include "NxCooking.h"
#include "NxPhysics.h"
#include "growarray.h"
#include "windows.h"

class CPhysicsModel;
class CPerformanceMonitor;
struct ShapeFileCache;

// Where a physics step charges its time: the engine's performance monitor
// and its "PhysX" and "Water" namespaces, which the step resumes and pauses.
// A null monitor times nothing.
struct PhysicsTimingScopes
{
    CPerformanceMonitor* monitor = nullptr;
    void* physx = nullptr;
    void* water = nullptr;
};

// The SDK's error sink: writes "physxerror.txt" in the working directory
// (emptied at construction, recorded in the resource list).
class ENGINE_API ErrorStream : public NxUserOutputStream
{
  public:
    ErrorStream();
    ~ErrorStream() override;
    ErrorStream(const ErrorStream&) = delete;
    ErrorStream& operator=(const ErrorStream&) = delete;
    // "<file> (<line>) :<name> : <message>\n", flushed.
    void reportError(NxErrorCode code, const char* message, const char* file, int line) override;
    // Written, then shown in a message box (Abort, Retry, Ignore).
    NxAssertResponse reportAssertViolation(const char* message, const char* file, int line) override;
    void print(const char* message) override;
    // The name written for an error code.
    static const char* CodeName(NxErrorCode code);

  private:
    FILE* m_pFile;
};

// The SDK's allocator: every block carries an 8-byte header (0xDEADBABE,
// size); counters under a lock; a report on standard output at the end.
class ENGINE_API UserAllocator : public NxUserAllocator
{
  public:
    static constexpr NxU32 Marker = 0xDEADBABE;

    UserAllocator();
    ~UserAllocator() override;
    UserAllocator(const UserAllocator&) = delete;
    UserAllocator& operator=(const UserAllocator&) = delete;
    void* mallocDEBUG(size_t size, const char* fileName, int line, const char* className,
                      NxMemoryType type) override;
    void* mallocDEBUG(size_t size, const char* fileName, int line) override;
    void* malloc(size_t size, NxMemoryType type) override;
    void* malloc(size_t size) override;
    // A block without the marker is refused (null, nothing freed).
    void* realloc(void* memory, size_t size) override;
    // A block without the marker is left alone.
    void free(void* memory) override;
    void checkDEBUG() override {}

    int getBytesInUse() const { return m_nUsed; }
    int getLiveBlocks() const { return m_nLive; }

  private:
    int m_nUsed;
    int m_nHighWater;
    int m_nAllocations;
    int m_nLive;
    int m_nReallocations;
    CRITICAL_SECTION m_Lock;
};

class ENGINE_API CPhysics : public IPhysics
{
  public:
    static constexpr NxU32 SdkVersion = 0x02080100;

    // Makes this the current world.
    CPhysics();
    // Frees the model array's storage; the current world becomes null
    // when it was this one.
    ~CPhysics() override;

    // Creates the SDK, the scene (gravity -9.81, each simulate one step of
    // exactly the given time), the default material and the cooking
    // library. False after a message box when the SDK or the scene cannot
    // be made; such a world may only be exited and deleted.
    bool Init();
    // One step of step seconds: frees released models, empties the others'
    // contacts, simulates, then runs the water pass when waterPass is set
    // (the engine's "water_physics"); the simulation and the water pass are
    // charged to the timing scopes.
    void Think(float step, bool waterPass, const PhysicsTimingScopes& timing = {});
    void UpdateWater(bool unused);
    // Frees every model (released or not), then the scene and the SDK.
    void Exit();
    // Creates the actor of "<name>.phys" (null on any failure). A file is
    // read once a world: the actors of one file share its meshes.
    void LoadModel(char* name, NxActor** actor, bool isStatic, NxMat34* pose, bool flag);

    NxScene* getScene() const { return m_pScene; }
    NxPhysicsSDK* getPhysicsSDK() const { return m_pSDK; }
    NxCookingInterface* getCooking() const { return m_pCooking; }
    ErrorStream& getErrorStream() { return m_ErrorStream; }
    int getFrameCount() const { return m_nFrame; }
    // Moves at the start of every step: a model's contacts are those it was
    // given at the current value (see CPhysicsModel::PushContact).
    unsigned getContactStep() const { return m_nContactStep; }
    // A model's Release: the next step walks the models to free it.
    void RequestRelease() { m_bReleasePending = true; }
    int getNbModels() const { return m_Models.getSize(); }

    // The current world; null between worlds.
    static CPhysics* GetCurrent();
    // Where the world's printed lines go (the host's print callback, as
    // IEngine2::Print passes it on); null sends them to the log.
    static void SetPrintCallback(void (*print)(const char* text));
    static void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

    void* getSceneV() const override { return m_pScene; }
    CBasePhysicsModel* CreateModel(CBaseEntity* owner, void* actor) override;
    CBasePhysicsModel* CreateModel(CBaseEntity* owner, IEntityGeometry* geometry, bool dynamic) override;
    CBasePhysicsModel* CreateModel(CBaseEntity* owner, char* name, bool isStatic, bool flag,
                                   xMat34* pose) override;
    bool TraceLine(TraceResult& out, xVec3& origin, xVec3& direction, float maxDistance, int shapeTypes,
                   int groups, int hintFlags) override;
    Material getMaterial(int id) override;
    int getMaterialIndex(const char* name) override;

  private:
    void ReleaseWalk();
    CBasePhysicsModel* Adopt(CPhysicsModel* model);

    ErrorStream m_ErrorStream;
    UserAllocator m_Allocator;
    GrowArray<CPhysicsModel*> m_Models;
    NxScene* m_pScene;
    NxPhysicsSDK* m_pSDK;
    NxCookingInterface* m_pCooking;
    int m_nFrame;
    unsigned m_nContactStep;
    bool m_bReleasePending;
    // Shape files read by LoadModel (the world's lifetime: emptied by Exit).
    std::unique_ptr<ShapeFileCache> m_pShapeFiles;
};
