// Tuning and pop-up options of the record kept across instances in the preferences.
#pragma once

#include "parameters/ProgramRecord.h"

namespace obel {

// Master tune, the eight voice tunes and the two pop-up options: the record words that no
// program touches. Load sets them to 0.5 (tunes) and 0 (options), then to the preferences'
// values where keys exist. Save writes them as numbers; the preferences store writes its file
// itself. Both create the shared preferences store when it does not exist yet.
void loadTuningPreferences(ProgramRecord& record);
void saveTuningPreferences(const ProgramRecord& record);

}  // namespace obel
