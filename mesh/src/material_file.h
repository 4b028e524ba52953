// The ".m" material file, read into a plain record (no device involved), so
// that the reader can be fuzzed on its own. The format is described in
// mesh/README.md.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct SMaterialFile
{
    static constexpr int Stages = 16;
    static constexpr int NoSlot = -1;

    std::string surfaceprop;
    // Per stage: the texture file, and the frames of an animated stage (in
    // order; they replace the stage's texture while the material runs).
    std::string textures[Stages];
    std::vector<std::string> frames[Stages];
    float framesPerSecond = 10.0f;
    // Table slots: pixel, vertex for models, vertex for brushes.
    int pixelSlot = NoSlot;
    int vertexSlot = NoSlot;
    int brushVertexSlot = NoSlot;
    std::string shaderFile; // a file of its own under engine/shaders, or ""
    bool transparent = false;
    enum class EBlend
    {
        None,
        Alpha,
        Additive,
    } blend = EBlend::Alpha;
    int alphaTest = 0; // reference 1-255; 0 off
    bool twoSided = false;
    bool tangents = false;
    int frameCopyStage = NoSlot; // stage that gets a copy of the frame drawn so far

    bool Animated() const;
    int BaseStage() const; // lowest stage with a texture or frames, -1 when none
};

// Parses the text of a material file. Values out of range (stages, slots,
// alpha reference, a negative rate, an unknown blend) are refused with a
// log line naming `name` and leave their field at its default; unknown
// keys are skipped. False when the text does not parse (an unbalanced
// brace, an open quote).
bool ReadMaterialText(const char* text, size_t length, const char* name, SMaterialFile& out);
// The same from "<name>.m" under the game root; false (and a log line)
// when the file cannot be opened. The file is recorded in the resource list.
bool ReadMaterialFile(const char* name, SMaterialFile& out);
