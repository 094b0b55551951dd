// The folders of a change's new content reach the disk before its record says that it is to be
// finished: a power cut after that moment never finishes the change with folders that lost their names.
// The name cache and its session marker, which the folders rebuild, are flushed by no thread: the
// host's threads that write them (the first instance's making, the last one's close) wait for no
// write-back. The program's own fsync stands in front of the system's here and notes what it flushes.
#include "presets/PresetDatabase.h"
#include "tests/support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> noting{false};
std::mutex notedMutex;
std::vector<std::string> noted;  // the full paths flushed while noting, in their order

}  // namespace

extern "C" int fsync(int descriptor) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    if (noting) {
        char path[4096] = {};
        const ssize_t length =
            ::readlink(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), path, sizeof path - 1);
        const std::lock_guard<std::mutex> lock(notedMutex);
        noted.emplace_back(path, length > 0 ? static_cast<std::size_t>(length) : 0u);
    }
    return real(descriptor);
}

namespace obel {
namespace {

namespace fs = std::filesystem;

TEST(NewContentFlush, TheFoldersOfANewBankReachTheDiskBeforeItsChangeIsMade) {
    test::TempDataFolder folder;
    PathSettings settings;
    PresetDatabase database(settings);
    std::string bank = "New", subBank = "Keys", preset = "Ep";
    noted.clear();
    noting = true;
    const int result = database.createBank(bank, subBank, preset);
    noting = false;
    ASSERT_EQ(result, kPresetOk);

    // The record is flushed as it is written at the change's start, and again as it says "finish".
    const std::string save = fs::canonical(folder.path("save")).string() + "/";
    std::vector<std::string> beforeFinish;
    int recordWrites = 0;
    for (const auto& path : noted) {
        if (path.rfind(save, 0) != 0) continue;
        const std::string relative = path.substr(save.size());
        if (relative.rfind(".change-", 0) == 0 && ++recordWrites == 2) break;
        beforeFinish.push_back(relative);
    }
    ASSERT_EQ(recordWrites, 2) << testing::PrintToString(noted);
    // The new bank's folder, its sub-bank's and its preset's, under the change's private name.
    for (const char* level : {R"(\.c[0-9a-f]+-0)", R"(\.c[0-9a-f]+-0/B0)", R"(\.c[0-9a-f]+-0/B0/I0)"}) {
        const std::regex folderName(level);
        EXPECT_TRUE(std::any_of(beforeFinish.begin(), beforeFinish.end(),
                                [&](const std::string& path) { return std::regex_match(path, folderName); }))
            << level << " is not flushed before \"finish\": " << testing::PrintToString(beforeFinish);
    }
}

// A fresh library of a lone instance, read from its folders and written to the cache at its opening,
// then closed with a bank of its own, which writes the cache and the session marker again: neither
// file, nor any temporary that takes its place, is flushed.
TEST(NewContentFlush, TheNameCacheAndItsSessionMarkerAreNeverFlushed) {
    test::TempDataFolder folder;
    PathSettings settings;
    test::writeBytes(folder.path("Obel V2/" + settings.getRunningMarker() + "1"), "");
    const std::string data = fs::canonical(folder.dataFolder()).string() + "/";
    noted.clear();
    noting = true;
    {
        PresetDatabase database(settings);
        std::string bank = "New", subBank = "Keys", preset = "Ep";
        ASSERT_EQ(database.createBank(bank, subBank, preset), kPresetOk);
    }
    noting = false;
    ASSERT_TRUE(fs::exists(folder.path(settings.getCacheFileName())));
    ASSERT_TRUE(fs::exists(folder.path(settings.getSessionFileName())));
    for (const std::string& file : {settings.getCacheFileName(), settings.getSessionFileName()})
        for (const auto& path : noted) EXPECT_NE(path.rfind(data + file, 0), 0u) << path << " was flushed";
}

}  // namespace
}  // namespace obel
