// Process-wide JUCE GUI objects: the tooltip window and the default look.
#pragma once

namespace obel {

// Run on the message thread (MessageThread), right after JUCE's GUI support is initialised and
// right before it is shut down. Starting does not make JUCE's desktop: making it queries the
// desktop's theme and scale, which on Linux can run /usr/bin/gsettings inside the host, and an
// instance that never opens a window has no use for the answer.
void startJuceGui();
void stopJuceGui();

// Makes the tooltip window and the default look, once, and starts the X error guard
// (XErrorGuard.h). Call on the message thread before a JUCE window is first made (the editor, the
// preset browser, a dialog); stopJuceGui then closes the windows still open.
void prepareJuceWindows();

// True while the process's tooltips are prepared (from prepareJuceWindows until stopJuceGui).
bool hasTooltipWindow();

// The process's tooltips for a window that shows them (the Sound MAP window), held while it is on
// screen. JUCE's tooltip window asks where the pointer is ten times a second for as long as it
// exists, and has the desktop ask too: it exists only while a window holds such a use, so an editor
// alone (which has tips of its own, gui::TooltipSupport) lets the message thread sleep. Message
// thread only.
class SharedTooltipsUse {
public:
    SharedTooltipsUse();
    ~SharedTooltipsUse();
    SharedTooltipsUse(const SharedTooltipsUse&) = delete;
    SharedTooltipsUse& operator=(const SharedTooltipsUse&) = delete;
};

}  // namespace obel
