// The two built plug-in files as a host sees them: properties, names, chunk, extensions, exports.
#include "parameters/ParameterIds.h"
#include "parameters/ProgramRecord.h"
#include "tools/hostfiles/ElfSymbols.h"
#include "tools/vsthost/PluginHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace obel {
namespace {

using vsthost::PluginHost;
using vst2::EffectOpcode;

// Both paths come from compile definitions; the tests that loop over the two builds reuse the one
// fixture host for each of them.
const std::string kStereoPath = OBEL_STEREO_PLUGIN_PATH;
const std::string kTenOutputPath = OBEL_TEN_OUTPUT_PLUGIN_PATH;

// Copies the record's whole in-memory image, padding included, so comparing it with getChunk byte
// for byte assumes the chunk is exactly that image.
std::vector<char> bytesOf(const ProgramRecord& record) {
    const auto* bytes = reinterpret_cast<const char*>(&record);
    return std::vector<char>(bytes, bytes + sizeof record);
}

// Copies at most sizeof record bytes: a short chunk leaves the remaining fields zero from the
// value-initialised record, and a longer one is cut, so no read or write runs past either buffer.
ProgramRecord recordOf(const std::vector<char>& chunk) {
    ProgramRecord record{};
    std::memcpy(&record, chunk.data(), std::min(chunk.size(), sizeof record));
    return record;
}

// Hosts on build machines have no X display; every test loads as such a host would.
class PluginFileTest : public ::testing::Test {
protected:
    // The environment is shared by the whole process, so DISPLAY is removed again before each test
    // rather than once.
    void SetUp() override { unsetenv("DISPLAY"); }
    // ASSERT_TRUE inside a helper returns only from the helper; the failure is recorded, but the
    // calling test goes on with an unloaded host.
    void load(PluginHost& plugin, const std::string& path) {
        std::string error;
        ASSERT_TRUE(plugin.load(path, error)) << error;
    }
    // A single host is reused, so a test that loads again first calls unload.
    PluginHost plugin;
};

TEST_F(PluginFileTest, BothBuildsDescribeThemselves) {
    struct Case {
        std::string path;
        const char* uniqueId;
        int32_t outputs;
        const char* product;
        std::vector<std::string> pinLabels;
        std::vector<int32_t> pinFlags;
    };
    // The ten-output build marks only its first two pins as a stereo pair; the other eight are
    // active mono pins.
    const int32_t activeStereo = vst2::pin_flags::IsActive | vst2::pin_flags::IsStereo;
    const int32_t active = vst2::pin_flags::IsActive;
    const Case cases[] = {
        {kStereoPath, "OBV2", 2, "Obel V2", {"Obel-V2", "Obel-V2"}, {activeStereo, activeStereo}},
        {kTenOutputPath,
         "OBM2",
         10,
         "Obel V2 (10 Voices)",
         {"ObelV Master", "ObelV Master", "OB V1", "OB V2", "OB V3", "OB V4", "OB V5", "OB V6", "OB V7", "OB V8"},
         {activeStereo, activeStereo, active, active, active, active, active, active, active, active}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        load(plugin, c.path);
        const vsthost::PluginInfo info = plugin.info();
        EXPECT_EQ(vsthost::fourCharText(info.magic), "VstP");
        EXPECT_EQ(vsthost::fourCharText(info.uniqueId), c.uniqueId);
        EXPECT_EQ(info.numPrograms, 1);
        // Both builds expose the same 549 parameters, ids 0 to 548, which the range test further
        // down relies on.
        EXPECT_EQ(info.numParams, 549);
        EXPECT_EQ(info.numInputs, 0);
        EXPECT_EQ(info.numOutputs, c.outputs);
        EXPECT_EQ(info.flags, vst2::effect_flags::HasEditor | vst2::effect_flags::CanReplacing |
                                  vst2::effect_flags::ProgramChunks | vst2::effect_flags::IsSynth);
        // 2400 is the version word hosts read as VST 2.4.
        EXPECT_EQ(info.vstVersion, 2400);
        EXPECT_EQ(info.category, static_cast<intptr_t>(vst2::PlugCategory::Synth));
        EXPECT_EQ(info.effectName, c.product);
        EXPECT_EQ(info.product, c.product);
        EXPECT_EQ(info.vendor, "Corvane");
        EXPECT_EQ(info.vendorVersion, 2700);
        for (int32_t pin = 0; pin < c.outputs; ++pin) {
            vst2::VstPinProperties properties{};
            ASSERT_TRUE(plugin.outputProperties(pin, properties)) << pin;
            EXPECT_STREQ(properties.label, c.pinLabels[pin].c_str()) << pin;
            EXPECT_EQ(properties.flags, c.pinFlags[pin]) << pin;
        }
        // The pin index equal to the output count is the first one out of range and must be
        // refused.
        vst2::VstPinProperties beyond{};
        EXPECT_FALSE(plugin.outputProperties(c.outputs, beyond));
        plugin.unload();
    }
}

TEST_F(PluginFileTest, HostSeesShortNamesBlankLabelsAndNoDisplayTexts) {
    load(plugin, kStereoPath);
    const std::pair<int32_t, const char*> names[] = {
        {0, "s1lf1Sp"},  {62, "s2lf1Sp"}, {123, "s2M10Am"}, {495, "s8M10Am"},
        {496, "subfrq"}, {546, "Bend"},   {547, "Mod"},     {548, "exp"},
    };
    for (const auto& [id, name] : names) {
        EXPECT_EQ(plugin.parameterName(id), name) << id;
        // Every label is a single space and every display text is empty; the names are checked at
        // ids from both ends of the range.
        EXPECT_EQ(plugin.parameterLabel(id), " ") << id;
        EXPECT_EQ(plugin.parameterDisplay(id), "") << id;
    }
}

TEST_F(PluginFileTest, ChunkIsTheDefaultRecordAndRoundTrips) {
    load(plugin, kStereoPath);
    const std::vector<char> chunk = plugin.getChunk();
    // 5396 is the full record size, and the chunk must equal the default record byte for byte.
    ASSERT_EQ(chunk.size(), 5396u);
    EXPECT_EQ(chunk, bytesOf(makeDefaultProgramRecord()));
    // The program name is read as a C string starting at offset 5290, so the test also needs a
    // terminator inside the chunk.
    EXPECT_EQ(std::string(chunk.data() + 5290), "defaut");
    float patchNumbers[8];
    // The eight per-voice patch numbers are floats at offset 4544; memcpy avoids reading them
    // through a misaligned cast, and they must hold 0 to 7 in order.
    std::memcpy(patchNumbers, chunk.data() + 4544, sizeof patchNumbers);
    for (int voice = 0; voice < 8; ++voice) EXPECT_EQ(patchNumbers[voice], float(voice));

    ProgramRecord changed = makeDefaultProgramRecord();
    changed.patches[3].lines[1].CUTOFF_LOW = 0.125f;
    changed.VOLUME = 0.75f;
    changed.NUM_PATCH_VOIE[7] = 2.0f;
    setProgramName(changed, "Round trip");
    EXPECT_EQ(plugin.setChunk(bytesOf(changed)), 0);
    EXPECT_EQ(plugin.getChunk(), bytesOf(changed));
    // Reading VOLUME back through its host parameter shows that setChunk updates the live values
    // and not only the stored bytes; 0.75 is exact in float, so an exact compare holds.
    EXPECT_EQ(plugin.getParameter(kGlobalBase + 19), 0.75f);  // general level, id 515

    // A second instance takes the first one's state.
    PluginHost other;
    load(other, kStereoPath);
    EXPECT_EQ(other.setChunk(plugin.getChunk()), 0);
    EXPECT_EQ(other.getChunk(), bytesOf(changed));
}

TEST_F(PluginFileTest, DamagedChunksAreCutOrRepairedWithoutACrash) {
    const ProgramRecord defaults = makeDefaultProgramRecord();
    ProgramRecord valid = defaults;
    // The truncated case keeps LFO_SPEED because it lies inside the first 100 bytes, while VOLUME
    // falls back to its default.
    valid.patches[0].lines[0].LFO_SPEED = 0.3f;  // within the first 100 bytes
    valid.VOLUME = 0.2f;                         // beyond them

    struct Case {
        const char* fault;
        std::vector<char> chunk;
        ProgramRecord expected;
    };
    std::vector<Case> cases;

    // An empty chunk yields the default record.
    cases.push_back({"empty", {}, defaults});

    {
        std::vector<char> shortChunk = bytesOf(valid);
        shortChunk.resize(100);
        ProgramRecord expected = defaults;
        expected.patches[0].lines[0].LFO_SPEED = 0.3f;
        cases.push_back({"100 bytes", shortChunk, expected});
    }
    {
        std::vector<char> oversized = bytesOf(valid);
        // The 6000-byte case pads past the record with 0x7f bytes; expecting the valid record
        // shows everything beyond the record size is ignored.
        oversized.resize(6000, '\x7f');
        cases.push_back({"6000 bytes", oversized, valid});
    }
    {
        // Each non-finite word is replaced by its default and not by the previous state: the
        // preceding case left VOLUME at 0.2, yet 0.2 is not what comes back.
        ProgramRecord damaged = valid;
        damaged.VOLUME = std::numeric_limits<float>::quiet_NaN();
        damaged.patches[2].DETUNE = std::numeric_limits<float>::infinity();
        ProgramRecord expected = valid;
        expected.VOLUME = defaults.VOLUME;
        expected.patches[2].DETUNE = defaults.patches[2].DETUNE;
        cases.push_back({"non-finite words", bytesOf(damaged), expected});
    }
    {
        ProgramRecord damaged = valid;
        // Whole-number words are clamped to the nearest end of their range: 99 becomes 7 and -5
        // becomes 0.
        damaged.NUM_PATCH_VOIE[1] = 99.0f;
        damaged.zones[0].INF = -5.0f;
        ProgramRecord expected = valid;
        expected.NUM_PATCH_VOIE[1] = 7.0f;
        expected.zones[0].INF = 0.0f;
        cases.push_back({"whole numbers out of range", bytesOf(damaged), expected});
    }
    load(plugin, kStereoPath);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // setChunk answers 0 for every damaged input, so damage is repaired and never reported as
        // a failure.
        EXPECT_EQ(plugin.setChunk(c.chunk), 0);
        const std::vector<char> back = plugin.getChunk();
        // Whatever size went in, the chunk read back is always the full record.
        ASSERT_EQ(back.size(), 5396u);
        EXPECT_EQ(back, bytesOf(c.expected));
        // After every case each host parameter must read as finite; ASSERT stops at the first bad
        // id.
        for (int32_t id = 0; id < kHostParameterCount; ++id) ASSERT_TRUE(std::isfinite(plugin.getParameter(id))) << id;
    }

    // Texts without their terminator come back terminated, the rest of the chunk kept.
    ProgramRecord unterminated = valid;
    // Both text fields are filled with no terminator at all.
    std::memset(unterminated.programName, 'A', sizeof unterminated.programName);
    std::memset(unterminated.programPath, 'B', sizeof unterminated.programPath);
    EXPECT_EQ(plugin.setChunk(bytesOf(unterminated)), 0);
    const ProgramRecord got = recordOf(plugin.getChunk());
    // A terminator must appear inside each field, and VOLUME surviving shows the rest of the chunk
    // was applied rather than rejected.
    EXPECT_LT(strnlen(got.programName, sizeof got.programName), sizeof got.programName);
    EXPECT_LT(strnlen(got.programPath, sizeof got.programPath), sizeof got.programPath);
    EXPECT_EQ(got.VOLUME, valid.VOLUME);
}

TEST_F(PluginFileTest, IndexesOutOfRangeAreAnsweredSafely) {
    load(plugin, kStereoPath);
    const std::vector<char> before = plugin.getChunk();
    // The ids are -1, the first id past the last (549), and far larger ones: stores are ignored,
    // reads give 0 and an empty name, and the chunk stays unchanged.
    for (int32_t id : {-1, 549, 1000, 2000, 100000}) {
        plugin.setParameter(id, 0.5f);
        EXPECT_EQ(plugin.getParameter(id), 0.0f) << id;
        EXPECT_EQ(plugin.parameterName(id), "") << id;
    }
    EXPECT_EQ(plugin.getChunk(), before) << "no out-of-range store reached the record";

    char name[64];
    std::memset(name, 'x', sizeof name);
    // Only program 0 exists, so the indexed name query answers 0 for 1 and -1, and answers 1 for 0
    // after writing its name.
    EXPECT_EQ(plugin.dispatch(EffectOpcode::GetProgramNameIndexed, 1, 0, name), 0);
    EXPECT_EQ(plugin.dispatch(EffectOpcode::GetProgramNameIndexed, -1, 0, name), 0);
    EXPECT_EQ(plugin.dispatch(EffectOpcode::GetProgramNameIndexed, 0, 0, name), 1);
    EXPECT_STREQ(name, "defaut");
    EXPECT_EQ(plugin.dispatch(EffectOpcode::CopyProgram, 1), 0);
    EXPECT_EQ(plugin.dispatch(EffectOpcode::CopyProgram, 0), 1);
    // Selecting program 5 through the value argument is ignored, and the current program stays 0.
    plugin.dispatch(EffectOpcode::SetProgram, 0, 5);
    EXPECT_EQ(plugin.dispatch(EffectOpcode::GetProgram), 0);
    EXPECT_EQ(plugin.getChunk(), before);
}

TEST_F(PluginFileTest, ProgramNamesFitTheHostsBuffer) {
    load(plugin, kStereoPath);
    const std::string longName(60, 'n');
    std::vector<char> text(longName.begin(), longName.end());
    // The vector is not terminated by itself, so the NUL is appended before it is passed as a C
    // string.
    text.push_back('\0');
    plugin.dispatch(EffectOpcode::SetProgramName, 0, 0, text.data());

    // The host convention is 24 bytes; the guard bytes after them must survive.
    for (EffectOpcode opcode : {EffectOpcode::GetProgramName, EffectOpcode::GetProgramNameIndexed}) {
        char buffer[40];
        // The '#' fill makes any write past byte 24 show up.
        std::memset(buffer, '#', sizeof buffer);
        plugin.dispatch(opcode, 0, 0, buffer);
        // The 60-character name comes back as 23 characters plus the terminator.
        EXPECT_EQ(std::string(buffer), std::string(23, 'n'));
        EXPECT_TRUE(std::all_of(buffer + 24, buffer + 40, [](char c) { return c == '#'; }));
    }
    const ProgramRecord record = recordOf(plugin.getChunk());
    // The stored copy keeps 49 characters, more than the 23 a host is given.
    EXPECT_EQ(std::string(record.programName), std::string(49, 'n'));
}

TEST_F(PluginFileTest, ExportsOnlyTheEntryPoints) {
    for (const std::string& path : {kStereoPath, kTenOutputPath}) {
        std::vector<std::string> names;
        std::string error;
        ASSERT_TRUE(vsthost::definedDynamicSymbols(path, names, error)) << error;
        // Sorting makes the comparison independent of the order of the symbol table.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"VSTPluginMain", "main"})) << path;
    }
}

TEST_F(PluginFileTest, LoadsRendersAndUnloadsRepeatedly) {
    for (const std::string& path : {kStereoPath, kTenOutputPath}) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(path + " round " + std::to_string(round));
            load(plugin, path);
            plugin.start(48000.0, 256);
            // Note on at frame 10, note off at 300 and controller 123 (all notes off) at 310,
            // rendered as four 256-frame blocks.
            const auto outputs =
                plugin.render({{10, {0x90, 60, 100}}, {300, {0x80, 60, 0}}, {310, {0xB0, 123, 0}}}, 1024, 256);
            // render returns one channel for each output the plug-in declares.
            ASSERT_EQ(outputs.size(), static_cast<std::size_t>(plugin.info().numOutputs));
            for (const auto& channel : outputs)
                EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float s) { return std::isfinite(s); }));
            plugin.unload();
        }
    }
}

TEST_F(PluginFileTest, HostWithoutVersionGetsNoInstance) {
    // A host that reports version 0 gets no instance: load fails and the host is left unloaded.
    plugin.host().setVersion(0);
    std::string error;
    EXPECT_FALSE(plugin.load(kStereoPath, error));
    EXPECT_FALSE(plugin.isLoaded());
}

TEST_F(PluginFileTest, CapabilitiesAnswers) {
    load(plugin, kStereoPath);
    // The answers are 1 for supported, -1 for refused (the empty text included), and one text
    // answers with a fixed value other than 1.
    const std::pair<const char*, intptr_t> answers[] = {
        {"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1},
        {"midiProgramNames", 1}, {"hasCockosViewAsConfig", 0xBEEF0000},
        {"NKSCallbacks", 1},     {"receiveVstTimeInfo", -1},
        {"sendVstEvents", -1},   {"", -1},
    };
    for (const auto& [text, answer] : answers) EXPECT_EQ(plugin.canDo(text), answer) << text;
}

TEST_F(PluginFileTest, VendorSpecificExtensionCalls) {
    load(plugin, kStereoPath);
    // Extension calls carry the family id in index and the sub-code in opt; value carries the
    // argument, which for the test-value case is the bit pattern of the float named in the case.
    const int32_t corx = vst2::fourCharId("CorX");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int32_t index;
        intptr_t value;
        bool withBuffer;
        float opt;
        intptr_t answer;
        const char* text;  // expected 32-byte field, or null when the buffer must stay untouched
    };
    // A name query without a buffer answers 0, and an index from an unknown family answers 0 and
    // leaves the buffer untouched.
    const Case cases[] = {
        {"recognition", corx, 0, false, -1.0f, corx, nullptr},
        {"version", corx, 0, false, 0.7f, 12, nullptr},
        {"unknown sub-code", corx, 0, false, 16.0f, 0, nullptr},
        {"set test value 3.0", corx, 0x40400000, false, 11.0f, 3, nullptr},
        {"display name of 547", corx, 547, true, 25.0f, 1, "Modulation Wheel"},
        {"display name of 548 (none)", corx, 548, true, 25.0f, 1, ""},
        {"display name of 61", corx, 61, true, 25.0f, 1, "Amount Mod9"},
        {"display name without buffer", corx, 547, false, 25.0f, 0, nullptr},
        // An empty library: the walk ends at once, and name queries answer "Error" rather than fail.
        {"next preset of an empty library", corx, 1001001, false, 12.0f, -1, nullptr},
        {"load preset of an empty library", corx, 1001001, false, 13.0f, 0, nullptr},
        {"preset name of an empty library", corx, 1001001, true, 14.0f, 0, "Error"},
        {"not-a-number sub-code", corx, 0, false, nan, 0, nullptr},
        {"wheel without a window", vst2::fourCharId("stCA"), vst2::fourCharId("Whee"), false, 1.0f, 0, nullptr},
        {"unknown family", 0x12340000 | 12, 0, true, 0.0f, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 48 bytes so that writes past the 32-byte field can be caught, which the check at the end
        // of each case looks for.
        char buffer[48];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(
            plugin.dispatch(EffectOpcode::VendorSpecific, c.index, c.value, c.withBuffer ? buffer : nullptr, c.opt),
            c.answer);
        if (c.text != nullptr) {
            // The expected field is zero-filled after the text, so the plug-in must clear the
            // whole 32 bytes and not only write a terminator.
            char expected[32] = {};
            std::strncpy(expected, c.text, sizeof expected - 1);
            EXPECT_EQ(std::memcmp(buffer, expected, 32), 0);
        } else if (c.withBuffer) {
            EXPECT_TRUE(std::all_of(buffer, buffer + 32, [](char ch) { return ch == '#'; }));
        }
        EXPECT_TRUE(std::all_of(buffer + 32, buffer + 48, [](char ch) { return ch == '#'; }));
    }
}

}  // namespace
}  // namespace obel
