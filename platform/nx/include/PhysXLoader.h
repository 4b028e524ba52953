// Creation and release of the SDK object and the cooking library.
#pragma once

#include "NxFoundation.h"

class NxPhysicsSDK;
class NxPhysicsSDKDesc;
class NxCookingInterface;

enum NxSDKCreateError
{
    NXCE_NO_ERROR = 0,
    NXCE_PHYSX_NOT_FOUND = 1,
    NXCE_WRONG_VERSION = 2,
    NXCE_DESCRIPTOR_INVALID = 3,
    NXCE_CONNECTION_ERROR = 4,
    NXCE_RESET_ERROR = 5,
    NXCE_IN_USE_ERROR = 6,
};

// Version must be NX_PHYSICS_SDK_VERSION (else NXCE_WRONG_VERSION). The
// output stream receives the SDK's errors; the allocator is kept for the
// application's own counting. Each call makes an independent SDK object.
NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator = nullptr,
                                 NxUserOutputStream* outputStream = nullptr);
NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator,
                                 NxUserOutputStream* outputStream, const NxPhysicsSDKDesc& desc,
                                 NxSDKCreateError* errorCode = nullptr);
// Releases the SDK with every scene, mesh and height field it made.
void NxReleasePhysicsSDK(NxPhysicsSDK* sdk);

// The process's cooking library, or null for another version.
NxCookingInterface* NxGetCookingLib(NxU32 sdkVersion);
