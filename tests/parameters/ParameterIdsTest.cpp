// The parameter id space: split and compose, the record mapping and the registered ranges.
#include "parameters/ParameterIds.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <utility>

using namespace obel;

// The rows pin the arithmetic of splitParameterId. Per-patch ids step 62 per patch from 0, and
// extended ids step 44 from 1000. The patch number stops at 7, so 1352 keeps index 1352 - 1000 -
// 7*44 = 44 and 1999 gets 999 - 308 = 691. Global ids report patch -1, instrument 2003 reports
// patch 3 while 2008 reports -1, and a negative id falls into the per-patch kind with patch 0.
TEST(ParameterIdSplit, SpotValues) {
    struct Case {
        ParameterId id;
        int index;
        int patch;
        ParameterKind kind;
        ParameterId base;
    };
    const Case cases[] = {
        {123, 61, 1, ParameterKind::PerPatch, 0},
        {124, 0, 2, ParameterKind::PerPatch, 0},
        {1043, 43, 0, ParameterKind::PerPatchExtended, 1000},
        {1044, 0, 1, ParameterKind::PerPatchExtended, 1000},
        {548, 52, -1, ParameterKind::Global, 496},
        {2003, 3, 3, ParameterKind::Instrument, 2000},
        {2008, 8, -1, ParameterKind::Instrument, 2000},
        // Ids outside the table still classify, with an index past the kind's count.
        {549, 53, -1, ParameterKind::Global, 496},
        {1352, 44, 7, ParameterKind::PerPatchExtended, 1000},
        {1999, 44 + 647, 7, ParameterKind::PerPatchExtended, 1000},
        {2109, 109, -1, ParameterKind::Instrument, 2000},
        {-5, -5, 0, ParameterKind::PerPatch, 0},
    };
    for (const Case& c : cases) {
        const ParameterAddress a = splitParameterId(c.id);
        EXPECT_EQ(a.index, c.index) << c.id;
        EXPECT_EQ(a.patch, c.patch) << c.id;
        EXPECT_EQ(a.kind, c.kind) << c.id;
        EXPECT_EQ(a.base, c.base) << c.id;
    }
    // 1000 + 7*44 + 43 = 1351, the last extended id.
    EXPECT_EQ(composeParameterId(43, 7, ParameterKind::PerPatchExtended), 1351);
    EXPECT_EQ(composeParameterId(0, 0, ParameterKind::Instrument), 2000);
}

// Walks every id of the four table ranges and checks that compose rebuilds it from the split.
TEST(ParameterIdSplit, ComposeUndoesSplitOverEveryTableId) {
    const ParameterId ranges[][2] = {{0, 495}, {496, 548}, {1000, 1351}, {2000, 2108}};
    for (const auto& range : ranges)
        for (ParameterId id = range[0]; id <= range[1]; ++id) {
            const ParameterAddress a = splitParameterId(id);
            // Only the two per-patch kinds carry their patch into the id arithmetic. Global and
            // instrument ids are composed with patch 0, so the patch a split reports for them,
            // such as 3 for 2003, is not passed back.
            const int patch =
                a.kind == ParameterKind::PerPatch || a.kind == ParameterKind::PerPatchExtended ? a.patch : 0;
            // ASSERT stops at the first mismatch instead of reporting every following id.
            ASSERT_EQ(composeParameterId(a.index, patch, a.kind), id);
        }
}

// Patch-zero ids are 0..61 and 1000..1043. Folding takes a per-patch id to the same index in patch
// 0, e.g. 123 = 62 + 61 folds to 61 and 1351 folds to 1043, while global, instrument, unused and
// negative ids fold to themselves.
TEST(ParameterIdSplit, PatchZeroIdsStandForTheSameWordOfEveryPatch) {
    struct Case {
        ParameterId id;
        bool perPatch;
        bool patchZero;
        ParameterId folded;
    };
    const Case cases[] = {
        {0, true, true, 0},         {61, true, true, 61},       {62, true, false, 0},       {123, true, false, 61},
        {495, true, false, 61},     {496, false, false, 496},   {999, false, false, 999},   {1000, true, true, 1000},
        {1043, true, true, 1043},   {1044, true, false, 1000},  {1351, true, false, 1043},  {1352, false, false, 1352},
        {1999, false, false, 1999}, {2000, false, false, 2000}, {2144, false, false, 2144}, {-1, false, false, -1},
        {-62, false, false, -62},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPerPatchId(c.id), c.perPatch) << c.id;
        EXPECT_EQ(isPatchZeroId(c.id), c.patchZero) << c.id;
        EXPECT_EQ(foldToPatchZero(c.id), c.folded) << c.id;
    }
    // Moving a patch-zero id into a patch must land on the id built directly for that patch.
    for (int patch = 0; patch < kPatchCount; ++patch) {
        EXPECT_EQ(idInPatch(patchZeroId(PatchIndex::DETUNE), patch), perPatchId(patch, PatchIndex::DETUNE));
        EXPECT_EQ(idInPatch(patchZeroId(ExtendedIndex::RANGE2), patch), extendedId(patch, ExtendedIndex::RANGE2));
    }
}

// Ids are checked against word addresses rather than values, so an id reaching a neighbouring word
// of the same zone would fail.
TEST(ParameterIdSplit, ZoneIdsAddressTheirZonesWords) {
    ProgramRecord record{};
    for (int zone = 0; zone < kProgramZoneCount; ++zone) {
        const ZoneWords& words = record.zones[zone];
        EXPECT_EQ(parameterWord(record, zoneId(zone, ZoneIndex::INPUT)), &words.INPUT) << zone;
        EXPECT_EQ(parameterWord(record, zoneId(zone, ZoneIndex::INF)), &words.INF) << zone;
        EXPECT_EQ(parameterWord(record, zoneId(zone, ZoneIndex::SUP)), &words.SUP) << zone;
        EXPECT_EQ(parameterWord(record, zoneId(zone, ZoneIndex::MODE)), &words.MODE) << zone;
        EXPECT_EQ(parameterWord(record, zoneId(zone, ZoneIndex::ARP)), &words.ARP) << zone;
    }
    // The zone ids end directly below kArpModeId, with no gap after the last zone's ARP word.
    EXPECT_EQ(zoneId(kProgramZoneCount - 1, ZoneIndex::ARP) + 1, kArpModeId);
}

TEST(ParameterIdSplit, EditorOnlyIdsLieAboveTheInstrumentRangeAndAddressNoWord) {
    EXPECT_GT(kFirstEditorOnlyId, kInstrumentLast);
    for (ParameterId id = kFirstEditorOnlyId; id <= kLastEditorOnlyId; ++id) EXPECT_FALSE(isAddressableId(id)) << id;
    EXPECT_EQ(kAssignmentRangeMaximumId - kAssignmentRangeMinimumId, 1);
}

// Offsets are bytes into the record. From the rows, a patch block spans 568 bytes (patch 3 at
// 1704, patch 7 at 3976), and a patch's second line starts 156 bytes after its first. Modulation
// slots start at 328 with 12 bytes each, INPUT at +4 and AMOUNT at +8, so slot 7 sits at 328 +
// 6*12. Global and instrument offsets do not follow id order.
TEST(ParameterRecordMapping, IdsReachTheWordsOfTheRecordLayout) {
    struct Case {
        ParameterId id;
        std::ptrdiff_t offset;
    };
    const Case cases[] = {
        {0, 60},         // LFO1_SPEED of patch 0
        {24, 156 + 60},  // LFO2_SPEED
        {48, 320},
        {49, 324},  // DETUNE, MIXE
        {50, 16},
        {51, 156 + 16},                 // OSC1_ACCORD, OSC2_ACCORD
        {130, 1136 + 28},               // CUTOFF_LOW1 of patch 2
        {62 * 3 + 52, 1704 + 328 + 8},  // AMOUNT of slot 1, patch 3
        {120, 568 + 328 + 72 + 8},      // AMOUNT of slot 7, patch 1
        {1081, 568 + 328 + 72 + 4},     // INPUT of slot 7, patch 1
        {1043, 328 + 108 + 4},          // INPUT of slot 10, patch 0
        {1000, 128},
        {1010, 156 + 128},  // OSC1_SAW_TRI, OSC2_SAW_TRI
        {1020, 0},
        {1021, 156},  // RANGE1, RANGE2
        {1022, 316},
        {1023, 312},  // OSC2_DERIVE, OSC1_SYNCHRO
        {1351, 3976 + 328 + 108 + 4},
        {496, 4924},
        {521, 5036},
        {522, 4704},
        {545, 4796},
        {546, 4832},
        {547, 4836},
        {548, 4840},
        {2000, 4544},
        {2007, 4572},
        {2040, 4940},
        {2048, 5064},
        {2059, 4828},
        {2061, 4844},
        {2080, 4920},
        {2092, 5060},
        {2093, 5164},
        {2095, 5172},
        {2096, 5340},
        {2105, 5344},
        {2097, 5348},
        {2104, 5376},
        {2106, 5380},
        {2107, 5384},
        {2108, 5388},
    };
    for (const Case& c : cases) EXPECT_EQ(parameterWordOffset(c.id), c.offset) << c.id;
}

TEST(ParameterRecordMapping, EveryAddressableIdHasItsOwnFloatWord) {
    std::set<std::ptrdiff_t> offsets;
    int addressable = 0;
    // Scans past both ends of the table so ids next to each range are also seen to map to no word.
    for (ParameterId id = -10; id < 2200; ++id) {
        const std::ptrdiff_t offset = parameterWordOffset(id);
        if (offset == kNoParameterWord) continue;
        ++addressable;
        ASSERT_EQ(offset % 4, 0) << id;
        ASSERT_GE(offset, 0) << id;
        ASSERT_LT(offset, 5392) << id;                        // never the configuration id
        ASSERT_FALSE(offset >= 5192 && offset < 5340) << id;  // never inside the path or the name
        offsets.insert(offset);
    }
    // 496 per-patch, 53 global, 8*44 = 352 extended and 108 of the 109 instrument ids 2000..2108
    // give 1009.
    EXPECT_EQ(addressable, 496 + 53 + 352 + 108);  // every table id except 2060
    // A set as large as the count means no two ids share a word.
    EXPECT_EQ(offsets.size(), static_cast<std::size_t>(addressable));
}

TEST(ParameterRecordMapping, IdsOutsideTheTableAreRefused) {
    // INT_MIN and INT_MAX exercise the split arithmetic at the ends of int.
    const ParameterId outside[] = {-1, -62, INT_MIN, 549, 700, 999, 1352, 1400, 1999, 2060, 2109, 5000, INT_MAX};
    ProgramRecord record = makeDefaultProgramRecord();
    const ProgramRecord before = record;
    for (ParameterId id : outside) {
        EXPECT_FALSE(isAddressableId(id)) << id;
        EXPECT_EQ(parameterWord(record, id), nullptr) << id;
        EXPECT_EQ(readParameterValue(record, id), 0.0f) << id;
        EXPECT_FALSE(storeParameterValue(record, id, 0.77f)) << id;
    }
    // The byte comparison shows that no refused store changed any part of the record.
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

TEST(ParameterRecordMapping, StoredValueReadsBackAndLandsInItsField) {
    ProgramRecord record = makeDefaultProgramRecord();
    ASSERT_TRUE(storeParameterValue(record, perPatchId(3, PatchIndex::MODULATION01_AMOUNT), 0.3f));
    EXPECT_EQ(record.patches[3].modulation[0].AMOUNT, 0.3f);
    // MODULATION01_AMOUNT is index 52, so the raw id 62*3 + 52 reads the same word back.
    EXPECT_EQ(readParameterValue(record, 62 * 3 + 52), 0.3f);

    ASSERT_TRUE(storeParameterValue(record, extendedId(6, ExtendedIndex::LFO2_SYNC), 1.0f));
    EXPECT_EQ(record.patches[6].lines[1].LFO_SYNC, 1.0f);
    ASSERT_TRUE(storeParameterValue(record, kZoneFirstId + 2 * kZoneIdStride + 2, 72.0f));
    EXPECT_EQ(record.zones[2].SUP, 72.0f);
    ASSERT_TRUE(storeParameterValue(record, kMasterTuneId, 0.25f));
    EXPECT_EQ(record.masterTune, 0.25f);
    // The default record read through the ids gives the defaults of the layout.
    const ProgramRecord defaults = makeDefaultProgramRecord();
    EXPECT_EQ(readParameterValue(defaults, 1000), 1.0f);   // OSC1_SAW_TRI
    EXPECT_EQ(readParameterValue(defaults, 1011), 1.0f);   // OSC2_SQR
    EXPECT_EQ(readParameterValue(defaults, 33), 0.5f);     // OSC2_SINUS
    EXPECT_EQ(readParameterValue(defaults, 2005), 5.0f);   // NUM_PATCH_VOIE6
    EXPECT_EQ(readParameterValue(defaults, 2062), 24.0f);  // ZONE1_INF
    EXPECT_EQ(readParameterValue(defaults, 1024), 38.0f);  // MODULATION01_OUTPUT
}

// Rows are first id, last id and flags. Bit 0 is set on the three rows covering 0..548. Bit 1 is
// set on 0..61, 496..548 and 1000..1043.
TEST(ParameterRanges, TableAndFlags) {
    const int expected[kParameterRangeCount][3] = {{0, 61, 3},      {62, 495, 1},    {496, 548, 3},
                                                   {1000, 1043, 2}, {1044, 1351, 0}, {2000, 604, 2}};
    for (int i = 0; i < kParameterRangeCount; ++i) {
        EXPECT_EQ(kParameterRanges[i].first, expected[i][0]);
        EXPECT_EQ(kParameterRanges[i].last, expected[i][1]);
        EXPECT_EQ(kParameterRanges[i].flags, static_cast<std::uint32_t>(expected[i][2]));
    }
    // Host notification follows bit 0: every host id has it, no internal id does.
    for (ParameterId id = -5; id < 2200; ++id)
        ASSERT_EQ((parameterRangeFlags(id) & kRangeHostParameters) != 0, isHostParameter(id)) << id;
}

// Spot values sit on each side of the boundaries, e.g. 2039 refused and 2040 offered, 2051 offered
// and 2052 refused. Ids 546 and 547 are refused while 548 is offered.
TEST(ParameterAssignable, WhichIdsMidiLearnOffers) {
    const std::pair<ParameterId, bool> cases[] = {
        {0, true},     {495, true},   {546, false},  {547, false},  {548, true},   {545, true},   {1000, true},
        {1003, false}, {1005, false}, {1008, false}, {1009, true},  {1022, false}, {1023, true},  {1024, false},
        {1043, false}, {1067, true},  {1068, false}, {2039, false}, {2040, true},  {2051, true},  {2052, false},
        {2080, false}, {2081, true},  {2086, true},  {2087, true},  {2088, false}, {2105, false}, {-1, false},
    };
    for (const auto& [id, assignable] : cases) EXPECT_EQ(isParameterAssignable(id), assignable) << id;
}
