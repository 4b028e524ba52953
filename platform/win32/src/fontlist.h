// The system font list behind the registry's font keys: built once from
// fontconfig. Private to platform/win32.
#pragma once

#include <string>
#include <vector>

namespace win32
{
struct FontEntry
{
    std::string valueName; // "Tahoma Bold (TrueType)"
    std::string file;      // relative to folder
};

struct FontList
{
    std::string folder; // absolute, no trailing '/'; "" when no font was found
    std::vector<FontEntry> entries;
};

// Thread-safe; built on first use and kept for the process.
const FontList& SystemFonts();
} // namespace win32
