// Process-wide editor bitmaps by resource id, the widgets' millisecond clock and cursor hiding.
#pragma once

#include <cstdint>
#include <functional>

namespace obel {

namespace gui {
class Bitmap;
}

// The cached bitmap of a resource id, loaded at its first request. An id the plug-in does not embed
// gives an empty bitmap, which draws nothing. Both accessors share one map: the first request of an
// id decides whether it was made transparent (magenta key). Message thread only.
gui::Bitmap* getBitmap(int32_t id);
gui::Bitmap* getTransparentBitmap(int32_t id);
// References on the cache: the last release empties it.
void retainBitmapCache();
void releaseBitmapCache();
// Number of bitmaps held; for tests.
int cachedBitmapCount();

// Monotonic clock in milliseconds (time since an unspecified start, never stepped back by a change
// of the system time); every interval the editor measures reads it. Tests may put another clock in
// place (an empty function restores the monotonic clock).
int64_t getMilliseconds();
void setMillisecondClock(std::function<int64_t()> clock);

// Hide and show the pointer over the editor window while a widget drags (nested calls count).
void hideCursor();
void showCursor();

}  // namespace obel
