// The native JUCE choosers and alert behind the import and export dialogs.
#include "presets/CCPFileIO.h"

#include "platform/RegularFile.h"
#include "platform/gui/CutText.h"
#include "platform/gui/ModalDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace obel {

namespace {

// The chooser's start folder as JUCE can hold it. JUCE reads a path as UTF-8 text, and one that is
// not (a home named under a Latin-1 locale) would become another path, or none: that folder goes to
// JUCE as the name the system gives a descriptor open on it, "/proc/<process>/fd/<n>" (UTF-8 whatever
// the folder's bytes, and the same folder for a native chooser's process), and a path chosen under it
// comes back under the folder's own bytes. The descriptor lives as long as the chooser.
class ChooserFolder {
public:
    explicit ChooserFolder(const std::string& folder_) : folder(folder_) {
        if (isWellFormedUtf8(folder.data(), folder.size())) {
            shown = folder;
            return;
        }
        descriptor = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (descriptor >= 0)
            shown = "/proc/" + std::to_string(static_cast<long>(::getpid())) + "/fd/" + std::to_string(descriptor);
    }
    ~ChooserFolder() {
        if (descriptor >= 0) ::close(descriptor);
    }
    ChooserFolder(const ChooserFolder&) = delete;
    ChooserFolder& operator=(const ChooserFolder&) = delete;

    // None (JUCE's own choice of folder) when the folder cannot be opened.
    juce::File file() const { return shown.empty() ? juce::File() : juce::File(juce::String::fromUTF8(shown.c_str())); }

    std::string pathOf(const juce::File& chosen) const {
        const std::string path = chosen.getFullPathName().toStdString();
        if (descriptor < 0 || path.compare(0, shown.size(), shown) != 0) return path;
        if (path.size() == shown.size()) return folder;
        return path[shown.size()] == '/' ? folder + path.substr(shown.size()) : path;
    }

private:
    std::string folder;  // the bytes the system names it by
    std::string shown;   // what JUCE is given
    int descriptor = -1;
};

// Full path of the chosen file, or empty when cancelled or ended with its owner. The chooser runs
// without a loop of its own (a native one in a process of its own, JUCE's in a window of the
// process), so that the owner's close can take it away: deleting it closes its window or ends that
// process, and no answer comes.
std::string choose(const std::string& title, const std::string& startFolder, const std::string& pattern, int flags) {
    const ChooserFolder start(startFolder);
    auto chooser = std::make_unique<juce::FileChooser>(juce::String::fromUTF8(gui::validUtf8(title).c_str()),
                                                       start.file(), juce::String::fromUTF8(pattern.c_str()));
    OwnedDialog owned([&chooser] { chooser.reset(); });
    if (owned.ended()) return {};
    const juce::Component::SafePointer<juce::Component> lastFocus(juce::Component::getCurrentlyFocusedComponent());
    bool answered = false;
    std::string chosen;
    chooser->launchAsync(flags, [&answered, &chosen, &start](const juce::FileChooser& done) {
        answered = true;
        if (!done.getResults().isEmpty()) chosen = start.pathOf(done.getResult());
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
            juce::String::fromUTF8(gui::validUtf8(title).c_str()),
            juce::String::fromUTF8(gui::validUtf8(message).c_str()), "Replace", "Cancel", {},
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
