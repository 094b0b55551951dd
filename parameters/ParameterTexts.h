// Value texts of parameter ids: the current value as the editor shows it (Hz, ms, dB, tempo ratios,
// wave names).
#pragma once

#include "parameters/ParameterIds.h"

#include <cstddef>

namespace obel {

// Writes the text of the id's value in `current` (per-voice ids read their own patch's block; some
// texts also read a sync or chorus switch of the same program). Ids without a rule give an empty
// text. Bounded by `capacity` and always terminated; a null text or capacity 0 writes nothing.
// Takes no lock, but formats with snprintf: meant for the editor's and the host's UI calls, not
// for the audio thread.
void writeParameterText(const ProgramRecord& current, ParameterId id, char* text, std::size_t capacity);

}  // namespace obel
