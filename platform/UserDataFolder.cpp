// User data folder lookup following the XDG base directory rules.
#include "platform/UserDataFolder.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace obel {

namespace {
// Only absolute values count. A relative or empty XDG_DATA_HOME falls back to HOME, and an empty
// result tells the caller there is no base.
std::filesystem::path dataHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        return std::filesystem::path(xdg);
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "share";
    return {};
}
}  // namespace

std::string userDataFolderPath(const std::string& makerFolder, const std::string& productFolder, bool createIfMissing) {
    const auto base = dataHome();
    if (base.empty()) return {};

    // lexically_normal folds repeated separators and dot components without consulting the disk.
    const auto folder = (base / makerFolder / productFolder).lexically_normal();
    if (createIfMissing) {
        std::error_code ignored;
        // The error_code overload keeps create_directories from throwing, and a folder that
        // already exists is not an error.
        std::filesystem::create_directories(folder, ignored);
    }
    auto text = folder.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string userHomeFolderPath() {
    // Unlike dataHome, any non-empty HOME is accepted, absolute or not. getpwuid is consulted only
    // when HOME is unset or empty.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
    if (const passwd* account = ::getpwuid(::getuid()); account != nullptr && account->pw_dir != nullptr)
        return account->pw_dir;
    return {};
}

}  // namespace obel
