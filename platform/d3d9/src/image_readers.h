// The per-format readers behind DecodeImage (image_decode.cpp). Each one
// reads the header, calls CheckImageSize before it allocates any pixel
// memory, and fails (logged, image left empty) on a file that is damaged
// or ends before its last pixel.
#pragma once

#include "image_decode.h"

#include <cstdint>

// True when a width x height image fits the limits and a file of `length`
// bytes can hold it, i.e. holds at least `leastBytes` bytes (the smallest
// encoding of such an image in its format). Otherwise logs why, naming the
// file and its `format`, and returns false.
bool CheckImageSize(const wchar_t* name, const char* format, uint64_t width, uint64_t height,
                    uint64_t leastBytes, size_t length, const SImageLimits& limits);

// Logs "D3DXCreateTextureFromFile: NAME: FORMAT FAULT" at error level.
void LogImageFault(const wchar_t* name, const char* format, const char* fault);

// PNG through libpng: every colour type and depth, interlaced or not, as
// 8-bit B, G, R, A; palette transparency becomes alpha. Gamma and colour
// chunks are ignored, as are the other ancillary chunks.
bool ReadPNG(const uint8_t* data, size_t length, const wchar_t* name, const SImageLimits& limits,
             SDecodedImage& image);

// JPEG through libjpeg: baseline and progressive Huffman-coded files in
// grey, YCbCr, RGB, CMYK or YCCK. Every warning of the decoder (corrupt
// data, a premature end, a bad progression) fails the file.
bool ReadJPEG(const uint8_t* data, size_t length, const wchar_t* name, const SImageLimits& limits,
              SDecodedImage& image);

// TGA: colour-mapped, true-colour and grey images, raw or run-length
// encoded (see tga_reader.cpp).
bool ReadTGA(const uint8_t* data, size_t length, const wchar_t* name, const SImageLimits& limits,
             SDecodedImage& image);
