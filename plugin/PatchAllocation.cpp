// Patch allocation over the voices' patch numbers.
#include "plugin/PatchAllocation.h"

#include "presets/PatchFiles.h"

namespace obel {

bool isPatchInUse(const ProgramRecord& record, int patch) {
    // Each voice's stored value is turned into a patch number by patchNumberOf before the
    // comparison.
    for (float voicePatch : record.NUM_PATCH_VOIE)
        if (patchNumberOf(voicePatch) == patch) return true;
    return false;
}

int assignFreePatch(ProgramRecord& record, int& patchCount) {
    int freePatch = -1;
    patchCount = 0;
    // A single pass counts the patches in use and keeps the lowest free one. Voices on patches 0,
    // 1 and 3 give patchCount 3 and free patch 2.
    for (int patch = 0; patch < kPatchCount; ++patch) {
        if (isPatchInUse(record, patch))
            ++patchCount;
        else if (freePatch < 0)
            freePatch = patch;
    }
    if (freePatch >= 0) resetVoiceBlock(record, freePatch);
    return freePatch;
}

}  // namespace obel
