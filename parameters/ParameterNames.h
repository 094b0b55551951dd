// Short names (for the host) and display names (for the editor and MIDI learn) of parameter ids.
#pragma once

#include "parameters/ParameterIds.h"

#include <cstddef>

namespace obel {

// The host's parameter-name buffer: at most seven characters and the terminator, whatever the host
// allocated.
constexpr std::size_t kShortNameCapacity = 8;

// The instance's text buffer for display names and value texts.
constexpr std::size_t kNameTextBufferSize = 1024;

// Writes the short name: "s<patch><index name>" for per-patch ids, the global names for the global ids,
// "def" for every other id ("s1" for a negative id). Copies at most min(capacity, 8) bytes,
// always terminated; a null text or a capacity of 0 writes nothing.
void writeShortName(ParameterId id, char* text, std::size_t capacity);

// Writes the display name, or an empty text for an id without one. Names of 517 and 518 follow
// the chorus/tremolo switch (id 2042) of `current`. Bounded and terminated like writeShortName,
// within `capacity`.
void writeDisplayName(const ProgramRecord& current, ParameterId id, char* text, std::size_t capacity);

}  // namespace obel
