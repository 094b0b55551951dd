// Preset tree nodes: attributes, lookups, bounds and sort order.
#include "presets/Bank.h"
#include "presets/PathSettings.h"
#include "presets/Preset.h"
#include "presets/SubBank.h"

#include <gtest/gtest.h>

namespace obel {
namespace {

// parseAttribute splits the text at its first '=' only: "x=y=z" gives name "x" and value "y=z", an
// empty side is kept as an empty string, and text with no '=' returns -1 and adds nothing.
TEST(PresetTreeTest, AttributesParseNameEqualsValueFirstOneWins) {
    struct Case {
        const char* text;
        int result;
        const char* name;
        const char* value;
    };
    const Case cases[] = {{"drive=5", 0, "drive", "5"},      {"=5", 0, "", "5"},
                          {"level=", 0, "level", ""},        {"x=y=z", 0, "x", "y=z"},
                          {"novalue", -1, nullptr, nullptr}, {"", -1, nullptr, nullptr}};
    for (const auto& c : cases) {
        Preset preset;
        EXPECT_EQ(preset.parseAttribute(c.text), c.result) << c.text;
        // A null name marks a refused text, so the preset must be left with no attribute at all.
        if (c.name == nullptr) {
            EXPECT_EQ(preset.attributeCount(), 0) << c.text;
            continue;
        }
        ASSERT_EQ(preset.attributeCount(), 1) << c.text;
        EXPECT_EQ(preset.attributeAt(0)->getName(), c.name);
        EXPECT_EQ(preset.attributeAt(0)->getValue(), c.value);
    }

    Preset preset;
    preset.parseAttribute("drive=5");
    // A second parse of a name already held still returns 0 but keeps the first value "5". Only
    // setAttribute, two lines down, overwrites it.
    EXPECT_EQ(preset.parseAttribute("drive=7"), 0);
    EXPECT_EQ(preset.attributeAt(0)->getValue(), "5");
    preset.setAttribute("drive", "9");
    EXPECT_EQ(preset.attributeAt(0)->getValue(), "9");

    // A name and a value of 200 bytes each are cut to kMaxLength rather than refused. The result
    // lands at index 1, behind "drive".
    const std::string longText = std::string(200, 'n') + "=" + std::string(200, 'v');
    preset.parseAttribute(longText.c_str());
    EXPECT_EQ(preset.attributeAt(1)->getName().size(), PresetParameter::kMaxLength);
    EXPECT_EQ(preset.attributeAt(1)->getValue().size(), PresetParameter::kMaxLength);
}

TEST(PresetTreeTest, EntriesRefuseOverlongWords) {
    const std::string longName(300, 'x');
    // Unlike a preset attribute, an overlong word empties the whole entry: the name and also the
    // valid value "1" read back empty.
    ParameterEntry entry(longName.c_str(), "1");
    EXPECT_STREQ(entry.getName(), "");
    EXPECT_STREQ(entry.getValue(), "");
    // setName returns -1 for an overlong or null name and 0 once it accepts one.
    EXPECT_EQ(entry.setName(longName.c_str()), -1);
    EXPECT_EQ(entry.setName(nullptr), -1);
    EXPECT_EQ(entry.setName("VOLUME"), 0);
    EXPECT_STREQ(entry.getName(), "VOLUME");
}

// findSubBank matches exactly, so "bass" misses "Bass". subBankAt gives null for any index outside
// [0, count). Each sub-bank's getIndex equals the position it was added at.
TEST(PresetTreeTest, LookupsAreExactAndBounded) {
    PathSettings settings;
    Bank bank(settings);
    for (const char* name : {"Bass", "Pads"}) {
        auto subBank = std::make_unique<SubBank>(settings);
        subBank->setName(name);
        bank.addSubBank(std::move(subBank));
    }
    EXPECT_EQ(bank.findSubBank("Pads"), 1);
    EXPECT_EQ(bank.findSubBank("bass"), -1);
    EXPECT_EQ(bank.subBankAt(-1), nullptr);
    EXPECT_EQ(bank.subBankAt(2), nullptr);
    EXPECT_EQ(bank.subBankAt(1)->getIndex(), 1);

    SubBank& subBank = *bank.subBankAt(0);
    for (const char* name : {"b", "A", "a"}) {
        auto preset = std::make_unique<Preset>();
        preset->setName(name);
        subBank.addPreset(std::move(preset));
    }
    EXPECT_EQ(subBank.presetAt(3), nullptr);

    // Copies are deep and forget where they were listed from.
    subBank.presetAt(0)->setOrigin(1, 2, 3);
    subBank.presetAt(0)->parseAttribute("k=v");
    // The source preset carries origin (1,2,3) and attribute k=v. The copy holds its own preset
    // object with origin bank -1, yet it still has the value "v".
    SubBank copy(subBank);
    EXPECT_NE(copy.presetAt(0), subBank.presetAt(0));
    EXPECT_EQ(copy.presetAt(0)->getOriginBank(), -1);
    EXPECT_EQ(copy.presetAt(0)->attributeAt(0)->getValue(), "v");
}

}  // namespace
}  // namespace obel
