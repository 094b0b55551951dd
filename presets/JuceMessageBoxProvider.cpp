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
#include <string_view>

namespace obel {

namespace {

// JUCE's alert box (AlertWindow::updateLayout, the look's drawAlertBox) is at most 70% as wide as its
// screen and draws its text 90 pixels from its left edge, in a box 120 pixels wider than the widest line
// it laid out; it is at most 50 pixels less high than its screen, its text from 16 + 24 pixels below its
// top down to 20 pixels above its buttons. It lays the text out again at widths of its own, narrower than
// those lines, breaking them anew at blanks, and keeps the first 2,048 characters of it. The message's
// lines are fitted here once, at most 600 pixels wide (narrower on a small screen), and shown as they were
// fitted: their blanks are given as no-break blanks, which JUCE does not break a line at, so the box takes
// the width of the widest. A message the box cannot hold whole is shortened in its longest words (a path).
constexpr int kLongestLine = 600;
constexpr int kBoxBesideText = 130;
constexpr int kBoxBelowScreen = 50;
constexpr int kBoxBesideTextHeight = 16 + 24 + 20;
constexpr std::size_t kLongestMessage = 2048;
constexpr std::string_view kNoBreakBlank = "\xC2\xA0";

std::string withNoBreakBlanks(const std::string& text) {
    std::string joined;
    for (const char c : text) {
        if (c == ' ')
            joined.append(kNoBreakBlank);
        else
            joined.push_back(c);
    }
    return joined;
}

// The message in lines that the box shows whole, its bytes that are not UTF-8 as U+FFFD. `screen` is the
// area the box is laid out in.
juce::String boxMessage(const std::string& message, juce::LookAndFeel& look, juce::Rectangle<int> screen) {
    const juce::Font font = look.getAlertWindowMessageFont();
    const int width = std::min(kLongestLine, screen.getWidth() * 7 / 10 - kBoxBesideText);
    // Below the title and the blank line after it, above the button.
    const float textHeight = static_cast<float>(screen.getHeight() - kBoxBelowScreen - kBoxBesideTextHeight -
                                                look.getAlertWindowButtonHeight()) -
                             look.getAlertWindowTitleFont().getHeight() - font.getHeight();
    const auto lines = static_cast<std::size_t>(std::max(1.0f, std::floor(textHeight / font.getHeight())));
    const std::string fitted =
        gui::fitToBox(gui::validUtf8(message), width, lines, kLongestMessage, [&font](const std::string& line) {
            return static_cast<int32_t>(
                std::ceil(font.getStringWidthFloat(juce::String::fromUTF8(withNoBreakBlanks(line).c_str()))));
        });
    return juce::String::fromUTF8(withNoBreakBlanks(fitted).c_str());
}

class JuceMessageBoxProvider : public MessageBoxProvider {
public:
    void showWarning(const std::string& title, const std::string& message) override {
        juce::LookAndFeel& look = juce::LookAndFeel::getDefaultLookAndFeel();
        std::unique_ptr<juce::AlertWindow> box(
            look.createAlertWindow(juce::String::fromUTF8(gui::validUtf8(title).c_str()), {}, "OK", {}, {},
                                   juce::MessageBoxIconType::WarningIcon, 1, nullptr));
        // The screen the box was placed on, which it lays its text out for.
        box->setMessage(boxMessage(message, look, box->getParentMonitorArea()));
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
