// A scratch game root for tests that need the shipped data beside files of
// their own: every entry of the shipped root is linked in, except where the
// test puts a file of its own; the folders on those files' paths are real
// folders whose other entries are linked. Header only (the library has no
// filesystem dependency otherwise).
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

// Lays out root from shipped with files (relative path -> text).
inline void LayOutGameRoot(const std::filesystem::path& root, const std::filesystem::path& shipped,
                           const std::map<std::string, std::string>& files, const std::string& prefix = "")
{
    namespace fs = std::filesystem;
    fs::create_directories(root);
    for (const fs::directory_entry& entry : fs::directory_iterator(shipped))
    {
        const std::string name = prefix + entry.path().filename().string();
        bool below = false, replaced = false;
        for (const auto& [path, text] : files)
        {
            replaced = replaced || path == name;
            below = below || path.rfind(name + "/", 0) == 0;
        }
        const fs::path target = root / entry.path().filename();
        if (fs::exists(fs::symlink_status(target)))
            fs::remove_all(target);
        if (below && entry.is_directory())
            LayOutGameRoot(target, entry.path(), files, name + "/");
        else if (!replaced)
            fs::create_directory_symlink(entry.path(), target);
    }
    if (!prefix.empty())
        return;
    for (const auto& [path, text] : files)
    {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path, std::ios::binary) << text;
    }
}
