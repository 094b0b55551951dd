// The GUI's handle on the plug-in: values, texts, gestures, notes, MIDI learn, window size, host facts.
#pragma once

#include "platform/RankedMutex.h"
#include "presets/ElementIdentity.h"
#include "presets/UserMessages.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace obel {

class GuiInterface;
class AComponent;
class AMidiLearnWindow;
class BankImport;
class CCPFileIO;
class ControlMapBinding;
class ISoundMapSupport;
class PathSettings;

// The base forwards to the plug-in; ObelInterface maps per-voice ids onto the selected voices.
// UI (message) thread only.
class InstrumentInterface {
public:
    // The plug-in as the GUI reaches it: every operation the editor, its panels and its toolbar
    // call on the plug-in, and nothing else of it. The deliverables implement it on their plug-in
    // object. UI (message) thread unless an operation says otherwise.
    class Plugin {
    public:
        virtual ~Plugin() = default;

        // ---- Parameters and gestures ----
        virtual void setParameter(int id, float value) = 0;
        // Also tells the host (host parameters).
        virtual void setParameterAutomated(int id, float value) = 0;
        virtual float getParameter(int id) = 0;
        // Texts in the plug-in's shared buffer, valid until the next text call; may be null.
        virtual const char* getParameterDisplayName(int id) = 0;
        virtual const char* getParameterText(int id) = 0;
        virtual bool beginEdit(int id) = 0;
        virtual bool endEdit(int id) = 0;

        // ---- Notes ----
        virtual void noteOnOff(int key, int velocity, int channel) = 0;
        // Queued without waiting and sent to the engine at the start of the next audio callback. Any thread.
        virtual void queueEditorNote(int key, int velocity, int channel) = 0;

        // ---- Window and host ----
        virtual bool sizeWindow(int width, int height) = 0;
        virtual void getEditorOrigin(int& x, int& y) = 0;
        virtual bool useFixedEditorTop() = 0;
        virtual bool getHostVendorString(char* text, std::size_t size) = 0;
        virtual bool isHostCorvaneAudioUnit() = 0;
        virtual bool isHostProTools() = 0;
        virtual bool isHostDigitalPerformer() = 0;
        virtual bool isHostFXpansion() = 0;
        virtual bool isHostLogic() = 0;
        // Serialises the editor's preset and configuration work with the host's thread
        // (LockRank::UiOperations: taken before every other plug-in lock).
        virtual RankedRecursiveMutex& uiOperationMutex() = 0;

        // ---- MIDI learn ----
        virtual bool isParameterAssignable(int id) = 0;
        virtual void selectLearnParameter(int id) = 0;
        virtual ControlMapBinding& controlMapBinding() = 0;
        virtual void setControlRangeMinimum(float value) = 0;
        virtual void setControlRangeMaximum(float value) = 0;
        virtual float getControlRangeMinimum() = 0;
        virtual float getControlRangeMaximum() = 0;

        // ---- Preset tree ----
        virtual int getCurrentBank() = 0;
        virtual int getCurrentSubBank() = 0;
        virtual int getCurrentPreset() = 0;
        virtual int getCurrentPresetCount() = 0;
        virtual std::int32_t currentMapPresetId() = 0;
        virtual int getBankCount() = 0;
        virtual int getSubBankCount(int bank) = 0;
        virtual int getPresetCount(int bank, int subBank) = 0;
        virtual void getBankName(char* buffer, int bank) = 0;
        virtual void getSubBankName(char* buffer, int subBank, int bank) = 0;
        virtual void getPresetName(char* buffer, int preset, int bank, int subBank) = 0;
        virtual void getSavedNames(char* bank, char* subBank, char* preset) = 0;
        // The names whole, as the library holds them: the getters above copy at most 31 characters,
        // for a field that shows no more.
        virtual std::string getWholeBankName(int bank) = 0;
        virtual std::string getWholeSubBankName(int subBank, int bank) = 0;
        virtual std::string getWholePresetName(int preset, int bank, int subBank) = 0;
        virtual void getWholeSavedNames(std::string& bank, std::string& subBank, std::string& preset) = 0;
        // What the stored element at that place is (a negative sub-bank or preset: the level above), by its
        // tokens: a menu line made for it acts on it and on no element that takes its place or its names.
        // Under the library's lock.
        virtual ElementIdentity elementAt(int bank, int subBank, int preset) = 0;
        // A null name keeps the current name of its level, whole.
        virtual void setSavedNames(const char* bank, const char* subBank, const char* preset) = 0;
        virtual bool isUserBank(int bank) = 0;
        // The stored bank holding the current preset's files (its own bank through "All"); -1 for none.
        virtual int bankOfCurrentFiles() = 0;
        // Whether the instance holds the whole place the player chose: its preset is in the library and
        // told from every other (not gone, nor one of presets alike that a restore could not tell apart).
        virtual bool holdsCurrentPreset() = 0;
        // The lock of the changes of the instance's program record (loads, restores, saves): taken after
        // the UI-operation lock and before the library's.
        virtual RankedRecursiveMutex& programChangeMutex() = 0;
        virtual bool hasBankNamed(const char* name) = 0;
        virtual bool hasSubBankNamed(const char* name, int bank) = 0;
        virtual bool hasPresetNamed(const char* name, int bank, int subBank) = 0;
        virtual void selectProgram(int bank, int subBank, int preset) = 0;
        // A preset index in the current sub-bank.
        virtual void selectPreset(int preset) = 0;
        // While set, a selection only renames and repositions: the record keeps its sound.
        virtual void setKeepSoundOnSelect(bool keep) = 0;
        // The modified mark of the current program, which its chunk keeps: whether the sound differs
        // from the preset it names. Loads clear it; the editor clears it after its preset operations.
        virtual bool isSoundModified() = 0;
        virtual void clearSoundModified() = 0;
        virtual int saveProgram() = 0;
        virtual int saveAsNewBank() = 0;
        virtual int saveAsNewSubBank() = 0;
        virtual int saveAsNewPreset() = 0;
        virtual int deleteBank(int bank) = 0;
        virtual int deleteSubBank(int bank, int subBank) = 0;
        virtual int deletePreset(int bank, int subBank, int preset) = 0;
        virtual const PathSettings& getPathSettings() = 0;
        // The last step of a bank import staged by the editor (presets/BankImport.h): the bank goes
        // into the library under the library's lock, briefly, and the selection is found again. Any
        // thread holding no lock of the order; takes no lock but the library's.
        virtual BankImportResult commitImport(BankImport& job) = 0;
        virtual int exportBank(CCPFileIO* file) = 0;
        virtual int exportSubBank(CCPFileIO* file) = 0;
        virtual int exportPreset(CCPFileIO* file) = 0;

        // ---- Voices and patches ----
        virtual void copyVoiceToClipboard(int patch) = 0;
        virtual void pasteVoiceFromClipboard(int patch) = 0;
        virtual bool hasVoiceClipboard() = 0;
        virtual int assignFreePatch(int voice) = 0;
        virtual bool isPatchInUse(int patch) = 0;
        virtual void applyPanelPresetVoice(int line, int type, int patch) = 0;
        // Any thread.
        virtual int getVoiceState(int voice) = 0;
        virtual bool takeMidiActivity() = 0;
        virtual int saveTuningPreferences() = 0;

        // ---- Sound MAP ----
        virtual ISoundMapSupport& soundMapSupport() = 0;
    };

    explicit InstrumentInterface(Plugin* plugin) : plugin(plugin) {}
    virtual ~InstrumentInterface() = default;
    InstrumentInterface(const InstrumentInterface&) = delete;
    InstrumentInterface& operator=(const InstrumentInterface&) = delete;

    virtual void setGuiInterface(GuiInterface* newGui) { gui = newGui; }
    virtual GuiInterface* getGuiInterface() { return gui; }
    virtual void setContext(void* newContext) { context = newContext; }
    virtual void* getContext() { return context; }
    virtual void setParameter(int id, float value);
    virtual float getParameter(int id);
    virtual void getSelectionValue(int id, float& value, bool& differs);
    virtual int getLampState(int) { return 0; }
    virtual void playNote(int note, int velocity, int channel);
    virtual void releaseNote(int note, int channel);
    virtual std::string getParameterName(int id);
    virtual std::string getParameterText(int id);
    virtual bool sizeWindow(int width, int height);
    virtual bool isParameterAssignable(int id);
    virtual void setControlParameter(int id);
    virtual void passAssignmentNotice(int) {}
    virtual void assignControl(int type, int number, int id) = 0;
    virtual void removeControlAssignment(int id) = 0;
    virtual int getAssignedControlType(int id) = 0;
    virtual int getAssignedControlNumber(int id) = 0;
    virtual void setAssignmentMinimum(float value) = 0;
    virtual void setAssignmentMaximum(float value) = 0;
    virtual float getAssignmentMinimum(int type, int number, int id) = 0;
    virtual float getAssignmentMaximum(int type, int number, int id) = 0;
    virtual bool isLearning() = 0;
    virtual void startLearning(int id) = 0;
    virtual void stopLearning() = 0;
    virtual AMidiLearnWindow* openMidiLearnWindow(AComponent* widget, int id, int secondId) = 0;
    virtual AMidiLearnWindow* openMidiLearnWindow(AComponent* widget, int id) = 0;
    virtual void closeMidiLearnWindow() = 0;
    // 1 maker's AU wrapper, 2 ProTools, 3 Image-Line, 4 FXpansion, 5 DigitalPerformer, 6 Logic,
    // 7 maker's own host, 0 other.
    virtual int getHostType();
    virtual int getKnobMode() { return 2; }
    virtual bool isAutomatable(int) { return false; }
    virtual bool beginEdit(int id);
    virtual bool endEdit(int id);
    virtual bool isHoverPopupEnabled() { return true; }
    virtual bool isClickPopupEnabled() { return true; }

    // The host type a vendor text gives (prefix comparison, each as long as the known name).
    static int hostTypeOfVendor(const char* vendor);

protected:
    GuiInterface* gui = nullptr;
    Plugin* plugin;
    void* context = nullptr;
};

}  // namespace obel
