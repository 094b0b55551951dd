// What the set-parameter dispatcher asks of the plug-in: editor, host automation, preset
// selection, program loads, NKS report.
#include "plugin/audio/ObelvAudio.h"

#include "platform/vst2/IObelvEdit.h"
#include "plugin/NKSHostNotifier.h"
#include "plugin/VstInstInterface.h"
#include "plugin/programs/ObelvPrograms.h"

namespace obel {

void ObelvAudio::notifyEditor(ParameterId id, float value) {
    if (editor != nullptr) editor->setParameter(id, value);
}

void ObelvAudio::reportAutomation(ParameterId id, float value) { programs.hostNotices().reportAutomation(id, value); }

// The selection the dispatcher's selection ids work on is the preset interface's. The dispatcher runs
// on the engine-token holder, which may not take the library's lock (the audio thread among them):
// it counts what the instance last saw of the tree, never the tree.
PresetSelection ObelvAudio::presetSelection() {
    PresetSelection current;
    current.bankCount = instrument.getKnownCounts().bankCount();
    current.subBankCount = instrument.getCurrentSubBankCount();
    current.presetCount = instrument.getCurrentPresetCount();
    current.bank = instrument.getCurrentBank();
    current.subBank = instrument.getCurrentSubBank();
    current.preset = instrument.getCurrentPreset();
    return current;
}

void ObelvAudio::setPresetSelection(const PresetSelection& newSelection) {
    instrument.setCurrentPosition(newSelection.bank, newSelection.subBank, newSelection.preset);
}

int ObelvAudio::subBankCount(int bank) { return instrument.getKnownCounts().subBankCount(bank); }

int ObelvAudio::presetCount(int bank, int subBank) { return instrument.getKnownCounts().presetCount(bank, subBank); }

void ObelvAudio::requestProgramLoad() { programs.requestProgramLoad(); }

ProgramPathNames ObelvAudio::programPathNames() {
    return {instrument.getSavedBankName(), instrument.getSavedSubBankName(), instrument.getSavedPresetName()};
}

void ObelvAudio::reportArpeggiatorState(bool playing) { nks.notifyArpeggiatorState(playing); }

}  // namespace obel
