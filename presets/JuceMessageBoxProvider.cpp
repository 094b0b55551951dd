// The preset store's message boxes: the JUCE alert window behind them, and the texts of a failed import.
#include "presets/UserMessages.h"

#include "platform/RankedMutex.h"
#include "platform/gui/ModalDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace obel {

namespace {
class JuceMessageBoxProvider : public MessageBoxProvider {
public:
    void showWarning(const std::string& title, const std::string& message) override {
        std::unique_ptr<juce::AlertWindow> box(juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow(
            juce::String::fromUTF8(title.c_str()), juce::String::fromUTF8(message.c_str()), "OK", {}, {},
            juce::MessageBoxIconType::WarningIcon, 1, nullptr));
        runOwnedModalLoop(*box);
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

void showWarning(const std::string& title, const std::string& message) {
    HeldRankedLocks::checkNoneHeldBeforeModalLoop("showWarning");
    messageBoxProvider().showWarning(title, message);
}

const char* importFailureMessage(BankImportResult result) {
    switch (result) {
        case BankImportResult::damagedFile: return kCorruptedFileMessage;
        case BankImportResult::notWritten: return kImportNotWrittenMessage;
        case BankImportResult::imported:
        case BankImportResult::nothingRead:
        case BankImportResult::stopped: break;
    }
    return nullptr;
}

}  // namespace obel
