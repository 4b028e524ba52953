// The rigid-body SDK as the engine and the game module call it: the SDK
// object, scenes, actors, shapes, materials, joints, meshes, height fields
// and the user report interfaces. Only what the system calls is here.
//
// SDK objects (scene, actor, shape, material, joint, mesh, height field)
// are made and released by their owners' create/release calls; callers
// never construct or delete them. Every call runs on the thread that owns
// the scene; reports are called inside NxScene::fetchResults.
#pragma once

#include <vector>

#include "NxFoundation.h"
#include "NxStream.h"

typedef NxU16 NxCollisionGroup; // 0..31
typedef NxU16 NxActorGroup;
typedef NxU16 NxMaterialIndex;

class NxPhysicsSDK;
class NxScene;
class NxActor;
class NxShape;
class NxJoint;
class NxMaterial;
class NxConvexMesh;
class NxTriangleMesh;
class NxHeightField;
class NxSphereShape;
class NxBoxShape;
class NxConvexShape;
class NxTriangleMeshShape;
class NxHeightFieldShape;

namespace nxbt
{
struct SdkState;
struct SceneState;
struct ActorState;
struct ShapeState;
struct MaterialState;
struct JointState;
struct ConvexMeshState;
struct TriangleMeshState;
struct HeightFieldState;
} // namespace nxbt

// A growable array for descriptors (NxActorDesc::shapes).
template <class T> class NxArray
{
  public:
    void pushBack(const T& v) { m_items.push_back(v); }
    NxU32 size() const { return static_cast<NxU32>(m_items.size()); }
    T& operator[](NxU32 i) { return m_items[i]; }
    const T& operator[](NxU32 i) const { return m_items[i]; }
    void clear() { m_items.clear(); }
    bool empty() const { return m_items.empty(); }
    typename std::vector<T>::iterator begin() { return m_items.begin(); }
    typename std::vector<T>::iterator end() { return m_items.end(); }
    typename std::vector<T>::const_iterator begin() const { return m_items.begin(); }
    typename std::vector<T>::const_iterator end() const { return m_items.end(); }

  private:
    std::vector<T> m_items;
};

enum NxParameter
{
    NX_PENALTY_FORCE = 0,
    NX_SKIN_WIDTH = 1,
    NX_PARAMS_NUM_VALUES = 2,
};

enum NxShapeType
{
    NX_SHAPE_PLANE,
    NX_SHAPE_SPHERE,
    NX_SHAPE_BOX,
    NX_SHAPE_CAPSULE,
    NX_SHAPE_WHEEL,
    NX_SHAPE_CONVEX,
    NX_SHAPE_MESH,
    NX_SHAPE_HEIGHTFIELD,
};

enum NxShapeFlag
{
    NX_TRIGGER_ON_ENTER = 1 << 0,
    NX_TRIGGER_ON_LEAVE = 1 << 1,
    NX_TRIGGER_ON_STAY = 1 << 2,
    NX_TRIGGER_ENABLE = NX_TRIGGER_ON_ENTER | NX_TRIGGER_ON_LEAVE | NX_TRIGGER_ON_STAY,
    NX_SF_VISUALIZATION = 1 << 3,
    NX_SF_DISABLE_COLLISION = 1 << 4,
    NX_SF_FEATURE_INDICES = 1 << 5,
    NX_SF_DISABLE_RAYCASTING = 1 << 6,
    NX_SF_POINT_CONTACT_FORCE = 1 << 7,
};
typedef NxShapeFlag NxTriggerFlag;

enum NxBodyFlag
{
    NX_BF_DISABLE_GRAVITY = 1 << 0,
    NX_BF_KINEMATIC = 1 << 7,
};

enum NxActorFlag
{
    NX_AF_DISABLE_COLLISION = 1 << 0,
    NX_AF_DISABLE_RESPONSE = 1 << 1,
    NX_AF_CONTACT_MODIFICATION = 1 << 4,
};

enum NxContactPairFlag
{
    NX_IGNORE_PAIR = 1 << 0,
    NX_NOTIFY_ON_START_TOUCH = 1 << 1,
    NX_NOTIFY_ON_END_TOUCH = 1 << 2,
    NX_NOTIFY_ON_TOUCH = 1 << 3,
    NX_NOTIFY_FORCES = 1 << 7,
};

enum NxForceMode
{
    NX_FORCE,
    NX_IMPULSE,
    NX_VELOCITY_CHANGE,
    NX_SMOOTH_IMPULSE,
    NX_SMOOTH_VELOCITY_CHANGE,
    NX_ACCELERATION,
};

enum NxShapesType
{
    NX_STATIC_SHAPES = 1 << 0,
    NX_DYNAMIC_SHAPES = 1 << 1,
    NX_ALL_SHAPES = NX_STATIC_SHAPES | NX_DYNAMIC_SHAPES,
};

enum NxRaycastBit
{
    NX_RAYCAST_SHAPE = 1 << 0,
    NX_RAYCAST_IMPACT = 1 << 1,
    NX_RAYCAST_NORMAL = 1 << 2,
    NX_RAYCAST_FACE_INDEX = 1 << 3,
    NX_RAYCAST_DISTANCE = 1 << 4,
    NX_RAYCAST_UV = 1 << 5,
    NX_RAYCAST_FACE_NORMAL = 1 << 6,
    NX_RAYCAST_MATERIAL = 1 << 7,
};

enum NxFilterOp
{
    NX_FILTEROP_AND,
    NX_FILTEROP_OR,
    NX_FILTEROP_XOR,
    NX_FILTEROP_NAND,
    NX_FILTEROP_NOR,
    NX_FILTEROP_NXOR,
    NX_FILTEROP_SWAP_AND,
};

enum NxCombineMode
{
    NX_CM_AVERAGE = 0,
    NX_CM_MIN = 1,
    NX_CM_MULTIPLY = 2,
    NX_CM_MAX = 3,
};

enum NxTimeStepMethod
{
    NX_TIMESTEP_FIXED = 0,
    NX_TIMESTEP_VARIABLE = 1,
};

enum NxSimulationStatus
{
    NX_RIGID_BODY_FINISHED = 1 << 0,
    NX_ALL_FINISHED = NX_RIGID_BODY_FINISHED,
};

enum NxJointType
{
    NX_JOINT_PRISMATIC,
    NX_JOINT_REVOLUTE,
    NX_JOINT_CYLINDRICAL,
    NX_JOINT_SPHERICAL,
    NX_JOINT_POINT_ON_LINE,
    NX_JOINT_POINT_IN_PLANE,
    NX_JOINT_DISTANCE,
    NX_JOINT_PULLEY,
    NX_JOINT_FIXED,
    NX_JOINT_D6,
};

enum NxJointState
{
    NX_JS_UNBOUND,
    NX_JS_SIMULATING,
    NX_JS_BROKEN,
};

enum NxJointFlag
{
    NX_JF_COLLISION_ENABLED = 1 << 0,
    NX_JF_VISUALIZATION = 1 << 1,
};

enum NxRevoluteJointFlag
{
    NX_RJF_LIMIT_ENABLED = 1 << 0,
};

enum NxMeshFlags
{
    NX_MF_FLIPNORMALS = 1 << 0,
    NX_MF_16_BIT_INDICES = 1 << 1,
};

enum NxConvexFlags
{
    NX_CF_FLIPNORMALS = 1 << 0,
    NX_CF_16_BIT_INDICES = 1 << 1,
    NX_CF_COMPUTE_CONVEX = 1 << 2,
};

enum NxHeightFieldAxis
{
    NX_X = 0,
    NX_Y = 1,
    NX_Z = 2,
    NX_NOT_HEIGHTFIELD = 0xff,
};

enum NxHeightFieldFormat
{
    NX_HF_S16_TM = 1 << 0,
};

enum NxInternalArray
{
    NX_ARRAY_TRIANGLES,
    NX_ARRAY_VERTICES,
};

enum NxInternalFormat
{
    NX_FORMAT_NODATA,
    NX_FORMAT_FLOAT,
    NX_FORMAT_INT,
};

// 128 filter bits per shape; see NxScene::setFilterOps for the rule.
struct NxGroupsMask
{
    NxU32 bits0, bits1, bits2, bits3;
};
static_assert(sizeof(NxGroupsMask) == 16);

struct NxRay
{
    NxVec3 orig;
    NxVec3 dir;
    NxRay() = default;
    NxRay(const NxVec3& o, const NxVec3& d) : orig(o), dir(d) {}
};

// worldNormal is the surface normal facing the ray; with
// NX_RAYCAST_FACE_NORMAL it is the hit triangle's own normal
// (normalise((v1 - v0) x (v2 - v0)) in world space) for meshes.
struct NxRaycastHit
{
    NxShape* shape = nullptr;
    NxVec3 worldImpact;
    NxVec3 worldNormal;
    NxU32 faceID = 0;
    NxU32 internalFaceID = 0;
    NxReal distance = 0;
    NxReal u = 0, v = 0;
    NxMaterialIndex materialIndex = 0;
    NxU32 flags = 0;
};

class NxMaterialDesc
{
  public:
    NxReal dynamicFriction;
    NxReal staticFriction;
    NxReal restitution;
    NxReal dynamicFrictionV;
    NxReal staticFrictionV;
    NxVec3 dirOfAnisotropy;
    NxU32 flags;
    NxCombineMode frictionCombineMode;
    NxCombineMode restitutionCombineMode;
    void* spring;

    NxMaterialDesc() { setToDefault(); }
    void setToDefault()
    {
        dynamicFriction = 0;
        staticFriction = 0;
        restitution = 0;
        dynamicFrictionV = 0;
        staticFrictionV = 0;
        dirOfAnisotropy.set(1, 0, 0);
        flags = 0;
        frictionCombineMode = NX_CM_AVERAGE;
        restitutionCombineMode = NX_CM_AVERAGE;
        spring = nullptr;
    }
    bool isValid() const
    {
        return dynamicFriction >= 0 && staticFriction >= 0 && restitution >= 0 && restitution <= 1 &&
               frictionCombineMode <= NX_CM_MAX && restitutionCombineMode <= NX_CM_MAX;
    }
};

class NxShapeDesc
{
  public:
    NxMat34 localPose;
    NxU32 shapeFlags = NX_SF_VISUALIZATION;
    NxCollisionGroup group = 0;
    NxMaterialIndex materialIndex = 0;
    NxReal density = 1.0f;
    NxReal mass = -1.0f; // > 0 overrides density x volume
    NxReal skinWidth = -1.0f;
    void* userData = nullptr;
    const char* name = nullptr;
    NxGroupsMask groupsMask = {0, 0, 0, 0};

    NxShapeType getType() const { return m_type; }
    virtual ~NxShapeDesc() = default;

  protected:
    explicit NxShapeDesc(NxShapeType type) : m_type(type) {}

  private:
    NxShapeType m_type;
};

class NxSphereShapeDesc : public NxShapeDesc
{
  public:
    NxReal radius = 1.0f;
    NxSphereShapeDesc() : NxShapeDesc(NX_SHAPE_SPHERE) {}
};

class NxBoxShapeDesc : public NxShapeDesc
{
  public:
    NxVec3 dimensions; // half extents
    NxBoxShapeDesc() : NxShapeDesc(NX_SHAPE_BOX) {}
};

class NxConvexShapeDesc : public NxShapeDesc
{
  public:
    NxConvexMesh* meshData = nullptr;
    NxConvexShapeDesc() : NxShapeDesc(NX_SHAPE_CONVEX) {}
};

class NxTriangleMeshShapeDesc : public NxShapeDesc
{
  public:
    NxTriangleMesh* meshData = nullptr;
    NxTriangleMeshShapeDesc() : NxShapeDesc(NX_SHAPE_MESH) {}
};

// Local frame: x = row x rowScale, y = sample height x heightScale,
// z = column x columnScale.
class NxHeightFieldShapeDesc : public NxShapeDesc
{
  public:
    NxHeightField* heightField = nullptr;
    NxReal heightScale = 1.0f;
    NxReal rowScale = 1.0f;
    NxReal columnScale = 1.0f;
    NxMaterialIndex materialIndexHighBits = 0;
    NxMaterialIndex holeMaterial = 0;
    NxHeightFieldShapeDesc() : NxShapeDesc(NX_SHAPE_HEIGHTFIELD) {}
};

class NxBodyDesc
{
  public:
    NxMat34 massLocalPose;
    NxVec3 massSpaceInertia;
    NxReal mass = 0;
    NxVec3 linearVelocity;
    NxVec3 angularVelocity;
    NxReal wakeUpCounter = 0.4f;
    NxReal linearDamping = 0;
    NxReal angularDamping = 0.05f;
    NxReal maxAngularVelocity = -1.0f;
    NxU32 flags = 0;
    NxReal sleepLinearVelocity = -1.0f;
    NxReal sleepAngularVelocity = -1.0f;
    NxU32 solverIterationCount = 4;
};

class NxActorDesc
{
  public:
    NxMat34 globalPose;
    const NxBodyDesc* body = nullptr; // null: a static actor
    NxReal density = 0;
    NxU32 flags = 0;
    NxActorGroup group = 0;
    NxArray<NxShapeDesc*> shapes;
    void* userData = nullptr;
    const char* name = nullptr;
};

class NxUserContactReport;
class NxUserTriggerReport;
class NxUserContactModify;
class NxUserNotify;

class NxSceneDesc
{
  public:
    NxVec3 gravity;
    NxUserNotify* userNotify = nullptr;
    NxUserContactModify* userContactModify = nullptr;
    NxUserTriggerReport* userTriggerReport = nullptr;
    NxUserContactReport* userContactReport = nullptr;
    NxReal maxTimestep = 1.0f / 60.0f;
    NxU32 maxIter = 8;
    NxTimeStepMethod timeStepMethod = NX_TIMESTEP_FIXED;
    NxU32 flags = 0x44;
};

class NxPhysicsSDKDesc
{
  public:
    NxU32 hwPageSize = 65536;
    NxU32 hwMaxPages = 256;
    NxU32 hwConvexMax = 2048;
    NxU32 cookerThreadMask = 0;
    NxU32 flags = 0x80000000u;
    NxU32 gpuHeapSize = 128;
    NxU32 meshCacheSize = 0xFFFFFFFFu;
};

struct NxHeightFieldSample
{
    NxI16 height;
    NxU8 materialIndex0 : 7;
    NxU8 tessFlag : 1;
    NxU8 materialIndex1 : 7;
    NxU8 unused : 1;
};
static_assert(sizeof(NxHeightFieldSample) == 4);

// Samples are row-major: sample (row, column) at row x nbColumns + column.
// A cell (r, c) has corners v0 (r,c), v1 (r,c+1), v2 (r+1,c), v3 (r+1,c+1);
// with tessFlag set its triangles are (v0,v1,v3) and (v0,v3,v2), otherwise
// (v0,v1,v2) and (v1,v3,v2); triangle 2 x (r x (nbColumns-1) + c) + k takes
// materialIndex0 for k = 0 and materialIndex1 for k = 1 of sample (r, c).
class NxHeightFieldDesc
{
  public:
    NxU32 nbRows = 0;
    NxU32 nbColumns = 0;
    NxHeightFieldFormat format = NX_HF_S16_TM;
    NxU32 sampleStride = 0;
    const void* samples = nullptr;
    NxReal verticalExtent = 0;
    NxReal thickness = 0;
    NxReal convexEdgeThreshold = 0;
    NxU32 flags = 0;
};

struct NxJointLimitDesc
{
    NxReal value = 0;
    NxReal restitution = 0;
    NxReal hardness = 1;
};

struct NxJointLimitPairDesc
{
    NxJointLimitDesc low;
    NxJointLimitDesc high;
};

// Anchors, axes and normals are in each actor's frame (its global pose).
// A null actor[1] joins actor[0] to the world.
class NxJointDesc
{
  public:
    NxActor* actor[2] = {nullptr, nullptr};
    NxVec3 localNormal[2] = {NxVec3(1, 0, 0), NxVec3(1, 0, 0)};
    NxVec3 localAxis[2] = {NxVec3(0, 0, 1), NxVec3(0, 0, 1)};
    NxVec3 localAnchor[2];
    NxReal maxForce = NX_MAX_REAL;
    NxReal maxTorque = NX_MAX_REAL;
    const char* name = nullptr;
    void* userData = nullptr;
    NxU32 jointFlags = NX_JF_VISUALIZATION;

    NxJointType getType() const { return m_type; }
    virtual ~NxJointDesc() = default;

  protected:
    explicit NxJointDesc(NxJointType t) : m_type(t) {}

  private:
    NxJointType m_type;
};

// Keeps the two actors in the relative pose they have when it is made.
class NxFixedJointDesc : public NxJointDesc
{
  public:
    NxFixedJointDesc() : NxJointDesc(NX_JOINT_FIXED) {}
};

// Rotation about the axis through the anchor; the angle is 0 when the two
// normals agree. Limits (radians) apply with NX_RJF_LIMIT_ENABLED.
class NxRevoluteJointDesc : public NxJointDesc
{
  public:
    NxJointLimitPairDesc limit;
    NxU32 flags = 0;
    NxRevoluteJointDesc() : NxJointDesc(NX_JOINT_REVOLUTE) {}
};

class NxMaterial
{
  public:
    NxMaterialIndex getMaterialIndex() const;
    void setDynamicFriction(NxReal v);
    NxReal getDynamicFriction() const;
    void setStaticFriction(NxReal v);
    NxReal getStaticFriction() const;
    void setRestitution(NxReal v);
    NxReal getRestitution() const;
    void setFrictionCombineMode(NxCombineMode m);
    NxCombineMode getFrictionCombineMode() const;
    void setRestitutionCombineMode(NxCombineMode m);
    NxCombineMode getRestitutionCombineMode() const;
    NxScene& getScene() const;
    void* userData = nullptr;

  protected:
    NxMaterial() = default;
    ~NxMaterial() = default;
    nxbt::MaterialState* m_state = nullptr;
    friend struct nxbt::MaterialState;
};

// A convex hull: its vertices, its triangulated faces (three 32-bit
// indices each, outward winding) and its mass properties at density 1.
class NxConvexMesh
{
  public:
    NxU32 getCount(NxU32 subMeshIndex, NxInternalArray array) const;
    NxInternalFormat getFormat(NxU32 subMeshIndex, NxInternalArray array) const;
    const void* getBase(NxU32 subMeshIndex, NxInternalArray array) const;
    NxU32 getStride(NxU32 subMeshIndex, NxInternalArray array) const;
    void getMassInformation(NxReal& mass, NxMat33& localInertia, NxVec3& localCenterOfMass) const;
    NxU32 getReferenceCount() const;

  protected:
    NxConvexMesh() = default;
    ~NxConvexMesh() = default;
    nxbt::ConvexMeshState* m_state = nullptr;
    friend struct nxbt::ConvexMeshState;
};

class NxTriangleMesh
{
  public:
    NxU32 getCount(NxU32 subMeshIndex, NxInternalArray array) const;
    NxInternalFormat getFormat(NxU32 subMeshIndex, NxInternalArray array) const;
    const void* getBase(NxU32 subMeshIndex, NxInternalArray array) const;
    NxU32 getStride(NxU32 subMeshIndex, NxInternalArray array) const;
    // The per-triangle material, or 0xFFFF when the mesh has none.
    NxMaterialIndex getTriangleMaterial(NxU32 triangleIndex) const;
    NxU32 getReferenceCount() const;

  protected:
    NxTriangleMesh() = default;
    ~NxTriangleMesh() = default;
    nxbt::TriangleMeshState* m_state = nullptr;
    friend struct nxbt::TriangleMeshState;
};

class NxHeightField
{
  public:
    NxU32 getNbRows() const;
    NxU32 getNbColumns() const;
    NxReal getVerticalExtent() const;
    NxU32 getReferenceCount() const;

  protected:
    NxHeightField() = default;
    ~NxHeightField() = default;
    nxbt::HeightFieldState* m_state = nullptr;
    friend struct nxbt::HeightFieldState;
};

class NxShape
{
  public:
    NxShapeType getType() const;
    NxActor& getActor() const;
    void setGroup(NxCollisionGroup group);
    NxCollisionGroup getGroup() const;
    void setGroupsMask(const NxGroupsMask& mask);
    NxGroupsMask getGroupsMask() const;
    void setFlag(NxShapeFlag flag, bool value);
    bool getFlag(NxShapeFlag flag) const;
    NxU32 getFlags() const;
    void setLocalPose(const NxMat34& pose);
    void setLocalPosition(const NxVec3& position);
    void setLocalOrientation(const NxMat33& orientation);
    NxMat34 getLocalPose() const;
    NxVec3 getLocalPosition() const;
    NxMat34 getGlobalPose() const;
    NxVec3 getGlobalPosition() const;
    void setMaterial(NxMaterialIndex index);
    NxMaterialIndex getMaterial() const;
    void setName(const char* name);
    const char* getName() const;

    NxSphereShape* isSphere();
    NxBoxShape* isBox();
    NxConvexShape* isConvexMesh();
    NxTriangleMeshShape* isTriangleMesh();
    NxHeightFieldShape* isHeightField();

    void* userData = nullptr;

  protected:
    NxShape() = default;
    ~NxShape() = default;
    nxbt::ShapeState* m_state = nullptr;
    friend struct nxbt::ShapeState;
};

class NxSphereShape : public NxShape
{
  public:
    NxReal getRadius() const;

  protected:
    NxSphereShape() = default;
};

class NxBoxShape : public NxShape
{
  public:
    NxVec3 getDimensions() const;

  protected:
    NxBoxShape() = default;
};

class NxConvexShape : public NxShape
{
  public:
    NxConvexMesh& getConvexMesh();
    const NxConvexMesh& getConvexMesh() const;

  protected:
    NxConvexShape() = default;
};

class NxTriangleMeshShape : public NxShape
{
  public:
    NxTriangleMesh& getTriangleMesh();

  protected:
    NxTriangleMeshShape() = default;
};

class NxHeightFieldShape : public NxShape
{
  public:
    NxHeightField& getHeightField() const;
    NxReal getHeightScale() const;
    NxReal getRowScale() const;
    NxReal getColumnScale() const;

  protected:
    NxHeightFieldShape() = default;
};

// An actor's global pose is its own frame; its centre of mass sits at the
// mass local pose within that frame. Shapes are placed in the actor frame.
class NxActor
{
  public:
    NxScene& getScene() const;
    bool isDynamic() const;

    void setGlobalPose(const NxMat34& pose);
    void setGlobalPosition(const NxVec3& position);
    void setGlobalOrientation(const NxMat33& orientation);
    NxMat34 getGlobalPose() const;
    NxVec3 getGlobalPosition() const;
    NxMat33 getGlobalOrientation() const;
    // Kinematic targets: the actor reaches them at the end of the next step.
    void moveGlobalPose(const NxMat34& pose);
    void moveGlobalPosition(const NxVec3& position);
    void moveGlobalOrientation(const NxMat33& orientation);

    NxShape* createShape(const NxShapeDesc& desc);
    void releaseShape(NxShape& shape);
    NxU32 getNbShapes() const;
    NxShape* const* getShapes() const;

    void setGroup(NxActorGroup group);
    NxActorGroup getGroup() const;
    void raiseActorFlag(NxActorFlag flag);
    void clearActorFlag(NxActorFlag flag);
    bool readActorFlag(NxActorFlag flag) const;
    void raiseBodyFlag(NxBodyFlag flag);
    void clearBodyFlag(NxBodyFlag flag);
    bool readBodyFlag(NxBodyFlag flag) const;

    void setCMassOffsetLocalPose(const NxMat34& pose);
    void setCMassOffsetLocalPosition(const NxVec3& position);
    NxMat34 getCMassLocalPose() const;
    NxVec3 getCMassLocalPosition() const;
    NxVec3 getCMassGlobalPosition() const;
    NxMat34 getCMassGlobalPose() const;
    void setMass(NxReal mass);
    NxReal getMass() const;
    void setMassSpaceInertiaTensor(const NxVec3& inertia);
    NxVec3 getMassSpaceInertiaTensor() const;
    // Recomputes mass, centre and inertia from the shapes (see createActor).
    bool updateMassFromShapes(NxReal density, NxReal totalMass);

    void setLinearVelocity(const NxVec3& v);
    void setAngularVelocity(const NxVec3& w);
    NxVec3 getLinearVelocity() const;
    NxVec3 getAngularVelocity() const;
    NxVec3 getPointVelocity(const NxVec3& point) const;
    void setLinearDamping(NxReal d);
    NxReal getLinearDamping() const;
    void setAngularDamping(NxReal d);
    NxReal getAngularDamping() const;

    void addForce(const NxVec3& force, NxForceMode mode = NX_FORCE, bool wakeup = true);
    void addForceAtPos(const NxVec3& force, const NxVec3& position, NxForceMode mode = NX_FORCE,
                       bool wakeup = true);
    void addLocalForce(const NxVec3& force, NxForceMode mode = NX_FORCE, bool wakeup = true);
    void addTorque(const NxVec3& torque, NxForceMode mode = NX_FORCE, bool wakeup = true);

    bool isSleeping() const;
    void wakeUp(NxReal wakeCounterValue = 0.4f);
    void putToSleep();

    void* userData = nullptr;

  protected:
    NxActor() = default;
    ~NxActor() = default;
    nxbt::ActorState* m_state = nullptr;
    friend struct nxbt::ActorState;
};

class NxJoint
{
  public:
    NxJointType getType() const;
    NxJointState getState() const;
    NxScene& getScene() const;
    void getActors(NxActor** actor1, NxActor** actor2);
    void setBreakable(NxReal maxForce, NxReal maxTorque);
    void getBreakable(NxReal& maxForce, NxReal& maxTorque) const;
    void* userData = nullptr;

  protected:
    NxJoint() = default;
    ~NxJoint() = default;
    nxbt::JointState* m_state = nullptr;
    friend struct nxbt::JointState;
};

namespace nxbt
{
// The layout of a step's contact records, which the iterator below reads
// in place. Every point is a patch of its own; a shape pair's points lie
// together, and so do an actor pair's shape pairs.
struct ContactPoint
{
    NxVec3 normal; // the patch normal
    NxVec3 position;
    NxReal separation = 0;
    NxReal force = 0;
    NxU32 feature0 = 0, feature1 = 0;
};

struct ContactShapePair
{
    NxShape* shapes[2] = {nullptr, nullptr};
    NxU32 firstPoint = 0; // in the stream's points
    NxU32 pointCount = 0;
    NxU16 flags = 0;
    // The layer's own, while it collects: the actor pair's record and the
    // record's shape pair made before this one.
    NxU32 record = 0;
    NxU32 previous = 0;
};

struct ContactStream
{
    const ContactShapePair* pairs = nullptr;
    const ContactPoint* points = nullptr;
    NxU32 pairCount = 0;
};
} // namespace nxbt

// One actor pair's contacts of the last step, handed to onContactNotify
// (valid during the call).
typedef const nxbt::ContactStream* NxConstContactStream;

class NxContactPair
{
  public:
    NxActor* actors[2] = {nullptr, nullptr};
    NxConstContactStream stream = nullptr;
    NxVec3 sumNormalForce;
    NxVec3 sumFrictionForce;
    bool isDeletedActor[2] = {false, false};
};

// Walks a contact stream: shape pairs, their patches, their points.
// Patch normals point from the pair's second shape towards the first.
class NxContactStreamIterator
{
  public:
    explicit NxContactStreamIterator(NxConstContactStream stream) : m_stream(stream) {}
    bool goNextPair()
    {
        if (!m_stream || m_pair + 1 >= static_cast<int>(m_stream->pairCount))
            return false;
        ++m_pair;
        m_patch = m_point = -1;
        return true;
    }
    bool goNextPatch()
    {
        if (m_pair < 0 || m_patch + 1 >= static_cast<int>(pair().pointCount))
            return false;
        ++m_patch;
        m_point = -1;
        return true;
    }
    bool goNextPoint()
    {
        if (m_patch < 0 || m_point >= 0)
            return false;
        ++m_point;
        return true;
    }
    NxU32 getNumPairs() const { return m_stream ? m_stream->pairCount : 0; }
    NxShape* getShape(NxU32 shapeIndex) const { return pair().shapes[shapeIndex & 1]; }
    NxU16 getShapeFlags() const { return pair().flags; }
    NxU32 getNumPatches() const { return pair().pointCount; }
    NxU32 getNumPatchesRemaining() const { return getNumPatches() - static_cast<NxU32>(m_patch + 1); }
    const NxVec3& getPatchNormal() const { return point().normal; }
    NxU32 getNumPoints() const { return 1; }
    NxU32 getNumPointsRemaining() const { return getNumPoints() - static_cast<NxU32>(m_point + 1); }
    const NxVec3& getPoint() const { return point().position; }
    NxReal getSeparation() const { return point().separation; }
    NxU32 getFeatureIndex0() const { return point().feature0; }
    NxU32 getFeatureIndex1() const { return point().feature1; }
    // The point's normal force; 0 unless a shape of the pair has
    // NX_SF_POINT_CONTACT_FORCE and the pair reports forces.
    NxReal getPointNormalForce() const { return point().force; }

  private:
    const nxbt::ContactShapePair& pair() const { return m_stream->pairs[m_pair]; }
    const nxbt::ContactPoint& point() const
    {
        return m_stream->points[pair().firstPoint + static_cast<NxU32>(m_patch)];
    }

    const nxbt::ContactStream* m_stream;
    int m_pair = -1;
    int m_patch = -1;
    int m_point = -1;
};

class NxUserContactReport
{
  public:
    virtual void onContactNotify(NxContactPair& pair, NxU32 events) = 0;
    virtual ~NxUserContactReport() = default;
};

class NxUserTriggerReport
{
  public:
    virtual void onTrigger(NxShape& triggerShape, NxShape& otherShape, NxTriggerFlag status) = 0;
    virtual ~NxUserTriggerReport() = default;
};

struct NxContactCallbackData
{
    NxReal minImpulse;
    NxReal maxImpulse;
    NxVec3 error;
    NxVec3 target;
    NxVec3 localpos0;
    NxVec3 localpos1;
    NxReal staticFriction0, staticFriction1;
    NxReal dynamicFriction0, dynamicFriction1;
    NxReal restitution;
};

// Called once per contact point of actors that raised
// NX_AF_CONTACT_MODIFICATION; returning false drops the point.
class NxUserContactModify
{
  public:
    virtual bool onContactConstraint(NxU32& changeFlags, const NxShape* shape0, const NxShape* shape1,
                                     NxU32 featureIndex0, NxU32 featureIndex1,
                                     NxContactCallbackData& data) = 0;
    virtual ~NxUserContactModify() = default;
};

// onJointBreak returning true has the SDK release the joint after the call.
class NxUserNotify
{
  public:
    virtual bool onJointBreak(NxReal breakingImpulse, NxJoint& brokenJoint) = 0;
    virtual void onWake(NxActor** actors, NxU32 count) = 0;
    virtual void onSleep(NxActor** actors, NxU32 count) = 0;
    virtual ~NxUserNotify() = default;
};

class NxScene
{
  public:
    NxPhysicsSDK& getPhysicsSDK();
    void setGravity(const NxVec3& g);
    void getGravity(NxVec3& g) const;

    // Advances the scene by elapsedTime (NX_TIMESTEP_VARIABLE: one step of
    // exactly that length; NX_TIMESTEP_FIXED: steps of maxTimestep, at most
    // maxIter, the remainder carried over). Reports wait for fetchResults.
    void simulate(NxReal elapsedTime);
    bool flushStream();
    bool checkResults(NxSimulationStatus status, bool block = false);
    bool fetchResults(NxSimulationStatus status, bool block = false, NxU32* errorState = nullptr);

    NxActor* createActor(const NxActorDesc& desc);
    void releaseActor(NxActor& actor);
    NxU32 getNbActors() const;
    NxActor** getActors();

    NxMaterial* createMaterial(const NxMaterialDesc& desc);
    NxMaterial* getMaterialFromIndex(NxMaterialIndex index);
    NxU32 getNbMaterials() const;

    NxJoint* createJoint(const NxJointDesc& desc);
    void releaseJoint(NxJoint& joint);

    void setUserNotify(NxUserNotify* callback);
    NxUserNotify* getUserNotify() const;
    void setUserContactReport(NxUserContactReport* callback);
    void setUserTriggerReport(NxUserTriggerReport* callback);
    void setUserContactModify(NxUserContactModify* callback);

    void setActorGroupPairFlags(NxActorGroup group1, NxActorGroup group2, NxU32 flags);
    NxU32 getActorGroupPairFlags(NxActorGroup group1, NxActorGroup group2) const;
    void setGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2, bool enable);
    bool getGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2) const;

    // Two shapes may touch iff ((G0 op0 K0) op2 (G1 op1 K1)) == filterBool,
    // where G are their groups masks, K the two constants, and a mask
    // counts as true when any bit is set. Defaults: OR, OR, AND, false,
    // constants 0 (every shape passes).
    void setFilterOps(NxFilterOp op0, NxFilterOp op1, NxFilterOp op2);
    void setFilterBool(bool flag);
    void setFilterConstant0(const NxGroupsMask& mask);
    void setFilterConstant1(const NxGroupsMask& mask);
    bool filterGroupsMasks(const NxGroupsMask& g0, const NxGroupsMask& g1) const;

    // groups: bit n admits collision group n. Returns the closest hit's
    // shape (null when none).
    NxShape* raycastClosestShape(const NxRay& worldRay, NxShapesType shapeType, NxRaycastHit& hit,
                                 NxU32 groups = 0xffffffff, NxReal maxDist = NX_MAX_REAL,
                                 NxU32 hintFlags = 0xffffffff, const NxGroupsMask* groupsMask = nullptr,
                                 NxShape** cache = nullptr) const;

  protected:
    NxScene() = default;
    ~NxScene() = default;
    nxbt::SceneState* m_state = nullptr;
    friend struct nxbt::SceneState;
};

// There is no remote debugger in this layer; the foundation offers none.
class NxRemoteDebugger
{
  public:
    void connect(const char* host, int port, NxU32 eventMask);
    void disconnect();
    bool isConnected();
};

class NxFoundationSDK
{
  public:
    NxRemoteDebugger* getRemoteDebugger();
};

class NxPhysicsSDK
{
  public:
    bool setParameter(NxParameter parameter, NxReal value);
    NxReal getParameter(NxParameter parameter) const;
    NxScene* createScene(const NxSceneDesc& desc);
    void releaseScene(NxScene& scene);
    NxU32 getNbScenes() const;
    NxConvexMesh* createConvexMesh(const NxStream& stream);
    void releaseConvexMesh(NxConvexMesh& mesh);
    NxTriangleMesh* createTriangleMesh(const NxStream& stream);
    void releaseTriangleMesh(NxTriangleMesh& mesh);
    NxHeightField* createHeightField(const NxHeightFieldDesc& desc);
    void releaseHeightField(NxHeightField& field);
    NxFoundationSDK& getFoundationSDK() const;

  protected:
    NxPhysicsSDK() = default;
    ~NxPhysicsSDK() = default;
    nxbt::SdkState* m_state = nullptr;
    friend struct nxbt::SdkState;
};

#include "PhysXLoader.h"
