// The module's one joint-break notification object. Every phys_deformable
// registers it with the physics scene; a broken joint of a chunk advances
// that chunk's joint chain. Module lifetime: constructed when the module is
// loaded, destroyed when it is unloaded (it then leaves the scene).
#pragma once

#include "NxPhysics.h"
#include "game_module.h"

#include <cstdint>

class TAVMOR_API MyUserNotify : public NxUserNotify
{
  public:
    MyUserNotify() = default;
    MyUserNotify(const MyUserNotify&) = delete;
    MyUserNotify& operator=(const MyUserNotify&) = delete;

    // Advances the chunk named by the joint's user data; true: the scene
    // releases the broken joint.
    bool onJointBreak(NxReal breakingImpulse, NxJoint& brokenJoint) override;
    void onWake(NxActor** actors, NxU32 count) override;
    void onSleep(NxActor** actors, NxU32 count) override;
    ~MyUserNotify() override;
};

// The module-wide instance.
TAVMOR_API MyUserNotify& GameUserNotify();

// A joint's user data names its chunk by the owner's entity id and the
// chunk's index, never by a pointer into the owner (which may be gone by
// the time the joint breaks).
TAVMOR_API void* PackJointUserData(int ownerId, int chunkIndex);
TAVMOR_API void UnpackJointUserData(const void* userData, int* ownerId, int* chunkIndex);
