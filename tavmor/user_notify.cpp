// The joint-break notification object: a broken chunk joint advances its
// chunk when the owner named by the joint still exists, is a deformable and
// still holds that joint as the chunk's current one.
#include "user_notify.h"

#include "CPhysics.h"
#include "deformable.h"
#include "logging.h"

namespace
{
MyUserNotify g_UserNotify;
} // namespace

MyUserNotify& GameUserNotify()
{
    return g_UserNotify;
}

void* PackJointUserData(int ownerId, int chunkIndex)
{
    const uint64_t packed = (static_cast<uint64_t>(static_cast<uint32_t>(ownerId) + 1u) << 32) |
                            static_cast<uint32_t>(chunkIndex);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(packed));
}

void UnpackJointUserData(const void* userData, int* ownerId, int* chunkIndex)
{
    const uint64_t packed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(userData));
    *ownerId = static_cast<int>(static_cast<uint32_t>(packed >> 32)) - 1;
    *chunkIndex = static_cast<int>(static_cast<uint32_t>(packed));
}

bool MyUserNotify::onJointBreak(NxReal breakingImpulse, NxJoint& brokenJoint)
{
    (void)breakingImpulse;
    int ownerId = -1, chunk = -1;
    UnpackJointUserData(brokenJoint.userData, &ownerId, &chunk);
    CDeformable* owner = CDeformable::FindDeformable(ownerId);
    ChunkRecord* record = owner ? owner->GetChunk(chunk) : nullptr;
    if (!record || record->link.joint != &brokenJoint)
    {
        LogPrintf(LogLevel::Warning, "MyUserNotify: broken joint of entity %d, chunk %d: no such chunk",
                  ownerId, chunk);
        return true;
    }
    // The scene releases the broken joint when this returns.
    record->link.joint = nullptr;
    owner->AdvanceChunk(chunk);
    return true;
}

void MyUserNotify::onWake(NxActor** actors, NxU32 count)
{
    (void)actors;
    (void)count;
}

void MyUserNotify::onSleep(NxActor** actors, NxU32 count)
{
    (void)actors;
    (void)count;
}

MyUserNotify::~MyUserNotify()
{
    // The scene of a running game must not keep a pointer to the unloaded
    // module.
    CPhysics* world = CPhysics::GetCurrent();
    if (world && world->getScene() && world->getScene()->getUserNotify() == this)
        world->getScene()->setUserNotify(nullptr);
}
