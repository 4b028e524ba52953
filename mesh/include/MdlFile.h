// The model file ".mdl": what a model holds on disk and in memory before
// it has device buffers, with its reader and writer. The byte layout is
// described in mdl_file.cpp and mesh/README.md.
//
// A model is a skeleton (bones with their bind poses and parents), named
// animations that key the bones, controllers that turn or move one bone on
// top of the animation, attachments (frames fixed to a bone), material
// slots with one or more skins that fill them, and body groups of
// sub-parts: indexed triangle lists of 56-byte vertices with their blend
// weights, drawn in ranges of one material slot each, for a span of levels
// of detail.
#pragma once

#include "VertexFormats.h"
#include "xmath.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Limits of the format; a file beyond any of them is refused.
constexpr uint32_t kMdlVersion = 1;
constexpr size_t kMdlMaxName = 259; // bytes of any name (materials included)
constexpr size_t kMdlMaxBones = 256;
constexpr size_t kMdlMaxAnimations = 256;
constexpr size_t kMdlMaxKeys = 65536; // per channel
constexpr size_t kMdlMaxControllers = 64;
constexpr size_t kMdlMaxAttachments = 64;
constexpr size_t kMdlMaxMaterials = 256;
constexpr size_t kMdlMaxSlots = 64;
constexpr size_t kMdlMaxSkins = 64;
constexpr size_t kMdlMaxBodyGroups = 64;
constexpr size_t kMdlMaxSubParts = 64;        // per body group
constexpr size_t kMdlMaxVertices = 65536;     // per sub-part: 16-bit indices
constexpr size_t kMdlMaxIndices = 3 * 262144; // per sub-part
constexpr size_t kMdlMaxRanges = 64;          // per sub-part
constexpr size_t kMdlMaxPalette = 16;         // bones one sub-part's vertices may name
constexpr size_t kMdlMaxLods = 8;
constexpr size_t kMdlMaxFileBytes = 64u << 20;

// A bone's pose relative to its parent: position, then rotation as a unit
// quaternion (x, y, z, w).
struct SMdlPose
{
    xVec3 position;
    float rotation[4];
};
static_assert(sizeof(SMdlPose) == 28);

struct SMdlKey
{
    float time; // seconds from the animation's start
    SMdlPose pose;
};
static_assert(sizeof(SMdlKey) == 32 && offsetof(SMdlKey, pose) == 4);

struct SMdlBone
{
    std::string name;
    int parent = -1; // an earlier bone, or -1 for a root
    SMdlPose bind{};
};

// The keys of one bone in one animation, in increasing time.
struct SMdlChannel
{
    int bone = 0;
    std::vector<SMdlKey> keys;
};

struct SMdlAnimation
{
    std::string name;
    float length = 0.0f; // seconds; time wraps at it
    std::vector<SMdlChannel> channels;
};

enum class EMdlControllerKind : uint32_t
{
    Rotate = 0,    // about the axis by an angle in radians
    Translate = 1, // along the axis by a distance
};

// A controller's value (0 to 1) moves its bone by minimum + value x
// (maximum - minimum), in the bone's own frame, after the animation.
struct SMdlController
{
    std::string name;
    int bone = 0;
    EMdlControllerKind kind = EMdlControllerKind::Rotate;
    xVec3 axis{0, 0, 1};
    float minimum = 0.0f;
    float maximum = 0.0f;
};

struct SMdlAttachment
{
    std::string name;
    int bone = 0;
    xMat34 offset = xMat34::Identity(); // in the bone's frame
};

// A draw range: triangleCount triangles from index `start`, using the
// vertices minVertex to minVertex + vertexCount - 1, in material slot `slot`.
struct SMdlRange
{
    uint32_t start = 0;
    uint32_t minVertex = 0;
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
    uint32_t slot = 0;
};
static_assert(sizeof(SMdlRange) == 20);

struct SMdlSubPart
{
    // Drawn while the instance's level of detail is within [minLod, maxLod].
    uint32_t minLod = 0;
    uint32_t maxLod = kMdlMaxLods - 1;
    // The bones the vertices' weights name, by their index into this list.
    std::vector<uint32_t> palette;
    std::vector<SMdlRange> ranges;
    std::vector<BASEVERTEX> vertices;      // bind pose, model space
    std::vector<BONEWEIGHTVERTEX> weights; // one per vertex
    std::vector<uint16_t> indices;
};

struct SMdlBodyGroup
{
    std::string name;
    std::vector<SMdlSubPart> parts;
};

struct SMdlModel
{
    std::vector<SMdlBone> bones;
    std::vector<SMdlAnimation> animations;
    std::vector<SMdlController> controllers;
    std::vector<SMdlAttachment> attachments;
    std::vector<std::string> materials;
    // skins[s][slot]: an index into materials. Every skin has slotCount slots.
    uint32_t slotCount = 0;
    std::vector<std::vector<uint32_t>> skins;
    std::vector<SMdlBodyGroup> bodyGroups;
    // Level of detail k (k >= 1) starts at lodDistances[k - 1] units from
    // the eye; ascending. Empty: one level.
    std::vector<float> lodDistances;
    xVec3 boundsMin{};
    xVec3 boundsMax{};
};

// Reads a model from bytes, checking every count, index, range and length
// against the data and the limits above. False, with the reason in error,
// on any fault; out is then unspecified.
bool ReadMdl(const uint8_t* data, size_t size, SMdlModel& out, std::string& error);
// Checks a model as ReadMdl would (WriteMdl refuses what it could not read
// back).
bool ValidateMdl(const SMdlModel& model, std::string& error);
// Writes the model; false (out untouched) when ValidateMdl refuses it.
bool WriteMdl(const SMdlModel& model, std::vector<uint8_t>& out, std::string& error);
// The bounds of every sub-part's vertices (zero for none).
void ComputeMdlBounds(SMdlModel& model);
