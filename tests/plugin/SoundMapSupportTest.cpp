// The Sound MAP support seen through ISoundMapSupport, the preset calls of the test interface, and
// the panel preset voices, on a plug-in instance over a small library written by our preset code.
#include "soundmap/ISoundMapSupport.h"
#include "entry/ObelvEditorFactory.h"
#include "plugin/Obelv.h"
#include "parameters/ParameterIds.h"
#include "presets/PackedPresetId.h"
#include "presets/PatchFiles.h"
#include "parameters/PatchIdentifiers.h"
#include "presets/PresetDatabase.h"
#include "presets/SubBank.h"
#include "tools/vsthost/RecordingHost.h"
#include "DispatcherFixture.h"
#include "tests/support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace obel {
namespace {

using vsthost::RecordingHost;

// Wraps parameterWord as a plain function so writeLibrary can hand it to PatchIdentifiers. The
// returned pointer addresses the record's word for the id, so writing through it sets that
// parameter in the stored preset.
float* wordOf(ProgramRecord& record, int id) { return parameterWord(record, id); }

// Records the ids and values the plug-in sends to its parameter entry, then lets them run as usual.
class RecordingEntry : public InstrumentEntry {
public:
    // Holds the plug-in by reference. SetUp creates the entry right after the plug-in and installs
    // it as the audio entry.
    explicit RecordingEntry(Obelv& plugin) : plugin(plugin) {}
    // Notes pass straight through without being recorded; the tests only inspect parameter
    // traffic.
    void noteOnOff(int key, int velocity, int channel) override { plugin.noteOnOff(key, velocity, channel); }
    // Each pair is recorded before it is forwarded, so `parameters` keeps the order the plug-in
    // sent them in. The panel test compares that order with resentIds.
    void setParameter(std::int32_t id, float value) override {
        parameters.emplace_back(id, value);
        plugin.setParameter(id, value);
    }
    // Tests clear this before the action they check and read it afterwards; an empty vector means
    // nothing reached the entry.
    std::vector<std::pair<std::int32_t, float>> parameters;

private:
    Obelv& plugin;
};

// One preset of the fixture library. writeLibrary copies the three names into strings before
// passing them to the database.
struct FixturePreset {
    const char* bank;
    const char* subBank;
    const char* preset;
    float level;  // a few parameters of the preset hold this value
};

// Banks in the library's order: bank 0 "Mine": sub-bank "Pad" {Solo}; bank 1 "Strings": sub-bank
// "Pads" {Bright, Glass}, sub-bank "pads" {Warm}. With the "All" bank there are three banks.
const FixturePreset kLibrary[] = {
    {"Strings", "Pads", "Bright", 0.25f},
    {"Strings", "Pads", "Glass", 0.5f},
    {"Strings", "pads", "Warm", 0.75f},
    {"Mine", "Pad", "Solo", 0.125f},
};
// The parameters that take a preset's level, drawn from both the low range and the 1000 range.
// Selecting a preset must read this same level back on every one of them.
constexpr int kSoundIds[] = {3, 10, 500, 1005};

class SoundMapSupportTest : public ::testing::Test {
protected:
    // Builds a fresh instance for each test: the library is written and released first, and only
    // then is the plug-in made.
    void SetUp() override {
        // With DISPLAY unset, X11 clients in this process find no display to connect to.
        unsetenv("DISPLAY");
        writeLibrary();
        // The scope lasts to the end of SetUp, so the construction, the entry and the attach all
        // happen inside it.
        RecordingHost::LoadingScope scope(host);
        plugin = std::make_unique<Obelv>(&RecordingHost::callback, kStereoVariant, makeObelvEdit);
        // Made after the plug-in because it needs the plug-in's reference. Once set as the entry,
        // every parameter the plug-in sends to its entry is recorded.
        entry = std::make_unique<RecordingEntry>(*plugin);
        plugin->audio().setEntry(*entry);
        host.attach(plugin->getAeffect());
    }

    // For each fixture preset, it creates whatever is missing (bank, sub-bank or preset) and then
    // writes the preset's file with its level. Finally it releases the database so that no
    // instance is left open.
    void writeLibrary() {
        // The library's lock, then its creation mutex (platform/LockOrder.h), held only while the
        // library is made and released.
        const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
        // The creation lock is scoped to createIfMissing alone. It is not held while presets are
        // written, only taken again for the release.
        PresetDatabase& database = []() -> PresetDatabase& {
            const std::lock_guard<std::mutex> creation(PresetDatabase::creationMutex());
            return PresetDatabase::createIfMissing(PathSettings());
        }();
        // In kLibrary's order, Bright finds no bank and calls createBank. Glass finds bank and
        // sub-bank and calls createPreset. Warm finds no sub-bank "pads" next to "Pads" and calls
        // createSubBank. Solo finds no "Mine" and calls createBank.
        for (const FixturePreset& entry : kLibrary) {
            std::string bank = entry.bank, subBank = entry.subBank, preset = entry.preset;
            int b = database.findBank(bank);
            if (b < 0) {
                ASSERT_EQ(database.createBank(bank, subBank, preset), kPresetOk);
                // The creation calls return only a status, so the new bank's index has to be
                // looked up by name.
                b = database.findBank(bank);
            } else if (database.getBank(b)->findSubBank(subBank) < 0) {
                ASSERT_EQ(database.createSubBank(subBank, preset, b), kPresetOk);
            } else {
                ASSERT_EQ(database.createPreset(preset, b, database.getBank(b)->findSubBank(subBank)), kPresetOk);
            }
            // Both indices are found again by name after whichever creation call ran. They give
            // the position that PatchFileWriter writes to.
            const int s = database.getBank(b)->findSubBank(subBank);
            const int p = database.getBank(b)->subBankAt(s)->findPreset(preset);
            // A default program with only the kSoundIds words changed, so two presets differ
            // exactly in those parameters.
            ProgramRecord sound = makeDefaultProgramRecord();
            for (int id : kSoundIds) *wordOf(sound, id) = entry.level;
            int listenFrequency = 0;
            PatchIdentifiers identifiers(sound, listenFrequency, wordOf);
            // The writer gets the names and the database position of the same preset. A result of
            // 0 counts as written.
            ASSERT_EQ(PatchFileWriter(identifiers, {database, b, s, p}).writeProgram(bank, subBank, preset, nullptr),
                      0);
        }
        // Derived fixtures add to the library here, while the database is still open and the
        // access lock is still held.
        extendLibrary(database);
        // The release takes the creation mutex while the access lock is still held, keeping the
        // same order as the creation step above.
        const std::lock_guard<std::mutex> creation(PresetDatabase::creationMutex());
        PresetDatabase::release();
    }

    // Adds to the library on disk before the plug-in reads it.
    virtual void extendLibrary(PresetDatabase&) {}

    ISoundMapSupport& map() { return plugin->soundMap(); }

    // Members are destroyed in reverse order: the plug-in first, then the entry, the host and the
    // temporary folder last.
    test::TempDataFolder folder;
    RecordingHost host;
    std::unique_ptr<RecordingEntry> entry;  // outlives the plug-in that sends to it
    std::unique_ptr<Obelv> plugin;
};

// The id names exactly the places inside its range and nothing else: a place past it packs as no
// preset, and an id that no place packs to unpacks as none.
TEST(PackedPresetId, NamesExactlyThePlacesInsideItsRange) {
    // The position that unpackPresetId returns for an id that names no preset.
    const PresetPosition none{-1, -1, -1};
    // Ids pack as (bank+1)·1000000 + (subBank+1)·1000 + (preset+1). For example, {2, 3, 4} gives
    // 3000000 + 4000 + 5 = 3004005. A sub-bank or preset of 999 would need a group of 1000, so it
    // has no id. Bank 2145 gives 2146999999, and bank 2146 would pass INT32_MAX.
    const struct {
        PresetPosition at;
        std::int32_t id;  // kNoPresetId: the place has no id
    } places[] = {
        {{0, 0, 0}, 1001001},       {{2, 3, 4}, 3004005},           {{0, 0, 998}, 1001999},
        {{0, 998, 0}, 1999001},     {{2145, 998, 998}, 2146999999}, {{0, 0, 999}, kNoPresetId},
        {{0, 999, 0}, kNoPresetId}, {{1, 1200, 1199}, kNoPresetId}, {{2146, 0, 0}, kNoPresetId},
        {{-1, 0, 0}, kNoPresetId},  {{0, -1, 0}, kNoPresetId},      {{0, 0, -1}, kNoPresetId},
    };
    for (const auto& c : places) {
        SCOPED_TRACE(std::to_string(c.at.bank) + ", " + std::to_string(c.at.subBank) + ", " +
                     std::to_string(c.at.preset));
        EXPECT_EQ(packPresetId(c.at.bank, c.at.subBank, c.at.preset), c.id);
        // Only places that have an id must come back unchanged. Everything else must unpack to
        // `none`.
        const PresetPosition back = c.id == kNoPresetId ? none : c.at;
        EXPECT_EQ(unpackPresetId(c.id).bank, back.bank);
        EXPECT_EQ(unpackPresetId(c.id).subBank, back.subBank);
        EXPECT_EQ(unpackPresetId(c.id).preset, back.preset);
    }
    // Ids between the places': a group of 000 (what preset 999 or sub-bank 999 used to pack to),
    // below the first, past the last.
    for (const std::int32_t id : {1001000, 1000001, 2000000, 1001000 - 1, -1, 2146999999 + 1, 2147483647}) {
        // Each id here has a 000 group or lies outside 1001001..2146999999, so it names nothing
        // and unpacks with bank -1.
        SCOPED_TRACE(id);
        EXPECT_FALSE(namesPreset(id));
        EXPECT_EQ(unpackPresetId(id).bank, -1);
    }
}

// The walk starts from -1 and ends when nextPreset returns -1. The size guard turns an endless
// walk into a failure instead of a hang.
TEST_F(SoundMapSupportTest, WalkVisitsEveryStoredPresetAndNeverTheAllBank) {
    std::vector<std::string> walked;
    std::vector<int> categories;
    for (int id = map().nextPreset(-1); id != -1; id = map().nextPreset(id)) {
        ASSERT_LT(walked.size(), std::size(kLibrary)) << "the walk does not end";
        walked.push_back(map().getBankName(id) + "/" + map().getPresetName(id));
        categories.push_back(map().getPresetCategory(id));
    }
    // The walk runs by bank, then sub-bank, then preset: (0,0,0), (1,0,0), (1,0,1), (1,1,0). The
    // third bank, "All", never appears.
    EXPECT_EQ(walked, (std::vector<std::string>{"Mine/Solo", "Strings/Bright", "Strings/Glass", "Strings/Warm"}));
    // Only the exact name "Pads" is a pad: "pads" and "Pad" are other sounds.
    EXPECT_EQ(categories, (std::vector<int>{0, 1, 1, 0}));
    // From the last stored preset (Strings, "pads", Warm), the walk ends rather than stepping into
    // the All bank.
    EXPECT_EQ(map().nextPreset(packPresetId(1, 1, 0)), -1);
    // From Mine/Solo the walk crosses to the next bank's first preset, Strings/Pads/Bright.
    EXPECT_EQ(map().nextPreset(packPresetId(0, 0, 0)), packPresetId(1, 0, 0));
}

// The fixture library with sub-banks and a bank that hold no preset: the first sub-bank of a bank,
// one between two full ones, the last one of a bank followed by another bank, the last one of the
// library, and a whole bank before every other.
class SoundMapSupportEmptiesTest : public SoundMapSupportTest {
protected:
    // Each pair is made with one preset, "Gone", which is then deleted at index 0. This leaves a
    // sub-bank, or a whole bank for "Aempty", that exists but holds nothing.
    void extendLibrary(PresetDatabase& database) override {
        const std::pair<const char*, const char*> empties[] = {
            {"Strings", "Aaa"}, {"Strings", "Pb"}, {"Strings", "zzz"}, {"Mine", "Zed"}, {"Aempty", "Solo"}};
        for (const auto& [bankName, subBankName] : empties) {
            std::string bank = bankName, subBank = subBankName, preset = "Gone";
            int b = database.findBank(bank);
            if (b < 0) {
                ASSERT_EQ(database.createBank(bank, subBank, preset), kPresetOk);
                b = database.findBank(bank);
            } else {
                ASSERT_EQ(database.createSubBank(subBank, preset, b), kPresetOk);
            }
            const int s = database.getBank(b)->findSubBank(subBank);
            ASSERT_EQ(database.deletePreset(b, s, 0), kPresetOk);
            ASSERT_EQ(database.presetCount(b, s), 0);
        }
    }
};

TEST_F(SoundMapSupportEmptiesTest, WalkYieldsOnlyPresetsThatExist) {
    // Aempty adds a fourth bank and comes before Mine, so the names must match the plain fixture's
    // walk even though the bank indices have shifted.
    ASSERT_EQ(plugin->getBankCount(), 4) << "Aempty, Mine, Strings and All";
    std::vector<std::string> walked;
    for (int id = map().nextPreset(-1); id != -1; id = map().nextPreset(id)) {
        // The limit is loose because the walk now runs past five empty places. A loop that
        // revisits them still stops here.
        ASSERT_LT(walked.size(), 20u) << "the walk does not end";
        const PresetPosition at = unpackPresetId(id);
        // Each yielded id must point inside its sub-bank's preset count, so an empty sub-bank can
        // never be named.
        EXPECT_LT(at.preset, plugin->getPresetCount(at.bank, at.subBank)) << id;
        walked.push_back(map().getBankName(id) + "/" + map().getPresetName(id));
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"Mine/Solo", "Strings/Bright", "Strings/Glass", "Strings/Warm"}));
}

// Each preset found by the walk is selected in turn. Its loaded values are then read both from a
// copied block and, with a null block, from the current program.
TEST_F(SoundMapSupportTest, SelectingAPresetLoadsItsSound) {
    for (int id = map().nextPreset(-1); id != -1; id = map().nextPreset(id)) {
        map().selectPreset(id);
        ProgramRecord block{};
        ASSERT_EQ(map().getCurrentProgram(&block), &block);
        const PresetPosition at = unpackPresetId(id);
        // Finds the level by preset name, which is unique in kLibrary. The value -1 makes any
        // unknown name fail the checks below.
        const float level = [&] {
            for (const FixturePreset& entry : kLibrary)
                if (map().getPresetName(id) == entry.preset) return entry.level;
            return -1.0f;
        }();
        SCOPED_TRACE(map().getPresetName(id));
        EXPECT_EQ(plugin->getCurrentBank(), at.bank);
        for (int soundId : kSoundIds) {
            EXPECT_NEAR(map().getParameterValue(soundId, &block), level, 1e-5f) << soundId;
            EXPECT_NEAR(map().getParameterValue(soundId, nullptr), level, 1e-5f) << soundId;
        }
    }
    // A raised process lock left after the loop would keep the audio silent; the process-lock test
    // shows that effect.
    EXPECT_FALSE(map().getProcessLock().isRaised()) << "the selection lowers what it raised";
}

// Only whole, case-sensitive names match. "pads", "Pad", the empty name and "Organ " with a
// trailing space all give category 0.
TEST_F(SoundMapSupportTest, CategoryTableHoldsExactNames) {
    // clang-format off
    const std::pair<const char*, int> cases[] = {
        {"Pads", 1}, {"Bass", 2}, {"Basses", 2}, {"Basses2", 2}, {"KX_Basses", 2}, {"Leads", 3},
        {"KX_Leads", 3}, {"Effects", 4}, {"EFX", 4}, {"SFX", 4}, {"FM", 5}, {"Synth", 5}, {"Brass", 6},
        {"Brasses", 6}, {"WoodWind", 6}, {"WoodWinds", 6}, {"Horns", 6}, {"KX_Horns", 6},
        {"Percussion", 7}, {"Percussions", 7}, {"Percussive", 7}, {"Percussives", 7}, {"Arpeggio", 8},
        {"KX_Arpeggio", 8}, {"Sequenced", 8}, {"Sequences", 8}, {"Sequences_arp", 8}, {"Tarvik", 9},
        {"Guitar", 10}, {"Guitars", 10}, {"Keyboards", 11}, {"Organ", 11}, {"KX_Keyboards", 11},
        {"pads", 0}, {"Pad", 0}, {"Strings", 0}, {"", 0}, {"Organ ", 0}};
    // clang-format on
    for (const auto& [name, category] : cases)
        EXPECT_EQ(plugin->soundMap().categoryOf(name), category) << '"' << name << '"';
}

// Setting a value on a block touches only that block. Setting the whole block as the program
// replaces the record and reaches the engine. A null block sends the value through the entry like
// a host change.
TEST_F(SoundMapSupportTest, ProgramBlocksRoundTripWithoutTouchingTheCurrentProgram) {
    ProgramRecord block{};
    map().getCurrentProgram(&block);
    const ProgramRecord before = plugin->programs().programRecord();
    test::EngineCallRecorder recorder;
    plugin->audio().setEngineCallObserver(&recorder);

    // Into another record: only that record changes.
    entry->parameters.clear();
    // Parameter 4 comes from the low range and parameter 1007 from the 1000 range, so both parts
    // of the record are written through the block.
    map().setParameterValue(4, &block, 0.875f);
    map().setParameterValue(1007, &block, 0.375f);
    EXPECT_FLOAT_EQ(map().getParameterValue(4, &block), 0.875f);
    EXPECT_FLOAT_EQ(map().getParameterValue(1007, &block), 0.375f);
    EXPECT_EQ(std::memcmp(&before, &plugin->programs().programRecord(), sizeof before), 0);
    EXPECT_TRUE(entry->parameters.empty());
    EXPECT_TRUE(recorder.commands.empty()) << "no engine command for another record";

    // Written back as a whole program: every word arrives, marked as a changed sound, and the
    // program is applied again.
    map().setCurrentProgram(&block);
    ProgramRecord marked = block;
    marked.soundModified = 1.0f;
    EXPECT_EQ(std::memcmp(&marked, &plugin->programs().programRecord(), sizeof block), 0);
    EXPECT_FLOAT_EQ(plugin->getParameter(4), 0.875f);
    EXPECT_FALSE(recorder.commands.empty());
    plugin->audio().setEngineCallObserver(nullptr);

    // Without a block the value takes full effect.
    entry->parameters.clear();
    // A null block means the current program, so the value goes out through the entry exactly
    // once, as {5, 0.625}.
    map().setParameterValue(5, nullptr, 0.625f);
    EXPECT_FLOAT_EQ(plugin->getParameter(5), 0.625f);
    EXPECT_EQ(entry->parameters, (std::vector<std::pair<std::int32_t, float>>{{5, 0.625f}}));

    // Null blocks are refused, not dereferenced.
    EXPECT_EQ(map().getCurrentProgram(nullptr), nullptr);
    EXPECT_EQ(map().getDefaultProgram(nullptr), nullptr);
    // After the null call, parameter 5 still holds 0.625, which shows that nothing was applied.
    map().setCurrentProgram(nullptr);
    EXPECT_FLOAT_EQ(plugin->getParameter(5), 0.625f);
}

// What marks the sound modified (a change of sound, not a view, a window or the same value again,
// and not a load) and that the mark, with the preset named, goes into the chunk and comes back with
// it. The Sound MAP's program brings its sound, not its place: Bright keeps being named with Glass's
// sound.
TEST_F(SoundMapSupportTest, TheModifiedMarkFollowsTheSoundIntoTheChunk) {
    // Each case names a change, performs it on a freshly loaded Bright, and states whether it must
    // set the modified mark.
    const struct {
        const char* what;
        std::function<void()> change;
        bool marked;
    } cases[] = {
        {"as loaded", [] {}, false},
        {"a sound parameter", [&] { plugin->setParameter(4, 0.875f); }, true},
        {"the same value again", [&] { plugin->setParameter(3, plugin->getParameter(3)); }, false},
        {"the matrix cover and the map's switch",
         [&] {
             plugin->setParameter(kModulationMatrixOnId, 1.0f);
             plugin->setParameter(kSoundMapSwitchId, 1.0f);
         },
         false},
        {"a panel preset voice", [&] { plugin->programs().applyPanelPresetVoice(0, 1, 0); }, true},
        {"a voice pasted",
         [&] {
             plugin->programs().copyVoiceToClipboard(0);
             plugin->programs().pasteVoiceFromClipboard(1);
         },
         true},
        {"the Sound MAP's program",
         [&] {
             // As the map takes its sources: each loaded in turn, its program copied.
             ProgramRecord glass{};
             // Glass is loaded and copied first. Bright is then loaded, and the copy is set into
             // it, so the sound arrives under Bright's place.
             map().selectPreset(packPresetId(1, 0, 1));
             map().getCurrentProgram(&glass);
             map().selectPreset(packPresetId(1, 0, 0));
             map().setCurrentProgram(&glass);
             EXPECT_NEAR(plugin->getParameter(kSoundIds[0]), 0.5f, 1e-5f) << "Glass's sound";
         },
         true},
    };
    // Copies the chunk into a string the test owns, so it can be read and later handed back to
    // setChunk.
    auto chunkOf = [&] {
        void* data = nullptr;
        const std::int32_t size = plugin->getChunk(&data, false);
        return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Loading Strings/Pads/Bright clears the mark before each change, so only the change can
        // set it.
        plugin->selectProgram(1, 0, 0);
        ASSERT_FALSE(plugin->programs().isSoundModified()) << "a load clears the mark";
        c.change();
        EXPECT_EQ(plugin->programs().isSoundModified(), c.marked);
        std::string chunk = chunkOf();
        // The chunk starts with the program record's layout, so the preset's path sits at its
        // offsetof place.
        EXPECT_STREQ(chunk.c_str() + offsetof(ProgramRecord, programPath), "Strings/Pads/Bright");

        // Loading Mine/Solo first means the restored mark and position can only come from the
        // chunk.
        plugin->selectProgram(0, 0, 0);
        ASSERT_EQ(plugin->setChunk(chunk.data(), static_cast<std::int32_t>(chunk.size()), false), 0);
        EXPECT_EQ(plugin->programs().isSoundModified(), c.marked) << "restored";
        EXPECT_EQ(plugin->getCurrentBank(), 1);
        EXPECT_EQ(plugin->getCurrentSubBank(), 0);
        EXPECT_EQ(plugin->getCurrentPreset(), 0);
    }
}

TEST_F(SoundMapSupportTest, DefaultProgramHasItsOwnTuningAndPopupWords) {
    ProgramRecord block;
    // Every byte is prefilled, so any word that getDefaultProgram leaves unwritten shows up in the
    // memcmp.
    std::memset(&block, 0x7f, sizeof block);
    ASSERT_EQ(map().getDefaultProgram(&block), &block);
    ProgramRecord expected = makeDefaultProgramRecord();
    expected.masterTune = 0.5f;
    for (float& tune : expected.voiceTune) tune = 0.0f;
    expected.ON_RINGMOD = 0.0f;
    expected.popupOver = 1.0f;
    expected.popupClick = 0.25f;
    expected.configurationId = 0;
    EXPECT_EQ(std::memcmp(&block, &expected, sizeof block), 0);
    // The popup click word is also readable from a block through its parameter id.
    EXPECT_FLOAT_EQ(map().getParameterValue(kPopupClickId, &block), 0.25f);
}

TEST_F(SoundMapSupportTest, ParameterEnumerationFollowsTheRangeTable) {
    // The ids run 0..548, 1000..1351 and 2000. For example, 548 steps to 1000 across the gap, an
    // id inside the gap (700) or past 2000 gives -1, and -5 starts at 0.
    const std::pair<int, int> cases[] = {{-5, 0},      {0, 1},     {61, 62},  {548, 1000}, {1043, 1044},
                                         {1351, 2000}, {2000, -1}, {700, -1}, {2050, -1}};
    for (const auto& [index, next] : cases) EXPECT_EQ(map().nextMapParameter(index), next) << index;

    std::vector<float> values(1, -1.0f);
    map().getMatrixVector(values, nullptr);
    EXPECT_EQ(values.size(), 1u) << "the matrix adds nothing";
    map().getParameterVector(values, nullptr);
    // One preset slot plus 549 ids (0..548), 352 ids (1000..1351) and 1 id (2000), appended after
    // the existing element.
    EXPECT_EQ(values.size(), 1u + 549 + 352 + 1);
    // Id 4 is the fifth value of the first range, shifted by the one element that was already
    // there, and it is stored weighted.
    EXPECT_FLOAT_EQ(values[1 + 4], map().getParameterWeight(4) * map().getParameterValue(4, nullptr));
}

TEST_F(SoundMapSupportTest, WeightsKindsAndLiveMorphSpotValues) {
    const std::pair<int, float> weights[] = {
        {4, 18.0f},   {2, 16.0f},    {51, 16.0f},   {12, 15.0f},  {8, 12.0f},   {10, 10.0f},  {24, 9.0f},
        {49, 8.0f},   {20, 4.5f},    {43, 4.0f},    {47, 3.0f},   {52, 0.0f},   {61, 0.0f},   {66, 0.0f},
        {495, 0.0f},  {500, 1.0f},   {530, 1.0f},   {517, 2.0f},  {521, 2.0f},  {496, 1.5f},  {546, 1.5f},
        {548, 1.5f},  {1000, 16.0f}, {1013, 16.0f}, {1004, 8.0f}, {1023, 8.0f}, {1006, 6.0f}, {1016, 6.0f},
        {1009, 3.0f}, {1017, 3.0f},  {1024, 0.0f},  {1050, 0.0f}, {2000, 0.0f}, {-1, 0.0f}};
    // Ids outside the ranges, and a few inside them, weigh 0. The -1 entry checks an id below
    // every range.
    for (const auto& [id, weight] : weights) EXPECT_FLOAT_EQ(map().getParameterWeight(id), weight) << id;

    // Choices take the heaviest source's value: coarse tunings, every extended switch, mode and
    // matrix route, the patch number; everything else blends.
    const std::pair<int, int> modes[] = {{50, 1},   {62 + 51, 1}, {7 * 62 + 50, 1}, {49, 0},   {52, 0},
                                         {496, 0},  {546, 0},     {548, 0},         {1000, 1}, {1007, 1},
                                         {1050, 1}, {1351, 1},    {2000, 1},        {-1, 0}};
    // Mode 1 is a choice and 0 a blend. Ids 62+51 and 7·62+50 repeat patch 0's words 51 and 50 one
    // and seven patches further on, using the 62-word stride.
    for (const auto& [id, mode] : modes) EXPECT_EQ(map().getMorphMode(id), mode) << id;

    const std::pair<int, bool> live[] = {{0, true},     {62, true},    {548, true}, {549, false},
                                         {1000, false}, {2000, false}, {-1, false}};
    // Only the first range, 0..548, takes part in live morphing.
    for (const auto& [id, expected] : live) EXPECT_EQ(map().isLiveMorphParameter(id), expected) << id;
}

TEST_F(SoundMapSupportTest, CachePathsLieUnderTheSaveFolder) {
    // Without the flag the paths are relative. With it they are rooted at the test's temporary
    // data folder.
    EXPECT_EQ(map().getPresetCachePath(), "save/presetCache.dat");
    EXPECT_EQ(map().getMapBackgroundPath(false), "save/mapBackground.png");
    EXPECT_EQ(map().getMapBackgroundPath(true), folder.dataFolder().string() + "/save/mapBackground.png");
    EXPECT_EQ(&map().getPathSettings(), &plugin->getPathSettings());
}

TEST_F(SoundMapSupportTest, RaisedProcessLockSilencesTheAudio) {
    // A sample rate and resume come before processing. The peak is taken over eight 512-sample
    // blocks on both channels.
    plugin->setSampleRate(44100.0f);
    plugin->resume();
    std::vector<float> left(512), right(512);
    float* outputs[] = {left.data(), right.data()};
    auto peak = [&] {
        float loudest = 0.0f;
        for (int block = 0; block < 8; ++block) {
            plugin->processReplacing(nullptr, outputs, 512);
            for (float s : left) loudest = std::max(loudest, std::fabs(s));
            for (float s : right) loudest = std::max(loudest, std::fabs(s));
        }
        return loudest;
    };
    plugin->noteOnOff(60, 100, 0);
    ASSERT_GT(peak(), 0.0f) << "the note sounds";

    map().getProcessLock().raise();
    // The buffers are prefilled so that a zero peak shows the silenced output was actually
    // written, not just left alone.
    std::fill(left.begin(), left.end(), 0.5f);
    std::fill(right.begin(), right.end(), 0.5f);
    EXPECT_EQ(peak(), 0.0f);
    map().getProcessLock().release();
}

TEST_F(SoundMapSupportTest, TestInterfacePresetCalls) {
    const std::int32_t corX = vst2::fourCharId("CorX");
    // Option 12 steps the walk: from -1 to the first preset, then on. From (1,0,1) it crosses to
    // the next sub-bank, and after the last preset it returns -1.
    const std::intptr_t first = plugin->vendorSpecific(corX, -1, nullptr, 12.0f);
    EXPECT_EQ(first, packPresetId(0, 0, 0));
    EXPECT_EQ(plugin->vendorSpecific(corX, first, nullptr, 12.0f), packPresetId(1, 0, 0));
    EXPECT_EQ(plugin->vendorSpecific(corX, packPresetId(1, 0, 1), nullptr, 12.0f), packPresetId(1, 1, 0));
    EXPECT_EQ(plugin->vendorSpecific(corX, packPresetId(1, 1, 0), nullptr, 12.0f), -1);

    char name[40];
    // The 40-byte buffer is filled with 'x' so the exact extent of the write can be checked.
    std::memset(name, 'x', sizeof name);
    // Option 14 writes the name padded to exactly 32 bytes. Byte 31 is a terminator and byte 32
    // keeps its 'x'.
    EXPECT_EQ(plugin->vendorSpecific(corX, packPresetId(1, 1, 0), name, 14.0f), 0);
    EXPECT_STREQ(name, "Warm");
    EXPECT_EQ(name[31], '\0');
    EXPECT_EQ(name[32], 'x') << "exactly 32 bytes";
    EXPECT_EQ(plugin->vendorSpecific(corX, packPresetId(1, 1, 0), nullptr, 14.0f), 0) << "a null buffer is refused";

    // Option 13 selects the preset. Mine/Solo's level, 0.125, then shows on parameter 3.
    EXPECT_EQ(plugin->vendorSpecific(corX, packPresetId(0, 0, 0), nullptr, 13.0f), 0);
    EXPECT_EQ(plugin->getCurrentBank(), 0);
    EXPECT_NEAR(plugin->getParameter(3), 0.125f, 1e-5f);
}

// ---- Panel preset voices ----

struct PanelCase {
    int line;
    int type;
    int patch;
};

// Ids re-sent for one line, in the order the panel applies them.
std::vector<std::int32_t> resentIds(int line, int patch) {
    std::vector<std::int32_t> ids;
    const int v = line == 0 ? 0 : 24;
    const int e = line == 0 ? 0 : 10;
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 19, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 23})
        ids.push_back(62 * patch + v + i);
    for (int j : {0, 1, 3, 4, 5, 6, 7, 8, 9}) ids.push_back(1000 + 44 * patch + e + j);
    ids.push_back(1000 + 44 * patch + 23);
    ids.push_back(1000 + 44 * patch + 22);
    return ids;
}

// Reads the float at a byte offset inside one line. memcpy avoids reading the memory through a
// mismatched pointer type.
float lineWord(const ProgramRecord& record, int patch, int line, std::size_t offset) {
    float value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record.patches[patch].lines[line]) + offset,
                sizeof value);
    return value;
}

// Every panel type except restore is applied on both lines, each to a different patch. The test
// checks the written words, the untouched words, the re-sent ids and the voices the engine
// commands go to.
TEST_F(SoundMapSupportTest, PanelPresetVoicesWriteTheirColumnsAndReachTheVoices) {
    test::EngineCallRecorder recorder;
    plugin->audio().setEngineCallObserver(&recorder);
    for (int line : {0, 1})
        for (int type = 0; type <= 13; ++type) {
            if (type == kPanelRestoreType) continue;
            const int patch = (type + line) % kPatchCount;  // the default program: voice n plays patch n
            SCOPED_TRACE(::testing::Message() << "line " << line << " type " << type << " patch " << patch);
            ProgramRecord before = plugin->programs().programRecord();
            entry->parameters.clear();
            recorder.clear();
            plugin->programs().applyPanelPresetVoice(line, type, patch);

            const ProgramRecord& after = plugin->programs().programRecord();
            const PanelWordRow* rows = panelPresetRows(line);
            // Types beyond the preset voices fall back to the basic column of each row.
            const int column = type < kPanelPresetVoiceCount ? type : kPanelBasicColumn;
            for (int row = 0; row < kPanelPresetWordCount; ++row)
                EXPECT_EQ(lineWord(after, patch, line, rows[row].offset), rows[row].values[column]) << rows[row].offset;
            const VoiceLine& written = after.patches[patch].lines[line];
            EXPECT_EQ(written.RANGE, before.patches[patch].lines[line].RANGE);
            EXPECT_EQ(written.OSC_ACCORD, before.patches[patch].lines[line].OSC_ACCORD);
            EXPECT_EQ(written.LFO_WAVE, 1.0f);
            EXPECT_EQ(written.LFO_TRIGG, 0.0f);
            EXPECT_EQ(written.LFO_SYNC, 0.0f);
            EXPECT_EQ(written.FILTRE_TYPE, 0.0f);
            EXPECT_EQ(after.patches[patch].OSC1_SYNCHRO, 0.0f);
            EXPECT_EQ(after.patches[patch].OSC2_DERIVE, 0.0f);
            EXPECT_EQ(std::memcmp(&after.patches[patch].lines[1 - line], &before.patches[patch].lines[1 - line],
                                  sizeof(VoiceLine)),
                      0)
                << "the other line is untouched";

            std::vector<std::int32_t> sent;
            for (const auto& [id, value] : entry->parameters) {
                sent.push_back(id);
                // Each re-sent value must equal the value now held for that id, so it comes from
                // the updated record.
                EXPECT_EQ(value, plugin->getParameter(id)) << "re-sent from the record: " << id;
            }
            EXPECT_EQ(sent, resentIds(line, patch));
            ASSERT_FALSE(recorder.commands.empty());
            for (const test::RecordedCommand& command : recorder.commands)
                EXPECT_EQ(command.command.voice, patch) << "only the voice that plays the patch";
        }
    plugin->audio().setEngineCallObserver(nullptr);
}

TEST_F(SoundMapSupportTest, PanelLineIsSavedAndRestored) {
    const int patch = 2;
    for (int line : {0, 1}) {
        SCOPED_TRACE(line);
        plugin->setParameter(62 * patch + (line == 0 ? 5 : 29), 0.3125f);  // a value of the line's own
        const VoiceLine saved = plugin->programs().programRecord().patches[patch].lines[line];
        plugin->programs().applyPanelPresetVoice(line, -1, patch);
        plugin->programs().applyPanelPresetVoice(line, 4, patch);
        EXPECT_NE(std::memcmp(&saved, &plugin->programs().programRecord().patches[patch].lines[line], sizeof saved), 0);
        plugin->programs().applyPanelPresetVoice(line, kPanelRestoreType, patch);

        // Restoring brings the line back to how it was before the -1 and type 4 calls, except for
        // the four words every panel voice sets.
        VoiceLine expected = saved;
        expected.LFO_WAVE = 1.0f;
        expected.LFO_TRIGG = expected.LFO_SYNC = expected.FILTRE_TYPE = 0.0f;
        EXPECT_EQ(
            std::memcmp(&expected, &plugin->programs().programRecord().patches[patch].lines[line], sizeof expected), 0);
    }
}

TEST_F(SoundMapSupportTest, PanelSpotValuesAndPatchesOutOfRange) {
    plugin->programs().applyPanelPresetVoice(0, 3, 2);
    const ProgramRecord& record = plugin->programs().programRecord();
    float word;
    // Reads a fixed byte offset into the record rather than a field, and checks it against
    // parameter 2·62+5.
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&record) + 1136 + 24, sizeof word);
    EXPECT_EQ(word, 0.59375f);
    EXPECT_FLOAT_EQ(plugin->getParameter(2 * 62 + 5), 0.59375f);

    plugin->programs().applyPanelPresetVoice(0, 10, 1);
    EXPECT_EQ(record.patches[1].lines[0].LFO_SPEED, 0.6205f);
    EXPECT_EQ(record.patches[1].lines[0].LFO_DEPTH_PWM, 0.4765625f);

    plugin->programs().applyPanelPresetVoice(1, 25, 3);
    EXPECT_EQ(record.patches[3].lines[1].CUTOFF_LOW, 1.0f);
    EXPECT_EQ(record.patches[3].lines[1].reserved124, 1.0f);
    EXPECT_EQ(record.patches[3].lines[1].LFO_SPEED, 0.5f);
    EXPECT_EQ(record.patches[3].lines[1].RES_LOW, 0.0f);

    // Every call below uses a patch outside the valid range. Each must leave the record
    // byte-for-byte unchanged and send nothing to the entry.
    const ProgramRecord before = record;
    entry->parameters.clear();
    for (int patch : {8, -1, 1000}) {
        plugin->programs().applyPanelPresetVoice(0, 3, patch);
        plugin->programs().applyPanelPresetVoice(1, -1, patch);
        plugin->programs().applyPanelPresetVoice(1, 11, patch);
    }
    EXPECT_EQ(std::memcmp(&before, &record, sizeof before), 0);
    EXPECT_TRUE(entry->parameters.empty());
}

}  // namespace
}  // namespace obel
