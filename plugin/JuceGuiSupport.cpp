// The tooltip window and the default look shared by every JUCE window of the process.
#include "plugin/JuceGuiSupport.h"

#include "platform/gui/TooltipSupport.h"
#include "soundmap/CMapLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace obel
{

namespace
{

constexpr int kTooltipDelayMs = 300; // before a tip is shown

// The process's tooltips, but those of an editor window, which has its own (gui::TooltipSupport).
class SharedTooltipWindow : public juce::TooltipWindow
{
public:
    using juce::TooltipWindow::TooltipWindow;

    juce::String getTipFor (juce::Component& component) override
    {
        return gui::TooltipSupport::ownsTooltips (component) ? juce::String()
                                                              : juce::TooltipWindow::getTipFor (component);
    }
};

// Message thread only.
std::unique_ptr<SharedTooltipWindow> tooltipWindow;
std::unique_ptr<CMapLookAndFeel> defaultLook;

} // namespace

void startJuceGui()
{
    juce::Font::setFallbackFontName (juce::Font::getDefaultSansSerifFontName());
    // JUCE lists the objects it deletes at its shutdown in a static list made on first use. Made
    // now, before the message thread registers its exit handler, the list outlives that handler
    // at exit (statics go in reverse order of construction), whichever JUCE object comes later.
    struct ShutdownListProbe : juce::DeletedAtShutdown
    {
    };
    delete new ShutdownListProbe();
}

void prepareJuceWindows()
{
    if (tooltipWindow != nullptr)
        return;
    // No parent: the window goes on the desktop when a tip is shown; with no display it stays
    // hidden and harmless.
    tooltipWindow = std::make_unique<SharedTooltipWindow> (nullptr, kTooltipDelayMs);
    defaultLook = std::make_unique<CMapLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (defaultLook.get());
}

void stopJuceGui()
{
    // Without prepared windows JUCE's desktop was never made: there is nothing to close or reset,
    // and asking the desktop would make it now.
    if (defaultLook == nullptr)
        return;
    tooltipWindow.reset();

    // Windows still open (a dialog, a browser window nobody closed) go with the GUI support.
    auto& desktop = juce::Desktop::getInstance();
    const int openWindows = desktop.getNumComponents();
    for (int i = 0; i < openWindows && desktop.getNumComponents() > 0; ++i)
    {
        juce::Component* window = desktop.getComponent (0);
        window->removeFromDesktop();
        delete window;
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    defaultLook.reset();
}

bool hasTooltipWindow()
{
    return tooltipWindow != nullptr;
}

} // namespace obel
