// The look of the instrument's JUCE windows (Sound MAP, dialogs, tooltips).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace obel
{

// The plug-in makes one of these JUCE's default look while its GUI support runs; the Sound MAP
// may keep another for its own window.
class CMapLookAndFeel : public juce::LookAndFeel_V3
{
public:
    CMapLookAndFeel();
    ~CMapLookAndFeel() override = default;
};

} // namespace obel
