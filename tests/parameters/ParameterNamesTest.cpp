// Short names and display names of parameter ids, and the bounds of the buffers they go into.
#include "parameters/ParameterNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

using namespace obel;

namespace {

std::string shortName(ParameterId id) {
    char text[64];
    // Prefills with '#' so bytes writeShortName leaves untouched are recognisable.
    std::memset(text, '#', sizeof text);
    writeShortName(id, text, sizeof text);
    return text;
}

std::string displayName(ParameterId id, const ProgramRecord& record) {
    char text[kNameTextBufferSize];
    writeDisplayName(record, id, text, sizeof text);
    return text;
}

}  // namespace

// Voice names carry the patch as a prefix, so 0 and 62 differ only in "s1" and "s2". Global ids
// get their own names, while ids past 548, extended and instrument ids get "def", and -1 yields
// only the prefix "s1".
TEST(ShortNames, SpotValues) {
    const std::pair<ParameterId, const char*> cases[] = {
        {0, "s1lf1Sp"},  {62, "s2lf1Sp"}, {495, "s8M10Am"}, {19, "s1Lev1"}, {61, "s1M10Am"}, {108, "s2AfBr2"},
        {496, "subfrq"}, {521, "drydel"}, {522, "panv1"},   {545, "Tunv8"}, {546, "Bend"},   {547, "Mod"},
        {548, "exp"},    {549, "def"},    {1000, "def"},    {2000, "def"},  {-1, "s1"},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(shortName(id), name) << id;
}

TEST(ShortNames, EveryHostNameFitsEightBytesAndIsUnique) {
    std::set<std::string> seen;
    for (ParameterId id = 0; id < kHostParameterCount; ++id) {
        char text[kShortNameCapacity + 4];
        std::memset(text, '#', sizeof text);
        // Writes with exactly the capacity into a buffer four bytes larger, so the '#' guard bytes
        // reveal any write past the size. Every host name must end within it, be non-empty and be
        // distinct.
        writeShortName(id, text, kShortNameCapacity);
        ASSERT_NE(std::memchr(text, '\0', kShortNameCapacity), nullptr) << id;
        for (std::size_t guard = kShortNameCapacity; guard < sizeof text; ++guard) ASSERT_EQ(text[guard], '#') << id;
        ASSERT_GT(std::strlen(text), 0u) << id;
        ASSERT_TRUE(seen.insert(text).second) << "duplicate short name " << text << " at " << id;
        // A host that offers more room still gets the same seven characters at most.
        ASSERT_EQ(shortName(id), text) << id;
    }
}

TEST(ShortNames, TinyOrMissingBuffersAreSafe) {
    char text[4] = {'#', '#', '#', '#'};
    // Size 3 keeps two characters of "s1lf1Sp" plus the terminator and leaves the fourth byte
    // alone.
    writeShortName(0, text, 3);
    EXPECT_STREQ(text, "s1");
    EXPECT_EQ(text[3], '#');
    // Size 0 writes nothing, so the earlier "s1" survives, and a null buffer must not be written.
    writeShortName(0, text, 0);
    EXPECT_STREQ(text, "s1");
    writeShortName(0, nullptr, 8);
}

// Display names follow the index, not the patch: 123 (patch 1, index 61) names like 61, and 1044
// like extended index 0. Ids with no display name, negatives included, come back empty.
TEST(DisplayNames, SpotValues) {
    const ProgramRecord record = makeDefaultProgramRecord();
    const std::pair<ParameterId, const char*> cases[] = {
        {0, "Lfo1 Speed"},
        {4, "HighPass1 CutOff"},
        {20, "Initial Brilliance1"},
        {47, "After Level2"},
        {48, "Detune Osc1 Osc2"},
        {52, "Amount Mod0"},
        {61, "Amount Mod9"},
        {123, "Amount Mod9"},  // voice 2, index 61
        {496, "Sub Speed"},
        {507, "Initial Pitch"},
        {520, "Delay FeedBack"},
        {522, "Voice1 Panorama"},
        {537, "Voice8 Level"},
        {545, "Voice8 Detune"},
        {546, ""},
        {547, "Modulation Wheel"},
        {548, ""},
        {700, ""},
        {1044, "Osc1 Saw Tri"},  // voice 2, extended index 0
        {1002, ""},
        {1066, "Lfo Link"},
        {1067, "Osc Synchro"},
        {1024, ""},
        {2000, ""},
        {2015, ""},
        {2016, "Voice 1 Portamento On"},
        {2031, "Voice 8 Ring Modulation On"},
        {2039, "Voice 8 Effects On"},
        {2046, "Pedal Port. On"},
        {2052, "Voice1 Transpose"},
        {2060, ""},
        {2085, "Arpeggiator Octave "},
        {2091, "PitchBend Enabled"},
        {2097, "Voice1 Tune"},
        {2105, "ObelV General Tune"},
        {2106, ""},
        {-3, ""},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(displayName(id, record), name) << id;
}

TEST(DisplayNames, ChorusNamesFollowTheTremoloSwitch) {
    ProgramRecord record = makeDefaultProgramRecord();
    // The display name reads TYPE_CHORUS from the record, so 517 and 518 switch between chorus and
    // tremolo wording.
    record.TYPE_CHORUS = 0.0f;
    EXPECT_EQ(displayName(517, record), "Chorus Speed");
    EXPECT_EQ(displayName(518, record), "Chorus Depth");
    record.TYPE_CHORUS = 1.0f;
    EXPECT_EQ(displayName(517, record), "Tremolo Speed");
    EXPECT_EQ(displayName(518, record), "Tremolo Depth");
}

TEST(DisplayNames, BoundedCopyTruncatesAndTerminates) {
    const ProgramRecord record = makeDefaultProgramRecord();
    char text[8];
    std::memset(text, '#', sizeof text);
    // Size 6 gives five characters plus a terminator and leaves byte 6 as '#'. A null buffer or
    // zero size leaves the text as it was.
    writeDisplayName(record, 512, text, 6);
    EXPECT_STREQ(text, "Keybo");
    EXPECT_EQ(text[6], '#');
    writeDisplayName(record, 512, nullptr, 6);
    writeDisplayName(record, 512, text, 0);
    EXPECT_STREQ(text, "Keybo");
}
