// The toolbar in a plug-in instance without a window: the name rule, the menu trees of small preset
// stores and what their entries do, the switches and lamps, import and export, the configuration menu.
#include "controlmaps/ControlMapBinding.h"
#include "gui/editor/ObelBar.h"
#include "gui/editor/ObelGuiInterface.h"
#include "gui/editor/ObelInterface.h"
#include "gui/editor/ObelPanel.h"
#include "gui/editor/ObelvEdit.h"
#include "gui/widgets/AParameterReceptor.h"
#include "gui/widgets/LearnMenuSupport.h"
#include "platform/gui/Frame.h"
#include "platform/gui/MessageThread.h"
#include "platform/gui/OptionMenu.h"
#include "platform/gui/TextEdit.h"
#include "platform/gui/ToolbarViews.h"
#include "parameters/ProgramPlace.h"
#include "presets/ElementIdentity.h"
#include "parameters/ProgramRecord.h"
#include "plugin/Obelv.h"
#include "presets/CCPFileIO.h"
#include "presets/PackedPresetId.h"
#include "presets/PresetDatabase.h"
#include "presets/UserMessages.h"
#include "soundmap/CMapNavigator.h"
#include "soundmap/CPresetBrowser.h"
#include "soundmap/CPresetBrowserBar.h"
#include "soundmap/CPresetBrowserWindow.h"
#include "soundmap/CPresetMapComponent.h"
#include "soundmap/PresetMapData.h"
#include "soundmap/SoundMapWindowHost.h"
#include "tests/soundmap/SyntheticMouse.h"
#include "tests/support/Files.h"
#include "tests/support/FlushProcesses.h"
#include "tests/support/Waiting.h"
#include "tests/support/gui/EditorScripts.h"
#include "tests/support/presets/FullDiskFileIO.h"
#include "tests/support/presets/UnreadableFolderFileIO.h"
#include "tests/support/presets/BankFileFixture.h"
#include "tests/support/presets/ImportStaging.h"
#include "tests/support/presets/LibraryProcess.h"
#include "tests/support/plugin/MidiEventList.h"
#include "tools/editorshot/EditorHarness.h"
#include "tests/support/presets/FindElement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace obel {
namespace {

namespace fs = std::filesystem;
using vst2::HostOpcode;

fs::path dataFolder() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Corvane" / "Obel V2"; }

struct StoredBank {
    std::string name;
    bool factory;
    std::vector<std::pair<std::string, std::vector<std::string>>> subBanks;
};

// A fresh library on disk holding exactly these banks (the plug-in adds "All").
void writeStore(const std::vector<StoredBank>& banks) {
    std::error_code ignored;
    fs::remove_all(dataFolder(), ignored);
    for (std::size_t b = 0; b < banks.size(); ++b) {
        const fs::path bank = dataFolder() / "save" / ("P" + std::to_string(b));
        test::writeBytes(bank / "NomPreset", banks[b].name + (banks[b].factory ? " FACTORY" : ""));
        for (std::size_t s = 0; s < banks[b].subBanks.size(); ++s) {
            const fs::path subBank = bank / ("B" + std::to_string(s));
            test::writeBytes(subBank / "NomBanque", banks[b].subBanks[s].first);
            for (std::size_t p = 0; p < banks[b].subBanks[s].second.size(); ++p) {
                test::writeBytes(subBank / ("I" + std::to_string(p)) / "NomInstrument", banks[b].subBanks[s].second[p]);
                test::writeBytes(subBank / ("I" + std::to_string(p)) / "Parametres", "");
            }
        }
    }
}

const StoredBank kFactory{"Strings", true, {{"Pads", {"Warm", "Glass"}}, {"Leads", {"Saw"}}}};

std::vector<StoredBank> storeWithoutUserBank() { return {kFactory}; }
std::vector<StoredBank> storeWithOneUserBank() { return {kFactory, {"Mine", false, {{"Soft", {"Velvet"}}}}}; }
std::vector<StoredBank> storeWithTwoUserBanks() {
    return {kFactory, {"Mine", false, {{"Soft", {"Velvet", "Silk"}}}}, {"Yours", false, {{"Keys", {"Tine", "Reed"}}}}};
}

template <typename F>
void onToolbar(EditorHarness& h, F action) {
    h.editor().withEditor([&](ObelvEdit& e) { action(*e.getToolbar(), *e.getPluginInterface()); });
}

struct Position {
    int bank, subBank, preset;
    bool operator==(const Position& o) const { return bank == o.bank && subBank == o.subBank && preset == o.preset; }
};

std::ostream& operator<<(std::ostream& out, const Position& p) {
    return out << "(" << p.bank << ", " << p.subBank << ", " << p.preset << ")";
}

Position position(EditorHarness& h) {
    Position p{};
    onToolbar(h, [&](ObelBar&, ObelInterface& i) {
        p = {i.getCurrentBank(), i.getCurrentSubBank(), i.getCurrentPreset()};
    });
    return p;
}

std::string dumpTrees(EditorHarness& h) {
    std::string text;
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
        text = "bank menu:\n" + bar.getBankMenu()->dump(1) + "save-as menu:\n" + bar.getSaveAsMenu()->dump(1);
    });
    return text;
}

TEST(ToolbarNames, RuleTable) {
    struct Case {
        std::string name;
        bool accepted;
    } cases[] = {
        {"My_Pad", true},
        {"My Pad", false},
        {"", false},
        {"A", true},
        {std::string(31, 'x'), true},
        {std::string(32, 'x'), false},
        {"Bass&Lead(2)+-.", true},
        {"Pad/1", false},
        {"Pad*", false},
        {"caf\xc3\xa9", false},
        {"Tab\t", false},
        {".", false},
        {"..", false},
        {"...", true},
        {".Pad", true},
    };
    for (const Case& c : cases) EXPECT_EQ(ObelBar::isAcceptableName(c.name), c.accepted) << "\"" << c.name << "\"";
}

// The boxes shown (from the message thread), recorded for the test's thread.
class RecordedBoxes : public MessageBoxProvider {
public:
    RecordedBoxes() { setMessageBoxProvider(this); }
    ~RecordedBoxes() override { setMessageBoxProvider(nullptr); }
    void showWarning(const std::string& title, const std::string& message) override {
        const std::lock_guard<std::mutex> lock(mutex);
        shown.push_back(title + ": " + message);
    }
    // Once one is shown, what was shown when the message that showed it had ended.
    std::vector<std::string> awaited() {
        test::eventually([this] { return !all().empty(); });
        MessageThread::callAndWait([] {});
        return all();
    }
    std::vector<std::string> all() {
        const std::lock_guard<std::mutex> lock(mutex);
        return shown;
    }

private:
    std::mutex mutex;
    std::vector<std::string> shown;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The preset menu of (b, s), reached through the toolbar as a user's choice is.
void choose(EditorHarness& h, int tag, int bank, int subBank, int index) {
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
        gui::OptionMenu* holder = nullptr;
        switch (tag) {
            case ObelBar::kBankMenuTag: holder = bar.getBankMenu(); break;
            case ObelBar::kSaveAsTag: holder = bar.getSaveAsMenu(); break;
            case ObelBar::kSubBankMenuTag: holder = bar.getSubBankMenu(bank); break;
            case ObelBar::kPresetMenuTag: holder = bar.getPresetMenu(bank, subBank); break;
            case ObelBar::kSaveAsSubBankTag: holder = bar.getSaveAsSubBankMenu(bank); break;
            case ObelBar::kSaveAsPresetTag: holder = bar.getSaveAsPresetMenu(bank, subBank); break;
        }
        ASSERT_NE(holder, nullptr) << "menu " << tag << " of (" << bank << ", " << subBank << ")";
        bar.chooseMenuEntry(holder, index);
    });
    h.idle();
}

// A change of sound; the mark shows from the next idle on, before that idle draws.
void markModified(EditorHarness& h) {
    onToolbar(h, [](ObelBar&, ObelInterface& i) { i.setParameter(517, 0.3f); });
    h.idle();
}

bool modified(EditorHarness& h) {
    bool result = false;
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) { result = bar.isPresetModified(); });
    return result;
}

int bankCount(EditorHarness& h) {
    int n = 0;
    onToolbar(h, [&](ObelBar&, ObelInterface& i) { n = i.getBankCount(); });
    return n;
}

int presetCount(EditorHarness& h, int bank, int subBank) {
    int n = 0;
    onToolbar(h, [&](ObelBar&, ObelInterface& i) { n = i.getPresetCount(bank, subBank); });
    return n;
}

std::string shownNames(EditorHarness& h) {
    std::string text;
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
        for (int tag : {ObelBar::kBankNameTag, ObelBar::kSubBankNameTag, ObelBar::kPresetNameTag})
            text += static_cast<gui::TextEdit*>(bar.findControl(tag))->getShownText() + "|";
    });
    return text;
}

TEST(ToolbarMenus, TreesOfThreeStores) {
    struct Case {
        const char* store;
        std::vector<StoredBank> banks;
        Position current;
        const char* expected;
    } cases[] = {
        {"no user bank", storeWithoutUserBank(), {0, 1, 0}, R"(bank menu:
  [x] Strings >
    Pads >
      Warm
      Glass
    [x] Leads >
      [x] Saw
  -
  All >
    Pads >
      Warm
      Glass
    Leads >
      Saw
  -
  New bank ...
save-as menu:
  -
  New bank ...
)"},
        {"one user bank, one sub-bank, one preset", storeWithOneUserBank(), {1, 0, 0}, R"(bank menu:
  Strings >
    Pads >
      Warm
      Glass
    Leads >
      Saw
  -
  [x] Mine >
    [x] Soft >
      [x] Velvet
      -
      New preset ...
    -
    New subbank ...
  -
  All >
    Pads >
      Warm
      Glass
    Leads >
      Saw
    Soft >
      Velvet
  -
  New bank ...
save-as menu:
  Mine >
    Soft >
      Velvet
      ""
      New preset ...
    ""
    New subbank ...
  -
  New bank ...
)"},
        {"two user banks, two presets each", storeWithTwoUserBanks(), {2, 0, 1}, R"(bank menu:
  Strings >
    Pads >
      Warm
      Glass
    Leads >
      Saw
  -
  Mine >
    Soft >
      Velvet
      Silk
      -
      New preset ...
    -
    New subbank ...
  [x] Yours >
    [x] Keys >
      Tine
      [x] Reed
      -
      New preset ...
      -
      Delete preset "Reed"
    -
    New subbank ...
  -
  All >
    Pads >
      Warm
      Glass
    Leads >
      Saw
    Soft >
      Velvet
      Silk
    Keys >
      Tine
      Reed
  -
  New bank ...
  -
  Delete bank "Yours"
save-as menu:
  Mine >
    Soft >
      Velvet
      Silk
      ""
      New preset ...
    ""
    New subbank ...
  Yours >
    Keys >
      Tine
      Reed
      ""
      New preset ...
    ""
    New subbank ...
  -
  New bank ...
)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store);
        writeStore(c.banks);
        EditorHarness h;
        ASSERT_TRUE(h.open());
        choose(h, ObelBar::kPresetMenuTag, c.current.bank, c.current.subBank, c.current.preset);
        ASSERT_EQ(position(h), c.current);
        EXPECT_EQ(dumpTrees(h), c.expected);
        // The shown menus are those of the current bank and sub-bank.
        onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
            EXPECT_EQ(bar.getShownSubBankMenu(), bar.getSubBankMenu(c.current.bank));
            EXPECT_EQ(bar.getShownPresetMenu(), bar.getPresetMenu(c.current.bank, c.current.subBank));
            EXPECT_TRUE(bar.isChild(bar.getShownPresetMenu()));
        });
    }
}

// The toolbar's calls into the instrument, as text; the store itself is left alone.
class RecordingInterface : public ObelInterface {
public:
    using ObelInterface::ObelInterface;
    // A level not named keeps its own whole name: shown as "-".
    void setSaveNames(const char* b, const char* s, const char* p) override {
        const auto shown = [](const char* name) { return std::string(name != nullptr ? name : "-"); };
        calls.push_back("setSaveNames " + shown(b) + "/" + shown(s) + "/" + shown(p));
    }
    void selectProgram(int b, int s, int p) override { record("selectProgram", {b, s, p}); }
    void selectPreviousPreset() override { record("selectPreviousPreset", {}); }
    void selectNextPreset() override { record("selectNextPreset", {}); }
    int saveProgram() override {
        record("saveProgram", {});
        return 0;
    }
    int saveCurrentProgram() override { return record("saveCurrentProgram", {}); }
    int saveAsNewBank() override { return record("saveAsNewBank", {}); }
    int saveAsNewSubBank(int b) override { return record("saveAsNewSubBank", {b}); }
    int saveAsNewPreset(int b, int s) override { return record("saveAsNewPreset", {b, s}); }
    int storeIntoSlot(int b, int s, int p) override { return record("storeIntoSlot", {b, s, p}); }
    int deleteBank(int b) override {
        record("deleteBank", {b});
        return 0;
    }
    int deleteSubBank(int b, int s) override {
        record("deleteSubBank", {b, s});
        return 0;
    }
    int deletePreset(int b, int s, int p) override {
        record("deletePreset", {b, s, p});
        return 0;
    }

    std::string take() {
        std::string text;
        for (const std::string& call : calls) text += (text.empty() ? "" : "; ") + call;
        calls.clear();
        return text;
    }

private:
    // The recorded saves succeed.
    int record(const char* name, std::vector<int> args) {
        std::string text = name;
        for (std::size_t i = 0; i < args.size(); ++i) text += (i == 0 ? " " : ", ") + std::to_string(args[i]);
        calls.push_back(text);
        return 0;
    }
    std::vector<std::string> calls;
};

TEST(ToolbarMenus, EntriesCallTheInstrument) {
    // Banks: 0 Strings (factory), 1 Mine, 2 Yours, 3 All; current (2, 0, 1) "Yours/Keys/Reed".
    writeStore(storeWithTwoUserBanks());
    EditorHarness h;
    ASSERT_TRUE(h.open());
    choose(h, ObelBar::kPresetMenuTag, 2, 0, 1);
    ASSERT_EQ(position(h), (Position{2, 0, 1}));
    h.editor().withEditor([&](ObelvEdit& e) {
        RecordingInterface instrument(e.getPluginInterface()->getPlugin());
        ObelGuiInterface gui;
        instrument.setGuiInterface(&gui);
        gui.setInstrumentInterface(&instrument);
        ObelBar bar(gui::Rect{0, 0, 1008, 21}, nullptr, &instrument, &gui);
        struct Case {
            const char* entry;
            gui::OptionMenu* menu;
            int index;
            const char* calls;
        } cases[] = {
            {"a preset of another bank", bar.getPresetMenu(1, 0), 1, "selectProgram 1, 0, 1"},
            {"the current preset", bar.getPresetMenu(2, 0), 1, ""},
            {"a preset of the All bank", bar.getPresetMenu(3, 0), 0, "selectProgram 3, 0, 0"},
            {"New preset ...", bar.getPresetMenu(1, 0), 3, "saveAsNewPreset 1, 0"},
            {"Delete preset line", bar.getPresetMenu(2, 0), 5, "deletePreset 2, 0, 1"},
            {"New subbank ...", bar.getSubBankMenu(2), 2, "saveAsNewSubBank 2"},
            {"New bank ...", bar.getBankMenu(), bar.getBankMenu()->getEntryCount() - 3, "saveAsNewBank"},
            {"Delete bank line", bar.getBankMenu(), bar.getBankMenu()->getEntryCount() - 1, "deleteBank 2"},
            {"save-as: New bank ...", bar.getSaveAsMenu(), 3, "storeIntoSlot 4, 0, 0"},
            {"save-as: New subbank ...", bar.getSaveAsSubBankMenu(1), 2, "storeIntoSlot 1, 1, 0"},
            {"save-as: a preset", bar.getSaveAsPresetMenu(1, 0), 1, "storeIntoSlot 1, 0, 1"},
            {"save-as: the empty entry", bar.getSaveAsPresetMenu(2, 0), 2, "storeIntoSlot 2, 0, 2"},
            {"save-as: New preset ...", bar.getSaveAsPresetMenu(2, 0), 3, "storeIntoSlot 2, 0, 2"},
            {"a separator", bar.getPresetMenu(1, 0), 2, ""},
        };
        for (const Case& c : cases) {
            ASSERT_NE(c.menu, nullptr) << c.entry;
            bar.chooseMenuEntry(c.menu, c.index);
            EXPECT_EQ(instrument.take(), c.calls) << c.entry;
        }

        // Buttons and fields: Save and renames only in a user bank; names from the buffers.
        auto press = [&](int tag) {
            gui::Control* control = bar.findControl(tag);
            control->setValue(1.0f);
            bar.valueChanged(control);
            control->setValue(0.0f);
            bar.valueChanged(control);
        };
        auto type = [&](int tag, const char* text) {
            auto* field = static_cast<gui::TextEdit*>(bar.findControl(tag));
            field->setText(text);
            bar.valueChanged(field);
        };
        bar.presetModified();
        press(ObelBar::kSaveTag);
        EXPECT_EQ(instrument.take(), "saveCurrentProgram");
        press(ObelBar::kNextTag);
        press(ObelBar::kPreviousTag);
        EXPECT_EQ(instrument.take(), "selectNextPreset; selectPreviousPreset");
        type(ObelBar::kBankNameTag, "Yours_Two");
        EXPECT_EQ(instrument.take(), "setSaveNames Yours_Two/-/-; saveProgram")
            << "only the level typed is named: the shown \"* \" mark never reaches a name";
        type(ObelBar::kPresetNameTag, "Tine");
        type(ObelBar::kSubBankNameTag, "My Keys");
        type(ObelBar::kBankNameTag, "Mine");
        EXPECT_EQ(instrument.take(), "") << "existing names and names with blanks are refused";
        type(ObelBar::kPresetNameTag, "New_Reed");
        EXPECT_EQ(instrument.take(), "setSaveNames -/-/New_Reed; saveProgram");
        EXPECT_EQ(static_cast<gui::TextEdit*>(bar.findControl(ObelBar::kPresetNameTag))->getShownText(), "* Reed")
            << "the field shows the stored name until the refresh";

        instrument.ObelInterface::selectProgram(0, 0, 0);
        press(ObelBar::kSaveTag);
        type(ObelBar::kPresetNameTag, "Fresh");
        EXPECT_EQ(instrument.take(), "") << "a factory bank takes neither saves nor names";
    });
}

TEST(ToolbarMenus, SaveAndNameFieldsOnlyInAUserBank) {
    writeStore(storeWithOneUserBank());
    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    const fs::path factoryPreset = dataFolder() / "save" / "P0" / "B0" / "I0" / "Parametres";
    const fs::path userPreset = dataFolder() / "save" / "P1" / "B0" / "I0" / "Parametres";

    choose(h, ObelBar::kPresetMenuTag, 0, 0, 0);
    markModified(h);
    ASSERT_TRUE(test::runEditorScript(h, "click 20 10\n")) << "Save";
    EXPECT_EQ(fs::file_size(factoryPreset), 0u) << "nothing is saved into a factory bank";
    EXPECT_TRUE(modified(h));

    auto edit = [&](int tag, const std::string& text) {
        onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
            static_cast<gui::TextEdit*>(bar.findControl(tag))->commitEdit(text);
        });
        h.idle();
    };
    edit(ObelBar::kPresetNameTag, "My_Pad");
    EXPECT_EQ(shownNames(h), "Strings|Pads|* Warm|") << "a factory bank keeps its names";

    choose(h, ObelBar::kPresetMenuTag, 1, 0, 0);
    markModified(h);
    ASSERT_TRUE(test::runEditorScript(h, "click 20 10\n"));
    EXPECT_GT(fs::file_size(userPreset), 0u) << "Save writes the user preset";
    EXPECT_FALSE(modified(h));

    struct Case {
        int tag;
        const char* typed;
        const char* shown;
    } cases[] = {
        {ObelBar::kPresetNameTag, "My Pad", "Mine|Soft|Velvet|"},
        {ObelBar::kPresetNameTag, "My_Pad", "Mine|Soft|My_Pad|"},
        {ObelBar::kSubBankNameTag, "Pads", "Mine|Pads|My_Pad|"},
        {ObelBar::kBankNameTag, "Strings", "Mine|Pads|My_Pad|"},
        {ObelBar::kBankNameTag, "Own_Bank", "Own_Bank|Pads|My_Pad|"},
    };
    for (const Case& c : cases) {
        edit(c.tag, c.typed);
        EXPECT_EQ(shownNames(h), c.shown) << c.typed;
    }
    MessageThread::callAndWait([] {});
    const std::vector<std::string> told = boxes.all();
    ASSERT_EQ(told.size(), 2u) << "the refused names, and only they, are told";
    EXPECT_TRUE(contains(told[0], "\"My Pad\" was not given to the preset: it holds a blank")) << told[0];
    EXPECT_TRUE(contains(told[1], "\"Strings\" was not given to the bank: another bank has it")) << told[1];
    std::string stored;
    std::ifstream(dataFolder() / "save" / "P1" / "B0" / "I0" / "NomInstrument") >> stored;
    EXPECT_EQ(stored.c_str(), std::string("My_Pad")) << "the name is on disk";

    // A modified mark on the field never reaches a saved name.
    markModified(h);
    EXPECT_EQ(shownNames(h), "Own_Bank|Pads|* My_Pad|");
    edit(ObelBar::kSubBankNameTag, "Soft_Two");
    EXPECT_EQ(shownNames(h), "Own_Bank|Soft_Two|My_Pad|");
    EXPECT_FALSE(presetCount(h, 1, 0) != 1);
    char name[32] = {};
    onToolbar(h, [&](ObelBar&, ObelInterface& i) { i.getPresetName(name, 0, 1, 0); });
    EXPECT_STREQ(name, "My_Pad");
}

// Every "Parametres" file under the data folder, with its size.
std::vector<std::pair<std::string, std::uintmax_t>> parametresFiles() {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(dataFolder()))
        if (entry.is_regular_file() && entry.path().filename() == "Parametres")
            files.emplace_back(entry.path().string(), entry.file_size());
    return files;
}

// Both "New bank ..." entries on a fresh store: one new bank, holding the sound; no empty
// "Parametres" anywhere.
TEST(ToolbarMenus, NewBankOnAFreshStoreMakesOneBankHoldingTheSound) {
    for (const bool fromSaveAs : {false, true}) {
        SCOPED_TRACE(fromSaveAs ? "Save As ... > New bank ..." : "bank menu > New bank ...");
        std::error_code ignored;
        fs::remove_all(dataFolder(), ignored);
        EditorHarness h;
        ASSERT_TRUE(h.open());
        int banksBefore = 0;
        onToolbar(h, [&](ObelBar&, ObelInterface& i) { banksBefore = i.getBankCount(); });
        h.plugin().setParameter(3, 0.375f);
        onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
            gui::OptionMenu* menu = fromSaveAs ? bar.getSaveAsMenu() : bar.getBankMenu();
            for (int i = 0; i < menu->getEntryCount(); ++i)
                if (menu->getEntry(i).title == "New bank ...") return bar.chooseMenuEntry(menu, i);
            ADD_FAILURE() << "no entry";
        });
        h.idle();
        int banksAfter = 0;
        Position place{};
        onToolbar(h, [&](ObelBar&, ObelInterface& i) { banksAfter = i.getBankCount(); });
        place = position(h);
        EXPECT_EQ(banksAfter, banksBefore + 1) << dumpTrees(h);
        for (const auto& [path, size] : parametresFiles()) EXPECT_GT(size, 0u) << path;

        h.plugin().setParameter(3, 0.75f);
        onToolbar(h, [&](ObelBar&, ObelInterface& i) { i.selectProgram(place.bank, place.subBank, place.preset); });
        EXPECT_NEAR(h.plugin().getParameter(3), 0.375f, 1e-5f) << "the new bank's preset holds the sound";
    }
}

// How a player keeps a sound on a fresh install (only the "All" bank exists, where names cannot be
// typed): "New bank ...", then a name typed into the preset field and Return.
TEST(ToolbarMenus, AFreshInstallKeepsASoundInABankOfItsOwn) {
    std::error_code ignored;
    fs::remove_all(dataFolder(), ignored);
    EditorHarness h;
    ASSERT_TRUE(h.open());
    h.plugin().setParameter(3, 0.375f);
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
        gui::OptionMenu* menu = bar.getBankMenu();
        for (int i = 0; i < menu->getEntryCount(); ++i)
            if (menu->getEntry(i).title == "New bank ...") bar.chooseMenuEntry(menu, i);
    });
    h.idle();
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
        static_cast<gui::TextEdit*>(bar.findControl(ObelBar::kPresetNameTag))->commitEdit("Keeper");
    });
    h.idle();
    const std::string names = shownNames(h);
    EXPECT_EQ(names.substr(names.rfind('|', names.size() - 2) + 1), "Keeper|") << names;
    const Position kept = position(h);
    h.plugin().setParameter(3, 0.75f);
    onToolbar(h, [&](ObelBar&, ObelInterface& i) { i.selectProgram(kept.bank, kept.subBank, kept.preset); });
    EXPECT_NEAR(h.plugin().getParameter(3), 0.375f, 1e-5f) << shownNames(h);
    for (const auto& [path, size] : parametresFiles()) EXPECT_GT(size, 0u) << path;
}

// A dot name in any field, or one that reaches the save from elsewhere, writes nothing and leaves the
// stored names shown and saved.
TEST(ToolbarMenus, ARefusedDotNameSavesNothing) {
    writeStore(storeWithOneUserBank());
    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    const fs::path userPreset = dataFolder() / "save" / "P1" / "B0" / "I0" / "Parametres";
    choose(h, ObelBar::kPresetMenuTag, 1, 0, 0);
    markModified(h);
    const std::string stored = "Mine|Soft|* Velvet|";
    ASSERT_EQ(shownNames(h), stored);

    auto savedNames = [&] {
        char bank[32] = {}, subBank[32] = {}, preset[32] = {};
        onToolbar(h, [&](ObelBar&, ObelInterface& i) { i.getSavedNames(bank, subBank, preset); });
        return std::string(bank) + "|" + subBank + "|" + preset + "|";
    };
    for (int tag : {ObelBar::kBankNameTag, ObelBar::kSubBankNameTag, ObelBar::kPresetNameTag})
        for (const char* typed : {".", ".."}) {
            onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
                static_cast<gui::TextEdit*>(bar.findControl(tag))->commitEdit(typed);
            });
            h.idle();
            EXPECT_EQ(shownNames(h), stored) << typed << " in field " << tag;
            EXPECT_EQ(savedNames(), "Mine|Soft|Velvet|") << typed << " in field " << tag;
            const std::vector<std::string> told = boxes.awaited();
            ASSERT_FALSE(told.empty()) << typed << " in field " << tag << " is not told";
            EXPECT_TRUE(contains(told.back(), "\"" + std::string(typed) + "\" names a folder of its own"))
                << told.back();
        }
    EXPECT_EQ(boxes.all().size(), 6u) << "each refusal told once";

    struct Case {
        const char* bank;
        const char* subBank;
        const char* preset;
    } cases[] = {{"..", "Soft", "Velvet"}, {"Mine", ".", "Velvet"}, {"Mine", "Soft", ".."}, {"Mine", "Soft", "a/b"}};
    for (const Case& c : cases) {
        int result = 0;
        onToolbar(h, [&](ObelBar&, ObelInterface& i) {
            i.setSaveNames(c.bank, c.subBank, c.preset);
            result = i.saveProgram();
        });
        h.idle();
        EXPECT_NE(result, 0) << c.bank << "/" << c.subBank << "/" << c.preset;
        EXPECT_EQ(savedNames(), "Mine|Soft|Velvet|") << c.bank << "/" << c.subBank << "/" << c.preset;
    }
    EXPECT_EQ(shownNames(h), stored);
    EXPECT_TRUE(modified(h)) << "nothing was saved";
    EXPECT_EQ(fs::file_size(userPreset), 0u) << "the preset's file is untouched";
    EXPECT_EQ(presetCount(h, 1, 0), 1);
}

// The first sound change after a restore reaches the toolbar while the plug-in holds its engine
// token, and a chunk restored from the host's thread holds the UI-operation lock while it waits for
// that token: the notice must not wait for the lock. The names, rewritten by the restore, are read
// at the next idle, with the mark.
TEST(ToolbarMenus, TheModifiedNoticeWaitsForNoRestoreAndTheNamesFollowAtTheIdle) {
    writeStore(storeWithOneUserBank());
    EditorHarness h;
    ASSERT_TRUE(h.open());
    choose(h, ObelBar::kPresetMenuTag, 1, 0, 0);
    ASSERT_EQ(shownNames(h), "Mine|Soft|Velvet|");
    ObelBar* bar = nullptr;
    onToolbar(h, [&](ObelBar& b, ObelInterface&) { bar = &b; });

    std::atomic<bool> noticed{false};
    {
        std::lock_guard<RankedRecursiveMutex> restoring(h.plugin().programs().uiOperationMutex());
        ASSERT_TRUE(MessageThread::post([&] {
            bar->presetModified();
            noticed = true;
        }));
        EXPECT_TRUE(test::eventually([&] { return noticed.load(); }))
            << "the notice waited for the lock a restore holds";
        h.plugin().setSavedNames("Mine", "Soft", "Restored");
    }
    ASSERT_TRUE(test::eventually([&] { return noticed.load(); }));
    h.idle();
    EXPECT_EQ(shownNames(h), "Mine|Soft|* Restored|");
}

std::string chunkOf(Obelv& plugin) {
    void* data = nullptr;
    const int32_t size = plugin.getChunk(&data, false);
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// The state a fresh install saves (empty data folder, its own default program): it names no preset.
std::string freshInstallChunk() {
    std::error_code ignored;
    fs::remove_all(dataFolder(), ignored);
    EditorHarness fresh;
    return chunkOf(fresh.plugin());
}

// The titles of the checked entries of a menu.
std::vector<std::string> checkedTitles(const gui::OptionMenu& menu) {
    std::vector<std::string> titles;
    for (int j = 0; j < menu.getEntryCount(); ++j)
        if (menu.getEntry(j).checked) titles.push_back(menu.getEntry(j).title);
    return titles;
}

// The titles of a menu's delete lines.
std::vector<std::string> deleteLines(const gui::OptionMenu& menu) {
    std::vector<std::string> titles;
    for (int j = 0; j < menu.getEntryCount(); ++j)
        if (menu.getEntry(j).title.rfind("Delete ", 0) == 0) titles.push_back(menu.getEntry(j).title);
    return titles;
}

// That state restored over a library: whatever position the instance held, the fields are empty, no
// bank, sub-bank or preset is checked, nothing is offered for deletion (a pick would delete the
// stored position's sub-bank or bank, which no field names), and the preset at the position, picked,
// loads.
TEST(ToolbarMenus, ARestoreWithoutAPresetChecksNoneAndLoadsThePresetPicked) {
    std::string fresh = freshInstallChunk();
    ASSERT_FALSE(fresh.empty());
    // User banks only, two presets in every sub-bank, two sub-banks in the first bank: any current
    // preset, sub-bank or bank could be offered for deletion.
    writeStore({{"Mine", false, {{"Hard", {"Iron", "Steel"}}, {"Soft", {"Velvet", "Silk"}}}},
                {"Yours", false, {{"Keys", {"Tine", "Reed"}}}}});
    struct Case {
        const char* held;
        Position chosen;  // before the restore; bank -1: the start-up preset
    } cases[] = {
        {"the start-up preset", {-1, 0, 0}},
        {"the first preset of the first bank", {0, 0, 0}},
        {"the second preset of the second sub-bank of a bank of two", {0, 1, 1}},
        {"the second preset of a user sub-bank", {1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        EditorHarness h;
        ASSERT_TRUE(h.open());
        if (c.chosen.bank >= 0) choose(h, ObelBar::kPresetMenuTag, c.chosen.bank, c.chosen.subBank, c.chosen.preset);
        ASSERT_EQ(h.plugin().setChunk(fresh.data(), static_cast<int32_t>(fresh.size()), false), 0);
        h.idle();
        h.idle();
        ASSERT_EQ(shownNames(h), "|||");
        const Position at = position(h);
        onToolbar(h, [&](ObelBar& bar, ObelInterface& i) {
            EXPECT_FALSE(i.hasCurrentPreset());
            EXPECT_EQ(checkedTitles(*bar.getBankMenu()), std::vector<std::string>{}) << "the bank menu";
            EXPECT_EQ(deleteLines(*bar.getBankMenu()), std::vector<std::string>{}) << "the bank menu";
            for (int b = 0; b < i.getBankCount(); ++b) {
                ASSERT_NE(bar.getSubBankMenu(b), nullptr);
                EXPECT_EQ(checkedTitles(*bar.getSubBankMenu(b)), std::vector<std::string>{})
                    << "the sub-bank menu of bank " << b;
                EXPECT_EQ(deleteLines(*bar.getSubBankMenu(b)), std::vector<std::string>{})
                    << "the sub-bank menu of bank " << b;
            }
            for (int b = 0; b < i.getBankCount(); ++b)
                for (int s = 0; s < i.getSubBankCount(b); ++s) {
                    gui::OptionMenu* menu = bar.getPresetMenu(b, s);
                    ASSERT_NE(menu, nullptr);
                    EXPECT_EQ(checkedTitles(*menu), std::vector<std::string>{})
                        << "the preset menu of " << b << ", " << s;
                    EXPECT_EQ(deleteLines(*menu), std::vector<std::string>{})
                        << "the preset menu of " << b << ", " << s;
                }
        });

        char bank[32] = {}, subBank[32] = {}, preset[32] = {};
        onToolbar(h, [&](ObelBar&, ObelInterface& i) {
            i.getBankName(bank, at.bank);
            i.getSubBankName(subBank, at.subBank, at.bank);
            i.getPresetName(preset, at.preset, at.bank, at.subBank);
        });
        const std::string path = std::string(bank) + "/" + subBank + "/" + preset;
        ASSERT_EQ(chunkOf(h.plugin()).find(path), std::string::npos) << path;
        choose(h, ObelBar::kPresetMenuTag, at.bank, at.subBank, at.preset);
        EXPECT_NE(chunkOf(h.plugin()).find(path), std::string::npos) << "the preset picked is loaded: " << path;
        EXPECT_EQ(shownNames(h), std::string(bank) + "|" + subBank + "|" + preset + "|");
        onToolbar(h, [&](ObelBar& bar, ObelInterface& i) {
            EXPECT_TRUE(i.hasCurrentPreset());
            EXPECT_TRUE(bar.getPresetMenu(at.bank, at.subBank)->getEntry(at.preset).checked);
            EXPECT_EQ(checkedTitles(*bar.getBankMenu()), std::vector<std::string>{bank});
            EXPECT_EQ(checkedTitles(*bar.getSubBankMenu(at.bank)), std::vector<std::string>{subBank});
            // Current again: each level of a user bank with a sibling offers its own delete line.
            const bool user = i.isUserBank(at.bank);
            const auto line = [user](bool offered, const std::string& text) {
                return user && offered ? std::vector<std::string>{text} : std::vector<std::string>{};
            };
            EXPECT_EQ(deleteLines(*bar.getBankMenu()), line(true, "Delete bank \"" + std::string(bank) + "\""));
            EXPECT_EQ(deleteLines(*bar.getSubBankMenu(at.bank)),
                      line(i.getSubBankCount(at.bank) > 1, "Delete sub bank \"" + std::string(subBank) + "\""));
            EXPECT_EQ(deleteLines(*bar.getPresetMenu(at.bank, at.subBank)),
                      line(true, "Delete preset \"" + std::string(preset) + "\""));
        });
    }
}

// The library as text, the "All" bank left out: "Bank: SubBank(Preset Preset) SubBank(...); Bank: ...".
std::string libraryText(EditorHarness& h) {
    std::string text;
    onToolbar(h, [&](ObelBar&, ObelInterface& i) {
        char name[32] = {};
        for (int b = 0; b + 1 < i.getBankCount(); ++b) {
            i.getBankName(name, b);
            text += std::string(b == 0 ? "" : "; ") + name + ":";
            for (int s = 0; s < i.getSubBankCount(b); ++s) {
                i.getSubBankName(name, s, b);
                text += std::string(" ") + name + "(";
                for (int p = 0; p < i.getPresetCount(b, s); ++p) {
                    i.getPresetName(name, p, b, s);
                    text += std::string(p == 0 ? "" : " ") + name;
                }
                text += ")";
            }
        }
    });
    return text;
}

// A delete line deletes what it named when the menus were built, whatever has become current
// before the pick (a program change, a restore: the menus are rebuilt only at the next idle); when
// its place holds something else by then, nothing.
TEST(ToolbarMenus, ADeleteLineDeletesWhatItNamesOrNothing) {
    std::string fresh = freshInstallChunk();
    ASSERT_FALSE(fresh.empty());
    const std::vector<StoredBank> banks = {
        {"Mine", false, {{"Hard", {"Iron", "Steel"}}, {"Soft", {"Satin", "Silk", "Velvet"}}}},
        {"Yours", false, {{"Keys", {"Reed", "Tine"}}}}};
    enum Line { presetLine, subBankLine, bankLine };
    const auto selectProgram = [](int b, int s, int p) {
        return [=](EditorHarness& h) { h.plugin().selectProgram(b, s, p); };
    };
    struct Case {
        const char* meanwhile;
        Line line;
        std::function<void(EditorHarness&)> change;
        const char* library;  // after the pick; null: the pick deletes nothing
    } cases[] = {
        {"nothing", presetLine, [](EditorHarness&) {},
         "Mine: Hard(Iron Steel) Soft(Satin Velvet); Yours: Keys(Reed Tine)"},
        {"another preset of the sub-bank selected", presetLine, selectProgram(0, 1, 0),
         "Mine: Hard(Iron Steel) Soft(Satin Velvet); Yours: Keys(Reed Tine)"},
        {"a preset of another bank selected", presetLine, selectProgram(1, 0, 0),
         "Mine: Hard(Iron Steel) Soft(Satin Velvet); Yours: Keys(Reed Tine)"},
        {"a state without a preset restored", presetLine,
         [&fresh](EditorHarness& h) {
             ASSERT_EQ(h.plugin().setChunk(fresh.data(), static_cast<int32_t>(fresh.size()), false), 0);
         },
         "Mine: Hard(Iron Steel) Soft(Satin Velvet); Yours: Keys(Reed Tine)"},
        {"the preset deleted, the next one in its place", presetLine,
         [](EditorHarness& h) { onToolbar(h, [](ObelBar&, ObelInterface& i) { i.deletePreset(0, 1, 1); }); }, nullptr},
        {"the preset renamed in its place", presetLine,
         [](EditorHarness& h) {
             onToolbar(h, [](ObelBar&, ObelInterface& i) {
                 i.setSaveNames("Mine", "Soft", "Silky");
                 i.saveProgram();
             });
         },
         nullptr},
        {"a preset of the other sub-bank selected", subBankLine, selectProgram(0, 0, 0),
         "Mine: Hard(Iron Steel); Yours: Keys(Reed Tine)"},
        {"a preset of the other bank selected", bankLine, selectProgram(1, 0, 0), "Yours: Keys(Reed Tine)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meanwhile);
        writeStore(banks);
        EditorHarness h;
        ASSERT_TRUE(h.open());
        choose(h, ObelBar::kPresetMenuTag, 0, 1, 1);
        ASSERT_EQ(shownNames(h), "Mine|Soft|Silk|");
        c.change(h);  // no idle: the menus are those built with Silk current
        const std::string before = libraryText(h);
        onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
            gui::OptionMenu* holder = c.line == presetLine    ? bar.getPresetMenu(0, 1)
                                      : c.line == subBankLine ? bar.getSubBankMenu(0)
                                                              : bar.getBankMenu();
            const char* named = c.line == presetLine    ? "Delete preset \"Silk\""
                                : c.line == subBankLine ? "Delete sub bank \"Soft\""
                                                        : "Delete bank \"Mine\"";
            ASSERT_NE(holder, nullptr);
            int line = -1;
            for (int j = 0; j < holder->getEntryCount(); ++j)
                if (holder->getEntry(j).title == named) line = j;
            ASSERT_GE(line, 0) << named;
            bar.chooseMenuEntry(holder, line);
        });
        h.idle();
        EXPECT_EQ(libraryText(h), c.library != nullptr ? std::string(c.library) : before);
    }
}

// A name longer than the menus show (31 characters) ends where it is cut in an ellipsis, cut between
// two characters; the bank's delete line names it whole and deletes it, not a bank whose name begins
// alike.
TEST(ToolbarMenus, ALongNameShowsWhereItIsCutAndItsDeleteLineNamesItWhole) {
    const std::string longName = "A bank whose name runs past the menu";
    const std::string alike = "A bank whose name runs past t\xC3\xA9l\xC3\xA9";  // 32 characters, 34 bytes
    writeStore({{longName, false, {{"Pads", {"One", "Two"}}}},
                {alike, false, {{"Keys", {"Tine"}}}},
                {"Mine", false, {{"Soft", {"Velvet"}}}}});
    EditorHarness h;
    ASSERT_TRUE(h.open());
    choose(h, ObelBar::kPresetMenuTag, 0, 0, 1);
    const std::string ellipsis = "\xE2\x80\xA6";
    std::vector<std::string> titles;
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
        for (int j = 0; j < bar.getBankMenu()->getEntryCount(); ++j)
            titles.push_back(bar.getBankMenu()->getEntry(j).title);
    });
    for (const std::string& shown :
         {"A bank whose name runs past th" + ellipsis, "A bank whose name runs past t\xC3\xA9" + ellipsis,
          std::string("Mine"), "Delete bank \"" + longName + "\""})
        EXPECT_EQ(std::count(titles.begin(), titles.end(), shown), 1) << shown;

    onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
        const auto line = std::find(titles.begin(), titles.end(), "Delete bank \"" + longName + "\"");
        ASSERT_NE(line, titles.end());
        bar.chooseMenuEntry(bar.getBankMenu(), static_cast<int>(line - titles.begin()));
    });
    h.idle();
    std::vector<std::string> banks;
    onToolbar(h, [&](ObelBar&, ObelInterface& i) {
        for (int b = 0; b + 1 < i.getBankCount(); ++b) banks.push_back(i.getWholeBankName(b));
    });
    EXPECT_EQ(banks, (std::vector<std::string>{alike, "Mine"}));
}

// The menus count a name's characters, not its bytes: a name of 31 characters shows whole, however
// many bytes each takes; a longer one shows its first 30 and the ellipsis. A name that reads like a
// separator is listed by its name and chosen like any other.
TEST(ToolbarMenus, NamesShowByCharactersAndAnyNameIsAnEntry) {
    const std::string e = "\xC3\xA9", smile = "\xF0\x9F\x99\x82", ellipsis = "\xE2\x80\xA6";
    const auto times = [](const std::string& text, int n) {
        std::string repeated;
        for (int i = 0; i < n; ++i) repeated += text;
        return repeated;
    };
    const std::string xee = std::string(29, 'x') + e + e;
    const struct Case {
        std::string name, shown;
    } cases[] = {
        {xee, xee},
        {std::string(31, 'x'), std::string(31, 'x')},
        {std::string(32, 'x'), std::string(30, 'x') + ellipsis},
        {times(e, 31), times(e, 31)},
        {times(e, 32), times(e, 30) + ellipsis},
        {times(smile, 32), times(smile, 30) + ellipsis},
        {"-", "-"},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) names.push_back(c.name);
    writeStore({kFactory, {"Mine", false, {{"Names", names}}}});
    EditorHarness h;
    ASSERT_TRUE(h.open());
    choose(h, ObelBar::kPresetMenuTag, 1, 0, 0);

    std::vector<std::string> shown, expected;
    int dashItem = 0;
    onToolbar(h, [&](ObelBar& bar, ObelInterface& i) {
        gui::OptionMenu* menu = bar.getPresetMenu(1, 0);
        ASSERT_NE(menu, nullptr);
        const int presets = i.getPresetCount(1, 0);
        ASSERT_EQ(presets, static_cast<int>(std::size(cases)));
        for (int p = 0; p < presets; ++p) {
            const std::string whole = i.getWholePresetName(p, 1, 0);
            for (const Case& c : cases)
                if (c.name == whole) expected.push_back(c.shown);
        }
        const juce::PopupMenu popup = menu->buildPopupMenu();
        for (juce::PopupMenu::MenuItemIterator it(popup); it.next() && shown.size() < expected.size();) {
            const auto& item = it.getItem();
            shown.push_back(item.isSeparator ? "(separator)" : item.text.toStdString());
            if (!item.isSeparator && item.text == "-") dashItem = item.itemID;
        }
    });
    EXPECT_EQ(shown, expected);

    ASSERT_NE(dashItem, 0) << "no entry named \"-\"";
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) { bar.getPresetMenu(1, 0)->chooseItem(dashItem); });
    h.idle();
    std::string bank, subBank, preset;
    onToolbar(h, [&](ObelBar&, ObelInterface& i) { i.getWholeSavedNames(bank, subBank, preset); });
    EXPECT_EQ(bank + "/" + subBank + "/" + preset, "Mine/Names/-");
}

// Renaming sorts the sub-bank again; the sound goes to the preset that now has the typed name.
TEST(ToolbarMenus, ARenamedPresetKeepsItsSoundWhenItMoves) {
    writeStore(storeWithTwoUserBanks());
    EditorHarness h;
    ASSERT_TRUE(h.open());
    choose(h, ObelBar::kPresetMenuTag, 1, 0, 1);  // Mine/Soft/Silk, after Velvet
    char selected[32] = {};
    onToolbar(h, [&](ObelBar&, ObelInterface& i) { i.getPresetName(selected, 1, 1, 0); });
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
        static_cast<gui::TextEdit*>(bar.findControl(ObelBar::kPresetNameTag))->commitEdit("Amber");
    });
    h.idle();
    EXPECT_EQ(shownNames(h), "Mine|Soft|Amber|");
    const fs::path soft = dataFolder() / "save" / "P1" / "B0";
    for (const auto& folder : fs::directory_iterator(soft)) {
        if (!folder.is_directory()) continue;
        std::string name;
        std::ifstream(folder.path() / "NomInstrument") >> name;
        name = name.c_str();
        const auto size = fs::file_size(folder.path() / "Parametres");
        if (name == "Amber")
            EXPECT_GT(size, 0u) << "the renamed preset holds the sound";
        else
            EXPECT_EQ(size, 0u) << name << " (was " << selected << "'s neighbour) is left alone";
    }
}

TEST(ToolbarControls, PreviousNextAndPages) {
    writeStore(storeWithTwoUserBanks());
    EditorHarness h;
    ASSERT_TRUE(h.open());
    choose(h, ObelBar::kPresetMenuTag, 1, 0, 0);
    struct Case {
        const char* script;
        Position after;
    } cases[] = {
        {"click 482 15\n", {1, 0, 1}},  // next
        {"click 482 15\n", {1, 0, 1}},  // next on the last: no wrap
        {"click 482 6\n", {1, 0, 0}},   // previous
        {"click 482 6\n", {1, 0, 0}},   // previous on the first
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(test::runEditorScript(h, c.script));
        h.idle();
        EXPECT_EQ(position(h), c.after) << c.script;
    }
    EXPECT_EQ(shownNames(h), "Mine|Soft|Velvet|");

    h.host().clearCalls();
    ASSERT_TRUE(test::runEditorScript(h, "down 980 10\n"));
    h.idle();
    EXPECT_TRUE(h.host().callsWith(HostOpcode::SizeWindow).empty()) << "a press alone switches nothing";
    ASSERT_TRUE(test::runEditorScript(h, "up 980 10\n"));
    h.idle();
    h.idle();
    ASSERT_FALSE(h.host().callsWith(HostOpcode::SizeWindow).empty());
    EXPECT_EQ(h.host().callsWith(HostOpcode::SizeWindow).back().index, 1008);
    EXPECT_EQ(h.host().callsWith(HostOpcode::SizeWindow).back().value, 329);
    ASSERT_TRUE(test::runEditorScript(h, "click 937 10\n"));
    h.idle();
    h.idle();
    EXPECT_EQ(h.host().callsWith(HostOpcode::SizeWindow).back().value, 608);
}

TEST(ToolbarControls, PolyphonyMenuSwitchesAndTheSoundMapEcho) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    struct Case {
        float value;
        const char* shown;
    } cases[] = {{7.0f, "x4"}, {-1.0f, "x1"}, {1.0f, "x2"}, {2.9f, "x3"}};
    for (const Case& c : cases)
        onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
            bar.parameterChanged(ObelBar::kPolyphonyTag, c.value);
            auto* menu = static_cast<gui::OptionMenu*>(bar.findControl(ObelBar::kPolyphonyTag));
            EXPECT_EQ(menu->getEntry(menu->getCurrentIndex()).title, c.shown) << c.value;
        });
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
        auto* menu = static_cast<gui::OptionMenu*>(bar.findControl(ObelBar::kPolyphonyTag));
        auto* lamp = bar.findControl(ObelBar::kPolyphonyLampTag);
        bar.parameterChanged(ObelBar::kPolyphonyLampTag, 1.0f);
        EXPECT_FALSE(menu->isMouseEnabled());
        EXPECT_EQ(menu->getFontColour(), (gui::Colour{0, 125, 0, 255}));
        EXPECT_EQ(lamp->getValue(), 0.0f);
        bar.parameterChanged(ObelBar::kPolyphonyLampTag, 0.0f);
        EXPECT_TRUE(menu->isMouseEnabled());
        EXPECT_EQ(menu->getFontColour(), (gui::Colour{0, 255, 0, 255}));
        EXPECT_EQ(lamp->getValue(), 1.0f);
    });

    // The Sound MAP switch: the plug-in echoes 2144 to the editor and stores nothing.
    struct Echo : AParameterReceptor {
        void parameterChanged(int id, float value) override { heard.push_back({id, value}); }
        std::vector<std::pair<int, float>> heard;
    } echo;
    h.editor().withEditor([&](ObelvEdit& e) { e.getGuiInterface()->addReceptor(2144, &echo); });
    ASSERT_TRUE(test::runEditorScript(h, "click 830 10\n"));
    h.idle();
    ASSERT_EQ(echo.heard.size(), 1u);
    EXPECT_EQ(echo.heard[0].first, 2144);
    EXPECT_EQ(echo.heard[0].second, 1.0f);
    EXPECT_FALSE(modified(h)) << "the switch is not the sound";
    h.editor().withEditor([&](ObelvEdit& e) { e.getGuiInterface()->removeReceptor(2144, &echo); });

    // The delay switch writes its parameter; the plug-in's echo sets it.
    const float delayBefore = h.plugin().getParameter(2043);
    ASSERT_TRUE(test::runEditorScript(h, "click 730 10\n"));
    EXPECT_NE(h.plugin().getParameter(2043) > 0.5f, delayBefore > 0.5f);
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
        EXPECT_EQ(bar.findControl(ObelBar::kDelayTag)->getValue() > 0.5f, delayBefore <= 0.5f);
    });
}

TEST(ToolbarSoundMap, SwitchWindowAndDeletion) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    CPresetBrowserWindow* first = nullptr;
    auto state = [&](const char* when, bool exists, bool visible) {
        onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
            EXPECT_EQ(bar.hasSoundMapWindow(), exists) << when;
            EXPECT_EQ(bar.isSoundMapWindowVisible(), visible) << when;
            EXPECT_EQ(bar.findControl(ObelBar::kSoundMapTag)->getValue(), visible ? 1.0f : 0.0f) << when;
        });
    };
    ASSERT_TRUE(test::runEditorScript(h, "click 830 10\n"));
    state("first press", true, true);
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
        first = bar.soundMapHost()->window();
        EXPECT_EQ(first->getPosition(), juce::Point<int>(20, 50));
        first->closeButtonPressed();
    });
    state("its close button", true, false);
    ASSERT_TRUE(test::runEditorScript(h, "click 830 10\n"));
    state("the switch again", true, true);
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) { EXPECT_EQ(bar.soundMapHost()->window(), first); });
    ASSERT_TRUE(test::runEditorScript(h, "click 830 10\n"));
    state("the switch hides it", true, false);

    // The plug-in asks for the window to go (a map rebuild): the switch goes off at once and the
    // window at the next message; the next press makes a new one.
    ASSERT_TRUE(test::runEditorScript(h, "click 830 10\n"));
    onToolbar(h, [&](ObelBar&, ObelInterface& i) { i.getPlugin()->soundMapSupport().closeMapWindow(); });
    state("deleted", false, false);
    h.idle();
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) { EXPECT_EQ(bar.soundMapHost()->windowsAwaitingDeletion(), 0); });
    ASSERT_TRUE(test::runEditorScript(h, "click 830 10\n"));
    state("a new window", true, true);
    h.close();  // the toolbar closes its window with it
}

// The Sound MAP's walk over the library (a rebuild's, on its worker thread) reads every preset and
// loads none: the toolbar shows the names and the modified mark it showed before, and the host hears
// of nothing.
TEST(ToolbarSoundMap, AMapWalkKeepsTheNamesAndTheModifiedMark) {
    writeStore(storeWithTwoUserBanks());
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "an edited preset" : "a preset as loaded");
        EditorHarness h;
        ASSERT_TRUE(h.open());
        choose(h, ObelBar::kPresetMenuTag, 1, 0, 1);
        if (edited) markModified(h);
        h.advance(200);
        const std::string before = shownNames(h);
        ASSERT_EQ(modified(h), edited);
        // What the choice tells the host goes once its locks are let go, from the message thread.
        ASSERT_TRUE(test::eventually([&] { return !h.plugin().programs().hostNotices().isHoldingBack(); }));
        h.host().clearCalls();
        int walked = 0;
        std::thread worker([&] {
            PresetMapData data;
            std::vector<FeatureVector> vectors;
            data.gather(h.plugin().soundMap(), vectors);
            walked = data.size();
        });
        worker.join();
        h.advance(200);
        EXPECT_EQ(walked, 7);
        EXPECT_EQ(shownNames(h), before);
        EXPECT_EQ(modified(h), edited);
        for (HostOpcode opcode :
             {HostOpcode::Automate, HostOpcode::BeginEdit, HostOpcode::EndEdit, HostOpcode::UpdateDisplay})
            EXPECT_TRUE(h.host().callsWith(opcode).empty()) << "host opcode " << static_cast<int>(opcode);
    }
}

// A built map of every stored preset of the library, as the rebuild writes it (a preset that no id
// names has a line of id 0, which is no entry). The map category of a sub-bank comes from its name:
// of the names these stores use, "Pads" is 1 and "Leads" 3, the others 0.
void writeMapOf(const std::vector<StoredBank>& banks) {
    std::string text = std::string(kWholeNamesLine) + "\n" + kExactNamesLine + "\n";
    int k = 0;
    for (std::size_t b = 0; b < banks.size(); ++b)
        for (std::size_t s = 0; s < banks[b].subBanks.size(); ++s) {
            const std::string& subBank = banks[b].subBanks[s].first;
            const int category = subBank == "Pads" ? 1 : subBank == "Leads" ? 3 : 0;
            for (std::size_t p = 0; p < banks[b].subBanks[s].second.size(); ++p, ++k)
                text += std::to_string(packPresetId(static_cast<int>(b), static_cast<int>(s), static_cast<int>(p))) +
                        "," + std::to_string(category) + "," + std::to_string((100 + 90 * k) % 1000) + "," +
                        std::to_string((80 + 85 * k) % 1000) + ",0,0," + banks[b].subBanks[s].second[p] + "," +
                        banks[b].name + "\n";
        }
    test::writeBytes(dataFolder() / "save" / "presetCache.dat", text);
}

// The window shows the toolbar's preset on the map and leaves the mark of an edited sound as it was,
// whether it opens for the first time or shows again after another preset was chosen.
TEST(ToolbarSoundMap, ShowingTheMapKeepsTheModifiedMark) {
    const std::vector<StoredBank> banks = storeWithTwoUserBanks();
    writeStore(banks);
    writeMapOf(banks);
    EditorHarness h;
    ASSERT_TRUE(h.open());
    struct Case {
        const char* when;
        Position edited;
        const char* shown;
    } cases[] = {
        {"first opening", {1, 0, 1}, "Mine|Soft|* Silk|"},
        {"shown again after another preset", {2, 0, 0}, "Yours|Keys|* Tine|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        choose(h, ObelBar::kPresetMenuTag, c.edited.bank, c.edited.subBank, c.edited.preset);
        markModified(h);
        h.idle();
        ASSERT_EQ(shownNames(h), c.shown);
        ASSERT_TRUE(test::runEditorScript(h, "click 830 10\n"));
        for (int k = 0; k < 4; ++k) h.idle();
        onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
            ASSERT_TRUE(bar.isSoundMapWindowVisible());
            const PresetMapEntry* shown = bar.soundMapHost()->window()->browser()->currentPreset();
            ASSERT_NE(shown, nullptr) << "the map shows the toolbar's preset";
            EXPECT_EQ(shown->presetId, packPresetId(c.edited.bank, c.edited.subBank, c.edited.preset));
        });
        EXPECT_TRUE(modified(h));
        EXPECT_EQ(shownNames(h), c.shown);
        ASSERT_TRUE(test::runEditorScript(h, "click 830 10\n"));  // hidden again
        h.idle();
    }
}

// A state that names no preset (a fresh install's) restored over a library with a built map, the
// window shown or hidden meanwhile: the map names no preset either, as the toolbar's fields, though
// the instance keeps the position of the preset it showed; a click on that preset's marker loads it.
TEST(ToolbarSoundMap, ARestoreWithoutAPresetLeavesTheMapNamingNone) {
    std::string fresh = freshInstallChunk();
    ASSERT_FALSE(fresh.empty());
    const std::vector<StoredBank> banks = storeWithTwoUserBanks();
    const std::int32_t warm = packPresetId(0, 0, 0);
    for (const bool hiddenMeanwhile : {false, true}) {
        SCOPED_TRACE(hiddenMeanwhile ? "the window hidden during the restore" : "the window shown");
        writeStore(banks);
        writeMapOf(banks);
        EditorHarness h;
        ASSERT_TRUE(h.open());
        choose(h, ObelBar::kPresetMenuTag, 0, 0, 0);
        ASSERT_TRUE(test::runEditorScript(h, "click 830 10\n"));
        for (int k = 0; k < 4; ++k) h.idle();
        CPresetBrowser* browser = nullptr;
        onToolbar(h, [&](ObelBar& bar, ObelInterface&) { browser = bar.soundMapHost()->window()->browser(); });
        ASSERT_NE(browser->currentPreset(), nullptr);
        ASSERT_EQ(browser->currentPreset()->presetId, warm);

        if (hiddenMeanwhile) {
            ASSERT_TRUE(test::runEditorScript(h, "click 830 10\n"));
        }
        ASSERT_EQ(h.plugin().setChunk(fresh.data(), static_cast<int32_t>(fresh.size()), false), 0);
        for (int k = 0; k < 4; ++k) h.idle();
        if (hiddenMeanwhile) {
            ASSERT_TRUE(test::runEditorScript(h, "click 830 10\n"));
        }
        for (int k = 0; k < 4; ++k) h.idle();
        ASSERT_EQ(shownNames(h), "|||");
        ASSERT_EQ(position(h), (Position{0, 0, 0})) << "the position is kept";
        ASSERT_EQ(chunkOf(h.plugin()).find("Strings/Pads/Warm"), std::string::npos) << "the sound is not Warm's";

        int warmMarker = -1;
        onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
            ASSERT_TRUE(bar.isSoundMapWindowVisible());
            EXPECT_EQ(browser->currentPreset(), nullptr);
            EXPECT_EQ(browser->bar().presetNameDisplay().getText(), CPresetBrowserBar::kNoPresetName);
            CPresetMapComponent& map = *browser->map();
            for (int k = 0; k < map.markerCount(); ++k) {
                EXPECT_FALSE(map.marker(k).getToggleState()) << map.entries()[k].name;
                if (map.entries()[k].presetId == warm) warmMarker = k;
            }
            EXPECT_EQ(browser->list().selectedEntry(), nullptr);
            EXPECT_EQ(browser->list().table().getNumSelectedRows(), 0);
            EXPECT_FALSE(browser->navigator().currentMarker().isVisible());
            EXPECT_EQ(browser->backHistory().size(), 1u) << "the preset left is one step back";
        });
        ASSERT_GE(warmMarker, 0);

        onToolbar(h, [&](ObelBar&, ObelInterface&) {
            test::SyntheticMouse(browser->map()->marker(warmMarker)).click({8.0f, 8.0f});
        });
        for (int k = 0; k < 4; ++k) h.idle();
        EXPECT_NE(chunkOf(h.plugin()).find("Strings/Pads/Warm"), std::string::npos) << "the click loads the preset";
        EXPECT_EQ(shownNames(h), "Strings|Pads|Warm|");
        onToolbar(h, [&](ObelBar&, ObelInterface&) {
            ASSERT_NE(browser->currentPreset(), nullptr);
            EXPECT_EQ(browser->currentPreset()->presetId, warm);
            EXPECT_TRUE(browser->map()->marker(warmMarker).getToggleState());
            EXPECT_EQ(browser->bar().presetNameDisplay().getText(), "Warm");
        });
    }
}

// A sub-bank of more presets than a packed id names, and one after it: the toolbar's menus load each
// of them, and the map shows the preset chosen, or none for one past the id's range (never the
// preset of the next sub-bank that a carried id would name); a click on a marker at the range's edge
// loads the preset the map then shows.
TEST(ToolbarSoundMap, APresetPastTheIdsRangeIsShownOnTheMapAsNone) {
    std::vector<std::string> longNames;
    for (int p = 0; p < 1001; ++p) longNames.push_back("L" + std::to_string(p));
    const std::vector<StoredBank> banks = {kFactory, {"Mine", false, {{"Long", longNames}, {"Next", {"First"}}}}};
    writeStore(banks);
    writeMapOf(banks);
    EditorHarness h;
    ASSERT_TRUE(h.open());
    ASSERT_TRUE(test::runEditorScript(h, "click 830 10\n"));
    for (int k = 0; k < 4; ++k) h.idle();
    CPresetBrowser* browser = nullptr;
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) { browser = bar.soundMapHost()->window()->browser(); });
    ASSERT_NE(browser, nullptr);

    const struct {
        Position chosen;
        const char* name;
        const char* shown;  // null: none
    } cases[] = {
        {{1, 0, 998}, "L998", "L998"},    {{1, 0, 999}, "L999", nullptr}, {{1, 1, 0}, "First", "First"},
        {{1, 0, 1000}, "L1000", nullptr}, {{1, 0, 0}, "L0", "L0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        choose(h, ObelBar::kPresetMenuTag, c.chosen.bank, c.chosen.subBank, c.chosen.preset);
        for (int k = 0; k < 4; ++k) h.idle();
        ASSERT_EQ(position(h), c.chosen);
        EXPECT_EQ(shownNames(h), "Mine|" + std::string(c.chosen.subBank == 0 ? "Long" : "Next") + "|" + c.name + "|");
        onToolbar(h, [&](ObelBar&, ObelInterface&) {
            const PresetMapEntry* shown = browser->currentPreset();
            EXPECT_EQ(shown == nullptr ? std::string("none") : std::string(shown->name),
                      c.shown == nullptr ? "none" : c.shown);
        });
    }

    int edgeMarker = -1;
    onToolbar(h, [&](ObelBar&, ObelInterface&) {
        CPresetMapComponent& map = *browser->map();
        for (int k = 0; k < map.markerCount(); ++k)
            if (map.entries()[k].presetId == packPresetId(1, 0, 998)) edgeMarker = k;
    });
    ASSERT_GE(edgeMarker, 0);
    onToolbar(h, [&](ObelBar&, ObelInterface&) {
        test::SyntheticMouse(browser->map()->marker(edgeMarker)).click({8.0f, 8.0f});
    });
    for (int k = 0; k < 4; ++k) h.idle();
    EXPECT_EQ(position(h), (Position{1, 0, 998}));
    onToolbar(h, [&](ObelBar&, ObelInterface&) {
        ASSERT_NE(browser->currentPreset(), nullptr);
        EXPECT_STREQ(browser->currentPreset()->name, "L998");
    });
}

// The place a state names: its program path, bank/sub-bank/preset.
std::string chunkPath(const std::string& chunk) {
    return std::string(chunk.c_str() + offsetof(ProgramRecord, programPath));
}

// The place the toolbar shows (its fields, without the mark) and the entries its menus check.
std::string shownPlace(EditorHarness& h) {
    std::string names = shownNames(h);
    if (const std::size_t mark = names.find("* "); mark != std::string::npos) names.erase(mark, 2);
    std::replace(names.begin(), names.end(), '|', '/');
    return names.substr(0, names.size() - 1);
}

std::string checkedPlace(EditorHarness& h) {
    const Position at = position(h);
    std::string place;
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
        const gui::OptionMenu* menus[] = {bar.getBankMenu(), bar.getSubBankMenu(at.bank),
                                          bar.getPresetMenu(at.bank, at.subBank)};
        for (const gui::OptionMenu* menu : menus) {
            ASSERT_NE(menu, nullptr);
            const std::vector<std::string> checked = checkedTitles(*menu);
            place += (checked.size() == 1 ? checked.front() : "?") + "/";
        }
    });
    return place.substr(0, place.size() - 1);
}

// The presets (bank/sub-bank/preset, by their name files) whose "Parametres" a step changed.
std::vector<std::string> presetsWritten(const std::function<void()>& step) {
    const auto before = parametresFiles();
    step();
    std::vector<std::string> written;
    for (const auto& file : parametresFiles())
        if (std::find(before.begin(), before.end(), file) == before.end()) {
            const fs::path preset = fs::path(file.first).parent_path();
            // A name file reads back as its first word of bytes '!'..'z' (a rename writes a NUL after it).
            auto nameIn = [](const fs::path& path) {
                std::string name;
                std::ifstream(path) >> name;
                const auto end = std::find_if(name.begin(), name.end(), [](char c) { return c < '!' || c > 'z'; });
                return std::string(name.begin(), end);
            };
            written.push_back(nameIn(preset.parent_path().parent_path() / "NomPreset") + "/" +
                              nameIn(preset.parent_path() / "NomBanque") + "/" + nameIn(preset / "NomInstrument"));
        }
    return written;
}

// A sound changed (a control of the editor, a morph between the map's markers) or as loaded: the
// toolbar's fields, its menus and the state the host saves name one place, and the state restores in
// another instance with that place and the mark, where a Save writes the sound and nowhere else. A
// state of the previous format (no mark kept) restores unmarked, as it always did.
TEST(ToolbarSoundMap, AChangedSoundRestoresWithItsMarkAndSavesWhereTheToolbarNamesIt) {
    const std::vector<StoredBank> banks = storeWithTwoUserBanks();
    enum class Change { None, Control, Morph };
    const struct {
        const char* what;
        Change change;
        bool previousFormat;
        bool marked;  // after the restore
    } cases[] = {
        {"as loaded", Change::None, false, false},
        {"a control changed", Change::Control, false, true},
        {"a morph between markers", Change::Morph, false, true},
        {"a control changed, the state of the previous format", Change::Control, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeStore(banks);
        writeMapOf(banks);
        std::string chunk, place;
        {
            EditorHarness h;
            ASSERT_TRUE(h.open());
            choose(h, ObelBar::kPresetMenuTag, 1, 0, 1);
            if (c.change == Change::Control) markModified(h);
            if (c.change == Change::Morph) {
                ASSERT_TRUE(test::runEditorScript(h, "click 830 10\n"));
                for (int k = 0; k < 4; ++k) h.idle();
                onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
                    CPresetMapComponent& map = *bar.soundMapHost()->window()->browser()->map();
                    // Between Silk and Tine: the four nearest (Silk, Tine, Velvet, Reed) are blended.
                    juce::Point<float> silk, tine;
                    for (int k = 0; k < map.markerCount(); ++k) {
                        const std::string name = map.entries()[k].name;
                        if (name == "Silk") silk = map.marker(k).getBounds().getCentre().toFloat();
                        if (name == "Tine") tine = map.marker(k).getBounds().getCentre().toFloat();
                    }
                    test::SyntheticMouse mouse(map);
                    mouse.press((silk + tine) * 0.5f);
                    mouse.release((silk + tine) * 0.5f);
                });
                for (int k = 0; k < 4; ++k) h.idle();
            }
            EXPECT_EQ(modified(h), c.change != Change::None);
            place = shownPlace(h);
            EXPECT_EQ(checkedPlace(h), place) << "the menus check the preset the fields name";
            chunk = chunkOf(h.plugin());
            EXPECT_EQ(chunkPath(chunk), place) << "the state names the preset the fields name";
        }
        if (c.previousFormat) std::fill_n(chunk.begin() + offsetof(ProgramRecord, soundModified), sizeof(float), '\0');

        EditorHarness restored;
        ASSERT_TRUE(restored.open());
        ASSERT_EQ(restored.plugin().setChunk(chunk.data(), static_cast<int32_t>(chunk.size()), false), 0);
        for (int k = 0; k < 4; ++k) restored.idle();
        EXPECT_EQ(shownPlace(restored), place);
        EXPECT_EQ(modified(restored), c.marked);
        EXPECT_EQ(checkedPlace(restored), place);
        EXPECT_EQ(chunkPath(chunkOf(restored.plugin())), place);
        const auto save = [&] { ASSERT_TRUE(test::runEditorScript(restored, "click 20 10\n")) << "Save"; };
        EXPECT_EQ(presetsWritten(save), std::vector<std::string>{place});
        EXPECT_FALSE(modified(restored)) << "saved";
    }
}

// A host that keeps the views across close: the toolbar's tooltips and menus belong to the new window.
TEST(ToolbarControls, KeptToolbarFollowsTheNewFrame) {
    writeStore(storeWithOneUserBank());
    EditorHarness h;
    h.host().setVendorString("DigitalPerformer");
    ASSERT_TRUE(h.open());
    h.close();
    ASSERT_TRUE(h.open());
    h.editor().withEditor([](ObelvEdit& e) {
        ObelBar* bar = e.getToolbar();
        EXPECT_EQ(e.getFrame()->tooltipAt({20, 10}), "Save");
        EXPECT_EQ(e.getFrame()->tooltipAt({102, 10}), "Current Bank");
        EXPECT_EQ(e.getFrame()->tooltipAt({482, 7}), "Preceding preset");
        EXPECT_EQ(e.getFrame()->tooltipAt({890, 10}), "Learn MIDI assignment");
        ASSERT_NE(bar->getBankMenu(), nullptr);
        ASSERT_NE(bar->getShownPresetMenu(), nullptr);
        EXPECT_EQ(bar->getBankMenu()->getFrame(), e.getFrame());
        EXPECT_EQ(bar->getShownPresetMenu()->getFrame(), e.getFrame());
    });
}

void sendController(Obelv& plugin, int number, int value) {
    test::MidiEventList controller;
    controller.add(0xB0, number, value);
    plugin.processEvents(controller.get());
}

TEST(ToolbarControls, MidiLampHoldsHalfASecondAfterItLit) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    auto lit = [&] {
        bool state = false;
        onToolbar(h, [&](ObelBar& bar, ObelInterface&) { state = bar.isMidiLampLit(); });
        return state;
    };
    EXPECT_FALSE(lit());
    sendController(h.plugin(), 21, 10);
    h.idle(10);
    EXPECT_TRUE(lit());
    // Steady MIDI: the lamp stays lit, and the off time stays where it was set.
    for (int i = 0; i < 20; ++i) {
        sendController(h.plugin(), 21, i);
        h.idle(50);
        EXPECT_TRUE(lit()) << "idle " << i;
    }
    h.idle(10);
    EXPECT_FALSE(lit()) << "the first quiet idle after 500 ms";

    sendController(h.plugin(), 21, 10);
    h.idle(10);
    EXPECT_TRUE(lit());
    h.idle(490);
    EXPECT_TRUE(lit()) << "not yet 500 ms";
    h.idle(20);
    EXPECT_FALSE(lit());
}

// File choices answered by the test; the provider records what was asked.
struct ScriptedFiles : FileDialogProvider {
    std::string chooseFileToOpen(const std::string&, const std::string&, const std::string&) override {
        ++opens;
        return openAnswer;
    }
    std::string chooseFileToSave(const std::string&, const std::string&, const std::string&) override {
        ++saves;
        return saveAnswer;
    }
    bool confirmReplace(const std::string&, const std::string&) override { return true; }
    std::string openAnswer, saveAnswer;
    int opens = 0, saves = 0;
};

TEST(ToolbarControls, ImportAndExportThroughTheFileDialogs) {
    writeStore(storeWithOneUserBank());
    ScriptedFiles files;
    setFileDialogProvider(&files);
    const fs::path exported = dataFolder().parent_path() / "exported";
    EditorHarness h;
    ASSERT_TRUE(h.open());
    choose(h, ObelBar::kPresetMenuTag, 1, 0, 0);
    auto exportLevel = [&](int level) {
        onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
            auto* menu = static_cast<gui::OptionMenu*>(bar.findControl(ObelBar::kExportTag));
            menu->chooseItem(level + 1);
        });
        h.idle();  // the dialog runs from its own message
    };

    files.saveAnswer = "";
    exportLevel(0);
    EXPECT_EQ(files.saves, 1);
    EXPECT_FALSE(fs::exists(exported.string() + ".kvt2")) << "a cancelled export writes nothing";

    files.saveAnswer = exported.string();
    exportLevel(0);
    const fs::path bankFile = exported.string() + ".kvt2";
    ASSERT_TRUE(fs::exists(bankFile));
    EXPECT_GT(fs::file_size(bankFile), 0u);

    const int banks = bankCount(h);
    files.openAnswer = "";
    ASSERT_TRUE(test::runEditorScript(h, "click 522 10\n"));
    h.idle();
    h.idle();
    EXPECT_EQ(files.opens, 1);
    EXPECT_EQ(bankCount(h), banks) << "a cancelled import changes nothing";

    files.openAnswer = bankFile.string();
    ASSERT_TRUE(test::runEditorScript(h, "click 522 10\n"));
    h.idle();
    // The import runs on a thread of its own; the menus follow at the next idle.
    EXPECT_TRUE(test::eventually([&] { return bankCount(h) == banks + 1; })) << "the chosen file becomes a bank";
    h.idle();
    std::string dump = dumpTrees(h);
    EXPECT_NE(dump.find("Velvet", dump.find("Mine") + 4), std::string::npos);
    setFileDialogProvider(nullptr);
}

// A bank of names of several words, imported, then read anew in a new session: the menus, their ticks,
// the toolbar's fields and the session's state name every element whole. Its backup (EXP > Bank),
// imported into an empty library, comes back with the same names.
TEST(ToolbarNames, ABanksWholeNamesOutliveTheSessionAndItsBackup) {
    using test::chunk;
    const std::string none = chunk("NBPA", "00") + chunk("NBPT", "00");
    const fs::path source = dataFolder().parent_path().parent_path() / "My Bank.kvt2";
    test::writeBytes(source, chunk("OBEL", "0000") + chunk("BANK", "My Bank") + chunk("NBSB", "02") +
                                 chunk("SBNK", "Pads One") + chunk("NBPR", "02") + chunk("PRST", "Lead A") + none +
                                 chunk("PRST", "Lead B") + none + chunk("SBNK", "Pads Two") + chunk("NBPR", "01") +
                                 chunk("PRST", "Warm Pad 1") + none);
    const fs::path backup = dataFolder().parent_path().parent_path() / "backup";
    ScriptedFiles files;
    setFileDialogProvider(&files);
    struct ProviderReset {
        ~ProviderReset() { setFileDialogProvider(nullptr); }
    } providerReset;
    const auto importThroughTheToolbar = [&files](const fs::path& file) {
        EditorHarness h;
        ASSERT_TRUE(h.open());
        const int banks = bankCount(h);
        files.openAnswer = file.string();
        ASSERT_TRUE(test::runEditorScript(h, "click 522 10\n"));
        h.idle();
        ASSERT_TRUE(test::eventually([&] { return bankCount(h) == banks + 1; })) << file;
    };
    // In a session of its own, which reads the library from its folders: My Bank > Pads One > Lead B
    // chosen in the preset menu, and what the toolbar and the state show.
    const auto expectWholeNames = [](EditorHarness& h) {
        int myBank = -1;
        onToolbar(h, [&](ObelBar&, ObelInterface& i) {
            for (int b = 0; b + 1 < i.getBankCount(); ++b)
                if (i.getWholeBankName(b) == "My Bank") myBank = b;
        });
        ASSERT_GE(myBank, 0) << "My Bank is listed whole";
        choose(h, ObelBar::kPresetMenuTag, myBank, 0, 1);
        EXPECT_EQ(shownNames(h), "My Bank|Pads One|Lead B|");
        EXPECT_EQ(checkedPlace(h), "My Bank/Pads One/Lead B");
        EXPECT_EQ(chunkPath(chunkOf(h.plugin())), "My Bank/Pads One/Lead B");
        const std::string menus = dumpTrees(h);
        EXPECT_NE(menus.find("  [x] My Bank >\n"
                             "    [x] Pads One >\n"
                             "      Lead A\n"
                             "      [x] Lead B\n"
                             "      -\n"
                             "      New preset ...\n"
                             "      -\n"
                             "      Delete preset \"Lead B\"\n"
                             "    Pads Two >\n"
                             "      Warm Pad 1\n"),
                  std::string::npos)
            << menus;
    };

    writeStore(storeWithOneUserBank());
    ASSERT_NO_FATAL_FAILURE(importThroughTheToolbar(source));
    {
        EditorHarness h;
        ASSERT_TRUE(h.open());
        ASSERT_NO_FATAL_FAILURE(expectWholeNames(h));
        files.saveAnswer = backup.string();
        onToolbar(h, [](ObelBar& bar, ObelInterface&) {
            static_cast<gui::OptionMenu*>(bar.findControl(ObelBar::kExportTag))->chooseItem(kExportWholeBank + 1);
        });
        h.idle();  // the dialog runs from its own message
        ASSERT_TRUE(fs::exists(backup.string() + ".kvt2"));
    }
    writeStore({});  // an empty library, as a fresh install has
    ASSERT_NO_FATAL_FAILURE(importThroughTheToolbar(backup.string() + ".kvt2"));
    {
        EditorHarness h;
        ASSERT_TRUE(h.open());
        EXPECT_EQ(bankCount(h), 2) << "My Bank and All";
        ASSERT_NO_FATAL_FAILURE(expectWholeNames(h));
    }
}

// The bank files an export writes, with faults a system gives at the end of a write or at its start.
class FaultyBankFileIO : public CJuceFileIO {
public:
    enum class Fault { flushAtCloseFails, folderNotWritable };
    FaultyBankFileIO(const PathSettings& settings, Fault fault) : CJuceFileIO(settings), fault(fault) {}
    int open(const char* fullPath, const char* mode) override {
        if (fault == Fault::folderNotWritable && isBankFile(fullPath) && std::strchr(mode, 'w') != nullptr) {
            noteFailure(fullPath, EACCES);
            return kFileOpenFailed;
        }
        return CJuceFileIO::open(fullPath, mode);
    }
    int close() override {
        if (fault == Fault::flushAtCloseFails && isBankFile(getTargetPath().c_str())) {
            noteFailure(getTargetPath(), ENOSPC);
            markWriteFailed();
        }
        return CJuceFileIO::close();
    }

private:
    static bool isBankFile(const char* path) {
        const std::string text(path);
        return text.size() > 5 && text.compare(text.size() - 5, 5, ".kvt2") == 0;
    }
    Fault fault;
};

// An export that cannot be whole leaves the bank file it would replace byte for byte as it was, with
// nothing beside it, and says why in "Export failed".
TEST(ToolbarControls, AFailedExportKeepsTheFileAndSaysWhy) {
    const fs::path bankFile = dataFolder().parent_path() / "backup.kvt2";
    const std::string previous = "the previous backup";
    std::size_t budget = 0;
    const auto fullDisk = [&budget](std::size_t bytes) {
        budget = bytes;
        setFileIOFactory(
            [&budget](const PathSettings& s) { return std::make_unique<test::FullDiskFileIO>(s, budget); });
    };
    const auto faulty = [](FaultyBankFileIO::Fault fault) {
        setFileIOFactory([fault](const PathSettings& s) { return std::make_unique<FaultyBankFileIO>(s, fault); });
    };
    struct Case {
        const char* fault;
        bool allCurrent;
        std::function<void()> make;
        bool chooserShown;
        std::string reason;
    } cases[] = {
        {"\"All\" current", true, [] {}, false, kNothingToExportFromAllMessage},
        {"a folder in place of a preset file", false,
         [] {
             const fs::path parametres = dataFolder() / "save" / "P1" / "B0" / "I1" / "Parametres";
             fs::remove(parametres);
             fs::create_directories(parametres);
         },
         true,
         "\"backup.kvt2\" was not written: a file of the preset library could not be read (a folder or another "
         "special file stands in its place):\n\"" +
             (dataFolder() / "save/P1/B0/I1/Parametres").string() + "\"\n"},
        {"a preset folder that cannot be read", false,
         [] {
             setFileIOFactory([](const PathSettings& s) {
                 return std::make_unique<test::UnreadableFolderFileIO>(s, "save/P1/B0/I1");
             });
         },
         true,
         "\"backup.kvt2\" was not written: a file of the preset library could not be read (its permissions do "
         "not allow it):\n\"" +
             (dataFolder() / "save/P1/B0/I1/NomInstrument").string() + "\"\n"},
        {"a write failing half-way", false, [&] { fullDisk(40); }, true,
         "\"backup.kvt2\" was not written: the disk is full."},
        {"a full disk", false, [&] { fullDisk(0); }, true, "\"backup.kvt2\" was not written: the disk is full."},
        {"a full disk at the close's flush", false, [&] { faulty(FaultyBankFileIO::Fault::flushAtCloseFails); }, true,
         "\"backup.kvt2\" was not written: the disk is full."},
        {"a folder not writable", false, [&] { faulty(FaultyBankFileIO::Fault::folderNotWritable); }, true,
         "\"backup.kvt2\" was not written: its permissions do not allow it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        writeStore(storeWithTwoUserBanks());
        test::writeBytes(bankFile, previous);
        ScriptedFiles files;
        files.saveAnswer = bankFile.string();
        setFileDialogProvider(&files);
        RecordedBoxes boxes;
        {
            EditorHarness h;
            ASSERT_TRUE(h.open());
            choose(h, ObelBar::kPresetMenuTag, c.allCurrent ? bankCount(h) - 1 : 1, 0, 0);
            c.make();
            onToolbar(h, [](ObelBar& bar, ObelInterface&) {
                static_cast<gui::OptionMenu*>(bar.findControl(ObelBar::kExportTag))->chooseItem(1);  // "Bank"
            });
            h.idle();
            const auto shown = boxes.awaited();
            setFileIOFactory(nullptr);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].rfind("Export failed: ", 0), 0u) << shown[0];
            EXPECT_TRUE(contains(shown[0], c.reason)) << shown[0];
            EXPECT_EQ(files.saves, c.chooserShown ? 1 : 0);
        }
        EXPECT_EQ(test::readBytes(bankFile), previous);
        for (const auto& entry : fs::directory_iterator(bankFile.parent_path()))
            EXPECT_FALSE(contains(entry.path().filename().string(), "backup.kvt2.")) << entry.path();
        setFileDialogProvider(nullptr);
    }
}

// The first word of a name file.
std::string storedName(const fs::path& file) {
    const std::string bytes = test::readBytes(file);
    std::size_t end = 0;
    while (end < bytes.size() && bytes[end] >= '!' && bytes[end] <= 'z') ++end;
    return bytes.substr(0, end);
}

// Every preset folder of the library by its names ("Mine/Soft/Velvet"), with its files' bytes: what a
// save keeps wherever a sort of the library has moved it.
std::map<std::string, std::map<std::string, std::string>> presetsByName() {
    std::map<std::string, std::map<std::string, std::string>> presets;
    for (const auto& entry : fs::recursive_directory_iterator(dataFolder() / "save")) {
        const fs::path preset = entry.path();
        if (!entry.is_directory() || !fs::exists(preset / "NomInstrument")) continue;
        const fs::path subBank = preset.parent_path(), bank = subBank.parent_path();
        auto& files = presets[storedName(bank / "NomPreset") + "/" + storedName(subBank / "NomBanque") + "/" +
                              storedName(preset / "NomInstrument")];
        for (const auto& file : fs::directory_iterator(preset))
            files[file.path().filename().string()] = test::readBytes(file.path());
    }
    return presets;
}

// A save that fails keeps the modified mark and the stored preset, and says why in "Save failed":
// SAVE, a name typed into a field and the menu lines that save as new or into a slot, on a full disk.
TEST(ToolbarMenus, AFailedSaveKeepsTheMarkAndSaysWhy) {
    struct Case {
        const char* operation;
        std::function<void(EditorHarness&)> run;
    } cases[] = {
        {"Save", [](EditorHarness& h) { ASSERT_TRUE(test::runEditorScript(h, "click 20 10\n")); }},
        {"a name typed into the preset field",
         [](EditorHarness& h) {
             onToolbar(h, [](ObelBar& bar, ObelInterface&) {
                 static_cast<gui::TextEdit*>(bar.findControl(ObelBar::kPresetNameTag))->commitEdit("Renamed");
             });
         }},
        {"New preset ...", [](EditorHarness& h) { choose(h, ObelBar::kPresetMenuTag, 1, 0, 3); }},
        {"save-as: a preset", [](EditorHarness& h) { choose(h, ObelBar::kSaveAsPresetTag, 1, 0, 1); }},
        {"New subbank ...", [](EditorHarness& h) { choose(h, ObelBar::kSubBankMenuTag, 1, 0, 2); }},
        {"New bank ...",
         [](EditorHarness& h) {
             onToolbar(h, [](ObelBar& bar, ObelInterface&) {
                 gui::OptionMenu* menu = bar.getBankMenu();
                 for (int i = 0; i < menu->getEntryCount(); ++i)
                     if (menu->getEntry(i).title == "New bank ...") bar.chooseMenuEntry(menu, i);
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        writeStore(storeWithTwoUserBanks());
        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        choose(h, ObelBar::kPresetMenuTag, 1, 0, 0);
        markModified(h);
        const auto stored = presetsByName();
        std::size_t budget = 0;
        setFileIOFactory(
            [&budget](const PathSettings& s) { return std::make_unique<test::FullDiskFileIO>(s, budget); });
        c.run(h);
        h.idle();
        const auto shown = boxes.awaited();
        setFileIOFactory(nullptr);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(
            shown[0].rfind("Save failed: The preset was not saved: the disk is full.\n\"" + dataFolder().string(), 0),
            0u)
            << shown[0];
        EXPECT_TRUE(contains(shown[0], "\" could not be written.")) << shown[0];
        EXPECT_TRUE(modified(h)) << shownNames(h);
        const auto after = presetsByName();
        for (const auto& [name, files] : stored) {
            const auto found = after.find(name);
            ASSERT_NE(found, after.end()) << name;
            EXPECT_EQ(found->second, files) << name;
        }
    }
}

// Refuses the first write of a file whose path holds one of the texts given, noting the error given for
// it as the system notes a failed write; the writes after it go through. A save writes a preset's new
// files into the preset's own folder under private names of its change (".c" and a token), the Patch
// files it uses in their order and then "Parametres": such a write is taken as the write of the file it
// becomes (`presetWrites` counts them for the file objects of one test).
class FailingWritesFileIO : public CJuceFileIO {
public:
    using Failures = std::vector<std::pair<std::string, int>>;
    // `failures` is shared by the file objects of one test; each is taken off it as it fails.
    FailingWritesFileIO(const PathSettings& settings, Failures& failures, int* presetWrites = nullptr)
        : CJuceFileIO(settings), failures(failures), presetWrites(presetWrites) {}
    int open(const char* fullPath, const char* mode) override {
        std::string path = fullPath;
        static const char* const kPresetFiles[] = {"Patch1", "Patch2", "Patch3", "Patch4",    "Patch5",
                                                   "Patch6", "Patch7", "Patch8", "Parametres"};
        const std::size_t name = path.rfind('/');
        const std::size_t folder =
            name == std::string::npos || name == 0 ? std::string::npos : path.rfind('/', name - 1);
        const bool newPresetFile = folder != std::string::npos && path.compare(name + 1, 2, ".c") == 0 &&
                                   path.compare(folder + 1, 1, "I") == 0;
        if (std::strchr(mode, 'w') != nullptr && presetWrites != nullptr && newPresetFile && *presetWrites < 9)
            path = path.substr(0, name + 1) + kPresetFiles[(*presetWrites)++];
        if (std::strchr(mode, 'w') != nullptr)
            for (auto failure = failures.begin(); failure != failures.end(); ++failure)
                if (contains(path, failure->first)) {
                    noteFileFailure(fullPath, failure->second);
                    failures.erase(failure);
                    return kFileOpenFailed;
                }
        return CJuceFileIO::open(fullPath, mode);
    }

private:
    Failures& failures;
    int* presetWrites;
};

// "Save failed" names the file of the preset that could not be written and why, also when what failed
// first was a file of the library's own (the change's record) and when the library's name cache failed
// as well afterwards: Mine / Soft / Velvet lies in save/P1/B0/I0.
TEST(ToolbarMenus, SaveFailedNamesThePresetsFileAndWhy) {
    const auto typed = [](EditorHarness& h) {
        onToolbar(h, [](ObelBar& bar, ObelInterface&) {
            static_cast<gui::TextEdit*>(bar.findControl(ObelBar::kPresetNameTag))->commitEdit("Renamed");
        });
    };
    const auto saved = [](EditorHarness& h) { ASSERT_TRUE(test::runEditorScript(h, "click 20 10\n")); };
    struct Case {
        const char* failing;
        std::function<void(EditorHarness&)> run;
        FailingWritesFileIO::Failures failures;
        const char* reason;
        const char* file;
    } cases[] = {
        {"the change's record", typed, {{"/.change-", ENOSPC}}, "the disk is full", "Parametres"},
        {"the record, then the name cache",
         typed,
         {{"/.change-", ENOSPC}, {"ambt.dat", EROFS}},
         "the disk is full",
         "Parametres"},
        {"a Patch file", typed, {{"/Patch2", EIO}}, "the disk reported an error", "Patch2"},
        {"Parametres, then the name cache",
         typed,
         {{"/Parametres", EACCES}, {"ambt.dat", ENOSPC}},
         "its permissions do not allow it",
         "Parametres"},
        {"SAVE: a Patch file", saved, {{"/Patch8", EIO}}, "the disk reported an error", "Patch8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        writeStore(storeWithTwoUserBanks());
        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        choose(h, ObelBar::kPresetMenuTag, 1, 0, 0);
        ASSERT_EQ(shownNames(h), "Mine|Soft|Velvet|");
        markModified(h);
        FailingWritesFileIO::Failures failures = c.failures;
        int presetWrites = 0;
        setFileIOFactory([&failures, &presetWrites](const PathSettings& s) {
            return std::make_unique<FailingWritesFileIO>(s, failures, &presetWrites);
        });
        c.run(h);
        h.idle();
        const auto shown = boxes.awaited();
        setFileIOFactory(nullptr);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], std::string("Save failed: The preset was not saved: ") + c.reason + ".\n\"" +
                                (dataFolder() / "save" / "P1" / "B0" / "I0" / c.file).string() +
                                "\" could not be written.");
        EXPECT_EQ(shownNames(h), "Mine|Soft|* Velvet|") << "the stored names, marked";
    }
}

// A store into a new slot of the save-as menu whose save as new fails once (the change's record cannot
// be written, then the disk writes again) makes nothing and writes the sound into no other preset: not
// into the preset current before, nor into the first preset of the sub-bank or bank it was to go into.
TEST(ToolbarMenus, AStoreIntoANewSlotThatFailsWritesIntoNoOtherPreset) {
    struct Case {
        const char* entry;
        int tag, bank, subBank, index;
    } cases[] = {
        {"save-as: New preset ... of Yours / Keys", ObelBar::kSaveAsPresetTag, 2, 0, 3},
        {"save-as: New subbank ... of Yours", ObelBar::kSaveAsSubBankTag, 2, 0, 2},
        {"save-as: New bank ...", ObelBar::kSaveAsTag, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        writeStore(storeWithTwoUserBanks());
        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        choose(h, ObelBar::kPresetMenuTag, 1, 0, 0);
        markModified(h);
        const auto stored = presetsByName();
        FailingWritesFileIO::Failures failures{{"/.change-", ENOSPC}};
        setFileIOFactory(
            [&failures](const PathSettings& s) { return std::make_unique<FailingWritesFileIO>(s, failures); });
        choose(h, c.tag, c.bank, c.subBank, c.index);
        const auto shown = boxes.awaited();
        setFileIOFactory(nullptr);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].rfind("Save failed: ", 0), 0u) << shown[0];
        EXPECT_EQ(presetsByName(), stored);
    }
}

// Another process deleted the preset a delete line names, and sorted its sub-bank so that another preset
// took its number: the line deletes nothing, and the player is told why.
TEST(ToolbarMenus, ADeleteLineOfAPresetAnotherProcessDeletedSaysSo) {
    writeStore({{"Mine", false, {{"Hard", {"Iron", "Steel"}}, {"Soft", {"Satin", "Silk", "Velvet"}}}},
                {"Yours", false, {{"Keys", {"Reed", "Tine"}}}}});
    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    choose(h, ObelBar::kPresetMenuTag, 0, 1, 1);
    ASSERT_EQ(shownNames(h), "Mine|Soft|Silk|");
    {
        // Another process: a library of its own over the same folders.
        const PathSettings settings;
        PresetDatabase other(settings);
        int b = -1, s = -1, p = -1;
        ASSERT_TRUE(test::findElement(other, {"Mine", "Soft", "Silk"}, b, s, p));
        ASSERT_EQ(other.deletePreset(b, s, p), kPresetOk);
    }
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
        gui::OptionMenu* holder = bar.getPresetMenu(0, 1);
        ASSERT_NE(holder, nullptr);
        for (int j = 0; j < holder->getEntryCount(); ++j)
            if (holder->getEntry(j).title == "Delete preset \"Silk\"") bar.chooseMenuEntry(holder, j);
    });
    h.idle();
    const auto shown = boxes.awaited();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Delete failed: \"Silk\" is no longer in the library", 0), 0u) << shown[0];
    EXPECT_EQ(libraryText(h), "Mine: Hard(Iron Steel) Soft(Satin Velvet); Yours: Keys(Reed Tine)");
}

// What the library could not do as it opened is told in the editor: a record of a change cut short that
// is not whole (left as it is, the rest of the library listed), a whole one that cannot be settled (a
// folder of someone's stands where it puts its new bank), or a lock file that cannot be used; after
// the last two a SAVE is refused and says why.
TEST(ToolbarMenus, WhatTheLibraryCouldNotDoAsItOpenedIsTold) {
    const std::string token = "0123456789abcdef";
    const std::string record = ".change-" + token, staged = ".c" + token + "-0";
    const struct {
        const char* spoiled;
        std::function<void()> spoil;
        std::string named;
        std::string refusalNames;  // what the refused SAVE's box names; none: a SAVE is not refused
    } cases[] = {
        {"a record cut short", [&] { test::writeBytes(dataFolder() / "save" / record, "tree change 2\nfinish\n"); },
         record, ""},
        {"a record that cannot be settled",
         [&] {
             fs::create_directory(dataFolder() / "save" / staged);
             test::writeBytes(dataFolder() / "save" / record,
                              "tree change 1\nfinish\nsave\t" + staged + "\t" + staged + "\tP2\tnew\n");
         },
         record, "save/P2"},
        {"a folder in the lock file's place",
         [] {
             fs::remove(dataFolder() / "library.lock");
             fs::create_directory(dataFolder() / "library.lock");
         },
         "library.lock", "library.lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoiled);
        writeStore(storeWithTwoUserBanks());
        c.spoil();
        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        h.idle();
        const auto shown = boxes.awaited();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].rfind(std::string(kPresetLibraryTitle) + ": ", 0), 0u) << shown[0];
        EXPECT_TRUE(contains(shown[0], c.named)) << shown[0];
        EXPECT_EQ(bankCount(h), 4);  // the three banks and "All"
        if (c.refusalNames.empty()) continue;
        choose(h, ObelBar::kPresetMenuTag, 1, 0, 0);
        markModified(h);
        ASSERT_TRUE(test::runEditorScript(h, "click 20 10\n"));  // SAVE
        h.idle();
        ASSERT_TRUE(test::eventually([&] { return boxes.all().size() == 2; }));
        const std::string refused = boxes.all()[1];
        EXPECT_EQ(refused.rfind(std::string(kSaveFailedTitle) + ": ", 0), 0u) << refused;
        EXPECT_TRUE(contains(refused, c.refusalNames)) << refused;
        // A change cut short refuses it: the box says so, and names that change's folder as what could
        // not be changed, not as a file of the preset saved.
        if (c.refusalNames != "library.lock") {
            EXPECT_TRUE(contains(refused, "an earlier change of the preset library") &&
                        !contains(refused, "could not be written"))
                << refused;
        }
        EXPECT_TRUE(modified(h));
    }
}

std::vector<std::string> importFilesLeft() { return test::importFilesIn(dataFolder() / "save"); }

bool importHasWritten(const fs::path& folder) { return test::importHasWritten(dataFolder() / "save", folder); }

int bankFolderCount() {
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dataFolder() / "save"))
        if (entry.is_directory() && entry.path().filename().string().rfind('P', 0) == 0) ++count;
    return count;
}

long long millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

constexpr const char* kClickImport = "click 522 10\n";
// What a host's close or restore may take while an import runs, in ms.
constexpr long long kHostCallLimitMs = 1000;

struct MidImportClose {
    const char* tag;
    bool instance;  // the instance with its editor open, else the editor
};

void PrintTo(const MidImportClose& c, std::ostream* out) { *out << c.tag; }

class ToolbarImportClosed : public ::testing::TestWithParam<MidImportClose> {};

// The toolbar imports a bank of 3,000 presets, which takes seconds. While it writes, a second press on
// the import opens no second chooser and the host's chunk restore returns at once; then the host closes
// the editor, or the instance with its editor open: the close returns at once, the import stops, and
// nothing of it is in the library. The next open of an editor (of a new instance, after the instance's
// close) tells the player that the import stopped, and what it wrote goes while the host runs.
TEST_P(ToolbarImportClosed, TheCloseReturnsAtOnceAndTheImportLeavesNothing) {
    writeStore(storeWithOneUserBank());
    const fs::path bankFile = dataFolder().parent_path() / "big.kvt2";
    test::writeBytes(bankFile, test::largeBankFile("Big", 3000, 10));
    ScriptedFiles files;
    files.openAnswer = bankFile.string();
    setFileDialogProvider(&files);
    auto h = std::make_unique<EditorHarness>();
    ASSERT_TRUE(h->open());
    void* data = nullptr;
    const std::int32_t size = h->plugin().getChunk(&data, false);
    const std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);

    ASSERT_TRUE(test::runEditorScript(*h, kClickImport));
    ASSERT_TRUE(test::eventually([] { return importHasWritten(fs::path("B5") / "I0"); }))
        << "the import did not begin to write beside the library";
    ASSERT_TRUE(test::runEditorScript(*h, kClickImport));
    h->idle();
    EXPECT_EQ(files.opens, 1) << "a second import began beside the first";

    auto start = std::chrono::steady_clock::now();
    h->plugin().setChunk(const_cast<char*>(chunk.data()), size, false);
    EXPECT_LT(millisecondsSince(start), kHostCallLimitMs) << "the restore waited for the import";
    EXPECT_FALSE(importFilesLeft().empty()) << "the import ended before the close";

    start = std::chrono::steady_clock::now();
    if (GetParam().instance)
        h.reset();
    else
        h->close();
    EXPECT_LT(millisecondsSince(start), kHostCallLimitMs) << "the close waited for the import";

    RecordedBoxes boxes;
    if (GetParam().instance) h = std::make_unique<EditorHarness>();
    ASSERT_TRUE(h->open());
    EXPECT_TRUE(test::eventually([&] {
        h->idle();
        return !boxes.all().empty();
    })) << "the stop was not told";
    MessageThread::callAndWait([] {});
    EXPECT_EQ(boxes.all(), std::vector<std::string>{"Import stopped: Import of big.kvt2 stopped when the editor "
                                                    "closed: nothing was imported."});
    EXPECT_TRUE(test::importFilesGo(dataFolder() / "save")) << "the stopped import left its files";
    EXPECT_EQ(bankFolderCount(), 2) << "the stopped import put a bank into the library";
    setFileDialogProvider(nullptr);
}

INSTANTIATE_TEST_SUITE_P(ToolbarImport, ToolbarImportClosed,
                         ::testing::Values(MidImportClose{"Editor", false}, MidImportClose{"Instance", true}),
                         [](const ::testing::TestParamInfo<MidImportClose>& info) {
                             return std::string(info.param.tag);
                         });

// A library of one user bank, and a bank file "Brass" beside the data folder that the open dialog
// answers with, for as long as it lives.
struct BrassToImport {
    BrassToImport() {
        writeStore(storeWithOneUserBank());
        const fs::path bankFile = dataFolder().parent_path() / "brass.kvt2";
        test::writeBytes(bankFile, test::brassBankFile("Brass"));
        files.openAnswer = bankFile.string();
        setFileDialogProvider(&files);
    }
    ~BrassToImport() { setFileDialogProvider(nullptr); }
    BrassToImport(const BrassToImport&) = delete;
    BrassToImport& operator=(const BrassToImport&) = delete;

    ScriptedFiles files;
};

bool bankMenuLists(EditorHarness& h, const std::string& name) {
    bool listed = false;
    onToolbar(
        h, [&](ObelBar& bar, ObelInterface&) { listed = bar.getBankMenu()->dump(1).find(name) != std::string::npos; });
    return listed;
}

// A finished import shows in the toolbar by its idles alone: the new bank in the bank menu and the
// names shown again. Its thread is gone.
TEST(ToolbarImport, AFinishedImportRefreshesTheToolbarAndItsThreadEnds) {
    const BrassToImport brass;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    const std::size_t threads = test::threadCount();
    ASSERT_TRUE(test::runEditorScript(h, kClickImport));
    int refreshes = 0;  // the press refreshes the names itself
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) { refreshes = bar.getRefreshCount(); });

    const bool shown = test::eventually([&] {
        h.idle();
        bool refreshed = false;
        onToolbar(h, [&](ObelBar& bar, ObelInterface&) { refreshed = bar.getRefreshCount() > refreshes; });
        return bankMenuLists(h, "Brass") && refreshed;
    });
    EXPECT_TRUE(shown) << dumpTrees(h);
    EXPECT_EQ(test::threadCountSettlingAt(threads), threads) << "the import's thread outlived it";
    EXPECT_EQ(importFilesLeft(), std::vector<std::string>{});
}

// In a host that is a child subreaper and waits only for the children it started (every process that
// loses its parent below it becomes its child), a toolbar import that ended leaves no process of ours
// behind: its flush's processes were each waited for by their parent.
TEST(ToolbarImport, ASubreaperHostKeepsNoProcessOfAFinishedImport) {
    const test::HostChildrenScope host(test::HostChildren::subreaperWaitingForItsOwn);
    const test::ChildrenSince children;
    const BrassToImport brass;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    ASSERT_TRUE(test::runEditorScript(h, kClickImport));
    const bool listed = test::eventually([&] {
        h.idle();
        return bankMenuLists(h, "Brass");
    });
    EXPECT_TRUE(listed) << dumpTrees(h);
    EXPECT_EQ(children.all(), std::set<pid_t>{}) << "processes of ours once the import ended";
}

// Dialog answers given by the test, at once.
struct ScriptedDialogs : LearnDialogs {
    void askName(const void*, const std::string&, std::function<void(const std::string&)> onSave,
                 std::function<void()> onCancel) override {
        asked.push_back("name");
        if (name.empty())
            onCancel();
        else
            onSave(name);
    }
    void showMessage(const void*, const std::string& title, const std::string& message) override {
        asked.push_back(title + ": " + message);
    }
    void askYesNo(const void*, const std::string& title, const std::string&, std::function<void()> onYes) override {
        asked.push_back(title);
        if (yes) onYes();
    }
    void dismiss(const void*) override {}
    std::string name;
    bool yes = true;
    std::vector<std::string> asked;
};

// Dialogs left open: their answers come after the editor has gone.
struct HeldDialogs : LearnDialogs {
    void askName(const void*, const std::string&, std::function<void(const std::string&)> onSave,
                 std::function<void()>) override {
        held = std::move(onSave);
    }
    void showMessage(const void*, const std::string&, const std::string&) override {}
    void askYesNo(const void*, const std::string&, const std::string&, std::function<void()>) override {}
    void dismiss(const void* owner) override { dismissed.push_back(owner); }
    std::function<void(const std::string&)> held;
    std::vector<const void*> dismissed;
};

TEST(ToolbarLearnMenu, ClosingTheEditorDismissesItsDialogs) {
    std::error_code ignored;
    fs::remove_all(dataFolder(), ignored);
    HeldDialogs dialogs;
    setLearnDialogs(&dialogs);
    EditorHarness h;
    ASSERT_TRUE(h.open());
    const void* owner = nullptr;
    onToolbar(h, [&](ObelBar& bar, ObelInterface& i) {
        owner = &bar.learnMenu();
        bar.learnMenu().menuChosen(0, i.getControlMapHandler());
    });
    ASSERT_TRUE(dialogs.held);
    h.close();
    EXPECT_NE(std::find(dialogs.dismissed.begin(), dialogs.dismissed.end(), owner), dialogs.dismissed.end());
    dialogs.held("Late");  // the user answers after the editor closed: nothing of it runs
    EXPECT_EQ(h.plugin().getControlManager().binding().configurationCount(), 0);
    setLearnDialogs(nullptr);
}

std::vector<std::string> configurationEntries(ObelBar& bar) {
    std::vector<std::string> titles;
    gui::OptionMenu* menu = bar.learnMenu().getMenu();
    for (int i = 0; i < menu->getEntryCount(); ++i)
        titles.push_back((menu->getEntry(i).checked ? "[x] " : "") + menu->getEntry(i).title);
    return titles;
}

TEST(ToolbarLearnMenu, ConfigurationsWithScriptedDialogs) {
    std::error_code ignored;
    fs::remove_all(dataFolder(), ignored);
    ScriptedDialogs dialogs;
    setLearnDialogs(&dialogs);
    EditorHarness h;
    ASSERT_TRUE(h.open());
    onToolbar(h, [&](ObelBar& bar, ObelInterface& i) {
        ControlMapBinding& binding = i.getControlMapHandler();
        LearnMenuSupport& support = bar.learnMenu();
        ASSERT_EQ(binding.configurationCount(), 0) << "a fresh library holds none";
        EXPECT_EQ(configurationEntries(bar),
                  (std::vector<std::string>{"New Config", "Save Config As", "Delete Current Config", "-"}));
        support.menuChosen(2, binding);
        EXPECT_TRUE(dialogs.asked.empty()) << "nothing to delete, nothing asked";

        dialogs.name = "Studio";
        support.menuChosen(0, binding);
        const std::vector<std::string> start = configurationEntries(bar);
        ASSERT_EQ(start.size(), 5u);
        EXPECT_EQ(start[4], "[x] Studio");

        support.menuChosen(2, binding);
        EXPECT_EQ(dialogs.asked.back(),
                  "Cannot remove the last configuration: There must be one configuration at least");
        EXPECT_EQ(binding.configurationCount(), 1);

        dialogs.name = "";
        support.menuChosen(0, binding);
        EXPECT_EQ(binding.configurationCount(), 1) << "a cancelled name changes nothing";

        dialogs.name = "Stage";
        support.menuChosen(0, binding);
        EXPECT_EQ(binding.configurationCount(), 2);
        const std::vector<std::string> two = configurationEntries(bar);
        EXPECT_EQ(std::vector<std::string>(two.begin() + 4, two.end()),
                  (std::vector<std::string>{"[x] Stage", "Studio"}))
            << "the menu is rebuilt, the new one current";

        const std::string first = start[4].substr(4);
        dialogs.name = first;
        support.menuChosen(1, binding);
        EXPECT_EQ(dialogs.asked.back(), "Error: could not add configuration, already exists");
        EXPECT_EQ(binding.configurationCount(), 2);

        // Choosing a configuration while learning stops learning.
        binding.setLearning(true);
        const std::vector<std::string> entries = configurationEntries(bar);
        int firstEntry = -1;
        for (int e = 0; e < static_cast<int>(entries.size()); ++e)
            if (entries[e] == first) firstEntry = e;
        ASSERT_GE(firstEntry, LearnMenuSupport::kFirstConfigurationEntry);
        support.menuChosen(firstEntry, binding);
        EXPECT_FALSE(binding.isLearning());
        EXPECT_EQ(configurationEntries(bar)[firstEntry], "[x] " + first);

        dialogs.yes = false;
        support.menuChosen(2, binding);
        EXPECT_EQ(dialogs.asked.back(), "Remove " + first + "?");
        EXPECT_EQ(binding.configurationCount(), 2) << "\"No\" keeps it";
        dialogs.yes = true;
        support.menuChosen(2, binding);
        EXPECT_EQ(binding.configurationCount(), 1);
    });

    // The learn button turns learning on and off.
    ASSERT_TRUE(test::runEditorScript(h, "click 885 10\n"));
    onToolbar(h, [&](ObelBar& bar, ObelInterface& i) {
        EXPECT_TRUE(i.getControlMapHandler().isLearning());
        EXPECT_EQ(bar.learnMenu().getLearnButton()->getValue(), 1.0f);
    });
    ASSERT_TRUE(test::runEditorScript(h, "click 885 10\n"));
    onToolbar(h, [&](ObelBar&, ObelInterface& i) { EXPECT_FALSE(i.getControlMapHandler().isLearning()); });
    setLearnDialogs(nullptr);
}

// ---- the place a save writes ----

// Presses a toolbar button, as a click does.
void press(EditorHarness& h, int tag) {
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
        gui::Control* control = bar.findControl(tag);
        control->setValue(1.0f);
        bar.valueChanged(control);
        control->setValue(0.0f);
        bar.valueChanged(control);
    });
    h.idle();
}

void typeName(EditorHarness& h, int tag, const std::string& text) {
    onToolbar(
        h, [&](ObelBar& bar, ObelInterface&) { static_cast<gui::TextEdit*>(bar.findControl(tag))->commitEdit(text); });
    h.idle();
}

// Each preset of the store a sound of its own.
void giveEachPresetASound() {
    int n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dataFolder() / "save"))
        if (entry.path().filename() == "Parametres")
            test::writeBytes(entry.path(), "SUSTAIN_TIME " + std::to_string(++n) + ".000000e-02\n");
}

// Every file of the library's folders, below "save", with its bytes; a name file up to its first NUL
// (the form a rename writes ends with one).
std::map<std::string, std::string> libraryFiles() {
    std::map<std::string, std::string> files;
    const fs::path save = dataFolder() / "save";
    for (const auto& entry : fs::recursive_directory_iterator(save)) {
        if (!entry.is_regular_file()) continue;
        std::string bytes = test::readBytes(entry.path());
        if (entry.path().filename().string().rfind("Nom", 0) == 0) bytes = bytes.substr(0, bytes.find('\0'));
        files[fs::relative(entry.path(), save).string()] = bytes;
    }
    return files;
}

std::string chunkOfPlugin(Obelv& plugin) { return chunkOf(plugin); }

void restoreChunk(EditorHarness& h, std::string chunk) {
    ASSERT_EQ(h.plugin().setChunk(chunk.data(), static_cast<int32_t>(chunk.size()), false), 0);
    h.idle();
}

void selectByMidi(EditorHarness& h, const Position& at) {
    test::MidiEventList events;
    events.add(0xB0, 0, at.bank + 1).add(0xB0, 32, at.subBank + 1).add(0xC0, at.preset);
    h.plugin().processEvents(events.get());
    ASSERT_TRUE(test::eventually([&] { return !h.plugin().programs().isProgramLoadPending(); }));
    { const std::lock_guard<RankedRecursiveMutex> loaded(PresetDatabase::accessMutex()); }
    h.idle();
}

// Name files as bank files bring them, with a blank: listed as their first word, so two elements of a
// level look alike in the menus. The second, chosen in every way a player or a host chooses, is the one
// a SAVE writes and a typed name renames; the first keeps its sound and its names, byte for byte.
TEST(ToolbarPlace, ASaveWritesTheElementChosenAmongElementsListedAlike) {
    const std::vector<std::string> presets{"Aa", "Aone", "Atwo"};
    const struct {
        const char* what;
        std::vector<StoredBank> store;
        Position first, second;
        int typedTag;
        const char* typed;      // sorts where the second stands
        const char* folder;     // the second's preset folder, below save/
        const char* typedFile;  // the name file of the second's typed level
    } cases[] = {
        {"banks My Bank and My Synths",
         {kFactory, {"My Bank", false, {{"Pads", presets}}}, {"My Synths", false, {{"Pads", presets}}}},
         {1, 0, 1},
         {2, 0, 1},
         ObelBar::kBankNameTag,
         "Mz_Typed",
         "P2/B0/I1",
         "P2/NomPreset"},
        {"sub-banks Pads One and Pads Two",
         {kFactory, {"Mine", false, {{"Pads One", presets}, {"Pads Two", presets}}}},
         {1, 0, 1},
         {1, 1, 1},
         ObelBar::kSubBankNameTag,
         "Pz_Typed",
         "P1/B1/I1",
         "P1/B1/NomBanque"},
        {"presets Lead A and Lead B",
         {kFactory, {"Mine", false, {{"Pads", {"Aa", "Lead A", "Lead B", "Zed"}}}}},
         {1, 0, 1},
         {1, 0, 2},
         ObelBar::kPresetNameTag,
         "Lz_Typed",
         "P1/B0/I2",
         "P1/B0/I2/NomInstrument"},
    };
    enum class Way { Menu, Chunk, ChunkInANewSession, MidiBankSelect, Previous, Next, MenuThenAnImportElsewhere };
    const std::pair<Way, const char*> ways[] = {
        {Way::MenuThenAnImportElsewhere, "the bank menu, then another process imports a bank that sorts first"},
        {Way::Menu, "the bank menu"},
        {Way::Chunk, "a chunk restored"},
        {Way::ChunkInANewSession, "a chunk restored in a new session"},
        {Way::MidiBankSelect, "MIDI bank select"},
        {Way::Previous, "PREVIOUS"},
        {Way::Next, "NEXT"},
    };
    for (const auto& c : cases)
        for (const auto& [way, wayName] : ways) {
            SCOPED_TRACE(std::string(c.what) + ", the second chosen through " + wayName);
            writeStore(c.store);
            giveEachPresetASound();
            const Position& second = c.second;
            std::string chunk;
            if (way == Way::ChunkInANewSession) {
                EditorHarness earlier;
                ASSERT_TRUE(earlier.open());
                choose(earlier, ObelBar::kPresetMenuTag, second.bank, second.subBank, second.preset);
                chunk = chunkOfPlugin(earlier.plugin());
            }
            EditorHarness h;
            ASSERT_TRUE(h.open());
            switch (way) {
                case Way::Menu:
                case Way::MenuThenAnImportElsewhere:
                    choose(h, ObelBar::kPresetMenuTag, second.bank, second.subBank, second.preset);
                    break;
                case Way::Chunk:
                    choose(h, ObelBar::kPresetMenuTag, second.bank, second.subBank, second.preset);
                    chunk = chunkOfPlugin(h.plugin());
                    choose(h, ObelBar::kPresetMenuTag, c.first.bank, c.first.subBank, c.first.preset);
                    restoreChunk(h, chunk);
                    break;
                case Way::ChunkInANewSession: restoreChunk(h, chunk); break;
                case Way::MidiBankSelect:
                    choose(h, ObelBar::kPresetMenuTag, c.first.bank, c.first.subBank, c.first.preset);
                    selectByMidi(h, second);
                    break;
                case Way::Previous:
                    choose(h, ObelBar::kPresetMenuTag, second.bank, second.subBank, second.preset + 1);
                    press(h, ObelBar::kPreviousTag);
                    break;
                case Way::Next:
                    choose(h, ObelBar::kPresetMenuTag, second.bank, second.subBank, second.preset - 1);
                    press(h, ObelBar::kNextTag);
                    break;
            }
            // After an import that sorts first, the second's bank stands one folder further.
            Position at = second;
            std::string folder = c.folder, typedFile = c.typedFile;
            if (way == Way::MenuThenAnImportElsewhere) {
                const std::string bankFile = (dataFolder().parent_path() / "first.kvt2").string();
                test::writeBytes(bankFile, test::brassBankFile("AAA"));
                const std::string command =
                    std::string("\"") + OBEL_LIBRARY_PROCESS + "\" import \"" + bankFile + "\" > /dev/null";
                ASSERT_EQ(std::system(command.c_str()), 0);
                const int banks = bankCount(h);
                for (int idles = 0; bankCount(h) == banks && idles < 90; ++idles) h.idle();
                h.idle();
                ++at.bank;
                const auto nextFolder = [](const std::string& path) {
                    const std::size_t end = path.find('/');
                    return "P" + std::to_string(std::stoi(path.substr(1, end - 1)) + 1) + path.substr(end);
                };
                folder = nextFolder(folder);
                typedFile = nextFolder(typedFile);
            }
            ASSERT_EQ(position(h), at);

            markModified(h);
            const auto before = libraryFiles();
            press(h, ObelBar::kSaveTag);
            EXPECT_FALSE(modified(h)) << "saved";
            const auto after = libraryFiles();
            const std::string parametres = folder + "/Parametres";
            for (const auto& [file, bytes] : before) {
                // The second's digest of its sound names the sound saved.
                if (file == parametres ||
                    (file.rfind(folder + "/", 0) == 0 && isElementIdentityFile(fs::path(file).filename().string())))
                    continue;
                EXPECT_EQ(after.count(file) ? after.at(file) : "(gone)", bytes) << file;
            }
            EXPECT_NE(after.at(parametres), before.at(parametres)) << "the second holds the sound";
            EXPECT_EQ(position(h), at) << "the selection stays on the second";

            typeName(h, c.typedTag, c.typed);
            const auto renamed = libraryFiles();
            for (const auto& [file, bytes] : after) {
                if (file.find("/Nom") == std::string::npos) continue;
                EXPECT_EQ(renamed.at(file), file == typedFile ? std::string(c.typed) : bytes) << file;
            }
            EXPECT_EQ(position(h), at);
        }
}

// The banks are renumbered under the current place: a bank that sorts before it is imported by this
// instance, by another process, or between the chunk a host keeps and its restore. The place stays
// User > SFX > Wind for PREVIOUS, NEXT, the menus and "New preset ...".
TEST(ToolbarPlace, ThePlaceStaysWhenABankThatSortsFirstComes) {
    const std::vector<StoredBank> store{{"Factory", true, {{"Leads", {"Saw", "Square"}}}},
                                        {"User", false, {{"SFX", {"Noise", "Wind", "Zap"}}}}};
    const Position wind{1, 0, 1};
    enum class Import { ThisInstance, AnotherProcess, BeforeTheChunkIsRestored };
    const std::pair<Import, const char*> imports[] = {
        {Import::ThisInstance, "by this instance"},
        {Import::AnotherProcess, "by another process"},
        {Import::BeforeTheChunkIsRestored, "before a session's chunk is restored"},
    };
    const std::string bankFile = (dataFolder().parent_path() / "first.kvt2").string();
    const auto importElsewhere = [&] {
        const std::string command =
            std::string("\"") + OBEL_LIBRARY_PROCESS + "\" import \"" + bankFile + "\" > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    };
    for (const auto& [import, what] : imports) {
        SCOPED_TRACE(std::string("the bank AAA imported ") + what);
        writeStore(store);
        giveEachPresetASound();
        test::writeBytes(bankFile, test::brassBankFile("AAA"));
        std::string chunk;
        if (import == Import::BeforeTheChunkIsRestored) {
            EditorHarness earlier;
            ASSERT_TRUE(earlier.open());
            choose(earlier, ObelBar::kPresetMenuTag, wind.bank, wind.subBank, wind.preset);
            chunk = chunkOfPlugin(earlier.plugin());
        }
        if (import == Import::BeforeTheChunkIsRestored) importElsewhere();
        EditorHarness h;
        ASSERT_TRUE(h.open());
        if (import == Import::BeforeTheChunkIsRestored) {
            restoreChunk(h, chunk);
        } else {
            choose(h, ObelBar::kPresetMenuTag, wind.bank, wind.subBank, wind.preset);
            if (import == Import::ThisInstance) {
                auto file = createFileIO(PathSettings());
                ASSERT_EQ(file->open(bankFile.c_str(), "r"), kFileOk);
                ASSERT_EQ(h.plugin().importBank(file.get()), BankImportResult::imported);
            } else {
                importElsewhere();
            }
            for (int idles = 0; bankCount(h) != 4 && idles < 90; ++idles) h.idle();
        }
        h.idle();  // the toolbar's menus follow the library at its idle
        ASSERT_EQ(bankCount(h), 4) << "Factory, AAA, User and All";
        EXPECT_EQ(shownPlace(h), "User/SFX/Wind");
        EXPECT_EQ(checkedPlace(h), "User/SFX/Wind");

        press(h, ObelBar::kPreviousTag);
        EXPECT_EQ(shownPlace(h), "User/SFX/Noise");
        EXPECT_EQ(checkedPlace(h), "User/SFX/Noise");
        press(h, ObelBar::kNextTag);
        EXPECT_EQ(shownPlace(h), "User/SFX/Wind");
        EXPECT_EQ(checkedPlace(h), "User/SFX/Wind");
        const Position at = position(h);
        std::string listed;
        onToolbar(h, [&](ObelBar& bar, ObelInterface&) { listed = bar.getPresetMenu(at.bank, at.subBank)->dump(0); });
        EXPECT_EQ(listed.substr(0, listed.find("-\n")), "Noise\n[x] Wind\nZap\n") << listed;

        choose(h, ObelBar::kPresetMenuTag, at.bank, at.subBank, presetCount(h, at.bank, at.subBank) + 1);
        EXPECT_EQ(shownPlace(h).rfind("User/SFX/", 0), 0u) << shownPlace(h);
        const auto presets = presetsByName();
        EXPECT_EQ(std::count_if(presets.begin(), presets.end(),
                                [](const auto& preset) { return preset.first.rfind("User/SFX/", 0) == 0; }),
                  4);
        EXPECT_EQ(std::count_if(presets.begin(), presets.end(),
                                [](const auto& preset) { return preset.first.rfind("Factory/Leads/", 0) == 0; }),
                  2);
    }
}

// A SAVE of a preset another process deleted meanwhile writes over no other preset: the sound is saved as
// a new preset where it was, and the player is told.
TEST(ToolbarPlace, ASaveOfAPresetDeletedElsewhereSavesItAsNewAndSaysSo) {
    writeStore({kFactory, {"Mine", false, {{"Soft", {"Satin", "Silk", "Velvet"}}}}});
    giveEachPresetASound();
    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    choose(h, ObelBar::kPresetMenuTag, 1, 0, 1);
    ASSERT_EQ(shownPlace(h), "Mine/Soft/Silk");
    {
        // Another process: a library of its own over the same folders.
        const PathSettings settings;
        PresetDatabase other(settings);
        int b = -1, s = -1, p = -1;
        ASSERT_TRUE(test::findElement(other, {"Mine", "Soft", "Silk"}, b, s, p));
        ASSERT_EQ(other.deletePreset(b, s, p), kPresetOk);
    }
    markModified(h);
    const auto before = presetsByName();
    press(h, ObelBar::kSaveTag);
    const auto after = presetsByName();
    EXPECT_EQ(after.at("Mine/Soft/Satin"), before.at("Mine/Soft/Satin"));
    EXPECT_EQ(after.at("Mine/Soft/Velvet"), before.at("Mine/Soft/Velvet"));
    EXPECT_EQ(after.count("Mine/Soft/Silk"), 1u) << "saved as a new preset";
    EXPECT_EQ(shownPlace(h), "Mine/Soft/Silk");
    const auto shown = boxes.awaited();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Saved as new: The preset \"Silk\" is no longer in the preset library", 0), 0u)
        << shown[0];
}

// A preset name typed in a bank and a sub-bank whose names are longer than the fields show: both keep
// their whole names on disk.
TEST(ToolbarPlace, ATypedNameLeavesTheLongNamesOfTheOtherLevelsWhole) {
    const std::string bank(35, 'B'), subBank(36, 'S');
    writeStore({kFactory, {bank.substr(0, 31), false, {{"Soft", {"Silk"}}}}, {bank, false, {{subBank, {"Velvet"}}}}});
    EditorHarness h;
    ASSERT_TRUE(h.open());
    choose(h, ObelBar::kPresetMenuTag, 2, 0, 0);
    typeName(h, ObelBar::kPresetNameTag, "Typed");
    EXPECT_EQ(storedName(dataFolder() / "save" / "P2" / "NomPreset"), bank);
    EXPECT_EQ(storedName(dataFolder() / "save" / "P2" / "B0" / "NomBanque"), subBank);
    EXPECT_EQ(storedName(dataFolder() / "save" / "P2" / "B0" / "I0" / "NomInstrument"), "Typed");
    EXPECT_EQ(storedName(dataFolder() / "save" / "P1" / "NomPreset"), bank.substr(0, 31));
}

// The name fields hold the names whole, however long: an edit starts from the whole name, and one ended
// unchanged (Return, or a click elsewhere) names nothing anew, where a field holding the first 31 bytes
// of a long name would save the sound under that cut name.
TEST(ToolbarPlace, AFieldEditedUnchangedNamesNothingAnew) {
    const std::string bank(35, 'B'), subBank(33, 'S'), preset(40, 'P');
    writeStore({kFactory, {bank, false, {{subBank, {preset}}}}});
    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    choose(h, ObelBar::kPresetMenuTag, 1, 0, 0);
    const auto before = libraryFiles();
    const std::string whole = bank + "|" + subBank + "|" + preset + "|";
    EXPECT_EQ(shownNames(h), whole);
    for (int tag : {ObelBar::kBankNameTag, ObelBar::kSubBankNameTag, ObelBar::kPresetNameTag}) {
        onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
            auto* field = static_cast<gui::TextEdit*>(bar.findControl(tag));
            field->commitEdit(field->getText());
        });
        h.idle();
        EXPECT_TRUE(libraryFiles() == before) << "field " << tag << " changed the library";
        EXPECT_EQ(shownNames(h), whole) << "field " << tag;
    }
    MessageThread::callAndWait([] {});
    EXPECT_TRUE(boxes.all().empty()) << "an edit ended unchanged says nothing: " << boxes.all().front();
}

// A typed name that is not given is told: the true reason, and which characters a name may hold. The
// library stays as it was, and the fields show the stored names again.
TEST(ToolbarNames, ARefusedTypedNameIsToldWhy) {
    writeStore(storeWithTwoUserBanks());
    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    choose(h, ObelBar::kPresetMenuTag, 1, 0, 0);
    ASSERT_EQ(shownNames(h), "Mine|Soft|Velvet|");
    const auto before = libraryFiles();
    const std::string rule =
        ". A name typed here is 1 to 31 characters long, each of them a letter A-Z or a-z, a digit, or one of & ( ) "
        "+ - . _ (a blank is none of them).";
    const struct Case {
        int tag;
        std::string typed;
        std::string told;
    } cases[] = {
        {ObelBar::kPresetNameTag, "Lead B", "The name \"Lead B\" was not given to the preset: it holds a blank" + rule},
        {ObelBar::kSubBankNameTag, "Pads/2 b",
         "The name \"Pads/2 b\" was not given to the sub-bank: it holds \"/\" and a blank" + rule},
        {ObelBar::kBankNameTag, "Caf\xC3\xA9",
         "The name \"Caf\xC3\xA9\" was not given to the bank: it holds \"\xC3\xA9\"" + rule},
        {ObelBar::kBankNameTag, std::string(32, 'B'),
         "The name \"" + std::string(32, 'B') + "\" was not given to the bank: it is 32 characters long" + rule},
        {ObelBar::kPresetNameTag, "", "The name \"\" was not given to the preset: it is empty" + rule},
        {ObelBar::kPresetNameTag, "Silk",
         "The name \"Silk\" was not given to the preset: another preset of this sub-bank has it."},
        {ObelBar::kBankNameTag, "Yours", "The name \"Yours\" was not given to the bank: another bank has it."},
    };
    for (const Case& c : cases) {
        const std::size_t earlier = boxes.all().size();
        typeName(h, c.tag, c.typed);
        MessageThread::callAndWait([] {});
        const std::vector<std::string> told = boxes.all();
        ASSERT_EQ(told.size(), earlier + 1) << c.typed;
        EXPECT_EQ(told.back(), std::string(kNameRefusedTitle) + ": " + c.told);
        EXPECT_EQ(shownNames(h), "Mine|Soft|Velvet|") << c.typed;
    }
    EXPECT_TRUE(libraryFiles() == before) << "a refused name changed the library";
}

// SAVE with "All" current, the start-up state: the preset is saved where it lives, in the bank the
// toolbar names; a factory preset is not saved, and the player learns why.
TEST(ToolbarPlace, SaveThroughAllWritesThePresetWhereItLivesOrSaysWhy) {
    writeStore(storeWithOneUserBank());
    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    const int all = bankCount(h) - 1;
    ASSERT_EQ(position(h).bank, all) << "the start-up place";
    choose(h, ObelBar::kPresetMenuTag, all, 2, 0);
    ASSERT_EQ(shownPlace(h), "All/Soft/Velvet");
    markModified(h);
    const auto save = [&] { press(h, ObelBar::kSaveTag); };
    EXPECT_EQ(presetsWritten(save), std::vector<std::string>{"Mine/Soft/Velvet"});
    EXPECT_FALSE(modified(h));
    EXPECT_TRUE(boxes.all().empty());

    choose(h, ObelBar::kPresetMenuTag, all, 0, 1);
    ASSERT_EQ(shownPlace(h), "All/Pads/Glass");
    markModified(h);
    EXPECT_EQ(presetsWritten(save), std::vector<std::string>{});
    const auto shown = boxes.awaited();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(contains(shown[0], "Save failed: ") && contains(shown[0], "factory bank \"Strings\"")) << shown[0];
    EXPECT_TRUE(modified(h));
}

// ---- The place held across changes of another process ----------------------------------------------

// Another process on the same library (tests/presets/process/library_process.cpp).
void inAnotherProcess(const std::vector<std::string>& arguments) {
    test::runLibraryProcess(OBEL_LIBRARY_PROCESS, arguments);
}

// A bank file `bank` of one sub-bank "Pads" holding "Aone", of a sound of its own.
std::string bankFileHoldingAone(const std::string& bank) {
    return test::chunk("OBEL", "0000") + test::chunk("BANK", bank) + test::chunk("NBSB", "01") +
           test::chunk("SBNK", "Pads") + test::chunk("NBPR", "01") + test::chunk("PRST", "Aone") +
           test::chunk("NBPA", "01") + test::chunk("PARA", "SUSTAIN_TIME") + test::chunk("PARV", "9.900000e-01") +
           test::chunk("NBPT", "00");
}

// Another process imports a bank "AAA", which sorts before every bank of these stores, holding Pads >
// Aone; with `uncounted` the change is on the disk but not counted (LibraryBetweenProcessesTest).
void importAaaElsewhere(bool uncounted = false) {
    const fs::path file = dataFolder().parent_path() / "AAA.kvt2";
    test::writeBytes(file, bankFileHoldingAone("AAA"));
    std::vector<std::string> arguments{"import", file.string()};
    if (uncounted) arguments.insert(arguments.begin(), "--uncounted");
    inAnotherProcess(arguments);
}

// A name file's whole name: its bytes up to the first NUL.
std::string wholeName(const fs::path& file) {
    const std::string bytes = test::readBytes(file);
    return bytes.substr(0, bytes.find('\0'));
}

// Every preset of the library as "bank/sub-bank/preset" by the whole names of its name files, with
// the bytes of its "Parametres"; names may repeat.
using PresetSound = std::pair<std::string, std::string>;
std::multiset<PresetSound> presetSounds() {
    std::multiset<PresetSound> sounds;
    for (const auto& entry : fs::recursive_directory_iterator(dataFolder() / "save")) {
        const fs::path preset = entry.path();
        if (!entry.is_directory() || !fs::exists(preset / "NomInstrument") || !fs::exists(preset / "Parametres"))
            continue;
        const fs::path subBank = preset.parent_path(), bank = subBank.parent_path();
        sounds.emplace(wholeName(bank / "NomPreset") + "/" + wholeName(subBank / "NomBanque") + "/" +
                           wholeName(preset / "NomInstrument"),
                       test::readBytes(preset / "Parametres"));
    }
    return sounds;
}

// The sound of the preset whose folder is numbered as `at`, as presetSounds lists it.
PresetSound presetSoundAt(const Position& at) {
    const fs::path preset = dataFolder() / "save" / ("P" + std::to_string(at.bank)) /
                            ("B" + std::to_string(at.subBank)) / ("I" + std::to_string(at.preset));
    return {wholeName(preset.parent_path().parent_path() / "NomPreset") + "/" +
                wholeName(preset.parent_path() / "NomBanque") + "/" + wholeName(preset / "NomInstrument"),
            test::readBytes(preset / "Parametres")};
}

// The presets of `before` that are no longer there as they were: the ones a SAVE wrote over.
std::vector<PresetSound> writtenOver(const std::multiset<PresetSound>& before,
                                     const std::multiset<PresetSound>& after) {
    std::vector<PresetSound> removed;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(removed));
    return removed;
}

// A SAVE that wrote `written` in place and nothing else: no new preset, and nothing told.
void expectWrittenInPlace(const std::multiset<PresetSound>& before, const std::multiset<PresetSound>& after,
                          RecordedBoxes& boxes, const std::vector<PresetSound>& written) {
    EXPECT_EQ(writtenOver(before, after), written);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_TRUE(boxes.all().empty());
}

// A SAVE meant for `chosen` (its place and its sound before) changed only it, or left every preset as
// it was and made one new preset, which the player was told of.
void expectSavedOnlyInto(const std::multiset<PresetSound>& before, const std::multiset<PresetSound>& after,
                         const PresetSound& chosen, RecordedBoxes& boxes) {
    const std::vector<PresetSound> removed = writtenOver(before, after);
    std::vector<PresetSound> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u) << "one preset holds the sound saved";
    if (removed.empty()) {
        const auto shown = boxes.awaited();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].rfind("Saved as new: ", 0), 0u) << shown[0];
        return;
    }
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], chosen) << "the preset written over";
    EXPECT_EQ(added[0].first, chosen.first);
    EXPECT_TRUE(boxes.all().empty());
}

// The chunk of a session on the preset at `at`, chosen in its menu; the session then ends.
std::string chunkOfASessionOn(const Position& at) {
    EditorHarness earlier;
    EXPECT_TRUE(earlier.open());
    choose(earlier, ObelBar::kPresetMenuTag, at.bank, at.subBank, at.preset);
    return chunkOfPlugin(earlier.plugin());
}

// Two banks and two presets listed alike where names are cut to their first word, and the same with
// names truly alike (an old library, a backup): a session's chunk on the second, restored in a new
// session after another process imported a bank that sorts first or renamed a bank so that it does, is
// the preset its SAVE writes; or, where nothing tells it from a look-alike, the sound goes into a new
// preset and the player is told. No other preset changes.
TEST(ToolbarPlace, ARestoredSessionSavesOnlyItsOwnPresetAfterAnotherProcessChangedTheLibrary) {
    const std::vector<std::string> aones{"Aone", "Atwo"};
    const std::vector<StoredBank> cutAlike{{"My Bank", false, {{"Pads One", aones}, {"Pads Two", aones}}},
                                           {"My Synths", false, {{"Pads One", aones}, {"Pads Two", aones}}},
                                           {"Zeta", false, {{"Keys", {"Lead A", "Lead B"}}}},
                                           {"Zone", false, {{"Keys", {"Lead A", "Lead B"}}}}};
    const std::vector<StoredBank> trulyAlike{{"Mine", false, {{"Pads", aones}}},
                                             {"Mine", false, {{"Pads", aones}}},
                                             {"Zeta", false, {{"Keys", {"Lead", "Lead"}}}},
                                             {"Zone", false, {{"Keys", {"Lead"}}}}};
    const std::function<void()> importAaa = [] { importAaaElsewhere(); };
    const std::function<void()> renameZone = [] { inAnotherProcess({"rename-bank-at", "3", "Aaa"}); };
    const struct {
        const char* what;
        const std::vector<StoredBank>& store;
        Position chosen;
        const std::function<void()>& change;
    } cases[] = {
        {"My Synths > Pads Two > Aone, AAA imported", cutAlike, {1, 1, 0}, importAaa},
        {"My Synths > Pads Two > Aone, Zone renamed Aaa", cutAlike, {1, 1, 0}, renameZone},
        {"Zeta > Keys > Lead B, AAA imported", cutAlike, {2, 0, 1}, importAaa},
        {"Zeta > Keys > Lead B, Zone renamed Aaa", cutAlike, {2, 0, 1}, renameZone},
        {"the second Mine > Pads > Aone, AAA imported", trulyAlike, {1, 0, 0}, importAaa},
        {"Zeta > Keys > the second Lead, Zone renamed Aaa", trulyAlike, {2, 0, 1}, renameZone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeStore(c.store);
        giveEachPresetASound();
        const std::string chunk = chunkOfASessionOn(c.chosen);
        const PresetSound chosen = presetSoundAt(c.chosen);
        c.change();
        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        restoreChunk(h, chunk);
        markModified(h);
        const auto before = presetSounds();
        press(h, ObelBar::kSaveTag);
        EXPECT_FALSE(modified(h)) << "saved";
        expectSavedOnlyInto(before, presetSounds(), chosen, boxes);
    }
}

// "All" > Pads > the second "Aone", Yours' own: after another process imported a bank with a Pads >
// Aone of its own, a SAVE writes Yours' Aone, or a new preset it tells of; never another Aone.
TEST(ToolbarPlace, TheSecondAoneOfAllIsSavedAfterAnotherProcessImportedAnotherAone) {
    writeStore({{"Mine", false, {{"Pads", {"Aone"}}}}, {"Yours", false, {{"Pads", {"Aone"}}}}});
    giveEachPresetASound();
    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    const int all = bankCount(h) - 1;
    choose(h, ObelBar::kPresetMenuTag, all, 0, 1);
    ASSERT_EQ(shownPlace(h), "All/Pads/Aone");
    const PresetSound chosen = presetSoundAt({1, 0, 0});
    ASSERT_EQ(chosen.first, "Yours/Pads/Aone");
    importAaaElsewhere();
    markModified(h);
    const auto before = presetSounds();
    press(h, ObelBar::kSaveTag);
    expectSavedOnlyInto(before, presetSounds(), chosen, boxes);
}

// A SAVE looks at the folders it writes, under the library's lock, whatever another process did: its
// change counted, or on the disk but never counted (a process of an earlier version killed before it
// counted it). The preset chosen is written, never the one now at its old place.
TEST(ToolbarPlace, ASaveChecksItsTargetOnTheDiskWhetherAnotherProcessCountedItsChangeOrNot) {
    for (const bool uncounted : {false, true}) {
        SCOPED_TRACE(uncounted ? "not counted" : "counted");
        writeStore({{"My Bank", false, {{"Pads One", {"Aone"}}, {"Pads Two", {"Aone"}}}},
                    {"My Synths", false, {{"Pads One", {"Aone"}}, {"Pads Two", {"Aone"}}}}});
        giveEachPresetASound();
        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        choose(h, ObelBar::kPresetMenuTag, 1, 1, 0);
        const PresetSound chosen = presetSoundAt({1, 1, 0});
        importAaaElsewhere(uncounted);
        markModified(h);
        const auto before = presetSounds();
        press(h, ObelBar::kSaveTag);
        expectSavedOnlyInto(before, presetSounds(), chosen, boxes);
    }
}

// Zeta > Keys > "Lead A" current; another process deletes it, and "Lead B" takes its number. A delete
// line offered before deletes nothing and says why; once the library is read again no preset is
// checked and none offered for deletion, and a delete of the current place deletes nothing.
TEST(ToolbarPlace, TheCurrentPresetDeletedElsewhereLeavesItsNamesakeUncheckedAndUndeleted) {
    writeStore({{"Zeta", false, {{"Keys", {"Lead A", "Lead B", "Pad"}}}}, {"Zone", false, {{"Keys", {"Lead A"}}}}});
    giveEachPresetASound();
    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    choose(h, ObelBar::kPresetMenuTag, 0, 0, 0);
    const PresetSound leadB = presetSoundAt({0, 0, 1});
    inAnotherProcess({"delete-at", "0", "0", "0"});
    onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
        gui::OptionMenu* holder = bar.getPresetMenu(0, 0);
        ASSERT_NE(holder, nullptr);
        const auto lines = deleteLines(*holder);
        ASSERT_EQ(lines.size(), 1u);
        for (int j = 0; j < holder->getEntryCount(); ++j)
            if (holder->getEntry(j).title == lines[0]) bar.chooseMenuEntry(holder, j);
    });
    h.idle();
    const auto shown = boxes.awaited();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(contains(shown[0], "Delete failed: ") && contains(shown[0], "is no longer in the library")) << shown[0];

    for (int idles = 0; presetCount(h, 0, 0) != 2 && idles < 90; ++idles) h.idle();
    h.idle();
    ASSERT_EQ(presetCount(h, 0, 0), 2);
    onToolbar(h, [&](ObelBar& bar, ObelInterface& i) {
        const gui::OptionMenu* holder = bar.getPresetMenu(0, 0);
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(checkedTitles(*holder), std::vector<std::string>{});
        EXPECT_EQ(deleteLines(*holder), std::vector<std::string>{});
        EXPECT_EQ(i.deleteIfStillNamed(i.namedPlace(i.getCurrentBank(), i.getCurrentSubBank(), i.getCurrentPreset())),
                  kPresetNotFound);
    });
    EXPECT_EQ(presetSounds().count(leadB), 1u) << "Lead B stays";
}

// A delete line names the element it was offered for: once another process deleted it and its namesake
// took its number, the line deletes nothing, though the names at its place are still its names.
TEST(ToolbarPlace, ADeleteLineOfAPresetGoneElsewhereDeletesNotItsNamesakeInItsPlace) {
    writeStore({{"Zeta", false, {{"Keys", {"Lead A", "Lead A", "Pad"}}}}});
    giveEachPresetASound();
    EditorHarness h;
    ASSERT_TRUE(h.open());
    choose(h, ObelBar::kPresetMenuTag, 0, 0, 2);
    ObelInterface::NamedPlace line;
    onToolbar(h, [&](ObelBar&, ObelInterface& i) { line = i.namedPlace(0, 0, 0); });
    const PresetSound namesake = presetSoundAt({0, 0, 1});
    inAnotherProcess({"delete-at", "0", "0", "0"});
    for (int idles = 0; presetCount(h, 0, 0) != 2 && idles < 90; ++idles) h.idle();
    ASSERT_EQ(presetCount(h, 0, 0), 2);
    onToolbar(h, [&](ObelBar&, ObelInterface& i) {
        EXPECT_EQ(i.namedPlace(0, 0, 0).presetName, "Lead A") << "its namesake in its place";
        EXPECT_EQ(i.deleteIfStillNamed(line), 0);
    });
    EXPECT_EQ(presetSounds().count(namesake), 1u) << "the namesake stays";
    EXPECT_EQ(presetSounds().size(), 2u);
}

// "Lead A" current, deleted by another process; a SAVE makes a new preset under its whole name, which
// no other preset holds, and says that only it is gone: also a name of 300 bytes, longer than a name
// buffer of the file layer and shorter than the longest the library reads.
TEST(ToolbarPlace, ASaveOfAPresetDeletedElsewhereKeepsItsWholeName) {
    for (const std::string& name : {std::string("Lead A"), "Lead A" + std::string(294, 'x')}) {
        SCOPED_TRACE(name.size());
        writeStore({{"Zeta", false, {{"Keys", {name, "Lead B"}}}}});
        giveEachPresetASound();
        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        choose(h, ObelBar::kPresetMenuTag, 0, 0, 0);
        const PresetSound leadB = presetSoundAt({0, 0, 1});
        inAnotherProcess({"delete-at", "0", "0", "0"});
        markModified(h);
        press(h, ObelBar::kSaveTag);
        const auto after = presetSounds();
        EXPECT_EQ(after.size(), 2u);
        EXPECT_EQ(after.count(leadB), 1u) << "Lead B stays as it was";
        EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                                [&name](const PresetSound& p) { return p.first == "Zeta/Keys/" + name; }));
        const auto shown = boxes.awaited();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], "Saved as new: The preset \"" + name +
                                "\" is no longer in the preset library: the sound was saved as a new preset, "
                                "\"Zeta/Keys/" +
                                name + "\".");
    }
}

// A chunk whose path fits more than one preset, each of the chunk's very sound, so that nothing tells
// which is its own: of the previous version (its path names first words), or naming one of several
// "Aone" of "All". Restored, it keeps the selection words of the levels it did not find through another
// process's change; a SAVE writes over none of them and saves the sound as a new preset, told: of banks
// named by their first words, as such, not as banks named alike.
TEST(ToolbarPlace, AChunkThatFitsTwoPresetsAlikeWritesOverNeither) {
    const struct {
        const char* what;
        std::vector<StoredBank> store;
        Position taken;  // where the chunk is taken before its path is set
        const char* path;
        const char* told;
    } cases[] = {
        {"the previous version's My/Pads/Aone",
         {{"My Bank", false, {{"Pads One", {"Aone"}}}}, {"My Synths", false, {{"Pads Two", {"Aone"}}}}},
         {0, 0, 0},
         "My/Pads/Aone",
         "names the bank \"My\" by the first words of its name"},
        {"All/Pads/Aone",
         {{"Mine", false, {{"Pads", {"Aone"}}}}, {"Yours", false, {{"Pads", {"Aone"}}}}},
         {0, 0, 0},
         "All/Pads/Aone",
         "none of them was written over"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeStore(c.store);
        for (const auto& entry : fs::recursive_directory_iterator(dataFolder() / "save"))
            if (entry.path().filename() == "Parametres") test::writeBytes(entry.path(), "SUSTAIN_TIME 5.000000e-01\n");
        std::string chunk = chunkOfASessionOn(c.taken);
        ProgramRecord record{};
        std::memcpy(&record, chunk.data(), std::min(chunk.size(), sizeof record));
        setProgramPath(record, c.path);
        record.FICHIER_MENU = 0.25f;
        record.BANQUE_MENU = 0.5f;
        record.INSTRUMENT_MENU = 0.75f;
        chunk.assign(reinterpret_cast<const char*>(&record), sizeof record);

        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        restoreChunk(h, chunk);
        importAaaElsewhere();
        for (int idles = 0; bankCount(h) != static_cast<int>(c.store.size()) + 2 && idles < 90; ++idles) h.idle();
        ProgramRecord kept{};
        const std::string now = chunkOfPlugin(h.plugin());
        std::memcpy(&kept, now.data(), std::min(now.size(), sizeof kept));
        EXPECT_EQ(kept.INSTRUMENT_MENU, 0.75f) << "the preset's word, which the restore did not find";
        Obelv& plugin = h.plugin();
        EXPECT_EQ(plugin.deletePreset(plugin.getCurrentBank(), plugin.getCurrentSubBank(), plugin.getCurrentPreset()),
                  kPresetCannotTell)
            << "the current preset is not told from the others";

        markModified(h);
        const auto before = presetSounds();
        press(h, ObelBar::kSaveTag);
        const auto after = presetSounds();
        EXPECT_EQ(writtenOver(before, after), std::vector<PresetSound>{}) << "nothing written over";
        EXPECT_EQ(after.size(), before.size() + 1) << "a new preset";
        const auto shown = boxes.awaited();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].rfind("Saved as new: ", 0), 0u) << shown[0];
        EXPECT_TRUE(contains(shown[0], c.told)) << shown[0];
    }
}

// A chunk whose path passed the record's 97 characters, cut there, finds the one preset it begins: the
// restore lands on it and a SAVE writes it.
TEST(ToolbarPlace, AChunkWhosePathWasCutFindsThePresetItBegins) {
    const std::string bank(40, 'B'), subBank(40, 'S'), preset = "Pr" + std::string(28, 'e');
    writeStore({{bank, false, {{subBank, {preset, "Short"}}}}});
    giveEachPresetASound();
    const std::string chunk = chunkOfASessionOn({0, 0, 0});
    ASSERT_EQ(chunkPath(chunk).size(), kProgramPathSize - 1) << "cut";
    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    const PresetSound chosen = presetSoundAt({0, 0, 0});
    restoreChunk(h, chunk);
    EXPECT_EQ(position(h), (Position{0, 0, 0}));
    markModified(h);
    const auto before = presetSounds();
    press(h, ObelBar::kSaveTag);
    const auto after = presetSounds();
    expectWrittenInPlace(before, after, boxes, std::vector<PresetSound>{chosen});
}

// A chunk as a session of an earlier version left it: the path given (that version's, of first words, or of
// whole names), none of the words that name a preset exactly (it leaves them at 0), and the mark of a
// sound changed since its load or not.
std::string earlierVersionChunk(const std::string& chunk, const std::string& path, bool marked) {
    ProgramRecord record{};
    std::memcpy(&record, chunk.data(), std::min(chunk.size(), sizeof record));
    setProgramPath(record, path.c_str());
    clearProgramPlace(record);
    record.soundModified = marked ? 1.0f : 0.0f;
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// A SAVE wrote over no preset: it made one new preset, and the player was told why, in words holding `why`.
void expectSavedAsNew(const std::multiset<PresetSound>& before, const std::multiset<PresetSound>& after,
                      RecordedBoxes& boxes, const std::string& why) {
    EXPECT_EQ(writtenOver(before, after), std::vector<PresetSound>{}) << "nothing written over";
    EXPECT_EQ(after.size(), before.size() + 1) << "one new preset";
    const auto shown = boxes.awaited();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Saved as new: ", 0), 0u) << shown[0];
    EXPECT_TRUE(contains(shown[0], why)) << shown[0];
}

// The library's presets of this sound, as presetSounds lists them.
std::vector<PresetSound> presetsSounding(const std::string& sound) {
    std::vector<PresetSound> found;
    for (const PresetSound& preset : presetSounds())
        if (preset.second == sound) found.push_back(preset);
    return found;
}

// A chunk of an earlier version names its preset by its path, each word the first word of a name (or by
// whole names, or cut short): every preset it fits is a candidate, and only the one its unmarked sound
// proves is the preset the restore lands on and a SAVE writes; a marked one proves none, and the SAVE
// makes a new preset beside them, told. Its record keeps the path it came with.
TEST(ToolbarPlace, AChunkOfAnEarlierVersionHoldsOnlyThePresetItsSoundProves) {
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "marked" : "unmarked");
        writeStore(
            {{"My Bank", false, {{"Pads One", {"Lead A", "Warm Pad 1"}}}}, {"Zeta", false, {{"Keys", {"Lead"}}}}});
        giveEachPresetASound();
        const std::string chunk = earlierVersionChunk(chunkOfASessionOn({0, 0, 1}), "My/Pads/Warm", marked);
        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        const PresetSound chosen = presetSoundAt({0, 0, 1});
        restoreChunk(h, chunk);
        h.idle();
        EXPECT_EQ(modified(h), marked) << "the mark travels with the sound";
        EXPECT_EQ(chunkPath(chunkOfPlugin(h.plugin())), "My/Pads/Warm") << "the record as the host gave it";
        if (!marked) {
            EXPECT_EQ(position(h), (Position{0, 0, 1}));
            EXPECT_EQ(shownPlace(h), "My Bank/Pads One/Warm Pad 1");
            EXPECT_EQ(checkedPlace(h), "My Bank/Pads One/Warm Pad 1");
        }
        markModified(h);
        const auto before = presetSounds();
        press(h, ObelBar::kSaveTag);
        const auto after = presetSounds();
        if (marked) {
            expectSavedAsNew(before, after, boxes, "one of the two was changed since");
        } else {
            expectWrittenInPlace(before, after, boxes, std::vector<PresetSound>{chosen});
        }
    }
}

// A chunk of an earlier version taken on "Lead Two" names it "Zeta/Keys/Lead", which is also the whole name
// of "Lead" beside it: "Lead" is a candidate like the other and is never written without its sound's proof.
TEST(ToolbarPlace, AChunkOfAnEarlierVersionNeverWritesThePresetItsPathNamesWhole) {
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "marked" : "unmarked");
        writeStore({{"Zeta", false, {{"Keys", {"Lead", "Lead Two"}}}}});
        giveEachPresetASound();
        const std::string chunk = earlierVersionChunk(chunkOfASessionOn({0, 0, 1}), "Zeta/Keys/Lead", marked);
        const PresetSound lead = presetSoundAt({0, 0, 0}), leadTwo = presetSoundAt({0, 0, 1});
        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        restoreChunk(h, chunk);
        markModified(h);
        const auto before = presetSounds();
        press(h, ObelBar::kSaveTag);
        const auto after = presetSounds();
        EXPECT_EQ(after.count(lead), 1u) << "Lead untouched";
        if (marked) {
            expectSavedAsNew(before, after, boxes, "nothing proves which one of the preset library it is");
        } else {
            EXPECT_EQ(writtenOver(before, after), std::vector<PresetSound>{leadTwo});
            EXPECT_TRUE(boxes.all().empty());
        }
    }
}

// A session of an earlier version on "Lead Two" names it "Zeta/Keys/Lead". Restored beside "Lead A" and
// "Lead B", which its path fits by their first words and which hold its sound too (or, its sound changed
// since, do not), it is neither of them: the SAVE makes a new preset and says that the session names the
// preset by the first words of its name, as that version did; no preset is named "Lead".
TEST(ToolbarPlace, ASessionOfAnEarlierVersionThatFitsPresetsByTheirFirstWordsIsToldSo) {
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "marked" : "unmarked");
        writeStore({{"Zeta", false, {{"Keys", {"Lead A", "Lead B"}}}}});
        const std::string chunk = earlierVersionChunk(chunkOfASessionOn({0, 0, 0}), "Zeta/Keys/Lead", marked);
        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        restoreChunk(h, chunk);
        markModified(h);
        const auto before = presetSounds();
        press(h, ObelBar::kSaveTag);
        expectSavedAsNew(before, presetSounds(), boxes,
                         "This session names the preset \"Lead\" by the first words of its name, as an earlier "
                         "version of the instrument did, and nothing proves which one of the preset library it is");
    }
}

// Two sessions of an earlier version, on My Bank's and on My Synths' Pads > Aone, both "My/Pads/Aone" with
// a changed sound: each is saved as new and told, and the second writes nothing over the preset the first
// made (whose whole names are its path now).
TEST(ToolbarPlace, TwoSessionsOfAnEarlierVersionOnPresetsListedAlikeEachSaveTheirOwnSound) {
    writeStore({{"My Bank", false, {{"Pads One", {"Aone"}}}}, {"My Synths", false, {{"Pads Two", {"Aone"}}}}});
    giveEachPresetASound();
    const std::string chunks[] = {earlierVersionChunk(chunkOfASessionOn({0, 0, 0}), "My/Pads/Aone", true),
                                  earlierVersionChunk(chunkOfASessionOn({1, 0, 0}), "My/Pads/Aone", true)};
    std::multiset<PresetSound> savedBefore;
    for (const std::string& chunk : chunks) {
        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        restoreChunk(h, chunk);
        const auto before = presetSounds();
        for (const PresetSound& saved : savedBefore) EXPECT_EQ(before.count(saved), 1u) << saved.first;
        press(h, ObelBar::kSaveTag);
        const auto after = presetSounds();
        expectSavedAsNew(before, after, boxes, "as an earlier version of the instrument did");
        savedBefore = after;
    }
    EXPECT_EQ(presetSounds().size(), 4u);
}

// A chunk of this version names its preset exactly. Where that preset is gone by the restore (another
// process deleted it, or a file manager), no preset that its path also fits is written, whether it begins
// with the same words, begins the same 97 characters, or joins names holding '/' into the same path: the
// SAVE makes a new preset, and the player learns that the session's preset was not in the library.
TEST(ToolbarPlace, ASessionsPresetGoneBeforeTheRestoreIsSavedAsNewAndNoPresetItsPathFitsIsWritten) {
    const std::string longBank(40, 'B'), longSubBank(40, 'S');
    const std::string cutPreset = "Pr" + std::string(28, 'e'), besideCut = "Pr" + std::string(27, 'e') + "s";
    const auto byHand = [](const char* gone, const char* moved) {
        const fs::path subBank = dataFolder() / "save" / "P0" / "B0";
        fs::remove_all(subBank / gone);
        fs::rename(subBank / moved, subBank / gone);
    };
    const struct {
        const char* what;
        std::vector<StoredBank> store;
        std::function<void()> remove;
    } cases[] = {
        {"Lead beside Lead Two, deleted by another process",
         {{"Zeta", false, {{"Keys", {"Lead", "Lead Two"}}}}},
         [] {
             inAnotherProcess({"delete", "Zeta", "Keys", "Lead"});
         }},
        {"Pad beside Pad 2, its folder removed by hand and the next one moved into its number",
         {{"Mine", false, {{"Pads", {"Pad", "Pad 2"}}}}},
         [&] { byHand("I0", "I1"); }},
        {"a path cut at 97 characters",
         {{longBank, false, {{longSubBank, {cutPreset, besideCut}}}}},
         [&] {
             inAnotherProcess({"delete", longBank, longSubBank, cutPreset});
         }},
        {"A > B/C > D beside A/B > C > D",
         {{"A", false, {{"B/C", {"D", "E"}}}}, {"A/B", false, {{"C", {"D"}}}}},
         [] {
             inAnotherProcess({"delete", "A", "B/C", "D"});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeStore(c.store);
        giveEachPresetASound();
        const std::string chunk = chunkOfASessionOn({0, 0, 0});
        c.remove();
        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        restoreChunk(h, chunk);
        markModified(h);
        const auto before = presetSounds();
        press(h, ObelBar::kSaveTag);
        expectSavedAsNew(before, presetSounds(), boxes, "was not in the preset library when the session was opened");
    }
}

// A chunk of this version names its preset wherever it stands: renamed by another process between the
// sessions, or its bank renamed so that it sorts elsewhere, it is the preset the restore lands on, shown by
// its new names, and the one a SAVE writes.
TEST(ToolbarPlace, ASessionsPresetRenamedSinceIsTheOneItsSaveWrites) {
    const struct {
        const char* what;
        std::vector<std::string> change;
        const char* shown;
    } cases[] = {
        {"the preset renamed", {"rename", "Mine", "Pads", "Bass", "Deep Bass"}, "Mine/Pads/Deep Bass"},
        {"its bank renamed", {"rename-bank-at", "0", "Yours"}, "Yours/Pads/Bass"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeStore({{"Mine", false, {{"Pads", {"Bass", "Lead"}}}}, {"Zeta", false, {{"Keys", {"Bass"}}}}});
        giveEachPresetASound();
        const std::string chunk = chunkOfASessionOn({0, 0, 0});
        const std::string sound = presetSoundAt({0, 0, 0}).second;
        inAnotherProcess(c.change);
        const std::vector<PresetSound> chosen = presetsSounding(sound);
        ASSERT_EQ(chosen.size(), 1u);
        ASSERT_EQ(chosen[0].first, c.shown);
        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        restoreChunk(h, chunk);
        EXPECT_EQ(shownPlace(h), c.shown);
        EXPECT_EQ(checkedPlace(h), c.shown);
        markModified(h);
        const auto before = presetSounds();
        press(h, ObelBar::kSaveTag);
        const auto after = presetSounds();
        expectWrittenInPlace(before, after, boxes, chosen);
    }
}

// The inode of a folder of the library, below "save".
ino_t folderInode(const std::string& folder) {
    struct stat info {};
    EXPECT_EQ(::stat((dataFolder() / "save" / folder).c_str(), &info), 0) << folder;
    return info.st_ino;
}

// A SAVE writes the preset's files into its own folder, and a typed name renames it there and sorts it
// to its place: the folder stays the preset's, which is how every instance and process holding it finds
// it again.
TEST(ToolbarPlace, ASaveAndATypedNameKeepThePresetsOwnFolder) {
    writeStore({{"Mine", false, {{"Pads", {"Bright", "Soft"}}}}});
    giveEachPresetASound();
    EditorHarness h;
    ASSERT_TRUE(h.open());
    choose(h, ObelBar::kPresetMenuTag, 0, 0, 1);
    const ino_t soft = folderInode("P0/B0/I1");
    const std::string before = test::readBytes(dataFolder() / "save" / "P0" / "B0" / "I1" / "Parametres");
    markModified(h);
    press(h, ObelBar::kSaveTag);
    EXPECT_EQ(folderInode("P0/B0/I1"), soft);
    EXPECT_NE(test::readBytes(dataFolder() / "save" / "P0" / "B0" / "I1" / "Parametres"), before);
    typeName(h, ObelBar::kPresetNameTag, "Airy");
    EXPECT_EQ(wholeName(dataFolder() / "save" / "P0" / "B0" / "I0" / "NomInstrument"), "Airy");
    EXPECT_EQ(folderInode("P0/B0/I0"), soft);
}

// The held preset's folder filled with another preset's files, one by one, each written beside its target
// and renamed over it (as a sync tool or a cloud folder writes them), and every file the other folder does not
// hold removed: the folder is another element now. The current preset's delete deletes nothing and says
// why; a SAVE writes over nothing and saves the sound as a new preset, told.
TEST(ToolbarPlace, ThePresetsFolderFilledWithAnotherPresetIsNeitherDeletedNorWrittenAsIt) {
    writeStore({{"Zeta", false, {{"Keys", {"Lead A", "Lead B"}}}}});
    giveEachPresetASound();
    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    choose(h, ObelBar::kPresetMenuTag, 0, 0, 0);
    const fs::path keys = dataFolder() / "save" / "P0" / "B0";
    for (const auto& file : fs::directory_iterator(keys / "I1")) {
        const fs::path temporary = keys / "I0" / (".sync-" + file.path().filename().string());
        fs::copy_file(file.path(), temporary);
        fs::rename(temporary, keys / "I0" / file.path().filename());
    }
    for (const auto& file : fs::directory_iterator(keys / "I0"))
        if (!fs::exists(keys / "I1" / file.path().filename())) fs::remove(file.path());
    const auto synced = presetSounds();

    Obelv& plugin = h.plugin();
    EXPECT_EQ(plugin.deletePreset(plugin.getCurrentBank(), plugin.getCurrentSubBank(), plugin.getCurrentPreset()),
              kPresetNotFound);
    EXPECT_EQ(presetSounds(), synced) << "nothing deleted";

    markModified(h);
    press(h, ObelBar::kSaveTag);
    expectSavedAsNew(synced, presetSounds(), boxes, "is no longer in the preset library");
}

// A file system that keeps no birth time (as NFSv3, ext2/3 or many FUSE file systems answer) and gives a
// freed inode number to the next folder made (ext4 does once the removal is committed): every look at a
// folder answers without its birth time, and the folder of `newNumber` answers with `givenAgain`.
struct SimulatedFileSystem {
    std::atomic<bool> active{false};
    std::atomic<std::uint64_t> newNumber{0}, givenAgain{0};
};
SimulatedFileSystem simulated;

struct NoBirthTimes {
    NoBirthTimes() { simulated.active = true; }
    ~NoBirthTimes() {
        simulated.active = false;
        simulated.newNumber = 0;
    }
    NoBirthTimes(const NoBirthTimes&) = delete;
    NoBirthTimes& operator=(const NoBirthTimes&) = delete;
};

}  // namespace
}  // namespace obel

extern "C" int statx(int directory, const char* path, int flags, unsigned int mask, struct statx* info) {
    using Statx = int (*)(int, const char*, int, unsigned int, struct statx*);
    static const auto system = reinterpret_cast<Statx>(::dlsym(RTLD_NEXT, "statx"));
    const int result = system(directory, path, flags, mask, info);
    if (result != 0 || !obel::simulated.active) return result;
    info->stx_mask &= ~static_cast<unsigned int>(STATX_BTIME);
    if (obel::simulated.newNumber != 0 && info->stx_ino == obel::simulated.newNumber)
        info->stx_ino = obel::simulated.givenAgain;
    return result;
}

namespace obel {
namespace {

// Where folders keep no birth time, a folder a file manager makes anew (the held preset's folder deleted,
// then another preset's copied in under its number, on the freed inode where the file system gives it
// again) is not the held preset: a SAVE writes over nothing. A plain SAVE of the held preset still writes it
// in its own folder, with no duplicate.
TEST(ToolbarPlace, WithoutBirthTimesAFolderMadeAnewUnderAFreedNumberIsNotWrittenAndAPlainSaveIs) {
    const NoBirthTimes fileSystem;
    writeStore({{"Zeta", false, {{"Keys", {"Lead A", "Lead B"}}}}});
    giveEachPresetASound();
    const fs::path keys = dataFolder() / "save" / "P0" / "B0";
    {
        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        choose(h, ObelBar::kPresetMenuTag, 0, 0, 1);
        const PresetSound leadB = presetSoundAt({0, 0, 1});
        markModified(h);
        const auto before = presetSounds();
        press(h, ObelBar::kSaveTag);
        const auto after = presetSounds();
        expectWrittenInPlace(before, after, boxes, std::vector<PresetSound>{leadB});
    }
    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    choose(h, ObelBar::kPresetMenuTag, 0, 0, 0);
    const ino_t held = folderInode("P0/B0/I0");
    fs::remove_all(keys / "I0");
    fs::create_directory(keys / "I0");
    struct stat made {};
    ASSERT_EQ(::stat((keys / "I0").c_str(), &made), 0);
    simulated.givenAgain = held;
    simulated.newNumber = made.st_ino;
    for (const char* file : {"NomInstrument", "Parametres"}) fs::copy_file(keys / "I1" / file, keys / "I0" / file);
    const auto copied = presetSounds();
    markModified(h);
    press(h, ObelBar::kSaveTag);
    expectSavedAsNew(copied, presetSounds(), boxes, "is no longer in the preset library");
}

// The presets of `after` that `before` did not hold as they are: the ones a change made or wrote.
std::vector<PresetSound> madeOrWritten(const std::multiset<PresetSound>& before,
                                       const std::multiset<PresetSound>& after) {
    return writtenOver(after, before);
}

// A preset's folder copied by hand (`cp -a`, as a file manager copies it) into the next number of its
// sub-bank or of another sub-bank, or its whole bank copied, then the copy's sounds changed: the original
// and the copy are two elements. Each, chosen from the menus, is the one preset a SAVE writes, a typed name
// renames and its delete line deletes.
TEST(ToolbarPlace, AFolderCopiedByHandAndItsOriginalAreEachThePresetChosen) {
    const struct {
        const char* what;
        const char* from;
        const char* to;
        Position original, copy;
    } cases[] = {
        {"a preset into its sub-bank", "P0/B0/I0", "P0/B0/I2", {0, 0, 0}, {0, 0, 2}},
        {"a preset into another sub-bank", "P0/B0/I0", "P0/B1/I1", {0, 0, 0}, {0, 1, 1}},
        {"a whole bank", "P0", "P1", {0, 0, 0}, {1, 0, 0}},
    };
    for (const auto& c : cases)
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (copy ? ", the copy" : ", the original"));
            writeStore({{"Mine", false, {{"Pads", {"Lead", "Soft"}}, {"Keys", {"Tine"}}}}});
            giveEachPresetASound();
            { EditorHarness first; }  // the library gives every element its token
            const fs::path save = dataFolder() / "save";
            ASSERT_EQ(
                std::system(("cp -a '" + (save / c.from).string() + "' '" + (save / c.to).string() + "'").c_str()), 0);
            for (const auto& entry : fs::recursive_directory_iterator(save / c.to))
                if (entry.path().filename() == "Parametres")
                    test::writeBytes(entry.path(), test::readBytes(entry.path()) + "CUTOFF_LOW1 1.000000e-01\n");

            RecordedBoxes boxes;
            EditorHarness h;
            ASSERT_TRUE(h.open());
            const Position at = copy ? c.copy : c.original;
            choose(h, ObelBar::kPresetMenuTag, at.bank, at.subBank, at.preset);
            ASSERT_EQ(shownNames(h), "Mine|" + std::string(at.subBank == 0 ? "Pads" : "Keys") + "|Lead|")
                << "the copy keeps its names";
            onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
                EXPECT_EQ(checkedTitles(*bar.getPresetMenu(at.bank, at.subBank)), std::vector<std::string>{"Lead"});
            });

            markModified(h);
            const PresetSound chosen = presetSoundAt(at);
            auto before = presetSounds();
            press(h, ObelBar::kSaveTag);
            auto after = presetSounds();
            EXPECT_EQ(writtenOver(before, after), std::vector<PresetSound>{chosen}) << "SAVE";
            const std::vector<PresetSound> saved = madeOrWritten(before, after);
            ASSERT_EQ(saved.size(), 1u);
            EXPECT_TRUE(boxes.all().empty());

            // The sound's header names the preset: renamed, it is written with the new name.
            before = after;
            typeName(h, ObelBar::kPresetNameTag, "Other");
            after = presetSounds();
            EXPECT_EQ(writtenOver(before, after), saved) << "a typed name";
            ASSERT_EQ(madeOrWritten(before, after).size(), 1u);
            EXPECT_EQ(madeOrWritten(before, after)[0].first,
                      saved[0].first.substr(0, saved[0].first.rfind('/')) + "/Other");

            before = after;
            const Position now = position(h);
            onToolbar(h, [&](ObelBar& bar, ObelInterface&) {
                gui::OptionMenu* menu = bar.getPresetMenu(now.bank, now.subBank);
                ASSERT_NE(menu, nullptr);
                ASSERT_EQ(deleteLines(*menu), std::vector<std::string>{"Delete preset \"Other\""});
                for (int j = 0; j < menu->getEntryCount(); ++j)
                    if (menu->getEntry(j).title == "Delete preset \"Other\"") bar.chooseMenuEntry(menu, j);
            });
            h.idle();
            after = presetSounds();
            const std::vector<PresetSound> deleted = writtenOver(before, after);
            ASSERT_EQ(deleted.size(), 1u) << "its delete line";
            EXPECT_EQ(deleted[0].first.substr(deleted[0].first.rfind('/')), "/Other");
            EXPECT_EQ(after.size() + 1, before.size());
            EXPECT_TRUE(boxes.all().empty());
        }
}

// The record of a chunk, and a chunk of a record.
ProgramRecord recordOf(const std::string& chunk) {
    ProgramRecord record{};
    std::memcpy(&record, chunk.data(), std::min(chunk.size(), sizeof record));
    return record;
}

std::string chunkOfRecord(const ProgramRecord& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// A chunk of this version whose token no element of the library keeps, restored unmarked: its whole names
// name the preset, which its sound proves, and the SAVE writes it in its place. The token is 0 (a session
// saved while the library could not give tokens); or the library lost every token file (made again from a
// backup of its names and sounds), so that every element has a new one; or the preset was deleted and an
// earlier version saved the session's sound anew under its names, in a folder of its own without a token.
TEST(ToolbarPlace, ASessionWhoseTokenNoElementKeepsFindsItsPresetByItsWholeNamesAndSound) {
    const fs::path pads = dataFolder() / "save" / "P0" / "B0";
    const struct {
        const char* what;
        std::function<void(std::string& chunk)> change;
    } cases[] = {
        {"token 0",
         [](std::string& chunk) {
             ProgramRecord record = recordOf(chunk);
             ProgramPlace place;
             ASSERT_TRUE(readProgramPlace(record, place));
             place.presetToken = 0;
             storeProgramPlace(record, place);
             chunk = chunkOfRecord(record);
         }},
        {"the library made again from a backup",
         [](std::string&) {
             for (const auto& entry : fs::recursive_directory_iterator(dataFolder()))
                 if (isElementIdentityFile(entry.path().filename().string())) fs::remove(entry.path());
         }},
        {"saved anew by an earlier version",
         [&pads](std::string&) {
             const std::string sound = test::readBytes(pads / "I0" / "Parametres");
             inAnotherProcess({"delete", "Mine", "Pads", "Lead"});
             test::writeBytes(pads / "I1" / "NomInstrument", "Lead");
             test::writeBytes(pads / "I1" / "Parametres", sound);
             // That version's name cache lists it; this one's, written before, does not.
             fs::remove(dataFolder() / "ambt.dat");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeStore({{"Mine", false, {{"Pads", {"Lead", "Soft"}}}}, {"Zeta", false, {{"Keys", {"Lead"}}}}});
        giveEachPresetASound();
        std::string chunk = chunkOfASessionOn({0, 0, 0});
        const std::string sound = presetSoundAt({0, 0, 0}).second;
        c.change(chunk);
        const std::vector<PresetSound> chosen = presetsSounding(sound);
        ASSERT_EQ(chosen.size(), 1u);
        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        restoreChunk(h, chunk);
        EXPECT_EQ(shownPlace(h), "Mine/Pads/Lead");
        markModified(h);
        const auto before = presetSounds();
        press(h, ObelBar::kSaveTag);
        const auto after = presetSounds();
        expectWrittenInPlace(before, after, boxes, chosen);
    }
}

// A chunk of an earlier version that its sound proves names its preset exactly from then on: the player
// turns a knob, the host takes the chunk, a new session restores it (its sound marked now, which proves
// nothing) and its SAVE writes that preset in its place.
TEST(ToolbarPlace, APresetProvenOnceIsTheOneTheNextSessionSaves) {
    writeStore({{"Zeta", false, {{"Keys", {"Lead", "Lead Two"}}}}});
    giveEachPresetASound();
    const PresetSound leadTwo = presetSoundAt({0, 0, 1});
    const std::string earlier = earlierVersionChunk(chunkOfASessionOn({0, 0, 1}), "Zeta/Keys/Lead", false);
    std::string later;
    {
        EditorHarness h;
        ASSERT_TRUE(h.open());
        restoreChunk(h, earlier);
        EXPECT_EQ(chunkOfPlugin(h.plugin()), earlier) << "unchanged, the host gets back what it gave";
        markModified(h);
        later = chunkOfPlugin(h.plugin());
    }
    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    restoreChunk(h, later);
    EXPECT_EQ(shownPlace(h), "Zeta/Keys/Lead Two");
    const auto before = presetSounds();
    press(h, ObelBar::kSaveTag);
    const auto after = presetSounds();
    expectWrittenInPlace(before, after, boxes, std::vector<PresetSound>{leadTwo});
}

// Two presets named alike in one sub-bank. A session of this version on the first, its sound changed, is
// carried on by a version that knows none of the words that name a preset exactly: it stores the sound into
// the second, which moves the record's selection and keeps its path (the names are alike) and those words.
// Reopened here, the session is the preset its sound was stored into; the first is never written.
TEST(ToolbarPlace, AStoreIntoTheOtherOfTwoPresetsAlikeByAnEarlierVersionNeverWritesTheFirst) {
    writeStore({{"Zeta", false, {{"Keys", {"Lead", "Lead"}}}}});
    giveEachPresetASound();
    const PresetSound first = presetSoundAt({0, 0, 0});
    std::string onTheFirst, stored;
    {
        EditorHarness h;
        ASSERT_TRUE(h.open());
        choose(h, ObelBar::kPresetMenuTag, 0, 0, 0);
        markModified(h);
        onTheFirst = chunkOfPlugin(h.plugin());
        choose(h, ObelBar::kSaveAsPresetTag, 0, 0, 1);  // stored into the second
        stored = chunkOfPlugin(h.plugin());
    }
    ASSERT_EQ(presetsSounding(first.second), std::vector<PresetSound>{first});
    // What the earlier version leaves: the stored record, with the words that named the first as they were.
    ProgramRecord record = recordOf(stored);
    ASSERT_EQ(chunkPath(stored), chunkPath(onTheFirst));
    copyProgramPlace(record, recordOf(onTheFirst));
    const PresetSound second = presetSoundAt({0, 0, 1});

    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    restoreChunk(h, chunkOfRecord(record));
    onToolbar(h, [](ObelBar&, ObelInterface& i) { i.setParameter(517, 0.6f); });  // another change of sound
    h.idle();
    const auto before = presetSounds();
    press(h, ObelBar::kSaveTag);
    const auto after = presetSounds();
    EXPECT_EQ(after.count(first), 1u) << "the first untouched";
    EXPECT_EQ(writtenOver(before, after), std::vector<PresetSound>{second});
    EXPECT_TRUE(boxes.all().empty());
}

// A library kept as a mirror of another machine's by `rsync -a --delete`, which copies a file only where
// its size or time differs, begun as a copy of it: every token file of one size and one time (made in one
// second). The other machine renames "Soft" to "Aaa", which sorts first and
// renumbers the folders; the mirror copies the names and sounds that changed and the token files named
// after their tokens, and keeps the digits' files as they were. A session on the mirror's "Lead" then writes
// Lead, or a new preset and says so; never Aaa, which took Lead's folder.
TEST(ToolbarPlace, AMirrorKeptByRsyncNeverLetsASessionWriteAnotherPreset) {
    writeStore({{"Mine", false, {{"Pads", {"Lead", "Soft"}}}}});
    const fs::path pads = dataFolder() / "save" / "P0" / "B0";
    // Sounds of two sizes, which the mirror sees as changed wherever they moved.
    test::writeBytes(pads / "I0" / "Parametres", "SUSTAIN_TIME 1.000000e-01\n");
    test::writeBytes(pads / "I1" / "Parametres", "SUSTAIN_TIME 2.000000e-01\nCUTOFF_LOW1 5.000000e-01\n");
    const std::string chunk = chunkOfASessionOn({0, 0, 0});
    const PresetSound lead = presetSoundAt({0, 0, 0}), soft = presetSoundAt({0, 0, 1});
    // Made an hour before the other machine's rename, every token file in one second.
    const auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : fs::recursive_directory_iterator(dataFolder()))
        if (entry.is_regular_file()) fs::last_write_time(entry.path(), anHourAgo);
    const std::string leadsDigits = test::readBytes(pads / "I0" / kElementTokenFile);

    const fs::path otherHome = fs::path(std::getenv("XDG_DATA_HOME")).parent_path() / "other-machine";
    const fs::path other = otherHome / "Corvane" / "Obel V2";
    fs::remove_all(otherHome);
    fs::create_directories(other.parent_path());
    ASSERT_EQ(std::system(("cp -a '" + dataFolder().string() + "' '" + other.parent_path().string() + "/'").c_str()),
              0);
    test::runLibraryProcess(OBEL_LIBRARY_PROCESS, {"rename", "Mine", "Pads", "Soft", "Aaa"},
                            {"XDG_DATA_HOME=" + otherHome.string()});
    ASSERT_EQ(wholeName(other / "save" / "P0" / "B0" / "I0" / "NomInstrument"), "Aaa");
    ASSERT_EQ(std::system(("rsync -a --delete '" + other.string() + "/' '" + dataFolder().string() + "/'").c_str()), 0);
    ASSERT_EQ(wholeName(pads / "I0" / "NomInstrument"), "Aaa");
    ASSERT_EQ(test::readBytes(pads / "I0" / kElementTokenFile), leadsDigits) << "the mirror kept Lead's digits there";
    const PresetSound aaa = presetSoundAt({0, 0, 0});
    ASSERT_EQ(aaa.second, soft.second);

    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    restoreChunk(h, chunk);
    markModified(h);
    const auto before = presetSounds();
    press(h, ObelBar::kSaveTag);
    const auto after = presetSounds();
    EXPECT_EQ(after.count(aaa), 1u) << "Aaa untouched";
    expectSavedOnlyInto(before, after, lead, boxes);
    fs::remove_all(otherHome);
}

// The chunk of a session on the preset at `at` whose sound was changed since it was chosen; the session then
// ends.
std::string chunkOfAnEditedSessionOn(const Position& at) {
    EditorHarness earlier;
    EXPECT_TRUE(earlier.open());
    choose(earlier, ObelBar::kPresetMenuTag, at.bank, at.subBank, at.preset);
    markModified(earlier);
    return chunkOfPlugin(earlier.plugin());
}

// Every file of the library, its folders and their times given anew: a backup put back by `tar`, a copy to a
// new disk.
void restoreTheLibraryWithNewNumbers() {
    const fs::path archive = dataFolder().parent_path().parent_path() / "library.tar";
    const std::string folder = dataFolder().parent_path().string();
    ASSERT_EQ(std::system(("tar -C '" + folder + "' -cf '" + archive.string() + "' 'Obel V2'").c_str()), 0);
    fs::remove_all(dataFolder());
    ASSERT_EQ(std::system(("tar -C '" + folder + "' -xf '" + archive.string() + "'").c_str()), 0);
    fs::remove(archive);
}

// A session edited since it took "Lead A" names it by a token that no element keeps any more, and by what
// the preset held when it took it: where its whole names and that sound fit exactly one preset, its SAVE
// writes that preset in place; where the preset holds another sound now, or two presets fit alike, none is
// written over and the player is told.
TEST(ToolbarPlace, AnEditedSessionWhoseTokenWasLostFindsThePresetThatStillHoldsWhatItTook) {
    const fs::path pads = dataFolder() / "save" / "P0" / "B0";
    const auto forgetEveryToken = [] {
        for (const auto& entry : fs::recursive_directory_iterator(dataFolder()))
            if (isElementIdentityFile(entry.path().filename().string())) fs::remove(entry.path());
    };
    const struct {
        const char* what;
        std::function<void()> change;
        const char* told;  // null: written in place
    } cases[] = {
        {"the library made again from a backup of its names and sounds", forgetEveryToken, nullptr},
        {"a library restored with new numbers, then the preset copied by hand into another sub-bank",
         [&pads] {
             restoreTheLibraryWithNewNumbers();
             ASSERT_EQ(std::system(("cp -a '" + (pads / "I0").string() + "' '" +
                                    (pads.parent_path() / "B1" / "I1").string() + "'")
                                       .c_str()),
                       0);
         },
         nullptr},
        {"the preset's sound saved anew by an earlier version",
         [&] {
             forgetEveryToken();
             test::writeBytes(pads / "I0" / "Parametres", "SUSTAIN_TIME 7.700000e-01\n");
         },
         "one of the two was changed since"},
        {"an unrenamed copy beside it",
         [&] {
             forgetEveryToken();
             ASSERT_EQ(std::system(("cp -a '" + (pads / "I0").string() + "' '" + (pads / "I2").string() + "'").c_str()),
                       0);
         },
         "More than one preset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeStore({{"Mine", false, {{"Pads", {"Lead A", "Soft"}}, {"Zpads", {"Other"}}}},
                    {"Zeta", false, {{"Keys", {"Lead A"}}}}});
        giveEachPresetASound();
        const std::string chunk = chunkOfAnEditedSessionOn({0, 0, 0});
        const PresetSound lead = presetSoundAt({0, 0, 0});
        c.change();
        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        restoreChunk(h, chunk);
        EXPECT_TRUE(modified(h));
        const auto before = presetSounds();
        press(h, ObelBar::kSaveTag);
        const auto after = presetSounds();
        if (c.told == nullptr)
            expectWrittenInPlace(before, after, boxes, std::vector<PresetSound>{lead});
        else
            expectSavedAsNew(before, after, boxes, c.told);
    }
}

// A library kept as a mirror of another machine's by `rsync -a --delete`. Each renaming on the other machine
// that sorts first renumbers the folders, and each mirror run brings that machine's token files, which take
// the place of those this library gave. A session on "Lead" restored between two mirror runs and edited then
// is written into Lead after the second, wherever Lead's folder went; no other preset changes.
TEST(ToolbarPlace, ASessionEditedBetweenTwoRenumberingMirrorsWritesItsPreset) {
    writeStore({{"Mine", false, {{"Pads", {"Lead", "Softly", "Zonal Pad"}}}}});
    const fs::path pads = dataFolder() / "save" / "P0" / "B0";
    // Names and sounds of three sizes each, which the mirror sees as changed wherever they moved.
    test::writeBytes(pads / "I0" / "Parametres", "SUSTAIN_TIME 1.000000e-01\n");
    test::writeBytes(pads / "I1" / "Parametres", "SUSTAIN_TIME 2.000000e-01\nCUTOFF_LOW1 5.000000e-01\n");
    test::writeBytes(pads / "I2" / "Parametres",
                     "SUSTAIN_TIME 3.000000e-01\nCUTOFF_LOW1 5.000000e-01\nCUTOFF_LOW2 5.000000e-01\n");
    const std::string chunk = chunkOfASessionOn({0, 0, 0});
    const std::string leadsSound = presetSoundAt({0, 0, 0}).second;
    // Made an hour before the other machine's renames, every token file in one second.
    const auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : fs::recursive_directory_iterator(dataFolder()))
        if (entry.is_regular_file()) fs::last_write_time(entry.path(), anHourAgo);

    const fs::path otherHome = fs::path(std::getenv("XDG_DATA_HOME")).parent_path() / "other-machine";
    const fs::path other = otherHome / "Corvane" / "Obel V2";
    fs::remove_all(otherHome);
    fs::create_directories(other.parent_path());
    ASSERT_EQ(std::system(("cp -a '" + dataFolder().string() + "' '" + other.parent_path().string() + "/'").c_str()),
              0);
    const auto renameThereAndMirror = [&](const char* from, const char* to) {
        test::runLibraryProcess(OBEL_LIBRARY_PROCESS, {"rename", "Mine", "Pads", from, to},
                                {"XDG_DATA_HOME=" + otherHome.string()});
        ASSERT_EQ(std::system(("rsync -a --delete '" + other.string() + "/' '" + dataFolder().string() + "/'").c_str()),
                  0);
    };
    renameThereAndMirror("Softly", "Aaa");
    ASSERT_EQ(wholeName(pads / "I1" / "NomInstrument"), "Lead");
    std::string edited;
    {
        EditorHarness h;
        ASSERT_TRUE(h.open());
        restoreChunk(h, chunk);
        ASSERT_EQ(shownPlace(h), "Mine/Pads/Lead");
        markModified(h);
        edited = chunkOfPlugin(h.plugin());
    }
    renameThereAndMirror("Zonal Pad", "Aab");
    ASSERT_EQ(wholeName(pads / "I2" / "NomInstrument"), "Lead");
    const PresetSound lead = presetSoundAt({0, 0, 2});
    ASSERT_EQ(lead.second, leadsSound);

    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    restoreChunk(h, edited);
    const auto before = presetSounds();
    press(h, ObelBar::kSaveTag);
    const auto after = presetSounds();
    expectWrittenInPlace(before, after, boxes, std::vector<PresetSound>{lead});
    fs::remove_all(otherHome);
}

// A session of an earlier version proven by its sound is given back to the host as the host gave it while
// nothing changes. Another process renames its preset: the host's next chunk names the preset as it is, and
// a new opening of it writes the preset under its new name.
TEST(ToolbarPlace, AChunkTakenAfterAnotherProcessRenamedThePresetNamesItAsItIs) {
    writeStore({{"Zeta", false, {{"Keys", {"Lead", "Lead Two"}}}}});
    giveEachPresetASound();
    const std::string earlier = earlierVersionChunk(chunkOfASessionOn({0, 0, 1}), "Zeta/Keys/Lead", false);
    std::string later;
    {
        EditorHarness h;
        ASSERT_TRUE(h.open());
        restoreChunk(h, earlier);
        ASSERT_EQ(shownPlace(h), "Zeta/Keys/Lead Two");
        ASSERT_EQ(chunkOfPlugin(h.plugin()), earlier) << "unchanged, the host gets back what it gave";
        inAnotherProcess({"rename", "Zeta", "Keys", "Lead Two", "Zone"});
        later = chunkOfPlugin(h.plugin());
    }
    const PresetSound zone = presetSoundAt({0, 0, 1});
    ASSERT_EQ(zone.first, "Zeta/Keys/Zone");
    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    restoreChunk(h, later);
    EXPECT_EQ(shownPlace(h), "Zeta/Keys/Zone");
    markModified(h);
    const auto before = presetSounds();
    press(h, ObelBar::kSaveTag);
    const auto after = presetSounds();
    expectWrittenInPlace(before, after, boxes, std::vector<PresetSound>{zone});
}

// A MIDI bank select whose preset cannot be read leaves the session on its preset, with its changed sound:
// the host's chunk then names that preset, and a new opening's SAVE writes it in place.
TEST(ToolbarPlace, AFailedMidiLoadLeavesAChunkThatNamesThePresetItWasOn) {
    writeStore({{"Mine", false, {{"Pads", {"Lead A"}}}}, {"Zeta", false, {{"Keys", {"Lead"}}}}});
    giveEachPresetASound();
    fs::remove(dataFolder() / "save" / "P1" / "B0" / "I0" / "Parametres");
    const PresetSound lead = presetSoundAt({0, 0, 0});
    std::string chunk;
    {
        EditorHarness h;
        ASSERT_TRUE(h.open());
        choose(h, ObelBar::kPresetMenuTag, 0, 0, 0);
        markModified(h);
        selectByMidi(h, {1, 0, 0});
        ASSERT_EQ(h.plugin().programs().getLastLoadResult(), 1) << "Zeta/Keys/Lead cannot be read";
        chunk = chunkOfPlugin(h.plugin());
    }
    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    restoreChunk(h, chunk);
    EXPECT_EQ(shownPlace(h), "Mine/Pads/Lead A");
    const auto before = presetSounds();
    press(h, ObelBar::kSaveTag);
    const auto after = presetSounds();
    expectWrittenInPlace(before, after, boxes, std::vector<PresetSound>{lead});
}

// A session of this version on "Lead", edited, restored by the version before it in a library that has one
// bank more than when the chunk was taken, and handed back: that version stores the selection words of the
// restore and keeps the words of their second check, which it does not know. Reopened here, the session is
// still Lead where its path names no other preset; where it names another too (as an earlier version names
// "Lead Two" by its first words), none is written over and the player is told.
TEST(ToolbarPlace, ASessionThePreviousVersionRestoredAndHandedBackKeepsItsPresetWhereNothingElseFits) {
    const struct {
        const char* what;
        std::vector<std::string> presets;
        const char* told;  // null: written in place
    } cases[] = {
        {"its names fit one preset", {"Lead", "Soft"}, nullptr},
        {"its path names Lead Two as well", {"Lead", "Lead Two"}, "nothing proves which one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeStore({{"Zeta", false, {{"Keys", c.presets}}}});
        giveEachPresetASound();
        const std::string chunk = chunkOfAnEditedSessionOn({0, 0, 0});
        const PresetSound lead = presetSoundAt({0, 0, 0});
        importAaaElsewhere();
        // What the previous version's restore left, as the host takes it back: the bank's position counted
        // among two stored banks and "All", the rest as given.
        ProgramRecord record = recordOf(chunk);
        record.FICHIER_MENU = 1.0f / 3.0f;
        ProgramPlace place;
        ASSERT_FALSE(readProgramPlace(record, place)) << "the second check no longer holds";

        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        restoreChunk(h, chunkOfRecord(record));
        const auto before = presetSounds();
        press(h, ObelBar::kSaveTag);
        const auto after = presetSounds();
        if (c.told == nullptr) {
            EXPECT_EQ(shownPlace(h), "Zeta/Keys/Lead");
            expectWrittenInPlace(before, after, boxes, std::vector<PresetSound>{lead});
        } else {
            expectSavedAsNew(before, after, boxes, c.told);
        }
    }
}

// The preset a session holds goes (its folder removed by hand) while presets of its name are still listed
// beside it: the SAVE makes a new preset and says that more than one is named so, or that the one named so is
// not proven to be the session's; never that it is no longer in the library.
TEST(ToolbarPlace, ASavedAsNewSaysNoLongerInTheLibraryOnlyWhereNothingOfItsNameIsListed) {
    const struct {
        std::vector<std::string> presets;
        const char* told;
    } cases[] = {
        {{"Lead", "Lead", "Lead"}, "More than one preset of the preset library is named"},
        {{"Lead", "Lead"}, "is not the one this sound was taken from"},
        {{"Aone", "Lead"}, "is no longer in the preset library"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        writeStore({{"Zeta", false, {{"Keys", c.presets}}}});
        giveEachPresetASound();
        const int last = static_cast<int>(c.presets.size()) - 1;
        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        choose(h, ObelBar::kPresetMenuTag, 0, 0, last);
        markModified(h);
        fs::remove_all(dataFolder() / "save" / "P0" / "B0" / ("I" + std::to_string(last)));
        const auto before = presetSounds();
        press(h, ObelBar::kSaveTag);
        const auto after = presetSounds();
        expectSavedAsNew(before, after, boxes, c.told);
    }
}

// Runs `command` in a shell, as a player would; false when it failed.
bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// A library kept as a mirror of another machine's by a tool that leaves hidden files out (`rsync -a --delete
// --exclude='.*'`, as several sync clients do by default). The other machine renames "Soft" to "Aaa", which
// sorts first: the names and sounds move from folder to folder, and every identity file stays where it was,
// Lead A's in the folder that holds Aaa now. A session on Lead A, restored after the mirror or live in its
// editor across it, then writes Lead A, or a new preset and says so; never Aaa.
TEST(ToolbarPlace, AMirrorThatLeavesHiddenFilesOutNeverLetsASessionWriteThePresetThatTookItsFolder) {
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "a session live in its editor" : "a session restored");
        writeStore({{"Mine", false, {{"Pads", {"Lead A", "Soft"}}}}});
        const fs::path pads = dataFolder() / "save" / "P0" / "B0";
        test::writeBytes(pads / "I0" / "Parametres", "SUSTAIN_TIME 1.000000e-01\n");
        test::writeBytes(pads / "I1" / "Parametres", "SUSTAIN_TIME 2.000000e-01\nCUTOFF_LOW1 5.000000e-01\n");
        const std::string chunk = chunkOfASessionOn({0, 0, 0});
        const PresetSound leadA = presetSoundAt({0, 0, 0});
        const std::string leadsDigits = test::readBytes(pads / "I0" / kElementTokenFile);

        RecordedBoxes boxes;
        std::unique_ptr<EditorHarness> h;
        if (live) {
            h = std::make_unique<EditorHarness>();
            ASSERT_TRUE(h->open());
            choose(*h, ObelBar::kPresetMenuTag, 0, 0, 0);
        }
        const fs::path otherHome = fs::path(std::getenv("XDG_DATA_HOME")).parent_path() / "other-machine";
        const fs::path other = otherHome / "Corvane" / "Obel V2";
        fs::remove_all(otherHome);
        fs::create_directories(other.parent_path());
        ASSERT_TRUE(shell("cp -a '" + dataFolder().string() + "' '" + other.parent_path().string() + "/'"));
        test::runLibraryProcess(OBEL_LIBRARY_PROCESS, {"rename", "Mine", "Pads", "Soft", "Aaa"},
                                {"XDG_DATA_HOME=" + otherHome.string()});
        ASSERT_TRUE(
            shell("rsync -a --delete --exclude='.*' '" + other.string() + "/' '" + dataFolder().string() + "/'"));
        ASSERT_EQ(wholeName(pads / "I0" / "NomInstrument"), "Aaa");
        ASSERT_EQ(test::readBytes(pads / "I0" / kElementTokenFile), leadsDigits) << "Lead A's identity stayed there";
        const PresetSound aaa = presetSoundAt({0, 0, 0});

        if (!live) {
            h = std::make_unique<EditorHarness>();
            ASSERT_TRUE(h->open());
            restoreChunk(*h, chunk);
        }
        markModified(*h);
        const auto before = presetSounds();
        press(*h, ObelBar::kSaveTag);
        const auto after = presetSounds();
        EXPECT_EQ(after.count(aaa), 1u) << "Aaa untouched";
        expectSavedOnlyInto(before, after, leadA, boxes);
        h.reset();
        fs::remove_all(otherHome);
    }
}

// A folder at the sub-bank's next number that holds no preset: made empty, or left holding only the identity
// files of a preset that a mirror leaving hidden files out removed there. "New preset ..." makes the preset
// all the same, and nothing is told.
TEST(ToolbarPlace, AFolderHoldingNoPresetAtTheNextNumberNeverBlocksANewPreset) {
    for (const bool identityFiles : {false, true}) {
        SCOPED_TRACE(identityFiles ? "only identity files" : "empty");
        writeStore({{"Mine", false, {{"Pads", {"Lead", "Soft"}}}}});
        { EditorHarness first; }  // the library gives every element its token
        const fs::path pads = dataFolder() / "save" / "P0" / "B0";
        fs::create_directory(pads / "I2");
        if (identityFiles)
            for (const auto& entry : fs::directory_iterator(pads / "I1"))
                if (isElementIdentityFile(entry.path().filename().string()))
                    fs::copy_file(entry.path(), pads / "I2" / entry.path().filename());
        RecordedBoxes boxes;
        EditorHarness h;
        ASSERT_TRUE(h.open());
        choose(h, ObelBar::kPresetMenuTag, 0, 0, 0);
        const auto before = presetSounds();
        choose(h, ObelBar::kPresetMenuTag, 0, 0, 3);  // New preset ...
        h.idle();
        EXPECT_TRUE(boxes.all().empty()) << (boxes.all().empty() ? "" : boxes.all()[0]);
        EXPECT_EQ(presetSounds().size(), before.size() + 1);
        EXPECT_TRUE(fs::exists(pads / "I2" / "NomInstrument"));
    }
}

// A preset moved by a copy and a delete (to another sub-bank, as between disks), then copied once more as a
// variant, whose identity file the file system gave the number the first copy's original had (ext4 gives a
// freed number to the next file it makes; made directly here: each file named after a number is named after
// its own). The session on the preset never writes the variant.
TEST(ToolbarPlace, APresetsVariantOnANumberGivenAgainIsNeverWrittenAsThePreset) {
    writeStore({{"Mine", false, {{"Keys", {"Tine"}}, {"Pads", {"Lead A", "Soft"}}}}});
    giveEachPresetASound();
    const fs::path save = dataFolder() / "save" / "P0";
    std::string chunk;
    {
        EditorHarness h;
        ASSERT_TRUE(h.open());
        choose(h, ObelBar::kPresetMenuTag, 0, 1, 0);
        markModified(h);
        chunk = chunkOfPlugin(h.plugin());
    }
    ASSERT_TRUE(shell("cp -a '" + (save / "B1" / "I0").string() + "' '" + (save / "B0" / "I1").string() + "'"));
    fs::remove_all(save / "B1" / "I0");
    fs::rename(save / "B1" / "I1", save / "B1" / "I0");
    ASSERT_TRUE(shell("cp -a '" + (save / "B0" / "I1").string() + "' '" + (save / "B0" / "I2").string() + "'"));
    const fs::path variant = save / "B0" / "I2";
    test::writeBytes(variant / "NomInstrument", "Lead A var");
    test::writeBytes(variant / "Parametres", test::readBytes(variant / "Parametres") + "CUTOFF_LOW1 1.000000e-01\n");
    for (const auto& entry : fs::directory_iterator(variant)) {
        const std::string name = entry.path().filename().string();
        const auto dash = name.rfind('-');
        if (name.rfind(kElementTokenNamePrefix, 0) != 0 || dash < 9 + 16) continue;
        struct stat info {};
        ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
        char number[32];
        std::snprintf(number, sizeof number, "%llx", static_cast<unsigned long long>(info.st_ino));
        fs::rename(entry.path(), variant / (name.substr(0, dash + 1) + number));
    }
    const PresetSound variantSound = presetSoundAt({0, 0, 2});
    const PresetSound moved = presetSoundAt({0, 0, 1});

    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    restoreChunk(h, chunk);
    const auto before = presetSounds();
    press(h, ObelBar::kSaveTag);
    const auto after = presetSounds();
    EXPECT_EQ(after.count(variantSound), 1u) << "the variant untouched";
    expectSavedOnlyInto(before, after, moved, boxes);
}

// The identity files a folder holds that `other` does not, copied into it keeping their times, as the copy
// that was under way goes on.
void copyTheRestOfTheIdentityFiles(const fs::path& from, const fs::path& to) {
    for (const auto& entry : fs::directory_iterator(from)) {
        const std::string name = entry.path().filename().string();
        if (isElementIdentityFile(name) && !fs::exists(to / name)) {
            ASSERT_TRUE(shell("cp -a '" + entry.path().string() + "' '" + (to / name).string() + "'"));
        }
    }
}

// A copy of a preset under way (a file manager copying a bank while a host reads the library; rsync copies
// ".element" first): its folder holds the preset's files and ".element", not yet the rest of its identity
// files, when another instance reads the library. The copy goes on. The original keeps its identity: its
// session, with a sound changed since, writes it in place.
TEST(ToolbarPlace, AReadingBetweenTheCopyOfItsDigitsAndItsOtherIdentityFilesLeavesTheOriginalItsIdentity) {
    writeStore({{"Mine", false, {{"Pads", {"Lead", "Soft"}}}}});
    giveEachPresetASound();
    const fs::path pads = dataFolder() / "save" / "P0" / "B0";
    std::string chunk;
    {
        EditorHarness h;
        ASSERT_TRUE(h.open());
        choose(h, ObelBar::kPresetMenuTag, 0, 0, 0);
        markModified(h);
        chunk = chunkOfPlugin(h.plugin());
    }
    fs::create_directory(pads / "I2");
    for (const char* file : {kElementTokenFile, "NomInstrument", "Parametres"})
        ASSERT_TRUE(shell("cp -a '" + (pads / "I0" / file).string() + "' '" + (pads / "I2" / file).string() + "'"));
    { EditorHarness reading; }
    copyTheRestOfTheIdentityFiles(pads / "I0", pads / "I2");
    const PresetSound lead = presetSoundAt({0, 0, 0});

    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    restoreChunk(h, chunk);
    const auto before = presetSounds();
    press(h, ObelBar::kSaveTag);
    const auto after = presetSounds();
    expectWrittenInPlace(before, after, boxes, std::vector<PresetSound>{lead});
    EXPECT_EQ(after.count(presetSoundAt({0, 0, 2})), 1u) << "the copy untouched";
}

// A library restored from a backup (`tar`: every file a new one, with new numbers and times), read once,
// then a preset copied by hand beside it. The original's session, with a sound changed since, writes the
// original in place.
TEST(ToolbarPlace, AfterARestoreThatRenumberedEveryFileACopyByHandLeavesTheOriginalItsSession) {
    writeStore({{"Mine", false, {{"Pads", {"Lead", "Soft"}}}}});
    giveEachPresetASound();
    const fs::path pads = dataFolder() / "save" / "P0" / "B0";
    std::string chunk;
    {
        EditorHarness h;
        ASSERT_TRUE(h.open());
        choose(h, ObelBar::kPresetMenuTag, 0, 0, 0);
        markModified(h);
        chunk = chunkOfPlugin(h.plugin());
    }
    const fs::path backup = dataFolder().parent_path().parent_path() / "backup.tar";
    const std::string parent = dataFolder().parent_path().string();
    ASSERT_TRUE(shell("tar -C '" + parent + "' -cf '" + backup.string() + "' 'Obel V2'"));
    fs::remove_all(dataFolder());
    ASSERT_TRUE(shell("tar -C '" + parent + "' -xf '" + backup.string() + "'"));
    fs::remove(backup);
    { EditorHarness reading; }
    ASSERT_TRUE(shell("cp -a '" + (pads / "I0").string() + "' '" + (pads / "I2").string() + "'"));
    test::writeBytes(pads / "I2" / "Parametres",
                     test::readBytes(pads / "I2" / "Parametres") + "CUTOFF_LOW1 1.000000e-01\n");
    const PresetSound lead = presetSoundAt({0, 0, 0});

    RecordedBoxes boxes;
    EditorHarness h;
    ASSERT_TRUE(h.open());
    restoreChunk(h, chunk);
    const auto before = presetSounds();
    press(h, ObelBar::kSaveTag);
    const auto after = presetSounds();
    expectWrittenInPlace(before, after, boxes, std::vector<PresetSound>{lead});
}

}  // namespace
}  // namespace obel
