// Folder listing, making and removal on the bytes of paths.
#include "platform/BytePaths.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace obel {

namespace {
// Also true for an empty name and for names such as "...", so every name made only of dots is
// skipped.
bool onlyDots(const char* name) {
    for (; *name != '\0'; ++name)
        if (*name != '.') return false;
    return true;
}
}  // namespace

std::vector<FolderEntry> folderEntries(const std::string& folder) {
    std::vector<FolderEntry> entries;
    DIR* const listing = ::opendir(folder.c_str());
    if (listing == nullptr) return entries;
    // "a" becomes "a/" and "a/" or "/" stays as is, so a stat path such as "a/x" is never doubled
    // at the join.
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    while (const dirent* entry = ::readdir(listing)) {
        if (onlyDots(entry->d_name)) continue;
        FolderEntry found;
        found.name = entry->d_name;
        struct stat info {};
        // When stat fails (a link that leads nowhere, an entry removed since the listing), the
        // entry stays in with isFolder false and modifiedSeconds 0.
        if (::stat((prefix + found.name).c_str(), &info) == 0) {
            found.isFolder = S_ISDIR(info.st_mode);
            found.modifiedSeconds = static_cast<std::int64_t>(info.st_mtime);
        }
        entries.push_back(std::move(found));
    }
    ::closedir(listing);
    return entries;
}

bool pathExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool isFolderPath(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool makeFolders(const std::string& path) {
    // Normalizing first keeps "a//b/" from producing parents such as "a/" or "a/" + "" while
    // recursing.
    const std::string folder = withoutExtraSeparators(path);
    if (isFolderPath(folder)) return true;
    const std::string parent = parentPath(folder);
    // A bare name with no separator, such as "x" that is not already a folder, ends here with
    // ENOENT; the equality check stops the recursion at the root.
    if (parent.empty() || parent == folder) {
        errno = ENOENT;
        return false;
    }
    if (!makeFolders(parent)) return false;
    // Another thread or process may make it meanwhile: what counts is that it is a folder now.
    return ::mkdir(folder.c_str(), 0777) == 0 || (errno == EEXIST && isFolderPath(folder));
}

bool removeEntry(const std::string& path) {
    struct stat link {};
    // lstat, so a link is removed itself and never its target; a path already gone, or one under a
    // non-folder, counts as success.
    if (::lstat(path.c_str(), &link) != 0) return errno == ENOENT || errno == ENOTDIR;
    return (S_ISDIR(link.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) == 0;
}

bool removeRecursively(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) return errno == ENOENT || errno == ENOTDIR;
    bool removed = true;
    int firstError = 0;
    if (S_ISDIR(link.st_mode)) {
        for (const FolderEntry& entry : folderEntries(path))
            if (!removeRecursively(path + '/' + entry.name) && removed) {
                removed = false;
                // Keeps the errno of the first child that failed, since later calls overwrite it.
                firstError = errno;
            }
    }
    // A folder whose children were not all removed fails here at rmdir, with that call's errno.
    if (!removeEntry(path)) return false;
    // On full success this sets errno to 0; otherwise the caller sees the first child's error.
    errno = firstError;
    return removed;
}

std::string withoutExtraSeparators(const std::string& path) {
    std::string result;
    result.reserve(path.size());
    for (const char c : path)
        if (c != '/' || result.empty() || result.back() != '/') result.push_back(c);
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

std::string parentPath(const std::string& path) {
    const std::size_t separator = path.find_last_of('/');
    if (separator == std::string::npos) return {};
    // "/a" gives "/", "a/b/c" gives "a/b", and "a" gives an empty string.
    return separator == 0 ? std::string("/") : path.substr(0, separator);
}

std::string lastName(const std::string& path) {
    const std::size_t separator = path.find_last_of('/');
    // "a/b" gives "b"; a path ending in "/" gives an empty name.
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace obel
