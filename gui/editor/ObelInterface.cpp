// Voice mapping, MIDI-learn forwarding and the preset operations of the instrument's bridge.
#include "gui/editor/ObelInterface.h"

#include "controlmaps/ControlMapBinding.h"
#include "gui/editor/ObelGuiInterface.h"
#include "gui/editor/ObelvEdit.h"
#include "gui/widgets/AAssignableComponent.h"
#include "gui/widgets/AMidiLearnWindow.h"
#include "parameters/ParameterIds.h"
#include "presets/CCPFileIO.h"
#include "presets/PackedPresetId.h"
#include "presets/PathSettings.h"
#include "presets/PresetDatabase.h"
#include "presets/VstInstPresetInterface.h"

namespace obel {

namespace {

constexpr int kLearnWindowRightLimit = 500;
constexpr int kLearnWindowBelowLimit = 160;

// Preset and configuration operations hold the plug-in's UI-operation lock: the host's thread may
// load a chunk or a program meanwhile.
class UiLock {
public:
    explicit UiLock(InstrumentInterface::Plugin& plugin) : guard(plugin.uiOperationMutex()) {}

private:
    std::lock_guard<RankedRecursiveMutex> guard;
};

// The preset tree is shared by every instance of the process: another instance's change or a sync
// with another process may replace its banks on another thread. Each read of it holds the library's
// lock (after the UI-operation lock where both are held, platform/LockOrder.h).
class LibraryLock {
public:
    LibraryLock() : guard(PresetDatabase::accessMutex()) {}

private:
    std::lock_guard<RankedRecursiveMutex> guard;
};

// Host edits (begin and end) concern the VST parameters only, not the extended ids.
bool isHostPatchZeroId(int id) { return isPatchZeroId(id) && isHostParameter(id); }

}  // namespace

ObelInterface::ObelInterface(Plugin* plugin, ObelvEdit* editor) : InstrumentInterface(plugin), editor(editor) {}

ObelInterface::~ObelInterface() = default;

ObelGuiInterface* ObelInterface::obelGui() const { return dynamic_cast<ObelGuiInterface*>(gui); }

int ObelInterface::mappedId(int id) const {
    if (!isPatchZeroId(id)) return id;
    ObelGuiInterface* g = obelGui();
    for (int v = 0; v < kPatchCount; ++v)
        if (g == nullptr ? v == 0 : g->isVoiceSelected(v)) return idInPatch(id, v);
    return -1;
}

void ObelInterface::setParameter(int id, float value) {
    if (isPatchZeroId(id)) {
        ObelGuiInterface* g = obelGui();
        for (int v = 0; v < kPatchCount; ++v) {
            if (g == nullptr ? v != 0 : !g->isVoiceSelected(v)) continue;
            const int target = idInPatch(id, v);
            if (isHostParameter(target))
                plugin->setParameterAutomated(target, value);
            else
                plugin->setParameter(target, value);
        }
        return;
    }
    if (id < kHostParameterCount)
        plugin->setParameterAutomated(id, value);
    else if (id == kAssignmentRangeMinimumId)
        plugin->setControlRangeMinimum(value);
    else if (id == kAssignmentRangeMaximumId)
        plugin->setControlRangeMaximum(value);
    else
        plugin->setParameter(id, value);
}

float ObelInterface::getParameter(int id) {
    if (isPatchZeroId(id)) {
        const int mapped = mappedId(id);
        return mapped < 0 ? 0.0f : plugin->getParameter(mapped);
    }
    if (id == kAssignmentRangeMinimumId) return plugin->getControlRangeMinimum();
    if (id == kAssignmentRangeMaximumId) return plugin->getControlRangeMaximum();
    return plugin->getParameter(id);
}

void ObelInterface::getSelectionValue(int id, float& value, bool& differs) {
    value = -1.0f;
    differs = false;
    if (!isPatchZeroId(id)) return;
    ObelGuiInterface* g = obelGui();
    bool first = true;
    for (int v = 0; v < kPatchCount; ++v) {
        if (g == nullptr ? v != 0 : !g->isVoiceSelected(v)) continue;
        const float voiceValue = plugin->getParameter(idInPatch(id, v));
        if (first) {
            value = voiceValue;
            first = false;
        } else if (voiceValue != value) {
            differs = true;
        }
    }
}

std::string ObelInterface::getParameterName(int id) {
    const int mapped = mappedId(id);
    return mapped < 0 ? std::string() : InstrumentInterface::getParameterName(mapped);
}

std::string ObelInterface::getParameterText(int id) {
    const int mapped = mappedId(id);
    return mapped < 0 ? std::string() : InstrumentInterface::getParameterText(mapped);
}

bool ObelInterface::sizeWindow(int width, int height) {
    if (editor != nullptr) {
        editor->requestWindowSize(width, height);
        return true;
    }
    return plugin->sizeWindow(width, height);
}

bool ObelInterface::isParameterAssignable(int id) {
    const int mapped = mappedId(id);
    return mapped >= 0 && InstrumentInterface::isParameterAssignable(mapped);
}

void ObelInterface::setControlParameter(int id) {
    if (!isPatchZeroId(id)) {
        InstrumentInterface::setControlParameter(id);
        return;
    }
    ObelGuiInterface* g = obelGui();
    for (int v = 0; v < kPatchCount; ++v)
        if (g == nullptr ? v == 0 : g->isVoiceSelected(v)) InstrumentInterface::setControlParameter(idInPatch(id, v));
}

ControlMapBinding& ObelInterface::getControlMapHandler() { return plugin->controlMapBinding(); }

void ObelInterface::assignControl(int type, int number, int id) {
    UiLock lock(*plugin);
    getControlMapHandler().assign(type, number, id);
}

void ObelInterface::removeControlAssignment(int id) {
    UiLock lock(*plugin);
    getControlMapHandler().unassign(id);
}

int ObelInterface::getAssignedControlType(int id) { return getControlMapHandler().controlTypeOf(id); }

int ObelInterface::getAssignedControlNumber(int id) { return getControlMapHandler().controllerOf(id); }

void ObelInterface::setAssignmentMinimum(float value) {
    UiLock lock(*plugin);
    plugin->setControlRangeMinimum(value);  // swallows the repository's errors
}

void ObelInterface::setAssignmentMaximum(float value) {
    UiLock lock(*plugin);
    plugin->setControlRangeMaximum(value);
}

float ObelInterface::getAssignmentMinimum(int type, int number, int id) {
    try {
        return getControlMapHandler().rangeMinimum(type, number, id);
    } catch (...) {
        return 0.0f;
    }
}

float ObelInterface::getAssignmentMaximum(int type, int number, int id) {
    try {
        return getControlMapHandler().rangeMaximum(type, number, id);
    } catch (...) {
        return 1.0f;
    }
}

bool ObelInterface::isLearning() { return getControlMapHandler().isLearning(); }

void ObelInterface::startLearning(int id) {
    getControlMapHandler().selectParameter(id);
    getControlMapHandler().setLearning(true);
}

void ObelInterface::stopLearning() { getControlMapHandler().setLearning(false); }

// Next to the control: right of it up to x 500 in the editor window, else left; below it up to
// y 160, else above; as a modal child of the control's panel.
AMidiLearnWindow* ObelInterface::openMidiLearnWindow(AComponent* widget, int id, int) {
    closeMidiLearnWindow();
    auto* panel = widget != nullptr ? dynamic_cast<APanel*>(widget->getParent()) : nullptr;
    if (panel == nullptr) return nullptr;
    learnWindow = std::make_unique<AMidiLearnWindow>(this, id, kAssignmentRangeMinimumId, kAssignmentRangeMaximumId);
    const int x = widget->getAbsoluteX(true) <= kLearnWindowRightLimit ? widget->getX() + widget->getWidth()
                                                                       : widget->getX() - learnWindow->getWidth();
    const int y = widget->getAbsoluteY(true) <= kLearnWindowBelowLimit ? widget->getY() + widget->getHeight()
                                                                       : widget->getY() - learnWindow->getHeight();
    learnWindow->setPosition(x, y);
    panel->openModal(learnWindow.get());
    if (auto* assignable = dynamic_cast<AAssignableComponent*>(widget)) assignable->setMoved(true);
    return learnWindow.get();
}

AMidiLearnWindow* ObelInterface::openMidiLearnWindow(AComponent* widget, int id) {
    return openMidiLearnWindow(widget, id, -1);
}

void ObelInterface::closeMidiLearnWindow() {
    if (learnWindow == nullptr) return;
    learnWindow->close();
    closedLearnWindow = std::move(learnWindow);
}

void ObelInterface::deleteClosedLearnWindow() { closedLearnWindow.reset(); }

void ObelInterface::discardMidiLearnWindow() {
    closeMidiLearnWindow();
    closedLearnWindow.reset();
}

int ObelInterface::getKnobMode() {
    if (plugin->isHostFXpansion() || plugin->isHostProTools() || plugin->isHostDigitalPerformer() ||
        plugin->isHostLogic() || plugin->isHostCorvaneAudioUnit())
        return 2;
    return editor != nullptr ? editor->getKnobMode() : 0;
}

bool ObelInterface::beginEdit(int id) {
    if (!isHostPatchZeroId(id)) return plugin->beginEdit(id);
    ObelGuiInterface* g = obelGui();
    for (int v = 0; v < kPatchCount; ++v)
        if (g == nullptr ? v == 0 : g->isVoiceSelected(v)) plugin->beginEdit(idInPatch(id, v));
    return true;
}

bool ObelInterface::endEdit(int id) {
    if (!isHostPatchZeroId(id)) return plugin->endEdit(id);
    ObelGuiInterface* g = obelGui();
    for (int v = 0; v < kPatchCount; ++v)
        if (g == nullptr ? v == 0 : g->isVoiceSelected(v)) plugin->endEdit(idInPatch(id, v));
    return true;
}

bool ObelInterface::isHoverPopupEnabled() {
    return plugin->getParameter(kPopupClickId) < 0.5f && plugin->getParameter(kPopupOverId) < 0.5f;
}

bool ObelInterface::isClickPopupEnabled() { return plugin->getParameter(kPopupClickId) < 0.5f; }

// ---- Preset tree ----

void ObelInterface::clearMark() {
    plugin->clearSoundModified();
    if (ObelGuiInterface* g = obelGui()) g->presetModificationCleared();
}

bool ObelInterface::isPresetModified() { return plugin->isSoundModified(); }

void ObelInterface::addPresetTreeListener(PresetTreeListener* listener) {
    if (PresetDatabase* database = PresetDatabase::instance()) database->addListener(listener);
}

void ObelInterface::removePresetTreeListener(PresetTreeListener* listener) {
    if (PresetDatabase* database = PresetDatabase::instance()) database->removeListener(listener);
}

int ObelInterface::getCurrentBank() { return plugin->getCurrentBank(); }
int ObelInterface::getCurrentSubBank() { return plugin->getCurrentSubBank(); }
int ObelInterface::getCurrentPreset() { return plugin->getCurrentPreset(); }

// Under one hold of the lock: a restore between the test and the id would pair its position with
// the names before it.
std::int32_t ObelInterface::getCurrentMapPresetId() {
    UiLock lock(*plugin);
    return hasCurrentPreset() ? plugin->currentMapPresetId() : kNoPresetId;
}

// Read in one step with the restore, which changes the names and the position together.
bool ObelInterface::hasCurrentPreset() {
    UiLock lock(*plugin);
    LibraryLock library;
    const int preset = plugin->getCurrentPreset();
    if (preset < 0) return false;
    const NamedPlace here = namedPlace(plugin->getCurrentBank(), plugin->getCurrentSubBank(), preset);
    std::string saved[3];
    plugin->getWholeSavedNames(saved[0], saved[1], saved[2]);
    return here.preset >= 0 && plugin->holdsCurrentPreset() && here.bankName == saved[0] &&
           here.subBankName == saved[1] && here.presetName == saved[2];
}
int ObelInterface::getBankCount() {
    LibraryLock library;
    return plugin->getBankCount();
}
int ObelInterface::getSubBankCount(int bank) {
    LibraryLock library;
    return plugin->getSubBankCount(bank);
}
int ObelInterface::getPresetCount(int bank, int subBank) {
    LibraryLock library;
    return plugin->getPresetCount(bank, subBank);
}
void ObelInterface::getBankName(char* buffer, int bank) {
    LibraryLock library;
    plugin->getBankName(buffer, bank);
}
void ObelInterface::getSubBankName(char* buffer, int subBank, int bank) {
    LibraryLock library;
    plugin->getSubBankName(buffer, subBank, bank);
}
void ObelInterface::getPresetName(char* buffer, int preset, int bank, int subBank) {
    LibraryLock library;
    plugin->getPresetName(buffer, preset, bank, subBank);
}
// A chunk restored from the host's thread rewrites the saved names under the UI-operation lock.
void ObelInterface::getSavedNames(char* bank, char* subBank, char* preset) {
    UiLock lock(*plugin);
    plugin->getSavedNames(bank, subBank, preset);
}
std::string ObelInterface::getWholeBankName(int bank) {
    LibraryLock library;
    return plugin->getWholeBankName(bank);
}
std::string ObelInterface::getWholeSubBankName(int subBank, int bank) {
    LibraryLock library;
    return plugin->getWholeSubBankName(subBank, bank);
}
std::string ObelInterface::getWholePresetName(int preset, int bank, int subBank) {
    LibraryLock library;
    return plugin->getWholePresetName(preset, bank, subBank);
}
void ObelInterface::getWholeSavedNames(std::string& bank, std::string& subBank, std::string& preset) {
    UiLock lock(*plugin);
    plugin->getWholeSavedNames(bank, subBank, preset);
}
void ObelInterface::setSaveNames(const char* bank, const char* subBank, const char* preset) {
    UiLock lock(*plugin);
    plugin->setSavedNames(bank, subBank, preset);
}
bool ObelInterface::isUserBank(int bank) {
    LibraryLock library;
    return plugin->isUserBank(bank);
}
int ObelInterface::bankOfCurrentFiles() {
    UiLock lock(*plugin);
    LibraryLock library;
    return plugin->bankOfCurrentFiles();
}
bool ObelInterface::hasBankNamed(const char* name) {
    LibraryLock library;
    return plugin->hasBankNamed(name);
}
bool ObelInterface::hasSubBankNamed(const char* name, int bank) {
    LibraryLock library;
    return plugin->hasSubBankNamed(name, bank);
}
bool ObelInterface::hasPresetNamed(const char* name, int bank, int subBank) {
    LibraryLock library;
    return plugin->hasPresetNamed(name, bank, subBank);
}

ObelInterface::PresetTreeReading::PresetTreeReading(ObelInterface& bridge)
    : uiOperations(bridge.plugin->uiOperationMutex()), library(PresetDatabase::accessMutex()) {}

// A dialog runs a modal loop, during which the host may close the editor and the instance (the loop
// runs the close, which ends the dialog): it is shown with no lock held, the file object keeps a copy
// of the settings, and after it the plug-in is reached only while it is still open.
std::unique_ptr<CCPFileIO> ObelInterface::chooseImportFile(const PathSettings& settings) {
    std::unique_ptr<CCPFileIO> file = createFileIO(settings);
    if (file == nullptr || file->openImportDialog(nullptr, nullptr, nullptr) != 0) return nullptr;
    return file;
}

// Only a whole export is committed: after a failure the file object goes unclosed, which removes what
// it wrote and keeps the file it would have replaced. The player is told why once the locks are let go.
void ObelInterface::exportWithDialog(Plugin& plugin, int level, const std::function<bool()>& stillOpen) {
    bool allCurrent = false;
    {
        UiLock lock(plugin);
        LibraryLock library;
        allCurrent = plugin.getCurrentBank() >= plugin.getBankCount() - 1;
    }
    if (allCurrent) {
        showWarning(kExportFailedTitle, kNothingToExportFromAllMessage);
        return;
    }
    const PathSettings settings = plugin.getPathSettings();
    std::unique_ptr<CCPFileIO> file = createFileIO(settings);
    if (file == nullptr) return;
    resetFileFailure();
    const int opened = file->openExportDialog(nullptr, nullptr);
    if (opened == kFileOperationFailed || !stillOpen()) return;  // cancelled, or the editor went meanwhile
    if (opened != kFileOk) {
        showWarning(kExportFailedTitle, exportFailureMessage(lastFileFailure().path, lastFileFailure()));
        return;
    }
    const std::string bankFile = file->getTargetPath();
    int result = 1;
    {
        UiLock lock(plugin);
        if (level == 0)
            result = plugin.exportBank(file.get());
        else if (level == 1)
            result = plugin.exportSubBank(file.get());
        else
            result = plugin.exportPreset(file.get());
    }
    if (result == 0 && file->close() == kFileOk) return;
    file.reset();
    showWarning(kExportFailedTitle, exportFailureMessage(bankFile, lastFileFailure()));
}

void ObelInterface::selectProgram(int bank, int subBank, int preset) {
    UiLock lock(*plugin);
    plugin->selectProgram(bank, subBank, preset);
    clearMark();
}

void ObelInterface::selectPreviousPreset() {
    UiLock lock(*plugin);
    const int index = plugin->getCurrentPreset();
    if (index > 0) {
        plugin->selectPreset(index - 1);
        clearMark();
    }
}

void ObelInterface::selectNextPreset() {
    UiLock lock(*plugin);
    const int index = plugin->getCurrentPreset();
    if (index + 1 < plugin->getCurrentPresetCount()) {
        plugin->selectPreset(index + 1);
        clearMark();
    }
}

int ObelInterface::saveProgram() {
    UiLock lock(*plugin);
    const int result = plugin->saveProgram();
    if (result == 0) clearMark();
    return result;
}

int ObelInterface::saveCurrentProgram() { return saveProgram(); }

int ObelInterface::saveWhereItLives() {
    UiLock lock(*plugin);
    const std::lock_guard<RankedRecursiveMutex> changing(plugin->programChangeMutex());
    LibraryLock library;
    refusedBankName.clear();
    PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return saveProgram();
    // Another process's change is seen before the decision, and none comes between it and the save.
    const PresetDatabase::LibraryChange visit(*database);
    const int current = plugin->getCurrentBank();
    if (!plugin->isUserBank(current)) {
        if (current != plugin->getBankCount() - 1) return kNotSavedIntoFactory;
        const int home = plugin->bankOfCurrentFiles();
        if (home < 0 || !plugin->isUserBank(home)) {
            if (home >= 0) refusedBankName = plugin->getWholeBankName(home);
            return kNotSavedThroughAll;
        }
    }
    return saveCurrentProgram();
}

int ObelInterface::saveAsNewBank() {
    UiLock lock(*plugin);
    const int result = plugin->saveAsNewBank();
    if (result == 0) clearMark();
    return result;
}

int ObelInterface::saveAsNewSubBank(int bank) {
    UiLock lock(*plugin);
    plugin->setKeepSoundOnSelect(true);
    plugin->selectProgram(bank, 0, 0);
    plugin->setKeepSoundOnSelect(false);
    const int result = plugin->saveAsNewSubBank();
    if (result == 0) clearMark();
    return result;
}

int ObelInterface::saveAsNewPreset(int bank, int subBank) {
    UiLock lock(*plugin);
    plugin->setKeepSoundOnSelect(true);
    plugin->selectProgram(bank, subBank, 0);
    plugin->setKeepSoundOnSelect(false);
    const int result = plugin->saveAsNewPreset();
    if (result == 0) clearMark();
    return result;
}

// A save as new is followed by one more save of the place it made, only when it was made: a save as
// new that failed made nothing and moved the selection nowhere new, and a save then would write the
// sound over the preset still current. The first failure is the result.
int ObelInterface::storeIntoSlot(int bank, int subBank, int preset) {
    UiLock lock(*plugin);
    int result = 0;
    const auto note = [&result](int saved) {
        if (result == 0) result = saved;
    };
    if (bank >= getBankCount()) {
        note(plugin->saveAsNewBank());
        if (result == 0) note(plugin->saveProgram());
    } else if (subBank >= getSubBankCount(bank)) {
        note(saveAsNewSubBank(bank));
        if (result == 0) note(plugin->saveProgram());
    } else if (preset >= getPresetCount(bank, subBank)) {
        note(saveAsNewPreset(bank, subBank));
        if (result == 0) note(saveProgram());
    } else {
        plugin->setKeepSoundOnSelect(true);
        plugin->selectProgram(bank, subBank, preset);
        plugin->setKeepSoundOnSelect(false);
        note(saveProgram());
    }
    if (result == 0) clearMark();
    return result;
}

// The guards' reads let the library go before the deletion: its selection that follows loads, which
// takes the program-load lock, ranked before the library's.
int ObelInterface::deleteBank(int bank) {
    UiLock lock(*plugin);
    int userBanks = 0;
    for (int b = 0; b < getBankCount(); ++b) userBanks += isUserBank(b) ? 1 : 0;
    if (!isUserBank(bank) || userBanks < 2) return 0;
    const int result = plugin->deleteBank(bank);
    clearMark();
    return result;
}

int ObelInterface::deleteSubBank(int bank, int subBank) {
    UiLock lock(*plugin);
    if (!isUserBank(bank) || getSubBankCount(bank) <= 1) return 0;
    const int result = plugin->deleteSubBank(bank, subBank);
    clearMark();
    return result;
}

int ObelInterface::deletePreset(int bank, int subBank, int preset) {
    UiLock lock(*plugin);
    if (!isUserBank(bank) || getPresetCount(bank, subBank) <= 1) return 0;
    const int result = plugin->deletePreset(bank, subBank, preset);
    clearMark();
    return result;
}

ObelInterface::NamedPlace ObelInterface::namedPlace(int bank, int subBank, int preset) {
    UiLock lock(*plugin);
    LibraryLock library;
    const bool wantsSubBank = subBank >= 0 || preset >= 0;
    if (bank < 0 || bank >= plugin->getBankCount()) return {};
    if (wantsSubBank && (subBank < 0 || subBank >= plugin->getSubBankCount(bank))) return {};
    if (preset >= 0 && preset >= plugin->getPresetCount(bank, subBank)) return {};
    // Whole names: two elements whose names begin alike are two places.
    NamedPlace place;
    place.bank = bank;
    place.bankName = plugin->getWholeBankName(bank);
    place.element = plugin->elementAt(bank, subBank, preset);
    if (!wantsSubBank) return place;
    place.subBank = subBank;
    place.subBankName = plugin->getWholeSubBankName(subBank, bank);
    if (preset < 0) return place;
    place.preset = preset;
    place.presetName = plugin->getWholePresetName(preset, bank, subBank);
    return place;
}

// The element and its names are compared, not only the indices: a deletion, an import or a rename
// elsewhere moves other elements onto the place, and another element may hold the same names.
int ObelInterface::deleteIfStillNamed(const NamedPlace& place) {
    UiLock lock(*plugin);
    if (place.bank < 0 || !(namedPlace(place.bank, place.subBank, place.preset) == place)) return 0;
    if (place.subBank < 0) return deleteBank(place.bank);
    if (place.preset < 0) return deleteSubBank(place.bank, place.subBank);
    return deletePreset(place.bank, place.subBank, place.preset);
}

void ObelInterface::playNote(int note, int velocity, int channel) { plugin->queueEditorNote(note, velocity, channel); }

void ObelInterface::releaseNote(int note, int channel) { plugin->queueEditorNote(note, 0, channel); }

void ObelInterface::copyVoice(int voice) { plugin->copyVoiceToClipboard(voice); }
void ObelInterface::pasteVoice(int voice) { plugin->pasteVoiceFromClipboard(voice); }
bool ObelInterface::hasVoiceClipboard() { return plugin->hasVoiceClipboard(); }
int ObelInterface::assignFreePatch(int voice) { return plugin->assignFreePatch(voice); }
bool ObelInterface::isPatchInUse(int patch) { return plugin->isPatchInUse(patch); }
void ObelInterface::applyPanelPresetVoice(int voice, int line, int type) {
    plugin->applyPanelPresetVoice(line, type, voice);
}
int ObelInterface::getVoiceState(int voice) { return plugin->getVoiceState(voice); }
bool ObelInterface::takeMidiActivity() { return plugin->takeMidiActivity(); }

bool ObelInterface::useFixedEditorTop() { return plugin->useFixedEditorTop(); }

}  // namespace obel
