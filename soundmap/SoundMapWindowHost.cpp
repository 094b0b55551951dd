// Creating, toggling and deleting the Sound MAP window.
#include "soundmap/SoundMapWindowHost.h"

#include "platform/RankedMutex.h"
#include "soundmap/CPresetBrowser.h"
#include "soundmap/CPresetBrowserWindow.h"

#include <algorithm>

namespace obel {

SoundMapWindowHost::SoundMapWindowHost(std::function<void(bool visible)> visibilityChangedFunction)
    : visibilityChanged(std::move(visibilityChangedFunction)) {}

// Closing the live window first lets its queued messages run and sends the last report while the
// callback still exists; windows left in doomed are deleted next, and each one's posted deletion
// later finds its SafePointer null and does nothing.
SoundMapWindowHost::~SoundMapWindowHost() {
    closeWindow();
    // Deletions still waiting for their message: the message finds them gone and does nothing.
    for (auto& window : doomed) delete window.getComponent();
}

void SoundMapWindowHost::toggleWindow(ISoundMapSupport& support) {
    bool show = true;
    // First toggle: the window is made on the support, put on the desktop with its own style flags
    // and placed before it is shown; the host listens to it so each later visibility change
    // reaches report.
    if (current == nullptr) {
        current = std::make_unique<CPresetBrowserWindow>(support);
        current->addToDesktop(current->getDesktopWindowStyleFlags(), nullptr);
        current->setTopLeftPosition(kFirstX, kFirstY);
        current->addComponentListener(this);
    } else
        show = !current->isVisible();
    // On a new window this also reports, because the listener was added before setVisible.
    current->setVisible(show);
}

void SoundMapWindowHost::closeWindow() {
    if (current == nullptr) return;
    // Unlistened before teardown, so no visibility callback reaches the host while the window is
    // half gone; report is called once at the end instead.
    current->removeComponentListener(this);
    current->removeFromDesktop();
    HeldRankedLocks::checkNoneHeldBeforeModalLoop("SoundMapWindowHost::closeWindow");
    // Pumps the message loop 50 times for up to 1 ms each so messages already posted to the window
    // run while it still exists; the held-lock check comes first because those messages run here.
    for (int k = 0; k < 50; ++k) juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    current.reset();
    report();
}

void SoundMapWindowHost::deleteWindowSoon() {
    if (current == nullptr) return;
    current->removeComponentListener(this);
    current->setVisible(false);
    // Ownership passes to the posted deletion; doomed keeps a SafePointer so the destructor can
    // still delete the window if the message has not run yet.
    CPresetBrowserWindow* window = current.release();
    doomed.emplace_back(window);
    juce::Component::SafePointer<juce::Component> target(window);
    juce::MessageManager::callAsync([target]() mutable { delete target.getComponent(); });
    report();
}

int SoundMapWindowHost::windowsAwaitingDeletion() const {
    // Null entries are windows whose deletion already ran.
    return static_cast<int>(std::count_if(doomed.begin(), doomed.end(), [](const auto& w) { return w != nullptr; }));
}

void SoundMapWindowHost::setPendingPreset(std::int32_t presetId) {
    pendingPreset = presetId;
    pending = true;
}

void SoundMapWindowHost::showPendingPreset() {
    // While the window is absent or hidden the request stays pending for a later call.
    if (!isWindowVisible() || !pending) return;
    pending = false;
    if (CPresetBrowser* browser = current->browser()) browser->showPresetById(pendingPreset);
}

bool SoundMapWindowHost::isWindowVisible() const { return current != nullptr && current->isVisible(); }

void SoundMapWindowHost::componentVisibilityChanged(juce::Component&) { report(); }

void SoundMapWindowHost::report() {
    // Drops the SafePointers already nulled by a finished deletion before the owner is told.
    doomed.erase(std::remove_if(doomed.begin(), doomed.end(), [](const auto& w) { return w == nullptr; }),
                 doomed.end());
    if (visibilityChanged) visibilityChanged(isWindowVisible());
}

}  // namespace obel
