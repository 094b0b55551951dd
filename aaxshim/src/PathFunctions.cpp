// Path helpers and special folders on Linux.
#include "aaxshim/src/PathFunctions.h"

#include "platform/RegularFile.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace Corvane {

// Asks the loader which object holds the address of this very function, so inside a shared object
// the answer is that object rather than the host executable. When the loader has no answer, the
// executable's link under /proc stands in, or an empty string when that also fails.
std::string ModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr) {
        std::fprintf(stderr, "dladdr found no module for the shim\n");
        char self[PATH_MAX] = {};
        // readlink adds no terminating NUL, so only the returned length is taken as text.
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        return length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string();
    }
    char resolved[PATH_MAX] = {};
    // Symbolic links and relative parts are resolved; when that fails the loader's name is
    // returned as given, which may be relative.
    if (realpath(info.dli_fname, resolved) != nullptr) return resolved;
    return info.dli_fname;
}

namespace {

bool environmentText(const char* name, std::string& value) {
    const char* text = std::getenv(name);
    // An unset variable and an empty one are treated alike.
    if (text == nullptr || *text == '\0') return false;
    value = text;
    return true;
}

}  // namespace

bool GetKnownFolder(KnownFolder folder, std::string& path) {
    std::string value;
    switch (folder) {
        case KnownFolder::ProgramData:
            // Only the first colon-separated entry is used, and an empty first entry also falls
            // back, so ":/usr/share" gives /usr/local/share, not /usr/share.
            if (!environmentText("XDG_DATA_DIRS", value) || value.substr(0, value.find(':')).empty())
                value = "/usr/local/share";
            path = value.substr(0, value.find(':'));
            return true;
        case KnownFolder::ProgramFiles:
            if (!environmentText("HOME", value)) return false;
            path = value;
            return true;
        case KnownFolder::Desktop:
            if (!environmentText("HOME", value)) return false;
            path = value + "/Desktop";
            return true;
    }
    return false;
}

std::string FolderOf(const std::string& path) {
    const size_t last = path.find_last_of("/\\");
    return last == std::string::npos ? std::string() : path.substr(0, last);
}

std::string FileNameOf(const std::string& path) {
    const size_t last = path.find_last_of("/\\");
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::string StemOf(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    const size_t separator = fileName.find_last_of("/\\");
    // A dot inside a folder name does not count: "a.b/c" stays whole, "x.tar.gz" gives "x.tar" and
    // ".conf" gives an empty stem.
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return fileName;
    return fileName.substr(0, dot);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    // The search resumes after the inserted text, so a replacement that contains from is not
    // scanned again: ReplaceAll("aa", "a", "ba") gives "baba". An empty from is returned unchanged
    // because it would match everywhere.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    char current[PATH_MAX] = {};
    if (getcwd(current, sizeof current) == nullptr) return {};
    const std::string folder = current;
    return folder + (folder.back() == '/' ? "" : "/") + path;
}

bool CanOpenForReading(const std::string& path) {
    if (path.empty()) return false;
    obel::FileReadStatus status;
    const int descriptor = obel::openRegularFileForReading(path, status);
    if (descriptor < 0) return false;
    close(descriptor);
    return true;
}

}  // namespace Corvane
