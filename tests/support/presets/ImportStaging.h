// What a bank import under way keeps beside the library (its staging folder and that folder's lock
// file), and what a stopped or dead one left set aside for removal.
#pragma once

#include "presets/FolderRemoval.h"
#include "presets/PresetPaths.h"
#include "tests/support/Waiting.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace obel::test {

// The names in the save folder that belong to imports under way or left behind, and to folders set
// aside for removal.
inline std::vector<std::string> importFilesIn(const std::filesystem::path& saveFolder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(saveFolder, error))
        if (std::string name = entry.path().filename().string();
            name.rfind(kImportStagingPrefix, 0) == 0 || name.rfind(kSetAsidePrefix, 0) == 0)
            names.push_back(std::move(name));
    return names;
}

// How long a test waits for an import's files to go: they are removed one at a time on the removal
// thread, and 30,000 of them took 48 s on this disk with the machine loaded to three times its cores.
// A limit to wait for, never a time a test measures.
inline constexpr std::chrono::seconds kImportFilesRemovalLimit{180};

// Whether the save folder comes to hold nothing of an import, nor anything set aside for removal.
inline bool importFilesGo(const std::filesystem::path& saveFolder) {
    return eventually([&saveFolder] { return importFilesIn(saveFolder).empty(); }, kImportFilesRemovalLimit);
}

// Whether an import under way has written that folder of its bank (as "B5/I0").
inline bool importHasWritten(const std::filesystem::path& saveFolder, const std::filesystem::path& folder) {
    for (const std::string& name : importFilesIn(saveFolder))
        if (name.rfind(kImportStagingPrefix, 0) == 0 && std::filesystem::is_directory(saveFolder / name / folder))
            return true;
    return false;
}

}  // namespace obel::test
