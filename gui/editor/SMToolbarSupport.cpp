// The Sound MAP window's owner on the toolbar side, over the Sound MAP's window host.
#include "gui/editor/SMToolbarSupport.h"

#include "platform/gui/ToolbarViews.h"
#include "soundmap/SoundMapWindowHost.h"

namespace obel {

SMToolbarSupport::SMToolbarSupport()
    : host(std::make_unique<SoundMapWindowHost>([this](bool visible) {
          if (!ending) setSwitch(visible);
      })) {}

// The window goes with its owner (the toolbar has closed it already in its own teardown).
SMToolbarSupport::~SMToolbarSupport() {
    ending = true;
    host.reset();
}

void SMToolbarSupport::toggleSoundMapWindow(ISoundMapSupport& support) {
    host->toggleWindow(support);
    setSwitch(host->isWindowVisible());
}

// Called as the toolbar goes, inside the editor's close: no messages are run from here (they could
// reach the editor halfway through its teardown). The window is hidden and forgotten now; the host
// deletes it with itself, or its own message does first.
void SMToolbarSupport::closeSoundMapWindow() {
    host->deleteWindowSoon();
    setSwitch(false);
}

void SMToolbarSupport::deleteSoundMapWindow() {
    host->deleteWindowSoon();
    setSwitch(false);
}

void SMToolbarSupport::setPendingPreset(int32_t presetId) { host->setPendingPreset(presetId); }

void SMToolbarSupport::showPendingPreset() { host->showPendingPreset(); }

bool SMToolbarSupport::hasSoundMapWindow() const { return host->window() != nullptr; }

bool SMToolbarSupport::isSoundMapWindowVisible() const { return host->isWindowVisible(); }

void SMToolbarSupport::setSwitch(bool on) {
    if (gui::OnOffButton* button = soundMapSwitch()) {
        const float value = on ? 1.0f : 0.0f;
        if (button->getValue() != value) {
            button->setValue(value);
            button->setDirty();
        }
    }
}

}  // namespace obel
