// Shape files "<name>.phys": the layout and its reader, shared by the world
// (CPhysics::LoadModel) and the fuzz target.
//
// Layout (binary, little-endian; no signature and no version of its own):
//   offset 0   i32  shape count N (0..256)
//   offset 4   f32  body mass (kg; used for dynamic actors)
//   offset 8   3 f32 centre-of-mass offset, added to the actor's own
//   offset 20  N records: one cooked convex mesh (the SDK layer's cooked
//              format, see NxCooking.h), then the surface name as bytes up
//              to and including a NUL, at most 100 bytes in all; an empty
//              name stands for the surface "default".
// Each cooked mesh carries the SDK layer's own magic, version and CRC, so a
// file of another kind is refused at its first record.
#pragma once

#include "NxPhysics.h"

class UserStream;

namespace ShapeFileFormat
{
constexpr int HeaderBytes = 20;
constexpr int MaxShapes = 256;
constexpr int NameBytes = 100;
} // namespace ShapeFileFormat

// The material index of a surface name.
typedef int (*ShapeFileSurfaceIndex)(const char* surfaceName);

// Reads an open shape file and creates its actor in scene: static at pose
// (identity when null) when isStatic, else dynamic with the file's mass.
// Every field is checked: a count outside 0..256, a mass or offset that is
// not finite, a record the SDK refuses, a name without its NUL in 100 bytes, or a read
// past the end fails the whole file: null after one log line naming path,
// and the meshes made for it are released.
NxActor* ReadShapeFileActor(UserStream& stream, const char* path, NxPhysicsSDK& sdk, NxScene& scene,
                            bool isStatic, const NxMat34* pose, ShapeFileSurfaceIndex surfaceIndex);
