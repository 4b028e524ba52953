// The game root and the path resolver, on POSIX directory listings.
//
// Lookups of a component whose exact spelling exists cost one stat(). Only
// a miss lists the folder; listings are cached per folder and re-read when
// the folder's modification time changes (a file created or renamed since).
#include "gamepath.h"

#include "logging.h"
#include "utf8.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <dirent.h>
#include <locale.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{
// The entry names of one folder, without "." and "..", as they were at the modification time
// stored beside them.
struct FolderListing
{
    timespec modified{};
    std::vector<std::string> names;
};

// Process lifetime, guarded by g_lock.
std::mutex g_lock;
// Absolute, without a trailing slash unless it is "/" itself; "" when no root could be determined,
// which makes Resolve fail.
std::string g_root;
// Tells "not decided yet" from "decided but empty", so a failed lookup of the current folder is
// not repeated on each call.
bool g_rootSet = false;
// Keyed by the absolute folder path as Resolve built it.
std::unordered_map<std::string, FolderListing> g_listings;
constexpr size_t kMaxCachedFolders = 4096;

// Splits text on '/' and '\' into parts, resolving "." and ".." lexically.
// Returns false when ".." would climb above the first part.
bool SplitComponents(std::string_view text, std::vector<std::string>& parts)
{
    size_t i = 0;
    while (i < text.size())
    {
        while (i < text.size() && (text[i] == '/' || text[i] == '\\'))
            ++i;
        size_t end = i;
        while (end < text.size() && text[end] != '/' && text[end] != '\\')
            ++end;
        const std::string_view part = text.substr(i, end - i);
        i = end;
        // Empty parts come from a trailing separator. For example "data\.\x\..\maps/" leaves
        // "data" and "maps".
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
        {
            if (parts.empty())
                return false;
            parts.pop_back();
            continue;
        }
        parts.emplace_back(part);
    }
    return true;
}

std::string JoinAbsolute(const std::vector<std::string>& parts)
{
    if (parts.empty())
        return "/";
    std::string out;
    for (const std::string& p : parts)
    {
        out.push_back('/');
        out += p;
    }
    return out;
}

// Returns "" on failure. The buffer doubles from 4096 bytes while getcwd reports ERANGE, and the
// last attempt is made with 2 MiB.
std::string CurrentFolder()
{
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size()))
    {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// Makes an absolute, lexically normal root; "" when it cannot.
std::string NormaliseRoot(const char* root)
{
    // A null or empty root means the current folder. A relative root is taken from there too:
    // "games\x" in /home becomes "/home/games/x". Whether the folder exists is not checked.
    std::string text = (root && *root) ? root : CurrentFolder();
    if (text.empty())
        return {};
    for (char& c : text)
        if (c == '\\')
            c = '/';
    if (text[0] != '/')
    {
        const std::string cwd = CurrentFolder();
        if (cwd.empty())
            return {};
        text = cwd + "/" + text;
    }
    std::vector<std::string> parts;
    if (!SplitComponents(text, parts))
        parts.clear(); // "/.." is "/" on POSIX
    return JoinAbsolute(parts);
}

// Settles on the current folder if SetGameRootA has not run yet. The caller holds g_lock.
void EnsureRootLocked()
{
    if (g_rootSet)
        return;
    g_root = NormaliseRoot(nullptr);
    g_rootSet = true;
    if (g_root.empty())
        LogPrintf(LogLevel::Error, "GetGameRootA: the current folder cannot be read (%s)",
                  std::strerror(errno));
}

// A fixed locale keeps name matching independent of what the program passes to setlocale. If it
// cannot be created the result is null, and Fold then changes ASCII letters alone.
locale_t FoldLocale()
{
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// Maps one code point to one code point, so U+00C9 becomes U+00E9, but a letter never equals a
// pair of letters.
char32_t Fold(char32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    const locale_t locale = FoldLocale();
    return locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale)) : c;
}

// Case-insensitive equality of two UTF-8 names (simple per-code-point fold).
bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size())
    {
        char32_t ca;
        char32_t cb;
        // Each name has its own index, because two spellings of a letter can differ in their UTF-8
        // length. For the same reason byte lengths cannot be compared up front.
        i += win32::DecodeUtf8(a.data() + i, a.size() - i, ca);
        j += win32::DecodeUtf8(b.data() + j, b.size() - j, cb);
        if (Fold(ca) != Fold(cb))
            return false;
    }
    return i == a.size() && j == b.size();
}

// The cached listing of folder, re-read when it changed; null when it
// cannot be listed. Caller holds g_lock.
const FolderListing* ListingLocked(const std::string& folder)
{
    // The time is taken before the folder is read. A change during the read then leaves a newer
    // time on disk, and the next call reads the folder again.
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return nullptr;
    auto found = g_listings.find(folder);
    if (found != g_listings.end() && found->second.modified.tv_sec == info.st_mtim.tv_sec &&
        found->second.modified.tv_nsec == info.st_mtim.tv_nsec)
        return &found->second;

    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return nullptr;
    FolderListing listing;
    listing.modified = info.st_mtim;
    while (const dirent* entry = readdir(dir))
    {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            listing.names.emplace_back(entry->d_name);
    }
    closedir(dir);
    // The whole cache is dropped at the limit, before the insertion, so the pointer returned below
    // stays valid. It points into g_listings and may be used only while g_lock is held.
    if (g_listings.size() >= kMaxCachedFolders)
        g_listings.clear();
    return &(g_listings[folder] = std::move(listing));
}

// The resolved absolute path of text below the root, or false.
bool Resolve(const char* text, std::string& result)
{
    if (!text || !*text)
        return false;
    // Working on a copy keeps the lock free during the stat calls below, and lets SetGameRootA
    // change the root without disturbing this lookup.
    std::string rootCopy;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        EnsureRootLocked();
        rootCopy = g_root;
    }
    if (rootCopy.empty())
        return false;

    std::string_view rest(text);
    // A path spelled from the root's own absolute form is taken below it.
    const std::string_view root(rootCopy);
    // A root of "/" counts as length 0, so that joining "/" and a part does not produce "//".
    const size_t rootLength = root == "/" ? 0 : root.size();
    bool prefixMatches = rest.size() >= rootLength;
    // The comparison is case-sensitive, but a backslash in the text equals a slash in the root.
    for (size_t i = 0; prefixMatches && i < rootLength; ++i)
    {
        const char c = rest[i] == '\\' ? '/' : rest[i];
        prefixMatches = c == root[i];
    }
    // The prefix must end at a separator. With root "/game", "/game/a.txt" becomes "/a.txt", while
    // "/gamedata/a.txt" is left whole and resolves to "/game/gamedata/a.txt". A leading slash
    // therefore also means below the root.
    if (prefixMatches && (rest.size() == rootLength || rest[rootLength] == '/' || rest[rootLength] == '\\'))
        rest.remove_prefix(rootLength);

    std::vector<std::string> parts;
    if (!SplitComponents(rest, parts))
        return false;

    result = rootLength == 0 ? std::string() : rootCopy;
    // True while the path built so far was found on disk. After the first miss the remaining parts
    // are appended as spelled, so a file about to be created gets a path: with "saves" on disk,
    // "Saves\New\a.sav" ends in "saves/New/a.sav".
    bool onDisk = true;
    for (const std::string& part : parts)
    {
        const std::string exact = result + "/" + part;
        if (onDisk)
        {
            struct stat info;
            if (stat(exact.c_str(), &info) == 0)
            {
                result = exact;
                continue;
            }
            // Only a miss takes the lock, for the listing cache.
            std::string match;
            {
                std::lock_guard<std::mutex> lock(g_lock);
                // result is empty while still at a "/" root, and stat would fail on an empty path.
                const FolderListing* listing = ListingLocked(result.empty() ? std::string("/") : result);
                if (listing)
                {
                    for (const std::string& name : listing->names)
                    {
                        // Several spellings differing only in case: the first
                        // in byte order, so that readdir's order never matters.
                        if (SameNameIgnoringCase(name, part) && (match.empty() || name < match))
                            match = name;
                    }
                }
            }
            if (!match.empty())
            {
                result += "/";
                result += match;
                continue;
            }
            onDisk = false;
        }
        result = exact;
    }
    if (result.empty())
        result.push_back('/');
    return true;
}

// Fails when the path and its terminator do not fit, so a 4096-byte buffer takes at most 4095
// bytes. On failure out holds "" rather than a truncated path, provided it has room for one byte.
bool CopyOut(bool ok, const std::string& resolved, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return false;
    if (!ok || resolved.size() >= outSize)
    {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, resolved.c_str(), resolved.size() + 1);
    return true;
}
} // namespace

// Replaces the root, with null or "" choosing the current folder. An unusable root is stored as
// "", after which lookups fail until a later call sets another.
void SetGameRootA(const char* absoluteRoot)
{
    std::string root = NormaliseRoot(absoluteRoot);
    std::lock_guard<std::mutex> lock(g_lock);
    g_root = std::move(root);
    g_rootSet = true;
    g_listings.clear();
    if (g_root.empty())
        LogPrintf(LogLevel::Error, "SetGameRootA: no usable root from \"%s\"",
                  absoluteRoot ? absoluteRoot : "");
}

// The pointer is into g_root itself, so it must not be kept across a call to SetGameRootA.
const char* GetGameRootA()
{
    std::lock_guard<std::mutex> lock(g_lock);
    EnsureRootLocked();
    return g_root.c_str();
}

bool ResolveGamePathA(const char* path, char* out, size_t outSize)
{
    std::string resolved;
    const bool ok = Resolve(path, resolved);
    return CopyOut(ok, resolved, out, outSize);
}

bool ResolveGamePathW(const wchar_t* path, char* out, size_t outSize)
{
    std::string resolved;
    // Null is tested before the conversion. The temporary string lives until the end of this
    // statement, long enough for Resolve to read it.
    const bool ok = path && Resolve(win32::ToUtf8(path).c_str(), resolved);
    return CopyOut(ok, resolved, out, outSize);
}

namespace
{
// Returns null for an unresolved path as well as for a failed fopen. The mode is passed on
// unchanged, so "w" creates a missing file under the spelling Resolve produced, provided its
// folder exists.
FILE* OpenResolved(bool ok, const std::string& resolved, const char* mode)
{
    if (!ok || !mode)
        return nullptr;
    return std::fopen(resolved.c_str(), mode);
}
} // namespace

FILE* OpenGameFileA(const char* path, const char* mode)
{
    std::string resolved;
    const bool ok = Resolve(path, resolved);
    return OpenResolved(ok, resolved, mode);
}

FILE* OpenGameFileW(const wchar_t* path, const char* mode)
{
    std::string resolved;
    const bool ok = path && Resolve(win32::ToUtf8(path).c_str(), resolved);
    return OpenResolved(ok, resolved, mode);
}
