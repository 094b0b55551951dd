// The plug-in object's side of the set-parameter dispatcher: automated sets, the voice clipboard,
// and what the dispatcher asks of the object (editor, host automation, preset selection, NKS report).
#include "plugin/Obelv.h"

#include "gui/editor/ObelvEdit.h"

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
    EngineAccess::Ownership engineOwner(engineAccess);
    dispatcher.pasteVoiceFromClipboard(patch);
}

void Obelv::notifyEditor(ParameterId id, float value) {
    if (editorObject != nullptr) editorObject->setParameter(id, value);
}

void Obelv::reportAutomation(ParameterId id, float value) {
    callHost(vst2::HostOpcode::Automate, id, 0, nullptr, value);
}

// The preset store is not wired to this object yet: no banks, so the selection ids only move the
// kept indices and a pending program change loads nothing.
PresetSelection Obelv::presetSelection() {
    return selection;
}

void Obelv::setPresetSelection(const PresetSelection& newSelection) {
    selection = newSelection;
}

int Obelv::subBankCount(int) {
    return 0;
}

int Obelv::presetCount(int, int) {
    return 0;
}

void Obelv::loadProgram() {}

ProgramPathNames Obelv::programPathNames() {
    return {};
}

void Obelv::reportArpeggiatorState(bool playing) {
    nksNotifier.notifyArpeggiatorState(playing);
}

}  // namespace obel
