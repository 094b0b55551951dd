// The configuration menu, the learn switch and the dialogs behind them.
#include "gui/widgets/LearnMenuSupport.h"

#include "controlmaps/ControlMapBinding.h"
#include "gui/widgets/BitmapCache.h"
#include "platform/gui/CutText.h"
#include "platform/gui/OptionMenu.h"
#include "platform/gui/ToolbarViews.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <map>
#include <vector>

namespace obel {

namespace {

constexpr int kMenuBitmap = 99100;
constexpr int kMenuOpenBitmap = 99101;
constexpr int kLearnButtonBitmap = 99102;
constexpr gui::Colour kMenuFontColour{203, 188, 169, 255};

// A configuration's name or a message as its window can show it (names and paths are bytes, which
// need not be UTF-8).
juce::String shown(const std::string& text) { return juce::String::fromUTF8(gui::validUtf8(text).c_str()); }

// Each dialog is an alert window in the modal state without a modal loop: its answer comes by
// callback from the message loop. The windows delete themselves when dismissed.
class JuceLearnDialogs : public LearnDialogs {
public:
    // Save (button 1 or Return) passes the edited text to onSave. Cancel (0 or Escape) calls
    // onCancel only if one was given. A window closed by dismiss calls neither, since its answer
    // was removed first.
    void askName(const void* owner, const std::string& initialName, std::function<void(const std::string&)> onSave,
                 std::function<void()> onCancel) override {
        auto* window =
            new juce::AlertWindow("New configuration name", "Please enter the name of the configuration being saved",
                                  juce::MessageBoxIconType::QuestionIcon);
        // The field name "configName" is the key that the answer reads the text back with.
        window->addTextEditor("configName", shown(initialName), "Configuration name:", false);
        window->addButton("Save", 1, juce::KeyPress(juce::KeyPress::returnKey));
        window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
        open(owner, window, [window, onSave, onCancel](int result) {
            if (result == 1)
                onSave(window->getTextEditorContents("configName").toStdString());
            else if (onCancel)
                onCancel();
        });
    }

    // The answer is ignored: the window only informs.
    void showMessage(const void* owner, const std::string& title, const std::string& message) override {
        auto* window = new juce::AlertWindow(shown(title), shown(message), juce::MessageBoxIconType::InfoIcon);
        window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
        open(owner, window, [](int) {});
    }

    // Only Yes (result 1) calls onYes. No, Escape and dismissal do nothing.
    void askYesNo(const void* owner, const std::string& title, const std::string& message,
                  std::function<void()> onYes) override {
        auto* window = new juce::AlertWindow(shown(title), shown(message), juce::MessageBoxIconType::QuestionIcon);
        window->addButton("Yes", 1, juce::KeyPress(juce::KeyPress::returnKey));
        window->addButton("No", 0, juce::KeyPress(juce::KeyPress::escapeKey));
        open(owner, window, [onYes](int result) {
            if (result == 1) onYes();
        });
    }

    void dismiss(const void* owner) override {
        // A dismissed window answers 0 to a callback that is no longer there.
        for (auto it = windows.begin(); it != windows.end();) {
            // A SafePointer turns null once its window has deleted itself after an ordinary
            // answer. Such entries stay in the list until a dismiss call prunes them here.
            if (it->second == nullptr) {
                it = windows.erase(it);
            } else if (it->first == owner) {
                // The answer is erased before exitModalState, so the modal callback finds nothing
                // and returns without calling the caller's code.
                answers.erase(it->second.getComponent());
                it->second->exitModalState(0);
                it->second->setVisible(false);
                it = windows.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    // The window and its answer are recorded before enterModalState, so the map entry already
    // exists when the modal callback runs.
    void open(const void* owner, juce::AlertWindow* window, std::function<void(int)> answer) {
        windows.emplace_back(owner, window);
        answers[window] = std::move(answer);
        // The arguments are: take keyboard focus, the callback, and delete the window when it is
        // dismissed. The callback moves the answer out and erases the entry before calling it.
        // This lets the answer open another dialog or call dismiss while it runs, and it means the
        // answer runs at most once.
        window->enterModalState(true, juce::ModalCallbackFunction::create([this, window](int result) {
                                    auto found = answers.find(window);
                                    if (found == answers.end()) return;
                                    std::function<void(int)> callback = std::move(found->second);
                                    answers.erase(found);
                                    callback(result);
                                }),
                                true);
    }

    // Owner and window pairs. Dismiss matches on the owner pointer, and the SafePointer shows
    // whether the window still exists.
    std::vector<std::pair<const void*, juce::Component::SafePointer<juce::AlertWindow>>> windows;
    // The pending answer of each open window, keyed by its address. An entry goes when it is
    // answered or when the window is dismissed.
    std::map<juce::Component*, std::function<void(int)>> answers;
};

// The dialogs installed by setLearnDialogs. Null selects the built-in alert windows.
std::atomic<LearnDialogs*> installedDialogs{nullptr};

}  // namespace

LearnDialogs& learnDialogs() {
    // An installed implementation wins. Otherwise a function-static built-in one is made at its
    // first use.
    if (LearnDialogs* dialogs = installedDialogs.load()) return *dialogs;
    static JuceLearnDialogs juceDialogs;
    return juceDialogs;
}

void setLearnDialogs(LearnDialogs* dialogs) { installedDialogs.store(dialogs); }

LearnMenuSupport::LearnMenuSupport(LearnMenuSupportListener* listener) : listener(listener) {}

// The shared flag is cleared first, so any dialog callback still holding a copy of the token sees
// false and touches nothing of this object. Only then are this object's own windows closed.
LearnMenuSupport::~LearnMenuSupport() {
    *alive = false;
    dismissDialogs();
}

// Windows are owned by this instance's address, so other instances' dialogs stay open.
void LearnMenuSupport::dismissDialogs() { learnDialogs().dismiss(this); }

void LearnMenuSupport::createViews(const gui::Rect& menuRect, const gui::Rect& buttonRect,
                                   gui::ControlListener* controlListener, gui::ViewContainer* newContainer,
                                   ControlMapBinding& binding) {
    container = newContainer;
    menu = new gui::OptionMenu(menuRect, controlListener, kMenuTag);
    menu->setLook(getBitmap(kMenuBitmap), getBitmap(kMenuOpenBitmap), false);
    menu->setTooltip("MIDI assignment menu");
    menu->setFont(gui::FontKind::Small);
    menu->setFontColour(kMenuFontColour);
    // fillMenu only appends, so the menu is emptied first.
    menu->removeAllEntries();
    fillMenu(binding);
    container->addView(menu);
    learnButton = new gui::OnOffButton(buttonRect, controlListener, kLearnButtonTag, getBitmap(kLearnButtonBitmap));
    learnButton->setTooltip("Learn MIDI assignment");
    container->addView(learnButton);
}

void LearnMenuSupport::fillMenu(ControlMapBinding& binding) {
    if (menu == nullptr) return;
    // No entry is made current. Instead, the third addEntry argument is true only for the
    // configuration the binding reports as current.
    menu->setCurrent(-1);
    // The three commands and the separator take the first places, matching cases 0 to 3 in
    // menuChosen.
    menu->addEntry("New Config");
    menu->addEntry("Save Config As");
    menu->addEntry("Delete Current Config");
    menu->addSeparator();
    std::vector<std::string> names;
    binding.listConfigurations(names);
    for (const std::string& name : names) {
        const ControlMap* map = binding.findConfiguration(name);
        // A listed name whose configuration cannot be found is still shown, but unmarked.
        menu->addEntry(name, true, map != nullptr && binding.isCurrent(*map));
    }
    menu->setDirty();
}

void LearnMenuSupport::refresh(ControlMapBinding& binding) {
    // Before createViews or after removeViews there is no menu, so this does nothing.
    if (menu == nullptr) return;
    menu->removeAllEntries();
    fillMenu(binding);
}

void LearnMenuSupport::updateLearnButton(ControlMapBinding& binding) {
    if (learnButton == nullptr) return;
    const float value = binding.isLearning() ? 1.0f : 0.0f;
    // Writes and redraws only on a change, so repeated calls with an unchanged learning state cost
    // nothing.
    if (learnButton->getValue() != value) {
        learnButton->setValue(value);
        learnButton->setDirty();
    }
}

void LearnMenuSupport::removeViews() {
    // The learn window is closed before the views go.
    if (listener != nullptr) listener->closeLearnWindow();
    if (container != nullptr) {
        if (menu != nullptr) container->removeView(menu);
        if (learnButton != nullptr) container->removeView(learnButton);
    }
    // The pointers are cleared even without a container, so later refresh and update calls do
    // nothing.
    container = nullptr;
    menu = nullptr;
    learnButton = nullptr;
}

void LearnMenuSupport::valueChanged(gui::Control* control, ControlMapBinding& binding) {
    if (control == nullptr) return;
    if (control->getTag() == kLearnButtonTag) {
        const bool wasLearning = binding.isLearning();
        // The button is set from the state before the toggle rather than read back from the
        // binding. Stopping learning also closes the learn window.
        binding.setLearning(!wasLearning);
        if (wasLearning && listener != nullptr) listener->closeLearnWindow();
        refresh(binding);
        if (learnButton != nullptr) {
            learnButton->setValue(wasLearning ? 0.0f : 1.0f);
            learnButton->setDirty();
        }
    } else if (control->getTag() == kMenuTag) {
        int index = -1;
        // A non-null last result means an entry was chosen, and index holds its position.
        if (menu != nullptr && menu->getLastResult(index) != nullptr) menuChosen(index, binding);
    }
}

// Any learn window is closed before the name is asked for. Both callbacks check the token, so an
// answer after destruction does nothing. The binding is held by pointer and must stay valid while
// this object lives. Cancel only refreshes the menu.
void LearnMenuSupport::askName(std::function<void(const std::string&)> onSave, ControlMapBinding& binding) {
    if (listener != nullptr) listener->closeLearnWindow();
    std::shared_ptr<bool> token = alive;
    ControlMapBinding* target = &binding;
    learnDialogs().askName(
        this, "New Config",
        [token, onSave](const std::string& name) {
            if (*token) onSave(name);
        },
        [this, token, target] {
            if (*token) refresh(*target);
        });
}

void LearnMenuSupport::menuChosen(int index, ControlMapBinding& binding) {
    std::shared_ptr<bool> token = alive;
    ControlMapBinding* target = &binding;
    // Ends a configuration command: the menu shows the repository as it now is.
    auto finish = [this, target] { refresh(*target); };
    auto reportExisting = [this](const std::exception& error) {
        learnDialogs().showMessage(this, "Error", error.what());
    };
    switch (index) {
        case 0:
            // New Config: a failure to create is shown as an "Error" message with the exception's
            // text. The menu is refreshed whether or not it succeeded.
            askName(
                [target, finish, reportExisting](const std::string& name) {
                    try {
                        target->createConfiguration(name);
                    } catch (const ControlMapAlreadyExists& error) {
                        reportExisting(error);
                    } catch (const std::exception& error) {
                        reportExisting(error);
                    }
                    finish();
                },
                binding);
            break;
        case 1:
            askName(
                [target, finish, reportExisting](const std::string& name) {
                    try {
                        target->saveConfigurationAs(name);
                    } catch (const std::exception& error) {
                        reportExisting(error);
                    }
                    finish();
                },
                binding);
            break;
        case 2: {
            const int count = binding.configurationCount();
            // A single configuration cannot be removed. A count of 0, or a current map that is
            // missing or not in the repository, shows nothing at all.
            if (count == 1) {
                learnDialogs().showMessage(this, "Cannot remove the last configuration",
                                           "There must be one configuration at least");
            } else if (count >= 2 && binding.currentMap() != nullptr && binding.currentConfigurationExists()) {
                const std::string name = binding.currentMap()->getName();
                learnDialogs().askYesNo(this, "Remove " + name + "?", "Are you sure you want to remove " + name + "?",
                                        [token, target, finish] {
                                            // The Yes answer may come after destruction, so it
                                            // checks the token before touching the binding.
                                            if (!*token) return;
                                            try {
                                                target->removeCurrentConfiguration();
                                            } catch (const std::exception&) {
                                                // The list stays as it was.
                                            }
                                            finish();
                                        });
            }
            break;
        }
        case 3: break;
        default:
            // Only indexes past the commands and inside the menu select a configuration. Learning
            // is switched off before the switch, and the name is taken from the menu entry's
            // title.
            if (menu != nullptr && index >= kFirstConfigurationEntry && index < menu->getEntryCount()) {
                binding.setLearning(false);
                const std::string name = menu->getEntry(index).title;
                try {
                    binding.selectConfiguration(name);
                } catch (const std::exception&) {
                    // A configuration removed meanwhile by another instance: the rebuilt menu shows the list.
                }
            }
            break;
    }
    // The menu is rebuilt at once after every choice, even while a dialog is still open. That
    // dialog's answer refreshes it again.
    refresh(binding);
}

}  // namespace obel
