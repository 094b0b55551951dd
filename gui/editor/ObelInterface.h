// The instrument's bridge: voice mapping of per-voice ids, MIDI learn, and the toolbar's preset calls.
#pragma once

#include "gui/widgets/InstrumentInterface.h"
#include "parameters/ParameterIds.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace obel {

class ObelGuiInterface;
class ObelvEdit;
class ControlMapBinding;
class PresetTreeListener;

// An id of patch 0 (isPatchZeroId) stands for the same word of every patch selected for editing:
// writes go to all of them (in patch order), reads come from the first. kAssignmentRangeMinimumId
// and kAssignmentRangeMaximumId are the ends of the range of the assignment being edited.
// After every preset operation the "modified" mark is cleared, but for a save that failed (nonzero
// result): the sound still differs from what is stored. UI (message) thread only.
class ObelInterface : public InstrumentInterface {
public:
    // The editor, when given, takes the window-size requests and answers the knob mode.
    explicit ObelInterface(Plugin* plugin, ObelvEdit* editor = nullptr);
    ~ObelInterface() override;

    void setParameter(int id, float value) override;
    float getParameter(int id) override;
    void getSelectionValue(int id, float& value, bool& differs) override;
    std::string getParameterName(int id) override;
    std::string getParameterText(int id) override;
    bool isParameterAssignable(int id) override;
    // Asked of the editor, which sends it to the host from the host's thread at its next idle.
    bool sizeWindow(int width, int height) override;
    void setControlParameter(int id) override;
    void assignControl(int type, int number, int id) override;
    void removeControlAssignment(int id) override;
    int getAssignedControlType(int id) override;
    int getAssignedControlNumber(int id) override;
    void setAssignmentMinimum(float value) override;
    void setAssignmentMaximum(float value) override;
    float getAssignmentMinimum(int type, int number, int id) override;
    float getAssignmentMaximum(int type, int number, int id) override;
    bool isLearning() override;
    void startLearning(int id) override;
    void stopLearning() override;
    AMidiLearnWindow* openMidiLearnWindow(AComponent* widget, int id, int secondId) override;
    AMidiLearnWindow* openMidiLearnWindow(AComponent* widget, int id) override;
    void closeMidiLearnWindow() override;
    AMidiLearnWindow* getMidiLearnWindow() const { return learnWindow.get(); }
    // Deletes a closed learn window (editor idle); with the editor's close, the open one too.
    void deleteClosedLearnWindow();
    void discardMidiLearnWindow();
    int getKnobMode() override;
    bool isAutomatable(int id) override { return id < kHostParameterCount; }
    bool beginEdit(int id) override;
    bool endEdit(int id) override;
    bool isHoverPopupEnabled() override;
    bool isClickPopupEnabled() override;

    // Notes reach the engine through the audio thread's own note path, at its next callback.
    void playNote(int note, int velocity, int channel) override;
    void releaseNote(int note, int channel) override;

    ControlMapBinding& getControlMapHandler();
    void playNoteAnyChannel(int note, int velocity) { playNote(note, velocity, -1); }
    void releaseNoteAnyChannel(int note) { releaseNote(note, -1); }

    // ---- Preset tree (toolbar) ----
    // The operations that change the selection or the store are virtual: a test records them. Each
    // read of the tree holds the library's lock while it reads.

    // Holds the instance's UI operations and then the library for its life: what is read meanwhile
    // (counts, names, places, whether a preset is current) comes from one tree, which neither a
    // restore nor another instance's change nor a sync with another process replaces halfway. No
    // modal loop runs while one lives.
    class PresetTreeReading {
    public:
        explicit PresetTreeReading(ObelInterface& bridge);

    private:
        std::lock_guard<RankedRecursiveMutex> uiOperations;
        std::lock_guard<RankedRecursiveMutex> library;
    };

    void addPresetTreeListener(PresetTreeListener* listener);
    void removePresetTreeListener(PresetTreeListener* listener);
    int getCurrentBank();
    int getCurrentSubBank();
    int getCurrentPreset();
    // The current position holds the preset whose names are saved. False when no preset is current:
    // a state saved without one (a fresh install's) restores empty names and leaves the position as it was.
    bool hasCurrentPreset();
    // Whether the instance marks its sound modified (the mark its chunk keeps).
    bool isPresetModified();
    // The current preset as the Sound MAP knows it (packed id; an "All"-bank preset by its origin);
    // kNoPresetId (presets/PackedPresetId.h) when hasCurrentPreset is false, so that the map names
    // no preset where the toolbar's fields name none.
    std::int32_t getCurrentMapPresetId();
    int getBankCount();
    int getSubBankCount(int bank);
    int getPresetCount(int bank, int subBank);
    void getBankName(char* buffer, int bank);
    void getSubBankName(char* buffer, int subBank, int bank);
    void getPresetName(char* buffer, int preset, int bank, int subBank);
    void getSavedNames(char* bank, char* subBank, char* preset);
    // The names whole (the getters above copy at most 31 characters).
    std::string getWholeBankName(int bank);
    std::string getWholeSubBankName(int subBank, int bank);
    std::string getWholePresetName(int preset, int bank, int subBank);
    void getWholeSavedNames(std::string& bank, std::string& subBank, std::string& preset);
    virtual void setSaveNames(const char* bank, const char* subBank, const char* preset);
    bool isUserBank(int bank);
    // The stored bank holding the current preset's files (its own bank through "All"); -1 for none.
    int bankOfCurrentFiles();
    bool hasBankNamed(const char* name);
    bool hasSubBankNamed(const char* name, int bank);
    bool hasPresetNamed(const char* name, int bank, int subBank);
    // Import and export through the file dialogs; they wait for the user, so the toolbar calls
    // them from a message of their own with the plug-in alone, its dialogs' owner current
    // (platform/gui/ModalDialogs.h). The host may close the editor and the instance while a dialog
    // waits: the close ends it as a Cancel, stillOpen answers whether the plug-in is still there, and
    // after each dialog the plug-in is reached only then. No lock is held while one waits.
    // The import's dialog: the chosen bank file opened for reading, null when the player cancelled.
    // The toolbar imports it on a thread of its own (BankImportTask).
    static std::unique_ptr<CCPFileIO> chooseImportFile(const PathSettings& settings);
    // level 0 the current bank, 1 its current sub-bank, 2 the current preset. The chosen file is
    // replaced only by a whole export; one that fails leaves it as it was and shows "Export failed"
    // with why, and with "All" current (no bank of its own) that box comes instead of the chooser.
    static void exportWithDialog(Plugin& plugin, int level, const std::function<bool()>& stillOpen);
    virtual void selectProgram(int bank, int subBank, int preset);
    virtual void selectPreviousPreset();
    virtual void selectNextPreset();
    // The saves answer 0, or nonzero when the save failed (the failure noted, lastFileFailure).
    virtual int saveProgram();
    // The save of SAVE once saveWhereItLives decided it.
    virtual int saveCurrentProgram();
    // SAVE: the current preset saved where it lives, decided and saved in one hold of the instance's
    // locks and the library's, so that no change of this process or another comes between. A factory
    // bank is not saved into (kNotSavedIntoFactory, nothing to tell); through "All" the preset is saved
    // into its own bank when that is a user bank, else kNotSavedThroughAll (refusedBank() names the
    // factory bank, or is empty when "All" shows no preset there); else saveCurrentProgram's answer.
    int saveWhereItLives();
    static constexpr int kNotSavedIntoFactory = 2;
    static constexpr int kNotSavedThroughAll = 3;
    const std::string& refusedBank() const { return refusedBankName; }
    virtual int saveAsNewBank();
    virtual int saveAsNewSubBank(int bank);
    virtual int saveAsNewPreset(int bank, int subBank);
    virtual int storeIntoSlot(int bank, int subBank, int preset);
    // The deletes answer 0 (also when the rules below refuse one), kPresetNotFound when the element
    // went meanwhile (another process changed the library), or the file layer's error (noted).
    virtual int deleteBank(int bank);
    virtual int deleteSubBank(int bank, int subBank);
    virtual int deletePreset(int bank, int subBank, int preset);

    // A place in the preset tree with the names and the element found there when it was read: what a
    // menu's delete line offers. Below the level it names, the indices are -1 and the names empty.
    struct NamedPlace {
        int bank = -1;
        int subBank = -1;
        int preset = -1;
        std::string bankName, subBankName, presetName;
        ElementIdentity element;

        bool operator==(const NamedPlace& other) const {
            // A listing of "All" is no stored element: its names and place tell it.
            const auto sameElement = [](const ElementIdentity& a, const ElementIdentity& b) {
                return a.depth == b.depth && (a.depth == 0 || a.levels[static_cast<std::size_t>(a.depth - 1)] ==
                                                                  b.levels[static_cast<std::size_t>(b.depth - 1)]);
            };
            return bank == other.bank && subBank == other.subBank && preset == other.preset &&
                   bankName == other.bankName && subBankName == other.subBankName && presetName == other.presetName &&
                   sameElement(element, other.element);
        }
    };
    // The bank (with the sub-bank, and the preset, when given) at that place with its names; a
    // place of which a level asked for does not exist comes back empty (bank -1).
    NamedPlace namedPlace(int bank, int subBank = -1, int preset = -1);
    // Deletes what the place names (a preset when it has one, else a sub-bank, else a bank) only
    // while that place still holds that element under those names; a selection or a restore in
    // between changes nothing of that. The test and the deletion are one UI operation; the rules of
    // deleteBank, deleteSubBank and deletePreset apply, and so does their answer.
    int deleteIfStillNamed(const NamedPlace& place);
    void copyVoice(int voice);
    void pasteVoice(int voice);
    bool hasVoiceClipboard();
    int assignFreePatch(int voice);
    bool isPatchInUse(int patch);
    void applyPanelPresetVoice(int voice, int line, int type);
    int getVoiceState(int voice);
    bool takeMidiActivity();
    bool useFixedEditorTop();

    Plugin* getPlugin() const { return plugin; }

private:
    ObelGuiInterface* obelGui() const;
    // The first selected voice's id for a per-voice id; the id itself otherwise; -1 when no voice is selected.
    int mappedId(int id) const;
    // The mark of the instance and the toolbar's.
    void clearMark();

    ObelvEdit* editor;
    std::string refusedBankName;
    // One learn window at a time; a closed one is deleted at the next idle (its close button may
    // still be on the stack when it closes).
    std::unique_ptr<AMidiLearnWindow> learnWindow;
    std::unique_ptr<AMidiLearnWindow> closedLearnWindow;
};

}  // namespace obel
