// The engine's shader table: 86 pixel and 86 vertex slots filled at
// start-up from the files under engine/shaders/. Slot numbers are fixed:
// the passes, the materials (which name slots in their files) and the game
// module (IEngine2::GetVertexShader) select shaders by number.
#pragma once

#include "EngineExport.h"

// Slots the engine's own code names.
constexpr int BONES = 26;               // pixel: a flat colour from c0 (lines, markers, selections)
constexpr int DEPTH_STATIC_POINT = 56;  // static geometry into a light's distance cube
constexpr int DEPTH_DYNAMIC_POINT = 60; // loaded; no pass selects it
constexpr int TEST = 75;                // vertex: positions through c0-c3 (markers and lines)
constexpr int SHADER_AMBIENT = 1;
constexpr int SHADER_CUBEMAP = 11; // models and brushes into the environment cube
constexpr int SHADER_SIMPLE = 44;
constexpr int SHADER_BRIGHT_PASS = 50; // hdr_bright_pass with HDR, else bright_pass
constexpr int SHADER_DEPTH_TRANS = 63; // alpha-tested casters into the sun maps

// One entry of the table: a file and the slots it fills (-1: none). A
// file gives a slot the part of its kind (vertex or pixel).
struct SShaderTableEntry
{
    const char* file;
    int pixelSlot;
    int vertexSlot;
};

// In load order. The bright pass's entry names its HDR file; without HDR
// the renderer loads kBrightPassFileLdr into the same slot.
ENGINE_API extern const SShaderTableEntry kShaderTable[];
ENGINE_API extern const int kShaderTableSize;
constexpr const char* kBrightPassFileLdr = "bright_pass";
