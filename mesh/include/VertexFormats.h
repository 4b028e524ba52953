// The vertex layouts that the engine's draws feed, with the declarations
// that describe them to the device, and the frame's draw counters.
//
// Meshes, brushes, strips, terrain patches and particle quads share the
// 56-byte BASEVERTEX in stream 0; skinned meshes add their bone weights in
// stream 1 and brushes their per-vertex colours in stream 2. VertDecl
// declares all three streams: a pass that leaves stream 1 or 2 unset gets
// the defaults of a missing element (weights 0, colour white).
#pragma once

#include "d3d9.h"

#include <cstddef>
#include <cstdint>

// Stream 0: position, normal, tangent, binormal (object or world space),
// texture coordinates.
struct BASEVERTEX
{
    float x, y, z;
    float nx, ny, nz;
    float tx, ty, tz;
    float bx, by, bz;
    float u, v;
};
static_assert(sizeof(BASEVERTEX) == 56 && offsetof(BASEVERTEX, nx) == 12 && offsetof(BASEVERTEX, tx) == 24 &&
              offsetof(BASEVERTEX, bx) == 36 && offsetof(BASEVERTEX, u) == 48);

// Stream 1: four bone indices (one byte each, into the sub-part's palette
// of at most 16 bones) and their four weights.
struct BONEWEIGHTVERTEX
{
    uint8_t bones[4];
    float weights[4];
};
static_assert(sizeof(BONEWEIGHTVERTEX) == 20 && offsetof(BONEWEIGHTVERTEX, weights) == 4);

// Stream 2: a D3DCOLOR (0xAARRGGBB) per vertex.
using COLORVERTEX = D3DCOLOR;

// Streams 0-2 as above: POSITION, NORMAL, TANGENT, BINORMAL, TEXCOORD0 in
// stream 0; BLENDINDICES (UBYTE4), BLENDWEIGHT (FLOAT4) in stream 1; COLOR0
// in stream 2.
extern const D3DVERTEXELEMENT9 VertDecl[];

// A pre-transformed screen-quad corner: pixel position (Direct3D's -0.5
// offsets are the caller's), depth, 1/w and one texture coordinate pair.
struct PPVERT
{
    float x, y, z, rhw;
    float u, v;
    static const D3DVERTEXELEMENT9 Decl[];
};
static_assert(sizeof(PPVERT) == 24 && offsetof(PPVERT, u) == 16);

// A bare position: debug lines and markers.
struct SIMPLEVERTEX
{
    float x, y, z;
    static const D3DVERTEXELEMENT9 Decl[];
};
static_assert(sizeof(SIMPLEVERTEX) == 12);

// The frame's draw statistics. The engine points these two at its own
// counters at start-up and zeroes them at the start of each frame; every
// draw of this library adds its triangles and vertices through them. Until
// the engine repoints them they count into the library's own integers, so
// they are never null.
extern int* triangles;
extern int* vertices;
// Points both counters back at the library's own integers (the engine does
// so before its counters go away).
void UseOwnDrawCounters();

// Every draw counted since the process started (the benchmarks read the
// difference over a frame).
extern long long drawCalls;

// Adds one draw to the counters above.
inline void CountDraw(int triangleCount, int vertexCount)
{
    *triangles += triangleCount;
    *vertices += vertexCount;
    ++drawCalls;
}
