// The map's walk over a real instrument instance and its fixture library: alone, with another thread
// loading programs at the same time, beside the instance's audio, and beside another instance that
// changes the library.
#include "entry/ObelvEditorFactory.h"
#include "plugin/Obelv.h"
#include "plugin/PluginVariant.h"
#include "presets/PackedPresetId.h"
#include "soundmap/ISoundMapSupport.h"
#include "soundmap/MapBuildSteps.h"
#include "soundmap/MapFeatureWeights.h"
#include "soundmap/PresetMapData.h"
#include "presets/PresetDatabase.h"
#include "tests/soundmap/MapSpan.h"
#include "tests/support/AudioMeasurements.h"
#include "tests/support/Files.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/Waiting.h"
#include "tests/support/plugin/MidiEventList.h"
#include "tools/smaptool/FixtureStore.h"
#include "tools/vsthost/RecordingHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace obel {
namespace {

constexpr int kSteppedId = 4;  // stepped across the fixture's presets; weight 18
constexpr float kSteppedWeight = 18.0f;

// The instrument's Sound MAP support, reading the program a little late, which widens the moment in
// which another load could slip in between a walk's selection and its read.
class SlowReadingSupport : public ISoundMapSupport {
public:
    explicit SlowReadingSupport(ISoundMapSupport& support) : support(support) {}
    ProgramRecord* getCurrentProgram(ProgramRecord* block) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return support.getCurrentProgram(block);
    }

    int nextMapParameter(int index) override { return support.nextMapParameter(index); }
    float getParameterWeight(int index) override { return support.getParameterWeight(index); }
    bool isLiveMorphParameter(int index) override { return support.isLiveMorphParameter(index); }
    int getMorphMode(int index) override { return support.getMorphMode(index); }
    ProgramRecord* getDefaultProgram(ProgramRecord* block) override { return support.getDefaultProgram(block); }
    void setCurrentProgram(const ProgramRecord* block) override { support.setCurrentProgram(block); }
    ProgramRecord* getPresetProgram(int id, ProgramRecord* block) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return support.getPresetProgram(id, block);
    }
    void getParameterVector(std::vector<float>& values, const ProgramRecord* block) override {
        support.getParameterVector(values, block);
    }
    void getMatrixVector(std::vector<float>& values, const ProgramRecord* block) override {
        support.getMatrixVector(values, block);
    }
    void notifyPresetChanged() override { support.notifyPresetChanged(); }
    void closeMapWindow() override { support.closeMapWindow(); }
    float getParameterValue(int index, const ProgramRecord* block) override {
        return support.getParameterValue(index, block);
    }
    void setParameterValue(int index, ProgramRecord* block, float value) override {
        support.setParameterValue(index, block, value);
    }
    int nextPreset(int id) override { return support.nextPreset(id); }
    int countPresetsPastIdRange() override { return support.countPresetsPastIdRange(); }
    void selectPreset(int id) override { support.selectPreset(id); }
    std::string getPresetName(int id) override { return support.getPresetName(id); }
    std::string getBankName(int id) override { return support.getBankName(id); }
    int getPresetCategory(int id) override { return support.getPresetCategory(id); }
    std::string getPresetCachePath() override { return support.getPresetCachePath(); }
    std::string getMapBackgroundPath(bool absolute) override { return support.getMapBackgroundPath(absolute); }
    ProcessLockImpl& getProcessLock() override { return support.getProcessLock(); }
    const PathSettings& getPathSettings() const override { return support.getPathSettings(); }
    std::string getLibraryVersion() override { return support.getLibraryVersion(); }

private:
    ISoundMapSupport& support;
};

class PluginWalk : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        ASSERT_GT(smaptool::writeFixtureStore(20), 0);
        vsthost::RecordingHost::LoadingScope scope(host);
        plugin = std::make_unique<Obelv>(&vsthost::RecordingHost::callback, kStereoVariant, makeObelvEdit);
        slowReading = std::make_unique<SlowReadingSupport>(plugin->soundMap());
        host.attach(plugin->getAeffect());
    }
    ISoundMapSupport& support() { return *slowReading; }

    // The stepped value of each preset, loaded one at a time.
    std::map<int, float> steppedValues() {
        std::map<int, float> values;
        for (int id = support().nextPreset(-1); id >= 0; id = support().nextPreset(id)) {
            support().selectPreset(id);
            values[id] = support().getParameterValue(kSteppedId, nullptr);
        }
        return values;
    }

    test::TempDataFolder folder;
    vsthost::RecordingHost host;
    std::unique_ptr<Obelv> plugin;
    std::unique_ptr<SlowReadingSupport> slowReading;
};

TEST_F(PluginWalk, VectorsOfTheInstrumentsLibrary) {
    const std::map<int, float> expected = steppedValues();
    PresetMapData data;
    std::vector<FeatureVector> vectors;
    data.gather(support(), vectors);
    ASSERT_EQ(data.size(), static_cast<int>(expected.size()));
    const float parameters = MapFeatureWeights::shared().parameters;
    for (int k = 0; k < data.size(); ++k) {
        SCOPED_TRACE(data[k].name);
        ASSERT_EQ(vectors[static_cast<std::size_t>(k)].size(), 914u) << "12 categories and 902 map parameters";
        EXPECT_FLOAT_EQ(vectors[static_cast<std::size_t>(k)][12 + kSteppedId],
                        expected.at(data[k].presetId) * kSteppedWeight * parameters);
    }
    EXPECT_EQ(plugin->soundMap().getProcessLock().count(), 0);
    EXPECT_EQ(data[data.size() - 1].presetId, expected.rbegin()->first);
}

// Without serialisation a load from another thread that lands between the walk's selection and its
// read of the program gives a preset the vector of another one.
TEST_F(PluginWalk, LoadsFromAnotherThreadNeverFallInsideAWalkStep) {
    const std::map<int, float> expected = steppedValues();
    std::vector<int> ids;
    for (const auto& [id, value] : expected) ids.push_back(id);
    // The walk also yields preset 0 of the empty sub-bank, which loads nothing: its vector is that
    // of whatever was loaded before, so it has no value of its own to compare.
    auto holdsAPreset = [&](int id) {
        const PresetPosition at = unpackPresetId(id);
        return at.preset < plugin->getPresetCount(at.bank, at.subBank);
    };

    std::atomic<bool> walking{true};
    std::atomic<int> otherLoads{0};
    std::thread loader([&] {
        ProgramRecord block{};
        for (std::size_t k = 0; walking; ++k) {
            if (k % 3 == 2) {
                support().getDefaultProgram(&block);
                support().setCurrentProgram(&block);
            } else
                support().selectPreset(ids[(k * 7) % ids.size()]);
            ++otherLoads;
            // A load straight after a load would take the lock again before the waiting walk gets
            // it (the lock is not fair), and the walk would wait for as long as this thread runs.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const float parameters = MapFeatureWeights::shared().parameters;
    int mismatches = 0;
    for (int round = 0; round < 3; ++round) {
        PresetMapData data;
        std::vector<FeatureVector> vectors;
        data.gather(support(), vectors);
        for (int k = 0; k < data.size(); ++k)
            if (holdsAPreset(data[k].presetId) && vectors[static_cast<std::size_t>(k)][12 + kSteppedId] !=
                                                      expected.at(data[k].presetId) * kSteppedWeight * parameters)
                ++mismatches;
    }
    walking = false;
    loader.join();
    EXPECT_GT(otherLoads.load(), 10) << "the other thread did load during the walks";
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(plugin->soundMap().getProcessLock().count(), 0);
}

// What a player would lose: the program (the host's chunk), the selection and the names.
struct PlayerState {
    std::vector<char> chunk;
    int bank, subBank, preset;
    std::string names;  // current bank, sub-bank, preset, then the saved ones

    bool operator==(const PlayerState& other) const {
        return chunk == other.chunk && bank == other.bank && subBank == other.subBank && preset == other.preset &&
               names == other.names;
    }
};

std::ostream& operator<<(std::ostream& out, const PlayerState& state) {
    return out << "(" << state.bank << ", " << state.subBank << ", " << state.preset << ") " << state.names << " "
               << state.chunk.size() << " chunk bytes";
}

// A walk reads every preset without loading one, as the rebuild's worker thread and the browser's
// tool command run it: the instrument keeps the program it had, unsaved edits and typed names
// included, and the host hears nothing of it.
TEST_F(PluginWalk, AWalkLeavesThePlayersProgramAndTellsTheHostNothing) {
    auto stateOf = [this] {
        void* data = nullptr;
        const std::int32_t size = plugin->getChunk(&data, false);
        const char* bytes = static_cast<const char*>(data);
        std::string names;
        for (const char* name :
             {plugin->getCurrentBankName(), plugin->getCurrentSubBankName(), plugin->getCurrentPresetName(),
              plugin->getSavedBankName(), plugin->getSavedSubBankName(), plugin->getSavedPresetName()})
            names += std::string(name) + "|";
        return PlayerState{std::vector<char>(bytes, bytes + size), plugin->getCurrentBank(),
                           plugin->getCurrentSubBank(), plugin->getCurrentPreset(), names};
    };
    const struct {
        const char* what;
        std::function<void()> play;
    } cases[] = {
        {"the start-up program", [] {}},
        {"a chosen preset, edited, with a name typed and not saved",
         [this] {
             support().selectPreset(support().nextPreset(support().nextPreset(-1)));
             plugin->setParameterAutomated(kSteppedId, 0.123f);
             plugin->setSavedNames("Factory", "Pads", "Typed");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.play();
        // What the player's own load tells the host goes once its locks are let go.
        ASSERT_TRUE(test::eventually([&] { return !plugin->programs().hostNotices().isHoldingBack(); }));
        const PlayerState before = stateOf();
        host.clearCalls();
        int walked = 0;
        std::thread worker([&] {
            PresetMapData data;
            std::vector<FeatureVector> vectors;
            data.gather(plugin->soundMap(), vectors);
            walked = data.size();
        });
        worker.join();
        EXPECT_GT(walked, 30);
        EXPECT_EQ(stateOf(), before);
        for (vst2::HostOpcode opcode : {vst2::HostOpcode::Automate, vst2::HostOpcode::BeginEdit,
                                        vst2::HostOpcode::EndEdit, vst2::HostOpcode::UpdateDisplay})
            EXPECT_TRUE(host.callsWith(opcode).empty()) << "host opcode " << static_cast<int>(opcode);
        EXPECT_EQ(plugin->soundMap().getProcessLock().count(), 0);
    }
}

TEST_F(PluginWalk, WholeBuildWritesOneLinePerWalkedPreset) {
    MapBuildHooks hooks;
    int vectorLength = 0;
    hooks.gathered = [&](const PresetMapData&, const std::vector<FeatureVector>& vectors) {
        vectorLength = static_cast<int>(vectors.front().size());
    };
    ASSERT_TRUE(runMapBuild(support(), hooks).completed());
    EXPECT_EQ(vectorLength, 914);
    PresetMapData read;
    read.loadCache(support().getPresetCachePath(), support().getPathSettings());
    int walked = 0;
    for (int id = support().nextPreset(-1); id >= 0; id = support().nextPreset(id)) ++walked;
    EXPECT_EQ(read.size(), walked);
    test::expectPointsSpanTheMap(read, [](const PresetMapEntry& e) { return std::make_pair(e.x, e.y); });
    EXPECT_TRUE(std::filesystem::exists(folder.path("save/mapBackground.png")));
}

// ---- The walk beside the audio and beside another instance ----

constexpr float kRate = 44100.0f;
constexpr int kWindowFrames = 441;  // one host block of 10 ms: the window of every level below
constexpr int kStrikeWindows = 40;  // a note struck every 400 ms
constexpr int kHoldWindows = 30;    // and held for 300 ms of them
constexpr int kStruckKey = 60;
// Below this a 10 ms window counts as silent; the sounding note reads tens of dB above it.
constexpr double kSilentDb = -80.0;

// The longest run of silent windows from the first on.
int longestSilence(const std::vector<double>& levels) {
    int longest = 0, run = 0;
    for (double level : levels) {
        run = level < kSilentDb ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The fixture library with `perSubBank` presets in the sub-banks of its "Big" bank (every one, or
// the one named `onlySubBank`), made cheaply: the added presets' files are hard links to those of
// the sub-bank's first preset, each added preset has a name of its own, and the name cache goes so
// that the next instance reads the tree from the folders. Answers the presets of the library, -1
// when it could not be written.
int writeLargeStore(const test::TempDataFolder& folder, int perSubBank, const std::string& onlySubBank = {}) {
    namespace fs = std::filesystem;
    int total = smaptool::writeFixtureStore(12);  // one preset in each of the twelve sub-banks of "Big"
    if (total < 0) return -1;
    for (const fs::directory_entry& bank : fs::directory_iterator(folder.path("save"))) {
        if (!bank.is_directory() || test::readBytes(bank.path() / "NomPreset") != "Big") continue;
        for (const fs::directory_entry& subBank : fs::directory_iterator(bank.path())) {
            const fs::path first = subBank.path() / "I0";
            if (!fs::is_directory(first)) continue;
            if (!onlySubBank.empty() && test::readBytes(subBank.path() / "NomBanque") != onlySubBank) continue;
            for (int p = 1; p < perSubBank; ++p, ++total) {
                const fs::path copy = subBank.path() / ("I" + std::to_string(p));
                fs::create_directory(copy);
                // A preset of its own, with the first one's sound but not its token.
                for (const fs::directory_entry& file : fs::directory_iterator(first))
                    if (file.path().filename() != "NomInstrument" &&
                        !isElementIdentityFile(file.path().filename().string()))
                        fs::create_hard_link(file.path(), copy / file.path().filename());
                char name[16];
                std::snprintf(name, sizeof name, "Q%04d", p);
                test::writeBytes(copy / "NomInstrument", name);
            }
        }
    }
    fs::remove(folder.path("ambt.dat"));
    return total;
}

// The folder of the sub-bank `subBankName` of the bank `bankName` on disk, empty when there is none.
std::filesystem::path subBankFolder(const test::TempDataFolder& folder, const std::string& bankName,
                                    const std::string& subBankName) {
    namespace fs = std::filesystem;
    for (const fs::directory_entry& bank : fs::directory_iterator(folder.path("save"))) {
        if (!bank.is_directory() || test::readBytes(bank.path() / "NomPreset") != bankName) continue;
        for (const fs::directory_entry& subBank : fs::directory_iterator(bank.path()))
            if (subBank.is_directory() && test::readBytes(subBank.path() / "NomBanque") == subBankName)
                return subBank.path();
    }
    return {};
}

// An instance as a host makes it, on the store the data folder holds.
std::unique_ptr<Obelv> makeInstance(vsthost::RecordingHost& host) {
    vsthost::RecordingHost::LoadingScope scope(host);
    auto instance = std::make_unique<Obelv>(&vsthost::RecordingHost::callback, kStereoVariant, makeObelvEdit);
    host.attach(instance->getAeffect());
    return instance;
}

// A host's audio thread on one instance: a note struck every 400 ms, one block of 10 ms at a time,
// and the level of each block in dB (both channels together).
class NotePlayer {
public:
    explicit NotePlayer(Obelv& instrument) : instrument(instrument) {}

    double renderWindow() {
        test::MidiEventList events;
        const int beat = windows % kStrikeWindows;
        if (beat == 0) events.add(0x90, kStruckKey, 100);
        if (beat == kHoldWindows) events.add(0x80, kStruckKey, 0);
        instrument.processEvents(events.get());
        float* outputs[] = {left.data(), right.data()};
        instrument.processReplacing(nullptr, outputs, kWindowFrames);
        std::vector<float> both(left);
        both.insert(both.end(), right.begin(), right.end());
        {
            const std::lock_guard<std::mutex> lock(renderedMutex);
            ++windows;
        }
        rendered.notify_all();
        return test::rmsDb(both);
    }

    // For another thread: waits until `count` more windows are rendered than when it was asked,
    // or until a generous limit (the renderer has stopped) has passed.
    void awaitWindows(int count) {
        std::unique_lock<std::mutex> lock(renderedMutex);
        const int target = windows + count;
        rendered.wait_for(lock, std::chrono::seconds(20), [&] { return windows >= target; });
    }

private:
    Obelv& instrument;
    std::vector<float> left = std::vector<float>(kWindowFrames), right = std::vector<float>(kWindowFrames);
    std::mutex renderedMutex;
    std::condition_variable rendered;
    int windows = 0;
};

// A rebuild's walk reads each preset beside the current program and loads none: the instrument the
// player is playing goes on sounding through it. The note's own release may leave a few silent
// windows between strikes, as it does without a walk; the walk adds none.
TEST(WalkBesideTheAudio, ANoteStruckEvery400MsSoundsThroughAWalkOverSixThousandPresets) {
    unsetenv("DISPLAY");
    test::TempDataFolder folder;
    const int presets = writeLargeStore(folder, 500);
    ASSERT_GT(presets, 6000);
    vsthost::RecordingHost host;
    const std::unique_ptr<Obelv> plugin = makeInstance(host);
    ISoundMapSupport& support = plugin->soundMap();
    ProgramRecord sound{};
    support.setCurrentProgram(support.getDefaultProgram(&sound));
    plugin->setSampleRate(kRate);
    plugin->resume();
    NotePlayer player(*plugin);

    // Without a walk: how much silence the note's own release leaves between strikes.
    std::vector<double> alone;
    for (int k = 0; k < 5 * kStrikeWindows; ++k) alone.push_back(player.renderWindow());
    ASSERT_GT(*std::max_element(alone.begin(), alone.end()), -40.0) << "the note sounds";
    const int ownSilence = longestSilence(alone);
    ASSERT_LE(ownSilence, kStrikeWindows - kHoldWindows) << "the note sounds while it is held";

    // The builder's worker walks the library; every 250 presets it lets the audio thread render a few
    // windows, so that the walk and the audio overlap however fast either runs.
    std::atomic<bool> walking{true};
    int walked = 0;
    std::thread worker([&] {
        PresetMapData data;
        std::vector<FeatureVector> vectors;
        int step = 0;
        data.gather(support, vectors, [&] {
            if (++step % 250 == 0) player.awaitWindows(3);
            return false;
        });
        walked = data.size();
        walking = false;
    });
    std::vector<double> beside;
    while (walking) {
        beside.push_back(player.renderWindow());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a host's pace, twice real time
    }
    worker.join();
    for (int k = 0; k < kStrikeWindows; ++k) beside.push_back(player.renderWindow());

    EXPECT_GE(walked, presets) << "every preset walked";
    EXPECT_GE(beside.size(), static_cast<std::size_t>(3 * presets / 250)) << "the audio ran during the walk";
    EXPECT_LE(longestSilence(beside), ownSilence + 1)
        << "the longest silence beside the walk lasts " << longestSilence(beside) * 10 << " ms, the note's own "
        << ownSilence * 10 << " ms";
    EXPECT_EQ(support.getProcessLock().count(), 0);
}

// A stop asked for during any step of a build over 3,000 presets (the walk, the placing, the
// background) ends the build within a second: what a Cancel in the builder's window, or a host
// closing it, waits for. No step begins after the stop.
TEST(MapBuildOverALargeLibrary, AStopDuringAnyStepEndsTheBuildWithinASecond) {
    using Clock = std::chrono::steady_clock;
    unsetenv("DISPLAY");
    test::TempDataFolder folder;
    ASSERT_GE(writeLargeStore(folder, 250), 3000);
    vsthost::RecordingHost host;
    const std::unique_ptr<Obelv> plugin = makeInstance(host);
    const struct {
        int step;
        std::chrono::milliseconds into;  // how long after the step began the stop comes
    } cases[] = {
        {0, std::chrono::milliseconds(300)}, {1, std::chrono::milliseconds(20)}, {2, std::chrono::milliseconds(300)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        std::atomic<bool> stop{false};
        std::atomic<int> started{-1};
        MapBuildHooks hooks;
        hooks.shouldStop = [&](int) { return stop.load(); };
        hooks.stepStarted = [&](int step, double, const char*) { started = step; };
        MapBuildResult result;
        std::thread worker([&] { result = runMapBuild(plugin->soundMap(), hooks); });
        ASSERT_TRUE(test::eventually([&] { return started.load() >= c.step; }, std::chrono::seconds(60)));
        std::this_thread::sleep_for(c.into);
        stop = true;
        const auto stopped = Clock::now();
        const int stepAtTheStop = started.load();
        worker.join();
        const auto took = Clock::now() - stopped;
        EXPECT_EQ(stepAtTheStop, c.step) << "the stop came during the step";
        EXPECT_EQ(result.end, MapBuildResult::End::stopped);
        EXPECT_EQ(result.step, c.step) << "the build names the step the stop met";
        EXPECT_EQ(started.load(), stepAtTheStop) << "no step began after the stop";
        EXPECT_LT(took, std::chrono::seconds(1))
            << "the build ended " << std::chrono::duration<double>(took).count() << " s after the stop";
    }
    EXPECT_EQ(plugin->soundMap().getProcessLock().count(), 0);
}

// The positions of a bank and one of its sub-banks in the library, -1 where it has none.
void findSubBank(const char* bankName, const char* subBankName, int& bank, int& subBank) {
    const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
    bank = PresetDatabase::instance()->findBank(bankName);
    subBank = bank < 0 ? -1 : PresetDatabase::instance()->getBank(bank)->findSubBank(subBankName);
}

// The rebuild's walk of one instance on a worker thread (the placing and the pictures read nothing
// of the library), again and again until finish(), which returns after at least one whole walk.
class RepeatedWalk {
public:
    explicit RepeatedWalk(ISoundMapSupport& support)
        : worker([this, &support] {
              MapBuildHooks hooks;
              hooks.shouldStop = [](int step) { return step >= 1; };
              hooks.stepStarted = [this](int step, double, const char*) { started = started || step == 0; };
              hooks.gathered = [this](const PresetMapData& data, const std::vector<FeatureVector>&) {
                  presets = data.size();
              };
              while (!done || walks == 0) {
                  runMapBuild(support, hooks);
                  ++walks;
              }
          }) {}
    ~RepeatedWalk() { finish(); }

    bool awaitStart() {
        return test::eventually([this] { return started.load(); });
    }
    void finish() {
        done = true;
        if (worker.joinable()) worker.join();
    }
    int walkCount() const { return walks.load(); }
    int presetsOfTheLastWalk() const { return presets.load(); }

private:
    std::atomic<bool> done{false};
    std::atomic<bool> started{false};
    std::atomic<int> walks{0};
    std::atomic<int> presets{0};
    std::thread worker;  // last: it starts once the counts exist
};

// One instance rebuilds its map on the builder's worker while another, in the same process, saves,
// renames and deletes presets of the library they share, in the sub-bank that holds most of it.
// Under the thread sanitizer it runs without a report: the walk reads the library's counts and names
// under the library's lock.
TEST(WalkBesideAnotherInstance, OneRebuildsItsMapWhileAnotherSavesRenamesAndDeletesPresets) {
    unsetenv("DISPLAY");
    test::TempDataFolder folder;
    ASSERT_GT(writeLargeStore(folder, 100, "Misc"), 100);
    vsthost::RecordingHost host;
    const std::unique_ptr<Obelv> plugin = makeInstance(host);
    const std::unique_ptr<Obelv> editing = makeInstance(host);
    int big = -1, misc = -1;
    findSubBank("Big", "Misc", big, misc);
    ASSERT_GE(misc, 0);
    editing->selectProgram(big, misc, 0);

    RepeatedWalk walk(plugin->soundMap());

    // The instance edits while the other walks, and the other walks again until the edits are done.
    // A failed step ends the edits (the lambda returns) and the worker is still joined.
    const auto edit = [&] {
        ASSERT_TRUE(walk.awaitStart());
        constexpr int kRounds = 12;
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            // Saved as a new preset of the current sub-bank, which becomes current.
            ASSERT_EQ(editing->programs().saveProgram(SaveTarget::NewPreset), 0);
            // Renamed as the toolbar renames: a name typed, then saved.
            const std::string name = "Renamed" + std::to_string(round);
            editing->setSavedNames(editing->getCurrentBankName(), editing->getCurrentSubBankName(), name.c_str());
            ASSERT_EQ(editing->programs().saveProgram(SaveTarget::Current), 0);
            ASSERT_STREQ(editing->getCurrentPresetName(), name.c_str());
            const int renamed = editing->getCurrentPreset();
            // Another preset is chosen, and the renamed one deleted.
            editing->selectProgram(big, misc, renamed == 0 ? 1 : 0);
            ASSERT_NE(editing->getCurrentPreset(), renamed);
            EXPECT_EQ(editing->deletePreset(big, misc, renamed), kPresetOk);
        }
    };
    edit();
    walk.finish();

    EXPECT_GT(walk.walkCount(), 0);
    EXPECT_GT(walk.presetsOfTheLastWalk(), 100);
    EXPECT_EQ(plugin->soundMap().getProcessLock().count(), 0);
}

// The instance whose map walks deletes its current preset meanwhile: the delete moves the selection
// and loads the next preset, and the walk reads programs beside the current one. Both take the
// instance's program-load lock before the library's (under the thread sanitizer, a delete that
// loaded while it still held the library's lock is reported; without it the two threads could wait
// for each other).
TEST(WalkBesideAnotherInstance, TheWalkedInstanceDeletesItsCurrentPresetMeanwhile) {
    unsetenv("DISPLAY");
    test::TempDataFolder folder;
    ASSERT_GT(writeLargeStore(folder, 20, "Misc"), 20);
    vsthost::RecordingHost host;
    const std::unique_ptr<Obelv> plugin = makeInstance(host);
    int big = -1, misc = -1;
    findSubBank("Big", "Misc", big, misc);
    ASSERT_GE(misc, 0);
    plugin->selectProgram(big, misc, 0);

    std::atomic<bool> deletesDone{false};
    RepeatedWalk walk(plugin->soundMap());
    std::atomic<int> deletes{0};
    std::thread watchdog([&] {
        // Nothing ends for a minute: the threads wait for each other, and no join would return.
        int seen = -1;
        auto last = std::chrono::steady_clock::now();
        while (!deletesDone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (deletes != seen) {
                seen = deletes;
                last = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - last > std::chrono::seconds(60)) {
                std::fprintf(stderr, "HANG: a delete and the map's walk wait for each other\n");
                std::_Exit(1);
            }
        }
    });
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // Saved as a new preset, which becomes current, then deleted as the toolbar deletes it.
        EXPECT_EQ(plugin->programs().saveProgram(SaveTarget::NewPreset), 0);
        EXPECT_EQ(plugin->deletePreset(big, misc, plugin->getCurrentPreset()), kPresetOk);
        ++deletes;
    }
    deletesDone = true;
    walk.finish();
    watchdog.join();
    EXPECT_GT(walk.walkCount(), 0);
}

// Another process renames a preset of the library on disk and counts its change in the library's lock
// file; this process reads the library again at its next check (an open editor's idle, on the message
// thread, with no lock held) and replaces its tree, while an instance rebuilds its map on the builder's
// worker.
// Under the thread sanitizer it runs without a report: the tree is replaced under the library's
// lock, under which the walk reads it.
TEST(WalkBesideAnotherInstance, AnotherProcessRenamesAPresetAndTheLibraryIsReadAgainMeanwhile) {
    unsetenv("DISPLAY");
    test::TempDataFolder folder;
    ASSERT_GT(writeLargeStore(folder, 100, "Misc"), 100);
    const std::filesystem::path misc = subBankFolder(folder, "Big", "Misc");
    ASSERT_FALSE(misc.empty());
    vsthost::RecordingHost host;
    const std::unique_ptr<Obelv> plugin = makeInstance(host);
    PresetDatabase& library = *PresetDatabase::instance();
    // What another process does once it changed the folders: one more change in the lock file.
    InterProcessLock otherProcess(folder.path("library.lock"));

    RepeatedWalk walk(plugin->soundMap());

    // A failed step ends the rounds (the lambda returns) and the worker is still joined.
    const auto sync = [&] {
        ASSERT_TRUE(walk.awaitStart());
        constexpr int kRounds = 12;
        constexpr int kRenamedPreset = 7;
        const std::filesystem::path nameFile = misc / ("I" + std::to_string(kRenamedPreset)) / "NomInstrument";
        ASSERT_TRUE(std::filesystem::exists(nameFile));
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            const std::string name = "Elsewhere" + std::to_string(round);
            ASSERT_TRUE(otherProcess.lock());
            test::writeBytes(nameFile, name);
            otherProcess.writeNumber(otherProcess.readNumber() + 1);
            otherProcess.unlock();
            EXPECT_EQ(library.syncWithOtherInstances(), kPresetOk);
            int big = -1, subBank = -1;
            findSubBank("Big", "Misc", big, subBank);
            ASSERT_GE(subBank, 0);
            const std::lock_guard reading(PresetDatabase::accessMutex());
            EXPECT_EQ(std::string(library.presetName(big, subBank, kRenamedPreset)), name);
        }
    };
    sync();
    walk.finish();

    EXPECT_GT(walk.walkCount(), 0);
    EXPECT_GT(walk.presetsOfTheLastWalk(), 100);
    EXPECT_EQ(plugin->soundMap().getProcessLock().count(), 0);
}

// ---- A library past the packed id's range ----

// The presets the library holds, each named by the place of its files.
std::string presetNameAt(Obelv& instance, int bank, int subBank, int preset) {
    const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
    return instance.presetNameAt(bank, subBank, preset);
}

// The bank "Big" of the fixture library given `count` sub-banks in all, the added ones named "W<k>"
// and holding one preset each (hard links to those of the bank's first sub-bank).
void widenBigBank(const test::TempDataFolder& folder, int count) {
    namespace fs = std::filesystem;
    for (const fs::directory_entry& bank : fs::directory_iterator(folder.path("save"))) {
        if (!bank.is_directory() || test::readBytes(bank.path() / "NomPreset") != "Big") continue;
        const fs::path first = bank.path() / "B0" / "I0";
        int subBanks = 0;
        for (const fs::directory_entry& subBank : fs::directory_iterator(bank.path()))
            subBanks += subBank.is_directory();
        for (int s = subBanks; s < count; ++s) {
            const fs::path folderOfIt = bank.path() / ("B" + std::to_string(s));
            fs::create_directories(folderOfIt / "I0");
            test::writeBytes(folderOfIt / "NomBanque", "W" + std::to_string(s));
            for (const fs::directory_entry& file : fs::directory_iterator(first))
                if (!isElementIdentityFile(file.path().filename().string()))
                    fs::create_hard_link(file.path(), folderOfIt / "I0" / file.path().filename());
        }
    }
    fs::remove(folder.path("ambt.dat"));
}

// A sub-bank of 1,200 presets, or a bank of 1,001 sub-banks: the map holds the presets a packed id
// names, each once, and none reads "Error"; the build says once how many it leaves off. A click on an
// entry at the range's edge loads the preset the map then shows; a preset past the range, which the
// toolbar's menus still load, is shown on the map as none; an id that names no preset loads nothing.
TEST(MapOfALibraryPastTheIdsRange, TheMapNamesOnlyThePresetsAnIdNamesAndLoadsWhatItShows) {
    unsetenv("DISPLAY");
    const struct {
        const char* library;
        bool wideBank;  // else a long sub-bank
        int pastRange;  // presets of the library past the id's range
    } libraries[] = {{"a sub-bank of 1,200 presets", false, 1200 - kPackedIndexLimit},
                     {"a bank of 1,001 sub-banks", true, 1001 - kPackedIndexLimit}};
    for (const auto& l : libraries) {
        SCOPED_TRACE(l.library);
        test::TempDataFolder folder;
        int presets = 0;
        if (l.wideBank) {
            presets = smaptool::writeFixtureStore(12);
            ASSERT_GT(presets, 0);
            widenBigBank(folder, 1001);
            presets += 1001 - 12;
        } else {
            presets = writeLargeStore(folder, 1200, "Misc");
            ASSERT_GT(presets, 1200);
        }
        vsthost::RecordingHost host;
        const std::unique_ptr<Obelv> plugin = makeInstance(host);
        ISoundMapSupport& support = plugin->soundMap();
        int big = -1, edge = -1;  // the bank past the range, and its sub-bank at the range's edge
        findSubBank("Big", l.wideBank ? "W998" : "Misc", big, edge);
        ASSERT_GE(edge, 0);
        ASSERT_EQ(l.wideBank ? edge : plugin->getPresetCount(big, edge), l.wideBank ? kPackedIndexLimit - 1 : 1200);

        test::LogRecorder log;
        PresetMapData map;
        MapBuildHooks hooks;
        hooks.shouldStop = [](int step) { return step >= 1; };  // the walk decides what the map holds
        hooks.gathered = [&](const PresetMapData& data, const std::vector<FeatureVector>&) { map = data; };
        runMapBuild(support, hooks);
        EXPECT_EQ(map.size(), presets - l.pastRange);
        std::set<int> ids;
        for (const PresetMapEntry& entry : map) {
            ASSERT_TRUE(ids.insert(entry.presetId).second) << entry.presetId << " twice";
            const PresetPosition at = unpackPresetId(entry.presetId);
            ASSERT_GE(at.bank, 0) << entry.presetId << " names no preset";
            ASSERT_STRNE(entry.name, "Error");
            ASSERT_EQ(entry.name, presetNameAt(*plugin, at.bank, at.subBank, at.preset).substr(0, 23));
        }
        const std::vector<std::string> lines = log.lines();
        const auto said = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(std::to_string(l.pastRange) + " presets lie past") != std::string::npos;
        });
        EXPECT_EQ(said, 1) << "the build says once how many it leaves off";

        // The places at the range's edge, past it, and an id between two of them that names none.
        const auto place = [&](int index) {
            return l.wideBank ? PresetPosition{big, index, 0} : PresetPosition{big, edge, index};
        };
        const int lastNamed = kPackedIndexLimit - 1;
        const std::int32_t between =
            packPresetId(place(lastNamed).bank, place(lastNamed).subBank, place(lastNamed).preset) +
            (l.wideBank ? 1000 : 1);
        const struct {
            const char* what;
            PresetPosition at;
            bool onTheMap;  // chosen with a click on its marker, else in the toolbar's menu
        } cases[] = {
            {"the first", place(0), true},
            {"the last but one the id names", place(lastNamed - 1), true},
            {"the last the id names", place(lastNamed), true},
            {"the first past the range", place(kPackedIndexLimit), false},
            {"the last", place(l.wideBank ? 1000 : 1199), false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const std::int32_t id = packPresetId(c.at.bank, c.at.subBank, c.at.preset);
            const PresetMapEntry* entry = map.findEntry(id);
            ASSERT_EQ(entry != nullptr, c.onTheMap);
            if (entry != nullptr)
                support.selectPreset(entry->presetId);  // a click on its marker
            else
                plugin->selectProgram(c.at.bank, c.at.subBank, c.at.preset);  // the toolbar's menu
            EXPECT_EQ(plugin->getCurrentBank(), c.at.bank);
            EXPECT_EQ(plugin->getCurrentSubBank(), c.at.subBank);
            EXPECT_EQ(plugin->getCurrentPreset(), c.at.preset);
            // What the toolbar hands the map, and what the map then shows.
            const std::int32_t shown = plugin->soundMap().currentMapPresetId();
            EXPECT_EQ(shown, c.onTheMap ? id : kNoPresetId);
            EXPECT_EQ(map.findEntry(shown), entry);
            if (entry != nullptr) {
                EXPECT_EQ(std::string(entry->name), plugin->getCurrentPresetName());
            }
        }
        // An id that names no preset (what an earlier map held as "Error") loads nothing.
        ASSERT_EQ(unpackPresetId(between).bank, -1);
        support.selectPreset(between);
        EXPECT_EQ(plugin->getCurrentPreset(), place(l.wideBank ? 1000 : 1199).preset);
        EXPECT_EQ(map.findEntry(between), nullptr);
    }
}

}  // namespace
}  // namespace obel
