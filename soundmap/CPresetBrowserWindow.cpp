// The Sound MAP window around the browser.
#include "soundmap/CPresetBrowserWindow.h"

#include "soundmap/CPresetBrowser.h"

namespace obel {

CPresetBrowserWindow::CPresetBrowserWindow(ISoundMapSupport& support)
    : juce::DocumentWindow("Sound MAP", juce::Colours::white, juce::DocumentWindow::closeButton, false) {
    setUsingNativeTitleBar(true);
    setContentOwned(new CPresetBrowser(support), true);
}

CPresetBrowserWindow::~CPresetBrowserWindow() {
    // The browser first, while the window around it is whole.
    clearContentComponent();
}

void CPresetBrowserWindow::closeButtonPressed() { setVisible(false); }

void CPresetBrowserWindow::resized() {
    juce::DocumentWindow::resized();
    // The browser has one size; a window manager that enlarges the window leaves it so, at the top left.
    if (auto* content = getContentComponent()) content->setSize(CPresetBrowser::kWidth, CPresetBrowser::kHeight);
}

CPresetBrowser* CPresetBrowserWindow::browser() const { return dynamic_cast<CPresetBrowser*>(getContentComponent()); }

}  // namespace obel
