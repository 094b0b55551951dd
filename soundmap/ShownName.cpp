// Names read as UTF-8 for the Sound MAP's views.
#include "soundmap/ShownName.h"

#include "platform/gui/CutText.h"
#include "presets/NameWords.h"

namespace obel {

juce::String shownName(const char* name) { return juce::String::fromUTF8(gui::validUtf8(oneLineText(name)).c_str()); }

}  // namespace obel
