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

#include <string>
#include <unordered_map>
#include <vector>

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

// What a shape file holds once read: its convex meshes (made in the SDK,
// owned by whoever keeps the contents), the surface name of each, the
// body's mass and the centre-of-mass offset.
struct ShapeFileContents
{
    std::vector<NxConvexMesh*> meshes;
    std::vector<std::string> surfaces; // "default" for an empty name
    NxReal mass = 0;
    NxVec3 offset;
};

// The files a world has read, by path (their meshes are the world's).
struct ShapeFileCache
{
    std::unordered_map<std::string, ShapeFileContents> files;
};

// Reads an open shape file. Every field is checked: a count outside
// 0..256, a mass or offset that is not finite, a record the SDK refuses, a
// name without its NUL in 100 bytes, or a read past the end fails the
// whole file: false after one log line naming path, with the meshes made
// for it released.
bool ReadShapeFile(UserStream& stream, const char* path, NxPhysicsSDK& sdk, ShapeFileContents& out);
// An actor of the contents' shapes in scene: static at pose (identity when
// null) when isStatic, else dynamic with the file's mass. Null (logged,
// naming path) when the scene refuses it; the meshes stay the contents'.
NxActor* CreateShapeFileActor(const ShapeFileContents& contents, const char* path, NxScene& scene,
                              bool isStatic, const NxMat34* pose, ShapeFileSurfaceIndex surfaceIndex);

// ReadShapeFile and CreateShapeFileActor in one: the meshes of a file that
// makes no actor are released.
NxActor* ReadShapeFileActor(UserStream& stream, const char* path, NxPhysicsSDK& sdk, NxScene& scene,
                            bool isStatic, const NxMat34* pose, ShapeFileSurfaceIndex surfaceIndex);
