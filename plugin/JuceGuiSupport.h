// Process-wide JUCE GUI objects: the tooltip window and the default look.
#pragma once

namespace obel
{

// Both run on the message thread (MessageThread), start right after JUCE's GUI support is
// initialised, stop right before it is shut down.
void startJuceGui();
void stopJuceGui();

// True while the tooltip window exists (it is made only when a display can show it).
bool hasTooltipWindow();

} // namespace obel
