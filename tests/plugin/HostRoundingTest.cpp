// A host that keeps each parameter as six-decimal text and sets it again after restoring the chunk:
// the sound stays as the preset left it, unmarked, while a real change, however small, still marks.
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

}  // namespace
}  // namespace obel
