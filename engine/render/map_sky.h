// The map's light values as the passes read them, from the map file's raw
// keys (map_sky.cpp builds them and the sky cube at every map load).
#pragma once

#include "EngineExport.h"
#include "d3dx9math.h"
#include "xmath.h"

// The sky script of every map that has none of its own, or whose own cannot
// be read; a path under the game root.
constexpr const char* kFallbackSkyScript = "/engine/dev/skybox/sky_.txt";

// A map colour from its raw key, four numbers in units of 1/256 (red,
// green, blue, intensity): the colour times the intensity, alpha 1.
ENGINE_API D3DXVECTOR4 MapLightColour(const float raw[4]);
// The direction the sunlight travels, a unit vector: (0, 0, 1) turned by
// the pitch about +X, then by the yaw about +Y (degrees, right-handed
// rotations of column vectors). A zero vector stays zero.
ENGINE_API xVec3 SunDirection(float yawDegrees, float pitchDegrees);
