// The toolbar's preset menus: the bank, sub-bank and preset trees, the save-as tree, and what an
// entry chosen in them does.
#include "gui/editor/ObelBar.h"

#include "gui/editor/ObelInterface.h"
#include "gui/widgets/BitmapCache.h"
#include "platform/gui/CutText.h"
#include "platform/gui/OptionMenu.h"
#include "presets/NameWords.h"

#include <functional>
#include <memory>

namespace obel {

namespace {

using gui::OptionMenu;

// Builds one menu of the trees: its choices reach the listener under the given tag, it draws with
// the two cached bitmaps, and the caller owns it until it is handed to a parent menu or released
// to the toolbar.
std::unique_ptr<OptionMenu> makeMenu(gui::ControlListener* listener, int tag, gui::Rect size, int bitmap,
                                     int openBitmap, const char* tooltip) {
    auto menu = std::make_unique<OptionMenu>(size, listener, tag);
    menu->setLook(getBitmap(bitmap), getBitmap(openBitmap), false);
    menu->setTooltip(tooltip);
    return menu;
}

// A name as a menu shows it: whole up to `longest` characters; a longer one shows its first
// longest - 1 and an ellipsis, so that no entry names an element that no one has. A line end shows
// as a blank.
std::string shownName(const std::string& name, std::size_t longest) {
    return gui::cutToCharacters(oneLineText(name), longest);
}

// The entries of the trees show at most 31 characters of a name.
std::string entryTitle(const std::string& name) { return shownName(name, ObelBar::kNameSize - 1); }

// A delete line names the element whole, unless it is so long that the menu would leave the screen.
std::string deleteLine(const char* what, const std::string& name) {
    // With the 100-character limit, a bank named Pads gives the line `Delete bank "Pads"`, quotes
    // included.
    constexpr std::size_t kLongestDeleteName = 100;
    return std::string(what) + " \"" + shownName(name, kLongestDeleteName) + "\"";
}

// Gives nullptr for any index outside the list, -1 included, so a lookup with no current bank, or
// with a number from an older tree, yields no menu.
template <typename T>
T* at(const std::vector<T*>& list, int index) {
    return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(index)] : nullptr;
}

}  // namespace

// The shown menus are detached before their owners go, since the owners' trees hold them;
// afterwards every pointer and table is emptied so that no lookup reaches a menu of the removed
// trees.
void ObelBar::removePresetMenus() {
    // The shown sub-bank and preset menus belong to the bank menu's tree: only detached here.
    for (OptionMenu* shown : {shownPresetMenu, shownSubBankMenu})
        if (shown != nullptr) removeView(shown, false);
    for (OptionMenu* owner : {bankMenu, saveAsMenu})
        if (owner != nullptr) removeView(owner, true);
    shownPresetMenu = shownSubBankMenu = bankMenu = saveAsMenu = nullptr;
    subBankMenus.clear();
    presetMenus.clear();
    saveAsSubBankMenus.clear();
    saveAsPresetMenus.clear();
    subBankCounts.clear();
    presetCounts.clear();
    // Clearing the delete places means a delete line can act only on what the next rebuild
    // records.
    deleteBankPlace = deleteSubBankPlace = deletePresetPlace = {};
}

void ObelBar::rebuildPresetMenus() {
    // Created before anything else and kept to the end of the rebuild, so every count and name
    // below is read while this reading of the instrument is open.
    const ObelInterface::PresetTreeReading reading(*instrument);
    removePresetMenus();
    auto bankTree = makeMenu(this, kBankMenuTag, gui::Rect{99, 3, 106, 20}, 132, 133, "Current Bank");
    auto saveAsTree = makeMenu(this, kSaveAsTag, gui::Rect{45, 1, 76, 23}, 130, 131, "Save As ...");

    bankCount = instrument->getBankCount();
    factoryCount = 0;
    while (factoryCount < bankCount && !instrument->isUserBank(factoryCount)) ++factoryCount;
    userCount = bankCount > factoryCount ? bankCount - factoryCount - 1 : 0;
    subBankMenus.assign(static_cast<std::size_t>(bankCount), nullptr);
    presetMenus.assign(static_cast<std::size_t>(bankCount), {});
    subBankCounts.assign(static_cast<std::size_t>(bankCount), 0);
    presetCounts.assign(static_cast<std::size_t>(bankCount), {});
    saveAsSubBankMenus.assign(static_cast<std::size_t>(userCount), nullptr);
    saveAsPresetMenus.assign(static_cast<std::size_t>(userCount), {});

    const int currentBank = instrument->getCurrentBank();
    const int currentSubBank = instrument->getCurrentSubBank();
    // While no preset is current the fields are empty: no menu checks the stored position, and
    // nothing is offered for deletion (the current preset is -1).
    const bool hasCurrent = instrument->hasCurrentPreset();
    const int currentPreset = hasCurrent ? instrument->getCurrentPreset() : -1;
    int currentBankEntry = -1;
    bool firstUserBank = true;

    for (int b = 0; b < bankCount; ++b) {
        const bool user = instrument->isUserBank(b);
        const int userIndex = b - factoryCount;
        const bool savable = user && userIndex >= 0 && userIndex < userCount;
        auto subBankMenu = makeMenu(this, kSubBankMenuTag, gui::Rect{229, 3, 236, 20}, 135, 136, "Current Sub-bank");
        std::unique_ptr<OptionMenu> saveAsSubBankMenu;
        if (savable)
            saveAsSubBankMenu =
                makeMenu(this, kSaveAsSubBankTag, gui::Rect{229, 3, 236, 20}, 135, 135, "Save sub-bank");
        const int subBanks = instrument->getSubBankCount(b);
        subBankCounts[static_cast<std::size_t>(b)] = subBanks;
        // std::max keeps a negative sub-bank count from turning into a huge size.
        presetMenus[static_cast<std::size_t>(b)].assign(static_cast<std::size_t>(std::max(subBanks, 0)), nullptr);
        presetCounts[static_cast<std::size_t>(b)].assign(static_cast<std::size_t>(std::max(subBanks, 0)), 0);
        if (savable)
            saveAsPresetMenus[static_cast<std::size_t>(userIndex)].assign(
                static_cast<std::size_t>(std::max(subBanks, 0)), nullptr);

        for (int s = 0; s < subBanks; ++s) {
            auto presetMenu = makeMenu(this, kPresetMenuTag, gui::Rect{359, 3, 366, 20}, 137, 138, "Current Preset");
            std::unique_ptr<OptionMenu> saveAsPresetMenu;
            if (savable)
                saveAsPresetMenu =
                    makeMenu(this, kSaveAsPresetTag, gui::Rect{359, 3, 366, 20}, 137, 137, "Save preset");
            const int presets = instrument->getPresetCount(b, s);
            presetCounts[static_cast<std::size_t>(b)][static_cast<std::size_t>(s)] = presets;
            for (int j = 0; j < presets; ++j) {
                const std::string name = entryTitle(instrument->getWholePresetName(j, b, s));
                presetMenu->addEntry(name);
                if (saveAsPresetMenu) saveAsPresetMenu->addEntry(name);
            }
            // In a user bank's preset menu, separators take entry numbers too: with P presets the
            // separator is P, "New preset ..." is P + 1, the second separator P + 2 and the delete
            // line P + 3, which is what menuChosen matches.
            if (user) {
                presetMenu->addSeparator();
                presetMenu->addEntry("New preset ...");
                // A delete line appears only in the current sub-bank, while a preset is current
                // and the sub-bank holds more than one, so the last preset of a sub-bank is never
                // offered for deletion.
                if (b == currentBank && s == currentSubBank && presets > 1 && currentPreset >= 0) {
                    presetMenu->addSeparator();
                    deletePresetPlace = instrument->namedPlace(b, s, currentPreset);
                    presetMenu->addEntry(deleteLine("Delete preset", deletePresetPlace.presetName));
                }
            }
            if (saveAsPresetMenu) {
                // The blank entry sits at index P, so storing there, like picking "New preset
                // ...", stores into a new preset after the last.
                saveAsPresetMenu->addEntry("");
                saveAsPresetMenu->addEntry("New preset ...");
            }
            if (b == currentBank && s == currentSubBank) presetMenu->setChecked(currentPreset, true);
            // The raw pointer is taken before the menu is moved into its parent, which owns it
            // from then on and leaves presetMenu empty.
            presetMenus[static_cast<std::size_t>(b)][static_cast<std::size_t>(s)] = presetMenu.get();
            const std::string name = entryTitle(instrument->getWholeSubBankName(s, b));
            subBankMenu->addEntry(std::move(presetMenu), name);
            if (saveAsPresetMenu) {
                saveAsPresetMenus[static_cast<std::size_t>(userIndex)][static_cast<std::size_t>(s)] =
                    saveAsPresetMenu.get();
                saveAsSubBankMenu->addEntry(std::move(saveAsPresetMenu), name);
            }
        }
        if (user) {
            subBankMenu->addSeparator();
            subBankMenu->addEntry("New subbank ...");
            // Deleting a sub-bank is offered only in the current bank, when it has more than one
            // sub-bank and a preset is current; the line is entry K + 3.
            if (b == currentBank && subBanks > 1 && hasCurrent) {
                subBankMenu->addSeparator();
                deleteSubBankPlace = instrument->namedPlace(b, currentSubBank);
                subBankMenu->addEntry(deleteLine("Delete sub bank", deleteSubBankPlace.subBankName));
            }
            // Bank-tree entry numbers are not bank numbers: a separator goes before the first user
            // bank and another before the last bank, so the entries chosen later are found through
            // the numbers addEntry returned.
            if (firstUserBank) bankTree->addSeparator();
            firstUserBank = false;
        }
        if (saveAsSubBankMenu) {
            saveAsSubBankMenu->addEntry("");
            saveAsSubBankMenu->addEntry("New subbank ...");
        }
        if (b == bankCount - 1) bankTree->addSeparator();
        if (hasCurrent && b == currentBank) subBankMenu->setChecked(currentSubBank, true);
        subBankMenus[static_cast<std::size_t>(b)] = subBankMenu.get();
        const std::string name = entryTitle(instrument->getWholeBankName(b));
        const int entry = bankTree->addEntry(std::move(subBankMenu), name);
        if (hasCurrent && b == currentBank) currentBankEntry = entry;
        if (saveAsSubBankMenu) {
            saveAsSubBankMenus[static_cast<std::size_t>(userIndex)] = saveAsSubBankMenu.get();
            saveAsTree->addEntry(std::move(saveAsSubBankMenu), name);
        }
    }
    bankTree->addSeparator();
    newBankEntry = bankTree->addEntry("New bank ...");
    deleteBankEntry = -1;
    // Deleting a bank is offered only while the current bank is a user bank and there are at least
    // two savable user banks.
    if (hasCurrent && instrument->isUserBank(currentBank) && userCount >= 2) {
        bankTree->addSeparator();
        deleteBankPlace = instrument->namedPlace(currentBank);
        deleteBankEntry = bankTree->addEntry(deleteLine("Delete bank", deleteBankPlace.bankName));
    }
    saveAsTree->addSeparator();
    saveAsTree->addEntry("New bank ...");
    bankTree->setChecked(currentBankEntry, true);

    // Ownership passes to the view tree here; the tables keep only borrowed pointers.
    saveAsMenu = saveAsTree.release();
    bankMenu = bankTree.release();
    addView(saveAsMenu);
    addView(bankMenu);
    // The current bank's sub-bank menu and its current sub-bank's preset menu are also added as
    // views of the toolbar while their owner is the bank tree, which is why removePresetMenus only
    // detaches them.
    shownSubBankMenu = at(subBankMenus, currentBank);
    if (shownSubBankMenu != nullptr) addView(shownSubBankMenu);
    if (currentBank >= 0 && currentBank < bankCount)
        shownPresetMenu = at(presetMenus[static_cast<std::size_t>(currentBank)], currentSubBank);
    if (shownPresetMenu != nullptr) addView(shownPresetMenu);
}

OptionMenu* ObelBar::getSubBankMenu(int bank) const { return at(subBankMenus, bank); }

OptionMenu* ObelBar::getPresetMenu(int bank, int subBank) const {
    return bank >= 0 && bank < static_cast<int>(presetMenus.size())
               ? at(presetMenus[static_cast<std::size_t>(bank)], subBank)
               : nullptr;
}

// A factory bank gives a negative user index and so no save-as menu.
OptionMenu* ObelBar::getSaveAsSubBankMenu(int bank) const { return at(saveAsSubBankMenus, bank - factoryCount); }

OptionMenu* ObelBar::getSaveAsPresetMenu(int bank, int subBank) const {
    const int userIndex = bank - factoryCount;
    return userIndex >= 0 && userIndex < static_cast<int>(saveAsPresetMenus.size())
               ? at(saveAsPresetMenus[static_cast<std::size_t>(userIndex)], subBank)
               : nullptr;
}

// Names are refreshed at once rather than at the next idle, so a caller sees the outcome of its
// choice right away.
void ObelBar::chooseMenuEntry(OptionMenu* holder, int index) {
    menuChosen(holder, index);
    refreshNames();
}

void ObelBar::menuChosen(OptionMenu* holder, int index) {
    if (holder == nullptr || index < 0) return;
    bool refresh = true;
    // A failed save keeps the modified mark, which a full refresh would take away.
    const auto saveOrKeepMark = [this, &refresh](const std::function<int()>& operation) {
        if (!save(operation)) {
            refresh = false;
            menusStale = true;
        }
    };
    if (holder == bankMenu) {
        if (index == newBankEntry)
            saveOrKeepMark([this] { return instrument->saveAsNewBank(); });
        else if (index == deleteBankEntry)
            deleteNamed(deleteBankPlace);
    } else if (holder == saveAsMenu) {
        // In the save-as tree the user-bank entries take 0 to userCount - 1 and the separator
        // userCount, so userCount + 1 is "New bank ...": it stores into bank number bankCount, one
        // past the last, at sub-bank 0, preset 0.
        if (index == userCount + 1) saveOrKeepMark([this] { return instrument->storeIntoSlot(bankCount, 0, 0); });
    } else {
        // Every other menu is looked up bank by bank: the bank's sub-bank menu, then its save-as
        // sub-bank menu, then each of its preset and save-as preset menus, until the one that
        // reported the choice is found.
        for (int b = 0; b < bankCount; ++b) {
            const int subBanks = subBankCounts[static_cast<std::size_t>(b)];
            if (holder == subBankMenus[static_cast<std::size_t>(b)]) {
                // With K sub-banks, K + 1 is "New subbank ..." and K + 3 the delete line; entries
                // below K open submenus and do nothing here.
                if (index == subBanks + 1)
                    saveOrKeepMark([this, b] { return instrument->saveAsNewSubBank(b); });
                else if (index == subBanks + 3)
                    deleteNamed(deleteSubBankPlace);
                break;
            }
            if (holder == getSaveAsSubBankMenu(b)) {
                // The empty entry and "New subbank ..." both store into a new sub-bank.
                if (index == subBanks || index == subBanks + 1)
                    saveOrKeepMark([this, b, subBanks] { return instrument->storeIntoSlot(b, subBanks, 0); });
                break;
            }
            bool found = false;
            for (int s = 0; s < subBanks && !found; ++s) {
                const int presets = presetCounts[static_cast<std::size_t>(b)][static_cast<std::size_t>(s)];
                if (holder == getPresetMenu(b, s)) {
                    found = true;
                    if (index < presets) {
                        // Picking the preset that is already current neither selects it again nor
                        // refreshes, so its modified mark stays.
                        if (b == instrument->getCurrentBank() && s == instrument->getCurrentSubBank() &&
                            index == instrument->getCurrentPreset() && instrument->hasCurrentPreset())
                            refresh = false;
                        else
                            instrument->selectProgram(b, s, index);
                    } else if (index == presets + 1) {
                        saveOrKeepMark([this, b, s] { return instrument->saveAsNewPreset(b, s); });
                    } else if (index == presets + 3) {
                        deleteNamed(deletePresetPlace);
                    }
                } else if (holder == getSaveAsPresetMenu(b, s)) {
                    found = true;
                    // With 4 presets, index 5 ("New preset ...") and index 4 (the blank) both
                    // store into slot 4, a new preset; indices 0 to 3 overwrite that preset.
                    const int slot = index == presets + 1 ? presets : index;
                    saveOrKeepMark([this, b, s, slot] { return instrument->storeIntoSlot(b, s, slot); });
                }
            }
            if (found) break;
        }
    }
    // The flag is atomic; the names are shown again and the menus rebuilt at the next idle.
    if (refresh) refreshAll = true;
}

}  // namespace obel
