// A host that keeps each parameter as six-decimal text and sets it again after restoring the chunk:
// the sound stays as the preset left it, unmarked, while a real change, however small, still marks.
#include "DispatcherFixture.h"
#include "entry/ObelvEditorFactory.h"
#include "parameters/ParameterIds.h"
#include "plugin/Obelv.h"
#include "tests/support/TempDataFolder.h"
#include "tools/smaptool/FixtureStore.h"
#include "tools/vsthost/RecordingHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace obel {
namespace {

using vsthost::RecordingHost;

constexpr int kSteppedId = 4;  // k / (N - 1) across the fixture library's N presets

// The value a host reads back from its session file: the value printed with six decimals.
float sixDecimalText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(value));
    return std::strtof(text, nullptr);
}

class HostRoundingTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        ASSERT_GT(smaptool::writeFixtureStore(0), 0);
        RecordingHost::LoadingScope scope(host);
        plugin = std::make_unique<Obelv>(&RecordingHost::callback, kStereoVariant, makeObelvEdit);
        host.attach(plugin->getAeffect());
    }

    // Through the effect record, as a host calls.
    void hostSets(int id, float value) { plugin->getAeffect()->setParameter(plugin->getAeffect(), id, value); }
    float hostReads(int id) { return plugin->getAeffect()->getParameter(plugin->getAeffect(), id); }

    // What a host does after it restored the chunk: every parameter set again to its session's text.
    void hostSetsItsSessionText() {
        for (int id = 0; id < kHostParameterCount; ++id) hostSets(id, sixDecimalText(hostReads(id)));
    }

    std::string chunk() {
        void* data = nullptr;
        const std::int32_t size = plugin->getChunk(&data, false);
        return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }
    bool marked(const std::string& chunk) {
        float mark = 0.0f;
        std::memcpy(&mark, chunk.data() + offsetof(ProgramRecord, soundModified), sizeof mark);
        return mark != 0.0f;
    }

    // A preset of the library whose stepped value six decimals do not give exactly.
    int presetOutsideSixDecimals() {
        for (int id = plugin->soundMap().nextPreset(-1); id >= 0; id = plugin->soundMap().nextPreset(id)) {
            plugin->soundMap().selectPreset(id);
            const float value = plugin->getParameter(kSteppedId);
            if (sixDecimalText(value) != value) return id;
        }
        return -1;
    }

    // Restores the current chunk with the given words and no mark, as a host reopening a session
    // restores the state it saved.
    void restoreWith(const std::vector<std::pair<int, float>>& words) {
        std::string state = chunk();
        for (const auto& [id, value] : words) std::memcpy(state.data() + parameterWordOffset(id), &value, sizeof value);
        const float unmarked = 0.0f;
        std::memcpy(state.data() + offsetof(ProgramRecord, soundModified), &unmarked, sizeof unmarked);
        ASSERT_EQ(plugin->setChunk(state.data(), static_cast<std::int32_t>(state.size()), false), 0);
    }

    test::TempDataFolder folder;
    RecordingHost host;
    std::unique_ptr<Obelv> plugin;
};

// Every preset of the library, restored into a fresh load of another and then set by the host to its
// text: the chunk comes back byte for byte, with no mark, whatever six decimals make of its values.
TEST_F(HostRoundingTest, AHostsSixDecimalTextOfTheHeldValuesChangesNothing) {
    int presets = 0, rounded = 0;
    for (int id = plugin->soundMap().nextPreset(-1); id >= 0; id = plugin->soundMap().nextPreset(id)) {
        plugin->soundMap().selectPreset(id);
        SCOPED_TRACE(plugin->soundMap().getPresetName(id));
        const std::string saved = chunk();
        ASSERT_FALSE(marked(saved)) << "a load leaves no mark";
        const float stepped = plugin->getParameter(kSteppedId);
        rounded += sixDecimalText(stepped) != stepped;
        ++presets;

        plugin->soundMap().selectPreset(plugin->soundMap().nextPreset(-1));
        std::string restored = saved;
        ASSERT_EQ(plugin->setChunk(restored.data(), static_cast<std::int32_t>(restored.size()), false), 0);
        hostSetsItsSessionText();
        const std::string after = chunk();
        EXPECT_FALSE(marked(after)) << "the host's own rounding marked the sound";
        EXPECT_EQ(plugin->getParameter(kSteppedId), stepped) << "the stored value moved";
        EXPECT_TRUE(after == saved) << "the record changed";
    }
    EXPECT_GE(presets, 13);
    EXPECT_GE(rounded, 8) << "the library's stepped values are mostly outside six decimals";
}

// A change of the sound marks it, from the host or from inside the plug-in, even one that six
// decimals do not show: only the host's set is read as its text.
TEST_F(HostRoundingTest, ARealChangeStillMarks) {
    const int preset = presetOutsideSixDecimals();
    ASSERT_GE(preset, 0);
    const struct {
        const char* what;
        std::function<float(float held)> change;  // answers the value the record then holds
    } cases[] = {
        {"the host's set of the next six-decimal value",
         [&](float held) {
             const float next = sixDecimalText(held + 1e-6f);
             hostSets(kSteppedId, next);
             return next;
         }},
        {"the editor's knob, less than six decimals away",
         [&](float held) {
             const float next = std::nextafter(held, 1.0f);
             plugin->setParameterAutomated(kSteppedId, next);
             return next;
         }},
        {"a MIDI controller's value, less than six decimals away",
         [&](float held) {
             const float next = std::nextafter(held, 0.0f);
             plugin->audio().setParameterFromControl(kSteppedId, next);
             return next;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plugin->soundMap().selectPreset(preset);
        ASSERT_FALSE(marked(chunk()));
        const float held = plugin->getParameter(kSteppedId);
        const float now = c.change(held);
        EXPECT_TRUE(marked(chunk()));
        EXPECT_EQ(plugin->getParameter(kSteppedId), now);
        EXPECT_NE(now, held);
    }
}

// A value the host sets that its six-decimal text cannot tell from the held one, but on the next
// step of its law or across one of the law's switches: the sound takes it (measured on what the
// engine receives) and is marked, as for any change.
TEST_F(HostRoundingTest, AHostsValueAcrossAStepOrASwitchReachesTheSoundAndMarks) {
    using Reading = std::function<double(const test::EngineCallRecorder&)>;
    // The last command of the code that voice 0 (or the whole instrument) received.
    const auto last = [](const test::EngineCallRecorder& r, EngineCommandCode code) {
        const std::vector<test::RecordedCommand> sent = r.withCode(code);
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (code == ENG_DELAY || it->command.voice == 0) return it->command;
        ADD_FAILURE() << "no command " << code << " for voice 0";
        return EngineCommand{};
    };
    const Reading lfoRatio = [&](const test::EngineCallRecorder& r) { return last(r, ENG_LFO_PARAMS).ratio; };
    const Reading delayRatio = [&](const test::EngineCallRecorder& r) { return last(r, ENG_DELAY).ratio; };
    const Reading voiceLevel = [&](const test::EngineCallRecorder& r) { return last(r, ENG_VOICE_LEVEL).value; };
    const Reading semitones = [&](const test::EngineCallRecorder& r) { return last(r, ENG_OSC1_SHAPE).semitones; };
    const Reading detune = [&](const test::EngineCallRecorder& r) { return last(r, ENG_OSC2_DETUNE).factor; };
    // The LFO of line I reaching the pulse width of oscillator I (source 29 into destination 4).
    const Reading pwmRoute = [&](const test::EngineCallRecorder&) {
        return test::engineSources(plugin->audio().synthEngine(), 4, 0) == std::vector<int>{29} ? 1.0 : 0.0;
    };
    const struct {
        const char* what;
        int id;  // of patch 0 (played by voice 0) or voice 1
        std::vector<std::pair<int, float>> setting;
        float held;
        float set;  // prints with six decimals as `held` does
        Reading reading;
        double before, after;  // what the engine receives
    } cases[] = {
        // clang-format off
        {"a synced LFO's speed on sixteenth steps", 0, {{extendedId(0, ExtendedIndex::LFO1_SYNC), 1.0f}},
         0.4999997f, 0.5f, lfoRatio, 1.0, 2.0},
        {"a synced delay's time on sixteenth steps", kDelayTimeId, {{kDelaySyncId, 1.0f}},
         0.4999997f, 0.5f, delayRatio, 1.0, -2.0},
        {"a voice level at its switch of law (63 x = 45)", kVoiceLevelFirstId, {},
         0.71428573f, 0.714286f, voiceLevel, 0.145588, 0.173102},
        {"an oscillator's accord up to its first semitone", perPatchId(0, PatchIndex::OSC1_ACCORD), {},
         0.5416666f, 0.541667f, semitones, 0.0, 1.0},
        {"an oscillator's accord down to its first semitone below", perPatchId(0, PatchIndex::OSC1_ACCORD), {},
         0.4583334f, 0.458333f, semitones, 0.0, -1.0},
        {"the detune across a switch of its law", perPatchId(0, PatchIndex::DETUNE), {},
         0.6666666f, 0.666667f, detune, 0.996212, 0.997667},
        {"an LFO depth from none to the least", perPatchId(0, PatchIndex::LFO1_DEPTH_PWM), {},
         0.0f, 4e-7f, pwmRoute, 0.0, 1.0},
        // clang-format on
    };
    const int preset = plugin->soundMap().nextPreset(-1);
    ASSERT_GE(preset, 0);
    test::EngineCallRecorder recorder;
    plugin->audio().setEngineCallObserver(&recorder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(sixDecimalText(c.held), sixDecimalText(c.set));
        plugin->soundMap().selectPreset(preset);
        std::vector<std::pair<int, float>> words = c.setting;
        words.emplace_back(c.id, c.held);
        recorder.clear();
        restoreWith(words);
        ASSERT_FALSE(marked(chunk()));
        ASSERT_EQ(plugin->getParameter(c.id), c.held);
        EXPECT_NEAR(c.reading(recorder), c.before, 1e-5) << "the held value's meaning";

        recorder.clear();
        hostSets(c.id, c.set);
        EXPECT_NEAR(c.reading(recorder), c.after, 1e-5) << "the host's value reached the sound";
        EXPECT_EQ(plugin->getParameter(c.id), c.set) << "the record holds the host's value";
        EXPECT_TRUE(marked(chunk())) << "the sound is marked";
    }
    plugin->audio().setEngineCallObserver(nullptr);
}

}  // namespace
}  // namespace obel
