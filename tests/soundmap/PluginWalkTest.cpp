// The map's walk over a real instrument instance and its fixture library, alone and with another
// thread loading programs at the same time.
#include "entry/ObelvEditorFactory.h"
#include "plugin/Obelv.h"
#include "plugin/PluginVariant.h"
#include "presets/PackedPresetId.h"
#include "soundmap/ISoundMapSupport.h"
#include "soundmap/MapBuildSteps.h"
#include "soundmap/MapFeatureWeights.h"
#include "soundmap/PresetMapData.h"
#include "tests/soundmap/MapSpan.h"
#include "tests/support/TempDataFolder.h"
#include "tools/smaptool/FixtureStore.h"
#include "tools/vsthost/RecordingHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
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
    void selectPreset(int id) override { support.selectPreset(id); }
    std::string getPresetName(int id) override { return support.getPresetName(id); }
    std::string getBankName(int id) override { return support.getBankName(id); }
    int getPresetCategory(int id) override { return support.getPresetCategory(id); }
    std::string getPresetCachePath() override { return support.getPresetCachePath(); }
    std::string getMapBackgroundPath(bool absolute) override { return support.getMapBackgroundPath(absolute); }
    ProcessLockImpl& getProcessLock() override { return support.getProcessLock(); }
    const PathSettings& getPathSettings() const override { return support.getPathSettings(); }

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
        plugin->getAeffect()->user = &host;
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
    ASSERT_TRUE(runMapBuild(support(), hooks));
    EXPECT_EQ(vectorLength, 914);
    PresetMapData read;
    read.loadCache(support().getPresetCachePath(), support().getPathSettings());
    int walked = 0;
    for (int id = support().nextPreset(-1); id >= 0; id = support().nextPreset(id)) ++walked;
    EXPECT_EQ(read.size(), walked);
    test::expectPointsSpanTheMap(read, [](const PresetMapEntry& e) { return std::make_pair(e.x, e.y); });
    EXPECT_TRUE(std::filesystem::exists(folder.path("save/mapBackground.png")));
}

}  // namespace
}  // namespace obel
