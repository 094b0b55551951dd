// Morphing four of the instrument's own programs on the pad: every choice they agree on (matrix
// routes, switches, modes, wave and range choices, coarse tunings, the patch number) stays exactly
// what it was for any press, while continuous parameters blend.
#include "entry/ObelvEditorFactory.h"
#include "plugin/Obelv.h"
#include "parameters/ParameterIds.h"
#include "plugin/PluginVariant.h"
#include "soundmap/CMorphEngine.h"
#include "soundmap/ISoundMapSupport.h"
#include "tests/support/TempDataFolder.h"
#include "tools/vsthost/RecordingHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace obel {
namespace {

constexpr int kSlots = CMorphEngine::kSources;

// The map parameters whose values are choices, as the instrument uses them.
bool isChoice(int id) {
    if (id >= kExtendedBase && id <= kExtendedLast)
        return true;  // switches, modes, waves, ranges and the matrix's sources and destinations
    if (id >= kPerPatchBase && id <= kPerPatchLast) {
        const int index = id % kPerPatchIndexCount;
        return index == static_cast<int>(PatchIndex::OSC1_ACCORD) || index == static_cast<int>(PatchIndex::OSC2_ACCORD);
    }
    return id == kPatchNumberFirstId;
}

// Values a choice really holds: matrix source 12, destination 38 ("none"), a switch on, the middle
// of three positions, a range step, a coarse tuning of +2 semitones (14/24), patch number 3.
float choiceValue(int id) {
    if (id == kPatchNumberFirstId) return 3.0f;
    if (id >= kExtendedBase) {
        const int index = (id - kExtendedBase) % kExtendedIndexCount;
        if (index >= static_cast<int>(ExtendedIndex::MODULATION01_OUTPUT))
            return (index - static_cast<int>(ExtendedIndex::MODULATION01_OUTPUT)) % 2 == 0 ? 12.0f : 38.0f;
        constexpr float kPositions[] = {1.0f, 0.5f, 0.4f};
        return kPositions[index % 3];
    }
    return 14.0f / 24.0f;
}

// Weights as the pad gives them for a press at (x, y): sources at its north, east, south and west.
std::array<float, kSlots> padWeights(float x, float y) {
    constexpr float kSources[kSlots][2] = {{256, 32}, {480, 256}, {256, 480}, {32, 256}};
    std::array<float, kSlots> weights{};
    for (int k = 0; k < kSlots; ++k)
        weights[static_cast<std::size_t>(k)] = 1.0f / std::max(std::sqrt((x - kSources[k][0]) * (x - kSources[k][0]) +
                                                                         (y - kSources[k][1]) * (y - kSources[k][1])),
                                                               0.000001f);
    return weights;
}

class MorphChoices : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        vsthost::RecordingHost::LoadingScope scope(host);
        plugin = std::make_unique<Obelv>(&vsthost::RecordingHost::callback, kStereoVariant, makeObelvEdit);
        host.attach(plugin->getAeffect());
        engine.bind(support());
        // Four programs that agree on every choice and differ in every continuous parameter.
        for (int k = 0; k < kSlots; ++k) {
            support().getDefaultProgram(&blocks[static_cast<std::size_t>(k)]);
            for (int id = support().nextMapParameter(-1); id >= 0; id = support().nextMapParameter(id))
                support().setParameterValue(id, &blocks[static_cast<std::size_t>(k)],
                                            isChoice(id) ? choiceValue(id) : 0.1f + 0.25f * static_cast<float>(k));
        }
    }
    ISoundMapSupport& support() { return plugin->soundMap(); }

    test::TempDataFolder folder;
    vsthost::RecordingHost host;
    std::unique_ptr<Obelv> plugin;
    CMorphEngine engine;
    std::array<ProgramRecord, kSlots> blocks{};
};

TEST_F(MorphChoices, ChoicesAllSourcesAgreeOnStayForEveryPress) {
    std::vector<std::array<float, kSlots>> table = {
        {1.0f, 1.0f, 1.0f, 1.0f},
        {1.0f / 25.0f, 1.0f / 75.0f, 1.0f / 7.0f, 1.0f / 13.0f},
        {1000000.0f, 1.0f / 448.0f, 1.0f / 316.8f, 1.0f / 448.0f},
        {0.3f, 0.0f, 0.7f, 0.0f},
        {0.0f, 0.0f, 0.0f, 2.5f},
    };
    for (int x = 0; x <= 512; x += 16)
        for (int y = 0; y <= 512; y += 16)
            table.push_back(padWeights(static_cast<float>(x) + 0.37f, static_cast<float>(y) + 0.61f));

    const ProgramRecord* const sources[kSlots] = {&blocks[0], &blocks[1], &blocks[2], &blocks[3]};
    int choices = 0;
    for (const auto& weights : table) {
        ProgramRecord result = blocks[0];
        engine.morph(result, sources, weights.data());
        float total = 0.0f;
        for (float w : weights) total += w;
        for (int id = support().nextMapParameter(-1); id >= 0; id = support().nextMapParameter(id)) {
            const float value = support().getParameterValue(id, &result);
            if (isChoice(id)) {
                ++choices;
                ASSERT_EQ(value, choiceValue(id)) << "id " << id << ", weights " << weights[0] << " " << weights[1]
                                                  << " " << weights[2] << " " << weights[3];
                continue;
            }
            float mean = 0.0f;
            for (int k = 0; k < kSlots; ++k)
                mean += support().getParameterValue(id, sources[k]) * weights[static_cast<std::size_t>(k)] / total;
            ASSERT_NEAR(value, mean, 1e-5f) << "id " << id;
        }
    }
    EXPECT_EQ(choices, static_cast<int>(table.size()) * (2 * kPatchCount + kPatchCount * kExtendedIndexCount + 1));
}

}  // namespace
}  // namespace obel
