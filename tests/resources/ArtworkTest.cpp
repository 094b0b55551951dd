// The embedded artwork: every bitmap the editor asks for, at the size and frame count its widgets
// cut it by, keyed as they draw it; knob pointers measured in the frames; keyboard segments that
// paint only their own keys; the fonts.
#include "resources/BitmapResources.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using Corvane::Resources::Bitmap;
using Corvane::Resources::findBitmap;

namespace {

// Key colours as 24-bit RGB, the form rgbOf gives and Bitmap::keyColour holds; kNone is -1, which
// no rgbOf value (0 to 0xffffff) can equal, so a bitmap without a key never matches a pixel.
constexpr int kMagenta = 0xff00ff;
constexpr int kGreen = 0x00ff00;
constexpr int kNone = -1;

// One bitmap as the editor cuts it: frames of frameWidth by frameHeight stacked top to bottom, so
// the decoded image must be frameHeight times frames tall, with key as the colour left undrawn.
struct Expected {
    int id;
    int frameWidth;
    int frameHeight;
    int frames;
    int key;
};

// Both ends are included: 310 to 317 adds eight entries, each with the same size, frame count and
// key.
void addRange(std::vector<Expected>& out, int first, int last, int w, int h, int frames, int key) {
    for (int id = first; id <= last; ++id) out.push_back({id, w, h, frames, key});
}

// What the widgets of the editor cut each bitmap into, and how they draw it.
std::vector<Expected> expectedBitmaps() {
    // The list need not be in id order; the first test checks that no id appears twice and that
    // the embedded table holds exactly as many bitmaps.
    std::vector<Expected> e = {
        {1001, 1008, 608, 1, kNone},   {1003, 1008, 608, 1, kNone},    {1004, 1008, 329, 1, kNone},
        {1005, 63, 63, 12, kMagenta},  {1006, 272, 178, 7, kMagenta},  {1007, 254, 30, 1, kNone},
        {2000, 621, 399, 1, kMagenta}, {300, 26, 26, 64, kMagenta},    {301, 26, 26, 64, kMagenta},
        {302, 22, 22, 64, kMagenta},   {357, 17, 37, 2, kMagenta},     {358, 17, 37, 2, kMagenta},
        {350, 18, 18, 2, kMagenta},    {351, 18, 18, 2, kMagenta},     {362, 19, 19, 2, kMagenta},
        {363, 19, 19, 2, kMagenta},    {359, 17, 37, 3, kMagenta},     {360, 17, 37, 3, kMagenta},
        {364, 17, 18, 5, kMagenta},    {365, 17, 18, 5, kMagenta},     {366, 18, 18, 2, kMagenta},
        {367, 18, 18, 2, kMagenta},    {503, 23, 9, 2, kMagenta},      {504, 23, 9, 2, kMagenta},
        {505, 19, 9, 2, kMagenta},     {506, 42, 17, 2, kMagenta},     {353, 26, 58, 2, kMagenta},
        {354, 26, 58, 2, kMagenta},    {356, 26, 58, 2, kMagenta},     {355, 22, 58, 2, kMagenta},
        {370, 22, 58, 2, kMagenta},    {507, 19, 9, 2, kMagenta},      {349, 69, 27, 3, kMagenta},
        {368, 17, 37, 2, kMagenta},    {369, 17, 37, 2, kMagenta},     {181, 21, 18, 2, kMagenta},
        {195, 21, 21, 2, kMagenta},    {380, 37, 22, 2, kMagenta},     {381, 13, 11, 2, kMagenta},
        {5000, 20, 127, 8, kMagenta},  {5001, 20, 127, 8, kMagenta},   {5002, 20, 127, 8, kMagenta},
        {5003, 28, 127, 8, kMagenta},  {5004, 24, 127, 8, kMagenta},   {5005, 20, 127, 8, kMagenta},
        {5006, 28, 127, 8, kMagenta},  {5007, 26, 127, 8, kMagenta},   {5008, 24, 127, 8, kMagenta},
        {198, 13, 14, 1, kGreen},      {129, 31, 22, 2, kNone},        {130, 31, 22, 1, kNone},
        {131, 31, 22, 1, kNone},       {132, 7, 17, 1, kNone},         {133, 7, 17, 1, kNone},
        {134, 99, 17, 1, kNone},       {135, 7, 17, 1, kNone},         {136, 7, 17, 1, kNone},
        {137, 7, 17, 1, kNone},        {138, 7, 17, 1, kNone},         {139, 29, 22, 2, kNone},
        {140, 29, 22, 1, kNone},       {141, 29, 22, 1, kNone},        {142, 37, 22, 2, kNone},
        {143, 37, 22, 2, kNone},       {144, 37, 22, 2, kNone},        {145, 37, 22, 2, kNone},
        {146, 15, 7, 2, kNone},        {147, 15, 9, 2, kNone},         {148, 10, 10, 2, kNone},
        {149, 24, 11, 2, kNone},       {150, 37, 22, 2, kNone},        {99100, 12, 24, 1, kNone},
        {99101, 12, 24, 1, kNone},     {99102, 34, 24, 2, kNone},      {99000, 11, 7, 1, kMagenta},
        {99001, 22, 61, 1, kNone},     {99002, 64, 20, 2, kMagenta},   {99003, 13, 13, 2, kMagenta},
        {99004, 13, 13, 2, kMagenta},  {99005, 280, 114, 1, kMagenta}, {99006, 91, 21, 1, kNone},
    };
    // Each knob strip comes with its shadow at the next id, so these five ids add ten entries; 224
    // and 225 are not among them.
    for (int id : {220, 222, 226, 228, 230}) {
        e.push_back({id, 21, 30, 64, kMagenta});
        e.push_back({id + 1, 21, 30, 64, kMagenta});  // shadow
    }
    addRange(e, 310, 317, 24, 24, 64, kNone);
    addRange(e, 200, 211, 20, 15, 1, kMagenta);
    addRange(e, 170, 180, 18, 18, 2, kMagenta);
    addRange(e, 184, 194, 18, 21, 2, kMagenta);
    return e;
}

// Decodes the embedded PNG bytes; an undecodable one gives an invalid image, which the first test
// asserts against.
juce::Image decode(const Bitmap& b) { return juce::ImageFileFormat::loadFrom(b.png, b.pngSize); }

// Alpha is dropped, so a transparent pixel still counts as the key when its colour channels are
// magenta.
int rgbOf(const juce::Image& img, int x, int y) {
    const juce::Colour c = img.getPixelAt(x, y);
    return (c.getRed() << 16) | (c.getGreen() << 8) | c.getBlue();
}

// OBEL_SOURCE_DIR must be defined by the build; the manifest and the layout are read from the
// source tree at run time.
std::string sourcePath(const std::string& relative) { return std::string(OBEL_SOURCE_DIR) + "/" + relative; }

}  // namespace

TEST(EmbeddedArtwork, EveryBitmapIsEmbeddedAtItsSizeFrameCountAndKey) {
    const auto expected = expectedBitmaps();
    std::set<int> ids;
    for (const Expected& e : expected) {
        SCOPED_TRACE("bitmap " + std::to_string(e.id));
        // An ASSERT inside the loop ends the whole test at the first bitmap that fails, not just
        // that iteration.
        ASSERT_TRUE(ids.insert(e.id).second) << "listed twice";
        const Bitmap* b = findBitmap(e.id);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->id, e.id);
        EXPECT_EQ(b->frameWidth, e.frameWidth);
        EXPECT_EQ(b->frameHeight, e.frameHeight);
        EXPECT_EQ(b->frameCount, e.frames);
        EXPECT_EQ(b->keyColour, e.key);
        const juce::Image img = decode(*b);
        ASSERT_TRUE(img.isValid());
        EXPECT_EQ(img.getWidth(), e.frameWidth);
        // For bitmap 300, 26 by 26 pixels with 64 frames, the image must be 26 wide and 1664 tall.
        EXPECT_EQ(img.getHeight(), e.frameHeight * e.frames);
    }
    std::size_t count = 0;
    const Bitmap* all = Corvane::Resources::allBitmaps(count);
    // Every listed id is found and none repeats, so equal counts mean the table holds nothing
    // beyond this list.
    EXPECT_EQ(count, expected.size()) << "the table holds bitmaps nobody asks for, or misses some";
    // Strictly ascending ids also rule out duplicates inside the table itself.
    for (std::size_t i = 1; i < count; ++i) EXPECT_LT(all[i - 1].id, all[i].id) << "the lookup needs ascending ids";
    // Ids just outside the table and inside its gaps: 0 lies below the lowest, 99007 one past the
    // highest, 4999 just below the keyboard segments.
    EXPECT_EQ(findBitmap(0), nullptr);
    EXPECT_EQ(findBitmap(99007), nullptr);
    EXPECT_EQ(findBitmap(4999), nullptr);
}

TEST(EmbeddedArtwork, ManifestMatchesTheEmbeddedTable) {
    std::ifstream in(sourcePath("resources/bitmaps/manifest.csv"));
    ASSERT_TRUE(in.good());
    std::string line;
    std::size_t rows = 0;
    bool sawHeader = false;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with '#' are skipped anywhere, even before the header.
        if (line.empty() || line[0] == '#') continue;
        if (!sawHeader) {
            // The first remaining line is taken as the header whatever it holds, and only checked
            // against the expected columns.
            EXPECT_EQ(line, "id,frame_width,frame_height,frames,key");
            sawHeader = true;
            continue;
        }
        // Fields are split on commas with no quoting; a row with fewer than five fields leaves the
        // rest empty.
        std::stringstream fields(line);
        std::string id, w, h, n, key;
        std::getline(fields, id, ',');
        std::getline(fields, w, ',');
        std::getline(fields, h, ',');
        std::getline(fields, n, ',');
        std::getline(fields, key, ',');
        SCOPED_TRACE(line);
        const Bitmap* b = findBitmap(std::stoi(id));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->frameWidth, std::stoi(w));
        EXPECT_EQ(b->frameHeight, std::stoi(h));
        EXPECT_EQ(b->frameCount, std::stoi(n));
        // The manifest names its keys in words; any word other than these three fails the row.
        const std::map<std::string, int> keys = {{"magenta", kMagenta}, {"green", kGreen}, {"none", kNone}};
        ASSERT_EQ(keys.count(key), 1u);
        EXPECT_EQ(b->keyColour, keys.at(key));
        ++rows;
    }
    std::size_t count = 0;
    Corvane::Resources::allBitmaps(count);
    // Together with each row being found, equal counts tie the manifest row for row to the table.
    EXPECT_EQ(rows, count);
}

// Keyed pictures leave their key where nothing is drawn; opaque ones never show it.
TEST(EmbeddedArtwork, KeyColoursAppearOnlyWhereTheDrawsHonourThem) {
    struct Case {
        int id;
        bool cornersKeyed;
    };
    const Case cases[] = {{300, true}, {301, true},  {220, true}, {221, true},  {230, true},
                          {364, true}, {1005, true}, {198, true}, {2000, true}, {99005, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("bitmap " + std::to_string(c.id));
        const Bitmap* b = findBitmap(c.id);
        ASSERT_NE(b, nullptr);
        const juce::Image img = decode(*b);
        // Checks the top-left and bottom-right pixel of every frame, where a knob or button draws
        // nothing, so both must hold the key.
        for (int f = 0; f < b->frameCount; ++f) {
            const int y0 = f * b->frameHeight;
            EXPECT_EQ(rgbOf(img, 0, y0), b->keyColour) << "frame " << f;
            EXPECT_EQ(rgbOf(img, b->frameWidth - 1, y0 + b->frameHeight - 1), b->keyColour) << "frame " << f;
        }
    }
    // Drawn opaque (or blended): a magenta pixel would show as magenta.
    for (int id : {1001, 1003, 1004, 1007, 310, 317, 134, 129, 99001, 99006}) {
        SCOPED_TRACE("bitmap " + std::to_string(id));
        const juce::Image img = decode(*findBitmap(id));
        int keyed = 0;
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x) keyed += rgbOf(img, x, y) == kMagenta;
        EXPECT_EQ(keyed, 0);
    }
}

namespace {

// Angle of a frame's pointer, clockwise from straight down (0 down, 90 left, 180 up, 270 right), from
// the centroid of its near-white pixels around the knob centre, weighted by how white they are so that
// the anti-aliased edges give the angle below a pixel's step.
double pointerAngleDegrees(const juce::Image& img, int frameY, int w, int h) {
    // Sums of whiteness-weighted pixel centres; n counts only strongly white pixels.
    double sx = 0, sy = 0, sw = 0;
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const juce::Colour c = img.getPixelAt(x, frameY + y);
            // Only pixels whose every channel is above 175 count; (230, 240, 250) gives a weight
            // of 55.
            const int whiteness = std::min({c.getRed(), c.getGreen(), c.getBlue()}) - 175;
            if (whiteness > 0) {
                sx += (x + 0.5) * whiteness;
                sy += (y + 0.5) * whiteness;
                sw += whiteness;
                // A weight above 50 means every channel is above 225; fewer than three such pixels
                // and the frame is taken as showing no pointer.
                n += whiteness > 50;
            }
        }
    if (n < 3) return std::nan("");
    // Offsets from the frame centre, with y growing downwards as in the image.
    const double dx = sx / sw - w / 2.0;
    const double dy = sy / sw - h / 2.0;
    // atan2(-dx, dy) makes straight down 0; a pointer to the left (dx < 0, dy = 0) gives 90, up
    // gives 180, and right gives -90, moved to 270 below.
    double t = std::atan2(-dx, dy) * 180.0 / M_PI;
    return t < 0 ? t + 360.0 : t;
}

}  // namespace

TEST(EmbeddedArtwork, KnobPointersSweepFromSevenToFiveOClockAfterTheDescriptorsReversal) {
    // Strips that reversed descriptors show (and the inverted knobs that share them) run from
    // 5 o'clock down to 7 o'clock, so that value 0 shows 7 o'clock through the reversal.
    struct Case {
        int id;
        bool reversed;
    };
    std::vector<Case> cases = {{300, false}, {301, false}, {302, false}, {220, true},
                               {222, true},  {226, true},  {228, true},  {230, true}};
    for (int id = 310; id <= 317; ++id) cases.push_back({id, true});
    // Seven o'clock lies 30 degrees clockwise from straight down, five o'clock 330, so a plain
    // knob sweeps 300 degrees through straight up.
    constexpr double kSeven = 30.0, kFive = 330.0, kTolerance = 6.0;
    for (const Case& c : cases) {
        SCOPED_TRACE("bitmap " + std::to_string(c.id));
        const Bitmap* b = findBitmap(c.id);
        ASSERT_NE(b, nullptr);
        const juce::Image img = decode(*b);
        std::vector<double> angles;
        for (int f = 0; f < b->frameCount; ++f) {
            const double a = pointerAngleDegrees(img, f * b->frameHeight, b->frameWidth, b->frameHeight);
            ASSERT_FALSE(std::isnan(a)) << "frame " << f << " shows no pointer";
            angles.push_back(a);
        }
        // Plain strips start at 7 and end at 5 o'clock; reversed ones run the other way.
        EXPECT_NEAR(angles.front(), c.reversed ? kFive : kSeven, kTolerance);
        EXPECT_NEAR(angles.back(), c.reversed ? kSeven : kFive, kTolerance);
        for (std::size_t f = 1; f < angles.size(); ++f) {
            // The step is taken along the strip's direction, so each frame must move forwards by
            // under 12 degrees; 64 frames over 300 degrees average about 4.8.
            const double step = c.reversed ? angles[f - 1] - angles[f] : angles[f] - angles[f - 1];
            EXPECT_GT(step, 0.0) << "frame " << f << " does not move on (" << angles[f - 1] << " -> " << angles[f]
                                 << ")";
            EXPECT_LT(step, 12.0) << "frame " << f << " jumps";
        }
    }
}

namespace {

// Keyboard geometry: octaves of 140 pixels, white keys 20 wide, black keys in the top 83 rows.
constexpr int kOctave = 140, kWhite = 20, kBlackRows = 83, kKeyRows = 127;
// Left edge of each semitone's white key in its octave; -1 marks a black key, and whites sit 20
// pixels apart.
const int kWhiteLeft[12] = {0, -1, 20, -1, 40, 60, -1, 80, -1, 100, -1, 120};
// Start and end, end excluded, of each black key in its octave, 12 pixels wide; white keys hold
// zeros that are never read.
const int kBlackSpan[12][2] = {{0, 0},   {12, 24}, {0, 0},    {36, 48}, {0, 0},     {0, 0},
                               {72, 84}, {0, 0},   {94, 106}, {0, 0},   {116, 128}, {0, 0}};

// Key (0-60) whose area holds the pixel, the way the keyboard picks keys by eye.
int keyAt(int x, int y) {
    // Everything from column 700 on is the top C, key 60.
    if (x >= 700) return 60;
    const int octave = x / kOctave, ox = x % kOctave;
    // Black keys lie over the whites in the top 83 rows, so they are tried first: x 155, y 10 is
    // octave 1, offset 15, inside 12 to 24, so key 13; at y 100 it would be white key 12.
    if (y < kBlackRows)
        for (int s = 0; s < 12; ++s)
            if (kWhiteLeft[s] < 0 && ox >= kBlackSpan[s][0] && ox < kBlackSpan[s][1]) return 12 * octave + s;
    for (int s = 0; s < 12; ++s)
        if (kWhiteLeft[s] >= 0 && ox >= kWhiteLeft[s] && ox < kWhiteLeft[s] + kWhite) return 12 * octave + s;
    return -1;
}

// A pixel looks lit when it is strongly red: red above 150 and above green, green below 200, blue
// below 110.
bool looksLit(int rgb) {
    const int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    return r > 150 && b < 110 && g < 200 && r > g;
}

// Draws the 61 keys the way the on-screen keyboard does: seven keyed segments per octave in order,
// then the top C, each frame chosen from the lit states of its keys.
std::vector<int> composeKeyboard(const std::set<int>& lit) {
    // 720 columns are five octaves of 140 plus the 20 of the top C; the canvas starts as the key
    // so any pixel no segment draws stays magenta.
    std::vector<int> canvas(720 * kKeyRows, kMagenta);
    auto s = [&](int k) { return lit.count(k) ? 1 : 0; };
    // Copies one frame of a segment at x0, skipping its key pixels so that overlapping segments
    // keep what was drawn before.
    auto blit = [&](int id, int x0, int frame) {
        const Bitmap* b = findBitmap(id);
        const juce::Image img = decode(*b);
        for (int y = 0; y < kKeyRows; ++y)
            for (int x = 0; x < b->frameWidth; ++x) {
                const int rgb = rgbOf(img, x, frame * kKeyRows + y);
                if (rgb != kMagenta) canvas[y * 720 + x0 + x] = rgb;
            }
    };
    for (int i = 0; i < 5; ++i) {
        const int x0 = kOctave * i, K = 12 * i;
        // Each frame index packs three key states, 1, 2 and 4, into 0 to 7, one of a segment's
        // eight frames; the first octave's segment reads only key 0.
        blit(i == 0 ? 5000 : 5001, x0, i == 0 ? s(0) : s(K) + 2 * s(0) + 4 * s(K - 1));
        // With only key 13 lit, octave 1's segment at column 152 gets frame 2 + 0 + 0 = 2.
        blit(5003, x0 + 12, s(K + 2) + 2 * s(K + 1) + 4 * s(K));
        blit(5004, x0 + 36, s(K + 4) + 2 * s(K + 3) + 4 * s(K + 2));
        // This segment and the 5001 and 5002 segments take key 0's state as their middle bit,
        // which the test's cases with key 0 lit prove changes nothing else.
        blit(5005, x0 + 60, s(K + 5) + 2 * s(0) + 4 * s(K + 4));
        blit(5006, x0 + 72, s(K + 7) + 2 * s(K + 6) + 4 * s(K + 5));
        blit(5007, x0 + 94, s(K + 9) + 2 * s(K + 8) + 4 * s(K + 7));
        blit(5008, x0 + 116, s(K + 11) + 2 * s(K + 10) + 4 * s(K + 9));
    }
    // The top C's segment reads key 60, key 0 and key 59.
    blit(5002, 700, s(60) + 2 * s(0) + 4 * s(59));
    return canvas;
}

}  // namespace

TEST(EmbeddedArtwork, KeyboardSegmentsLightExactlyTheirOwnKeys) {
    // A lit key lights only its own area, whatever its neighbours; the lowest key (whose state the
    // single-key segments also receive) lit alone or with another key changes nothing elsewhere.
    const std::vector<std::set<int>> cases = {{},   {0},  {1},  {4},     {5},     {11},    {12},      {13},
                                              {23}, {59}, {60}, {0, 24}, {0, 29}, {0, 60}, {1, 2, 3}, {6, 7, 8, 9, 10}};
    for (const auto& lit : cases) {
        std::string name;
        for (int k : lit) name += std::to_string(k) + " ";
        SCOPED_TRACE("lit keys: " + name);
        const std::vector<int> canvas = composeKeyboard(lit);
        std::map<int, int> litPixels;
        int wrong = 0, undrawn = 0;
        for (int y = 0; y < kKeyRows; ++y)
            for (int x = 0; x < 720; ++x) {
                const int rgb = canvas[y * 720 + x];
                // Every pixel still magenta counts as a hole, left by no segment.
                undrawn += rgb == kMagenta;
                if (looksLit(rgb)) {
                    const int key = keyAt(x, y);
                    // Lit pixels are tallied per key; any lying over a key that is not lit counts
                    // as wrong.
                    ++litPixels[key];
                    wrong += lit.count(key) == 0;
                }
            }
        EXPECT_EQ(undrawn, 0) << "the segments leave holes";
        EXPECT_EQ(wrong, 0) << "pixels outside the lit keys look lit";
        // Each lit key must light over 600 pixels, so a segment that barely changes does not pass.
        for (int k : lit) EXPECT_GT(litPixels[k], 600) << "key " << k << " hardly lights";
    }
}

TEST(EmbeddedArtwork, FontsAreTheEmbeddedTrueTypeFaces) {
    // Both embedded faces must be present, over 100,000 bytes and start with the TrueType header.
    for (auto font : {Corvane::Resources::regularFont(), Corvane::Resources::boldFont()}) {
        ASSERT_NE(font.data, nullptr);
        ASSERT_GT(font.size, 100000u);
        // TrueType files start with the sfnt version 1.0
        EXPECT_EQ(font.data[0], 0);
        EXPECT_EQ(font.data[1], 1);
        EXPECT_EQ(font.data[2], 0);
        EXPECT_EQ(font.data[3], 0);
    }
    // The regular and bold faces must be separate data.
    EXPECT_NE(Corvane::Resources::regularFont().data, Corvane::Resources::boldFont().data);
    const auto face = juce::Typeface::createSystemTypefaceFor(Corvane::Resources::boldFont().data,
                                                              Corvane::Resources::boldFont().size);
    ASSERT_NE(face, nullptr);
    // The bold data must load as a typeface whose name contains Liberation Sans.
    EXPECT_TRUE(face->getName().contains("Liberation Sans"));
}

namespace {

// A layout row keyed by column name; number gives -1 for an empty field and throws for a missing
// column or text that is not a number.
struct LayoutRow {
    std::map<std::string, std::string> field;
    int number(const std::string& name) const {
        const std::string& v = field.at(name);
        return v.empty() ? -1 : std::stoi(v);
    }
};

// The first line read is the header naming the columns; every later line is one row.
std::vector<LayoutRow> readLayout() {
    std::ifstream in(sourcePath("resources/layout/controls.csv"));
    std::vector<LayoutRow> rows;
    std::string line;
    std::vector<std::string> columns;
    auto split = [](const std::string& s) {
        std::vector<std::string> parts;
        std::stringstream ss(s);
        std::string part;
        while (std::getline(ss, part, ',')) parts.push_back(part);
        // getline drops a trailing empty field, so one is added: "a,b," gives three parts,
        // matching the header's count.
        if (!s.empty() && s.back() == ',') parts.emplace_back();
        return parts;
    };
    while (std::getline(in, line)) {
        if (columns.empty()) {
            columns = split(line);
            continue;
        }
        const auto parts = split(line);
        // A row with a different field count is reported but still kept, filled only for the
        // columns it has.
        EXPECT_EQ(parts.size(), columns.size()) << line;  // plain fields: no quoting, no commas inside
        LayoutRow row;
        for (std::size_t i = 0; i < columns.size() && i < parts.size(); ++i) row.field[columns[i]] = parts[i];
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

// The layout file places the art; a control whose size differs from the frames it draws, or that
// names a bitmap the plug-in lacks, would put frames, tracks and labels beside the control.
TEST(ControlLayout, ControlsMatchTheFramesTheyDrawAndSitInTheirPanels) {
    const auto rows = readLayout();
    ASSERT_GT(rows.size(), 300u);
    std::map<std::string, std::array<int, 4>> panels;
    // Panels are indexed by their group name; other rows find their panel through the panel
    // column.
    for (const auto& r : rows)
        if (r.field.at("kind") == "panel")
            panels[r.field.at("group")] = {r.number("x"), r.number("y"), r.number("width"), r.number("height")};
    std::set<std::string> seen;
    for (const auto& r : rows) {
        const std::string kind = r.field.at("kind"), panel = r.field.at("panel");
        SCOPED_TRACE(panel + " " + kind + " id " + r.field.at("id") + " tag " + r.field.at("tag"));
        for (const char* column : {"bitmap", "bitmap2"}) {
            if (r.number(column) >= 0) {
                EXPECT_NE(findBitmap(r.number(column)), nullptr) << column;
            }
        }
        const int w = r.number("width"), h = r.number("height");
        const Bitmap* b = r.number("bitmap") >= 0 ? findBitmap(r.number("bitmap")) : nullptr;
        // A control flagged null-descriptor is exempt from matching its frames' size.
        const bool ownSize = r.field.at("flags").find("null-descriptor") == std::string::npos;
        if (b != nullptr && ownSize && (kind == "knob" || kind == "switch" || kind == "button" || kind == "lamp")) {
            // Control 2050 must be placed at 18 by 15 whatever its bitmap's frames.
            if (r.number("id") == 2050) {
                EXPECT_TRUE(w == 18 && h == 15);  // placed smaller than its look
            } else {
                EXPECT_TRUE(w == b->frameWidth && h == b->frameHeight)
                    << w << " x " << h << " against frames of " << b->frameWidth << " x " << b->frameHeight;
            }
        }
        // Every slider must be 20 by 51 and name a bitmap with 20 by 15 frames.
        if (kind == "slider") {
            EXPECT_TRUE(w == 20 && h == 51);
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(b->frameWidth == 20 && b->frameHeight == 15);
        }
        // Controls whose panel has no panel row are not bounds-checked.
        if (panels.count(panel) != 0) {
            const auto& p = panels.at(panel);
            // a few controls of the multi strip reach three rows into the panels below it
            EXPECT_GE(r.number("x"), p[0]);
            EXPECT_GE(r.number("y"), p[1]);
            EXPECT_LE(r.number("x") + w, p[0] + p[2]);
            EXPECT_LE(r.number("y") + h, p[1] + p[3] + 3);
        }
        // Toolbar controls sit at negative y, from -21 to -1.
        if (panel == "toolbar") {
            EXPECT_GE(r.number("y"), -21);  // toolbar rows 0-20 lie above the root panel
            EXPECT_LT(r.number("y"), 0);
        }
        // Two rows may share an id and tag only if panel, kind, group or position differ.
        const std::string key = panel + "/" + kind + "/" + r.field.at("group") + "/" + r.field.at("id") + "/" +
                                r.field.at("tag") + "/" + r.field.at("x") + "," + r.field.at("y");
        EXPECT_TRUE(seen.insert(key).second) << "listed twice";
    }
}
