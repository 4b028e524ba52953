// Pre-transformed screen quads (the 24-byte PPVERT corners drawn as a
// two-triangle strip): post-processing's full, half and quarter quads and
// the text mode's glyph cells.
#pragma once

#include "VertexFormats.h"

// A pre-transformed quad over the pixels from (x0, y0) to (x1, y1) (the
// caller's -0.5 offsets included) at depth z, u from 0 to 1 and v from v0
// to v1, in the strip order (x0, y0), (x1, y0), (x0, y1), (x1, y1).
inline void PixelQuad(PPVERT (&quad)[4], float x0, float y0, float x1, float y1, float z, float v0 = 0.0f,
                      float v1 = 1.0f)
{
    quad[0] = {x0, y0, z, 1.0f, 0.0f, v0};
    quad[1] = {x1, y0, z, 1.0f, 1.0f, v0};
    quad[2] = {x0, y1, z, 1.0f, 0.0f, v1};
    quad[3] = {x1, y1, z, 1.0f, 1.0f, v1};
}
// The quad over a whole target of width x height pixels.
inline void TargetQuad(PPVERT (&quad)[4], float width, float height, float z)
{
    PixelQuad(quad, -0.5f, -0.5f, width - 0.5f, height - 0.5f, z);
}
