// Every control of the keyboard, modulation and multi panels and of the about window, found by the
// artwork's layout table and driven through the frame's mouse entry points: a press at its centre, a
// drag 10 pixels up (8 for a key range) and a release, or a menu choice; the host calls and the
// values that follow, with patch 0 selected and with patches 1 and 4 selected.
#include "gui/editor/ObelGuiInterface.h"
#include "gui/editor/ObelPanel.h"
#include "gui/editor/ObelvEdit.h"
#include "gui/widgets/AChoice.h"
#include "gui/widgets/AFrame.h"
#include "gui/widgets/WidgetDescriptors.h"
#include "platform/gui/Frame.h"
#include "platform/gui/OptionMenu.h"
#include "plugin/Obelv.h"
#include "tools/editorshot/EditorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace obel {
namespace {

using vst2::HostOpcode;
// Height of the toolbar strip above the root panel: layout rectangles are in root coordinates, so
// every frame point adds these 21 rows.
constexpr int kToolbar = 21;
constexpr float kKnobSpan = 128.0f;  // pixels for the whole range in linear mode

// One control from the layout table: panel and kind decide whether and how it is driven, id and
// id2 are parameter ids with -1 for an empty cell, and rect is the control's area in root
// coordinates.
struct Row {
    std::string panel, kind, name, flags;
    int id = -1;
    int id2 = -1;
    CRect rect;
};

// Reads the layout table from the source tree and keeps only rows of the four panels swept here.
// The first getline drops the header line. Each line is split on commas and padded to 17 cells, so
// absent trailing cells read as empty. Columns 8 to 11 give left, top, width and height. If the
// file cannot be opened the loop never runs and no rows come back, which the final count of swept
// controls catches.
std::vector<Row> sectionRows() {
    std::ifstream in(std::string(OBEL_SOURCE_DIR) + "/resources/layout/controls.csv");
    std::vector<Row> rows;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> c;
        std::stringstream parts(line);
        for (std::string part; std::getline(parts, part, ',');) c.push_back(part);
        c.resize(17);
        if (c[0] != "keyboard" && c[0] != "modulation" && c[0] != "multi" && c[0] != "about") continue;
        Row r;
        r.panel = c[0];
        r.kind = c[1];
        r.id = c[2].empty() ? -1 : std::stoi(c[2]);
        r.id2 = c[3].empty() ? -1 : std::stoi(c[3]);
        r.rect = CRect::ofSize(std::stoi(c[8]), std::stoi(c[9]), std::stoi(c[10]), std::stoi(c[11]));
        r.name = c[15];
        r.flags = c[16];
        rows.push_back(r);
    }
    return rows;
}

// The ids a control's id stands for: per-voice ids of patch 0 reach every selected patch.
std::vector<int> targets(int id, const std::vector<int>& selected) {
    // Ids 0 to 495 step by 62 per patch: id 5 with patches 1 and 4 selected gives 67 and 253.
    if (id >= 0 && id < 496) {
        std::vector<int> ids;
        for (int p : selected) ids.push_back(id + 62 * p);
        return ids;
    }
    // Ids 1000 to 1043 step by 44 per patch: 1025 with patch 2 selected gives 1113.
    if (id >= 1000 && id < 1044) {
        std::vector<int> ids;
        for (int p : selected) ids.push_back(id + 44 * p);
        return ids;
    }
    // Every other id is shared and stands for itself, whatever is selected.
    return {id};
}

// Drives each control of the table with the given patches selected and checks the values and host
// calls each gesture leaves; modulation-panel controls must do nothing unless exactly one patch is
// selected.
void sweep(const std::vector<int>& selected) {
    EditorHarness h;
    vst2::AEffect* effect = h.plugin().getAeffect();
    // Knob mode 2 is set before the editor opens; the knob check below expects the linear response
    // kKnobSpan describes, 10/128 of the range for 10 pixels.
    effect->dispatcher(effect, static_cast<int32_t>(vst2::EffectOpcode::SetEditKnobMode), 0, 2, nullptr, 0.0f);
    h.plugin().setParameter(2088, 1.0f);  // the matrix under an open cover
    h.plugin().setParameter(2108, 1.0f);  // no value popups over the neighbours
    ASSERT_TRUE(h.open());
    h.idle();
    ObelPanel* root = nullptr;
    h.editor().withEditor([&](ObelvEdit& e) {
        root = e.getRootPanel();
        // As a user selects: a click on the first voice's select button, Shift-clicks on the others
        // (voice v plays patch v in the default program).
        for (std::size_t i = 0; i < selected.size(); ++i) {
            const int v = selected[i];
            // Select buttons sit in two columns of four, 22 rows apart, at x 197 for voices 0 to 3
            // and 528 for 4 to 7: voice 1 is pressed at (197, 98), voice 4 at (528, 76).
            const gui::Point at{(v < 4 ? 188 : 519) + 9, 39 + 22 * (v % 4) + 7 + 9 + kToolbar};
            const int32_t buttons = gui::buttons::kLeft | (i > 0 ? gui::buttons::kShift : 0);
            e.getFrame()->mouseDown(at, buttons);
            e.getFrame()->mouseUp(at, 0);
        }
        // The clicks must leave exactly the requested patches selected, or every later check would
        // be measured against the wrong ids.
        for (int p = 0; p < 8; ++p) {
            const bool chosen = std::find(selected.begin(), selected.end(), p) != selected.end();
            EXPECT_EQ(e.getGuiInterface()->isVoiceSelected(p), chosen) << "patch " << p;
        }
    });
    // The matrix takes input only while exactly one patch is selected.
    const bool matrixEnabled = selected.size() == 1;
    int swept = 0;
    for (const Row& row : sectionRows()) {
        const bool drags =
            row.kind == "knob" || row.kind == "slider" || row.kind == "switch" || row.kind == "rangechoice";
        // Only drag kinds and menus are swept; every other kind in the table is skipped.
        if (!drags && row.kind != "choice") continue;
        if (row.id < 0)  // the free-standing patch menus: their own scenarios
            continue;
        SCOPED_TRACE(row.name + " (" + std::to_string(row.id) + ")");
        h.editor().withEditor([&](ObelvEdit&) {
            // The about window lies over the lower sections: open only for its own controls.
            if ((row.panel == "about") != root->isAboutOpen()) root->showAboutWindow();
        });
        const std::vector<int> ids = targets(row.id, selected);
        std::vector<float> before;
        for (int id : ids) before.push_back(h.plugin().getParameter(id));
        // The upper bound of a key range, read before the drag because the low note may not pass
        // it.
        const float highBefore = row.id2 >= 0 ? h.plugin().getParameter(row.id2) : 0.0f;
        // The popup-on-hover switch shows only while the click popups are on.
        const bool hidden = row.id == 2107 && h.plugin().getParameter(2108) > 0.5f;
        const bool disabled = (row.panel == "modulation" && !matrixEnabled) || hidden;
        // Centre of the layout rectangle in frame coordinates; odd sizes round the half down.
        const gui::Point at{(row.rect.left + row.rect.right) / 2, (row.rect.top + row.rect.bottom) / 2 + kToolbar};
        // Cleared just before the gesture so the calls checked below belong to this control alone.
        h.host().clearCalls();
        gui::OptionMenu* opened = nullptr;
        AChoice* choice = nullptr;
        h.editor().withEditor([&](ObelvEdit& e) {
            gui::Frame* frame = e.getFrame();
            frame->mouseDown(at, gui::buttons::kLeft);
            if (drags) {
                const int rise = row.kind == "rangechoice" ? 8 : 10;
                frame->mouseMoved({at.x, at.y - rise}, gui::buttons::kLeft);
                frame->mouseUp({at.x, at.y - rise}, 0);
            } else {
                frame->mouseUp(at, 0);
                // A menu is looked for only after the release; for a disabled row it must stay
                // null.
                opened = e.getFrameControl()->getOpenMenu();
            }
        });
        ++swept;
        if (row.kind == "choice") {
            if (disabled) {
                EXPECT_EQ(opened, nullptr) << "a disabled menu stays shut";
                continue;
            }
            ASSERT_NE(opened, nullptr) << "the menu opens";
            EXPECT_EQ(opened->getViewSize().left, row.rect.left) << "at the widget";
            EXPECT_EQ(opened->getViewSize().top, row.rect.top + kToolbar);
            int k = 0;
            float expected = 0;
            h.editor().withEditor([&](ObelvEdit&) {
                choice = dynamic_cast<AChoice*>(opened->getListener());
                ASSERT_NE(choice, nullptr);
                const AChoiceDescriptor* d = choice->getDescriptor();
                // The item after the current one, wrapping: index 2 of 3 items gives 0. chooseItem
                // counts from 1, hence k + 1.
                k = (choice->getIndex() + 1) % d->itemCount();
                expected = static_cast<float>(d->valueOf(k));
                opened->chooseItem(k + 1);
            });
            for (int id : ids) EXPECT_EQ(h.plugin().getParameter(id), expected) << "item " << k << " on id " << id;
            // A menu choice writes its value without any begin or end edit call.
            EXPECT_TRUE(h.host().callsWith(HostOpcode::BeginEdit).empty()) << "no gesture";
            EXPECT_TRUE(h.host().callsWith(HostOpcode::EndEdit).empty());
            continue;
        }
        const auto begins = h.host().callsWith(HostOpcode::BeginEdit);
        const auto ends = h.host().callsWith(HostOpcode::EndEdit);
        const auto automates = h.host().callsWith(HostOpcode::Automate);
        std::vector<float> after;
        for (int id : ids) after.push_back(h.plugin().getParameter(id));
        if (disabled) {
            EXPECT_EQ(after, before) << "a disabled control changes nothing";
            // Either no host call at all, or at least no automation.
            EXPECT_TRUE(h.host().calls().empty() || automates.empty());
            continue;
        }
        // Decided by the first target id alone: ids below 549 are expected to reach the host,
        // larger ones not.
        const bool hostIds = ids.front() < 549;
        if (row.kind == "rangechoice") {
            // The low note rises by 2 but stops at the high note: a low note of 60 with a high
            // note of 61 ends at 61.
            EXPECT_EQ(after[0], std::min(before[0] + 2.0f, highBefore)) << "8 px up raises the low note by 2";
            EXPECT_TRUE(automates.empty() && begins.empty());
            continue;
        }
        if (row.kind == "switch") {
            EXPECT_TRUE(begins.empty() && ends.empty()) << "a switch opens no gesture";
            // One automation call per target for host ids, none for ids from 549 up.
            EXPECT_EQ(automates.size(), hostIds ? ids.size() : 0u);
            EXPECT_NE(after, before) << "a press moves the switch";
            continue;
        }
        if (hostIds) {
            // Each target gets its own begin and end pair, in the order targets() returns the ids.
            ASSERT_EQ(begins.size(), ids.size()) << "one gesture per id";
            ASSERT_EQ(ends.size(), ids.size());
            for (std::size_t i = 0; i < ids.size(); ++i) {
                EXPECT_EQ(begins[i].index, ids[i]);
                EXPECT_EQ(ends[i].index, ids[i]);
            }
            ASSERT_FALSE(automates.empty());
            // Compared with the last target's value, since that is the last id automated.
            EXPECT_FLOAT_EQ(automates.back().opt, after.back()) << "the last automation is the value";
        } else {
            EXPECT_TRUE(begins.empty() && automates.empty()) << "ids from 549 make no host call";
        }
        if (row.kind == "knob") {
            // A 10 pixel rise moves a knob by 10/128 = 0.078125, downward for inverted knobs,
            // clamped to 0..1: 0.95 gives 1.0.
            const float step = (row.flags == "inverted" ? -10.0f : 10.0f) / kKnobSpan;
            for (std::size_t i = 0; i < ids.size(); ++i)
                EXPECT_NEAR(after[i], std::clamp(before[i] + step, 0.0f, 1.0f), 1e-5) << "id " << ids[i];
        } else {
            for (std::size_t i = 0; i < ids.size(); ++i)
                EXPECT_TRUE(after[i] > before[i] || before[i] >= 1.0f) << "a fader rises, id " << ids[i];
        }
        // Closes any modal left by the gesture before the next row is driven.
        h.editor().withEditor([&](ObelvEdit&) { root->closeModal(nullptr); });
    }
    // Guards against an empty or unreadable table, which would pass every other check without
    // driving anything.
    EXPECT_GT(swept, 150) << "the table's controls were found";
}

// Single patch: per-voice ids reach patch 0 alone and the modulation matrix is live.
TEST(PanelSweep, PatchZeroAlone) { sweep({0}); }

// Two patches: each per-voice gesture must reach both patches, and the matrix must refuse input.
TEST(PanelSweep, PatchesOneAndFour) { sweep({1, 4}); }

}  // namespace
}  // namespace obel
