// The plug-in object's side of the set-parameter dispatcher: automated sets, the voice clipboard,
// and what the dispatcher asks of the object (editor, host automation, preset selection, NKS report).
#include "plugin/Obelv.h"

#include "platform/vst2/IObelvEdit.h"

namespace obel {

void Obelv::setParameterAutomated(std::int32_t id, float value) {
    if (isHostParameter(id))
        EffectBase::setParameterAutomated(id, value);
    else
        setParameter(id, value);
}

void Obelv::copyVoiceToClipboard(int patch) {
    EngineAccess::Ownership engineOwner(engineAccess);
    dispatcher.copyVoiceToClipboard(patch);
}

void Obelv::pasteVoiceFromClipboard(int patch) {
    const std::lock_guard<std::recursive_mutex> changing(recordChangeMutex());
    EngineAccess::Ownership engineOwner(engineAccess);
    dispatcher.pasteVoiceFromClipboard(patch);
}

void Obelv::notifyEditor(ParameterId id, float value) {
    if (editorObject != nullptr) editorObject->setParameter(id, value);
}

void Obelv::reportAutomation(ParameterId id, float value) {
    callHost(vst2::HostOpcode::Automate, id, 0, nullptr, value);
}

// The selection the dispatcher's selection ids work on is the preset interface's.
PresetSelection Obelv::presetSelection() {
    PresetSelection current;
    current.bankCount = getBankCount();
    current.subBankCount = getCurrentSubBankCount();
    current.presetCount = getCurrentPresetCount();
    current.bank = getCurrentBank();
    current.subBank = getCurrentSubBank();
    current.preset = getCurrentPreset();
    return current;
}

void Obelv::setPresetSelection(const PresetSelection& newSelection) {
    setCurrentPosition(newSelection.bank, newSelection.subBank, newSelection.preset);
}

int Obelv::subBankCount(int bank) {
    return getSubBankCount(bank);
}

int Obelv::presetCount(int bank, int subBank) {
    return getPresetCount(bank, subBank);
}

ProgramPathNames Obelv::programPathNames() {
    return {getSavedBankName(), getSavedSubBankName(), getSavedPresetName()};
}

void Obelv::reportArpeggiatorState(bool playing) {
    nksNotifier.notifyArpeggiatorState(playing);
}

}  // namespace obel
