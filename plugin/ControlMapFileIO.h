// File helper shared by the control-map files (JUCE side; include only from .cpp files).
#pragma once

#include <juce_core/juce_core.h>

namespace obel {

// Writes `text` to a temporary file beside `target` and renames it over `target`, so a failed or
// interrupted write never leaves a half-written file in its place. False on any failure.
bool writeTextFileReplacing(const juce::File& target, const juce::String& text);

}  // namespace obel
