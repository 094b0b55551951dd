// The keyboard, modulation and multi panels and the about window in the editor of a real plug-in
// instance, driven through the frame's mouse entry points; the editor's keyboard heard in the audio.
#include "gui/editor/ObelAboutWindow.h"
#include "gui/editor/ObelBar.h"
#include "gui/editor/ObelGuiInterface.h"
#include "gui/editor/ObelInterface.h"
#include "gui/editor/ObelKeyboardPanel.h"
#include "gui/editor/ObelModulationPanel.h"
#include "gui/editor/ObelPanel.h"
#include "gui/editor/ObelPanelMulti.h"
#include "gui/editor/ObelvEdit.h"
#include "gui/widgets/AChoice.h"
#include "gui/widgets/AFrame.h"
#include "gui/widgets/AHitZone.h"
#include "gui/widgets/AKeyboards.h"
#include "gui/widgets/AKnob.h"
#include "gui/widgets/ASwitch.h"
#include "gui/widgets/WidgetDescriptors.h"
#include "platform/gui/Frame.h"
#include "platform/gui/OptionMenu.h"
#include "platform/gui/PreferencesManager.h"
#include "plugin/Obelv.h"
#include "tests/support/AudioMeasurements.h"
#include "tools/editorshot/EditorHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace obel {
namespace {

// Rows between the window's top and the root panel; a frame point is the root point plus this.
constexpr int kToolbar = 21;

// Runs the function inside the editor's context; every widget and editor access in these tests
// goes through it.
template <typename F>
void onUi(EditorHarness& h, F function) {
    h.editor().withEditor([&](ObelvEdit& e) { function(e); });
}

// A click at a point of the root panel (the window's point is 21 rows lower).
void click(EditorHarness& h, int x, int y, int32_t buttons = gui::buttons::kLeft) {
    onUi(h, [&](ObelvEdit& e) {
        e.getFrame()->mouseDown({x, y + kToolbar}, buttons);
        e.getFrame()->mouseUp({x, y + kToolbar}, 0);
    });
}

// The centre of a component, in root coordinates.
gui::Point centreOf(AComponent* c) {
    // Absolute position without the frame offset plus half the size, rounded down: a 30 by 21
    // widget at (100, 50) gives (115, 60).
    return {c->getAbsoluteX(false) + c->getWidth() / 2, c->getAbsoluteY(false) + c->getHeight() / 2};
}

void clickOn(EditorHarness& h, AComponent* c, int32_t buttons = gui::buttons::kLeft) {
    gui::Point at;
    // The centre is read inside the editor first, then clicked in a second pass.
    onUi(h, [&](ObelvEdit&) { at = centreOf(c); });
    click(h, at.x, at.y, buttons);
}

float value(EditorHarness& h, int id) {
    float v = 0.0f;
    // Read through the editor's plug-in interface, so per-voice ids resolve against the current
    // selection: after patch 2 alone is selected, id 1025 reads patch 2's 1113.
    onUi(h, [&](ObelvEdit& e) { v = e.getPluginInterface()->getParameter(id); });
    return v;
}

// Written as the editor writes (per-voice ids of voice 0 reach every selected patch).
void write(EditorHarness& h, int id, float v) {
    onUi(h, [&](ObelvEdit& e) { e.getPluginInterface()->setParameter(id, v); });
}

std::vector<float> lineOf(EditorHarness& h, int patch, int line) {
    std::vector<float> values;
    for (int i = 0; i < 24; ++i) values.push_back(h.plugin().getParameter(patch * 62 + 24 * line + i));
    return values;
}

// Selects the wanted patches before deselecting the rest, so the selection never passes through
// empty on the way.
void selectOnly(EditorHarness& h, std::initializer_list<int> patches) {
    onUi(h, [&](ObelvEdit& e) {
        ObelGuiInterface* gui = e.getGuiInterface();
        for (int p : patches) gui->setVoiceSelected(p, true);
        for (int p = 0; p < 8; ++p)
            if (std::find(patches.begin(), patches.end(), p) == patches.end()) gui->setVoiceSelected(p, false);
    });
}

// Each of the two rows has 12 buttons, index 11 being "Panel". Loading a preset into a line of the
// selected patches keeps the user's line, which a press on Panel brings back.
TEST(KeyboardPanel, PresetVoiceRowsKeepAndRestoreTheUsersLine) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    ObelKeyboardPanel* panel = nullptr;
    onUi(h, [&](ObelvEdit& e) { panel = e.getRootPanel()->getKeyboardPanel(); });
    // The indexes, 0 to 11, of the buttons lit in one row.
    auto lit = [&](int row) {
        std::vector<int> on;
        onUi(h, [&](ObelvEdit&) {
            for (int i = 0; i < 12; ++i)
                if (panel->getButton(12 * row + i)->getState() != 0) on.push_back(i);
        });
        return on;
    };
    EXPECT_EQ(lit(0), (std::vector<int>{11})) << "\"Panel\" lit at first";
    EXPECT_EQ(lit(1), (std::vector<int>{11}));

    selectOnly(h, {1, 3});
    const std::vector<float> own1 = lineOf(h, 1, 0), own3 = lineOf(h, 3, 0), otherLine = lineOf(h, 1, 1);
    const std::vector<float> untouched = lineOf(h, 2, 0);
    clickOn(h, panel->getButton(2));  // "Brass 1"
    EXPECT_EQ(lit(0), (std::vector<int>{2}));
    const std::vector<float> brass = lineOf(h, 1, 0);
    EXPECT_NE(brass, own1) << "Brass 1 loaded into line I";
    EXPECT_EQ(lineOf(h, 3, 0), brass) << "of both selected patches";
    EXPECT_EQ(lineOf(h, 1, 1), otherLine) << "line II untouched";
    EXPECT_EQ(lineOf(h, 2, 0), untouched) << "unselected patches untouched";

    clickOn(h, panel->getButton(2));  // again while lit: loads again, keeps nothing
    EXPECT_EQ(lineOf(h, 1, 0), brass);
    clickOn(h, panel->getButton(11));  // "Panel"
    EXPECT_EQ(lit(0), (std::vector<int>{11}));
    EXPECT_EQ(lineOf(h, 1, 0), own1) << "the user's line comes back";
    EXPECT_EQ(lineOf(h, 3, 0), own3);
    clickOn(h, panel->getButton(11));  // "Panel" while lit: nothing
    EXPECT_EQ(lineOf(h, 1, 0), own1);

    // Row 1 starts at button 12, so 12 + 4 is Bass in line II.
    clickOn(h, panel->getButton(12 + 4));  // "Bass" into line II
    EXPECT_EQ(lit(1), (std::vector<int>{4}));
    const std::vector<float> bass = lineOf(h, 1, 1);
    write(h, 30, 0.125f);  // a line II fader, from anywhere
    EXPECT_EQ(lit(1), (std::vector<int>{11})) << "an edit of line II marks it as the user's own";
    EXPECT_EQ(lit(0), (std::vector<int>{11}));
    // The expected line is Bass with only offset 6 (id 30 minus 24) replaced by the value the
    // write left.
    std::vector<float> edited = bass;
    edited[30 - 24] = lineOf(h, 1, 1)[30 - 24];
    EXPECT_EQ(lineOf(h, 1, 1), edited) << "nothing loaded but the edit";
}

TEST(KeyboardPanel, LogoZoneRibbonAndKeyLights) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    h.idle();  // the cover settles: from the next idle on the sections idle too
    auto aboutOpen = [&] {
        bool open = false;
        onUi(h, [&](ObelvEdit& e) { open = e.getRootPanel()->isAboutOpen(); });
        return open;
    };
    // x 910 lies inside the logo zone; 849, tried next, lies just left of x 850.
    click(h, 850 + 60, 312 + 76 + 20);
    EXPECT_TRUE(aboutOpen()) << "the logo zone opens the about window";
    onUi(h, [](ObelvEdit& e) { e.getRootPanel()->closeAboutWindow(); });
    click(h, 849, 312 + 76 + 20);
    EXPECT_FALSE(aboutOpen()) << "beside the zone nothing opens";

    // The ribbon on the pitch bend, dragged 100 px right of its touch point.
    const float before = value(h, 546);
    // Pressed and dragged without releasing, so the value is checked mid-gesture.
    onUi(h, [](ObelvEdit& e) {
        e.getFrame()->mouseDown({300, 312 + 99 + 7 + kToolbar}, gui::buttons::kLeft);
        e.getFrame()->mouseMoved({400, 312 + 99 + 7 + kToolbar}, gui::buttons::kLeft);
    });
    // The expected value maps 474 pixels to half the range: 100 pixels give 0.5 + 0.1055 = 0.6055.
    EXPECT_NEAR(value(h, 546), 0.5f + 100 * 0.5f / 474, 1e-5) << "from " << before;
    onUi(h, [](ObelvEdit& e) { e.getFrame()->mouseUp({400, 312 + 99 + 7 + kToolbar}, 0); });
    int dragState = -1;
    onUi(h, [&](ObelvEdit& e) { dragState = e.getRootPanel()->getKeyboardPanel()->getRibbon()->getDragState(); });
    // State 2 after the release; the value returns to 0.5 only at the next idle.
    EXPECT_EQ(dragState, 2);
    h.idle();
    EXPECT_FLOAT_EQ(value(h, 546), 0.5f) << "back at the centre one idle after the release";

    // Key lights come from the plug-in's note handler, from any thread.
    h.plugin().noteOnOff(36, 100, 0);
    h.plugin().noteOnOff(35, 100, 0);
    h.idle();
    // lit35 starts true so that a read which never happens fails the check.
    bool lit36 = false, lit35 = true;
    onUi(h, [&](ObelvEdit& e) {
        lit36 = e.getRootPanel()->getKeyboardPanel()->getKeyboard()->isKeyLit(36);
        lit35 = e.getRootPanel()->getKeyboardPanel()->getKeyboard()->isKeyLit(35);
    });
    EXPECT_TRUE(lit36);
    EXPECT_FALSE(lit35);
}

// The matrix is live only with the cover open and one patch selected; the cover button opens at
// once, finishes a slide in progress, and shuts on the next press.
TEST(ModulationPanel, EnablingAndTheCoverButton) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    ObelModulationPanel* panel = nullptr;
    ObelPanel* root = nullptr;
    onUi(h, [&](ObelvEdit& e) {
        root = e.getRootPanel();
        panel = root->getModulationPanel();
    });
    // All five readings are taken in one editor pass, so they describe the same moment.
    auto state = [&] {
        struct {
            bool enabled;
            bool menusEnabled;
            int coverPosition;
            int motion;
            int button;
        } s{};
        onUi(h, [&](ObelvEdit&) {
            s = {panel->isMatrixEnabled(), panel->getSourceMenu(9)->isEnabled() && panel->getAmountKnob(0)->isEnabled(),
                 root->getCoverPosition(), root->getCoverMotion(), panel->getCoverButton()->getState()};
        });
        return s;
    };
    // The default program starts with the cover shut.
    ASSERT_LE(value(h, 2088), 0.5f);
    h.idle();  // the cover settles at the idle after the page is shown
    EXPECT_FALSE(state().enabled);
    EXPECT_FALSE(state().menusEnabled) << "the cover is shut";

    clickOn(h, panel->getCoverButton());
    EXPECT_EQ(value(h, 2088), 1.0f);
    EXPECT_TRUE(state().menusEnabled) << "enabled at once while the cover slides";
    h.idle();
    h.idle();
    // Two idles bring the cover to position 2; 6 is where it stops when fully open.
    ASSERT_EQ(state().coverPosition, 2);
    clickOn(h, panel->getCoverButton());  // during the slide: finishes it
    EXPECT_EQ(state().coverPosition, 6);
    EXPECT_EQ(state().motion, 0);
    EXPECT_EQ(value(h, 2088), 1.0f) << "and does not reverse it";
    EXPECT_EQ(state().button, 1);
    clickOn(h, panel->getCoverButton());  // the next press shuts it
    EXPECT_EQ(value(h, 2088), 0.0f);
    EXPECT_FALSE(state().menusEnabled);
    EXPECT_EQ(state().button, 0);
    // Eight idles are enough for the shut cover to slide from 6 back to 0.
    for (int i = 0; i < 8; ++i) h.idle();
    EXPECT_EQ(state().coverPosition, 0);

    // A value just above 0 reads as shut everywhere.
    write(h, 2088, 0.25f);
    EXPECT_FALSE(state().menusEnabled);
    h.idle();
    clickOn(h, panel->getCoverButton());
    EXPECT_EQ(value(h, 2088), 1.0f) << "a shut cover opens";

    // Two patches selected: disabled even with the cover open; one patch: its own values.
    h.plugin().setParameter(2 * 44 + 1000 + 25 + 2 * 0, 3.0f);  // slot 0 source of patch 2
    // With two patches the matrix is disabled whatever the cover's state.
    selectOnly(h, {0, 2});
    EXPECT_FALSE(state().menusEnabled);
    selectOnly(h, {2});
    EXPECT_TRUE(state().menusEnabled);
    int shown = -1;
    onUi(h, [&](ObelvEdit&) { shown = panel->getSourceMenu(0)->getIndex(); });
    // The menu must show the item whose value is patch 2's source, 3, as read through id 1025.
    EXPECT_EQ(shown, panel->getSourceMenu(0)->getDescriptor()->indexOf(static_cast<int>(value(h, 1025))));
    EXPECT_EQ(static_cast<int>(value(h, 1025)), 3) << "patch 2's slot 0 source";

    // The disabled matrix takes no input.
    selectOnly(h, {0, 2});
    // The value the test expects amount knob 0 to leave alone while two patches are selected.
    const float amount = value(h, 52);
    onUi(h, [&](ObelvEdit& e) {
        const gui::Point at = centreOf(panel->getAmountKnob(0));
        e.getFrame()->mouseDown({at.x, at.y + kToolbar}, gui::buttons::kLeft);
        e.getFrame()->mouseMoved({at.x, at.y + kToolbar - 10}, gui::buttons::kLeft);
        e.getFrame()->mouseUp({at.x, at.y + kToolbar - 10}, 0);
    });
    EXPECT_EQ(value(h, 52), amount);

    // Disabled, the matrix reads dimmed: its knobs' white pointers are veiled; enabled, they show.
    for (int i = 0; i < 8; ++i) h.idle();  // the cover slides open
    auto pointerPixels = [&] {
        CRect knob{};
        onUi(h, [&](ObelvEdit&) {
            AComponent* c = panel->getAmountKnob(0);
            knob =
                CRect::ofSize(c->getAbsoluteX(false), c->getAbsoluteY(false) + kToolbar, c->getWidth(), c->getHeight());
        });
        const auto picture = h.shot();
        int count = 0;
        for (int y = knob.top; y < knob.bottom; ++y)
            for (int x = knob.left; x < knob.right; ++x) {
                const uint32_t rgb = picture->pixelAt(x, y);
                // Counts near-white pixels, every channel above 230, inside the knob's frame
                // rectangle.
                count += ((rgb >> 16) & 0xff) > 230 && ((rgb >> 8) & 0xff) > 230 && (rgb & 0xff) > 230 ? 1 : 0;
            }
        return count;
    };
    // Zero means the pointer is fully veiled; with patch 2 alone some pointer pixels must show.
    EXPECT_EQ(pointerPixels(), 0) << "two patches selected";
    selectOnly(h, {2});
    EXPECT_GT(pointerPixels(), 0) << "one patch selected";
}

// Opening the matrix cover is a view change: the preset is not marked modified, yet the position
// is stored with the program and restored from it. A change of sound still marks it.
TEST(ModulationPanel, TheCoverIsAViewNotAnEdit) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    auto modified = [&] {
        bool m = false;
        onUi(h, [&](ObelvEdit& e) { m = e.getToolbar()->isPresetModified(); });
        return m;
    };
    ASSERT_FALSE(modified());
    ObelModulationPanel* panel = nullptr;
    onUi(h, [&](ObelvEdit& e) { panel = e.getRootPanel()->getModulationPanel(); });
    h.idle();  // the page is shown
    clickOn(h, panel->getCoverButton());
    h.idle();
    ASSERT_EQ(value(h, 2088), 1.0f);
    EXPECT_FALSE(modified()) << "the cover opened";

    void* data = nullptr;
    // The chunk is copied into a vector before a second instance loads it.
    const int32_t size = h.plugin().getChunk(&data, false);
    std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);
    EditorHarness restored;
    restored.plugin().setChunk(chunk.data(), size, false);
    EXPECT_EQ(restored.plugin().getParameter(2088), 1.0f) << "stored and restored as before";

    // A sound value, unlike the cover, must mark the preset modified.
    write(h, 52, 0.75f);
    h.idle();
    EXPECT_TRUE(modified()) << "a change of sound";
}

// Opens an editor and keeps the root, multi panel and selection interface for the multi tests; the
// constructor throws if the editor fails to open, which fails the test.
struct MultiFixture {
    MultiFixture() {
        if (!h.open()) throw std::runtime_error("no editor");
        onUi(h, [&](ObelvEdit& e) {
            root = e.getRootPanel();
            multi = root->getMultiPanel();
            gui = e.getGuiInterface();
        });
    }
    // Voice v is made to play patch ofVoices[v] through id 2000 + v; exactly eight entries are
    // read.
    void patches(std::vector<int> ofVoices) {
        for (int v = 0; v < 8; ++v) write(h, 2000 + v, static_cast<float>(ofVoices[static_cast<std::size_t>(v)]));
    }
    // Each entry's title, with a "-" in front when the entry is disabled.
    std::vector<std::string> items(int voice) {
        std::vector<std::string> texts;
        onUi(h, [&](ObelvEdit&) {
            const gui::OptionMenu* menu = multi->getPatchMenu(voice)->getMenu();
            for (int i = 0; i < menu->getEntryCount(); ++i)
                texts.push_back((menu->getEntry(i).enabled ? "" : "-") + menu->getEntry(i).title);
        });
        return texts;
    }
    // Asserts the item exists, opens the menu by clicking its widget, then picks it; chooseItem
    // counts from 1.
    void choose(int voice, const std::string& item) {
        const std::vector<std::string> texts = items(voice);
        const auto at = std::find(texts.begin(), texts.end(), item);
        ASSERT_NE(at, texts.end()) << item;
        clickOn(h, multi->getPatchMenu(voice));
        onUi(h, [&](ObelvEdit&) { multi->getPatchMenu(voice)->getMenu()->chooseItem(1 + int(at - texts.begin())); });
    }
    // Patches whose selection flag is set, in ascending order.
    std::vector<int> selected() {
        std::vector<int> patches;
        onUi(h, [&](ObelvEdit&) {
            for (int p = 0; p < 8; ++p)
                if (gui->isVoiceSelected(p)) patches.push_back(p);
        });
        return patches;
    }
    // Voices whose select button has a nonzero state.
    std::vector<int> litButtons() {
        std::vector<int> voices;
        onUi(h, [&](ObelvEdit&) {
            for (int v = 0; v < 8; ++v)
                if (multi->getSelectButton(v)->getState() != 0) voices.push_back(v);
        });
        return voices;
    }
    EditorHarness h;
    ObelPanel* root = nullptr;
    ObelPanelMulti* multi = nullptr;
    ObelGuiInterface* gui = nullptr;
};

using Texts = std::vector<std::string>;

TEST(MultiPanel, PatchMenusNewCopyAndPaste) {
    MultiFixture f;
    // Patches 0, 1 and 3 are played, so the menus list them 1-based as 1, 2 and 4; Paste stays
    // disabled until something is copied.
    f.patches({0, 1, 3, 0, 1, 3, 0, 0});
    for (int v : {0, 5, 7}) EXPECT_EQ(f.items(v), (Texts{"1", "2", "4", "New", "Copy", "-Paste"})) << "voice " << v;

    write(f.h, 0 * 62 + 5, 0.375f);  // a value of patch 0 (voice 0 plays it, patch 0 selected)
    f.choose(0, "Copy");
    for (int v = 0; v < 8; ++v)
        EXPECT_EQ(f.items(v), (Texts{"1", "2", "4", "New", "Copy", "Paste"})) << "every menu can paste, voice " << v;

    // New on voice 5 takes patch 2, the lowest one no voice plays, and shows it as 3 from then on.
    f.choose(5, "New");
    EXPECT_EQ(value(f.h, 2005), 2.0f) << "the lowest patch no voice plays";
    EXPECT_EQ(f.selected(), (std::vector<int>{2})) << "and it alone is selected";
    EXPECT_EQ(f.litButtons(), (std::vector<int>{5}));
    EXPECT_EQ(f.items(1), (Texts{"1", "2", "3", "4", "New", "Copy", "Paste"}));

    // Voices now play 0, 1, 3, 0, 1, 2, 0, 0, so the lowest free patch is 4; Paste gives it to
    // voice 6 and copies patch 0 into it, checked at id 4 * 62 + 5 = 253.
    f.choose(6, "Paste");
    EXPECT_EQ(value(f.h, 2006), 4.0f);
    EXPECT_FLOAT_EQ(f.h.plugin().getParameter(4 * 62 + 5), 0.375f) << "patch 4 is the copy of patch 0";

    // Menu titles are 1-based and stored values 0-based: choosing "2" writes 1.
    f.choose(7, "2");  // a patch number
    EXPECT_EQ(value(f.h, 2007), 1.0f);
    EXPECT_EQ(f.selected(), (std::vector<int>{1}));
    // After this choice voices 1, 4 and 7 all play patch 1.
    EXPECT_EQ(f.litButtons(), (std::vector<int>{1, 4, 7})) << "every voice that plays patch 2";

    f.patches({0, 1, 2, 3, 4, 5, 6, 7});
    // With every patch played there is none free, so New and Paste are left out.
    EXPECT_EQ(f.items(3), (Texts{"1", "2", "3", "4", "5", "6", "7", "8", "Copy"})) << "all eight in use";
}

TEST(MultiPanel, SelectionShiftRulesAndTheMultiButton) {
    MultiFixture f;
    // Voice 2 plays patch 6 and voice 4 patch 4, so button and patch numbers differ.
    f.patches({0, 1, 6, 3, 4, 5, 2, 7});
    clickOn(f.h, f.multi->getSelectButton(2));
    EXPECT_EQ(f.selected(), (std::vector<int>{6}));
    clickOn(f.h, f.multi->getSelectButton(2), gui::buttons::kLeft | gui::buttons::kShift);
    EXPECT_EQ(f.selected(), (std::vector<int>{6})) << "the last selected patch stays";
    EXPECT_EQ(f.litButtons(), (std::vector<int>{2}));
    clickOn(f.h, f.multi->getSelectButton(4), gui::buttons::kLeft | gui::buttons::kShift);
    EXPECT_EQ(f.selected(), (std::vector<int>{4, 6}));
    EXPECT_EQ(f.litButtons(), (std::vector<int>{2, 4}));
    // Shift-click on a selected patch deselects it while another stays selected.
    clickOn(f.h, f.multi->getSelectButton(2), gui::buttons::kLeft | gui::buttons::kShift);
    EXPECT_EQ(f.selected(), (std::vector<int>{4}));
    clickOn(f.h, f.multi->getSelectButton(2));
    EXPECT_EQ(f.selected(), (std::vector<int>{6})) << "a plain click selects that patch alone";

    clickOn(f.h, f.multi->getMultiButton());
    // Single mode stores the patch plus one, and 0 means multi mode.
    EXPECT_EQ(value(f.h, 2089), 7.0f) << "single mode on voice 2's patch 6";
    bool multiMode = true, knobEnabled = true, buttonState = true;
    onUi(f.h, [&](ObelvEdit&) {
        multiMode = f.multi->isMultiMode();
        knobEnabled = f.multi->getSelectButton(0)->isEnabled() || f.multi->getPatchMenu(0)->isEnabled();
        buttonState = f.multi->getMultiButton()->getState() != 0;
    });
    EXPECT_FALSE(multiMode);
    EXPECT_FALSE(knobEnabled) << "the strip takes no input in single mode";
    EXPECT_FALSE(buttonState);
    clickOn(f.h, f.multi->getSelectButton(0));
    EXPECT_EQ(f.selected(), (std::vector<int>{6})) << "a disabled select button changes nothing";
    clickOn(f.h, f.multi->getMultiButton());
    EXPECT_EQ(value(f.h, 2089), 0.0f) << "back to multi mode";

    // No voice plays the selected patch: single mode on the lowest selected patch.
    f.patches({0, 1, 2, 3, 4, 6, 6, 7});
    // Patch 5 is selected but no voice plays it; the buttons are cleared so no lit voice can
    // supply a patch.
    selectOnly(f.h, {5});
    onUi(f.h, [&](ObelvEdit&) {
        for (int v = 0; v < 8; ++v) f.multi->getSelectButton(v)->setState(0);
    });
    clickOn(f.h, f.multi->getMultiButton());
    // Patch 5 plus one.
    EXPECT_EQ(value(f.h, 2089), 6.0f);
}

// Two instances, one put in single mode before opening; the two points must differ between their
// screenshots.
TEST(MultiPanel, SingleModeDrawsOnlyTheBackground) {
    EditorHarness multi, single;
    ASSERT_TRUE(multi.open());
    single.plugin().setParameter(2089, 1.0f);
    ASSERT_TRUE(single.open());
    const auto a = multi.shot(), b = single.shot();
    // The select button of voice 1 and a zone menu: drawn in multi mode, background in single mode.
    for (gui::Point p : {gui::Point{197, 39 + 15 + kToolbar}, gui::Point{820, 52 + kToolbar}}) {
        EXPECT_NE(a->pixelAt(p.x, p.y), b->pixelAt(p.x, p.y)) << p.x << "," << p.y;
    }
}

// The engine's assignment mode of zone 1, from the zone commands the instrument sends.
class ZoneModeObserver : public EngineCallObserver {
public:
    void onCommand(const EngineCommand& command, EngineCommandCode code) override {
        // Only zone commands for zone index 0 are kept, each overwriting the last mode.
        if (code == ENG_ZONE && command.zone == 0) mode = command.assignMode;
    }
    // Connection calls carry nothing this test needs.
    void onConnect(int, int, int) override {}
    void onDisconnect(int, int, int) override {}
    int mode = -1;
};

// The zone 1 menu names the mode the engine plays for every word, the default program's 0.5 among
// them: the menu's items are Random, then the engine's modes 1-6.
TEST(MultiPanel, ZoneModeMenuShowsTheModeTheEnginePlays) {
    MultiFixture f;
    const Texts names{"Random", "Rotate", "ReAssign", "Reset", "UniLow", "UniHigh", "UniLast"};
    // Engine mode 7 names Random, modes 1 to 6 name the next six items, and anything else shows as
    // "?".
    auto engineModeName = [&](int mode) -> std::string {
        if (mode == 7) return names[0];
        return mode >= 1 && mode <= 6 ? names[std::size_t(mode)] : "?";
    };
    auto shown = [&] {
        std::string text;
        onUi(f.h, [&](ObelvEdit&) { text = f.multi->getModeMenu(0)->getText(); });
        return text;
    };
    EXPECT_EQ(value(f.h, 2064), 0.5f) << "the default program's word";
    EXPECT_EQ(shown(), "Random");

    ZoneModeObserver observer;
    f.h.plugin().audio().setEngineCallObserver(&observer);
    // Words 0, 0.5 up to 6 in 13 steps; each write is followed by an idle so the engine receives a
    // zone command.
    for (int step = 0; step <= 12; ++step) {
        const float word = 0.5f * static_cast<float>(step);
        SCOPED_TRACE(word);
        observer.mode = -1;
        write(f.h, 2064, word);
        f.h.idle();
        ASSERT_NE(observer.mode, -1) << "no zone command";
        EXPECT_EQ(shown(), engineModeName(observer.mode));
        // Whole words take the items in order: word 0 is Random, word 1 Rotate.
        if (step % 2 == 0) {
            EXPECT_EQ(shown(), names[std::size_t(step / 2)]) << "a whole word is its own menu item";
        }
    }
    // Detached before the observer on the stack goes out of scope.
    f.h.plugin().audio().setEngineCallObserver(nullptr);
}

TEST(MultiPanel, FansFollowThePreference) {
    getPreferences();  // made by the instance below as well
    {
        EditorHarness h;
        // Set after construction but before the editor opens, so the fans start stopped.
        getPreferences()->setValue("fanson", 0);
        ASSERT_TRUE(h.open());
        int frame = -1;
        onUi(h, [&](ObelvEdit& e) { frame = e.getRootPanel()->getMultiPanel()->getFan(1)->getFrame(); });
        // Advancing by 500 must leave the fan's frame unchanged while the fans are stopped.
        h.advance(500);
        int later = -1;
        onUi(h, [&](ObelvEdit& e) { later = e.getRootPanel()->getMultiPanel()->getFan(1)->getFrame(); });
        EXPECT_EQ(frame, later) << "stopped by \"fanson\" 0";
        onUi(h, [&](ObelvEdit& e) { e.getRootPanel()->getMultiPanel()->animClicked(); });
        EXPECT_EQ(getPreferences()->getIntValue("fanson", -1), 1) << "a click on a fan starts both and stores it";
        h.advance(500);
        onUi(h, [&](ObelvEdit& e) { later = e.getRootPanel()->getMultiPanel()->getFan(1)->getFrame(); });
        EXPECT_NE(frame, later);
    }
}

// The hover switch shows only while 2108 is low; the reset button zeroes ids 2097 to 2104 but
// keeps 2105; and each way of closing the window stores 2105 as "mastertune".
TEST(AboutWindow, PopupSwitchesResetAndTuningSavedAtEveryClose) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    ObelPanel* root = nullptr;
    ObelAboutWindow* about = nullptr;
    onUi(h, [&](ObelvEdit& e) {
        root = e.getRootPanel();
        about = root->getAboutWindow();
        root->showAboutWindow();
    });
    std::string version, build, architecture;
    onUi(h, [&](ObelvEdit&) {
        version = about->getLine(0)->getText();
        build = about->getLine(1)->getText();
        architecture = about->getLine(2)->getText();
    });
    // The version line must start with the version and a space, and carry more after it.
    EXPECT_EQ(version.rfind("2.7.0 ", 0), 0u) << version;
    EXPECT_GT(version.size(), 6u) << "with the build number";
    // The build line starts with a quote and holds a closing quote followed by " (".
    EXPECT_EQ(build.front(), '"') << build;
    EXPECT_NE(build.find("\" ("), std::string::npos) << build;
    EXPECT_EQ(architecture, "64-bit");

    auto hoverShown = [&] {
        bool shown = false;
        onUi(h, [&](ObelvEdit&) { shown = about->getHoverSwitch()->isVisible(); });
        return shown;
    };
    // Given value 1 so the test can check it survives being hidden.
    write(h, 2107, 1.0f);
    ASSERT_LT(value(h, 2108), 0.5f);
    EXPECT_TRUE(hoverShown());
    clickOn(h, about->getClickSwitch());
    EXPECT_GT(value(h, 2108), 0.5f);
    EXPECT_FALSE(hoverShown()) << "no click popups: the hover switch goes";
    clickOn(h, about->getClickSwitch());
    EXPECT_TRUE(hoverShown());
    EXPECT_EQ(value(h, 2107), 1.0f) << "with its value";

    // Distinct values 0.1 to 0.8 for ids 2097 to 2104, so every reset is visible.
    for (int i = 0; i < 8; ++i) write(h, 2097 + i, 0.1f * static_cast<float>(i + 1));
    write(h, 2105, 0.3f);
    clickOn(h, about->getResetButton());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(value(h, 2097 + i), 0.0f) << "voice " << i + 1;
    EXPECT_FLOAT_EQ(value(h, 2105), 0.3f) << "the master tune stays";

    // A default of -1 shows the key was never stored.
    auto saved = [] { return getPreferences()->getDoubleValue("mastertune", -1.0); };
    clickOn(h, about->getCloseButton());
    bool open = true;
    onUi(h, [&](ObelvEdit&) { open = root->isAboutOpen(); });
    EXPECT_FALSE(open);
    EXPECT_NEAR(saved(), 0.3, 1e-6) << "closed by its button";

    onUi(h, [&](ObelvEdit&) { root->showAboutWindow(); });
    write(h, 2105, 0.6f);
    click(h, 900, 312 + 90);  // the logo zone, beside the window
    onUi(h, [&](ObelvEdit&) { open = root->isAboutOpen(); });
    EXPECT_FALSE(open);
    EXPECT_NEAR(saved(), 0.6, 1e-6) << "closed by the logo zone";

    onUi(h, [&](ObelvEdit&) { root->showAboutWindow(); });
    write(h, 2105, 0.2f);
    // A page switch also closes the window and saves.
    onUi(h, [&](ObelvEdit&) { root->showPage(ObelPanel::kCompactPage, false); });
    EXPECT_NEAR(saved(), 0.2, 1e-6) << "closed by a page switch";
    write(h, 2105, 0.7f);
    onUi(h, [&](ObelvEdit&) { root->closeAboutWindow(); });
    EXPECT_NEAR(saved(), 0.2, 1e-6) << "a window that is not open saves nothing";
}

// The editor's keyboard plays through the audio thread's note path: silent before the press, sounding
// while held, below -90 dBFS within a second of the release; the key lights while held.
TEST(EditorKeyboard, NotesPlayAtTheNextCallbackAndTheKeyLights) {
    EditorHarness h;
    vst2::AEffect* effect = h.plugin().getAeffect();
    // Sample rate, block size and power-on come before the editor opens so that processReplacing
    // renders sound.
    effect->dispatcher(effect, static_cast<int32_t>(vst2::EffectOpcode::SetSampleRate), 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, static_cast<int32_t>(vst2::EffectOpcode::SetBlockSize), 0, 512, nullptr, 0.0f);
    effect->dispatcher(effect, static_cast<int32_t>(vst2::EffectOpcode::MainsChanged), 0, 1, nullptr, 0.0f);
    ASSERT_TRUE(h.open());
    constexpr int kBlock = 512;
    std::vector<float> left, right;
    // Renders whole blocks and appends each to left and right, so indices count samples from the
    // start.
    auto render = [&](int blocks) {
        std::vector<float> l(kBlock), r(kBlock);
        for (int b = 0; b < blocks; ++b) {
            float* outputs[2] = {l.data(), r.data()};
            h.plugin().processReplacing(nullptr, outputs, kBlock);
            left.insert(left.end(), l.begin(), l.end());
            right.insert(right.end(), r.begin(), r.end());
        }
    };
    auto keyLit = [&] {
        bool lit = false;
        onUi(h, [&](ObelvEdit& e) { lit = e.getRootPanel()->isKeyLit(36); });
        return lit;
    };
    // A point on the lowest key, which lights as note 36.
    const gui::Point lowestKey{288 + 10, 312 + 129 + 100 + kToolbar};
    render(20);
    const size_t pressAt = left.size();
    // The press alone only queues the note; it is taken at the next render.
    onUi(h, [&](ObelvEdit& e) { e.getFrame()->mouseDown(lowestKey, gui::buttons::kLeft); });
    EXPECT_FALSE(keyLit()) << "nothing plays before the audio thread takes the note";
    render(1);
    // One render, then one idle: the audio thread has taken the note and the editor has refreshed
    // the light.
    h.idle();
    EXPECT_TRUE(keyLit()) << "lit while held";
    render(40);
    const size_t releaseAt = left.size();
    onUi(h, [&](ObelvEdit& e) { e.getFrame()->mouseUp(lowestKey, 0); });
    render(1);
    h.idle();
    EXPECT_FALSE(keyLit());
    render(100);

    ASSERT_TRUE(test::allFinite(left) && test::allFinite(right)) << "finite samples";
    EXPECT_LT(test::toDb(test::maxAbs(left, 0, pressAt)), -120.0) << "silent before the press";
    // The first 4096 samples after the press are skipped before the held level is measured.
    const double held = test::toDb(test::rms(left, pressAt + 4096, releaseAt));
    EXPECT_GT(held, -40.0) << "sounds while held";
    // One second at 44100 Hz after the release; 101 blocks of 512, or 51712 samples, follow the
    // release, more than 44100 + 4096.
    const size_t aSecondLater = releaseAt + 44100;
    ASSERT_LT(aSecondLater + 4096, left.size());
    EXPECT_LT(test::toDb(test::maxAbs(left, aSecondLater, left.size())), -90.0)
        << "gone within a second of the release";
}

}  // namespace
}  // namespace obel

namespace obel {
namespace {

// Opens the range window with two clicks at (810, 53), then closes the editor with it open and
// reopens it, three times over.
TEST(RangeWindow, TheEditorClosesWithTheWindowOpenAndOpensAgain) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    for (int round = 0; round < 3; ++round) {
        click(h, 810, 53);
        h.idle(100);
        click(h, 810, 53);
        bool open = false;
        onUi(h, [&](ObelvEdit& e) { open = e.getRootPanel()->getMultiPanel()->getRange(0)->isWindowOpen(); });
        ASSERT_TRUE(open) << "round " << round;
        // Closing with the window open must leave the editor able to open again.
        h.close();
        ASSERT_TRUE(h.open());
        h.idle();
    }
}

}  // namespace
}  // namespace obel

namespace obel {
namespace {

// A menu pops up against its widget's whole rectangle: below or above it, never over it (a point
// would let the menu open at the widget's corner, across the widget).
TEST(Menus, PopUpAgainstTheirWidgetsRectangle) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    struct Case {
        const char* name;
        int voice;
        bool zone;
    };
    // Voice 0's channel menu, voice 3's zone menu and voice 6's patch menu.
    for (const Case& c :
         {Case{"zone channel menu", 0, true}, Case{"voice zone menu", 3, false}, Case{"patch menu", 6, false}}) {
        AChoice* choice = nullptr;
        onUi(h, [&](ObelvEdit& e) {
            ObelPanelMulti* multi = e.getRootPanel()->getMultiPanel();
            choice = c.zone         ? multi->getChannelMenu(c.voice)
                     : c.voice == 6 ? multi->getPatchMenu(c.voice)
                                    : multi->getZoneMenu(c.voice);
        });
        clickOn(h, choice);
        gui::Rect target{}, widget{};
        onUi(h, [&](ObelvEdit&) {
            target = choice->getMenu()->getTargetArea();
            // The widget's rectangle, as getAbsoluteX and getAbsoluteY with true report it, must
            // equal the menu's target area exactly.
            widget = gui::Rect::ofSize(choice->getAbsoluteX(true), choice->getAbsoluteY(true), choice->getWidth(),
                                       choice->getHeight());
        });
        EXPECT_EQ(target, widget) << c.name;
        EXPECT_FALSE(target.isEmpty()) << c.name;
        onUi(h, [&](ObelvEdit&) { choice->valueChanged(nullptr); });  // dismissed
    }
}

// Scripts steer an open menu with keys, headless as in a window: down and up over the enabled
// entries, return chooses, escape closes.
TEST(ScriptKeys, SteerTheOpenMenu) {
    struct Case {
        const char* keys;
        float channel;
    };
    // Each script starts with a click at (777, 74), which must open the menu of 2061: two downs
    // then return give 1, one down gives 0, and escape or a bare return keep 5.
    const Case cases[] = {{"key down\nkey down\nkey return\n", 1.0f},
                          {"key down\nkey return\n", 0.0f},
                          {"key down\nkey down\nkey down\nkey up\nkey return\n", 1.0f},
                          {"key down\nkey down\nkey escape\n", 5.0f},
                          {"key return\n", 5.0f},
                          {"await menu\nkey down\nkey down\nkey return\n", 1.0f}};
    for (const Case& c : cases) {
        EditorHarness h;
        // Set before opening so the menu starts on 5.
        h.plugin().setParameter(2061, 5.0f);
        ASSERT_TRUE(h.open());
        std::vector<vsthost::ScriptStep> steps;
        std::string error;
        ASSERT_TRUE(vsthost::parseEditorScript(std::string("click 777 74\n") + c.keys, steps, error)) << error;
        ASSERT_TRUE(h.run(steps, error)) << error;
        EXPECT_EQ(h.plugin().getParameter(2061), c.channel) << c.keys;
        bool open = true;
        // After every case no menu may stay open, whether an item was chosen or the menu escaped.
        onUi(h, [&](ObelvEdit& e) { open = e.getFrameControl()->getOpenMenu() != nullptr; });
        EXPECT_FALSE(open) << "the menu closed: " << c.keys;
    }
    std::vector<vsthost::ScriptStep> steps;
    std::string error;
    // key and await both need an argument; the error names the line.
    EXPECT_FALSE(vsthost::parseEditorScript("key\n", steps, error));
    EXPECT_EQ(error, "line 1: bad arguments to key");
    EXPECT_FALSE(vsthost::parseEditorScript("await\n", steps, error));
    EXPECT_EQ(error, "line 1: bad arguments to await");
    // Key names: down and ESCAPE come out capitalised, space stays as written.
    ASSERT_TRUE(vsthost::parseEditorScript("key down\nkey ESCAPE\nkey space\n", steps, error)) << error;
    EXPECT_EQ(steps[0].path, "Down");
    EXPECT_EQ(steps[1].path, "Escape");
    EXPECT_EQ(steps[2].path, "space");
}

}  // namespace
}  // namespace obel
