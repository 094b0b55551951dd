// The bitmap cache, the millisecond clock and the pointer visibility.
#include "gui/widgets/BitmapCache.h"

#include "platform/gui/Bitmap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <map>
#include <memory>

namespace obel {

namespace {

// Made with the plug-in file, not at their first use: an exit destroys the objects made after the
// message thread's exit handler (MessageThread) before that handler stops the thread, which may be
// painting with them; these go only after it.
std::map<int32_t, std::unique_ptr<gui::Bitmap>> bitmaps;
int cacheReferences = 0;
int hiddenCursorCount = 0;
std::function<int64_t()> replacementClock;

gui::Bitmap* lookUp(int32_t id, bool transparent) {
    const auto found = bitmaps.find(id);
    if (found != bitmaps.end()) return found->second.get();
    std::unique_ptr<gui::Bitmap> bitmap = gui::Bitmap::fromResource(id);
    if (transparent) bitmap->setTransparentColour(gui::kMagenta);
    gui::Bitmap* result = bitmap.get();
    bitmaps.emplace(id, std::move(bitmap));
    return result;
}

}  // namespace

gui::Bitmap* getBitmap(int32_t id) { return lookUp(id, false); }

gui::Bitmap* getTransparentBitmap(int32_t id) { return lookUp(id, true); }

void retainBitmapCache() { ++cacheReferences; }

void releaseBitmapCache() {
    if (cacheReferences > 0 && --cacheReferences == 0) bitmaps.clear();
}

int cachedBitmapCount() { return static_cast<int>(bitmaps.size()); }

int64_t getMilliseconds() {
    if (replacementClock) return replacementClock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void setMillisecondClock(std::function<int64_t()> clock) { replacementClock = std::move(clock); }

void hideCursor() {
    if (hiddenCursorCount++ == 0) juce::Desktop::getInstance().getMainMouseSource().hideCursor();
}

void showCursor() {
    if (hiddenCursorCount > 0 && --hiddenCursorCount == 0)
        juce::Desktop::getInstance().getMainMouseSource().revealCursor();
}

}  // namespace obel
