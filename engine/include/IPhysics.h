// The physics world as entities of the engine and of the game module see
// it. The game module reaches it through IEngine2::GetPhysics.
#pragma once

#include "EngineExport.h"
#include "xmath.h"

class CBaseEntity;
class CBasePhysicsModel;
class IEntityGeometry;

// Result of IPhysics::TraceLine.
struct TraceResult
{
    xVec3 impact; // world
    xVec3 normal;
    int material;             // the hit's material index, which is the surface id
    CBasePhysicsModel* model; // null when the hit actor has no model
};

// A surface's name and friction pair (IPhysics::getMaterial).
struct Material
{
    static constexpr int NameLength = 100;
    char name[NameLength];
    float dynamicFriction;
    float staticFriction;
};

class ENGINE_API IPhysics
{
  public:
    virtual ~IPhysics() = default;
    // The scene (NxScene*), untyped for callers without the SDK headers.
    virtual void* getSceneV() const = 0;
    // Wraps an actor the caller made with the SDK (void* is an NxActor*).
    virtual CBasePhysicsModel* CreateModel(CBaseEntity* owner, void* actor) = 0;
    // A body cooked from brush geometry; a fallback sphere when cooking
    // fails. Null only for null geometry.
    virtual CBasePhysicsModel* CreateModel(CBaseEntity* owner, IEntityGeometry* geometry, bool dynamic) = 0;
    // A body from the shape file "<name>.phys"; null when there is no file
    // or no actor. The flag has no effect.
    virtual CBasePhysicsModel* CreateModel(CBaseEntity* owner, char* name, bool isStatic, bool flag,
                                           xMat34* pose) = 0;
    // Closest hit along the ray (direction used as given, normally unit).
    // shapeTypes: 1 static, 2 dynamic, 3 all; groups: bit n admits
    // collision group n; hintFlags: the SDK's raycast bits. On a miss the
    // result is left untouched and false returned.
    virtual bool TraceLine(TraceResult& out, xVec3& origin, xVec3& direction, float maxDistance,
                           int shapeTypes, int groups, int hintFlags) = 0;
    // The surface with that id and its material's frictions; an unknown id
    // gives the default surface.
    virtual Material getMaterial(int id) = 0;
    // The surface id of a name, 0 when no surface has it.
    virtual int getMaterialIndex(const char* name) = 0;
};
