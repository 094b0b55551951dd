// The editor the deliverables give their plug-in objects, and the plug-in as that editor reaches it.
#include "entry/ObelvEditorFactory.h"

#include "gui/editor/ObelvEdit.h"

#include <new>

namespace obel {

namespace {

// Forwards every call to the plug-in object, unchanged.
class ObelvInstrumentPlugin final : public InstrumentInterface::Plugin {
public:
    explicit ObelvInstrumentPlugin(Obelv& obelv) : obelv(obelv) {}

    void setParameter(int id, float value) override { obelv.setParameter(id, value); }
    void setParameterAutomated(int id, float value) override { obelv.setParameterAutomated(id, value); }
    float getParameter(int id) override { return obelv.getParameter(id); }
    float getParameterAux(int id) override { return obelv.getParameterAux(id); }
    void setParameterAux(int id, std::int32_t value) override { obelv.setParameterAux(id, value); }
    const char* getParameterDisplayName(int id) override { return obelv.getParameterDisplayName(id); }
    const char* getParameterText(int id) override { return obelv.getParameterText(id); }
    bool beginEdit(int id) override { return obelv.beginEdit(id); }
    bool endEdit(int id) override { return obelv.endEdit(id); }

    void noteOnOff(int key, int velocity, int channel) override { obelv.noteOnOff(key, velocity, channel); }
    void queueEditorNote(int key, int velocity, int channel) override { obelv.queueEditorNote(key, velocity, channel); }

    bool sizeWindow(int width, int height) override { return obelv.sizeWindow(width, height); }
    void getEditorOrigin(int& x, int& y) override { obelv.getEditorOrigin(x, y); }
    bool useFixedEditorTop() override { return obelv.useFixedEditorTop(); }
    bool getHostVendorString(char* text, std::size_t size) override { return obelv.getHostVendorString(text, size); }
    bool isHostCorvaneAudioUnit() override { return obelv.isHostCorvaneAudioUnit(); }
    bool isHostProTools() override { return obelv.isHostProTools(); }
    bool isHostDigitalPerformer() override { return obelv.isHostDigitalPerformer(); }
    bool isHostFXpansion() override { return obelv.isHostFXpansion(); }
    bool isHostLogic() override { return obelv.isHostLogic(); }
    std::recursive_mutex& uiOperationMutex() override { return obelv.uiOperationMutex(); }

    bool isParameterAssignable(int id) override { return obelv.isParameterAssignable(id); }
    void selectLearnParameter(int id) override { obelv.selectLearnParameter(id); }
    ControlMapBinding& controlMapBinding() override { return obelv.getControlManager().binding(); }
    void setControlRangeMinimum(float value) override { obelv.setControlRangeMinimum(value); }
    void setControlRangeMaximum(float value) override { obelv.setControlRangeMaximum(value); }
    float getControlRangeMinimum() override { return obelv.getControlRangeMinimum(); }
    float getControlRangeMaximum() override { return obelv.getControlRangeMaximum(); }

    int getCurrentBank() override { return obelv.getCurrentBank(); }
    int getCurrentSubBank() override { return obelv.getCurrentSubBank(); }
    int getCurrentPreset() override { return obelv.getCurrentPreset(); }
    int getCurrentPresetCount() override { return obelv.getCurrentPresetCount(); }
    std::int32_t currentMapPresetId() override { return obelv.currentMapPresetId(); }
    int getBankCount() override { return obelv.getBankCount(); }
    int getSubBankCount(int bank) override { return obelv.getSubBankCount(bank); }
    int getPresetCount(int bank, int subBank) override { return obelv.getPresetCount(bank, subBank); }
    void getBankName(char* buffer, int bank) override { obelv.VstInstPresetInterface::getBankName(buffer, bank); }
    void getSubBankName(char* buffer, int subBank, int bank) override { obelv.getSubBankName(buffer, subBank, bank); }
    void getPresetName(char* buffer, int preset, int bank, int subBank) override {
        obelv.VstInstPresetInterface::getPresetName(buffer, preset, bank, subBank);
    }
    void getSavedNames(char* bank, char* subBank, char* preset) override { obelv.getSavedNames(bank, subBank, preset); }
    void setSavedNames(const char* bank, const char* subBank, const char* preset) override {
        obelv.setSavedNames(bank, subBank, preset);
    }
    bool isUserBank(int bank) override { return obelv.isUserBank(bank); }
    bool hasBankNamed(const char* name) override { return obelv.hasBankNamed(name); }
    bool hasSubBankNamed(const char* name, int bank) override { return obelv.hasSubBankNamed(name, bank); }
    bool hasPresetNamed(const char* name, int bank, int subBank) override {
        return obelv.hasPresetNamed(name, bank, subBank);
    }
    void selectProgram(int bank, int subBank, int preset) override { obelv.selectProgram(bank, subBank, preset); }
    void selectPreset(int preset) override { obelv.selectPreset(preset); }
    void setKeepSoundOnSelect(bool keep) override { obelv.setKeepSoundOnSelect(keep); }
    int saveProgram() override { return obelv.saveProgram(); }
    int saveAsNewBank() override { return obelv.saveAsNewBank(); }
    int saveAsNewSubBank() override { return obelv.saveAsNewSubBank(); }
    int saveAsNewPreset() override { return obelv.saveAsNewPreset(); }
    int deleteBank(int bank) override { return obelv.deleteBank(bank); }
    int deleteSubBank(int bank, int subBank) override { return obelv.deleteSubBank(bank, subBank); }
    int deletePreset(int bank, int subBank, int preset) override { return obelv.deletePreset(bank, subBank, preset); }
    const PathSettings& getPathSettings() override { return obelv.getPathSettings(); }
    int importBank(CCPFileIO* file) override { return obelv.importBank(file); }
    int exportBank(CCPFileIO* file) override { return obelv.exportBank(file); }
    int exportSubBank(CCPFileIO* file) override { return obelv.exportSubBank(file); }
    int exportPreset(CCPFileIO* file) override { return obelv.exportPreset(file); }

    void copyVoiceToClipboard(int patch) override { obelv.copyVoiceToClipboard(patch); }
    void pasteVoiceFromClipboard(int patch) override { obelv.pasteVoiceFromClipboard(patch); }
    bool hasVoiceClipboard() override { return obelv.hasVoiceClipboard(); }
    int assignFreePatch(int voice) override { return obelv.assignFreePatch(voice); }
    bool isPatchInUse(int patch) override { return obelv.isPatchInUse(patch); }
    void applyPanelPresetVoice(int line, int type, int patch) override { obelv.applyPanelPresetVoice(line, type, patch); }
    int getVoiceState(int voice) override { return obelv.getVoiceState(voice); }
    bool takeMidiActivity() override { return obelv.takeMidiActivity(); }
    int saveTuningPreferences() override { return obelv.saveTuningPreferences(); }

    ISoundMapSupport& soundMapSupport() override { return obelv; }

private:
    Obelv& obelv;
};

}  // namespace

vst2::EditorBase* makeObelvEdit(Obelv& plugin) {
    std::unique_ptr<InstrumentInterface::Plugin> port(new (std::nothrow) ObelvInstrumentPlugin(plugin));
    if (port == nullptr) return nullptr;
    return new (std::nothrow) ObelvEdit(&plugin, std::move(port));
}

std::unique_ptr<InstrumentInterface::Plugin> makeInstrumentPlugin(Obelv& plugin) {
    return std::make_unique<ObelvInstrumentPlugin>(plugin);
}

}  // namespace obel
