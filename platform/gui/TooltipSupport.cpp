// The editor window's own tooltip window.
#include "platform/gui/TooltipSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace obel::gui {

namespace {

const juce::Identifier kOwnTooltips{"obelOwnTooltips"};

}  // namespace

class TooltipSupport::OwnWindow : public juce::TooltipWindow {
public:
    explicit OwnWindow(juce::Component& window) : juce::TooltipWindow(nullptr, kDelayMs), window(window) {}

    juce::String getTipFor(juce::Component& component) override {
        return &component == &window ? juce::TooltipWindow::getTipFor(component) : juce::String();
    }

private:
    juce::Component& window;
};

TooltipSupport::TooltipSupport(juce::Component& window) : window(window), tips(std::make_unique<OwnWindow>(window)) {
    window.getProperties().set(kOwnTooltips, true);
}

TooltipSupport::~TooltipSupport() { window.getProperties().remove(kOwnTooltips); }

juce::TooltipWindow& TooltipSupport::getWindow() const { return *tips; }

bool TooltipSupport::ownsTooltips(const juce::Component& component) {
    return component.getProperties().contains(kOwnTooltips);
}

}  // namespace obel::gui
