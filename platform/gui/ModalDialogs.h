// Modal dialogs that belong to a window, so that the window's close ends them.
#pragma once

#include <functional>
#include <memory>

namespace juce {
class Component;
}

namespace obel {

// What a window that opens modal dialogs holds (the editor's toolbar). Its close (endDialogs, or its
// destruction) ends every dialog opened for it that still waits for the player: the dialog leaves the
// screen at once and its loop returns as a Cancel does. That holds when the close runs inside the
// dialog's own loop and when it runs inside a loop that another window's dialog opened above it (that
// loop goes on; the ended one returns when it is left). A dialog that code still under way for the
// closed window asks for afterwards does not open and answers Cancel at once. The dialogs of other
// owners (another instance's editor) stay. Message thread only.
class DialogOwner {
public:
    struct State;

    DialogOwner();
    ~DialogOwner();
    DialogOwner(const DialogOwner&) = delete;
    DialogOwner& operator=(const DialogOwner&) = delete;

    // Ends the dialogs that wait now; dialogs opened later (the window opened again) belong to it.
    void endDialogs();

private:
    friend class DialogOwnerScope;
    std::shared_ptr<State> state;
};

// For its life, the dialogs the calling thread opens belong to the owner; scopes nest. The owner may
// go before the scope (a close run by a dialog's loop): what is asked of it then answers Cancel.
class DialogOwnerScope {
public:
    explicit DialogOwnerScope(DialogOwner& owner);
    ~DialogOwnerScope();
    DialogOwnerScope(const DialogOwnerScope&) = delete;
    DialogOwnerScope& operator=(const DialogOwnerScope&) = delete;

private:
    std::shared_ptr<DialogOwner::State> owner;
    DialogOwner::State* previous;
};

// One modal dialog for as long as it waits for the player. It belongs to the owner of the innermost
// scope around it (outside every scope to none: then only the player ends it). While it lives no
// owner is current, so a dialog that another window's message opens inside its loop is not taken for
// this owner's. The owner's close runs `end` once, on this thread: it takes the dialog off the screen
// and makes its loop return.
class OwnedDialog {
public:
    explicit OwnedDialog(std::function<void()> end);
    ~OwnedDialog();
    OwnedDialog(const OwnedDialog&) = delete;
    OwnedDialog& operator=(const OwnedDialog&) = delete;

    // True once the owner's close has ended it, and from the start when the owner had closed before
    // it was asked for (it is then not to be shown).
    bool ended() const { return endedByOwner; }

private:
    friend class DialogOwner;
    void endNow();

    std::function<void()> end;
    std::shared_ptr<DialogOwner::State> owner;
    bool endedByOwner = false;
};

// Runs the dialog window's modal loop as Component::runModalLoop does, as an owned dialog: the owner's
// close hides the window and ends the loop, which then answers 0. Message thread, with no ranked lock
// held (platform/LockOrder.h).
int runOwnedModalLoop(juce::Component& dialog);

}  // namespace obel
