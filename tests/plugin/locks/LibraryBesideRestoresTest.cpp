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

// The second instance's changes of the shared library, each notifying the library's listeners on
// its thread, a sync with another process, and a host making and closing a third instance: each on
// a thread of its own, round after round, until stop().
class OtherInstancesAtWork {
public:
    OtherInstancesAtWork(test::TempDataFolder& folder, Problems& problems) : folder(folder), problems(problems) {
        bankFile = (folder.root / "Brass.kvt2").string();
        test::writeBytes(bankFile, test::brassBankFile("Brass"));
    }
    ~OtherInstancesAtWork() { stop(); }
    OtherInstancesAtWork(const OtherInstancesAtWork&) = delete;
    OtherInstancesAtWork& operator=(const OtherInstancesAtWork&) = delete;

    // The second instance starts on the "Mine" bank; this process is instance 1 of two from now on,
    // so that the library is read again whenever the other process marks it.
    ::testing::AssertionResult start() {
        const int mine = bankNamed("Mine");
        if (mine < 0) return ::testing::AssertionFailure() << "no bank Mine";
        other = makeInstance(otherHost);
        other->selectProgram(mine, 0, 0);
        if (other->programs().getLastLoadResult() != 0) return ::testing::AssertionFailure() << "Mine did not load";
        PresetDatabase& library = *PresetDatabase::instance();
        if (library.getOwnInstanceNumber() != 1) return ::testing::AssertionFailure() << "not instance 1";
        test::writeBytes(folder.path("Obel V2/running1"), "");
        test::writeBytes(folder.path("Obel V2/running2"), "");
        if (library.countRunningInstances() != 2) return ::testing::AssertionFailure() << "not two instances";
        threads.emplace_back([this] { changeLibrary(); });
        threads.emplace_back([this] { syncLibrary(); });
        threads.emplace_back([this] { makeAndCloseInstances(); });
        return ::testing::AssertionSuccess();
    }
    void stop() {
        running.store(false);
        for (std::thread& thread : threads) thread.join();
        threads.clear();
    }
    bool didEnough() const {
        return changes.load() >= kLeastRounds && syncs.load() >= kLeastRounds && lifetimes.load() >= kLeastRounds;
    }

    // What the watchdog follows, by name.
    struct Rounds {
        const char* name;
        const std::atomic<int>& count;
    };
    std::vector<Rounds> rounds() const { return {{"changes", changes}, {"syncs", syncs}, {"lifetimes", lifetimes}}; }

private:
    // A new preset saved, renamed and deleted, then a bank imported and deleted.
    void changeLibrary() {
        for (int round = 0; running.load(); ++round) {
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
    }
    // Another process changed the library: it is read again (as an open editor's idle does at times).
    void syncLibrary() {
        while (running.load()) {
            test::writeBytes(folder.path("modified1"), "");
            if (PresetDatabase::instance()->syncWithOtherInstances() != kPresetOk) problems.add("a sync failed");
            syncs.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void makeAndCloseInstances() {
        while (running.load()) {
            vsthost::RecordingHost host;
            makeInstance(host).reset();
            lifetimes.fetch_add(1);
        }
    }

    test::TempDataFolder& folder;
    Problems& problems;
    std::string bankFile;
    vsthost::RecordingHost otherHost;
    std::unique_ptr<Obelv> other;
    std::atomic<bool> running{true};
    std::atomic<int> changes{0}, syncs{0}, lifetimes{0};
    std::vector<std::thread> threads;
};

// Returns once `done` answers true. Each thread named ends a round now and then; one that stops doing
// so for a minute waits for another, and the process ends with the failure.
template <typename Done>
void watchUntil(const std::vector<OtherInstancesAtWork::Rounds>& threads, Done done) {
    std::vector<int> seen(threads.size(), -1);
    std::vector<Clock::time_point> lastProgress(threads.size(), Clock::now());
    while (!done()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (std::size_t t = 0; t < threads.size(); ++t) {
            if (threads[t].count.load() != seen[t]) {
                seen[t] = threads[t].count.load();
                lastProgress[t] = Clock::now();
            } else if (!done() && Clock::now() - lastProgress[t] > kStallLimit) {
                failHung(std::string("no more ") + threads[t].name + " for 60 s after " + std::to_string(seen[t]) +
                         " (the threads wait for each other)");
            }
        }
    }
}

TEST(LibraryBesideRestores, ChangesSyncsAndLifetimesOfOtherInstancesBesideChunkRestores) {
    test::TempDataFolder folder;
    writeLibrary(folder);

    EditorHarness h;
    ASSERT_TRUE(h.open());
    const int strings = bankNamed("Strings");
    ASSERT_GE(strings, 0);
    h.plugin().selectProgram(strings, 0, 0);
    void* data = nullptr;
    const std::int32_t size = h.plugin().getChunk(&data, false);
    ASSERT_GT(size, 0);
    const std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);

    Problems problems;
    OtherInstancesAtWork others(folder, problems);
    ASSERT_TRUE(others.start());
    std::atomic<int> restores{0};
    std::atomic<bool> restoring{true};

    // The host's thread of the first instance: a restore, then an idle, at which the toolbar shows the
    // names and builds its menus again when the tree changed.
    std::thread restorer([&] {
        std::vector<char> copy = chunk;
        for (int round = 0; round < kRestores || !others.didEnough(); ++round) {
            if (h.plugin().setChunk(copy.data(), size, false) != 0) problems.add("a restore failed");
            h.idle(17);
            restores.fetch_add(1);
        }
        restoring.store(false);
    });
    std::vector<OtherInstancesAtWork::Rounds> watched = others.rounds();
    watched.push_back({"restores", restores});
    watchUntil(watched, [&] { return !restoring.load(); });
    restorer.join();
    others.stop();

    EXPECT_EQ(problems.all(), std::vector<std::string>{});
    EXPECT_GE(restores.load(), kRestores);
    EXPECT_TRUE(others.didEnough());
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

// The selection words move the instance over the library's banks, sub-banks and presets, so every
// re-application of them counts what the library holds: on the host's program choice, the words set
// one by one, a voice paste, the panel preset voices and the Sound MAP's morph, and on the audio
// thread that applies what the other threads queue while the host processes. All of it beside the
// other instance's changes, the syncs and the lifetimes; under ThreadSanitizer none of it is reported,
// and once the changes stop the words select what the library holds.
TEST(LibraryBesideRestores, ProgramChoicesSelectionWordsPastesAndMorphsBesideLibraryChanges) {
    test::TempDataFolder folder;
    writeLibrary(folder);
    vsthost::RecordingHost host;
    const std::unique_ptr<Obelv> instance = makeInstance(host);
    vst2::AEffect* effect = instance->getAeffect();
    const int strings = bankNamed("Strings");
    ASSERT_GE(strings, 0);
    instance->selectProgram(strings, 0, 0);

    Problems problems;
    OtherInstancesAtWork others(folder, problems);
    ASSERT_TRUE(others.start());
    std::atomic<int> choices{0}, blocks{0};
    std::atomic<bool> choosing{true};

    // The host processes meanwhile: what the host's thread sets goes to the audio callbacks, which
    // apply it.
    effect->dispatcher(effect, static_cast<int32_t>(vst2::EffectOpcode::MainsChanged), 0, 1, nullptr, 0.0f);
    std::thread audio([&] {
        constexpr int kFrames = 64;
        std::vector<float> left(kFrames), right(kFrames);
        float* outputs[] = {left.data(), right.data()};
        while (choosing.load()) {
            effect->processReplacing(effect, nullptr, outputs, kFrames);
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread chooser([&] {
        ProgramRecord morph{};
        for (int round = 0; round < kRestores || !others.didEnough(); ++round) {
            effect->dispatcher(effect, static_cast<int32_t>(vst2::EffectOpcode::SetProgram), 0, 0, nullptr, 0.0f);
            const float position = static_cast<float>(round % 4) / 4.0f;
            instance->setParameter(kBankPositionId, position);
            instance->setParameter(kSubBankPositionId, position);
            instance->setParameter(kPresetPositionId, position);
            instance->programs().copyVoiceToClipboard(round % kPatchCount);
            instance->programs().pasteVoiceFromClipboard((round + 1) % kPatchCount);
            instance->programs().applyPanelPresetVoice(round % 2, round % 11, round % kPatchCount);
            instance->soundMap().getCurrentProgram(&morph);
            instance->soundMap().setCurrentProgram(&morph);
            choices.fetch_add(1);
        }
        choosing.store(false);
    });
    std::vector<OtherInstancesAtWork::Rounds> watched = others.rounds();
    watched.push_back({"program choices", choices});
    watched.push_back({"audio blocks", blocks});
    watchUntil(watched, [&] { return !choosing.load(); });
    chooser.join();
    audio.join();
    others.stop();
    effect->dispatcher(effect, static_cast<int32_t>(vst2::EffectOpcode::MainsChanged), 0, 0, nullptr, 0.0f);

    EXPECT_EQ(problems.all(), std::vector<std::string>{});
    EXPECT_TRUE(others.didEnough());
    ASSERT_EQ(libraryText(), "Strings: Pads(Warm Glass); Mine: Pads(Soft)");
    // Strings, Mine and "All": the word 1/3 names Mine, whose one sub-bank and preset the next words
    // keep; Strings' second preset is 1/2 of its two.
    const int mine = bankNamed("Mine");
    ASSERT_EQ(mine, 1);
    instance->setParameter(kBankPositionId, 1.0f / 3.0f);
    EXPECT_EQ(instance->getCurrentBank(), mine);
    EXPECT_EQ(instance->getCurrentSubBankCount(), 1);
    EXPECT_EQ(instance->getCurrentPresetCount(), 1);
    instance->setParameter(kBankPositionId, 0.0f);
    instance->setParameter(kPresetPositionId, 0.5f);
    EXPECT_EQ(instance->getCurrentBank(), strings);
    EXPECT_EQ(instance->getCurrentPreset(), 1);
}

}  // namespace
}  // namespace obel
