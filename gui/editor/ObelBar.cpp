// The toolbar: its views, the name fields and their rule, the flags served at idle, the MIDI lamp,
// the switches and the pages.
#include "gui/editor/ObelBar.h"

#include "gui/editor/ObelInterface.h"
#include "gui/editor/ObelvEdit.h"
#include "gui/widgets/BitmapCache.h"
#include "gui/widgets/WidgetSupport.h"
#include "platform/gui/OptionMenu.h"
#include "platform/gui/TextEdit.h"
#include "platform/gui/ToolbarViews.h"
#include "presets/CCPFileIO.h"
#include "presets/LibraryNotices.h"
#include "presets/PackedPresetId.h"
#include "presets/PathSettings.h"
#include "presets/PresetDatabase.h"
#include "presets/UserMessages.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace obel {

namespace {

constexpr gui::Colour kGreen{0, 255, 0, 255};
constexpr gui::Colour kDarkGreen{0, 125, 0, 255};

gui::Rect rect(int left, int top, int right, int bottom) { return gui::Rect{left, top, right, bottom}; }

bool isNameCharacter(char c) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    return letter || digit || std::strchr("&()+-._", c) != nullptr;
}

// The player's words for a character a name may not hold: a blank, a control character, or the
// character itself in quotes (all its bytes: a box shows those that are not UTF-8 as U+FFFD).
std::string characterWords(const std::string& character) {
    if (character == " ") return "a blank";
    if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x20) return "a control character";
    return "\"" + character + "\"";
}

}  // namespace

std::string ObelBar::nameRefusal(const std::string& name) {
    if (name.empty()) return "it is empty";
    // Each character outside the set once, in the order typed; a character is its lead byte and the
    // bytes that continue it.
    std::vector<std::string> outside;
    for (std::size_t at = 0; at < name.size();) {
        std::size_t end = at + 1;
        while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) ++end;
        const std::string character = name.substr(at, end - at);
        if ((end - at > 1 || !isNameCharacter(name[at])) &&
            std::find(outside.begin(), outside.end(), characterWords(character)) == outside.end())
            outside.push_back(characterWords(character));
        at = end;
    }
    if (!outside.empty()) {
        std::string words = "it holds " + outside[0];
        for (std::size_t i = 1; i < outside.size(); ++i)
            words += (i + 1 == outside.size() ? " and " : ", ") + outside[i];
        return words;
    }
    if (name.size() >= static_cast<std::size_t>(kNameSize))
        return "it is " + std::to_string(name.size()) + " characters long";
    // "." and ".." would name a folder of the library, not a new one.
    if (name == "." || name == "..") return "\"" + name + "\" names a folder of its own";
    return {};
}

bool ObelBar::isAcceptableName(const std::string& name) { return nameRefusal(name).empty(); }

ObelBar::ObelBar(const gui::Rect& size, const gui::Bitmap* background, ObelInterface* instrument, ObelGuiInterface* gui)
    : gui::ViewContainer(size, background), instrument(instrument), gui(gui), learnMenuSupport(this) {
    // Whatever changed the sound before this editor opened (a restore of a changed sound, the host).
    presetModifiedFlag = instrument->isPresetModified();
    createViews();
    instrument->addPresetTreeListener(this);
    gui->setPresetModifListener(this);
}

ObelBar::~ObelBar() {
    *alive = false;
    endDialogs();
    instrument->removePresetTreeListener(this);
    if (gui->getPresetModifListener() == this) gui->setPresetModifListener(nullptr);
    for (int id : {kPolyphonyTag, kPolyphonyLampTag, kDelayTag, kChorusTag, kSoundMapTag})
        gui->removeReceptor(id, this);
    closeSoundMapWindow();
    learnMenuSupport.removeViews();
    removePresetMenus();
}

template <typename T>
T* ObelBar::add(T* view, const char* tooltip) {
    view->setTooltip(tooltip);
    addView(view);
    return view;
}

void ObelBar::createViews() {
    add(new gui::KickButton(rect(7, 1, 38, 23), this, kSaveTag, 22, getBitmap(129)), "Save");
    bankField =
        add(new gui::TextEdit(rect(107, 3, 206, 20), this, kBankNameTag, "Bank", getBitmap(134)), "Current Bank");
    subBankField = add(new gui::TextEdit(rect(237, 3, 336, 20), this, kSubBankNameTag, "SubBank", getBitmap(134)),
                       "Current Sub-bank");
    presetField =
        add(new gui::TextEdit(rect(367, 3, 466, 20), this, kPresetNameTag, "Preset", getBitmap(134)), "Current Preset");
    for (gui::TextEdit* field : {bankField, subBankField, presetField}) {
        field->setFont(gui::FontKind::Small);
        field->setFontColour(kGreen);
    }
    previousButton =
        add(new gui::KickButton(rect(475, 3, 490, 12), this, kPreviousTag, 9, getBitmap(147)), "Preceding preset");
    nextButton = add(new gui::KickButton(rect(475, 12, 490, 19), this, kNextTag, 7, getBitmap(146)), "Next preset");
    midiLamp = add(new gui::MovieBitmap(rect(612, 7, 622, 17), 2, 10, getBitmap(148)), "MIDI input activity");
    midiLamp->setTag(kMidiLampTag);
    polyphonyLamp = add(new gui::MovieBitmap(rect(632, 6, 656, 17), 2, 11, getBitmap(149)), "Polyphony Multiplier led");
    polyphonyLamp->setTag(kPolyphonyLampTag);
    polyphonyMenu = new gui::OptionMenu(rect(666, 3, 686, 19), this, kPolyphonyTag);
    for (const char* entry : {"x1", "x2", "x3", "x4"}) polyphonyMenu->addEntry(entry);
    polyphonyMenu->setLook(getBitmap(134), getBitmap(134), true);
    polyphonyMenu->setFont(gui::FontKind::Small);
    polyphonyMenu->setFontColour(kGreen);
    add(polyphonyMenu, "Polyphony Multiplier");
    add(new gui::KickButton(rect(919, 1, 956, 23), this, kEntireSynthTag, 22, getBitmap(142)), "Display Entire Synth");
    add(new gui::KickButton(rect(963, 1, 1000, 23), this, kKeyboardOnlyTag, 22, getBitmap(143)),
        "Display Keyboard Only");
    delaySwitch = add(new gui::OnOffButton(rect(713, 1, 750, 23), this, kDelayTag, getBitmap(144)), "Delay On/Off");
    chorusSwitch = add(new gui::OnOffButton(rect(757, 1, 794, 23), this, kChorusTag, getBitmap(145)), "Chorus On/Off");
    soundMapButton = add(new gui::OnOffButton(rect(813, 1, 850, 23), this, kSoundMapTag, getBitmap(150)),
                         "Open/Close Sound-Map window");

    for (int id : {kPolyphonyTag, kPolyphonyLampTag}) {
        parameterChanged(id, instrument->getParameter(id));
        gui->addReceptor(id, this);
    }
    delaySwitch->setValue(instrument->getParameter(kDelayTag) > 0.5f ? 1.0f : 0.0f);
    chorusSwitch->setValue(instrument->getParameter(kChorusTag) > 0.5f ? 1.0f : 0.0f);
    for (int id : {kDelayTag, kChorusTag, kSoundMapTag}) gui->addReceptor(id, this);

    learnMenuSupport.createViews(rect(902, 0, 914, 24), rect(868, 0, 902, 24), this, this,
                                 instrument->getControlMapHandler());
    learnMenuSupport.updateLearnButton(instrument->getControlMapHandler());
    // What the library had to say while no editor was there to say it (at an instance's creation, say).
    if (hasLibraryNotices())
        for (const auto& notice : takeLibraryNotices()) tellLater(notice.title, notice.message);

    add(new gui::KickButton(rect(508, 1, 537, 23), this, kImportTag, 22, getBitmap(139)), "Import Bank");
    auto* exportMenu = new gui::OptionMenu(rect(543, 1, 572, 23), this, kExportTag);
    for (const char* entry : {"Bank", "Subbank", "Preset"}) exportMenu->addEntry(entry);
    exportMenu->setLook(getBitmap(140), getBitmap(141), false);
    add(exportMenu, "Export Bank/Sub-bank/Preset");

    rebuildPresetMenus();
    refreshNames();
}

void ObelBar::attached(gui::ViewContainer* newParent) {
    gui::ViewContainer::attached(newParent);
    // Kept views in a new window: the fields and menus draw and pop up there.
    setDirty(true);
}

gui::Control* ObelBar::findControl(int tag) const {
    for (gui::View* child : children)
        if (auto* control = dynamic_cast<gui::Control*>(child); control != nullptr && control->getTag() == tag)
            return control;
    return nullptr;
}

void ObelBar::requestFullRefresh() {
    // The modified mark is read from the instance with the next refresh of the names: a load cleared
    // it, a restore brought the chunk's, a morph set it.
    refreshAll = true;
}

void ObelBar::idle() {
    const bool activity = instrument->takeMidiActivity();
    const int64_t now = getMilliseconds();
    if (activity && !lampLit) {
        lampLit = true;
        lampOffTime = now + kLampHoldMs;
        midiLamp->setValue(1.0f);
        midiLamp->setDirty();
    } else if (!activity && lampLit && now > lampOffTime) {
        lampLit = false;
        midiLamp->setValue(0.0f);
        midiLamp->setDirty();
    }

    learnMenuSupport.updateLearnButton(instrument->getControlMapHandler());
    // What the library had to say while no editor was there to say it (at an instance's creation, say).
    if (hasLibraryNotices())
        for (const auto& notice : takeLibraryNotices()) tellLater(notice.title, notice.message);

    const bool all = refreshAll.exchange(false);
    const bool stale = menusStale.exchange(false);
    if (all) {
        presetModifiedFlag = instrument->isPresetModified();
        rebuildPresetMenus();
        refreshNames();
    } else if (stale) {
        rebuildPresetMenus();
        // The tree changed, here or in another process, and the current preset with it: gone, the
        // Sound MAP shows none. One that stays keeps the entry shown; one renamed (the instance holds
        // it wherever it goes) shows its new names, and the map its entry only where that still names it.
        if (instrument->getCurrentMapPresetId() == kNoPresetId) setPendingPreset(kNoPresetId);
        std::string saved[3];
        instrument->getWholeSavedNames(saved[0], saved[1], saved[2]);
        if (saved[0] != bankName || saved[1] != subBankName || saved[2] != presetName) namesStale = true;
    }
    if (namesStale) refreshNames();
    showPendingPreset();
}

void ObelBar::refreshNames() {
    namesStale = false;
    instrument->getWholeSavedNames(bankName, subBankName, presetName);
    bankField->setText(bankName);
    subBankField->setText(subBankName);
    // The mark is shown, never edited: an edit of the name starts from the name alone.
    presetField->setText(presetName);
    presetField->setMark(presetModifiedFlag ? "* " : "");
    for (gui::View* view : {static_cast<gui::View*>(bankField), static_cast<gui::View*>(subBankField),
                            static_cast<gui::View*>(presetField)})
        view->setDirty();
    ++refreshCount;
    setPendingPreset(instrument->getCurrentMapPresetId());
    previousButton->setDirty();
    nextButton->setDirty();
}

// Both arrive while the plug-in holds its engine token (a parameter's notification) or other locks
// of its own: the names, read under the UI-operation lock, are shown again at the next idle, before
// that idle draws the frame (platform/LockOrder.h).
void ObelBar::presetModified() {
    if (!presetModifiedFlag) {
        presetModifiedFlag = true;
        namesStale = true;
    }
}

void ObelBar::presetModificationCleared() {
    if (presetModifiedFlag) {
        presetModifiedFlag = false;
        namesStale = true;
    }
}

void ObelBar::closeLearnWindow() { instrument->closeMidiLearnWindow(); }

void ObelBar::parameterChanged(int id, float value) {
    switch (id) {
        case kChorusTag:
        case kDelayTag: {
            gui::OnOffButton* target = id == kChorusTag ? chorusSwitch : delaySwitch;
            target->setValue(value > 0.5f ? 1.0f : 0.0f);
            target->setDirty();
            break;
        }
        case kPolyphonyLampTag: {
            const bool single = value > 0.5f;
            polyphonyLamp->setValue(single ? 0.0f : 1.0f);
            polyphonyLamp->setDirty();
            polyphonyMenu->setMouseEnabled(!single);
            polyphonyMenu->setFontColour(single ? kDarkGreen : kGreen);
            break;
        }
        case kPolyphonyTag: polyphonyMenu->setCurrent(std::clamp(static_cast<int>(value), 0, 3)); break;
        case kSoundMapTag: toggleSoundMapWindow(instrument->getPlugin()->soundMapSupport()); break;
        default: break;
    }
}

void ObelBar::valueChanged(gui::Control* control) {
    const int tag = control->getTag();
    const float value = control->getValue();
    const bool userBank = instrument->isUserBank(instrument->getCurrentBank());
    switch (tag) {
        case kChorusTag:
        case kDelayTag:
        case kPolyphonyTag:
        case kSoundMapTag: instrument->setParameter(tag, value); break;
        case kSaveTag:
            if (value > 0.5f) saveCurrent();
            break;
        case kBankNameTag:
        case kSubBankNameTag:
        case kPresetNameTag:
            if (userBank) nameEdited(tag, static_cast<gui::TextEdit*>(control)->getText());
            break;
        case kEntireSynthTag:
        case kKeyboardOnlyTag:
            if (value < 0.5f) gui->showPage(tag == kEntireSynthTag ? 0 : 1);
            break;
        case kPreviousTag:
        case kNextTag:
            if (value > 0.5f) {
                if (tag == kPreviousTag)
                    instrument->selectPreviousPreset();
                else
                    instrument->selectNextPreset();
                refreshAll = true;
            }
            break;
        case kImportTag:
            if (value > 0.5f) importBank();
            break;
        case kExportTag: {
            int index = -1;
            if (static_cast<gui::OptionMenu*>(control)->getLastResult(index) != nullptr) exportCurrent(index);
            break;
        }
        case kBankMenuTag:
        case kSubBankMenuTag:
        case kPresetMenuTag:
        case kSaveAsTag:
        case kSaveAsSubBankTag:
        case kSaveAsPresetTag: {
            int index = -1;
            if (gui::OptionMenu* holder = static_cast<gui::OptionMenu*>(control)->getLastResult(index))
                menuChosen(holder, index);
            break;
        }
        default: learnMenuSupport.valueChanged(control, instrument->getControlMapHandler()); break;
    }
    // Also after a refused edit: the fields show the stored names again.
    refreshNames();
}

void ObelBar::nameEdited(int tag, const std::string& text) {
    // An edit ended as it began (Return, or a click elsewhere) names nothing anew and says nothing.
    const std::string& shown = tag == kBankNameTag ? bankName : tag == kSubBankNameTag ? subBankName : presetName;
    if (text == shown) return;
    const char* level = tag == kBankNameTag ? "bank" : tag == kSubBankNameTag ? "sub-bank" : "preset";
    if (const std::string why = nameRefusal(text); !why.empty()) {
        tellLater(kNameRefusedTitle, typedNameRefusedMessage(level, text, why));
        return;
    }
    const int bank = instrument->getCurrentBank();
    const int subBank = instrument->getCurrentSubBank();
    const char* name = text.c_str();
    const bool taken = tag == kBankNameTag      ? instrument->hasBankNamed(name)
                       : tag == kSubBankNameTag ? instrument->hasSubBankNamed(name, bank)
                                                : instrument->hasPresetNamed(name, bank, subBank);
    if (taken) {
        tellLater(kNameRefusedTitle, typedNameTakenMessage(level, text));
        return;
    }
    // Only the level typed into is named: the others keep their whole names.
    if (tag == kBankNameTag)
        instrument->setSaveNames(name, nullptr, nullptr);
    else if (tag == kSubBankNameTag)
        instrument->setSaveNames(nullptr, name, nullptr);
    else
        instrument->setSaveNames(nullptr, nullptr, name);
    // A failed save keeps the mark: the names are shown again and the menus rebuilt (it may have
    // renamed or made part of the tree).
    if (save([this] { return instrument->saveProgram(); }))
        refreshAll = true;
    else
        menusStale = true;
}

// A factory bank is not saved into. Through "All" the preset is saved where it lives, the bank the
// toolbar names, when that is a user bank; else the player learns why nothing was saved. Decided with
// the save, in one hold of the locks (ObelInterface::saveWhereItLives).
void ObelBar::saveCurrent() {
    resetFileFailure();
    const int result = instrument->saveWhereItLives();
    if (result == 0 || result == ObelInterface::kNotSavedIntoFactory) return;
    if (result == ObelInterface::kNotSavedThroughAll) {
        tellLater(kSaveFailedTitle, notSavedThroughAllMessage(instrument->refusedBank()));
        return;
    }
    tellLater(kSaveFailedTitle, saveFailureMessage(lastFileFailure()));
    menusStale = true;
}

bool ObelBar::save(const std::function<int()>& operation) {
    resetFileFailure();
    if (operation() == 0) return true;
    // Read at once: the failure is this thread's, and the next operation may note another.
    tellLater(kSaveFailedTitle, saveFailureMessage(lastFileFailure()));
    return false;
}

void ObelBar::deleteNamed(const ObelInterface::NamedPlace& place) {
    resetFileFailure();
    const int result = instrument->deleteIfStillNamed(place);
    if (result == 0) return;
    const std::string& name = place.preset >= 0    ? place.presetName
                              : place.subBank >= 0 ? place.subBankName
                                                   : place.bankName;
    tellLater(kDeleteFailedTitle, result == kPresetCannotTell
                                      ? cannotTellWhichMessage(name)
                                      : deleteFailureMessage(name, result == kPresetNotFound, lastFileFailure()));
}

void ObelBar::tellLater(const std::string& title, const std::string& message) {
    std::shared_ptr<bool> token = alive;
    juce::MessageManager::callAsync([this, token, title, message] {
        if (!*token) return;
        const DialogOwnerScope owner(dialogs);
        showWarning(title, message);
    });
}

void ObelBar::endDialogs() {
    dialogs.endDialogs();
    learnMenuSupport.dismissDialogs();
    importTask.stop();
}

// The file dialogs wait for the user in a loop of their own: they run from a message of their own,
// so that no toolbar code is below them when the host closes the editor meanwhile. They are the
// toolbar's: the editor's close ends them. The chosen file is imported on the task's thread; its
// result comes back in a message of its own, where a failure is told. One import at a time: a
// press while one runs does nothing.
void ObelBar::importBank() {
    if (importTask.isRunning()) return;
    std::shared_ptr<bool> token = alive;
    InstrumentInterface::Plugin* plugin = instrument->getPlugin();
    juce::MessageManager::callAsync([this, token, plugin] {
        if (!*token || importTask.isRunning()) return;
        // The editor goes before its instance, on this thread: while the toolbar is there, so is the
        // plug-in, and once the toolbar's close has stopped the task, the task no longer reaches it.
        const PathSettings settings = plugin->getPathSettings();
        std::unique_ptr<CCPFileIO> file;
        {
            const DialogOwnerScope owner(dialogs);
            file = ObelInterface::chooseImportFile(settings);
        }
        // The toolbar may have gone while the dialog was open.
        if (file == nullptr || !*token) return;
        importTask.start(*plugin, settings, std::move(file), [this, token](BankImportResult result) {
            // In a message of its own, as the dialogs: the box may outlive the toolbar.
            if (!*token) return;
            requestPresetDisplayRefresh();
            const char* message = importFailureMessage(result);
            if (message == nullptr) return;
            const DialogOwnerScope owner(dialogs);
            showWarning(kImportFailedTitle, message);
        });
    });
}

void ObelBar::exportCurrent(int level) {
    if (level < kExportWholeBank || level > kExportPreset) return;
    std::shared_ptr<bool> token = alive;
    InstrumentInterface::Plugin* plugin = instrument->getPlugin();
    juce::MessageManager::callAsync([this, token, plugin, level] {
        if (!*token) return;
        const DialogOwnerScope owner(dialogs);
        ObelInterface::exportWithDialog(*plugin, level, [token] { return *token; });
    });
}

}  // namespace obel
