// The dispatcher's frame: patch lists, records, program re-application, selection ids, single-voice
// mode, bad values and ids, clipboard and program path.
#include <cmath>
#include <cstring>
#include <limits>

#include "parameters/ParameterCurves.h"
#include "tests/plugin/DispatcherFixture.h"

namespace obel::test {
namespace {

// Tests for the dispatcher that takes a parameter id and value, stores it in a program record and
// passes it on to the engine and the host. Each test changes values through the fixture's set(),
// then checks three things: the stored word read back with stored(), the engine commands the
// recorder caught, and the editor or automation notices the host received. The per-voice patch
// numbers build one voice list per patch, and every per-patch value follows that list.
// Single-voice mode rewrites those lists and several engine settings, then rebuilds them from the
// patch numbers when it is turned off.
constexpr ParameterId kCutoffLow1 = static_cast<int>(PatchIndex::CUTOFF_LOW1);  // of patch 0

using ParameterDispatcherTest = DispatcherFixture;

TEST_F(ParameterDispatcherTest, PatchParameterReachesTheVoicesOfThatPatchInListOrder) {
    // Voices 0 to 3 play patch 0, so only they take the new cutoff, in list order; voices 4 to 7
    // must keep whatever cutoff they had.
    setPatchNumbers({0, 0, 0, 0, 1, 1, 2, 2});
    set(kCutoffLow1, 0.75f);
    EXPECT_EQ(recorder.voicesOf(ENG_LP1_CUTOFF_RES), (std::vector<int>{0, 1, 2, 3}));
    for (int voice = 0; voice < 8; ++voice) {
        const float cutoff = engine.slot(voice).cutoff[kLowPass1];
        if (voice < 4)
            EXPECT_FLOAT_EQ(cutoff, curveCutoffHz(0.75f)) << voice;
        else
            EXPECT_NE(cutoff, curveCutoffHz(0.75f)) << voice;
    }
}

TEST_F(ParameterDispatcherTest, PatchNumbersOutsideZeroToSevenAreKeptInsideTheLists) {
    // Patch number 9 lands in list 7 and -3 in list 0, so an out-of-range number files its voice
    // under the nearest end of 0 to 7.
    setPatchNumbers({0, 0, 0, 9, 1, 1, 2, -3});
    EXPECT_EQ(dispatcher.patchVoiceCount(7), 1);
    EXPECT_EQ(dispatcher.patchVoice(7, 0), 3);
    EXPECT_EQ(dispatcher.patchVoiceCount(0), 4);  // voices 0, 1, 2 and the negative 7
    EXPECT_EQ(dispatcher.patchVoice(0, 3), 7);
    EXPECT_FLOAT_EQ(stored(kPatchNumberFirstId + 3), 9.0f);  // the word keeps what was set
    set(perPatchId(7, PatchIndex::CUTOFF_LOW1), 0.2f);
    EXPECT_EQ(recorder.voicesOf(ENG_LP1_CUTOFF_RES), std::vector<int>{3});
    // Queries outside the lists answer -1 for an entry and 0 for a count rather than reading past
    // them.
    EXPECT_EQ(dispatcher.patchVoice(0, -1), -1);
    EXPECT_EQ(dispatcher.patchVoice(0, 8), -1);
    EXPECT_EQ(dispatcher.patchVoiceCount(8), 0);
}

TEST_F(ParameterDispatcherTest, PatchThatNoVoicePlaysStoresAndInformsOnly) {
    // Patch 5 appears in no voice's patch number, so the value is stored and the editor told once,
    // but no engine command goes out.
    setPatchNumbers({0, 0, 0, 0, 1, 1, 2, 2});
    const ParameterId id = perPatchId(5, PatchIndex::CUTOFF_LOW1);
    set(id, 0.3f);
    EXPECT_FLOAT_EQ(stored(id), 0.3f);
    ASSERT_EQ(host.editor.size(), 1u);
    EXPECT_EQ(host.editor[0].first, id);
    EXPECT_TRUE(recorder.commands.empty());
}

TEST_F(ParameterDispatcherTest, ValueIntoAnotherRecordChangesOnlyThatRecord) {
    setPatchNumbers({0, 0, 0, 0, 1, 1, 2, 2});
    ProgramRecord other = makeDefaultProgramRecord();
    const ProgramRecord before = record;
    // Given a record pointer, the dispatcher writes into that record only; the memcmp proves the
    // fixture's record untouched and neither host nor engine hears of it.
    dispatcher.dispatchParameter(kCutoffLow1, 0.9f, &other);
    dispatcher.dispatchParameter(kVoicePanFirstId, 0.1f, &other);
    EXPECT_FLOAT_EQ(dispatcher.readParameter(kCutoffLow1, &other), 0.9f);
    EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0);
    EXPECT_TRUE(host.editor.empty());
    EXPECT_TRUE(recorder.commands.empty());
}

TEST_F(ParameterDispatcherTest, SetProgramReportsOnlyAPlayersHostParametersAsAutomation) {
    // From a player, automation gets exactly one entry per host parameter, in id order 0 up to
    // kHostParameterCount - 1.
    dispatcher.setProgram(0, ChangeOrigin::Player);
    ASSERT_EQ(host.automation.size(), static_cast<std::size_t>(kHostParameterCount));
    for (int id = 0; id < kHostParameterCount; ++id) EXPECT_EQ(host.automation[id].first, id);
    // Every id was re-applied: the editor heard of the internal ids too.
    EXPECT_GT(host.editor.size(), static_cast<std::size_t>(kHostParameterCount + 352 + 109));

    // The host's own change is applied as fully, and not reported back to it.
    host.automation.clear();
    host.editor.clear();
    recorder.clear();
    dispatcher.setProgram(0, ChangeOrigin::Host);
    EXPECT_TRUE(host.automation.empty());
    EXPECT_GT(host.editor.size(), static_cast<std::size_t>(kHostParameterCount + 352 + 109));
    EXPECT_FALSE(recorder.commands.empty());

    // Program index 1 is out of range, so the current program stays 0.
    dispatcher.setProgram(1, ChangeOrigin::Host);  // there is one program
    EXPECT_EQ(dispatcher.currentProgram(), 0);
}

// One preset-word case: the word in 0 to 1, the preset count, and the index expected.
struct SelectionCase {
    float word;
    int count;
    int index;
};

TEST_F(ParameterDispatcherTest, PresetWordBecomesAnIndexInsideTheCount) {
    // The cases fit word × count rounded to nearest, then kept below count: 0.39 × 5 = 1.95 gives
    // 2, 0.5 × 5 = 2.5 gives 3, 1.0 × 5 = 5 gives 4, and counts 0 and 1 give 0.
    const SelectionCase cases[] = {{1.0f, 5, 4}, {0.0f, 5, 0}, {0.5f, 5, 3}, {0.39f, 5, 2}, {1.0f, 0, 0}, {0.7f, 1, 0}};
    for (const SelectionCase& c : cases) {
        host.selection.presetCount = c.count;
        set(kPresetPositionId, c.word);
        EXPECT_EQ(host.selection.preset, c.index) << c.word << " of " << c.count;
    }
    // No program change was pending, so moving the preset word never loaded anything.
    EXPECT_EQ(host.loads, 0);
}

TEST_F(ParameterDispatcherTest, SelectionLoadsOnlyWhileAProgramChangeIsPending) {
    host.selection = {3, 4, 5, 0, 0, 0};
    set(kPresetPositionId, 0.4f);
    EXPECT_EQ(host.selection.preset, 2);
    EXPECT_EQ(host.loads, 0);

    // With a change pending, the next preset word loads once and clears the pending flag.
    dispatcher.setProgramChangePending();
    set(kPresetPositionId, 0.8f);
    EXPECT_EQ(host.selection.preset, 4);
    EXPECT_EQ(host.loads, 1);
    EXPECT_FALSE(dispatcher.programChangePending());

    // A bank word re-derives the sub-bank and preset counts and indices below it.
    host.subBanks = 10;
    host.presets = 20;
    set(kBankPositionId, 1.0f);
    EXPECT_EQ(host.selection.bank, 2);
    EXPECT_EQ(host.selection.subBankCount, 10);
    EXPECT_EQ(host.selection.presetCount, 20);
    EXPECT_EQ(host.selection.preset, 16);  // 0.8 of 20
    // The flag was cleared by the earlier load, so the bank word re-derives counts and indices
    // without loading again.
    EXPECT_EQ(host.loads, 1);
}

TEST_F(ParameterDispatcherTest, SingleVoiceModePlaysOnePatchAndRestoresTheVoicesAfterwards) {
    setPatchNumbers({0, 1, 2, 3, 4, 5, 6, 7});
    const float pans[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.7f, 0.8f, 0.9f};
    for (int v = 0; v < 8; ++v) {
        set(kVoicePanFirstId + v, pans[v]);
        set(kVoiceLevelFirstId + v, 0.1f * v);
        set(kVoiceTransposeFirstId + v, 0.6f);
        set(kVoiceZoneFirstId + v, static_cast<float>(v % 2));
        set(kVoicePortamentoFirstId + v, 1.0f);
        set(kVoiceEffectsFirstId + v, v % 2 ? 1.0f : 0.0f);
    }
    set(kZoneFirstId + 1, 36.0f);  // zone 1 from key 36
    std::vector<SlotSettings> before;
    for (int v = 0; v < 8; ++v) before.push_back(engine.slot(v));
    const KeyboardZone zoneBefore = engine.zone(0);

    set(kSingleVoiceModeId, 3.0f);
    EXPECT_EQ(dispatcher.patchVoiceCount(2), 8);
    for (int entry = 0; entry < 8; ++entry) EXPECT_EQ(dispatcher.patchVoice(2, entry), entry);
    for (int patch : {0, 1, 3, 7}) EXPECT_EQ(dispatcher.patchVoiceCount(patch), 0);
    // While on, the engine plays one copy per voice, zone 0 spans keys 0 to 127 on channel 16, and
    // every voice has transpose ratio 1 with effects and portamento on.
    EXPECT_EQ(engine.copiesPerVoice(), 1);
    EXPECT_EQ(engine.zone(0).lowKey, 0);
    EXPECT_EQ(engine.zone(0).highKey, 127);
    EXPECT_EQ(engine.zone(0).channel, 16);
    for (int v = 0; v < 8; ++v) {
        EXPECT_FLOAT_EQ(engine.slot(v).line[0].transposeRatio, 1.0f);
        EXPECT_EQ(engine.slot(v).effectsOn, 1);
        EXPECT_EQ(engine.slot(v).portamentoOn, 1);
    }
    // Every voice now plays patch 2's cutoff.
    set(perPatchId(2, PatchIndex::CUTOFF_LOW1), 0.33f);
    for (int v = 0; v < 8; ++v) EXPECT_FLOAT_EQ(engine.slot(v).cutoff[kLowPass1], curveCutoffHz(0.33f));

    set(kSingleVoiceModeId, 0.0f);
    // Turning the mode off rebuilds the lists from the stored patch numbers and restores each
    // voice's pan, level, transpose, effects and zone.
    for (int patch = 0; patch < 8; ++patch) {
        EXPECT_EQ(dispatcher.patchVoiceCount(patch), 1);
        EXPECT_EQ(dispatcher.patchVoice(patch, 0), patch);
    }
    for (int v = 0; v < 8; ++v) {
        EXPECT_FLOAT_EQ(engine.slot(v).pan, before[v].pan) << v;
        EXPECT_FLOAT_EQ(engine.slot(v).level, before[v].level) << v;
        EXPECT_FLOAT_EQ(engine.slot(v).line[1].transposeRatio, before[v].line[1].transposeRatio) << v;
        EXPECT_EQ(engine.slot(v).portamentoOn, 1) << v;
        EXPECT_EQ(engine.slot(v).effectsOn, v % 2) << v;
    }
    EXPECT_EQ(engine.zone(0).lowKey, zoneBefore.lowKey);
    EXPECT_EQ(engine.zone(0).voiceCount, zoneBefore.voiceCount);
}

TEST_F(ParameterDispatcherTest, SingleVoiceValuesOutsideTheRangeNeverNameAMissingPatch) {
    setPatchNumbers({0, 1, 2, 3, 4, 5, 6, 7});
    set(kSingleVoiceModeId, 12.0f);  // counts as 8: patch 7
    EXPECT_EQ(dispatcher.patchVoiceCount(7), 8);
    set(kSingleVoiceModeId, 0.5f);  // truncates to 0: off
    EXPECT_EQ(dispatcher.patchVoiceCount(0), 1);
    set(kSingleVoiceModeId, -4.0f);
    EXPECT_EQ(dispatcher.patchVoiceCount(3), 1);
    // A patch number changed while single-voice mode is on keeps every voice on the one patch.
    set(kSingleVoiceModeId, 2.0f);
    set(kPatchNumberFirstId + 4, 6.0f);
    // With the mode on at patch 1, changing voice 4's patch number leaves all eight voices in
    // patch 1's list.
    EXPECT_EQ(dispatcher.patchVoiceCount(1), 8);
}

TEST_F(ParameterDispatcherTest, BadValuesAndIdsAreRefusedOrClampedAcrossTheWholeIdSpace) {
    setPatchNumbers({0, 0, 1, 1, 2, 3, 4, 5});
    const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            -1.0f,
                            0.0f,
                            0.5f,
                            1.0f,
                            1e9f};
    // Sweeps ids from -5 to 2200 with non-finite, negative, in-range and huge values.
    for (ParameterId id = -5; id <= 2200; ++id) {
        if (id == kSingleVoiceModeId) continue;  // swept below on its own: on, it moves every voice
        for (float value : values) {
            const float before = stored(id);
            set(id, value);
            const float after = stored(id);
            // Whatever the input, the stored word stays finite; non-finite input leaves it
            // unchanged, host parameters stay within 0 to 1, and non-addressable ids read 0.
            ASSERT_TRUE(std::isfinite(after)) << id;
            if (!std::isfinite(value)) {
                ASSERT_EQ(after, before) << id;
            }
            if (isHostParameter(id)) {
                ASSERT_TRUE(after >= 0.0f && after <= 1.0f) << id << " " << value;
            }
            if (!isAddressableId(id)) {
                ASSERT_EQ(after, 0.0f) << id;
            }
        }
    }
    // Every value is also tried as single-voice mode; the unsigned cast makes a negative voice
    // fail the check below 8 as well.
    for (float value : values) set(kSingleVoiceModeId, value);
    for (int patch = 0; patch < 8; ++patch)
        for (int entry = 0; entry < dispatcher.patchVoiceCount(patch); ++entry)
            ASSERT_LT(static_cast<unsigned>(dispatcher.patchVoice(patch, entry)), 8u);
    // Ids outside the table never reach the editor; 2060 does, though it stores nothing.
    host.editor.clear();
    set(700, 0.5f);
    set(5000, 0.5f);
    set(kListenFrequencyId, 0.5f);
    ASSERT_EQ(host.editor.size(), 1u);
    EXPECT_EQ(host.editor[0].first, kListenFrequencyId);
    // The engine still renders finite audio.
    float left[256], right[256];
    float* outputs[2] = {left, right};
    // Eight blocks of 256 frames are pulled after the sweep, each sample checked finite.
    for (int block = 0; block < 8; ++block) {
        int frames = 256, more = 0;
        engine.pullReplacing(outputs, 0, frames, more);
        for (int i = 0; i < frames; ++i) ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
    }
}

TEST_F(ParameterDispatcherTest, ReapplyingARecordMakesItsBadWordsSane) {
    // Re-applying the program turns NaN into 0 and clamps 1e9 to 1, as the expectations below
    // show.
    record.VOLUME_VOIE[2] = std::numeric_limits<float>::quiet_NaN();
    record.PANORAMIQUE_VOIE[1] = 1e9f;
    record.zones[0].INF = 40.0f;  // whole numbers stay as they are
    dispatcher.setProgram(0, ChangeOrigin::Host);
    EXPECT_EQ(stored(kVoiceLevelFirstId + 2), 0.0f);
    EXPECT_FLOAT_EQ(engine.slot(2).level, curveVoiceLevel(0.0f));
    EXPECT_EQ(stored(kVoicePanFirstId + 1), 1.0f);
    EXPECT_EQ(stored(kZoneFirstId + 1), 40.0f);
}

TEST_F(ParameterDispatcherTest, VoiceClipboardCopiesAndPastesOneBlock) {
    setPatchNumbers({0, 1, 2, 3, 4, 5, 6, 7});
    // Pasting before any copy leaves the engine without commands.
    dispatcher.pasteVoiceFromClipboard(2);  // nothing copied yet: nothing pasted
    EXPECT_TRUE(recorder.commands.empty());
    set(perPatchId(1, PatchIndex::CUTOFF_LOW1), 0.123f);
    dispatcher.copyVoiceToClipboard(1);
    EXPECT_TRUE(dispatcher.hasVoiceClipboard());
    recorder.clear();
    dispatcher.pasteVoiceFromClipboard(2);
    // The paste copies patch 1's whole block byte for byte into patch 2 and re-applies it to voice
    // 2's engine slot.
    EXPECT_EQ(std::memcmp(&record.patches[1], &record.patches[2], sizeof(VoiceBlock)), 0);
    EXPECT_FLOAT_EQ(engine.slot(2).cutoff[kLowPass1], curveCutoffHz(0.123f));
    const ProgramRecord before = record;
    // Out-of-range patch indices for paste and copy leave the record byte-identical.
    dispatcher.pasteVoiceFromClipboard(8);
    dispatcher.pasteVoiceFromClipboard(-1);
    dispatcher.copyVoiceToClipboard(9);
    EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0);
}

TEST_F(ParameterDispatcherTest, ProgramPathIsCutToTheFieldAndPaddedWithZeros) {
    // Filling the field with 'x' first shows that composing overwrites every byte past the text
    // with zero.
    std::memset(record.programPath, 'x', sizeof record.programPath);
    dispatcher.composeProgramPath();
    EXPECT_STREQ(record.programPath, "Bank/Sub/Preset");
    for (std::size_t i = std::strlen(record.programPath); i < kProgramPathSize; ++i)
        EXPECT_EQ(record.programPath[i], 0);

    // With 60-character bank and preset names, "/Sub/" starts at offset 60 and the whole path is
    // cut to kProgramPathSize - 1 characters plus the terminator.
    host.bank = std::string(60, 'b');
    host.preset = std::string(60, 'p');
    dispatcher.composeProgramPath();
    EXPECT_EQ(std::strlen(record.programPath), kProgramPathSize - 1);
    EXPECT_EQ(std::string(record.programPath).substr(60, 5), "/Sub/");
}

TEST_F(ParameterDispatcherTest, TuningIdsRaiseTheTuningFlag) {
    EXPECT_FALSE(dispatcher.tuningChanged());
    set(kVoicePanFirstId, 0.5f);
    EXPECT_FALSE(dispatcher.tuningChanged());
    set(kMasterTuneId, 0.5f);
    EXPECT_TRUE(dispatcher.tuningChanged());
}

// A program load or a chunk restore re-applies the record's tuning (the engine hears it) but is not
// the player tuning the instrument: it must not end up in the preferences when the instance closes.
TEST_F(ParameterDispatcherTest, ReappliedOrForeignTuningIsNoTuningChange) {
    record.masterTune = 0.25f;
    record.voiceTune[3] = 0.75f;
    // Loading a program, re-applying the whole record, and writing a tune into another record each
    // leave the flag down, although the engine still receives the tuning.
    dispatcher.setProgram(0, ChangeOrigin::Host);
    dispatcher.reapplyWholeRecord();
    ProgramRecord other = makeDefaultProgramRecord();
    dispatcher.dispatchParameter(kVoiceTuneFirstId + 1, 0.3f, &other);
    EXPECT_FALSE(dispatcher.tuningChanged());
    EXPECT_FLOAT_EQ(recorder.last(ENG_MASTER_TUNE).factor, curveDetune(0.25f));
    EXPECT_FLOAT_EQ(recorder.last(ENG_VOICE_TUNE).factor, 0.5f);  // voice 8 re-applied last
    set(kVoiceTuneFirstId + 7, 0.6f);
    EXPECT_TRUE(dispatcher.tuningChanged());
}

}  // namespace
}  // namespace obel::test
