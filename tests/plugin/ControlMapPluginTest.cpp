// MIDI control configurations end to end through the built plug-in file: controllers and NRPNs drive
// their mapped parameters with the glide and the range of their assignments and the sound follows;
// the chunk chooses the configuration; configurations outlive the release and are read again.
#include "parameters/ParameterIds.h"
#include "parameters/ProgramRecord.h"
#include "tests/support/AudioMeasurements.h"
#include "tests/support/HostBlocks.h"
#include "tools/vsthost/PluginHost.h"
#include "tests/support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace obel {
namespace {

using vsthost::MidiEvent;
using vsthost::PluginHost;

const std::string kStereoPath = OBEL_STEREO_PLUGIN_PATH;
constexpr double kRate = 44100.0;
constexpr int kEngineBlock = 44;

// One "entry" of a configuration file: a control and the parameter it drives over [min, max].
struct Entry {
    const char* type;  // "cc", "nrpn", or anything else for none
    int control;       // 0-127 for a CC, 128 + the NRPN number for an NRPN
    int parameter;
    const char* min;
    const char* max;
};

// The configuration file format as a user or an older version would leave it: the root's name is
// not the file's, and every entry gets its own "control" element.
std::string configurationText(int id, const std::vector<Entry>& entries) {
    std::ostringstream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map name=\"written by hand\" id=\"" << id << "\">\n"
         << "  <map name=\"map\">\n";
    for (const Entry& e : entries)
        text << "    <control type=\"" << e.type << "\" id=\"" << e.control << "\">\n"
             << "      <entry param=\"" << e.parameter << "\" min=\"" << e.min << "\" max=\"" << e.max << "\"/>\n"
             << "    </control>\n";
    text << "  </map>\n</map>\n";
    return text.str();
}

MidiEvent cc(int64_t frame, int number, int value) {
    return {frame, {0xB0, static_cast<uint8_t>(number), static_cast<uint8_t>(value)}};
}
MidiEvent noteOn(int64_t frame, int key) { return {frame, {0x90, static_cast<uint8_t>(key), 100}}; }

ProgramRecord recordOf(PluginHost& plugin) {
    const std::vector<char> chunk = plugin.getChunk();
    ProgramRecord record{};
    EXPECT_GE(chunk.size(), sizeof record);
    if (chunk.size() >= sizeof record) std::memcpy(&record, chunk.data(), sizeof record);
    return record;
}

// CC 20 drives the eight voice levels, NRPN 1/2 (control 128 + 130) the chorus speed, and CC 99,
// which the NRPN decoder owns, the chorus depth.
constexpr int kLevelControl = 20;
constexpr int kNrpnControl = 128 + 1 * 128 + 2;
const std::vector<Entry> kLiveEntries = [] {
    std::vector<Entry> entries;
    for (int voice = 0; voice < 8; ++voice)
        entries.push_back({"cc", kLevelControl, kVoiceLevelFirstId + voice, "0.1", "0.9"});
    entries.push_back({"nrpn", kNrpnControl, kChorusSpeedId, "0.25", "0.75"});
    entries.push_back({"cc", 99, kChorusDepthId, "0", "1"});
    return entries;
}();
constexpr int kLiveId = 3;
constexpr int kStudioId = 5;

// Every test has its own user data folder, with the control folder in it.
class ControlMapPlugin : public testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        std::filesystem::create_directories(controlFolder());
    }
    std::filesystem::path controlFolder() const { return data.path("control"); }
    void writeConfiguration(const std::string& name, const std::string& text) const {
        test::writeBytes(controlFolder() / (name + ".xml"), text);
    }
    void writeDefault(const std::string& name) const {
        test::writeBytes(controlFolder() / "configurations.props",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"default\" val=\"" +
                             name + "\"/>\n</PROPERTIES>\n");
    }
    void writeLiveAndStudio() const {
        writeConfiguration("Live", configurationText(kLiveId, kLiveEntries));
        writeConfiguration("Studio", configurationText(kStudioId, {{"cc", kLevelControl, kDelayTimeId, "0.2", "0.3"}}));
        writeDefault("Live");
    }
    void load(PluginHost& plugin) {
        std::string error;
        ASSERT_TRUE(plugin.load(kStereoPath, error)) << error;
        plugin.start(kRate, kEngineBlock);
    }
    // Enough blocks for any glide to land on its target.
    static void settle(PluginHost& plugin) { plugin.render({}, static_cast<int64_t>(2 * kRate), kEngineBlock); }

    test::TempDataFolder data;
};

TEST_F(ControlMapPlugin, ControllerGlidesItsParametersAcrossTheAssignedRange) {
    writeLiveAndStudio();
    PluginHost plugin;
    load(plugin);

    // Every value lands on min + (max - min) x value / 127 for each parameter the controller drives.
    struct Step {
        int value;
        float target;
    } const steps[] = {{127, 0.9f}, {0, 0.1f}, {64, 0.1f + 0.8f * 64.0f / 127.0f}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.value);
        plugin.render({cc(0, kLevelControl, step.value)}, kEngineBlock, kEngineBlock);
        const float afterOneBlock = plugin.getParameter(kVoiceLevelFirstId);
        plugin.render({}, 10 * kEngineBlock, kEngineBlock);
        const float afterElevenBlocks = plugin.getParameter(kVoiceLevelFirstId);
        settle(plugin);
        for (int voice = 0; voice < 8; ++voice)
            EXPECT_NEAR(plugin.getParameter(kVoiceLevelFirstId + voice), step.target, 1e-6f) << "voice " << voice;
        // still on its way after one and after eleven blocks, and coming closer
        const float firstDistance = std::fabs(afterOneBlock - step.target);
        const float laterDistance = std::fabs(afterElevenBlocks - step.target);
        EXPECT_GT(laterDistance, 0.005f);
        EXPECT_LT(laterDistance, firstDistance);
    }
    // A controller no configuration maps moves nothing.
    const float chorusDepth = plugin.getParameter(kChorusDepthId);
    plugin.render({cc(0, 21, 127)}, kEngineBlock, kEngineBlock);
    settle(plugin);
    EXPECT_EQ(plugin.getParameter(kChorusDepthId), chorusDepth);
}

// The glides step once per engine block: the same controller stream under held notes gives the same
// audio with host buffers of 1, 44, 64 and 512 frames. Controllers take effect at the start of the
// host buffer that carries them, so they come at frames where every one of these buffers starts.
TEST_F(ControlMapPlugin, GlidesDoNotDependOnTheHostBufferSize) {
    writeLiveAndStudio();
    constexpr int64_t kCommonStart = 44 * 128;  // a multiple of every buffer size below
    const std::vector<MidiEvent> events = {noteOn(0, 60),
                                           noteOn(100, 67),
                                           cc(0, kLevelControl, 127),
                                           cc(kCommonStart, kLevelControl, 0),
                                           cc(2 * kCommonStart, kLevelControl, 90),
                                           cc(3 * kCommonStart, kLevelControl, 10)};
    const int64_t total = 4 * kCommonStart;
    test::expectSameAudioOverHostBlocks(
        {512, 1, 44, 64},
        [&](int hostBlock, test::RenderedChannels& out) {
            PluginHost plugin;
            std::string error;
            ASSERT_TRUE(plugin.load(kStereoPath, error)) << error;
            plugin.start(kRate, hostBlock);
            out = plugin.render(events, total, hostBlock);
            ASSERT_EQ(out.size(), 2u);
            EXPECT_GT(test::toDb(test::maxAbs(out[0])), -40.0);
        },
        1e-6);
}

TEST_F(ControlMapPlugin, TheLevelControllerChangesTheRenderedLevel) {
    writeLiveAndStudio();
    PluginHost plugin;
    load(plugin);
    const int64_t phase = static_cast<int64_t>(1.5 * kRate);
    const size_t window = static_cast<size_t>(0.3 * kRate);
    const std::vector<std::vector<float>> loud =
        plugin.render({noteOn(0, 60), cc(0, kLevelControl, 127)}, phase, kEngineBlock);
    const std::vector<std::vector<float>> quiet = plugin.render({cc(0, kLevelControl, 0)}, phase, kEngineBlock);
    const double loudDb = test::toDb(test::rms(loud[0], loud[0].size() - window, loud[0].size()));
    const double quietDb = test::toDb(test::rms(quiet[0], quiet[0].size() - window, quiet[0].size()));
    EXPECT_GT(loudDb, -40.0) << "the held note sounds";
    EXPECT_GT(loudDb - quietDb, 6.0) << "level 0.9 against level 0.1";
}

TEST_F(ControlMapPlugin, NrpnDrivesItsAssignmentAndRpnSetsThePitchBendRange) {
    writeLiveAndStudio();
    PluginHost plugin;
    load(plugin);
    const float chorusDepth = plugin.getParameter(kChorusDepthId);

    // NRPN 1/2 data entry 127: the top of its range. CC 99 selects the NRPN and never reaches the map.
    plugin.render({cc(0, 99, 1), cc(0, 98, 2), cc(0, 6, 127)}, kEngineBlock, kEngineBlock);
    settle(plugin);
    EXPECT_NEAR(plugin.getParameter(kChorusSpeedId), 0.75f, 1e-6f);
    EXPECT_EQ(plugin.getParameter(kChorusDepthId), chorusDepth);
    // The selection stays: a further data entry goes to the same NRPN.
    plugin.render({cc(0, 6, 0)}, kEngineBlock, kEngineBlock);
    settle(plugin);
    EXPECT_NEAR(plugin.getParameter(kChorusSpeedId), 0.25f, 1e-6f);

    struct Case {
        int semitones;
        float coarse;
        float enabled;
    } const cases[] = {{48, 1.0f, 1.0f}, {12, 0.5f, 1.0f}, {0, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.semitones);
        plugin.render({cc(0, 101, 0), cc(0, 100, 0), cc(0, 6, c.semitones)}, kEngineBlock, kEngineBlock);
        const ProgramRecord record = recordOf(plugin);
        EXPECT_FLOAT_EQ(readParameterValue(record, kPitchBendCoarseId), c.coarse);
        EXPECT_FLOAT_EQ(readParameterValue(record, kPitchBendEnabledId), c.enabled);
    }
}

TEST_F(ControlMapPlugin, TheChunkChoosesTheConfigurationById) {
    writeLiveAndStudio();
    PluginHost plugin;
    load(plugin);
    ProgramRecord record = recordOf(plugin);
    EXPECT_EQ(record.configurationId, kLiveId) << "the chunk names the configuration in use";

    record.configurationId = kStudioId;
    std::vector<char> chunk(sizeof record);
    std::memcpy(chunk.data(), &record, sizeof record);
    plugin.setChunk(chunk);
    EXPECT_EQ(recordOf(plugin).configurationId, kStudioId);

    const float level = plugin.getParameter(kVoiceLevelFirstId);
    plugin.render({cc(0, kLevelControl, 127)}, kEngineBlock, kEngineBlock);
    settle(plugin);
    EXPECT_NEAR(plugin.getParameter(kDelayTimeId), 0.3f, 1e-6f) << "Studio maps CC 20 to the delay time";
    EXPECT_EQ(plugin.getParameter(kVoiceLevelFirstId), level) << "Live's mapping no longer applies";
}

TEST_F(ControlMapPlugin, ConfigurationsOutliveTheReleaseAndAreReadAgain) {
    writeLiveAndStudio();
    writeConfiguration("Odd", configurationText(7, {{"pedal", 30, kDelayTimeId, "0", "1"}}));
    const std::vector<std::string> files = test::listTree(controlFolder());
    std::vector<std::string> texts;
    for (const std::string& file : files) texts.push_back(test::readBytes(controlFolder() / file));
    {
        PluginHost plugin;
        load(plugin);
    }
    // Nothing changed them: each file is as the user or an older version left it.
    ASSERT_EQ(test::listTree(controlFolder()), files);
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(test::readBytes(controlFolder() / files[i]), texts[i]) << files[i];

    PluginHost again;
    load(again);
    EXPECT_EQ(recordOf(again).configurationId, kLiveId);
    again.render({cc(0, kLevelControl, 127)}, kEngineBlock, kEngineBlock);
    settle(again);
    EXPECT_NEAR(again.getParameter(kVoiceLevelFirstId + 7), 0.9f, 1e-6f);
}

// Refused configurations are reported and left alone on disk; the plug-in loads, the valid
// configuration still drives its parameters and notes still sound.
TEST_F(ControlMapPlugin, RefusedConfigurationFilesDoNotStopThePlugIn) {
    writeLiveAndStudio();
    const std::string refused[][2] = {
        {"Broken", "<?xml version=\"1.0\"?>\n<map name=\"Broken\" id=\"9\"><map name=\"map\">"},
        {"UnknownId", configurationText(10, {{"cc", 40, 777, "0", "1"}})},
        {"OutOfRange", configurationText(11, {{"cc", 41, kDelayTimeId, "-3", "7"}})},
    };
    for (const auto& file : refused) writeConfiguration(file[0], file[1]);
    {
        PluginHost plugin;
        load(plugin);
        const std::vector<std::vector<float>> out =
            plugin.render({noteOn(0, 60), cc(0, kLevelControl, 127)}, static_cast<int64_t>(kRate), kEngineBlock);
        EXPECT_GT(test::toDb(test::maxAbs(out[0])), -40.0);
        EXPECT_TRUE(test::allFinite(out[0]));
        EXPECT_NEAR(plugin.getParameter(kVoiceLevelFirstId), 0.9f, 1e-6f);
        const float delayTime = plugin.getParameter(kDelayTimeId);
        plugin.render({cc(0, 41, 127)}, kEngineBlock, kEngineBlock);
        settle(plugin);
        EXPECT_EQ(plugin.getParameter(kDelayTimeId), delayTime);
    }
    for (const auto& file : refused)
        EXPECT_EQ(test::readBytes(controlFolder() / (file[0] + ".xml")), file[1]) << file[0] << " is kept as it was";
}

}  // namespace
}  // namespace obel
