// Whole frames kept as reference images beside the tests that draw them:
// plain-text "P3" PPM files, compared with a tolerance per channel.
#pragma once

#include "d3d9.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes 0xAARRGGBB pixels (rows top-down) as a P3 PPM; false when the
// file cannot be written.
bool WritePpm(const std::string& path, const std::vector<uint32_t>& pixels, UINT width, UINT height);
// 0xFFRRGGBB pixels; empty when the file is missing or not a P3 of that size.
std::vector<uint32_t> ReadPpm(const std::string& path, UINT width, UINT height);
// The pixels of which some channel differs by more than tolerance (the
// frames have the same size).
size_t CountDifferentPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance);
