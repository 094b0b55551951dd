// Windows of ours that JUCE repaints when we ask, not from its display-refresh timer.
#pragma once

namespace juce {
class Component;
}

namespace obel::gui {

// JUCE paints what a Linux window has to repaint from a timer at the display's refresh rate (100 Hz
// where the display gives none), which runs for as long as the window exists, changed or not: every
// tick wakes JUCE's timer thread and the message thread. A window that repaints only at its owner's
// idle stops that timer and paints its pending repaints itself (paintPendingRepaints).
//
// JUCE restarts the timer of a child window whenever it reads the window's bounds again (the
// pointer entering it, a button released over it, a move, a resize), so the owner holds it again
// after such an event; holding it asks the X server for the window's bounds (two round trips).
// Message thread only; nothing happens for a component that is not on the desktop.
void holdRefreshTimer(juce::Component& window);

// Paints the window's pending repaints now, unless the window is still busy with an earlier paint
// (the X server has not finished with its image): then the next call paints them.
void paintPendingRepaints(juce::Component& window);

}  // namespace obel::gui
