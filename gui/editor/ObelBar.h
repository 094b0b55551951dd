// The toolbar strip above the widget tree: preset names and menus, save, import and export, previous
// and next, MIDI lamp, polyphony, effect and Sound MAP switches, MIDI configurations and the pages.
#pragma once

#include "gui/editor/BankImportTask.h"
#include "gui/editor/ObelGuiInterface.h"
#include "gui/editor/ObelInterface.h"
#include "gui/editor/SMToolbarSupport.h"
#include "gui/widgets/AParameterReceptor.h"
#include "gui/widgets/LearnMenuSupport.h"
#include "parameters/ParameterIds.h"
#include "platform/gui/ModalDialogs.h"
#include "platform/gui/View.h"
#include "presets/PresetTreeListener.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace obel {

namespace gui {
class KickButton;
class MovieBitmap;
class OnOffButton;
class OptionMenu;
class TextEdit;
}  // namespace gui

// A container on the top 21 rows of bitmap 1003, at the top of the editor window. Between idles it
// only records flags; menus and names are rebuilt at idle. Message thread only, except
// requestPresetDisplayRefresh and the preset-tree notices (any thread: they set flags).
class ObelBar : public gui::ViewContainer,
                public gui::ControlListener,
                public AParameterReceptor,
                public PresetTreeListener,
                public ObelPresetModifListener,
                public SMToolbarSupport,
                public LearnMenuSupportListener {
public:
    static constexpr int kBackgroundBitmap = 1003;
    static constexpr int kHeight = 21;
    static constexpr int kNameSize = 32;
    static constexpr int64_t kLampHoldMs = 500;

    enum Tag {
        kSaveTag = 5000,
        kBankNameTag = 5001,
        kSubBankNameTag = 5002,
        kPresetNameTag = 5003,
        kEntireSynthTag = 5004,
        kKeyboardOnlyTag = 5005,
        kPreviousTag = 5006,
        kNextTag = 5007,
        kSaveAsTag = 5008,
        kSaveAsSubBankTag = 5009,
        kSaveAsPresetTag = 5010,
        kMidiLampTag = 5011,
        kImportTag = 5012,
        kExportTag = 5013,
        kChorusTag = kChorusOnId,
        kDelayTag = kDelayOnId,
        kPolyphonyLampTag = kSingleVoiceModeId,
        kBankMenuTag = kBankPositionId,
        kSubBankMenuTag = kSubBankPositionId,
        kPresetMenuTag = kPresetPositionId,
        kPolyphonyTag = kCopyCountId,
        kSoundMapTag = kSoundMapSwitchId,
    };

    ObelBar(const gui::Rect& size, const gui::Bitmap* background, ObelInterface* instrument, ObelGuiInterface* gui);
    ~ObelBar() override;

    // Every editor idle.
    void idle();
    // The editor closes: the dialogs the toolbar opened that still wait for the player (the import's
    // and the export's choosers and boxes, the configuration questions) go, answering as a Cancel,
    // and a running import stops at once; what it wrote is set aside for removal, and the player hears
    // of the stop at the next open of an editor (BankImportTask::stop).
    void endDialogs();
    // What the plug-in's preset-display refresh reaches (any thread).
    void requestPresetDisplayRefresh() { requestFullRefresh(); }
    void requestFullRefresh();

    // A name typed into a field is accepted: 1 to 31 characters, each a letter, a digit or & ( ) + - . _,
    // other than "." and "..".
    static bool isAcceptableName(const std::string& name);
    // Why a typed name is not accepted, in the player's words ("it holds a blank"); empty when it is.
    static std::string nameRefusal(const std::string& name);

    void valueChanged(gui::Control* control) override;
    void parameterChanged(int id, float value) override;
    void bankListChanged() override { menusStale = true; }
    void subBankListChanged() override { menusStale = true; }
    void presetListChanged() override { menusStale = true; }
    void presetModified() override;
    void presetModificationCleared() override;
    void closeLearnWindow() override;

    // The views move to another window (hosts that keep the views across close).
    void attached(gui::ViewContainer* parent) override;

    // ---- for tests and tools ----
    gui::Control* findControl(int tag) const;
    gui::OptionMenu* getBankMenu() const { return bankMenu; }
    gui::OptionMenu* getSaveAsMenu() const { return saveAsMenu; }
    gui::OptionMenu* getShownSubBankMenu() const { return shownSubBankMenu; }
    gui::OptionMenu* getShownPresetMenu() const { return shownPresetMenu; }
    gui::OptionMenu* getSubBankMenu(int bank) const;
    gui::OptionMenu* getPresetMenu(int bank, int subBank) const;
    gui::OptionMenu* getSaveAsSubBankMenu(int bank) const;
    gui::OptionMenu* getSaveAsPresetMenu(int bank, int subBank) const;
    // Runs the toolbar's handling of an entry chosen in a menu (as the menu's choice does).
    void chooseMenuEntry(gui::OptionMenu* holder, int index);
    const char* shownBankName() const { return bankName.c_str(); }
    const char* shownSubBankName() const { return subBankName.c_str(); }
    const char* shownPresetName() const { return presetName.c_str(); }
    bool isPresetModified() const { return presetModifiedFlag; }
    bool isMidiLampLit() const { return lampLit; }
    int getRefreshCount() const { return refreshCount; }
    LearnMenuSupport& learnMenu() { return learnMenuSupport; }

protected:
    gui::OnOffButton* soundMapSwitch() const override { return soundMapButton; }

private:
    void createViews();
    void refreshNames();
    void rebuildPresetMenus();
    void removePresetMenus();
    void menuChosen(gui::OptionMenu* holder, int index);
    void nameEdited(int tag, const std::string& text);
    // Runs a save the player asked for: true when it succeeded. A failed one is told in a "Save
    // failed" box from a message of its own, as the file dialogs are, once no lock is held.
    bool save(const std::function<int()>& operation);
    // Deletes what a menu's delete line offered; one that went meanwhile, or that could not be
    // deleted, is told in a "Delete failed" box the same way.
    void deleteNamed(const ObelInterface::NamedPlace& place);
    void saveCurrent();
    // Shows the box from a message of its own, owned by the toolbar.
    void tellLater(const std::string& title, const std::string& message);
    void importBank();
    void exportCurrent(int level);
    template <typename T>
    T* add(T* view, const char* tooltip);

    ObelInterface* instrument;
    ObelGuiInterface* gui;
    LearnMenuSupport learnMenuSupport;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    DialogOwner dialogs;  // of the import and the export
    BankImportTask importTask;

    // The names whole: a field shows as much of its name as fits, and an edit starts from all of it.
    std::string bankName;
    std::string subBankName;
    std::string presetName;
    bool presetModifiedFlag = false;
    bool namesStale = false;  // the mark changed: the fields show the names again at the next idle
    std::atomic<bool> refreshAll{false};
    std::atomic<bool> menusStale{false};
    bool lampLit = false;
    int64_t lampOffTime = 0;
    int refreshCount = 0;

    gui::KickButton* previousButton = nullptr;
    gui::KickButton* nextButton = nullptr;
    gui::TextEdit* bankField = nullptr;
    gui::TextEdit* subBankField = nullptr;
    gui::TextEdit* presetField = nullptr;
    gui::MovieBitmap* midiLamp = nullptr;
    gui::MovieBitmap* polyphonyLamp = nullptr;
    gui::OptionMenu* polyphonyMenu = nullptr;
    gui::OnOffButton* delaySwitch = nullptr;
    gui::OnOffButton* chorusSwitch = nullptr;
    gui::OnOffButton* soundMapButton = nullptr;

    // Menu tree: the bank and save-as menus own every other menu as submenus.
    gui::OptionMenu* bankMenu = nullptr;
    gui::OptionMenu* saveAsMenu = nullptr;
    gui::OptionMenu* shownSubBankMenu = nullptr;
    gui::OptionMenu* shownPresetMenu = nullptr;
    std::vector<gui::OptionMenu*> subBankMenus;                    // per bank
    std::vector<std::vector<gui::OptionMenu*>> presetMenus;        // per bank, per sub-bank
    std::vector<gui::OptionMenu*> saveAsSubBankMenus;              // per user bank (b - F)
    std::vector<std::vector<gui::OptionMenu*>> saveAsPresetMenus;  // per user bank, per sub-bank
    std::vector<int> subBankCounts;                                // K(b)
    std::vector<std::vector<int>> presetCounts;                    // P(b, s)
    int bankCount = 0;
    int factoryCount = 0;
    int userCount = 0;
    int newBankEntry = -1;
    int deleteBankEntry = -1;
    // What each delete line names, read as the menus were built: its pick deletes that, not what
    // has become current by then (a restore or a program change comes before the next rebuild).
    ObelInterface::NamedPlace deleteBankPlace;
    ObelInterface::NamedPlace deleteSubBankPlace;
    ObelInterface::NamedPlace deletePresetPlace;
};

}  // namespace obel
