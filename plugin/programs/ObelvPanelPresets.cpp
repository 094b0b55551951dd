// Panel preset voices applied to a line of a patch: the record changes, then the changed ids go
// through the set-parameter path so that the engine voices of that patch follow.
#include "plugin/programs/ObelvPrograms.h"

#include "parameters/RecordWords.h"
#include "plugin/audio/ObelvAudio.h"

namespace obel {

namespace {

using VI = PatchIndex;
using EI = ExtendedIndex;

// In the order in which the changed values are applied. The keyboard-follow switches are not
// among them: the engine receives those at the next full re-application.
constexpr VI kLine1VoiceIndices[] = {
    VI::LFO1_SPEED,         VI::LFO1_DEPTH_PWM,    VI::OSC1_WIDTH,         VI::OSC1_NOISE,
    VI::CUTOFF_HIGHT1,      VI::RES_HIGHT1,        VI::CUTOFF_LOW1,        VI::RES_LOW1,
    VI::LEVEL_VCF1,         VI::OSC1_SINUS,        VI::VOLUME_VCA1,        VI::INIT_LEVEL_VCF1,
    VI::ATTACK_LEVEL_VCF1,  VI::ATTACK_TEMPS_VCF1, VI::DECAY_TEMPS_VCF1,   VI::RELEASE_TEMPS_VCF1,
    VI::ATTACK_TEMPS_VCA1,  VI::DECAY_TEMPS_VCA1,  VI::SUSTAIN_LEVEL_VCA1, VI::RELEASE_TEMPS_VCA1,
    VI::INITIAL_BRILLANCE1, VI::INITIAL_LEVEL1,    VI::AFTER_BRILLANCE1,   VI::AFTER_LEVEL1,
};
constexpr EI kLine1ExtendedIndices[] = {
    EI::OSC1_SAW_TRI, EI::OSC1_SQR,  EI::OSC1_ON_SIN, EI::ON_HIGHT1, EI::ON_LOW1,
    EI::FILTRE1_TYPE, EI::LFO1_WAVE, EI::LFO1_TRIGG,  EI::LFO1_SYNC,
};
constexpr EI kBlockExtendedIndices[] = {EI::OSC1_SYNCHRO, EI::OSC2_DERIVE};

}  // namespace

void ObelvPrograms::applyPanelPresetVoice(int line, int type, int patch) {
    // An editor operation on the program, in the order every load takes (platform/LockOrder.h).
    const std::lock_guard<RankedRecursiveMutex> uiLock(uiOperations);
    const std::lock_guard<RankedRecursiveMutex> changing(recordChangeMutex());
    EngineAccess::Ownership engineOwner(audio.access());
    audio.synthEngine().allNotesOffAndReset();
    if (patch < 0 || patch >= kPatchCount) return;

    const int lineIndex = line == 0 ? 0 : 1;
    // Changed aside, then written back word by word.
    VoiceBlock block;
    copyWords(block, currentRecord().patches[patch]);
    VoiceLine& target = block.lines[lineIndex];
    if (type < 0) {
        savedPanelLines.save(patch, lineIndex, target);
        return;
    }
    if (type == kPanelRestoreType)
        savedPanelLines.restore(patch, lineIndex, target);
    else
        writePanelPresetVoice(target, lineIndex, type);
    setPanelCommonWords(block, lineIndex);
    copyWords(currentRecord().patches[patch], block);
    audio.parameterDispatcher().markSoundModified();  // the values below are stored already

    auto reapply = [this](ParameterId id) { audio.entry().setParameter(id, audio.getParameter(id)); };
    // Line II's indices lie a fixed distance after line I's in both id ranges.
    const int voiceShift = lineIndex * kLine2PatchIndexOffset;
    const int extendedShift = lineIndex * kLine2ExtendedIndexOffset;
    for (VI index : kLine1VoiceIndices)
        reapply(perPatchId(patch, static_cast<VI>(static_cast<int>(index) + voiceShift)));
    for (EI index : kLine1ExtendedIndices)
        reapply(extendedId(patch, static_cast<EI>(static_cast<int>(index) + extendedShift)));
    for (EI index : kBlockExtendedIndices) reapply(extendedId(patch, index));
}

}  // namespace obel
