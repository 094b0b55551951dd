// Points HOME and XDG_DATA_HOME at a fresh temporary folder and restores them at the end of the scope.
#pragma once

#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace obel::test {

class TempDataFolder {
public:
    TempDataFolder() {
        previousHome = valueOf("HOME");
        previousDataHome = valueOf("XDG_DATA_HOME");
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
        std::filesystem::create_directories(root / "home");
        std::filesystem::create_directories(dataFolder());
    }

    ~TempDataFolder() {
        restore("HOME", previousHome);
        restore("XDG_DATA_HOME", previousDataHome);
    }

    std::filesystem::path dataFolder() const { return root / "xdg" / "Corvane" / "Obel V2"; }
    std::filesystem::path path(const std::string& relative) const { return dataFolder() / relative; }

private:
    TempFolder made;

public:
    std::filesystem::path root{made.path};

private:
    // The variables as they were, so later tests see their own settings again.
    static std::pair<bool, std::string> valueOf(const char* name) {
        const char* value = std::getenv(name);
        return {value != nullptr, value != nullptr ? value : ""};
    }
    static void restore(const char* name, const std::pair<bool, std::string>& previous) {
        if (previous.first)
            ::setenv(name, previous.second.c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::pair<bool, std::string> previousHome;
    std::pair<bool, std::string> previousDataHome;
};

}  // namespace obel::test
