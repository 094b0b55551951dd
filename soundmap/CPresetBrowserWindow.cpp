// The Sound MAP window around the browser.
#include "soundmap/CPresetBrowserWindow.h"

#include "soundmap/CPresetBrowser.h"

namespace obel {

CPresetBrowserWindow::CPresetBrowserWindow(ISoundMapSupport& support)
    : juce::DocumentWindow("Sound MAP", juce::Colours::white, juce::DocumentWindow::closeButton, false) {
    setUsingNativeTitleBar(true);
    // Sized once to the browser. Sizing the window to its content at every change would answer a
    // window manager that imposes its own size (a tiling one, a full-screen one) with a request it
    // refuses again, endlessly, and hang the message thread.
    setContentOwned(new CPresetBrowser(support), false);
    setContentComponentSize(CPresetBrowser::kWidth, CPresetBrowser::kHeight);
}

CPresetBrowserWindow::~CPresetBrowserWindow() {
    // The browser first, while the window around it is whole.
    clearContentComponent();
    tooltips.reset();
}

void CPresetBrowserWindow::closeButtonPressed() { setVisible(false); }

void CPresetBrowserWindow::resized() {
    juce::DocumentWindow::resized();
    // The browser has one size; a window manager that enlarges the window leaves it so, at the top left.
    if (auto* content = getContentComponent()) content->setSize(CPresetBrowser::kWidth, CPresetBrowser::kHeight);
}

void CPresetBrowserWindow::visibilityChanged() {
    juce::DocumentWindow::visibilityChanged();
    if (isVisible() && !tooltips.has_value())
        tooltips.emplace();
    else if (!isVisible())
        tooltips.reset();
}

CPresetBrowser* CPresetBrowserWindow::browser() const { return dynamic_cast<CPresetBrowser*>(getContentComponent()); }

}  // namespace obel
