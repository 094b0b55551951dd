// The toolbar's MIDI part: the menu of named controller configurations and the learn switch.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace obel {

class ControlMapBinding;
namespace gui {
class Control;
class OnOffButton;
class OptionMenu;
struct Rect;
class ViewContainer;
class ControlListener;
}  // namespace gui

class LearnMenuSupportListener {
public:
    virtual ~LearnMenuSupportListener() = default;
    virtual void closeLearnWindow() = 0;
};

// The questions the configuration menu asks. None of them waits: each answer arrives later through
// its callback, so no code of ours sits on the message thread's stack while a dialog is open. Each
// dialog belongs to an owner, whose going dismisses it. Message thread only.
class LearnDialogs {
public:
    virtual ~LearnDialogs() = default;
    // The name dialog ("New configuration name"); onSave gets the text when the user saves.
    virtual void askName(const void* owner, const std::string& initialName,
                         std::function<void(const std::string&)> onSave, std::function<void()> onCancel) = 0;
    // An information box with one button.
    virtual void showMessage(const void* owner, const std::string& title, const std::string& message) = 0;
    // A question with "Yes" and "No"; onYes runs for "Yes".
    virtual void askYesNo(const void* owner, const std::string& title, const std::string& message,
                          std::function<void()> onYes) = 0;
    // Dismisses the owner's open dialogs: their callbacks do not run.
    virtual void dismiss(const void* owner) = 0;
};

// JUCE's alert windows unless a test installed others.
LearnDialogs& learnDialogs();
// Installs answers (not owned); null restores JUCE's.
void setLearnDialogs(LearnDialogs* dialogs);

// Menu entries: 0 "New Config", 1 "Save Config As", 2 "Delete Current Config", a separator, then the
// configurations in the repository's order, the current one ticked. Message thread only.
class LearnMenuSupport {
public:
    static constexpr int kLearnButtonTag = 99000;
    static constexpr int kMenuTag = 99001;
    static constexpr int kFirstConfigurationEntry = 4;

    explicit LearnMenuSupport(LearnMenuSupportListener* listener);
    // Dialogs still open are dismissed; their answers reach nobody.
    ~LearnMenuSupport();
    LearnMenuSupport(const LearnMenuSupport&) = delete;
    LearnMenuSupport& operator=(const LearnMenuSupport&) = delete;

    void createViews(const gui::Rect& menuRect, const gui::Rect& buttonRect, gui::ControlListener* controlListener,
                     gui::ViewContainer* container, ControlMapBinding& binding);
    void fillMenu(ControlMapBinding& binding);
    void refresh(ControlMapBinding& binding);
    void updateLearnButton(ControlMapBinding& binding);
    void removeViews();
    // Its dialogs still open go; their answers reach nobody.
    void dismissDialogs();
    // Every control event of the toolbar passes here; only the menu and the learn button act.
    void valueChanged(gui::Control* control, ControlMapBinding& binding);
    void menuChosen(int index, ControlMapBinding& binding);

    gui::OptionMenu* getMenu() const { return menu; }
    gui::OnOffButton* getLearnButton() const { return learnButton; }

private:
    void askName(std::function<void(const std::string&)> onSave, ControlMapBinding& binding);

    gui::OptionMenu* menu = nullptr;
    gui::OnOffButton* learnButton = nullptr;
    gui::ViewContainer* container = nullptr;
    LearnMenuSupportListener* listener;
    // Callbacks of dialogs check it: the support may be gone when the user answers.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace obel
