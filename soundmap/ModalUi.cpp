// The JUCE side of the modal seam.
#include "soundmap/ModalUi.h"

#include "soundmap/PresetMapBuilder.h"

namespace obel {

namespace {

class JuceModalUi : public ModalUi {
public:
    void showMessageBox(const juce::String& title, const juce::String& message, const juce::String& button) override {
        juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::NoIcon, title, message, button);
    }
    bool askOkCancel(const juce::String& title, const juce::String& message) override {
        return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::NoIcon, title, message, "OK", "Cancel");
    }
    int showPopupMenu(const juce::PopupMenu& menu) override { return juce::PopupMenu(menu).show(); }
    int runDialog(juce::Component& content, const juce::String& title, juce::Component* centreAround) override {
        return juce::DialogWindow::showModalDialog(title, &content, centreAround, juce::Colours::white, true, false,
                                                   false);
    }
    bool runMapBuilder(ISoundMapSupport& support) override {
        PresetMapBuilder builder(support);
        return builder.runThread(juce::Thread::Priority::normal);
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
