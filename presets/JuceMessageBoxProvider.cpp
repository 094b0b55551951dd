// The JUCE alert window behind the preset store's message boxes.
#include "presets/UserMessages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace obel {

namespace {
class JuceMessageBoxProvider : public MessageBoxProvider {
public:
    void showWarning(const std::string& title, const std::string& message) override {
        juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::WarningIcon, juce::String::fromUTF8(title.c_str()),
                                          juce::String::fromUTF8(message.c_str()));
    }
};

std::atomic<MessageBoxProvider*> installedProvider{nullptr};
}  // namespace

MessageBoxProvider& messageBoxProvider() {
    if (auto* provider = installedProvider.load()) return *provider;
    static JuceMessageBoxProvider juceProvider;
    return juceProvider;
}

void setMessageBoxProvider(MessageBoxProvider* provider) { installedProvider.store(provider); }

}  // namespace obel
