// The JUCE side of the modal seam.
#include "soundmap/ModalUi.h"

#include "platform/RankedMutex.h"
#include "soundmap/PresetMapBuilder.h"

#include <utility>

namespace obel {

namespace {

// A box of our own, made as JUCE's message boxes make theirs, and deleted with the asker's hold.
class PendingBox : public ModalUi::Pending {
public:
    PendingBox(const juce::String& title, const juce::String& message, const juce::String& firstButton,
               const juce::String& secondButton, std::function<void(int result)> answer)
        : box(juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow(title, message, firstButton, secondButton,
                                                                           {}, juce::MessageBoxIconType::NoIcon,
                                                                           secondButton.isEmpty() ? 1 : 2, nullptr)) {
        // The box's result arrives after the box has left its modal state; a hold deleted by then
        // has taken the box with it, and the answer is dropped.
        box->enterModalState(
            true, juce::ModalCallbackFunction::create([alive = alive, answer = std::move(answer)](int result) {
                if (*alive) answer(result);
            }),
            false);
    }
    ~PendingBox() override { *alive = false; }

private:
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::unique_ptr<juce::AlertWindow> box;
};

// Shown next to the pointer (just below it, or above it near the foot of the screen), not under it:
// JUCE takes a release over an item more than 250 ms after the menu opened as that item's choice,
// timed when its loop reads the release. The release of the press that opened the menu, read late on
// a busy machine, would otherwise choose the item under the pointer; here it lands on no item, and a
// press dragged onto an item still chooses it.
juce::PopupMenu::Options nextToThePointer() {
    const juce::PopupMenu::Options atThePointer;
    return atThePointer.withTargetScreenArea(atThePointer.getTargetScreenArea().withSize(1, 1));
}

class PendingMenu : public ModalUi::Pending {
public:
    PendingMenu(const juce::PopupMenu& menu, std::function<void(int chosen)> answer) {
        juce::PopupMenu(menu).showMenuAsync(nextToThePointer(),
                                            [state = state, answer = std::move(answer)](int chosen) {
                                                state->answered = true;
                                                if (state->alive) answer(chosen);
                                            });
    }
    ~PendingMenu() override {
        state->alive = false;
        // The menu window belongs to JUCE: a menu still open is dismissed (it then answers 0, unheard).
        if (!state->answered) juce::PopupMenu::dismissAllActiveMenus();
    }

private:
    struct State {
        bool alive = true;
        bool answered = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

class PendingBuild : public ModalUi::Pending {
public:
    PendingBuild(ISoundMapSupport& support, std::function<void(bool completed)> ended)
        : builder(support, std::move(ended)) {
        builder.launchThread(juce::Thread::Priority::normal);
    }

private:
    PresetMapBuilder builder;
};

class JuceModalUi : public ModalUi {
public:
    void showMessageBox(const juce::String& title, const juce::String& message, const juce::String& button) override {
        HeldRankedLocks::checkNoneHeldBeforeModalLoop("ModalUi::showMessageBox");
        juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::NoIcon, title, message, button);
    }
    int showPopupMenu(const juce::PopupMenu& menu) override {
        HeldRankedLocks::checkNoneHeldBeforeModalLoop("ModalUi::showPopupMenu");
        return juce::PopupMenu(menu).show();
    }
    int runDialog(juce::Component& content, const juce::String& title, juce::Component* centreAround) override {
        HeldRankedLocks::checkNoneHeldBeforeModalLoop("ModalUi::runDialog");
        return juce::DialogWindow::showModalDialog(title, &content, centreAround, juce::Colours::white, true, false,
                                                   false);
    }
    std::unique_ptr<Pending> showPopupMenuAsync(const juce::PopupMenu& menu,
                                                std::function<void(int chosen)> answer) override {
        return std::make_unique<PendingMenu>(menu, std::move(answer));
    }
    std::unique_ptr<Pending> askOkCancelAsync(const juce::String& title, const juce::String& message,
                                              std::function<void(bool ok)> answer) override {
        // "OK" ends the box with 1, "Cancel" and Escape with 0.
        return std::make_unique<PendingBox>(title, message, "OK", "Cancel",
                                            [answer = std::move(answer)](int result) { answer(result != 0); });
    }
    std::unique_ptr<Pending> showMessageBoxAsync(const juce::String& title, const juce::String& message,
                                                 const juce::String& button, std::function<void()> dismissed) override {
        return std::make_unique<PendingBox>(title, message, button, juce::String(),
                                            [dismissed = std::move(dismissed)](int) { dismissed(); });
    }
    std::unique_ptr<Pending> startMapBuilder(ISoundMapSupport& support,
                                             std::function<void(bool completed)> ended) override {
        return std::make_unique<PendingBuild>(support, std::move(ended));
    }
};

ModalUi* installed = nullptr;

}  // namespace

ModalUi& modalUi() {
    static JuceModalUi juceAnswers;
    return installed != nullptr ? *installed : juceAnswers;
}

void setModalUi(ModalUi* answers) { installed = answers; }

}  // namespace obel
