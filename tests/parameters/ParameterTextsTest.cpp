// Value texts of parameter ids in their display formats.
#include "parameters/ParameterTexts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace obel;

namespace {

// One check: the id, the value stored into it, and other ids whose words its text depends on, such
// as a sync switch.
struct TextCase {
    ParameterId id;
    float value;
    std::vector<std::pair<ParameterId, float>> others;  // other words the text reads
    const char* expected;
};

std::string textOf(const TextCase& c) {
    ProgramRecord record = makeDefaultProgramRecord();
    // The others are stored first, so the id's own value wins if it also appears among them. Store
    // results are not checked.
    for (const auto& [id, value] : c.others) storeParameterValue(record, id, value);
    storeParameterValue(record, c.id, c.value);
    char text[1024];
    writeParameterText(record, c.id, text, sizeof text);
    return text;
}

}  // namespace

// Sync switches live in the extended block. With 1009 set, LFO speed 0 prints tempo fractions,
// from Tempo/8 at 0 through Tempo*1 at 0.45 to Tempo*9 at 1. Id 186 (patch 3, index 0) reads 1141
// = 1000 + 3*44 + 9, so patch 0's switch leaves it in Hz. Trailing spaces in the expected strings
// are part of the format.
TEST(ParameterTexts, PerVoiceFormats) {
    const TextCase cases[] = {
        {4, 0.5f, {}, "350.00 Hz"},
        {3, 0.0f, {}, "-200 dB"},
        {8, 1.0f, {}, "0.00 dB"},
        {1, 0.6f, {}, "0.5000 "},
        {5, 0.5f, {}, "1.7690 "},
        {12, 0.9f, {}, "5000.00 ms"},
        {0, 0.5f, {}, "2.50 Hz"},
        {0, 0.0f, {{1009, 1.0f}}, "Tempo/8"},
        {0, 0.45f, {{1009, 1.0f}}, "Tempo*1"},
        {0, 1.0f, {{1009, 1.0f}}, "Tempo*9"},
        {24, 0.0f, {{1019, 1.0f}}, "Tempo/8"},  // line II reads its own sync
        {24, 0.0f, {{1009, 1.0f}}, "0.01 Hz"},
        {186, 1.0f, {{1141, 1.0f}}, "Tempo*9"},  // patch 3 reads the sync of patch 3
        {186, 1.0f, {{1009, 1.0f}}, "50.00 Hz"},
        {17, 0.25f, {}, "0.2500 "},
        {21, 0.5f, {}, "30.00 dB "},
        {47, 0.5f, {}, "30.00 dB"},
        {48, 0.5f, {}, "-0.0227 cent"},
        {49, 0.75f, {}, "0.5000 "},
        {50, 1.0f, {}, "12 semitone"},
        {50, 0.5f, {}, "0 semitone"},
        {51, 0.0f, {}, "-12 semitone"},
        {52, 0.5f, {}, "0.0000 "},
        {61, 1.0f, {}, "1.0000 "},
        {1007, 0.0f, {}, "Rand"},
        {1007, 0.5f, {}, "Saw up"},
        {1017, 1.0f, {}, "Sine"},
        {1008, 0.5f, {}, "trigg"},
        {1018, 0.9f, {}, "free"},
        {1020, 0.0f, {}, "+ 2 octaves"},
        {1021, 0.7f, {}, "Default"},
        {1021, 0.9f, {}, "- 1 octave"},
        {1000, 1.0f, {}, ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(textOf(c), c.expected) << c.id << " at " << c.value;
}

// Chorus speed 517 at 1 prints 2.00 Hz or 20.00 Hz depending on 2042. Delay 519 with 2044 set runs
// from Tempo*8 at 0 to Tempo/9 at 1. Ids 548 and 700 print nothing.
TEST(ParameterTexts, GlobalFormats) {
    const TextCase cases[] = {
        {496, 1.0f, {}, "0.01 Hz"},
        {497, 0.0f, {}, "1.0000 "},
        {499, 0.25f, {}, "0.7500 "},
        {500, 0.0f, {}, "500.00 ms"},
        {503, 0.0f, {}, "3000.00 Hz"},
        {505, 0.0f, {}, "1.0000 "},
        {511, 0.0f, {}, "-1.0000 "},
        {515, 0.75f, {}, "0.00 dB"},
        {515, 0.0f, {}, "-200 dB"},
        {516, 1.0f, {}, "10000.00 ms"},
        {517, 1.0f, {{2042, 0.0f}}, "2.00 Hz"},
        {517, 1.0f, {{2042, 1.0f}}, "20.00 Hz"},
        {519, 0.5f, {{2044, 0.0f}}, "500.00 ms"},
        {519, 0.0f, {{2044, 1.0f}}, "Tempo*8"},
        {519, 1.0f, {{2044, 1.0f}}, "Tempo/9"},
        {522, 0.25f, {}, "0.75 L 0.25 R"},
        {530, 1.0f, {}, "0.0 dB"},
        {530, 0.0f, {}, "-200 dB"},
        {533, 45.0f / 63.0f, {}, "-16.74 dB"},
        {538, 0.0f, {}, "0.9700 "},
        {546, 0.5f, {}, "0.0000 "},
        {547, 0.3f, {}, "0.3000 "},
        {548, 0.3f, {}, ""},
        {700, 0.3f, {}, ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(textOf(c), c.expected) << c.id << " at " << c.value;
}

// The arpeggiator speed 2082 follows 2083. Id 2090 prints "OB Linear Mode" at 0 and two-digit
// semitones otherwise, so 1/12 gives "02". Ids 2000, 2060 and 2089 print nothing.
TEST(ParameterTexts, InstrumentFormats) {
    const TextCase cases[] = {
        {2040, 0.2f, {}, "Noise"},
        {2047, 0.5f, {}, "500.00 ms"},
        {2052, 0.5f, {}, "+0 semitones "},
        {2052, 1.0f, {}, "+36 semitones "},
        {2059, 0.0f, {}, "-36 semitones "},
        {2081, 0.1f, {}, "key match "},
        {2081, 0.5f, {}, "backward-forward "},
        {2081, 0.9f, {}, "increassing"},
        {2082, 0.0f, {{2083, 1.0f}}, "Tempo/9"},
        {2082, 1.0f, {{2083, 0.0f}}, "0.20 ms "},
        {2085, 0.0f, {}, "1 octave  "},
        {2085, 0.6f, {}, "3 octaves "},
        {2087, 1.0f, {}, "4 Repeat "},
        {2090, 0.0f, {}, "OB Linear Mode "},
        {2090, 0.5f, {}, "12 semitone"},
        {2090, 1.0f / 12.0f, {}, "02 semitone"},
        {2097, 0.5f, {}, "0.5000 %"},
        {2105, 0.5f, {}, "0.9993"},
        {2000, 3.0f, {}, ""},
        {2060, 1.0f, {}, ""},
        {2089, 1.0f, {}, ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(textOf(c), c.expected) << c.id << " at " << c.value;
}

TEST(ParameterTexts, EveryTextStaysInsideSmallAndLargeBuffers) {
    // The record is not reset between ids, so a text may read words stored for earlier ids, and
    // unaddressable ids are stored without effect.
    ProgramRecord record = makeDefaultProgramRecord();
    const ParameterId ranges[][2] = {{-2, 560}, {990, 1360}, {1990, 2120}};
    const float values[] = {0.0f, 0.37f, 1.0f, -4.0f, 1e30f};
    for (float value : values)
        for (const auto& range : ranges)
            for (ParameterId id = range[0]; id <= range[1]; ++id) {
                storeParameterValue(record, id, value);
                char text[16];
                std::memset(text, '#', sizeof text);
                // Size 9 must be terminated within 9 bytes with the guard bytes intact.
                writeParameterText(record, id, text, 9);
                ASSERT_NE(std::memchr(text, '\0', 9), nullptr) << id;
                for (std::size_t guard = 9; guard < sizeof text; ++guard) ASSERT_EQ(text[guard], '#') << id;
                char wide[1024];
                writeParameterText(record, id, wide, sizeof wide);
                ASSERT_LT(std::strlen(wide), sizeof wide) << id;
                // -4 and 1e30 lie outside 0..1 and are bounded only by the wide buffer, while
                // values in 0..1 must stay under 32 characters.
                if (value >= 0.0f && value <= 1.0f) {
                    ASSERT_LT(std::strlen(wide), 32u) << id;
                }
            }
}
