// Tangent frames of indexed triangle geometry (brushes, models, strips).
#pragma once

#include "VertexFormats.h"

#include <cstdint>

// Recomputes the tangent and binormal of the first vertexCount vertices
// from their positions, normals and texture coordinates. Each triangle
// (i0, i1, i2) adds its unit direction s = t2 e1 - t1 e2 (e1 = p1 - p0,
// e2 = p2 - p0, (s1, t1) = uv1 - uv0, (s2, t2) = uv2 - uv0; the scale
// 1 / (s1 t2 - s2 t1) is not applied, and no sign correction is made for
// mirrored coordinates) to its three vertices; then each vertex gets
// tangent = a - n (n . a) and binormal = tangent x n, each normalised when
// not of zero length. A triangle with an index at or beyond vertexCount
// is skipped: the indices may come from a file. Returns the number of
// triangles skipped.
int ComputeTangentFrames(BASEVERTEX* vertices, const uint16_t* indices, int triangleCount, int vertexCount);
