// Files and folders named by the bytes of their paths, as the system keeps them: a path made under
// any locale (a Latin-1 home, say) is never read as text on its way to the system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace obel {

// One entry of a folder: its name as the folder holds it, whether it is a folder (a symbolic link
// followed) and when it was last changed (seconds since 1970; 0 when that cannot be read).
struct FolderEntry {
    std::string name;
    bool isFolder = false;
    std::int64_t modifiedSeconds = 0;
};

// The entries directly in `folder`, in the order the system lists them; none when it cannot be listed.
// Names made of dots only ("." and "..") are left out; a link that leads nowhere is an entry that is no
// folder.
std::vector<FolderEntry> folderEntries(const std::string& folder);

// Something is at `path` (a symbolic link followed).
bool pathExists(const std::string& path);
// A folder is at `path` (a symbolic link followed).
bool isFolderPath(const std::string& path);

// `path` is a folder, made with every missing folder above it when needed (errno tells why not).
bool makeFolders(const std::string& path);
// Nothing is at `path` any more: a file or link removed, or a folder that was empty (errno tells why not).
bool removeEntry(const std::string& path);
// Nothing is at `path` any more: a folder removed with everything in it, a link inside never followed.
bool removeRecursively(const std::string& path);

// "a/b" without trailing or doubled separators: the same path as the system reads it.
std::string withoutExtraSeparators(const std::string& path);
// The path up to its last separator ("/" for a path at the root; empty for a name alone).
std::string parentPath(const std::string& path);
// What follows the path's last separator.
std::string lastName(const std::string& path);

}  // namespace obel
