/*
 * Asks fontconfig for a file for each pairing of family and style, then expresses the results as
 * value names with paths relative to one common folder. SystemFonts runs Build on first use. Build
 * collects absolute paths from MatchFile, climbs with Folder until one folder holds them all, and
 * strips that prefix. If fontconfig cannot start or nothing matches, the list stays empty.
 */
#include "fontlist.h"

#include "logging.h"

#include <fontconfig/fontconfig.h>

#include <unistd.h>

namespace win32
{
namespace
{
// Families the system's data and code name, then the installed families
// they resolve to, under their own names.
const char* const kFamilies[] = {
    "Tahoma",
    "Verdana",
    "Arial",
    "Times New Roman",
    "Courier New",
    "Georgia",
    "Trebuchet MS",
    "Comic Sans MS",
    "Lucida Console",
    "Lucida Sans Unicode",
    "Segoe UI",
    "Microsoft Sans Serif",
    "Calibri",
    "Consolas",
    "Impact",
    "Palatino Linotype",
    "DejaVu Sans",
    "DejaVu Sans Mono",
    "DejaVu Serif",
    "Liberation Sans",
    "Liberation Serif",
    "Liberation Mono",
};

struct Style
{
    const char* suffix; // appended to the family in the value name
    int weight;
    int slant;
};
// Regular faces first: a lookup by substring then finds "Arial" before
// "Arial Bold".
const Style kStyles[] = {
    {"", FC_WEIGHT_REGULAR, FC_SLANT_ROMAN},
    {" Bold", FC_WEIGHT_BOLD, FC_SLANT_ROMAN},
    {" Italic", FC_WEIGHT_REGULAR, FC_SLANT_ITALIC},
    {" Bold Italic", FC_WEIGHT_BOLD, FC_SLANT_ITALIC},
};

// FcFontMatch returns the closest installed font, not necessarily the family asked for. "Tahoma"
// may yield a substitute's file and a missing bold may yield a regular one, so several value names
// can share a file. Returns "" unless a readable absolute path comes back.
std::string MatchFile(FcConfig* config, const char* family, const Style& style)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return {};
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, style.weight);
    FcPatternAddInteger(pattern, FC_SLANT, style.slant);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    // Both substitutions must come before FcFontMatch: the first applies the configuration's
    // aliases, the second fills in properties left unset.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    std::string file;
    FcChar8* path = nullptr;
    // path points into match, so it is copied before the pattern is destroyed.
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
        file = reinterpret_cast<const char*>(path);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    if (file.empty() || file[0] != '/' || access(file.c_str(), R_OK) != 0)
        return {};
    return file;
}

std::string Folder(const std::string& file)
{
    return file.substr(0, file.find_last_of('/'));
}

FontList Build()
{
    FontList list;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
    {
        LogPrintf(LogLevel::Error, "RegOpenKeyExW: fontconfig could not be initialised; no fonts");
        return list;
    }
    std::vector<std::pair<std::string, std::string>> found; // value name, absolute file
    for (const Style& style : kStyles)
        for (const char* family : kFamilies)
        {
            std::string file = MatchFile(config, family, style);
            if (!file.empty())
                found.emplace_back(std::string(family) + style.suffix + " (TrueType)", std::move(file));
        }
    FcConfigDestroy(config);
    if (found.empty())
    {
        LogPrintf(LogLevel::Error, "RegOpenKeyExW: fontconfig found no outline fonts");
        return list;
    }
    // The fonts folder: the deepest folder holding every matched file.
    std::string folder = Folder(found[0].second);
    // With files in /usr/share/fonts/a and /usr/share/fonts/b, the first folder is shortened once
    // to /usr/share/fonts. The added "/" keeps that folder from also matching a file in
    // /usr/share/fonts2.
    for (const auto& f : found)
        while (!folder.empty() && f.second.compare(0, folder.size() + 1, folder + "/") != 0)
            folder = Folder(folder);
    list.folder = folder.empty() ? "/" : folder;
    // An empty folder stands for the filesystem root here, so skip is 1 and drops just the leading
    // slash.
    const size_t skip = folder.size() + 1;
    for (auto& f : found)
        list.entries.push_back({std::move(f.first), f.second.substr(skip)});
    LogPrintf(LogLevel::Info, "Fonts: fontconfig, %zu faces under %s", list.entries.size(),
              list.folder.c_str());
    return list;
}
} // namespace

// An empty result is kept as well, so a failed build is not tried again.
const FontList& SystemFonts()
{
    static const FontList list = Build();
    return list;
}
} // namespace win32
