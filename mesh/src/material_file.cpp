// Reader of ".m" material files (format: mesh/README.md).
#include "material_file.h"

#include "Reslist.h"
#include "ScriptXP.h"
#include "gamepath.h"
#include "logging.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Reads a material's text into an SMaterialFile. ReadMaterialFile loads the file into memory and
// passes it to ReadMaterialText, which lets the script parser fill a raw record and then checks
// and copies the values. A value out of range only logs a warning and leaves the default in the
// output. The read fails for a null or overlong name, a missing or oversized file, or a parser
// error.
constexpr int kNameChars = 260;
constexpr long kMaxFileBytes = 1 << 20; // a material is a few lines

// The raw destinations the parser fills.
struct SRawMaterial
{
    char surfaceprop[kNameChars] = {};
    // Heap arrays filled by the parser and freed by the destructor, so their strings have to be
    // copied out while this record lives.
    buffer textures = {nullptr, 0};
    buffer frames = {nullptr, 0};
    float fps = 10.0f;
    int shader[3] = {SMaterialFile::NoSlot, SMaterialFile::NoSlot, SMaterialFile::NoSlot};
    char shaderFile[kNameChars] = {};
    uint8_t transparent = 0;
    char blend[32] = "alpha";
    int alphaTest = 0;
    uint8_t twoSided = 0;
    uint8_t tangents = 0;
    int frameCopy = SMaterialFile::NoSlot;

    ~SRawMaterial()
    {
        std::free(textures.data);
        std::free(frames.data);
    }
};

// A stage number: decimal digits only, 0 to Stages - 1.
int ParseStage(const char* text)
{
    // Two characters at most keep the number below 100, so it cannot overflow. Signs and spaces
    // fail the digit test: "07" gives 7, "-1" and "+1" are refused.
    if (!text[0] || std::strlen(text) > 2)
        return -1;
    int stage = 0;
    for (const char* p = text; *p; ++p)
    {
        if (*p < '0' || *p > '9')
            return -1;
        stage = stage * 10 + (*p - '0');
    }
    return stage < SMaterialFile::Stages ? stage : -1;
}

// Records of (stage, file) pairs into the per-stage destination.
template <typename Store>
void ReadStagePairs(const buffer& records, const char* key, const char* name, Store store)
{
    // Each record is two neighbouring strings of kNameChars: record 1 has its stage in string 2
    // and its file in string 3. The array stays null when the file has no such key.
    const auto* items = static_cast<const char(*)[kNameChars]>(records.data);
    for (int i = 0; items && i < records.count; ++i)
    {
        const char* stageText = items[2 * i];
        const char* file = items[2 * i + 1];
        const int stage = ParseStage(stageText);
        if (stage < 0)
            LogPrintf(LogLevel::Warning, "Material %s: %s stage \"%s\" is not 0-%d", name, key, stageText,
                      SMaterialFile::Stages - 1);
        else if (!file[0])
            LogPrintf(LogLevel::Warning, "Material %s: %s %d names no file", name, key, stage);
        else
            store(stage, file);
    }
}

bool SlotInRange(int slot)
{
    // NoSlot is valid too: it tells CMaterial to leave the pass's shader in place.
    return slot == SMaterialFile::NoSlot || (slot >= 0 && slot < 86);
}
} // namespace

bool SMaterialFile::Animated() const
{
    // One frame entry in one stage is enough, and it already stops CMaterial::Apply from skipping
    // repeated calls.
    for (const auto& list : frames)
        if (!list.empty())
            return true;
    return false;
}

int SMaterialFile::BaseStage() const
{
    // The lowest stage with a texture or frames wins: a texture on 2 and frames on 1 give 1.
    for (int stage = 0; stage < Stages; ++stage)
        if (!textures[stage].empty() || !frames[stage].empty())
            return stage;
    return -1;
}

bool ReadMaterialText(const char* text, size_t length, const char* name, SMaterialFile& out)
{
    // Starting from defaults gives the refused values below something to fall back on, and keeps
    // frames of an earlier read from piling up.
    out = SMaterialFile();
    SRawMaterial raw;
    CScriptXP script;
    script.addGlobal(-1, "surfaceprop", raw.surfaceprop, kNameChars, 1, "%s");
    // The 2 is the number of strings per record, stage then file, which ReadStagePairs relies on.
    script.addArray(-1, "texture", &raw.textures, kNameChars, 2, "%s");
    script.addArray(-1, "frame", &raw.frames, kNameChars, 2, "%s");
    script.addGlobal(-1, "fps", &raw.fps, sizeof(float), 1, "%f");
    script.addGlobal(-1, "shader", raw.shader, sizeof(int), 3, "%d");
    script.addGlobal(-1, "shaderfile", raw.shaderFile, kNameChars, 1, "%s");
    script.addGlobal(-1, "transparent", &raw.transparent, 1, 1, "%b");
    script.addGlobal(-1, "blend", raw.blend, sizeof(raw.blend), 1, "%s");
    script.addGlobal(-1, "alphatest", &raw.alphaTest, sizeof(int), 1, "%d");
    script.addGlobal(-1, "twosided", &raw.twoSided, 1, 1, "%b");
    script.addGlobal(-1, "tangents", &raw.tangents, 1, 1, "%b");
    script.addGlobal(-1, "framecopy", &raw.frameCopy, sizeof(int), 1, "%d");
    // The result is held until the end: after a parse error the values read so far are still
    // copied, but the caller gets false.
    const bool parsed = script.ParseText(text, length, name) == 0;

    out.surfaceprop = raw.surfaceprop;
    // A stage named twice keeps its last texture, whereas frames are appended, so their order in
    // the file is the order they play in.
    ReadStagePairs(raw.textures, "texture", name,
                   [&](int stage, const char* file) { out.textures[stage] = file; });
    ReadStagePairs(raw.frames, "frame", name,
                   [&](int stage, const char* file) { out.frames[stage].emplace_back(file); });
    // Keeps zero out of the division 1 / fps in CMaterial::Advance. NaN fails both comparisons and
    // is refused too.
    if (raw.fps > 0.0f && raw.fps <= 1000.0f)
        out.framesPerSecond = raw.fps;
    else
        LogPrintf(LogLevel::Warning, "Material %s: fps %g is not within (0, 1000]", name, double(raw.fps));
    // The three slots are taken together or not at all: with 5 90 -1, the bad 90 also discards the
    // 5.
    if (SlotInRange(raw.shader[0]) && SlotInRange(raw.shader[1]) && SlotInRange(raw.shader[2]))
    {
        out.pixelSlot = raw.shader[0];
        out.vertexSlot = raw.shader[1];
        out.brushVertexSlot = raw.shader[2];
    }
    else
        LogPrintf(LogLevel::Warning, "Material %s: shader slots %d %d %d are not -1 or 0-85", name,
                  raw.shader[0], raw.shader[1], raw.shader[2]);
    out.shaderFile = raw.shaderFile;
    out.transparent = raw.transparent != 0;
    // The comparison is exact, so "Additive" with a capital is warned about and leaves the
    // default.
    if (std::strcmp(raw.blend, "alpha") == 0)
        out.blend = SMaterialFile::EBlend::Alpha;
    else if (std::strcmp(raw.blend, "additive") == 0)
        out.blend = SMaterialFile::EBlend::Additive;
    else if (std::strcmp(raw.blend, "none") == 0)
        out.blend = SMaterialFile::EBlend::None;
    else
        LogPrintf(LogLevel::Warning, "Material %s: blend \"%s\" is not alpha, additive or none", name,
                  raw.blend);
    // The range of Direct3D's 8-bit alpha reference; 0 leaves the alpha test off in CMaterial.
    if (raw.alphaTest >= 0 && raw.alphaTest <= 255)
        out.alphaTest = raw.alphaTest;
    else
        LogPrintf(LogLevel::Warning, "Material %s: alphatest %d is not 0-255", name, raw.alphaTest);
    out.twoSided = raw.twoSided != 0;
    out.tangents = raw.tangents != 0;
    if (raw.frameCopy == SMaterialFile::NoSlot ||
        (raw.frameCopy >= 0 && raw.frameCopy < SMaterialFile::Stages))
        out.frameCopyStage = raw.frameCopy;
    else
        LogPrintf(LogLevel::Warning, "Material %s: framecopy stage %d is not 0-%d", name, raw.frameCopy,
                  SMaterialFile::Stages - 1);
    return parsed;
}

bool ReadMaterialFile(const char* name, SMaterialFile& out)
{
    out = SMaterialFile();
    char path[kNameChars + 2];
    // snprintf returns the length it needed. A name of 259 characters plus ".m" makes 261 and just
    // fits with the terminator; 260 makes 262 and is refused rather than cut.
    if (!name || std::snprintf(path, sizeof(path), "%s.m", name) >= int(sizeof(path)))
    {
        LogPrintf(LogLevel::Error, "Material: name longer than %d characters", kNameChars - 1);
        return false;
    }
    FILE* file = OpenGameFileA(path, "rb");
    // Recorded before the check so that a missing file is listed too, flagged as missing.
    gReslist.add(path, file == nullptr);
    if (!file)
    {
        LogPrintf(LogLevel::Error, "Material %s: %s not found", name, path);
        return false;
    }
    std::string text;
    char chunk[4096];
    size_t got = 0;
    // Reading stops once the text exceeds the limit, so a huge file costs at most one chunk beyond
    // it. A file of exactly 1048576 bytes is accepted.
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0 && long(text.size()) <= kMaxFileBytes)
        text.append(chunk, got);
    std::fclose(file);
    if (long(text.size()) > kMaxFileBytes)
    {
        LogPrintf(LogLevel::Error, "Material %s: %s is larger than %ld bytes", name, path, kMaxFileBytes);
        return false;
    }
    // Passes the path as the name, so the parser's and the range warnings name the file with its
    // extension.
    return ReadMaterialText(text.data(), text.size(), path, out);
}
