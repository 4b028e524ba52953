// Shape files "<name>.phys": the layout and its reader, shared by the world
// (CPhysics::LoadModel) and the fuzz target.
//
// Layout (binary, little-endian):
//   offset 0   u32  magic 'PHYS' (0x53594850)
//   offset 4   u32  version (1)
//   offset 8   i32  shape count N (0..256)
//   offset 12  f32  body mass (kg; used for dynamic actors)
//   offset 16  3 f32 centre-of-mass offset, added to the actor's own
//   offset 28  N records: one cooked convex mesh (the SDK layer's cooked
//              format, see NxCooking.h), then the surface name as bytes up
//              to and including a NUL, at most 100 bytes in all; an empty
//              name stands for the surface "default".
#pragma once

#include "NxPhysics.h"

class UserStream;

namespace ShapeFileFormat
{
constexpr NxU32 Magic = 0x53594850;
constexpr NxU32 Version = 1;
constexpr int MaxShapes = 256;
constexpr int NameBytes = 100;
} // namespace ShapeFileFormat

// The material index of a surface name.
typedef int (*ShapeFileSurfaceIndex)(const char* surfaceName);

// Reads an open shape file and creates its actor in scene: static at pose
// (identity when null) when isStatic, else dynamic with the file's mass.
// Every field is checked: a bad magic, version, count, mass or offset, a
// record the SDK refuses, a name without its NUL in 100 bytes, or a read
// past the end fails the whole file: null after one log line naming path,
// and the meshes made for it are released.
NxActor* ReadShapeFileActor(UserStream& stream, const char* path, NxPhysicsSDK& sdk, NxScene& scene,
                            bool isStatic, const NxMat34* pose, ShapeFileSurfaceIndex surfaceIndex);
