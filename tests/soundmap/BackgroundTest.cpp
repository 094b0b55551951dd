// The map's background picture: pixels of known entries and the stretching of the channels.
#include "soundmap/PresetMapData.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace obel {
namespace {

// The channels are held as ints so that EXPECT_NEAR can compare them.
struct Rgb {
    int r, g, b;
};

Rgb pixelAt(const std::vector<std::uint8_t>& pixels, int x, int y) {
    // Rows run one after another with three bytes per pixel, so (x = 1, y = 2) starts at byte (2 *
    // kMapSize + 1) * 3.
    const std::size_t at = (static_cast<std::size_t>(y) * kMapSize + static_cast<std::size_t>(x)) * 3;
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

PresetMapEntry entryAt(float x, float y, int category) {
    PresetMapEntry entry;
    entry.x = x;
    entry.y = y;
    entry.category = category;
    return entry;
}

TEST(Background, PixelsOfKnownMaps) {
    const struct {
        const char* what;
        std::vector<PresetMapEntry> entries;
        std::vector<std::pair<std::pair<int, int>, Rgb>> pixels;
    } cases[] = {
        {"no entry", {}, {{{0, 0}, {40, 255, 40}}, {{1023, 1023}, {40, 255, 40}}, {{512, 300}, {40, 255, 40}}}},
        {"one pad at the centre",
         {entryAt(512, 512, 1)},
         {{{512, 512}, {61, 255, 61}}, {{0, 0}, {40, 41, 40}}, {{712, 512}, {43, 78, 43}}, {{512, 781}, {40, 41, 40}}}},
        {"a category outside the table draws as category 0",
         {entryAt(512, 512, 17)},
         {{{512, 512}, {252, 255, 252}}, {{0, 0}, {40, 42, 40}}}},
        {"an entry off the map", {entryAt(-5000, 9000, 3)}, {{{0, 0}, {40, 255, 40}}}},
    };
    // Each case renders from a fresh PresetMapData, so entries never carry over between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PresetMapData data;
        for (const PresetMapEntry& entry : c.entries) data.add(entry);
        const std::vector<std::uint8_t> pixels = data.renderBackgroundPixels();
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kMapSize * kMapSize * 3));
        // In every case the smallest channel value is 40, the floor of the stretch, and that
        // includes maps with entries.
        EXPECT_EQ(*std::min_element(pixels.begin(), pixels.end()), 40);
        for (const auto& [where, expected] : c.pixels) {
            const Rgb got = pixelAt(pixels, where.first, where.second);
            SCOPED_TRACE(std::to_string(where.first) + "," + std::to_string(where.second));
            // A tolerance of 1 lets each channel differ by one step of rounding.
            EXPECT_NEAR(got.r, expected.r, 1);
            EXPECT_NEAR(got.g, expected.g, 1);
            EXPECT_NEAR(got.b, expected.b, 1);
        }
    }
}

TEST(Background, StopBetweenEntriesGivesNoPicture) {
    PresetMapData data;
    // Five entries, each with its own category, lie along the diagonal 100 apart.
    for (int k = 0; k < 5; ++k) data.add(entryAt(100.0f * k, 100.0f * k, k));
    int asked = 0;
    // The stop check answers true on its third call, and the render then returns no pixels. A
    // count of three shows the check is made once before each entry, with the render stopping
    // before the third entry.
    EXPECT_TRUE(data.renderBackgroundPixels([&] { return ++asked > 2; }).empty());
    EXPECT_EQ(asked, 3) << "asked before each entry";
}

}  // namespace
}  // namespace obel
