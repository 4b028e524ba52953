// The per-light shader registers of an object drawn with its lights (a
// model or a brush solid in the transparent phase). For the light in place
// k (k < count, at most three):
//   pixel c(23 + k)        colour with the radius in w (black while off)
//   pixel c(26 + k)        position, w = 1
//   pixel b(3 + k)         the light has a shadow cube
//   stage 10 + k           that cube, and pixel c(3k + 3) to c(3k + 5) the
//                          first three rows of its light matrix (only when
//                          it has one)
//   vertex c(156 + k)      position, w = 1
// and pixel i0 = (count, 0, 0, 0).
#pragma once

#include "d3d9.h"
#include "d3dx9math.h"
#include "xmath.h"

class CBaseLight;

// The map's lighting as the lit shaders read it: pixel c17 the light
// colour, c16 the ambient, and the sun's direction (w = 0) in vertex c81
// and pixel c30.
void UploadMapLighting(IDirect3DDevice9* device, const D3DXVECTOR4& light, const D3DXVECTOR4& ambient,
                       const xVec3& sunDirection);

void UploadObjectLights(IDirect3DDevice9* device, CBaseLight* const* lights, int count);

// The light in place `primary` of an object's lights as its one light in
// the environment cube: pixel c23 (colour and range, black while off) and
// c26 (position). An object without such a light leaves both as they are.
void UploadCubeMapLight(IDirect3DDevice9* device, CBaseLight* const* lights, int count, int primary);
