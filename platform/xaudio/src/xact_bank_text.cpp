// Readers of the three bank files, which are text in the project's script
// form (read with common's CScriptXP). Names are at most 99 bytes, file
// paths 259; longer text is cut. Unknown keys are skipped.
//
// Global settings, "Engine/audio/game.xgs" (optional as a whole):
//   category { name "FX"  volume 1.0 }
//       A category; volume is a linear gain (default 1). "Global" and
//       "Default" exist without being listed.
//   variable { name "engine_pitch"  scope "cue"  value 0  min 0  max 10000 }
//       scope "cue": every cue instance has its own value (default scope);
//       scope "global": one value for the engine. value is the initial
//       value; values set later are clamped to [min, max]. Built in:
//       global "SpeedOfSound" (343.5) and the cue variables "Distance"
//       (0), "DopplerPitchScalar" (1) and "OrientationAngle" (0, degrees);
//       listing one of them redefines it.
//   curve { name "distance_fade"  variable "Distance"  parameter "volume"
//           point 0 1  point 60 0  ... }
//       A runtime parameter curve: the variable's value mapped piecewise
//       linearly through the points (x ascending, y), held flat outside
//       them. parameter "volume" multiplies the cue's gain, "pitch" its
//       frequency ratio. One `point x y` per line.
//
// Wave bank, "Engine/audio/game.xwb":
//   wave { name "engine_loop"  file "Engine/audio/engine_loop.wav" }
//       file is relative to the game root: a PCM WAV (8 or 16 bits) or Ogg
//       Vorbis, 1 or 2 channels, decoded whole when the bank is made.
//
// Sound bank, "Engine/audio/game.xsb":
//   cue { name "vehicle_engine"  wave "engine_loop"  category "FX"
//         volume 1  pitch 1  loop true  release 0.25
//         curve "distance_fade"  curve "engine_rpm" ... }
//       A cue plays one wave of any loaded wave bank, in its category
//       (default "Default"), at volume (linear) and pitch (ratio), looped
//       or once. release: seconds of linear fade-out when the cue is
//       stopped with its release (0: it stops at once). Each curve line
//       names a curve of the global settings. A category or curve that the
//       settings lack is left out with a warning (so a missing settings
//       file still leaves the cues playable); a cue name given twice fails
//       the bank. The cue index is the order of the cue blocks, from 0.
#include "ScriptXP.h"
#include "logging.h"
#include "xact_internal.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace xaudio
{
namespace
{

constexpr int kName = 100;
constexpr int kPath = 260;

struct CategoryRecord
{
    char name[kName];
    float volume;
};

struct VariableRecord
{
    char name[kName];
    char scope[kName];
    float value;
    float minimum;
    float maximum;
};

struct CurveRecord
{
    char name[kName];
    char variable[kName];
    char parameter[kName];
    buffer points; // floats, 2 per record: x, y
};

struct WaveRecord
{
    char name[kName];
    char file[kPath];
};

struct CueRecord
{
    char name[kName];
    char wave[kName];
    char category[kName];
    float volume;
    float pitch;
    bool loop;
    float release;
    buffer curves; // names, kName bytes each
};

template <typename Record> const Record* Records(const buffer& b)
{
    return static_cast<const Record*>(b.data);
}

void FreeBuffer(buffer& b)
{
    std::free(b.data);
    b.data = nullptr;
    b.count = 0;
}

std::string Text(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

bool Parse(CScriptXP& parser, const void* text, size_t size, const char* what)
{
    if (parser.ParseText(static_cast<const char*>(text), size, what) != 0)
    {
        LogPrintf(LogLevel::Error, "XACT: %s: the text does not parse", what);
        return false;
    }
    return true;
}

#define FIELD(Record, member) reinterpret_cast<void*>(offsetof(Record, member))
#define LIST(Record, member) reinterpret_cast<buffer*>(offsetof(Record, member))

} // namespace

bool ReadGlobalSettings(const void* text, size_t size, GlobalSettings& out)
{
    const char* what = "global settings";
    buffer categories{}, variables{}, curves{};
    static const float one = 1.0f, low = -1e30f, high = 1e30f;
    CScriptXP p;
    int h = p.addArrayOfSpaces(-1, "category", &categories, sizeof(CategoryRecord));
    p.addGlobal(h, "name", FIELD(CategoryRecord, name), kName, 1, "%s");
    p.addGlobal(h, "volume", FIELD(CategoryRecord, volume), sizeof(float), 1, "%f", &one);
    h = p.addArrayOfSpaces(-1, "variable", &variables, sizeof(VariableRecord));
    p.addGlobal(h, "name", FIELD(VariableRecord, name), kName, 1, "%s");
    p.addGlobal(h, "scope", FIELD(VariableRecord, scope), kName, 1, "%s", "cue");
    p.addGlobal(h, "value", FIELD(VariableRecord, value), sizeof(float), 1, "%f");
    p.addGlobal(h, "min", FIELD(VariableRecord, minimum), sizeof(float), 1, "%f", &low);
    p.addGlobal(h, "max", FIELD(VariableRecord, maximum), sizeof(float), 1, "%f", &high);
    h = p.addArrayOfSpaces(-1, "curve", &curves, sizeof(CurveRecord));
    p.addGlobal(h, "name", FIELD(CurveRecord, name), kName, 1, "%s");
    p.addGlobal(h, "variable", FIELD(CurveRecord, variable), kName, 1, "%s");
    p.addGlobal(h, "parameter", FIELD(CurveRecord, parameter), kName, 1, "%s");
    p.addArray(h, "point", LIST(CurveRecord, points), sizeof(float), 2, "%f");

    bool ok = Parse(p, text, size, what);
    for (int i = 0; ok && i < categories.count; ++i)
    {
        const CategoryRecord& r = Records<CategoryRecord>(categories)[i];
        CategoryDef d{Text(r.name, kName), r.volume};
        if (d.name.empty() || !(d.volume >= 0.0f))
        {
            LogPrintf(LogLevel::Error, "XACT: %s: category %d needs a name and a volume >= 0", what, i);
            ok = false;
        }
        out.categories.push_back(d);
    }
    for (int i = 0; ok && i < variables.count; ++i)
    {
        const VariableRecord& r = Records<VariableRecord>(variables)[i];
        const VariableDef d{Text(r.name, kName), r.value, r.minimum, r.maximum};
        const std::string scope = Text(r.scope, kName);
        if (d.name.empty() || !(d.minimum <= d.maximum) || (scope != "cue" && scope != "global"))
        {
            LogPrintf(LogLevel::Error,
                      "XACT: %s: variable \"%s\" needs a name, min <= max and scope cue or global", what,
                      d.name.c_str());
            ok = false;
        }
        (scope == "global" ? out.globals : out.cueVariables).push_back(d);
    }
    for (int i = 0; ok && i < curves.count; ++i)
    {
        CurveRecord& r = const_cast<CurveRecord&>(Records<CurveRecord>(curves)[i]);
        RpcCurve c;
        c.name = Text(r.name, kName);
        c.variable = Text(r.variable, kName);
        const std::string parameter = Text(r.parameter, kName);
        c.parameter = parameter == "pitch" ? RpcParameter::Pitch : RpcParameter::Volume;
        const float* pts = static_cast<const float*>(r.points.data);
        for (int k = 0; k < r.points.count; ++k)
        {
            c.x.push_back(pts[2 * k]);
            c.y.push_back(pts[2 * k + 1]);
        }
        bool ascending = true;
        for (size_t k = 1; k < c.x.size(); ++k)
            ascending = ascending && c.x[k] >= c.x[k - 1];
        if (c.name.empty() || c.variable.empty() || (parameter != "volume" && parameter != "pitch") ||
            c.x.empty() || !ascending)
        {
            LogPrintf(LogLevel::Error,
                      "XACT: %s: curve \"%s\" needs a name, a variable, parameter volume or pitch and "
                      "ascending points",
                      what, c.name.c_str());
            ok = false;
        }
        out.curves.push_back(std::move(c));
    }
    for (int i = 0; i < curves.count; ++i)
        FreeBuffer(const_cast<CurveRecord*>(Records<CurveRecord>(curves))[i].points);
    FreeBuffer(categories);
    FreeBuffer(variables);
    FreeBuffer(curves);
    return ok;
}

bool ReadWaveBank(const void* text, size_t size, std::vector<WaveDef>& out)
{
    const char* what = "wave bank";
    buffer waves{};
    CScriptXP p;
    const int h = p.addArrayOfSpaces(-1, "wave", &waves, sizeof(WaveRecord));
    p.addGlobal(h, "name", FIELD(WaveRecord, name), kName, 1, "%s");
    p.addGlobal(h, "file", FIELD(WaveRecord, file), kPath, 1, "%s");
    bool ok = Parse(p, text, size, what);
    for (int i = 0; ok && i < waves.count; ++i)
    {
        const WaveRecord& r = Records<WaveRecord>(waves)[i];
        WaveDef d{Text(r.name, kName), Text(r.file, kPath)};
        if (d.name.empty() || d.file.empty())
        {
            LogPrintf(LogLevel::Error, "XACT: %s: wave %d needs a name and a file", what, i);
            ok = false;
        }
        out.push_back(std::move(d));
    }
    FreeBuffer(waves);
    return ok;
}

bool ReadSoundBank(const void* text, size_t size, std::vector<CueDef>& out)
{
    const char* what = "sound bank";
    buffer cues{};
    static const float one = 1.0f;
    CScriptXP p;
    const int h = p.addArrayOfSpaces(-1, "cue", &cues, sizeof(CueRecord));
    p.addGlobal(h, "name", FIELD(CueRecord, name), kName, 1, "%s");
    p.addGlobal(h, "wave", FIELD(CueRecord, wave), kName, 1, "%s");
    p.addGlobal(h, "category", FIELD(CueRecord, category), kName, 1, "%s");
    p.addGlobal(h, "volume", FIELD(CueRecord, volume), sizeof(float), 1, "%f", &one);
    p.addGlobal(h, "pitch", FIELD(CueRecord, pitch), sizeof(float), 1, "%f", &one);
    p.addGlobal(h, "loop", FIELD(CueRecord, loop), 1, 1, "%b");
    p.addGlobal(h, "release", FIELD(CueRecord, release), sizeof(float), 1, "%f");
    p.addArray(h, "curve", LIST(CueRecord, curves), kName, 1, "%s");
    bool ok = Parse(p, text, size, what);
    for (int i = 0; ok && i < cues.count; ++i)
    {
        const CueRecord& r = Records<CueRecord>(cues)[i];
        CueDef d;
        d.name = Text(r.name, kName);
        d.wave = Text(r.wave, kName);
        d.category = Text(r.category, kName);
        d.volume = r.volume;
        d.pitch = r.pitch;
        d.loop = r.loop;
        d.releaseSeconds = r.release;
        const char* names = static_cast<const char*>(r.curves.data);
        for (int k = 0; k < r.curves.count; ++k)
            d.curves.push_back(Text(names + static_cast<size_t>(k) * kName, kName));
        if (d.name.empty() || d.wave.empty() || !(d.volume >= 0.0f) || !(d.pitch > 0.0f) ||
            !(d.releaseSeconds >= 0.0f))
        {
            LogPrintf(LogLevel::Error,
                      "XACT: %s: cue %d needs a name, a wave, volume >= 0, pitch > 0, release >= 0", what, i);
            ok = false;
        }
        out.push_back(std::move(d));
    }
    for (int i = 0; i < cues.count; ++i)
        FreeBuffer(const_cast<CueRecord*>(Records<CueRecord>(cues))[i].curves);
    FreeBuffer(cues);
    return ok;
}

} // namespace xaudio
