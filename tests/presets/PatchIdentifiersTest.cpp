// Patch identifiers: ids, record words, modulation names and the word codec.
#include "parameters/ParameterIds.h"
#include "presets/ParamWordCodec.h"
#include "parameters/PatchIdentifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace obel {
namespace {

// Same adapter as in the patch file tests: it forwards to parameterWord.
float* lookupWord(ProgramRecord& record, int id) { return parameterWord(record, id); }

class PatchIdentifiersTest : public ::testing::Test {
protected:
    // record and listenFrequency are declared before identifiers, so both exist when identifiers
    // is built from them.
    ProgramRecord record = makeDefaultProgramRecord();
    int listenFrequency = 0;
    PatchIdentifiers identifiers{record, listenFrequency, lookupWord};
};

TEST_F(PatchIdentifiersTest, EveryIdentifierParsesToItsIdAndAddressesItsWord) {
    struct Group {
        IdentifierGroup group;
        int voice;
        int base;
        int stride;
    };
    // The expected id is base + stride × voice + index, for example per-voice voice 3 with index 5
    // gives 62 × 3 + 5 = 191; voice -1 counts as 0 through std::max.
    const Group groups[] = {{IdentifierGroup::global, -1, 496, 0},
                            {IdentifierGroup::instrument, -1, 2000, 0},
                            {IdentifierGroup::perVoice, 3, 0, 62},
                            {IdentifierGroup::extended, 5, 1000, 44}};
    for (const auto& g : groups)
        for (int index = 0; index < identifierGroupSize(g.group); ++index) {
            const auto name = identifierAt(g.group, index);
            // A group may hold empty names, which have no identifier to test.
            if (name.empty()) continue;
            const int expectedId = g.base + g.stride * std::max(g.voice, 0) + index;
            int id = -7;
            identifiers.parseIdentifier(name.c_str(), id, g.voice);
            EXPECT_EQ(id, expectedId) << name;
            if (expectedId == 2060 || (expectedId >= 2093 && expectedId <= 2095))
                continue;  // held outside the record, or never taken from a file
            // 0.125 + index is exact in a float, so the value read back can be compared with ==.
            identifiers.setValueByIdentifier(name.c_str(), 0.125f + index, g.voice);
            EXPECT_EQ(readParameterValue(record, expectedId), 0.125f + index) << name;
        }
}

TEST_F(PatchIdentifiersTest, ParseAndSetFollowTheVocabularyRules) {
    int id = -7;
    EXPECT_EQ(identifiers.parseIdentifier("NUM_PATCH_VOIE3", id, -1), 2);
    EXPECT_EQ(id, 2002);
    // 130 = 62 × 2 + 6, which is word 6 of voice 2's block.
    EXPECT_EQ(identifiers.parseIdentifier("CUTOFF_LOW1", id, 2), -1);
    EXPECT_EQ(id, 130);
    // 1081 = 1000 + 44 × 1 + 37, in the extended block of voice 1, while the AMOUNT of the same
    // slot gives 120 = 62 + 58 in the per-voice block.
    identifiers.parseIdentifier("MODULATION07_INPUT", id, 1);
    EXPECT_EQ(id, 1081);
    identifiers.parseIdentifier("MODULATION07_AMOUNT", id, 1);
    EXPECT_EQ(id, 120);
    identifiers.parseIdentifier("MODULATION_WHEEL_CONTROL", id, -1);
    EXPECT_EQ(id, 547);
    id = -7;
    // An unknown name returns -1 and leaves id as it was.
    EXPECT_EQ(identifiers.parseIdentifier("NOT_A_NAME", id, 0), -1);
    EXPECT_EQ(id, -7);

    // Slot 15 has no id but is stored: byte 1704 + 328 + 12 x 14 + 8.
    identifiers.setValueByIdentifier("MODULATION15_AMOUNT", 0.25f, 3);
    float stored = 0.0f;
    // 2208 is the sum above: 1704 + 328 + 168 + 8.
    std::memcpy(&stored, reinterpret_cast<const unsigned char*>(&record) + 2208, 4);
    EXPECT_EQ(stored, 0.25f);

    const ProgramRecord before = record;
    identifiers.setValueByIdentifier("OSC1_WIDTH", 0.9f, -1);
    identifiers.setValueByIdentifier("VIB_RATE", 0.9f, 0);
    identifiers.setValueByIdentifier("MODULATION7_AMOUNT", 0.9f, 0);  // one-digit slot number
    identifiers.setValueByIdentifier("MODULATION21_AMOUNT", 0.9f, 0);
    identifiers.setValueByIdentifier("FICHIER_MENU", 0.9f, -1);
    identifiers.setValueByIdentifier("CUTOFF_LOW1", 0.9f, 8);
    // None of the six calls above may change a single byte of the record.
    EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0);

    // 3.7 is truncated to 3, and a non-finite value leaves the frequency as it was.
    identifiers.setValueByIdentifier("PARAM_FREQ_ECOUT", 3.7f, -1);
    EXPECT_EQ(listenFrequency, 3);
    identifiers.setValueByIdentifier("PARAM_FREQ_ECOUT", std::numeric_limits<float>::infinity(), -1);
    EXPECT_EQ(listenFrequency, 3);

    std::string identifier = "unchanged";
    float value = -1.0f;
    EXPECT_FALSE(identifiers.getIdentifierAndValue(identifier, value, 60, -1, false));
    // The int frequency comes back as a float, 3.0.
    EXPECT_EQ(identifier, "PARAM_FREQ_ECOUT");
    EXPECT_EQ(value, 3.0f);
    identifiers.getIdentifierAndValue(identifier, value, 93, -1, false);
    EXPECT_EQ(identifier, "");
    identifier = "unchanged";
    // With the last argument true, id 50 leaves identifier as it was.
    identifiers.getIdentifierAndValue(identifier, value, 50, -1, true);
    EXPECT_EQ(identifier, "unchanged");
    EXPECT_TRUE(identifiers.getIdentifierAndValue(identifier, value, 7, -1, false));

    EXPECT_FALSE(isPackedVoiceParameter(519));
    EXPECT_TRUE(isPackedVoiceParameter(485));
    EXPECT_FALSE(isPackedVoiceParameter(52));
}

TEST(ParamWordCodecTest, EveryBitPatternComesBackAndForeignIntegersAreRefused) {
    const auto& codec = ParamWordCodec::instance();
    const float values[] = {0.0f, -0.0f, 0.25f, 1.0f / 3.0f, 1e-42f, std::numeric_limits<float>::max(), -7.5f};
    // Each value goes through encode and decode, and each of the four integers must lie in 0 to
    // 32767; the decoded bits must be identical, -0.0 and the denormal 1e-42 included.
    for (const float value : values) {
        std::array<int, 4> integers{};
        codec.encode(value, integers);
        for (const int integer : integers) {
            EXPECT_GE(integer, 0);
            EXPECT_LT(integer, 32768);
        }
        float decoded = 99.0f;
        ASSERT_TRUE(codec.decode(integers, decoded));
        EXPECT_EQ(std::memcmp(&decoded, &value, 4), 0) << value;
    }
    float untouched = 5.0f;
    // Refused integers return false and leave the output float as it was.
    EXPECT_FALSE(codec.decode({0, 0, 0, 0}, untouched));
    EXPECT_FALSE(codec.decode({101, 257, 389, 503 + 17 * 256}, untouched));
    EXPECT_EQ(untouched, 5.0f);
}

}  // namespace
}  // namespace obel
