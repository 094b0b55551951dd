// What a change of the library stopped at one of its steps leaves behind: the library as its next
// opening lists it, each preset with its sound, and what the change left beside the library's files;
// and a child process that makes the change over a file layer that stops at a chosen step.
#pragma once

#include "presets/CCPFileIO.h"
#include "presets/PresetDatabase.h"
#include "presets/PresetPaths.h"
#include "tests/support/Files.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/Waiting.h"
#include "tests/support/presets/ImportStaging.h"
#include "tests/support/presets/StoppingFileIO.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace obel::test {

// Every preset of the library by "bank/sub-bank/preset", with the bytes of its sound: "Parametres" and
// its Patch files (its name is the key).
using PresetFiles = std::map<std::string, std::string>;
using LibraryListing = std::map<std::string, PresetFiles>;

// A preset's files as the tests of stopped changes write them: its name file, "Parametres" and
// `patches` Patch files, each with bytes of its own, so that a sound tells which preset it is.
inline void addPresetFiles(std::vector<FileContent>& files, const std::string& path, const std::string& name,
                           int patches) {
    files.push_back({path + "/NomInstrument", name});
    files.push_back({path + "/Parametres", name + " parameters\n"});
    for (int n = 1; n <= patches; ++n)
        files.push_back({path + "/Patch" + std::to_string(n), name + " patch " + std::to_string(n) + "\n"});
}

// The library as a new opening of it shows it (which first puts right what a stopped change left), and
// the library's version as that opening names it.
inline LibraryListing openLibrary(const TempDataFolder& folder, std::string* version = nullptr) {
    namespace fs = std::filesystem;
    LibraryListing library;
    PathSettings settings;
    PresetDatabase database(settings);
    if (version != nullptr) *version = database.libraryVersion();
    // What the opening set aside for removal (a dead import's folder) goes while the library is open.
    EXPECT_TRUE(importFilesGo(folder.path("save")));
    for (int b = 0; b < database.storedBankCount(); ++b)
        for (int s = 0; s < database.subBankCount(b); ++s)
            for (int p = 0; p < database.presetCount(b, s); ++p) {
                const auto key = std::string(database.bankName(b)) + "/" + database.subBankName(b, s) + "/" +
                                 database.presetName(b, s, p);
                const fs::path presetFolder = folder.path(presetFolderPath(settings, database.bankFolderPath(b), s, p));
                PresetFiles files;
                // Its token is no file of its sound: a fresh library's elements each get one of their own.
                for (const auto& entry : fs::directory_iterator(presetFolder))
                    if (entry.path().filename() != kPresetNameFile &&
                        !isElementIdentityFile(entry.path().filename().string()))
                        files[entry.path().filename().string()] = readBytes(entry.path());
                library[key] = files;
            }
    return library;
}

// What a change leaves beside the library's own files: its records, private names, staging folders
// and the file layer's temporaries.
inline std::vector<std::string> changeLeftovers(const TempDataFolder& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    for (const auto& entry : listTree(folder.dataFolder())) {
        const auto leaf = fs::path(entry.back() == '/' ? entry.substr(0, entry.size() - 1) : entry).filename().string();
        if (leaf.rfind(".c", 0) == 0 || leaf.rfind(".import-", 0) == 0 || leaf.find(".part-") != std::string::npos)
            found.push_back(entry);
    }
    return found;
}

// The library opened after a stopped change lists its elements as before or as after the change, each
// preset under a name with the sound that name had before or has after: never a name with the other's
// sound. Nothing of the change is left beside it.
inline void expectBeforeOrAfter(const TempDataFolder& folder, const LibraryListing& before,
                                const LibraryListing& after) {
    const LibraryListing opened = openLibrary(folder);
    const auto namesOf = [](const LibraryListing& library) {
        std::set<std::string> names;
        for (const auto& [name, files] : library) names.insert(name);
        return names;
    };
    const auto names = namesOf(opened);
    EXPECT_TRUE(names == namesOf(before) || names == namesOf(after)) << testing::PrintToString(names);
    for (const auto& [name, files] : opened) {
        const bool old = before.count(name) != 0 && before.at(name) == files;
        const bool made = after.count(name) != 0 && after.at(name) == files;
        EXPECT_TRUE(old || made) << name << " is neither as before nor as after";
    }
    EXPECT_EQ(changeLeftovers(folder), std::vector<std::string>{});
}

enum class StoppedOutcome { ranToTheEnd, stopped };
// The status of a child whose own checks failed.
inline constexpr int kChildFailed = 4;

// Runs `prepare` and then `change` in a child process; the file layer stops (StoppingFileIO) at its
// `budget`-th change of the disk after `prepare`. The child ends as the change ends, as a process
// killed there would: it closes nothing.
inline StoppedOutcome runStoppedInChild(const std::function<void()>& prepare, const std::function<void()>& change,
                                        int budget, StoppingFileIO::Stop stop) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const bool failedBefore = ::testing::Test::HasFailure();  // the parent's, as it forked
        // Flushes to the disk are no steps of a change and cost most of its time: they wait for the end.
        const DeferredFileSync flushLater;
        prepare();
        StoppingFileIO::Budget left{budget, stop};
        setFileIOFactory([&left](const PathSettings& s) { return std::make_unique<StoppingFileIO>(s, left); });
        change();
        ::_exit(::testing::Test::HasFailure() && !failedBefore ? kChildFailed
                : left.spent                                   ? StoppingFileIO::kKilled
                                                               : 0);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "the child ended by a signal";
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_TRUE(code == 0 || code == StoppingFileIO::kKilled) << "the child ended with " << code;
    return code == 0 ? StoppedOutcome::ranToTheEnd : StoppedOutcome::stopped;
}

}  // namespace obel::test
