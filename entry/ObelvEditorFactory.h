// The editor the deliverables give their plug-in objects, and the plug-in as that editor reaches it.
#pragma once

#include "gui/widgets/InstrumentInterface.h"
#include "plugin/Obelv.h"

#include <memory>
#include <string>

namespace obel {

// The GUI's port on a plug-in object: forwards every call to the object or the part that holds the
// work, unchanged. Tests put a recorder in front of the object by deriving from it.
class ObelvInstrumentPlugin : public InstrumentInterface::Plugin {
public:
    // Keeps only a reference to the plug-in object and owns nothing, so that object must outlive
    // this port; every method below reads through it on each call rather than caching anything.
    explicit ObelvInstrumentPlugin(Obelv& obelv) : obelv(obelv) {}

    void setParameter(int id, float value) override { obelv.setParameter(id, value); }
    void setParameterAutomated(int id, float value) override { obelv.setParameterAutomated(id, value); }
    float getParameter(int id) override { return obelv.getParameter(id); }
    const char* getParameterDisplayName(int id) override { return obelv.getParameterDisplayName(id); }
    const char* getParameterText(int id) override { return obelv.getParameterText(id); }
    bool beginEdit(int id) override { return obelv.beginEdit(id); }
    bool endEdit(int id) override { return obelv.endEdit(id); }

    // Key, velocity and channel pass through unchanged; noteOnOff goes to the plug-in object
    // itself, while queueEditorNote hands the same three values to its audio part's queue.
    void noteOnOff(int key, int velocity, int channel) override { obelv.noteOnOff(key, velocity, channel); }
    void queueEditorNote(int key, int velocity, int channel) override {
        obelv.audio().queueEditorNote(key, velocity, channel);
    }

    bool sizeWindow(int width, int height) override { return obelv.sizeWindow(width, height); }
    // Host geometry and host identity come from the object's host part; only the vendor string is
    // asked of the plug-in object directly.
    void getEditorOrigin(int& x, int& y) override { obelv.host().getEditorOrigin(x, y); }
    bool useFixedEditorTop() override { return obelv.host().useFixedEditorTop(); }
    // Fills the caller's text buffer of the given size and returns whatever the plug-in object
    // reports.
    bool getHostVendorString(char* text, std::size_t size) override { return obelv.getHostVendorString(text, size); }
    bool isHostCorvaneAudioUnit() override { return obelv.host().isHostCorvaneAudioUnit(); }
    bool isHostProTools() override { return obelv.host().isHostProTools(); }
    bool isHostDigitalPerformer() override { return obelv.host().isHostDigitalPerformer(); }
    bool isHostFXpansion() override { return obelv.host().isHostFXpansion(); }
    bool isHostLogic() override { return obelv.host().isHostLogic(); }
    // Returns a reference to a mutex owned by the programs part, so locking it through this port
    // and through the plug-in object locks the same mutex; programChangeMutex hands out a
    // different one.
    RankedRecursiveMutex& uiOperationMutex() override { return obelv.programs().uiOperationMutex(); }

    bool isParameterAssignable(int id) override { return obelv.isParameterAssignable(id); }
    void selectLearnParameter(int id) override { obelv.selectLearnParameter(id); }
    // The binding reference points into the control manager and stays valid only as long as the
    // plug-in object does.
    ControlMapBinding& controlMapBinding() override { return obelv.getControlManager().binding(); }
    // The control range minimum and maximum are stored on the audio part, so the getters below
    // read back what these setters wrote there.
    void setControlRangeMinimum(float value) override { obelv.audio().setControlRangeMinimum(value); }
    void setControlRangeMaximum(float value) override { obelv.audio().setControlRangeMaximum(value); }
    float getControlRangeMinimum() override { return obelv.audio().getControlRangeMinimum(); }
    float getControlRangeMaximum() override { return obelv.audio().getControlRangeMaximum(); }

    int getCurrentBank() override { return obelv.getCurrentBank(); }
    int getCurrentSubBank() override { return obelv.getCurrentSubBank(); }
    int getCurrentPreset() override { return obelv.getCurrentPreset(); }
    int getCurrentPresetCount() override { return obelv.getCurrentPresetCount(); }
    std::int32_t currentMapPresetId() override { return obelv.soundMap().currentMapPresetId(); }
    int getBankCount() override { return obelv.getBankCount(); }
    int getSubBankCount(int bank) override { return obelv.getSubBankCount(bank); }
    int getPresetCount(int bank, int subBank) override { return obelv.getPresetCount(bank, subBank); }
    // The qualified name calls the VstInstPresetInterface version directly, skipping virtual
    // dispatch and any same-named member from another base of the plug-in object.
    void getBankName(char* buffer, int bank) override { obelv.VstInstPresetInterface::getBankName(buffer, bank); }
    void getSubBankName(char* buffer, int subBank, int bank) override { obelv.getSubBankName(buffer, subBank, bank); }
    void getPresetName(char* buffer, int preset, int bank, int subBank) override {
        obelv.VstInstPresetInterface::getPresetName(buffer, preset, bank, subBank);
    }
    void getSavedNames(char* bank, char* subBank, char* preset) override { obelv.getSavedNames(bank, subBank, preset); }
    // No substitution happens here: a negative bank reaches bankNameAt as it is.
    std::string getWholeBankName(int bank) override { return obelv.bankNameAt(bank); }
    // A negative bank or sub-bank stands for the current one, as for the getters above.
    std::string getWholeSubBankName(int subBank, int bank) override {
        // The argument order flips between this port and the plug-in object:
        // getWholeSubBankName(2, -1) with current bank 3 becomes subBankNameAt(3, 2).
        return obelv.subBankNameAt(bank < 0 ? obelv.getCurrentBank() : bank, subBank);
    }
    std::string getWholePresetName(int preset, int bank, int subBank) override {
        // Bank and sub-bank are each replaced on their own when negative, and preset moves from
        // first to last; getWholePresetName(4, -1, 0) with current bank 3 asks presetNameAt(3, 0,
        // 4), and a negative preset passes through unchanged.
        return obelv.presetNameAt(bank < 0 ? obelv.getCurrentBank() : bank,
                                  subBank < 0 ? obelv.getCurrentSubBank() : subBank, preset);
    }
    // Each output string is overwritten by its own getter, so whatever it held before is
    // discarded.
    void getWholeSavedNames(std::string& bank, std::string& subBank, std::string& preset) override {
        bank = obelv.getSavedBankName();
        subBank = obelv.getSavedSubBankName();
        preset = obelv.getSavedPresetName();
    }
    // Unlike the name lookups above, the indices go to identityAt with no replacement of negative
    // values.
    ElementIdentity elementAt(int bank, int subBank, int preset) override {
        return obelv.identityAt(bank, subBank, preset);
    }
    void setSavedNames(const char* bank, const char* subBank, const char* preset) override {
        obelv.setSavedNames(bank, subBank, preset);
    }
    bool isUserBank(int bank) override { return obelv.isUserBank(bank); }
    int bankOfCurrentFiles() override { return obelv.bankOfCurrentFiles(); }
    // Forwards to holdsWholePlace and returns its answer unchanged.
    bool holdsCurrentPreset() override { return obelv.holdsWholePlace(); }
    // The mutex comes from the programs part's recordChangeMutex, which is separate from the one
    // behind uiOperationMutex.
    RankedRecursiveMutex& programChangeMutex() override { return obelv.programs().recordChangeMutex(); }
    bool hasBankNamed(const char* name) override { return obelv.hasBankNamed(name); }
    bool hasSubBankNamed(const char* name, int bank) override { return obelv.hasSubBankNamed(name, bank); }
    bool hasPresetNamed(const char* name, int bank, int subBank) override {
        return obelv.hasPresetNamed(name, bank, subBank);
    }
    void selectProgram(int bank, int subBank, int preset) override { obelv.selectProgram(bank, subBank, preset); }
    void selectPreset(int preset) override { obelv.selectPreset(preset); }
    void setKeepSoundOnSelect(bool keep) override { obelv.programs().setKeepSoundOnSelect(keep); }
    bool isSoundModified() override { return obelv.programs().isSoundModified(); }
    void clearSoundModified() override { obelv.programs().clearSoundModified(); }
    // A plain save goes to the plug-in object, while the three save-as variants below call the
    // programs part's saveProgram with a SaveTarget; each int result is returned unchanged.
    int saveProgram() override { return obelv.saveProgram(); }
    int saveAsNewBank() override { return obelv.programs().saveProgram(SaveTarget::NewBank); }
    int saveAsNewSubBank() override { return obelv.programs().saveProgram(SaveTarget::NewSubBank); }
    int saveAsNewPreset() override { return obelv.programs().saveProgram(SaveTarget::NewPreset); }
    int deleteBank(int bank) override { return obelv.deleteBank(bank); }
    int deleteSubBank(int bank, int subBank) override { return obelv.deleteSubBank(bank, subBank); }
    int deletePreset(int bank, int subBank, int preset) override { return obelv.deletePreset(bank, subBank, preset); }
    const PathSettings& getPathSettings() override { return obelv.getPathSettings(); }
    // The import job is passed by non-const reference, so the plug-in object may change it while
    // committing.
    BankImportResult commitImport(BankImport& job) override { return obelv.commitImport(job); }
    int exportBank(CCPFileIO* file) override { return obelv.exportBank(file); }
    int exportSubBank(CCPFileIO* file) override { return obelv.exportSubBank(file); }
    int exportPreset(CCPFileIO* file) override { return obelv.exportPreset(file); }

    // Copy and paste go to the programs part, but hasVoiceClipboard asks the audio part.
    void copyVoiceToClipboard(int patch) override { obelv.programs().copyVoiceToClipboard(patch); }
    void pasteVoiceFromClipboard(int patch) override { obelv.programs().pasteVoiceFromClipboard(patch); }
    bool hasVoiceClipboard() override { return obelv.audio().hasVoiceClipboard(); }
    // Returns the programs part's answer for the given voice unchanged.
    int assignFreePatch(int voice) override { return obelv.programs().assignFreePatch(voice); }
    bool isPatchInUse(int patch) override { return obelv.programs().isPatchInUse(patch); }
    void applyPanelPresetVoice(int line, int type, int patch) override {
        obelv.programs().applyPanelPresetVoice(line, type, patch);
    }
    // Voice state and MIDI activity are read from the audio part; the take prefix on
    // takeMidiActivity is forwarded without any handling in this port.
    int getVoiceState(int voice) override { return obelv.audio().getVoiceState(voice); }
    bool takeMidiActivity() override { return obelv.audio().takeMidiActivity(); }
    int saveTuningPreferences() override { return obelv.programs().saveTuningPreferences(); }

    // Hands out the sound-map part through its ISoundMapSupport interface; currentMapPresetId
    // above reads from the same part.
    ISoundMapSupport& soundMapSupport() override { return obelv.soundMap(); }

private:
    // As a reference member it cannot be reseated, which implicitly deletes copy assignment of
    // this class.
    Obelv& obelv;
};

// An EditorFactory: the instrument's editor on that plug-in object, null when it cannot be made.
// Host thread that constructs the plug-in object.
vst2::EditorBase* makeObelvEdit(Obelv& plugin);

// The GUI's port on that plug-in object (each call forwards to the object, which must outlive it).
std::unique_ptr<InstrumentInterface::Plugin> makeInstrumentPlugin(Obelv& plugin);

}  // namespace obel
