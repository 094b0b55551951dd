// The toolbar container: background strip and the preset-name refresh at idle.
#include "gui/editor/ObelBar.h"

namespace obel {

ObelBar::ObelBar(const gui::Rect& size, const gui::Bitmap* background, ObelInterface* instrument, ObelGuiInterface* gui)
    : gui::ViewContainer(size, background), instrument(instrument), gui(gui)
{
}

void ObelBar::idle()
{
    if (refreshPending.exchange(false)) {
        ++refreshCount; // the name fields read the current bank, sub-bank and preset here
        setDirty(true);
    }
}

} // namespace obel
