// The preset library shared by the instances of a process, read and changed on their threads at
// once: one instance restores chunks from its host's thread and its editor's toolbar builds its menus
// again from the library after every change, while another instance saves, renames, deletes and
// imports, the library is read again for a change made by another process, and a third instance is
// made (its bank auto-loader asking which banks are loaded) and destroyed over and over as the
// second's changes notify the library's listeners. Every restore, change and lifetime ends, and the
// library ends as the changes leave it; under ThreadSanitizer (CI's lock paths) none of it is
// reported: the tree is read, changed and replaced under the library's lock, and the listeners join,
// leave and are called under it.
#include "gui/editor/ObelBar.h"
#include "gui/editor/ObelvEdit.h"
#include "plugin/Obelv.h"
#include "presets/CCPFileIO.h"
#include "presets/PresetDatabase.h"
#include "tests/support/Files.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/presets/BankFileFixture.h"
#include "tools/editorshot/EditorHarness.h"
#include "tools/vsthost/RecordingHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace obel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRestores = 60;
// Rounds each of the other threads makes at least while the restores run.
constexpr int kLeastRounds = 3;
// Nothing ends for this long: the threads wait for each other.
constexpr auto kStallLimit = std::chrono::seconds(60);

// A hang cannot be unwound: the process ends with the failure at once.
[[noreturn]] void failHung(const std::string& what) {
    std::fprintf(stderr, "HANG: %s\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// "Strings" (factory): "Pads" {Warm, Glass}; "Mine" (user): "Pads" {Soft}. The auto-load folder holds a
// file named after a bank of the library, which the auto-loader of every new instance passes over
// once it has found that bank.
void writeLibrary(const test::TempDataFolder& folder) {
    const std::string nul(1, '\0');
    test::writeFiles(folder.dataFolder(), {
                                              {"save/P0/NomPreset", "Strings FACTORY" + nul},
                                              {"save/P0/B0/NomBanque", "Pads"},
                                              {"save/P0/B0/I0/NomInstrument", "Warm"},
                                              {"save/P0/B0/I0/Parametres", ""},
                                              {"save/P0/B0/I1/NomInstrument", "Glass"},
                                              {"save/P0/B0/I1/Parametres", ""},
                                              {"save/P1/NomPreset", "Mine"},
                                              {"save/P1/B0/NomBanque", "Pads"},
                                              {"save/P1/B0/I0/NomInstrument", "Soft"},
                                              {"save/P1/B0/I0/Parametres", ""},
                                              {"autoload/Strings.kvt2", test::brassBankFile("Strings")},
                                          });
}

// An instance as a host makes it, without an editor.
std::unique_ptr<Obelv> makeInstance(vsthost::RecordingHost& host) {
    vsthost::RecordingHost::LoadingScope scope(host);
    auto instance = std::make_unique<Obelv>(&vsthost::RecordingHost::callback, kStereoVariant, nullptr);
    host.attach(instance->getAeffect());
    return instance;
}

// The stored banks as text, "All" left out: "Bank: SubBank(Preset Preset); Bank: ...".
std::string libraryText() {
    const std::lock_guard<RankedRecursiveMutex> reading(PresetDatabase::accessMutex());
    const PresetDatabase& library = *PresetDatabase::instance();
    std::string text;
    for (int b = 0; b < library.storedBankCount(); ++b) {
        text += std::string(b == 0 ? "" : "; ") + library.bankName(b) + ":";
        for (int s = 0; s < library.subBankCount(b); ++s) {
            text += std::string(" ") + library.subBankName(b, s) + "(";
            for (int p = 0; p < library.presetCount(b, s); ++p)
                text += std::string(p == 0 ? "" : " ") + library.presetName(b, s, p);
            text += ")";
        }
    }
    return text;
}

int bankNamed(const char* name) {
    const std::lock_guard<RankedRecursiveMutex> reading(PresetDatabase::accessMutex());
    return PresetDatabase::instance()->findBank(name);
}

// What went wrong on a thread other than the test's, told on the test's thread.
class Problems {
public:
    void add(const std::string& what) {
        const std::lock_guard<std::mutex> lock(mutex);
        list.push_back(what);
    }
    std::vector<std::string> all() {
        const std::lock_guard<std::mutex> lock(mutex);
        return list;
    }

private:
    std::mutex mutex;
    std::vector<std::string> list;
};

TEST(LibraryBesideRestores, ChangesSyncsAndLifetimesOfOtherInstancesBesideChunkRestores) {
    test::TempDataFolder folder;
    writeLibrary(folder);
    const std::string bankFile = (folder.root / "Brass.kvt2").string();
    test::writeBytes(bankFile, test::brassBankFile("Brass"));

    EditorHarness h;
    ASSERT_TRUE(h.open());
    const int strings = bankNamed("Strings");
    const int mine = bankNamed("Mine");
    ASSERT_GE(strings, 0);
    ASSERT_GE(mine, 0);
    h.plugin().selectProgram(strings, 0, 0);
    void* data = nullptr;
    const std::int32_t size = h.plugin().getChunk(&data, false);
    ASSERT_GT(size, 0);
    const std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);

    vsthost::RecordingHost otherHost;
    const std::unique_ptr<Obelv> other = makeInstance(otherHost);
    other->selectProgram(mine, 0, 0);
    ASSERT_EQ(other->programs().getLastLoadResult(), 0);

    // The library was made with no other process on the folder, so this process is instance 1; from
    // now on another runs beside it, and marks this one's library as changed (the running markers
    // are what the library counts).
    PresetDatabase& library = *PresetDatabase::instance();
    ASSERT_EQ(library.getOwnInstanceNumber(), 1);
    test::writeBytes(folder.path("Obel V2/running1"), "");
    test::writeBytes(folder.path("Obel V2/running2"), "");
    ASSERT_EQ(library.countRunningInstances(), 2);

    Problems problems;
    std::atomic<int> restores{0}, changes{0}, syncs{0}, lifetimes{0};
    std::atomic<bool> restoring{true};
    const auto othersDidEnough = [&] {
        return changes.load() >= kLeastRounds && syncs.load() >= kLeastRounds && lifetimes.load() >= kLeastRounds;
    };

    // The host's thread of the first instance: a restore, then an idle, at which the toolbar shows the
    // names and builds its menus again when the tree changed.
    std::thread restorer([&] {
        std::vector<char> copy = chunk;
        for (int round = 0; round < kRestores || !othersDidEnough(); ++round) {
            if (h.plugin().setChunk(copy.data(), size, false) != 0) problems.add("a restore failed");
            h.idle(17);
            restores.fetch_add(1);
        }
        restoring.store(false);
    });
    // The second instance's thread: a new preset saved, renamed and deleted, then a bank imported and
    // deleted. Each change notifies the library's listeners on this thread.
    std::thread changer([&] {
        for (int round = 0; restoring.load(); ++round) {
            if (other->programs().saveProgram(SaveTarget::NewPreset) != 0) problems.add("a save failed");
            const std::string name = "Renamed" + std::to_string(round);
            if (other->renameCurrentPreset(name.c_str(), other->getCurrentBank(), other->getCurrentSubBank(),
                                           other->getCurrentPreset()) != 0)
                problems.add("a rename failed");
            if (other->deletePreset(other->getCurrentBank(), other->getCurrentSubBank(), other->getCurrentPreset()) !=
                kPresetOk)
                problems.add("a delete failed");
            auto file = createFileIO(other->getPathSettings());
            if (file->open(bankFile.c_str(), "rb") != kFileOk ||
                other->importBank(file.get()) != BankImportResult::imported)
                problems.add("an import failed");
            file->close();
            if (other->deleteBank(bankNamed("Brass")) != kPresetOk) problems.add("the imported bank stayed");
            changes.fetch_add(1);
        }
    });
    // Another process changed the library: it is read again (as an open editor's idle does at times).
    std::thread syncer([&] {
        while (restoring.load()) {
            test::writeBytes(folder.path("modified1"), "");
            if (library.syncWithOtherInstances() != kPresetOk) problems.add("a sync failed");
            syncs.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // A host making and closing a third instance on a thread of its own.
    std::thread lifetime([&] {
        while (restoring.load()) {
            vsthost::RecordingHost host;
            makeInstance(host).reset();
            lifetimes.fetch_add(1);
        }
    });

    // Each thread ends a round now and then; one that stops doing so waits for another.
    const struct {
        const char* rounds;
        const std::atomic<int>& count;
    } threads[] = {{"restores", restores}, {"changes", changes}, {"syncs", syncs}, {"lifetimes", lifetimes}};
    std::vector<int> seen(std::size(threads), -1);
    std::vector<Clock::time_point> lastProgress(std::size(threads), Clock::now());
    while (restoring.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (std::size_t t = 0; t < std::size(threads); ++t) {
            if (threads[t].count.load() != seen[t]) {
                seen[t] = threads[t].count.load();
                lastProgress[t] = Clock::now();
            } else if (restoring.load() && Clock::now() - lastProgress[t] > kStallLimit) {
                failHung(std::string("no more ") + threads[t].rounds + " for 60 s after " + std::to_string(seen[t]) +
                         " (the threads wait for each other)");
            }
        }
    }
    restorer.join();
    changer.join();
    syncer.join();
    lifetime.join();

    EXPECT_EQ(problems.all(), std::vector<std::string>{});
    EXPECT_GE(restores.load(), kRestores);
    EXPECT_GE(changes.load(), kLeastRounds);
    EXPECT_GE(syncs.load(), kLeastRounds);
    EXPECT_GE(lifetimes.load(), kLeastRounds);
    // Every preset and bank the changes made went again; the restored instance names its preset.
    EXPECT_EQ(libraryText(), "Strings: Pads(Warm Glass); Mine: Pads(Soft)");
    h.idle();
    std::string shown;
    h.editor().withEditor([&shown](ObelvEdit& editor) {
        const ObelBar& bar = *editor.getToolbar();
        shown = std::string(bar.shownBankName()) + "|" + bar.shownSubBankName() + "|" + bar.shownPresetName();
    });
    EXPECT_EQ(shown, "Strings|Pads|Warm");
}

}  // namespace
}  // namespace obel
