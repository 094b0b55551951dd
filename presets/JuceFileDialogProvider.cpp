// The native JUCE choosers and alert behind the import and export dialogs.
#include "presets/CCPFileIO.h"

#include "platform/gui/ModalDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace obel {

namespace {

// Full path of the chosen file, or empty when cancelled or ended with its owner. The chooser runs
// without a loop of its own (a native one in a process of its own, JUCE's in a window of the
// process), so that the owner's close can take it away: deleting it closes its window or ends that
// process, and no answer comes.
std::string choose(const std::string& title, const std::string& startFolder, const std::string& pattern, int flags) {
    auto chooser = std::make_unique<juce::FileChooser>(juce::String::fromUTF8(title.c_str()),
                                                       juce::File(juce::String::fromUTF8(startFolder.c_str())),
                                                       juce::String::fromUTF8(pattern.c_str()));
    OwnedDialog owned([&chooser] { chooser.reset(); });
    if (owned.ended()) return {};
    const juce::Component::SafePointer<juce::Component> lastFocus(juce::Component::getCurrentlyFocusedComponent());
    bool answered = false;
    std::string chosen;
    chooser->launchAsync(flags, [&answered, &chosen](const juce::FileChooser& done) {
        answered = true;
        if (!done.getResults().isEmpty()) chosen = done.getResult().getFullPathName().toStdString();
    });
    // The loop JUCE's modal windows run; it also ends when the message thread is told to stop.
    while (!answered && !owned.ended())
        if (!juce::MessageManager::getInstance()->runDispatchLoopUntil(20)) break;
    // As after JUCE's own modal loops, the window that had the keyboard focus has it again.
    if (lastFocus != nullptr && lastFocus->isShowing() && !lastFocus->isCurrentlyBlockedByAnotherModalComponent())
        lastFocus->grabKeyboardFocus();
    return owned.ended() ? std::string() : chosen;
}

class JuceFileDialogProvider : public FileDialogProvider {
public:
    std::string chooseFileToOpen(const std::string& title, const std::string& startFolder,
                                 const std::string& pattern) override {
        return choose(title, startFolder, pattern,
                      juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    }

    std::string chooseFileToSave(const std::string& title, const std::string& startFolder,
                                 const std::string& pattern) override {
        // The replace question is asked by the caller once the extension is final.
        return choose(title, startFolder, pattern,
                      juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles);
    }

    bool confirmReplace(const std::string& title, const std::string& message) override {
        // "Replace" answers 1, "Cancel" and Escape 0.
        std::unique_ptr<juce::AlertWindow> box(juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow(
            juce::String::fromUTF8(title.c_str()), juce::String::fromUTF8(message.c_str()), "Replace", "Cancel", {},
            juce::MessageBoxIconType::QuestionIcon, 2, nullptr));
        return runOwnedModalLoop(*box) != 0;
    }
};

std::atomic<FileDialogProvider*> installedProvider{nullptr};
}  // namespace

FileDialogProvider& fileDialogProvider() {
    if (auto* provider = installedProvider.load()) return *provider;
    static JuceFileDialogProvider juceProvider;
    return juceProvider;
}

void setFileDialogProvider(FileDialogProvider* provider) { installedProvider.store(provider); }

}  // namespace obel
