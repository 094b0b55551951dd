// The Sound MAP window's owner on the toolbar side.
#include "gui/editor/SMToolbarSupport.h"

#include "platform/gui/ToolbarViews.h"

namespace obel {

class SoundMapWindowHost
{
};

SMToolbarSupport::SMToolbarSupport() = default;

SMToolbarSupport::~SMToolbarSupport() = default;

void SMToolbarSupport::toggleSoundMapWindow(ISoundMapSupport&)
{
    setSwitch(false);
}

void SMToolbarSupport::closeSoundMapWindow()
{
    setSwitch(false);
}

void SMToolbarSupport::deleteSoundMapWindow()
{
    setSwitch(false);
}

void SMToolbarSupport::setPendingPreset(int32_t presetId)
{
    pendingPreset = presetId;
    pending = true;
}

void SMToolbarSupport::showPendingPreset() {}

bool SMToolbarSupport::hasSoundMapWindow() const
{
    return false;
}

bool SMToolbarSupport::isSoundMapWindowVisible() const
{
    return false;
}

void SMToolbarSupport::setSwitch(bool on)
{
    if (gui::OnOffButton* button = soundMapSwitch()) {
        button->setValue(on ? 1.0f : 0.0f);
        button->setDirty();
    }
}

} // namespace obel
