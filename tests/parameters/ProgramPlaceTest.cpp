// What a record names of its preset beside its path, through a chunk's trip and its earlier readers.
#include "parameters/ProgramPlace.h"

#include "parameters/ProgramRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

using namespace obel;

namespace {

ProgramRecord throughAChunk(const ProgramRecord& record) {
    ProgramRecord restored = makeDefaultProgramRecord();
    initDefaultProgram(restored);
    loadProgramChunk(restored, programChunkBytes(record), static_cast<std::int64_t>(kProgramRecordSize));
    return restored;
}

// Names holding '/', long enough to be cut, and of every length a name file gives back.
TEST(ProgramPlace, ARecordNamesItsPresetExactlyWhateverItsNamesHold) {
    const struct {
        std::string bank, subBank, preset;
        bool inAll;
    } cases[] = {
        {"A", "B/C", "D", false},
        {"A/B", "C", "D", false},
        {"All", "Pads", "Aone", true},
        {std::string(40, 'b'), std::string(40, 's'), "Pr" + std::string(28, 'e'), false},
        {std::string(512, 'x'), "Keys", "Lead", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bank.substr(0, 8) + "/" + c.subBank + "/" + c.preset.substr(0, 8));
        ProgramRecord record = makeDefaultProgramRecord();
        setProgramPath(record, (c.bank + "/" + c.subBank + "/" + c.preset).c_str());
        ProgramPlace place;
        place.presetToken = 0xfedcba9876543210ULL;
        place.nameBytes = {static_cast<std::uint16_t>(c.bank.size()), static_cast<std::uint16_t>(c.subBank.size()),
                           static_cast<std::uint16_t>(c.preset.size())};
        place.inAll = c.inAll;
        storeProgramPlace(record, place);
        ProgramRecord restored = throughAChunk(record);
        EXPECT_EQ(sanitiseProgramRecord(restored), 0) << "words every reader keeps";
        ProgramPlace read;
        ASSERT_TRUE(readProgramPlace(restored, read));
        EXPECT_EQ(read.presetToken, place.presetToken);
        EXPECT_EQ(read.nameBytes, place.nameBytes);
        EXPECT_EQ(read.inAll, c.inAll);
        // Each name as far as the path's 97 characters hold it.
        const std::string path = restored.programPath;
        const auto names = splitProgramPath(path, read.nameBytes);
        const std::string whole[] = {c.bank, c.subBank, c.preset};
        std::size_t at = 0;
        for (std::size_t level = 0; level < 3; ++level) {
            const std::size_t kept = at >= path.size() ? 0 : std::min(whole[level].size(), path.size() - at);
            EXPECT_EQ(names[level], whole[level].substr(0, kept)) << level;
            at += whole[level].size() + 1;
        }
    }
}

// A record of an earlier version keeps those words at 0; a version that does not know them may change the
// path and leave the words (a save into another preset), or clear them with a program load: neither names a
// preset by them.
TEST(ProgramPlace, ARecordOfAnEarlierVersionOrChangedByOneNamesNoPresetByItsWords) {
    ProgramRecord record = makeDefaultProgramRecord();
    setProgramPath(record, "Zeta/Keys/Lead");
    ProgramPlace read;
    EXPECT_FALSE(readProgramPlace(record, read)) << "words at 0";

    storeProgramPlace(record, {0x1234, {4, 4, 4}, false});
    ASSERT_TRUE(readProgramPlace(record, read));
    ProgramRecord pathChanged = record;
    setProgramPath(pathChanged, "Zeta/Keys/Lead Two");
    EXPECT_FALSE(readProgramPlace(pathChanged, read)) << "the path another version wrote";
    ProgramRecord loaded = record;
    initDefaultProgram(loaded);
    EXPECT_FALSE(readProgramPlace(loaded, read)) << "a program load of any version";
    ProgramRecord cleared = record;
    clearProgramPlace(cleared);
    EXPECT_FALSE(readProgramPlace(cleared, read));
    std::vector<unsigned char> damaged(programChunkBytes(record), programChunkBytes(record) + kProgramRecordSize);
    const float half = 0.5f;
    std::memcpy(damaged.data() + offsetof(ProgramRecord, reserved5124), &half, sizeof half);
    ProgramRecord fromDamaged = makeDefaultProgramRecord();
    loadProgramChunk(fromDamaged, damaged.data(), static_cast<std::int64_t>(damaged.size()));
    EXPECT_FALSE(readProgramPlace(fromDamaged, read)) << "a word that is no whole number";
}

// The slot a record names moves with its selection words. A version that knows none of the place words
// stores the sound into another slot: it moves the selection words and keeps the path (the two presets named
// alike) and the place words, which then name nothing. One that knows the place words but not their second
// check writes its place anew and leaves that check: neither names a preset by them. This version keeps its
// place readable over every selection word it stores; a record that keeps no second check (written by that
// earlier version) is read by the first one alone.
TEST(ProgramPlace, ARecordWhoseSelectionAnotherVersionMovedNamesNoPresetByItsWords) {
    ProgramRecord record = makeDefaultProgramRecord();
    setProgramPath(record, "Zeta/Keys/Lead");
    record.INSTRUMENT_MENU = 0.0f;
    storeProgramPlace(record, {0x1234, {4, 4, 4}, false});
    ProgramPlace read;
    ASSERT_TRUE(readProgramPlace(throughAChunk(record), read));

    ProgramRecord storedIntoTheSecond = record;
    storedIntoTheSecond.INSTRUMENT_MENU = 0.5f;
    EXPECT_FALSE(readProgramPlace(throughAChunk(storedIntoTheSecond), read)) << "moved by a version that knows none";

    ProgramRecord followed = record;
    storeSelectionWord(followed, followed.INSTRUMENT_MENU, 0.5f);
    ASSERT_TRUE(readProgramPlace(throughAChunk(followed), read)) << "moved by this version";
    EXPECT_EQ(read.presetToken, 0x1234u);

    // The version that knows the place words but not the second check writes its place with the first alone:
    // after a load, which zeroes the second check's words, the first one reads; over a record of this version,
    // whose second check it leaves, nothing does.
    const auto placedByTheEarlier = [](ProgramRecord written, const ProgramRecord& checkLeft) {
        storeProgramPlace(written, {0x5678, {4, 4, 4}, false});
        std::copy(std::begin(checkLeft.reserved5180), std::end(checkLeft.reserved5180),
                  std::begin(written.reserved5180));
        return written;
    };
    ASSERT_TRUE(readProgramPlace(throughAChunk(placedByTheEarlier(record, makeDefaultProgramRecord())), read))
        << "after a load";
    EXPECT_EQ(read.presetToken, 0x5678u);
    EXPECT_FALSE(readProgramPlace(throughAChunk(placedByTheEarlier(record, record)), read)) << "over this version's";
}

// What the preset held when the session took it travels with the place through a chunk and with every
// selection word this version stores; a program load of any version drops it, and so does a place written
// anew by a version that keeps none, or a voice block pasted over it from another record.
TEST(ProgramPlace, TheHeldSoundTravelsWithItsPlaceAndWithNothingElse) {
    ProgramRecord record = makeDefaultProgramRecord();
    setProgramPath(record, "Zeta/Keys/Lead");
    const ProgramPlace place{0x1234, {4, 4, 4}, false, 0x89abcdefu};
    storeProgramPlace(record, place);
    ProgramPlace read;
    ASSERT_TRUE(readProgramPlace(throughAChunk(record), read));
    EXPECT_EQ(read.heldSound, 0x89abcdefu);
    EXPECT_EQ(sanitiseProgramRecord(record), 0) << "words every reader keeps";

    ProgramRecord followed = record;
    storeSelectionWord(followed, followed.BANQUE_MENU, 0.25f);
    ASSERT_TRUE(readProgramPlace(throughAChunk(followed), read));
    EXPECT_EQ(read.heldSound, 0x89abcdefu) << "moved by this version";

    ProgramRecord loaded = record;
    initDefaultProgram(loaded);
    storeProgramPlace(loaded, {0x1234, {4, 4, 4}, false, 0});
    ASSERT_TRUE(readProgramPlace(loaded, read));
    EXPECT_EQ(read.heldSound, 0u) << "a program load";

    // A version that keeps no held sound writes the place of another preset and leaves the words.
    ProgramRecord placedAnew = record;
    setProgramPath(placedAnew, "Zeta/Keys/Soft");
    const auto keptSound = placedAnew.patches[0];
    storeProgramPlace(placedAnew, {0x5678, {4, 4, 4}, false, 0});
    placedAnew.patches[0] = keptSound;
    ASSERT_TRUE(readProgramPlace(placedAnew, read));
    EXPECT_EQ(read.heldSound, 0u) << "the place of another preset";

    ProgramRecord other = makeDefaultProgramRecord();
    setProgramPath(other, "Zeta/Keys/Soft");
    storeProgramPlace(other, {0x5678, {4, 4, 4}, false, 0x1111u});
    ProgramRecord pasted = record;
    pasted.patches[0] = other.patches[0];
    ASSERT_TRUE(readProgramPlace(pasted, read));
    EXPECT_EQ(read.heldSound, 0u) << "a voice block of another record";

    ProgramRecord cleared = record;
    clearProgramPlace(cleared);
    storeProgramPlace(cleared, {0x1234, {4, 4, 4}, false, 0});
    ASSERT_TRUE(readProgramPlace(cleared, read));
    EXPECT_EQ(read.heldSound, 0u);
}

// A record whose selection words another writer moved reads as such when asked, with its place; asked for a
// whole place, it reads as none.
TEST(ProgramPlace, ARecordWhoseSelectionAnotherWriterMovedSaysSo) {
    ProgramRecord record = makeDefaultProgramRecord();
    setProgramPath(record, "Zeta/Keys/Lead");
    storeProgramPlace(record, {0x1234, {4, 4, 4}, false, 0x42u});
    ProgramPlace read;
    PlaceSeal seal = PlaceSeal::selectionMoved;
    ASSERT_TRUE(readProgramPlace(record, read, seal));
    EXPECT_EQ(seal, PlaceSeal::whole);
    record.FICHIER_MENU = 0.5f;
    EXPECT_FALSE(readProgramPlace(record, read));
    ASSERT_TRUE(readProgramPlace(record, read, seal));
    EXPECT_EQ(seal, PlaceSeal::selectionMoved);
    EXPECT_EQ(read.presetToken, 0x1234u);
    EXPECT_EQ(read.heldSound, 0x42u);
}

}  // namespace
