// The sections as built against the layout table of the artwork (resources/layout/controls.csv): every
// control of the keyboard, modulation and multi panels and of the about window stands at its
// rectangle, with its kind and parameter ids, and no control is left over.
#include "gui/editor/ObelAboutWindow.h"
#include "gui/editor/ObelPanel.h"
#include "gui/editor/ObelVoicePanel.h"
#include "gui/editor/ObelvEdit.h"
#include "gui/widgets/AChoice.h"
#include "gui/widgets/AHitZone.h"
#include "gui/widgets/AKeyboards.h"
#include "gui/widgets/AKnob.h"
#include "gui/widgets/APopups.h"
#include "gui/widgets/ASwitch.h"
#include "tools/editorshot/EditorHarness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace obel {
namespace {

// Kind and ids are kept as strings so they compare directly with the table's cells. `matched` lets
// each built control pair with at most one row.
struct Placed {
    std::string kind;
    std::string id;
    std::string id2;
    CRect rect;
    bool matched = false;
};

std::string number(int id) { return std::to_string(id); }

// The kind and parameter ids of a control, as the layout table names them; empty for containers.
Placed describe(AComponent* c) {
    // ACloseButton is tested before AButton and gets an empty kind, so close buttons never enter
    // the list. A choice with parameter id 0 gets an empty id, and the ribbon's id is always
    // "546".
    Placed p;
    if (auto* knob = dynamic_cast<AKnob*>(c))
        p = {"knob", number(knob->getCurrentId()), "", {}};
    else if (auto* slider = dynamic_cast<ASlider*>(c))
        p = {"slider", number(slider->getParameterId()), "", {}};
    else if (auto* button = dynamic_cast<ASwitch*>(c))
        p = {"switch", number(button->getParameterId()), "", {}};
    else if (dynamic_cast<ALamp*>(c) != nullptr)
        p = {"lamp", "", "", {}};
    else if (dynamic_cast<ACloseButton*>(c) != nullptr)
        p = {};
    else if (dynamic_cast<AButton*>(c) != nullptr)
        p = {"button", "", "", {}};
    else if (auto* choice = dynamic_cast<AChoice*>(c))
        p = {"choice", choice->getParameterId() != 0 ? number(choice->getParameterId()) : "", "", {}};
    else if (auto* range = dynamic_cast<ARangeChoice*>(c))
        p = {"rangechoice", number(range->getLowId()), number(range->getHighId()), {}};
    else if (dynamic_cast<AOBKeyboard*>(c) != nullptr)
        p = {"keyboard", "", "", {}};
    else if (dynamic_cast<ARuban*>(c) != nullptr)
        p = {"ribbon", "546", "", {}};
    else if (dynamic_cast<AHitZone*>(c) != nullptr)
        p = {"hitzone", "", "", {}};
    else if (dynamic_cast<AAnim*>(c) != nullptr)
        p = {"anim", "", "", {}};
    else if (dynamic_cast<ADisplay*>(c) != nullptr)
        p = {"display", "", "", {}};
    // The rectangle is taken in absolute coordinates so it can be compared with the table's x, y,
    // width and height.
    p.rect = CRect::ofSize(c->getAbsoluteX(false), c->getAbsoluteY(false), c->getWidth(), c->getHeight());
    return p;
}

// Goes down into nested panels without listing the panels themselves, and keeps only children with
// a non-empty kind.
void collect(APanel* panel, std::vector<Placed>& out) {
    for (int i = 0; i < panel->getChildCount(); ++i) {
        AComponent* child = panel->getChild(i);
        if (auto* inner = dynamic_cast<APanel*>(child)) {
            collect(inner, out);
            continue;
        }
        Placed p = describe(child);
        if (!p.kind.empty()) out.push_back(p);
    }
}

// getline drops a trailing empty field, so one is added back: "a,b," gives "a", "b" and "". Rows
// that end in an empty column then keep their full count.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> parts;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, ',')) parts.push_back(part);
    if (!line.empty() && line.back() == ',') parts.emplace_back();
    return parts;
}

// The about window is opened first so that its controls are among the root's children. Each table
// row claims the first unmatched control of the same kind and rectangle, and then its ids must
// match. Controls no row claimed are reported at the end.
TEST(PanelLayout, EveryControlOfTheSectionsStandsWhereTheArtExpectsIt) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    std::vector<Placed> built;
    h.editor().withEditor([&](ObelvEdit& e) {
        ObelPanel* root = e.getRootPanel();
        root->showAboutWindow();
        // The voice panel and the cover are another table's.
        for (int i = 0; i < root->getChildCount(); ++i) {
            auto* section = dynamic_cast<APanel*>(root->getChild(i));
            if (section != nullptr && section != static_cast<APanel*>(root->getVoicePanel())) collect(section, built);
        }
    });
    ASSERT_FALSE(built.empty());

    std::ifstream in(std::string(OBEL_SOURCE_DIR) + "/resources/layout/controls.csv");
    ASSERT_TRUE(in) << "the layout table";
    std::string line;
    std::getline(in, line);  // the header
    std::map<std::string, int> rows;
    while (std::getline(in, line)) {
        const std::vector<std::string> c = split(line);
        // Column 15, the description used in the messages, has to exist, as do the rectangle
        // columns 8 to 11.
        ASSERT_GE(c.size(), 16u) << line;
        const std::string& panel = c[0];
        if (panel != "keyboard" && panel != "modulation" && panel != "multi" && panel != "about") continue;
        ++rows[panel];
        const CRect rect = CRect::ofSize(std::stoi(c[8]), std::stoi(c[9]), std::stoi(c[10]), std::stoi(c[11]));
        bool found = false;
        for (Placed& p : built) {
            if (p.matched || p.kind != c[1] || p.rect != rect) continue;
            EXPECT_EQ(p.id, c[2]) << c[15];
            EXPECT_EQ(p.id2, c[3]) << c[15];
            p.matched = found = true;
            break;
        }
        EXPECT_TRUE(found) << "no " << c[1] << " at (" << c[8] << ", " << c[9] << ", " << c[10] << " x " << c[11]
                           << "): " << c[15];
    }
    // The per-panel row counts make sure the table was read completely and not only partly.
    EXPECT_EQ(rows["keyboard"], 81);
    EXPECT_EQ(rows["modulation"], 31);
    EXPECT_EQ(rows["multi"], 107);
    EXPECT_EQ(rows["about"], 24);
    for (const Placed& p : built)
        EXPECT_TRUE(p.matched) << "a " << p.kind << " " << p.id << " at (" << p.rect.left << ", " << p.rect.top
                               << ") that the art does not expect";
}

}  // namespace
}  // namespace obel
