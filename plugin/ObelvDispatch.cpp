// The plug-in object's side of the set-parameter dispatcher: editor, host automation, preset
// selection and the NKS arpeggiator report.
#include "plugin/Obelv.h"

#include "gui/editor/ObelvEdit.h"

namespace obel {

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
