// Post-processing's fixed figures, shared by the pass (post_process.cpp,
// motion_blur.cpp), the map load and the tests.
//
// What the shader files compute (game/engine/shaders/, slot in brackets):
//   bright_pass [50, without HDR]   max(frame - 0.7, 0) / 0.3 per channel
//   hdr_bright_pass [50, HDR]       max(exposure x image - 1, 0), the 4 x 4
//                                   pixels of each quarter texel averaged
//   blurh [45], blurv [66]          the blur kernel along u, along v
//   bloom_composite [51]            frame + bloom
//   hdr_tone_mapping [43]           x / (1 + x), x = exposure x image + bloom
//   motion_blur_static [81]         the frame smeared along each pixel's
//                                   motion since the last frame's view
//   motion_blur [80]                a model's pixels smeared along its motion
#pragma once

#include "EngineExport.h"

// The blur kernel: 15 taps, pixel c0-c14 as (offset, weight, 0, 0).
constexpr int kBlurTaps = 15;
// The blur's tap spacing in texture coordinates for a back buffer of that
// width: 0.5 / (width div 6). A width below 6 takes the spacing of 6, so
// that the kernel stays finite.
ENGINE_API float BlurKernelStep(int backBufferWidth);
// Fills offsets[15] and weights[15]: offset 0 at the centre, then +i and
// -i steps for i = 1, 3, ..., 13, weighted from Gaussians (deviation 2 at
// the centre, 3 elsewhere; the tap at -i takes the weight of distance
// i + 1) and normalised to a sum of 1. Single precision throughout.
ENGINE_API void ComputeBlurKernel(float step, float* offsets, float* weights);

// The bright passes' thresholds (see the table above).
constexpr float kLdrBrightThreshold = 0.7f;
constexpr float kHdrBrightThreshold = 1.0f;
