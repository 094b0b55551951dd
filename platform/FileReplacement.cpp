// Whole-file replacement through a locked temporary, and the removal of dead writers' temporaries.
#include "platform/FileReplacement.h"

#include "platform/LockFile.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace obel {

namespace {
constexpr const char* kTemporarySuffix = ".tmp";

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}
}  // namespace

bool replaceFileWith(const std::string& target, const std::string& bytes, const std::string& temporaryPrefix) {
    const std::string folder = folderOf(target);
    HeldLockFile temporary((folder == "/" ? "" : folder) + "/" + temporaryPrefix + uniqueToken() + kTemporarySuffix);
    // writeText flushes the file's data and size to the disk before it returns: the rename never
    // puts an empty or partly written file in the target's place, even after a power cut.
    if (!temporary.holds() || !temporary.writeText(bytes)) return false;
    // rename() replaces the target in one step; the object then removes nothing (its name is gone).
    return std::rename(temporary.path().c_str(), target.c_str()) == 0;
}

void removeDeadTemporaries(const std::string& folder, const std::string& temporaryPrefix) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        const std::size_t suffix = std::char_traits<char>::length(kTemporarySuffix);
        if (name.size() < temporaryPrefix.size() + suffix ||
            name.compare(0, temporaryPrefix.size(), temporaryPrefix) != 0 ||
            name.compare(name.size() - suffix, suffix, kTemporarySuffix) != 0)
            continue;
        // Only a regular file is opened: a pipe of that name would block the open.
        std::error_code typeError;
        if (entries->symlink_status(typeError).type() != fs::file_type::regular) continue;
        AbandonedLockFile dead(entries->path().string());
        if (dead.taken()) dead.removeFile();  // else its writer still runs
    }
}

}  // namespace obel
