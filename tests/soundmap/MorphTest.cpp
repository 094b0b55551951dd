// Morphing: weights and modes of the blend, the result's start, the pad's corners and commands, and
// the arrow the last gesture leaves on a canvas.
#include "soundmap/CMorpherComponent.h"
#include "soundmap/CPresetMapComponent.h"
#include "soundmap/PresetMapData.h"
#include "soundmap/PresetMapEntry.h"
#include "tests/support/TempDataFolder.h"
#include "tests/soundmap/FakeSoundMapSupport.h"
#include "tests/soundmap/SyntheticMouse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace obel {
namespace {

// Reads the record's first float; the tests use it as the one value they set per source and check
// after a blend.
float firstWord(const ProgramRecord& block) {
    float value = 0.0f;
    std::memcpy(&value, &block, sizeof value);
    return value;
}

void setFirstWord(ProgramRecord& block, float value) { std::memcpy(&block, &value, sizeof value); }

// A canvas of its own with two or more sources at chosen places and levels.
class MorphCanvas : public juce::Component, public CMorpherUtil {
public:
    explicit MorphCanvas(ISoundMapSupport& support) {
        // Binds the morph utility to this component and the support, so computeMorph reads the
        // support's mode and map parameters.
        attach(*this, support);
        setSize(200, 200);
    }
    // Fills one slot with an entry, the source's position and a first word of level; slots never
    // filled keep no source and, as the test below checks, weigh 0.
    void setSource(int slot, const PresetMapEntry& entry, juce::Point<float> at, float level) {
        sources[static_cast<std::size_t>(slot)] = &entry;
        positions[static_cast<std::size_t>(slot)] = at;
        setFirstWord(blocks[static_cast<std::size_t>(slot)], level);
    }
};

// Slot 0 (level 0) sits at (0, 0) and slot 2 (level 1) at (100, 0); weights are 1 / distance. At
// (25, 0), with weights 1/25 and 1/75, the mean is (1/75) / (4/75) = 0.25. At (30, 0) the mean is
// 0.3, which rounds to 0, while the midpoint's 0.5 rounds to 1. At (50, 30) the two distances are
// equal, and slot 0 wins.
TEST(Morph, WeightsAndModes) {
    test::FakeSoundMapSupport support(test::fakeLibrary(2));
    PresetMapEntry a, b;
    const struct {
        const char* what;
        int mode;
        juce::Point<float> press;
        float expected;
    } cases[] = {
        {"weighted mean at a quarter", 0, {25, 0}, 0.25f},
        {"weighted mean at the midpoint", 0, {50, 0}, 0.5f},
        {"rounded mean at the midpoint", 2, {50, 0}, 1.0f},
        {"rounded mean near the first", 2, {30, 0}, 0.0f},
        {"heaviest source: the nearer", 1, {70, 0}, 1.0f},
        {"heaviest source on equal distance: the lower slot", 1, {50, 30}, 0.0f},
        {"another mode gives 0", 7, {25, 0}, 0.0f},
        {"a press on a source", 0, {0, 0}, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        support.morphMode = c.mode;
        MorphCanvas canvas(support);
        canvas.setSource(0, a, {0, 0}, 0.0f);
        canvas.setSource(2, b, {100, 0}, 1.0f);
        canvas.computeMorph(c.press.x, c.press.y);
        EXPECT_NEAR(firstWord(canvas.blocks[CMorpherUtil::kResult]), c.expected, 1e-6f);
        EXPECT_EQ(canvas.weights[1], 0.0f) << "a slot without source weighs nothing";
    }
    MorphCanvas canvas(support);
    canvas.setSource(0, a, {0, 0}, 0.0f);
    canvas.setSource(1, b, {100, 0}, 1.0f);
    canvas.computeMorph(0.0f, 0.0f);
    // The distance is floored at 0.000001, so a press right on a source weighs it 1000000; the
    // source 100 away weighs 0.01.
    EXPECT_FLOAT_EQ(canvas.weights[0], 1000000.0f);
    EXPECT_FLOAT_EQ(canvas.weights[1], 0.01f);
}

TEST(Morph, ResultStartsAsTheFirstSourcesBlockAndNoSourceWritesNothing) {
    test::FakeSoundMapSupport support(test::fakeLibrary(2));
    support.noMapParameters = true;  // the blend writes nothing: what is left is the copy
    PresetMapEntry a, b;
    MorphCanvas canvas(support);
    // Slot 0 stays empty, so slot 1 is the first source, and the result is copied from its block
    // rather than slot 3's.
    canvas.setSource(1, a, {0, 0}, 0.0f);
    canvas.setSource(3, b, {100, 0}, 1.0f);
    std::memset(&canvas.blocks[1], 0x5A, sizeof(ProgramRecord));
    std::memset(&canvas.blocks[3], 0x33, sizeof(ProgramRecord));
    canvas.computeMorph(90.0f, 0.0f);
    EXPECT_EQ(std::memcmp(&canvas.blocks[CMorpherUtil::kResult], &canvas.blocks[1], sizeof(ProgramRecord)), 0);

    MorphCanvas empty(support);
    std::memset(&empty.blocks[CMorpherUtil::kResult], 0x11, sizeof(ProgramRecord));
    const ProgramRecord before = empty.blocks[CMorpherUtil::kResult];
    support.noMapParameters = false;
    // With no source at all, the result keeps its bytes even though map parameters exist again.
    empty.computeMorph(10.0f, 10.0f);
    EXPECT_EQ(std::memcmp(&empty.blocks[CMorpherUtil::kResult], &before, sizeof before), 0);
}

TEST(Morph, PadCornersAndComparison) {
    test::FakeSoundMapSupport support(test::fakeLibrary(3));
    CMorpherComponent pad(support);
    struct Recorder : juce::ActionListener {
        void actionListenerCallback(const juce::String& id) override { ids.add(id); }
        juce::StringArray ids;
    } recorder;
    pad.addActionListener(&recorder);

    PresetMapEntry north, south;
    north.x = 0;
    north.y = 0;
    north.category = 3;
    north.setName("Lead");
    south.x = 3;
    south.y = 4;
    south.category = 1;
    south.setName("Pad");
    support.selectPreset(1001002);
    // Each snapshot copies the program the fake currently has selected into the corner's block, so
    // the selectPreset call before it chooses what the corner holds.
    pad.setSnapshot(&north, 0);
    support.selectPreset(1001003);
    pad.setSnapshot(&south, 2);
    EXPECT_FLOAT_EQ(firstWord(pad.blocks[0]), support.presets[1].level) << "the plug-in's program at the store";
    EXPECT_FLOAT_EQ(firstWord(pad.blocks[2]), support.presets[2].level);
    EXPECT_TRUE(pad.cornerMarker(0).isVisible());
    EXPECT_FALSE(pad.cornerMarker(1).isVisible());
    EXPECT_EQ(pad.cornerMarker(2).getCategory(), 1);
    EXPECT_EQ(pad.cornerMarker(2).getBounds(), juce::Rectangle<int>(240, 447, 32, 32));
    EXPECT_EQ(pad.nameLabel(3).getBounds(), juce::Rectangle<int>(40, 224, 104, 16));

    const juce::String expected = "\n\n\nCouple, Dist. carte\nNorth-South, 5\n";
    // North at (0, 0) and south at (3, 4) lie 5 apart, which the comparison reports and also
    // copies to the clipboard.
    EXPECT_EQ(pad.comparePresets(), expected);
    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(), expected);

    test::SyntheticMouse(pad.cornerMarker(2)).clickCentre();
    test::SyntheticMouse(pad.cornerMarker(0)).clickCentre();
    // The corner clicks post their action ids, so the listener only sees them after the message
    // loop runs, in click order.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
    EXPECT_EQ(recorder.ids.joinIntoString("|"), "FS|FN");
    pad.removeActionListener(&recorder);

    // A press and drag on the pad: the program under the lock, then the live parameters.
    support.calls.clear();
    test::SyntheticMouse mouse(pad);
    mouse.press({256.0f, 100.0f});
    // A press takes the lock only to set the program to -1; the drag then writes the live
    // parameters, and the lock is left free after the release.
    EXPECT_EQ(support.calls, (std::vector<std::string>{"setCurrentProgram -1"}));
    mouse.drag({256.0f, 300.0f});
    mouse.release({256.0f, 300.0f});
    EXPECT_EQ(support.liveValues.size(), 2u);
    EXPECT_EQ(support.lock.count(), 0);
}

// Cyan pixels along the middle of the gesture's line.
int cyanNear(const juce::Image& image, juce::Point<int> at) {
    int found = 0;
    for (int y = at.y - 3; y <= at.y + 3; ++y)
        for (int x = at.x - 3; x <= at.x + 3; ++x) {
            const juce::Colour c = image.getPixelAt(x, y);
            if (c.getRed() < 60 && c.getGreen() > 200 && c.getBlue() > 200) ++found;
        }
    return found;
}

TEST(Morph, LastGestureArrowScalesWithTheCanvas) {
    test::TempDataFolder folder;
    test::writeBytes(folder.path("save/presetCache.dat"),
                     std::string(kWholeNamesLine) + "\n" + kExactNamesLine + "\n" +  // as a build writes it
                         "1001001,0,1.0e+02,1.0e+02,0,0,Preset0,Bank\n"
                         "1001002,1,3.0e+02,1.0e+02,0,0,Preset1,Bank\n");
    test::FakeSoundMapSupport support(test::fakeLibrary(2));
    CPresetMapComponent map(support);
    map.setZoom(1.0f);
    test::SyntheticMouse mouse(map);
    // The gesture runs from (200, 400) to (300, 500) at zoom 1. along(t) places the point at
    // fraction t of it, scaled by the zoom, so at zoom 2 the arrow must be found at twice those
    // coordinates, and nothing at t = 1.6, past its end.
    mouse.press({200.0f, 400.0f});
    mouse.drag({300.0f, 500.0f});
    mouse.release({300.0f, 500.0f});
    ASSERT_TRUE(map.showGesture);
    int arrows = 0;
    for (float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        map.setZoom(zoom);
        const juce::Image shot = map.createComponentSnapshot(map.getLocalBounds());
        const auto along = [zoom](float t) {
            return juce::Point<int>(static_cast<int>(zoom * (200.0f + 100.0f * t)),
                                    static_cast<int>(zoom * (400.0f + 100.0f * t)));
        };
        EXPECT_GT(cyanNear(shot, along(0.25f)), 0);
        EXPECT_GT(cyanNear(shot, along(0.75f)), 0);
        EXPECT_EQ(cyanNear(shot, along(1.6f)), 0);
        arrows += cyanNear(shot, along(0.75f)) > 0;
        if (const char* folderName = std::getenv("OBEL_TEST_PICTURES")) {
            juce::File file = juce::File(folderName).getChildFile("gesture-zoom" + juce::String(zoom, 0) + ".png");
            // juce::FileOutputStream appends to an existing file, so the old picture is deleted
            // before it is written again.
            file.deleteFile();
            juce::FileOutputStream out(file);
            juce::PNGImageFormat().writeImageToStream(shot, out);
        }
    }
    EXPECT_EQ(arrows, 2);
}

}  // namespace
}  // namespace obel
