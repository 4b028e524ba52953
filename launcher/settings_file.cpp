/*
 * Converts the launcher's settings between a struct in memory and a small script file. One table
 * describes each value's name space, key, type, place in the struct and accepted range, and
 * reading is driven by it: destinations are marked as unread, registered with the parser, and
 * checked after the parse, with a default for each value that fails. Writing uses a fixed text
 * instead of the table, so a new setting has to be added to both. The text goes to a temporary
 * file that replaces the old one only once it is complete.
 */
#include "settings_file.h"

#include "gamepath.h"
#include "logging.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
// Decides how many bytes a value takes, 1 for Bool and 4 for the rest, and which mark and parser
// format go with it.
enum class Kind
{
    Int,
    Unsigned,
    Bool,
    Float,
};

// offset and kind must match the member in LauncherSettings, since the bytes are copied without
// any type check.
struct Field
{
    const char* space;
    const char* key;
    Kind kind;
    size_t offset;
    // Both limits are inclusive. A double holds every 32-bit integer and every float exactly, so
    // one pair of limits serves all kinds.
    double minimum;
    double maximum;
};

// In the order of registration; the writer has its own order (below).
const Field kFields[] = {
    {"DirectX", "nBufferWidth", Kind::Int, offsetof(LauncherSettings, nBufferWidth), kMinBufferWidth,
     kMaxBufferSize},
    {"DirectX", "nBufferHeight", Kind::Int, offsetof(LauncherSettings, nBufferHeight), kMinBufferHeight,
     kMaxBufferSize},
    {"DirectX", "bWindowed", Kind::Bool, offsetof(LauncherSettings, bWindowed), 0, 1},
    {"DirectX", "bAntiAliasing", Kind::Bool, offsetof(LauncherSettings, bAntiAliasing), 0, 1},
    {"DirectX", "nAdapter", Kind::Unsigned, offsetof(LauncherSettings, nAdapter), 0, kMaxAdapter},
    {"Renderer", "nCubeMap", Kind::Int, offsetof(LauncherSettings, nCubeMap), 0, 3},
    {"Renderer", "bHdr", Kind::Bool, offsetof(LauncherSettings, bHdr), 0, 1},
    {"Renderer", "bLight", Kind::Bool, offsetof(LauncherSettings, bLight), 0, 1},
    {"Renderer", "bBlur", Kind::Bool, offsetof(LauncherSettings, bBlur), 0, 1},
    {"Audio", "fMusicVolume", Kind::Float, offsetof(LauncherSettings, fMusicVolume), 0, 1},
    {"Audio", "fFXVolume", Kind::Float, offsetof(LauncherSettings, fFXVolume), 0, 1},
};

// What a destination holds when the parser did not write it: values the
// parser never stores ("%b" writes 0 or 1, "%f" never a NaN, and the
// integer mark lies outside every accepted range).
constexpr int32_t kUnreadInt = std::numeric_limits<int32_t>::min();
constexpr uint8_t kUnreadBool = 2;

void* At(LauncherSettings* s, const Field& f)
{
    return reinterpret_cast<char*>(s) + f.offset;
}

const void* At(const LauncherSettings* s, const Field& f)
{
    return reinterpret_cast<const char*>(s) + f.offset;
}

// Puts a value into the field that a parse cannot leave there, so that ReadBack can tell an absent
// key from one that was read.
void MarkUnread(LauncherSettings* s, const Field& f)
{
    switch (f.kind)
    {
    case Kind::Int:
    case Kind::Unsigned:
        std::memcpy(At(s, f), &kUnreadInt, 4);
        break;
    case Kind::Bool:
        // 2 is not a valid bool, so the byte is copied in here and examined as a uint8_t in
        // ReadBack; it must not be read as a bool before that.
        std::memcpy(At(s, f), &kUnreadBool, 1);
        break;
    case Kind::Float:
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        std::memcpy(At(s, f), &nan, 4);
        break;
    }
    }
}

// The value read, as a number; false when the destination is unwritten.
bool ReadBack(const LauncherSettings* s, const Field& f, double* value)
{
    switch (f.kind)
    {
    case Kind::Int:
    {
        int32_t v;
        std::memcpy(&v, At(s, f), 4);
        *value = v;
        return v != kUnreadInt;
    }
    case Kind::Unsigned:
    {
        uint32_t v;
        std::memcpy(&v, At(s, f), 4);
        *value = v;
        // The same bit pattern as the signed mark, which is 2147483648 when unsigned and so far
        // above kMaxAdapter.
        return v != uint32_t(kUnreadInt);
    }
    case Kind::Bool:
    {
        uint8_t v;
        std::memcpy(&v, At(s, f), 1);
        *value = v;
        return v != kUnreadBool;
    }
    case Kind::Float:
    {
        float v;
        std::memcpy(&v, At(s, f), 4);
        *value = v;
        // A NaN compares unequal even to itself, so the mark has to be found with isnan.
        return !std::isnan(v);
    }
    }
    return false;
}

// The sizes are those under which ReadSettings registers the fields. For a value that came from
// the parser, call it only after ReadBack has returned true.
void CopyField(LauncherSettings* to, const LauncherSettings* from, const Field& f)
{
    std::memcpy(At(to, f), At(from, f), f.kind == Kind::Bool ? 1 : 4);
}

// Int and Unsigned share "%d"; a negative number stored in an unsigned field reads back as a huge
// one and fails the range check.
const char* Format(Kind kind)
{
    switch (kind)
    {
    case Kind::Bool:
        return "%b";
    case Kind::Float:
        return "%f";
    default:
        return "%d";
    }
}

const char* Bool(bool b)
{
    return b ? "true" : "false";
}
} // namespace

// Parses into a local struct, so a marked or out-of-range value never reaches the caller's
// settings. Each field of *settings is then filled from the file or from the defaults.
int ReadSettings(CScriptXP& parser, const char* path, LauncherSettings* settings)
{
    const LauncherSettings defaults;
    LauncherSettings read;
    for (const Field& f : kFields)
        MarkUnread(&read, f);
    // Each name space is registered before its keys, in the file's order.
    const char* space = nullptr;
    int handle = -1;
    for (const Field& f : kFields)
    {
        // A new name space is opened when the name changes from one row to the next: the eleven
        // rows give three. Rows of one space must therefore stay together in kFields.
        if (!space || std::strcmp(space, f.space) != 0)
        {
            space = f.space;
            handle = parser.addNameSpace(-1, space);
        }
        // The parser gets the address inside read, so read must outlive the Parse call below.
        parser.addGlobal(handle, f.key, At(&read, f), f.kind == Kind::Bool ? 1 : 4, 1, Format(f.kind));
    }
    // The result affects only the wording of the warning; whether the defaults are used depends on
    // what was actually stored.
    const int result = parser.Parse(path);

    int bad = 0;
    bool anyRead = false;
    for (const Field& f : kFields)
    {
        double value = 0;
        anyRead = ReadBack(&read, f, &value) || anyRead;
    }
    // With nothing read, one message replaces eleven, and the count returned is that of all
    // fields.
    if (!anyRead)
    {
        LogPrintf(LogLevel::Warning, "settings: no setting read from %s%s; every setting has its default",
                  path, result != 0 ? " (the file cannot be read)" : "");
        *settings = defaults;
        return int(std::size(kFields));
    }
    for (const Field& f : kFields)
    {
        double value = 0;
        if (!ReadBack(&read, f, &value))
        {
            LogPrintf(LogLevel::Warning, "settings: %s: %s.%s is missing or unreadable; the default is used",
                      path, f.space, f.key);
            CopyField(settings, &defaults, f);
            ++bad;
        }
        else if (!(value >= f.minimum && value <= f.maximum))
        {
            // Example: a width of 320 passes, while 319 is logged, replaced by 1100 and counted;
            // the other fields are not affected.
            LogPrintf(LogLevel::Warning, "settings: %s: %s.%s = %g is outside %g..%g; the default is used",
                      path, f.space, f.key, value, f.minimum, f.maximum);
            CopyField(settings, &defaults, f);
            ++bad;
        }
        else
            CopyField(settings, &read, f);
    }
    return bad;
}

// The arguments must follow the order of the format, where nAdapter comes before bAntiAliasing,
// unlike in kFields. %g rounds to six digits, so 0.15f, which is slightly more than 0.15 as a
// double, is written as 0.15.
std::string FormatSettings(const LauncherSettings& s)
{
    char text[1024];
    std::snprintf(text, sizeof(text),
                  "DirectX\r\n{\r\n"
                  "\tnBufferWidth\t%d\r\n"
                  "\tnBufferHeight\t%d\r\n"
                  "\tbWindowed\t%s\r\n"
                  "\tnAdapter\t%u\r\n"
                  "\tbAntiAliasing\t%s\r\n"
                  "}\r\n\r\n"
                  "Renderer\r\n{\r\n"
                  "\tnCubeMap\t%d\r\n"
                  "\tbHdr\t\t%s\r\n"
                  "\tbLight\t\t%s\r\n"
                  "\tbBlur\t\t%s\r\n"
                  "}\r\n\r\n"
                  "Audio\r\n{\r\n"
                  "\tfMusicVolume\t%g\r\n"
                  "\tfFXVolume\t%g\r\n"
                  "}",
                  s.nBufferWidth, s.nBufferHeight, Bool(s.bWindowed), s.nAdapter, Bool(s.bAntiAliasing),
                  s.nCubeMap, Bool(s.bHdr), Bool(s.bLight), Bool(s.bBlur), double(s.fMusicVolume),
                  double(s.fFXVolume));
    return text;
}

bool WriteSettings(const LauncherSettings& settings, const char* path)
{
    char resolved[4096];
    if (!ResolveGamePathA(path, resolved, sizeof(resolved)))
    {
        LogPrintf(LogLevel::Error, "settings: %s is not a path under the game root; nothing is written",
                  path);
        return false;
    }
    // The temporary file lies beside the target, so the rename stays within one directory and does
    // not have to move data.
    const std::string temporaryPath = std::string(resolved) + ".tmp";
    const char* temporary = temporaryPath.c_str();
    const std::string text = FormatSettings(settings);
    // Binary mode keeps the CR LF pairs in the text exactly as they are.
    FILE* file = std::fopen(temporary, "wb");
    if (!file)
    {
        LogPrintf(LogLevel::Error,
                  "settings: cannot write %s; the settings stay in force until the program ends", temporary);
        return false;
    }
    // The flush brings out errors that buffering would hide, such as a full disk. fclose runs
    // whatever the outcome, so the handle is released on failure too.
    const bool written =
        std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    // The tests run from left to right, so the rename happens only after a full write and a good
    // close; otherwise the target is untouched and the temporary file is removed.
    if (!written || !closed || std::rename(temporary, resolved) != 0)
    {
        LogPrintf(LogLevel::Error, "settings: writing %s failed; the old file is kept", resolved);
        std::remove(temporary);
        return false;
    }
    return true;
}
