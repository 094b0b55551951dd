// The browser bar: action ids with and without Shift, the recall buttons over the store buttons,
// disabled buttons, unknown ids and the layout.
#include "soundmap/CPresetBrowserBar.h"
#include "tests/soundmap/SyntheticMouse.h"

#include <gtest/gtest.h>

#include <vector>

namespace obel {
namespace {

// Keeps every id the bar sends, in the order it arrives.
struct ActionRecorder : juce::ActionListener {
    void actionListenerCallback(const juce::String& id) override { ids.add(id); }
    juce::StringArray ids;
};

// Runs the message loop for 30 ms, so that action messages posted to the queue reach the recorder
// before its ids are read.
void deliverMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil(30); }

// Clicks the component the bar shows at the point, with the modifier keys given.
juce::String clickAt(CPresetBrowserBar& bar, juce::Point<int> at, juce::ModifierKeys keys, ActionRecorder& recorder) {
    recorder.ids.clear();
    // Modifiers are set globally, so the bar reads Shift from the click's moment; they are reset
    // afterwards so later clicks start without Shift.
    juce::ModifierKeys::currentModifiers = keys;
    juce::Component* target = bar.getComponentAt(at);
    // A point that hits no child, or only the bar itself, clicks nothing and so yields an empty
    // string. The click point is converted to the target's own coordinates.
    if (target != nullptr && target != &bar)
        test::SyntheticMouse(*target).click((at - target->getPosition()).toFloat());
    deliverMessages();
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    // Ids are joined with "|" so an extra or doubled id would show in the comparison.
    return recorder.ids.joinIntoString("|");
}

class BrowserBar : public ::testing::Test {
protected:
    void SetUp() override {
        // The bar is made visible because hit testing with getComponentAt finds nothing in a
        // hidden component.
        bar.setVisible(true);
        bar.addActionListener(&recorder);
    }
    // recorder is declared after bar and so is destroyed first, which is why the listener is
    // removed here.
    void TearDown() override { bar.removeActionListener(&recorder); }

    CPresetBrowserBar bar;
    ActionRecorder recorder;
};

TEST_F(BrowserBar, ActionIdsWithAndWithoutShift) {
    // Back and forward start disabled, so they are enabled here for their clicks to send ids.
    bar.setButtonEnabled("<", true);
    bar.setButtonEnabled(">", true);
    const juce::ModifierKeys shift(juce::ModifierKeys::shiftModifier);
    const struct {
        juce::Point<int> at;
        const char* plain;
        const char* shifted;
    } cases[] = {
        {{280, 16}, "FW", "fw"},   {{318, 16}, "FN", "fn"}, {{355, 16}, "FS", "fs"}, {{392, 16}, "FE", "fe"},
        {{25, 16}, "<", "<"},      {{62, 16}, ">", ">"},    {{540, 16}, "SM", "SM"}, {{577, 16}, "SL", "SL"},
        {{614, 16}, "SMo", "SMo"}, {{150, 16}, "", ""},     {{240, 16}, "", ""},
    };
    // Shift turns the four slot ids to lower case, while back, forward and the view buttons send
    // the same id either way. The points at x 150 (the name display) and x 240 (a gap) send
    // nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(clickAt(bar, c.at, {}, recorder), c.plain);
        EXPECT_EQ(clickAt(bar, c.at, shift, recorder), c.shifted);
    }
    // The tool button sends "T" when shown; the bar keeps it hidden.
    EXPECT_FALSE(bar.toolButton().isVisible());
    // The hidden tool button cannot be clicked, so its id is asked for directly.
    EXPECT_EQ(bar.actionIdOf(&bar.toolButton(), false), "T");
}

TEST_F(BrowserBar, MarkedSlotsRecallButtonTakesTheClick) {
    const juce::Point<int> slotW(280, 16);
    // The store and recall buttons of a slot share the same bounds, and marking the slot puts its
    // recall button on top.
    EXPECT_EQ(bar.getComponentAt(slotW), &bar.storeButton(0));
    bar.setSnapshotMarked("FW", true);
    EXPECT_EQ(bar.getComponentAt(slotW), &bar.recallButton(0));
    EXPECT_EQ(clickAt(bar, slotW, {}, recorder), "FW");
    EXPECT_EQ(clickAt(bar, slotW, juce::ModifierKeys(juce::ModifierKeys::shiftModifier), recorder), "fw");
    EXPECT_EQ(bar.getComponentAt(juce::Point<int>(318, 16)), &bar.storeButton(1)) << "the other slots stay unmarked";
}

TEST_F(BrowserBar, DisabledButtonsAndUnknownIds) {
    // Back and forward start disabled and send nothing.
    EXPECT_FALSE(bar.backButton().isEnabled());
    EXPECT_EQ(clickAt(bar, {25, 16}, {}, recorder), "");
    EXPECT_EQ(clickAt(bar, {62, 16}, {}, recorder), "");

    auto states = [this] {
        std::vector<bool> s;
        for (int k = 0; k < 4; ++k) {
            s.push_back(bar.storeButton(k).isEnabled());
            s.push_back(bar.recallButton(k).isVisible());
        }
        for (juce::Button* b : {(juce::Button*)&bar.backButton(), (juce::Button*)&bar.forwardButton(),
                                (juce::Button*)&bar.mapViewButton(), (juce::Button*)&bar.listViewButton(),
                                (juce::Button*)&bar.morpherViewButton(), (juce::Button*)&bar.toolButton()})
            s.push_back(b->isEnabled());
        return s;
    };
    const std::vector<bool> before = states();
    // Lower case, a trailing space, an empty id and a made-up id must each leave every button
    // alone. Setting the opposite of store button 0's state makes any wrongful match show in the
    // states.
    for (const char* unknown : {"fw", "XX", "", "sm", "FW "}) {
        bar.setButtonEnabled(unknown, !bar.storeButton(0).isEnabled());
        bar.setSnapshotMarked(unknown, true);
    }
    EXPECT_EQ(states(), before);

    bar.setButtonEnabled("SL", false);
    EXPECT_FALSE(bar.listViewButton().isEnabled());
    // Once disabled, the list view button sends nothing when it is clicked.
    EXPECT_EQ(clickAt(bar, {577, 16}, {}, recorder), "");
}

TEST_F(BrowserBar, LayoutAndStartState) {
    const struct {
        juce::Component* part;
        juce::Rectangle<int> bounds;
    } cases[] = {
        {&bar.backButton(), {7, 5, 38, 23}},          {&bar.forwardButton(), {44, 5, 38, 23}},
        {&bar.presetNameDisplay(), {87, 7, 137, 19}}, {&bar.storeButton(0), {262, 5, 38, 23}},
        {&bar.recallButton(0), {262, 5, 38, 23}},     {&bar.storeButton(1), {299, 5, 38, 23}},
        {&bar.storeButton(2), {336, 5, 38, 23}},      {&bar.storeButton(3), {373, 5, 38, 23}},
        {&bar.recallButton(3), {373, 5, 38, 23}},     {&bar.toolButton(), {446, 2, 24, 24}},
        {&bar.mapViewButton(), {521, 5, 38, 23}},     {&bar.listViewButton(), {558, 5, 38, 23}},
        {&bar.morpherViewButton(), {595, 5, 38, 23}},
    };
    // Buttons 38 wide are placed 37 apart, so neighbours overlap by one pixel, as with back at 7
    // to 45 and forward starting at 44.
    for (const auto& c : cases) EXPECT_EQ(c.part->getBounds(), c.bounds) << c.part->getName();
    EXPECT_EQ(bar.getWidth(), 640);
    EXPECT_EQ(bar.getHeight(), 30);
    EXPECT_EQ(bar.presetNameDisplay().getText(), "<preset>");
    bar.setPresetName("Warm");
    EXPECT_EQ(bar.presetNameDisplay().getText(), "Warm");
    // Tooltips number the snapshot slots from 1, while the button indices start at 0.
    EXPECT_EQ(bar.storeButton(0).getTooltip(), "Save current preset to snapshot memory #1");
    EXPECT_EQ(bar.recallButton(3).getTooltip(), "Load preset from snapshot memory #4 (press \"Shift\" key to save)");
}

}  // namespace
}  // namespace obel
