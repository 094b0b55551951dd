// Which voice blocks of a record the voices use, and a free one for a voice's new patch.
#pragma once

#include "parameters/ProgramRecord.h"

namespace obel {

// True when any voice's patch number (NUM_PATCH_VOIE1-8 as the voices play it) is `patch`.
bool isPatchInUse(const ProgramRecord& record, int patch);

// The lowest patch number no voice uses, with its block reset to the defaults; patchCount is
// set to the number of patch numbers in use. -1 only when all eight are in use: then nothing is
// reset and patchCount is 8. The count is always taken from the voices' patch numbers, never
// from the last load or save, so voices that share patches since free them at once.
int assignFreePatch(ProgramRecord& record, int& patchCount);

}  // namespace obel
