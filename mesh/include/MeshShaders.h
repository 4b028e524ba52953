// Shader files of the engine's shader table and of materials.
//
// A shader file is GLSL in the Direct3D 9 layer's convention (see the
// layer's README): "//@vertex" and "//@pixel" lines start the part of each
// stage, text before them or after "//@common" is shared. LoadShader adds
// the extension ".glsl" to the name it is given (a path relative to the
// game root without extension, "engine/shaders/simple") and compiles the
// part of each stage it is asked for with the entry "main", as vs_3_0 and
// ps_3_0, or vs_2_0 and ps_2_0 when shaderModel2 is set. The macro
// SHADER_MODEL is defined as 3 or 2 accordingly, so a file may give a
// shader-model-2 device a cheaper path with "#if SHADER_MODEL == 2".
#pragma once

#include "d3d9.h"

// Fills the non-null targets (each set to null first). A missing file or a
// part that does not compile leaves its target null and logs one line
// naming the file (with the compiler's message); true when every target
// asked for was filled. The file is recorded in the resource list.
bool LoadShader(IDirect3DDevice9* device, IDirect3DPixelShader9** pixel, IDirect3DVertexShader9** vertex,
                const char* name, bool shaderModel2);
