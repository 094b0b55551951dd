// The owners of modal dialogs, the owner current on the message thread, and an owned modal loop.
#include "platform/gui/ModalDialogs.h"

#include "platform/RankedMutex.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace obel {

struct DialogOwner::State : std::enable_shared_from_this<DialogOwner::State> {
    bool closed = false;
    std::vector<OwnedDialog*> waiting;  // in the order they opened

    void close() {
        closed = true;
        // Innermost first; a dialog ended here leaves the list before its end runs.
        while (!waiting.empty()) {
            OwnedDialog* dialog = waiting.back();
            waiting.pop_back();
            dialog->endNow();
        }
    }
};

namespace {
// The owner of the innermost scope, null inside a dialog's loop. Kept alive by that scope.
thread_local DialogOwner::State* currentOwner = nullptr;
}  // namespace

DialogOwner::DialogOwner() : state(std::make_shared<State>()) {}

DialogOwner::~DialogOwner() { state->close(); }

void DialogOwner::endDialogs() {
    // Code still under way for the closed window keeps the closed state; the window's next use has
    // a fresh one.
    std::exchange(state, std::make_shared<State>())->close();
}

DialogOwnerScope::DialogOwnerScope(DialogOwner& dialogOwner) : owner(dialogOwner.state), previous(currentOwner) {
    currentOwner = owner.get();
}

DialogOwnerScope::~DialogOwnerScope() { currentOwner = previous; }

OwnedDialog::OwnedDialog(std::function<void()> endFunction) : end(std::move(endFunction)) {
    if (currentOwner != nullptr) {
        owner = currentOwner->shared_from_this();
        if (owner->closed)
            endedByOwner = true;
        else
            owner->waiting.push_back(this);
    }
    currentOwner = nullptr;
}

OwnedDialog::~OwnedDialog() {
    // Dialogs end in the reverse order of their opening: the scope around this one is current again.
    currentOwner = owner.get();
    if (owner != nullptr) {
        auto& waiting = owner->waiting;
        waiting.erase(std::remove(waiting.begin(), waiting.end(), this), waiting.end());
    }
}

void OwnedDialog::endNow() {
    if (endedByOwner) return;
    endedByOwner = true;
    if (end) end();
}

int runOwnedModalLoop(juce::Component& dialog) {
    HeldRankedLocks::checkNoneHeldBeforeModalLoop("runOwnedModalLoop");
    // Hidden at once: when the close runs inside another dialog's loop above this one, this loop
    // returns only once that one is left.
    OwnedDialog owned([&dialog] {
        dialog.exitModalState(0);
        dialog.setVisible(false);
    });
    if (owned.ended()) return 0;
    const int result = dialog.runModalLoop();
    return owned.ended() ? 0 : result;
}

}  // namespace obel
