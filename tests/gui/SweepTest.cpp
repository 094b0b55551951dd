// The voice panel swept through the headless editor: every control at its layout place gives exactly
// the host calls (or, for internal ids, the stored values) its kind promises, on every selected voice.
#include "gui/editor/ObelPanel.h"
#include "gui/editor/ObelVoicePanel.h"
#include "gui/editor/ObelvEdit.h"
#include "gui/widgets/AKnob.h"
#include "gui/widgets/APopups.h"
#include "gui/widgets/ASwitch.h"
#include "plugin/Obelv.h"
#include "tools/editorshot/EditorHarness.h"
#include "tools/vsthost/Sweep.h"

#include <gtest/gtest.h>

namespace obel {
namespace {

// Name and value line of the value popup open at the root, "" when none is open.
std::string onModal(EditorHarness& h) {
    std::string lines;
    h.editor().withEditor([&](ObelvEdit& e) {
        // The cast yields null for any modal that is not a value popup, so such a modal reads as
        // "" just as no modal does.
        if (auto* popup = dynamic_cast<AControlPopup*>(e.getRootPanel()->getModal()))
            lines = popup->firstLine() + "|" + popup->secondLine();
    });
    return lines;
}

TEST(Sweep, VoicePanelWithOneAndWithTwoSelectedVoices) {
    std::vector<vsthost::SweepControl> controls;
    std::string error;
    ASSERT_TRUE(vsthost::loadSweepControls(OBEL_LAYOUT_FILE, "voice", controls, error)) << error;
    EXPECT_EQ(controls.size(), 68u);
    // Each voice selection gets its own harness, so each sweep starts from an editor just opened
    // rather than from what the previous sweep left.
    for (const std::vector<int>& voices : {std::vector<int>{0}, std::vector<int>{1, 4}}) {
        EditorHarness h;
        ASSERT_TRUE(h.open());
        const std::vector<std::string> failures = h.sweep(controls, voices, nullptr);
        // Each failure is reported on its own, prefixed by how many voices were selected (1 or 2),
        // so one bad control does not hide the rest.
        for (const std::string& failure : failures) ADD_FAILURE() << "voices " << voices.size() << ": " << failure;
    }
}

TEST(Sweep, TwoVoicesGetTheSameFaderMove) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    h.selectVoices({1, 4});
    // Cleared after the selection, so the Automate calls read below are the drag's alone.
    h.host().clearCalls();
    // The line I LFO speed fader (id 0) at voice panel (97, 17): root (387, 145), window y + 21.
    std::string error;
    std::vector<vsthost::ScriptStep> steps;
    // Press at y 191, move 10 pixels up to 181, release there: one short upward drag on the fader.
    ASSERT_TRUE(vsthost::parseEditorScript("down 397 191\nmove 397 181\nup 397 181\n", steps, error)) << error;
    ASSERT_TRUE(h.run(steps, error)) << error;
    std::vector<int> ids;
    for (const vsthost::HostCall& call : h.host().callsWith(vst2::HostOpcode::Automate)) ids.push_back(call.index);
    // One Automate per selected voice, in this order; a third id or a missing one fails.
    EXPECT_EQ(ids, (std::vector<int>{62, 248}));
    EXPECT_FLOAT_EQ(h.plugin().getParameter(62), h.plugin().getParameter(248));
}

TEST(Sweep, TheWheelChangesNothing) {
    std::vector<vsthost::SweepControl> controls;
    std::string error;
    ASSERT_TRUE(vsthost::loadSweepControls(OBEL_LAYOUT_FILE, "voice", controls, error)) << error;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    void* data = nullptr;
    const int32_t size = h.plugin().getChunk(&data, false);
    // The chunk's bytes are copied now, so the later comparison does not rely on the buffer behind
    // data staying as it was.
    const std::vector<char> before(static_cast<char*>(data), static_cast<char*>(data) + size);
    h.host().clearCalls();
    std::string script;
    for (const vsthost::SweepControl& c : controls)
        script += "wheel " + std::to_string(c.x + c.width / 2) + " " + std::to_string(c.y + c.height / 2 + 21) + " 3\n";
    std::vector<vsthost::ScriptStep> steps;
    ASSERT_TRUE(vsthost::parseEditorScript(script, steps, error)) << error;
    ASSERT_TRUE(h.run(steps, error)) << error;
    // One more idle, so anything the wheel set off is delivered before the host's calls and the
    // chunk are checked.
    h.idle();
    EXPECT_TRUE(h.host().callsWith(vst2::HostOpcode::Automate).empty());
    EXPECT_TRUE(h.host().callsWith(vst2::HostOpcode::BeginEdit).empty());
    h.plugin().getChunk(&data, false);
    EXPECT_EQ(std::vector<char>(static_cast<char*>(data), static_cast<char*>(data) + size), before);
}

TEST(VoicePanel, ControlsInTheirOrderWithTheirFlags) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    h.editor().withEditor([](ObelvEdit& e) {
        ObelVoicePanel* panel = e.getRootPanel()->getVoicePanel();
        // A failed ASSERT here returns only from the lambda, so the checks after it are skipped.
        ASSERT_EQ(panel->getChildCount(), 68);
        // Sliders take the first child slots in order; switch 0 follows at child 52.
        EXPECT_EQ(panel->getChild(0), static_cast<AComponent*>(panel->getSlider(0)));
        EXPECT_EQ(panel->getSlider(0)->getParameterId(), 1008);
        EXPECT_EQ(panel->getSlider(4)->getParameterId(), 0);
        EXPECT_EQ(panel->getChild(52), static_cast<AComponent*>(panel->getSwitch(0)));
        EXPECT_EQ(panel->getSwitch(15)->getParameterId(), 1013);
        int notLearnable = 0;
        // Counts the switches whose isAssignable() is false.
        for (int i = 0; i < ObelVoicePanel::kSwitchCount; ++i)
            notLearnable += panel->getSwitch(i)->isAssignable() ? 0 : 1;
        EXPECT_EQ(notLearnable, 6) << "the three routing switches of each line";
        EXPECT_EQ(panel->getSlider(51)->getX(), 668) << "line II's last fader one pixel left";
    });
}

TEST(VoicePanel, ValuePopupAfterARestFollowsADrag) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    // Hover and click popups on, whatever preferences an earlier instance of the process saved.
    h.plugin().setParameter(2107, 0.0f);
    h.plugin().setParameter(2108, 0.0f);
    std::string error;
    std::vector<vsthost::ScriptStep> rest, drag;
    ASSERT_TRUE(vsthost::parseEditorScript("move 397 191\nwait 1000\n", rest, error)) << error;
    ASSERT_TRUE(h.run(rest, error)) << error;
    const auto modal = [&] { return onModal(h); };
    // 1000 ms of rest is not yet enough; the next 20 ms (1020 in all) must bring the popup.
    EXPECT_TRUE(modal().empty()) << "not before more than 1000 ms";
    ASSERT_TRUE(vsthost::parseEditorScript("wait 20\n", rest, error)) << error;
    h.run(rest, error);
    const std::string before = modal();
    EXPECT_EQ(before, "Lfo1 Speed|2.50 Hz");
    // With the popup up, a press and a 30-pixel upward move change the value while the name stays.
    ASSERT_TRUE(vsthost::parseEditorScript("down 397 191\nmove 397 161\n", drag, error)) << error;
    h.run(drag, error);
    h.idle();
    // The first 11 characters are the name and the separator; only the value after them may
    // change.
    EXPECT_EQ(modal().substr(0, 11), "Lfo1 Speed|");
    EXPECT_NE(modal(), before) << "the value text follows the drag";
}

}  // namespace
}  // namespace obel
