// The one place where the Sound MAP waits for the user: message boxes, OK/Cancel boxes, popup menus,
// dialogs and the map build. The product asks JUCE; tests install answers of their own.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace obel {

class ISoundMapSupport;

class ModalUi {
public:
    // What an asker keeps of a question still open. Deleting it takes the box, menu or progress
    // window off the screen (a build is stopped and waited for first), and its answer never comes:
    // the asker's window may be deleted at any message (a host closing the editor or the instance).
    class Pending {
    public:
        virtual ~Pending() = default;
    };

    virtual ~ModalUi() = default;
    // A box without icon and one button.
    virtual void showMessageBox(const juce::String& title, const juce::String& message, const juce::String& button) = 0;
    // The chosen item id, 0 when dismissed.
    virtual int showPopupMenu(const juce::PopupMenu& menu) = 0;
    // Shows the content (not owned) in a modal dialog window centred on the component: white, closed
    // by Escape, fixed size. The result ends the dialog's modal loop (0 for Escape and the close button).
    virtual int runDialog(juce::Component& content, const juce::String& title, juce::Component* centreAround) = 0;

    // The same questions without a nested loop: each shows its menu, box or build and returns; the
    // answer comes later from the message loop, once, and only while the returned Pending lives.
    // The menu answers the chosen item id (0 when dismissed); it opens next to the pointer, so that
    // the release of the press that opened it chooses nothing, however late it is read.
    virtual std::unique_ptr<Pending> showPopupMenuAsync(const juce::PopupMenu& menu,
                                                        std::function<void(int chosen)> answer) = 0;
    // A box without icon with "OK" and "Cancel"; true for OK.
    virtual std::unique_ptr<Pending> askOkCancelAsync(const juce::String& title, const juce::String& message,
                                                      std::function<void(bool ok)> answer) = 0;
    // A box without icon and one button; told when it is dismissed.
    virtual std::unique_ptr<Pending> showMessageBoxAsync(const juce::String& title, const juce::String& message,
                                                         const juce::String& button,
                                                         std::function<void()> dismissed) = 0;
    // A map build behind its progress window; told true when it ended without a cancel.
    virtual std::unique_ptr<Pending> startMapBuilder(ISoundMapSupport& support,
                                                     std::function<void(bool completed)> ended) = 0;
};

// The JUCE answers unless a test installed others.
ModalUi& modalUi();
// Installs answers (not owned); null restores JUCE's.
void setModalUi(ModalUi* answers);

}  // namespace obel
