// The eye adaptation's arithmetic, apart from the device: the sum of a
// read-back HDR image and the exposure step it gives.
#pragma once

#include "EngineExport.h"

#include <cstdint>

// R + G + B of every texel of a width x height A16B16G16R16F image (four
// halves per texel in the order R, G, B, A; rows `pitch` bytes apart),
// added in single precision. Each half is read with exponent 31 taken as
// a normal number, so that no infinity or NaN can reach the exposure.
ENGINE_API float SumExposureTexels(const uint8_t* bits, int pitch, unsigned width, unsigned height);
// A half as the sum reads it (see above).
ENGINE_API float ExposureHalfToFloat(uint16_t half);
// The exposure after `elapsed` seconds with the image sum of a 128 x 128
// read-back (49152 channel values): it rises slowly while the image is
// darker than wanted and falls four times faster while it is brighter,
// and stays within 0.1 to 10.
ENGINE_API float NextExposure(float exposure, float sum, float elapsed);
