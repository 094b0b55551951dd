// A preset's or a bank's name as the Sound MAP shows it (list, bar, morph corners, marker tips): read
// as UTF-8, as the editor's menus read names.
#pragma once

#include <juce_core/juce_core.h>

namespace obel {

// The name's bytes read as UTF-8, each byte that begins no character shown as U+FFFD, a line end as
// a blank. The name itself is only read, up to its NUL.
juce::String shownName(const char* name);

}  // namespace obel
