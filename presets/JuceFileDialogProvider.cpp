// The native JUCE choosers and alert behind the import and export dialogs.
#include "presets/CCPFileIO.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace obel {

namespace {
class JuceFileDialogProvider : public FileDialogProvider {
public:
    std::string chooseFileToOpen(const std::string& title, const std::string& startFolder,
                                 const std::string& pattern) override {
        juce::FileChooser chooser(juce::String::fromUTF8(title.c_str()),
                                  juce::File(juce::String::fromUTF8(startFolder.c_str())),
                                  juce::String::fromUTF8(pattern.c_str()));
        if (!chooser.browseForFileToOpen()) return {};
        return chooser.getResult().getFullPathName().toStdString();
    }

    std::string chooseFileToSave(const std::string& title, const std::string& startFolder,
                                 const std::string& pattern) override {
        juce::FileChooser chooser(juce::String::fromUTF8(title.c_str()),
                                  juce::File(juce::String::fromUTF8(startFolder.c_str())),
                                  juce::String::fromUTF8(pattern.c_str()));
        // The replace question is asked by the caller once the extension is final.
        if (!chooser.browseForFileToSave(false)) return {};
        return chooser.getResult().getFullPathName().toStdString();
    }

    bool confirmReplace(const std::string& title, const std::string& message) override {
        return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon,
                                                  juce::String::fromUTF8(title.c_str()),
                                                  juce::String::fromUTF8(message.c_str()), "Replace", "Cancel");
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
