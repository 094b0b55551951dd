// The preset store's message boxes: the JUCE alert window behind them, its lines fitted to it, and the
// texts of a failed import.
#include "presets/UserMessages.h"

#include "platform/RankedMutex.h"
#include "platform/gui/CutText.h"
#include "platform/gui/ModalDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace obel {

namespace {

// JUCE's alert box is at most 70% of the screen wide and lays its text out 80 pixels from its left
// edge, 40 pixels narrower than the box; a word wider than that (a path) runs past the edge, where it
// is lost. The lines of a message are at most this wide (pixels), and narrower on a small screen.
constexpr int kLongestLine = 600;
constexpr int kBoxBesideText = 130;
constexpr int kScreenWidthWithoutDisplay = 1024;

// The message in lines that the box shows whole, its bytes that are not UTF-8 as U+FFFD.
juce::String boxMessage(const std::string& message, const juce::Font& font) {
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const int screenWidth = display != nullptr ? display->userArea.getWidth() : kScreenWidthWithoutDisplay;
    const int width = std::min(kLongestLine, screenWidth * 7 / 10 - kBoxBesideText);
    const std::string lines = gui::wrapToWidth(gui::validUtf8(message), width, [&font](const std::string& line) {
        return static_cast<int32_t>(std::ceil(font.getStringWidthFloat(juce::String::fromUTF8(line.c_str()))));
    });
    return juce::String::fromUTF8(lines.c_str());
}

class JuceMessageBoxProvider : public MessageBoxProvider {
public:
    void showWarning(const std::string& title, const std::string& message) override {
        juce::LookAndFeel& look = juce::LookAndFeel::getDefaultLookAndFeel();
        std::unique_ptr<juce::AlertWindow> box(
            look.createAlertWindow(juce::String::fromUTF8(gui::validUtf8(title).c_str()),
                                   boxMessage(message, look.getAlertWindowMessageFont()), "OK", {}, {},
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
