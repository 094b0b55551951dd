// The test host against plug-ins nobody here wrote: properties, rendering, chunks, exports.
#include "tools/hostfiles/ElfSymbols.h"
#include "tools/vsthost/PluginHost.h"
#include "tests/support/AudioMeasurements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace obel::vsthost {
namespace {

// Fixed install locations; each test checks the file and skips, or moves on to the next plug-in,
// when it is absent.
const std::string kKars = "/usr/lib/vst/Kars-vst.so";
const std::string kAmsynth = "/usr/lib/vst/amsynth_vst.so";
const std::string kLspCompressor = "/usr/lib/vst/lsp-plugins/compressor-mono.so";

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Expands to a bare if statement whose GTEST_SKIP returns from the test body; use it as a full
// statement at the top of a test.
#define SKIP_WITHOUT(path) \
    if (!exists(path)) GTEST_SKIP() << path << " is not installed"

using obel::test::rmsDb;

// First frame whose magnitude exceeds the threshold; size() when none does.
std::size_t onsetFrame(const std::vector<float>& samples, float threshold) {
    // The index is the distance from begin to the first loud sample, e.g. 1003 when samples 0 to
    // 1002 stay at or under the threshold.
    const auto found = std::find_if(samples.begin(), samples.end(), [&](float s) { return std::fabs(s) > threshold; });
    return static_cast<std::size_t>(found - samples.begin());
}

// Every test here runs as a host would on a build machine: no X display.
class ThirdPartyPluginTest : public ::testing::Test {
protected:
    // Done before every test so each plug-in load, and any window code it runs, sees no DISPLAY
    // variable.
    void SetUp() override { unsetenv("DISPLAY"); }
    void load(const std::string& path) {
        std::string error;
        // A failed load is reported as a fatal failure carrying the host's error text.
        ASSERT_TRUE(plugin.load(path, error)) << error;
    }
    PluginHost plugin;
};

TEST_F(ThirdPartyPluginTest, PropertiesOfInstrumentsAndEffects) {
    struct Case {
        std::string path;
        bool instrument;
        int32_t outputs;
        int32_t inputs;
    };
    // Each case gives whether the plug-in is an instrument and its output and input counts; the
    // instruments have no audio inputs.
    const Case cases[] = {{kKars, true, 1, 0}, {kAmsynth, true, 2, 0}, {kLspCompressor, false, 1, 1}};
    int tested = 0;
    for (const Case& c : cases) {
        // Missing plug-ins are passed over; the test skips only when none of the three was tested.
        if (!exists(c.path)) continue;
        SCOPED_TRACE(c.path);
        load(c.path);
        const PluginInfo info = plugin.info();
        EXPECT_EQ(info.magic, vst2::fourCharId("VstP"));
        // The magic is checked both as the packed number and as the text fourCharText gives back
        // for it.
        EXPECT_EQ(fourCharText(info.magic), "VstP");
        EXPECT_EQ((info.flags & vst2::effect_flags::IsSynth) != 0, c.instrument);
        EXPECT_NE(info.flags & vst2::effect_flags::CanReplacing, 0);
        EXPECT_EQ(info.numOutputs, c.outputs);
        EXPECT_EQ(info.numInputs, c.inputs);
        EXPECT_EQ(info.vstVersion, 2400);
        if (c.instrument) {
            EXPECT_EQ(info.category, static_cast<intptr_t>(vst2::PlugCategory::Synth));
        }
        EXPECT_FALSE(info.effectName.empty());
        EXPECT_GT(info.numParams, 0);
        // Parameter 0 exists because numParams was just checked to be positive.
        EXPECT_FALSE(plugin.parameterName(0).empty());
        plugin.unload();
        ++tested;
    }
    if (tested == 0) GTEST_SKIP() << "no third-party plug-in installed";
}

// One note rendered through host blocks that do not divide the note's position: the sound must
// start at the note's frame (deltaFrames honoured), not at a block start, and must be clearly audible.
TEST_F(ThirdPartyPluginTest, InstrumentsPlayANoteAtItsFrame) {
    constexpr double kRate = 48000.0;
    constexpr int32_t kBlock = 256;
    constexpr int64_t kNoteFrame = 1000;  // in the fourth block, 232 frames in
    int tested = 0;
    for (const std::string& path : {kKars, kAmsynth}) {
        if (!exists(path)) continue;
        SCOPED_TRACE(path);
        load(path);
        plugin.start(kRate, kBlock);
        // Note on at frame 1000 and note off 24000 frames later, half a second at 48 kHz; render
        // asks for one second in 256-frame blocks.
        const std::vector<MidiEvent> events = {{kNoteFrame, {0x90, 60, 110}}, {kNoteFrame + 24000, {0x80, 60, 0}}};
        const auto channels = plugin.render(events, 48000, kBlock);
        plugin.stop();
        ASSERT_FALSE(channels.empty());
        const std::vector<float>& out = channels[0];
        // Before frame 1000 the output must be near silence, and the first 12000 frames of the
        // note, a quarter second, must be louder than -40 dB.
        EXPECT_LT(rmsDb(out, 0, kNoteFrame), -100.0) << "sound before the note";
        EXPECT_GT(rmsDb(out, kNoteFrame, kNoteFrame + 12000), -40.0) << "note too quiet";
        const std::size_t onset = onsetFrame(out, 1e-4f);
        // An onset before frame 1000 would mean the note began at its block's start, frame 768,
        // rather than at its deltaFrames.
        EXPECT_GE(onset, static_cast<std::size_t>(kNoteFrame));
        EXPECT_LT(onset, static_cast<std::size_t>(kNoteFrame + 200));  // well before the next block start
        plugin.unload();
        ++tested;
    }
    if (tested == 0) GTEST_SKIP() << "no third-party instrument installed";
}

TEST_F(ThirdPartyPluginTest, AmsynthChunkCarriesAParameterToAFreshInstance) {
    SKIP_WITHOUT(kAmsynth);
    load(kAmsynth);
    // amsynth cannot read back a chunk whose preset has no name; its program 1 has one.
    plugin.dispatch(vst2::EffectOpcode::SetProgram, 0, 1);
    // The stored value is read back rather than taken as 0.5, since the plug-in may report a
    // different value for what was set.
    plugin.setParameter(0, 0.5f);
    const float stored = plugin.getParameter(0);
    const std::vector<char> chunk = plugin.getChunk();
    ASSERT_FALSE(chunk.empty());
    plugin.unload();

    load(kAmsynth);
    // A fresh instance must not already hold the stored value, else the restore below would prove
    // nothing.
    ASSERT_NE(plugin.getParameter(0), stored);
    plugin.setChunk(chunk);
    EXPECT_NEAR(plugin.getParameter(0), stored, 1e-3);
}

TEST_F(ThirdPartyPluginTest, LoadsAndUnloadsRepeatedlyWithoutDisplay) {
    int tested = 0;
    for (const std::string& path : {kKars, kAmsynth, kLspCompressor}) {
        if (!exists(path)) continue;
        SCOPED_TRACE(path);
        // Four full cycles per plug-in of load, start, render 1024 frames with a note at frame 0,
        // and unload.
        for (int round = 0; round < 4; ++round) {
            load(path);
            plugin.start(44100.0, 128);
            const auto channels = plugin.render({{0, {0x90, 64, 100}}}, 1024, 128);
            EXPECT_EQ(channels.size(), static_cast<std::size_t>(plugin.info().numOutputs));
            plugin.unload();
            EXPECT_FALSE(plugin.isLoaded());
        }
        ++tested;
    }
    if (tested == 0) GTEST_SKIP() << "no third-party plug-in installed";
}

TEST_F(ThirdPartyPluginTest, HostRecordsThePlugInsCalls) {
    SKIP_WITHOUT(kLspCompressor);
    load(kLspCompressor);
    plugin.start(44100.0, 256);
    // An empty event list: 44100 frames of output with no notes, one second at the given rate.
    plugin.render({}, 44100, 256);
    plugin.stop();
    EXPECT_FALSE(plugin.host().calls().empty());
    EXPECT_FALSE(plugin.host().callsWith(vst2::HostOpcode::Version).empty());
    // The transport moved on with the rendered audio: one second at 120 beats per minute.
    EXPECT_DOUBLE_EQ(plugin.host().timeInfo().samplePos, 44100.0);
    EXPECT_DOUBLE_EQ(plugin.host().timeInfo().ppqPos, 2.0);
}

// A plain test without the fixture, so DISPLAY is left as it is; each failing load must say why in
// error.
TEST(PluginHostLoading, MissingOrForeignFilesGiveAReason) {
    PluginHost plugin;
    std::string error;
    EXPECT_FALSE(plugin.load("/nonexistent/plugin.so", error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    error.clear();
    // A shared object that is no plug-in: neither entry point is defined in it.
    EXPECT_FALSE(plugin.load("libm.so.6", error));
    EXPECT_NE(error.find("VSTPluginMain"), std::string::npos) << error;
    EXPECT_FALSE(plugin.isLoaded());
}

TEST(ElfSymbols, FindsTheEntryPointsOfThirdPartyPlugIns) {
    std::vector<std::string> names;
    std::string error;
    if (exists(kKars)) {
        ASSERT_TRUE(definedDynamicSymbols(kKars, names, error)) << error;
        EXPECT_EQ(names, std::vector<std::string>{"main"});
    }
    if (exists(kAmsynth)) {
        ASSERT_TRUE(definedDynamicSymbols(kAmsynth, names, error)) << error;
        EXPECT_NE(std::find(names.begin(), names.end(), "VSTPluginMain"), names.end());
        EXPECT_NE(std::find(names.begin(), names.end(), "main"), names.end());
        // Imports (undefined here) are not listed.
        EXPECT_EQ(std::find(names.begin(), names.end(), "malloc"), names.end());
    }
}

TEST(ElfSymbols, DamagedFilesAreRefusedWithAReason) {
    SKIP_WITHOUT(kKars);
    std::vector<char> good;
    {
        std::ifstream in(kKars, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Over 64 bytes, so the whole 64-bit ELF header and the bytes patched at offsets 4 and 40 to
    // 47 lie inside the copy.
    ASSERT_GT(good.size(), 64u);
    // Returns a copy of the good file with bytes written over it from offset on; the good file
    // itself stays unchanged.
    const auto withBytes = [&](std::size_t offset, std::vector<unsigned char> bytes) {
        std::vector<char> copy = good;
        std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<std::ptrdiff_t>(offset));
        return copy;
    };
    struct Case {
        const char* fault;
        std::vector<char> content;
    };
    // Byte 4 of the ELF header holds the file class and bytes 40 to 47 the section table offset,
    // patched here to lie past the file's end; the last case keeps the header but loses the second
    // half of the file.
    const Case cases[] = {
        {"empty file", {}},
        {"text, not ELF", {'h', 'e', 'l', 'l', 'o'}},
        {"header cut short", std::vector<char>(good.begin(), good.begin() + 40)},
        {"32-bit class", withBytes(4, {1})},
        {"section table beyond the end", withBytes(40, {0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0})},
        {"sections cut off",
         std::vector<char>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
    };
    const std::string path = ::testing::TempDir() + "/damaged.so";
    // Each case overwrites the same temporary file; the temporary ofstream is closed at the end of
    // its statement, so the bytes are on disk before definedDynamicSymbols reads them.
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(c.content.data(), std::streamsize(c.content.size()));
        std::vector<std::string> names;
        std::string error;
        EXPECT_FALSE(definedDynamicSymbols(path, names, error)) << c.fault;
        EXPECT_FALSE(error.empty()) << c.fault;
    }
}

}  // namespace
}  // namespace obel::vsthost
