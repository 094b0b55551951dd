// The one place where the Sound MAP waits for the user: message boxes, OK/Cancel boxes, popup menus,
// dialogs and the modal map build. The product asks JUCE; tests install answers of their own.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace obel {

class ISoundMapSupport;

class ModalUi {
public:
    virtual ~ModalUi() = default;
    // A box without icon and one button.
    virtual void showMessageBox(const juce::String& title, const juce::String& message, const juce::String& button) = 0;
    // A box without icon with "OK" and "Cancel"; true for OK.
    virtual bool askOkCancel(const juce::String& title, const juce::String& message) = 0;
    // The chosen item id, 0 when dismissed.
    virtual int showPopupMenu(const juce::PopupMenu& menu) = 0;
    // Shows the content (not owned) in a modal dialog window centred on the component: white, closed
    // by Escape, fixed size. The result ends the dialog's modal loop (0 for Escape and the close button).
    virtual int runDialog(juce::Component& content, const juce::String& title, juce::Component* centreAround) = 0;
    // Runs a map build behind its progress window; true when it ended without a cancel.
    virtual bool runMapBuilder(ISoundMapSupport& support) = 0;
};

// The JUCE answers unless a test installed others.
ModalUi& modalUi();
// Installs answers (not owned); null restores JUCE's.
void setModalUi(ModalUi* answers);

}  // namespace obel
