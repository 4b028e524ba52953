// What the shadow passes share: the frames they look through (a sun map's
// look-at, a light cube face's view, the small sun map's extent) and the
// draw of a brush solid's ranges with the shaders the pass has set.
#pragma once

#include "EngineExport.h"
#include "d3d9.h"
#include "d3dx9math.h"
#include "xmath.h"

class CSolid;

// The small sun shadow map covers 2 x 30 by 2 x 15 units, its long side
// along the camera's right vector, centred 15 - 4 units from the eye.
constexpr float kSmallShadowHalfWidth = 30.0f;
constexpr float kSmallShadowHalfHeight = 15.0f;

// D3DXMatrixLookAtLH from eye to at, with a stable frame where the up
// vector gives none: when up is zero or parallel to the viewing direction,
// the world axis least aligned with that direction stands in for it.
ENGINE_API D3DXMATRIX ShadowLookAt(const xVec3& eye, const xVec3& at, const xVec3& up);

// The view of cube face `face` (0-5: +X, -X, +Y, -Y, +Z, -Z) from the
// origin: the left-handed look-at towards the face's axis, up (0, 1, 0)
// for the side faces, (0, 0, -1) for +Y and (0, 0, 1) for -Y. Faces
// outside 0-5 give the identity.
ENGINE_API D3DXMATRIX* CubeFaceViewMatrix(D3DXMATRIX* out, int face);

// Which of a solid's draw ranges a pass draws: those whose material is
// ready and not transparent, or ready and transparent (alpha-tested: the
// material's base texture goes to stage 0 first), or ready and not
// transparent with the base texture (the environment cube's brushes).
enum class ESolidRanges
{
    Opaque,
    AlphaTested,
    OpaqueTextured,
};

// Draws those ranges (stream 0, indices, each range counted in the frame's
// statistics) with the shaders and states the pass has set; a solid
// without buffers draws nothing.
void DrawSolidRanges(IDirect3DDevice9* device, const CSolid& solid, ESolidRanges which);
