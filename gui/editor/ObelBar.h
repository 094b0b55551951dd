// The toolbar strip above the widget tree (its controls come with the toolbar's own work).
#pragma once

#include "platform/gui/View.h"

#include <atomic>

namespace obel {

class ObelInterface;
class ObelGuiInterface;

// A container on the top 21 rows of bitmap 1003, at the top of the editor window.
// Message thread only, except requestPresetDisplayRefresh (any thread).
class ObelBar : public gui::ViewContainer
{
public:
    static constexpr int kBackgroundBitmap = 1003;
    static constexpr int kHeight = 21;

    ObelBar(const gui::Rect& size, const gui::Bitmap* background, ObelInterface* instrument, ObelGuiInterface* gui);

    // Every editor idle.
    void idle();
    void requestPresetDisplayRefresh() { refreshPending = true; }
    // Resets the Sound MAP switch and drops its window (none exists yet).
    void closeSoundMapWindow() {}
    int getRefreshCount() const { return refreshCount; }

private:
    ObelInterface* instrument;
    ObelGuiInterface* gui;
    std::atomic<bool> refreshPending{true};
    int refreshCount = 0;
};

} // namespace obel
