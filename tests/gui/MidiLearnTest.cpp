// The MIDI-learn window in a plug-in instance without a window: opened by a learn press, its menus
// and buttons against the control map, its placement, one window at a time.
#include "controlmaps/ControlMapBinding.h"
#include "gui/editor/ObelInterface.h"
#include "gui/editor/ObelPanel.h"
#include "gui/editor/ObelvEdit.h"
#include "gui/widgets/AAssignableComponent.h"
#include "gui/widgets/AMidiLearnWindow.h"
#include "plugin/Obelv.h"
#include "tools/editorshot/EditorHarness.h"
#include "tests/support/gui/EditorScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace obel {
namespace {

using test::runScript;

namespace fs = std::filesystem;

constexpr int kCutOffId = 6;  // LowPass1 CutOff of voice 0

// A library with one configuration, so that assignments have a map to go to.
void writeConfiguration() {
    // Starts from an empty data folder under XDG_DATA_HOME, so settings left by earlier tests
    // cannot leak in. It then writes one configuration, "Studio", holding a single map.
    const fs::path folder = fs::path(std::getenv("XDG_DATA_HOME")) / "Corvane" / "Obel V2";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder / "control");
    std::ofstream(folder / "control" / "Studio.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map name=\"Studio\" id=\"1\"><map name=\"map\"/></map>\n";
}

// Runs the action with the learn window's panel and the editor's interface. The ASSERT_NE returns
// from the inner lambda only, so when no window is open the action is skipped and the test goes on
// with a recorded failure.
template <typename F>
void onLearnPanel(EditorHarness& h, F action) {
    h.editor().withEditor([&](ObelvEdit& e) {
        AMidiLearnWindow* window = e.getPluginInterface()->getMidiLearnWindow();
        ASSERT_NE(window, nullptr);
        action(*window->getPanel(), *e.getPluginInterface());
    });
}

struct Shown {
    int state, type, number, cc, msb, lsb, nrpnButton;
    bool ccVisible;
};

// Reads the panel's state into Shown in field order, taking the three menus' indices, the NRPN
// button state and whether the CC menu is visible.
Shown shown(AMidiLearnPanel& p) {
    return {p.getLearnState(),
            p.getType(),
            p.getControlNumber(),
            p.getCcMenu()->getIndex(),
            p.getMsbMenu()->getIndex(),
            p.getLsbMenu()->getIndex(),
            p.getNrpnButton()->getState(),
            p.getCcMenu()->isVisible()};
}

// The learn button, then a press on the LowPass1 CutOff fader of voice 1.
void openOnCutOff(EditorHarness& h) {
    // The click at 885, 10 is the learn button. The idle afterwards lets the press on the fader
    // reach the learn window.
    ASSERT_TRUE(runScript(h, "click 885 10\nclick 586 185\n"));
    h.idle();
}

// After a learn press on the fader, the panel targets parameter 6 and shows no controller.
// Controller 20 then becomes the fader's, both on the panel and in the binding. A second press on
// the learn button turns learning off and leaves no window alive.
TEST(MidiLearnWindow, OpensOnALearnPressAndFollowsTheController) {
    writeConfiguration();
    EditorHarness h;
    ASSERT_TRUE(h.open());
    openOnCutOff(h);
    onLearnPanel(h, [](AMidiLearnPanel& p, ObelInterface& i) {
        EXPECT_EQ(p.getParameterId(), kCutOffId);
        EXPECT_TRUE(i.isLearning());
        EXPECT_EQ(p.getStateDisplay()->getText(), "UNASSIGNED");
        EXPECT_EQ(p.getCcMenu()->getIndex(), 0) << "no controller: the first item";
    });
    ASSERT_TRUE(runScript(h, "cc 20 100\n"));
    h.advance(100);  // the assignment is applied at an idle, the panel reads it at the next
    onLearnPanel(h, [](AMidiLearnPanel& p, ObelInterface&) {
        EXPECT_EQ(p.getStateDisplay()->getText(), "ASSIGNED");
        EXPECT_EQ(p.getCcMenu()->getText(), "Control #20");
    });
    EXPECT_EQ(h.plugin().getControlManager().binding().controllerOf(kCutOffId), 20);
    ASSERT_TRUE(runScript(h, "click 885 10\n"));
    h.idle();
    EXPECT_EQ(AMidiLearnWindow::liveCount(), 0) << "learning off closed and deleted the window";
}

// A fresh install has no MIDI configuration: the first learn makes "Default", keeps the
// assignment in it and writes it at once; the controller then moves the fader, after a restart too.
TEST(MidiLearnWindow, TheFirstLearnOnAFreshInstallMakesAConfiguration) {
    // Deletes the data folder so the harness starts with no configuration at all.
    const fs::path folder = fs::path(std::getenv("XDG_DATA_HOME")) / "Corvane" / "Obel V2";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    // Sends the controller value, then renders 1000 blocks of 44 frames so the parameter has
    // settled on its final value before it is read.
    auto moveController = [](EditorHarness& h, int value) {
        ASSERT_TRUE(runScript(h, "cc 20 " + std::to_string(value) + "\n"));
        float left[44], right[44];
        float* outputs[] = {left, right};
        for (int block = 0; block < 1000; ++block)  // longer than any glide
            h.plugin().processReplacing(nullptr, outputs, 44);
        h.idle();
    };
    {
        // The scope destroys this harness before the restarted one opens, so the second instance
        // can only know controller 20 from the file written here.
        EditorHarness h;
        ASSERT_TRUE(h.open());
        ASSERT_EQ(h.plugin().getControlManager().binding().configurationCount(), 0);
        openOnCutOff(h);
        ASSERT_TRUE(runScript(h, "cc 20 100\n"));
        h.advance(100);
        onLearnPanel(h, [](AMidiLearnPanel& p, ObelInterface&) {
            EXPECT_EQ(p.getStateDisplay()->getText(), "ASSIGNED");
            EXPECT_EQ(p.getCcMenu()->getText(), "Control #20");
        });
        const ControlMapBinding& binding = h.plugin().getControlManager().binding();
        EXPECT_EQ(binding.controllerOf(kCutOffId), 20);
        ASSERT_NE(binding.currentMap(), nullptr);
        EXPECT_EQ(binding.currentMap()->getName(), "Default");
        EXPECT_TRUE(binding.currentConfigurationExists());
        EXPECT_GT(fs::file_size(folder / "control" / "Default.xml", ignored), 0u) << "written at once";
        ASSERT_TRUE(runScript(h, "click 885 10\n"));  // learning off
        moveController(h, 127);
        EXPECT_FLOAT_EQ(h.plugin().getParameter(kCutOffId), 1.0f);
        moveController(h, 0);
        EXPECT_FLOAT_EQ(h.plugin().getParameter(kCutOffId), 0.0f);
    }
    // A new instance with the same data folder reads Default.xml back, and controller 20 drives
    // the cutoff again.
    EditorHarness restarted;
    ASSERT_TRUE(restarted.open());
    EXPECT_EQ(restarted.plugin().getControlManager().binding().controllerOf(kCutOffId), 20);
    moveController(restarted, 127);
    EXPECT_FLOAT_EQ(restarted.plugin().getParameter(kCutOffId), 1.0f);
}

// The cases run in order on one panel, each starting from the state the one before left. For NRPN
// the number is 128 + msb * 128 + lsb: msb 2 and lsb 5 give 389. Assigning NRPN 20000 shows msb
// 127 and lsb 127, which is 16511. Turning NRPN off carries the lsb over as the CC number. "cc
// 200" shows 119.
TEST(MidiLearnWindow, MenusAndButtons) {
    writeConfiguration();
    EditorHarness h;
    ASSERT_TRUE(h.open());
    openOnCutOff(h);
    struct Case {
        const char* action;
        Shown expected;  // state, type, number, cc, msb, lsb, nrpn button, cc menu visible
    } cases[] = {
        {"cc 7", {2, 1, 7, 7, 0, 0, 0, true}},       {"nrpn on", {2, 2, 135, 7, 0, 7, 1, false}},
        {"msb 2", {2, 2, 391, 7, 2, 7, 1, false}},   {"lsb 5", {2, 2, 389, 7, 2, 5, 1, false}},
        {"nrpn off", {2, 1, 5, 5, 2, 5, 0, true}},   {"msb 2", {2, 2, 384, 5, 2, 0, 1, false}},
        {"lsb 5", {2, 2, 389, 5, 2, 5, 1, false}},   {"assign nrpn 20000", {2, 2, 16511, 5, 127, 127, 1, false}},
        {"remove", {1, 2, -1, 5, 0, 0, 1, false}},   {"lsb 3", {2, 2, 131, 5, 0, 3, 1, false}},
        {"cc 200", {2, 1, 119, 119, 0, 3, 0, true}},
    };
    for (const Case& c : cases) {
        const std::string action = c.action;
        onLearnPanel(h, [&](AMidiLearnPanel& p, ObelInterface& i) {
            if (action == "cc 7")
                p.choiceChanged(p.getCcMenu(), 7);
            else if (action == "cc 200")
                p.choiceChanged(p.getCcMenu(), 200);
            else if (action == "nrpn on" || action == "nrpn off")
                p.buttonPressed(p.getNrpnButton(), 2);
            else if (action.rfind("msb ", 0) == 0)
                p.choiceChanged(p.getMsbMenu(), std::stoi(action.substr(4)));
            else if (action.rfind("lsb ", 0) == 0)
                p.choiceChanged(p.getLsbMenu(), std::stoi(action.substr(4)));
            else if (action == "assign nrpn 20000")
                i.assignControl(2, 20000, kCutOffId);
            else if (action == "remove") {
                // The remove button is lit and the display reads UNASSIGNED while it is pressed.
                // The button goes dark again on release.
                p.buttonPressed(p.getRemoveButton(), 2);
                EXPECT_EQ(p.getRemoveButton()->getState(), 1) << "lit while pressed";
                EXPECT_EQ(p.getStateDisplay()->getText(), "UNASSIGNED");
                p.buttonReleased(p.getRemoveButton(), 2);
                EXPECT_EQ(p.getRemoveButton()->getState(), 0);
            }
        });
        h.idle();  // the panel reads the stored assignment again
        onLearnPanel(h, [&](AMidiLearnPanel& p, ObelInterface& i) {
            const Shown s = shown(p);
            const Shown& e = c.expected;
            EXPECT_EQ(s.state, e.state) << c.action;
            EXPECT_EQ(s.type, e.type) << c.action;
            EXPECT_EQ(s.number, e.number) << c.action;
            EXPECT_EQ(s.nrpnButton, e.nrpnButton) << c.action;
            EXPECT_EQ(s.ccVisible, e.ccVisible) << c.action;
            if (e.ccVisible)
                EXPECT_EQ(s.cc, e.cc) << c.action;
            else
                EXPECT_EQ((std::pair{s.msb, s.lsb}), (std::pair{e.msb, e.lsb})) << c.action;
            // Only an assigned state, 2, is checked against the type the interface stores.
            if (e.state == 2) {
                EXPECT_EQ(i.getAssignedControlType(kCutOffId), e.type) << c.action << ": shown is stored";
            }
        });
    }
}

// A test control that can be placed anywhere on the root panel.
struct Spot : AAssignableComponent {
    // An assignable component that draws nothing, so it can be placed anywhere for the placement
    // checks.
    Spot() : AAssignableComponent(true) {}
    void draw(DrawContext*, int32_t, int32_t) override {}
};

// The 280 x 114 window opens to the right of the control unless the control's x is above 500, and
// below it unless its y is 140 or more. Each case opens a new window for a new stack Spot. The
// live count may grow by at most one, so the window opened before has to close.
TEST(MidiLearnWindow, PlacementAndOneWindowAtATime) {
    writeConfiguration();
    EditorHarness h;
    ASSERT_TRUE(h.open());
    struct Case {
        int rootX, rootY;  // the window's y is the root's + 21
        bool right, below;
    } cases[] = {{500, 139, true, true}, {501, 139, false, true}, {500, 140, true, false}, {10, 300, true, false}};
    h.editor().withEditor([&](ObelvEdit& e) {
        ObelPanel* root = e.getRootPanel();
        ObelInterface* instrument = e.getPluginInterface();
        for (const Case& c : cases) {
            Spot spot;
            spot.setBounds(c.rootX, c.rootY, 20, 30);
            root->addChild(&spot);
            const int before = AMidiLearnWindow::liveCount();
            AMidiLearnWindow* window = instrument->openMidiLearnWindow(&spot, kCutOffId);
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(window->getWidth(), 280);
            EXPECT_EQ(window->getHeight(), 114);
            EXPECT_EQ(window->getX(), c.right ? c.rootX + 20 : c.rootX - 280) << c.rootX << ", " << c.rootY;
            EXPECT_EQ(window->getY(), c.below ? c.rootY + 30 : c.rootY - 114) << c.rootX << ", " << c.rootY;
            EXPECT_EQ(root->getModal(), window);
            EXPECT_TRUE(spot.isMoved()) << "the press that opened it is not a click";
            EXPECT_LE(AMidiLearnWindow::liveCount(), before + 1) << "the previous window closed";
            root->removeChild(&spot);
        }
        // Restarts learning so there is a window to close. Pressing its close button clears the
        // modal, keeps learning on and leaves no parameter selected.
        instrument->startLearning(kCutOffId);
        // The close button: the window leaves, learning stays on without a target.
        AMidiLearnWindow* window = instrument->getMidiLearnWindow();
        window->buttonPressed(window->getCloseButton(), 2);
        EXPECT_EQ(root->getModal(), nullptr);
        EXPECT_TRUE(instrument->isLearning());
        EXPECT_EQ(instrument->getControlMapHandler().selectedParameter(), -1);
    });
    h.idle();
    // Closed windows survive until the next idle, which is when they are deleted.
    EXPECT_EQ(AMidiLearnWindow::liveCount(), 0) << "closed windows are deleted at the next idle";
}

}  // namespace
}  // namespace obel
