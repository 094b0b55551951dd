// The global and instrument cases: each sends its whole group once, read from
// the record's current words.
#include "parameters/ParameterCurves.h"
#include "plugin/ParameterDispatcher.h"
#include "parameters/ParameterReadings.h"

namespace obel {

namespace {

// The initial-pitch amount, one scaling for every sender (507, 516 and 2049).
constexpr float kInitialPitchScale = 1.5f;

// Half-open test: true for ids from first up to first + count - 1, so inRange(id, kRingAttackId,
// 5) accepts kRingAttackId through kRingAttackId + 4.
bool inRange(ParameterId id, ParameterId first, int count) { return id >= first && id < first + count; }

}  // namespace

// Tests the id against each group in turn and returns at the first match. Each branch reads every
// member of its group from the record through word(), so a change to any member resends the whole
// group with current values. An id that matches no branch sends nothing.
void ParameterDispatcher::applyGlobalIndex(ParameterId id) {
    if (id == kSubSpeedId) return sendSubOscillator();
    if (inRange(id, kSubAmountVcoId, 3) || id == kTouchAmountVcoId || id == kTouchAmountVcfId) return sendSubDepths();
    if (inRange(id, kRingAttackId, 5)) return sendRingModulator();
    if (id == kBrillianceId || id == kResonanceId) {
        // Either id sends both values; only the brilliance trim is halved after the curve.
        command_.amount1 = curveGlobalTrim(word(kBrillianceId)) * 0.5f;
        command_.amount2 = curveGlobalTrim(word(kResonanceId));
        return send(ENG_FILTER_GLOBAL);
    }
    if (id == kTouchInitialId || id == kPortamentoId) return sendPortamento();
    if (id == kTouchSpeedId) {
        // The speed is inverted before sending: a word of 0.25 sends 0.75.
        command_.amount1 = 1.0f - word(kTouchSpeedId);
        return send(ENG_SUBOSC_TOUCH_SPEED);
    }
    // The four key-scaling ids are consecutive, and a change to any one resends all four as
    // amount1 to amount4 in id order.
    if (inRange(id, kKeyScalingFirstId, 4)) {
        command_.amount1 = word(kKeyScalingFirstId);
        command_.amount2 = word(kKeyScalingFirstId + 1);
        command_.amount3 = word(kKeyScalingFirstId + 2);
        command_.amount4 = word(kKeyScalingFirstId + 3);
        return send(ENG_KEY_SCALING);
    }
    if (id == kVolumeId) {
        command_.value = curveMasterLevel(word(kVolumeId));
        return send(ENG_MASTER_LEVEL);
    }
    if (id == kChorusSpeedId || id == kChorusDepthId) return sendChorus();
    if (inRange(id, kDelayTimeId, 3)) return sendDelay();
    // In each per-voice range the voice index is the offset from the range's first id, so
    // kVoicePanFirstId + 2 addresses voice 2.
    if (inRange(id, kVoicePanFirstId, kDispatcherVoiceCount)) {
        command_.voice = id - kVoicePanFirstId;
        command_.pan = word(id);
        return send(ENG_VOICE_PAN);
    }
    if (inRange(id, kVoiceLevelFirstId, kDispatcherVoiceCount)) {
        command_.voice = id - kVoiceLevelFirstId;
        command_.value = curveVoiceLevel(word(id));
        return send(ENG_VOICE_LEVEL);
    }
    // Detune and transpose (below) share sendVoiceTranspose, so either id sends both the factor
    // and the semitones of that voice.
    if (inRange(id, kVoiceDetuneFirstId, kDispatcherVoiceCount)) return sendVoiceTranspose(id - kVoiceDetuneFirstId);
    if (id == kPitchBendId) {
        // Maps the word's 0..1 onto -1..1: 0.5 sends 0, 0.75 sends 0.5.
        command_.bend = word(id) * 2.0f - 1.0f;
        return send(ENG_BEND);
    }
    if (id == kModulationWheelId) {
        command_.wheel = word(id);
        return send(ENG_WHEEL);
    }
    // Expression fills the same wheel field as the modulation wheel; only the command code tells
    // them apart.
    if (id == kExpressionId) {
        command_.wheel = word(id);
        return send(ENG_EXPRESSION);
    }
}

// Works like applyGlobalIndex: first matching group wins. Patch-number ids send nothing directly
// but rebuild the patch lists.
void ParameterDispatcher::applyInstrumentIndex(ParameterId id) {
    if (inRange(id, kPatchNumberFirstId, kDispatcherVoiceCount)) return rebuildPatchLists();
    if (inRange(id, kVoiceZoneFirstId, kDispatcherVoiceCount)) {
        command_.voice = id - kVoiceZoneFirstId;
        command_.zone = truncateToInt(word(id));
        return send(ENG_VOICE_ZONE);
    }
    struct VoiceFlag {
        ParameterId first;
        EngineCommandCode code;
    };
    // Three per-voice switch groups, each kDispatcherVoiceCount consecutive ids, checked in table
    // order. The first group containing the id sends that voice's switch with the group's code.
    static constexpr VoiceFlag kVoiceFlags[] = {{kVoicePortamentoFirstId, ENG_VOICE_PORTAMENTO},
                                                {kVoiceRingFirstId, ENG_VOICE_RING},
                                                {kVoiceEffectsFirstId, ENG_VOICE_EFFECTS}};
    for (const VoiceFlag& flag : kVoiceFlags) {
        if (inRange(id, flag.first, kDispatcherVoiceCount)) {
            command_.voice = id - flag.first;
            command_.flag = switchOn(word(id));
            return send(flag.code);
        }
    }
    if (id == kSubWaveId) return sendSubOscillator();
    if (id == kChorusOnId || id == kChorusTypeId) return sendChorus();
    if (id == kDelayOnId || id == kDelaySyncId) return sendDelay();
    if (inRange(id, kPedalSustainOnId, 4) || id == kExpressionPedalId || id == kWahPedalId) return sendPedals();
    if (id == kGlissandoId) return sendPortamento();
    if (inRange(id, kVoiceTransposeFirstId, kDispatcherVoiceCount))
        return sendVoiceTranspose(id - kVoiceTransposeFirstId);
    // Zones occupy kZoneCount blocks of kZoneIdStride ids. Dividing the offset by the stride picks
    // the zone, so kZoneFirstId + 2 * kZoneIdStride + 3 resends zone 2.
    if (inRange(id, kZoneFirstId, kZoneCount * kZoneIdStride)) return sendZone((id - kZoneFirstId) / kZoneIdStride);
    if (inRange(id, kArpModeId, 7)) {
        // Only the play switch is reported to the host, before the arpeggiator command goes; other
        // arpeggiator ids just resend it.
        if (id == kArpPlayId) host_.reportArpeggiatorState(switchOn(word(kArpPlayId)) != 0);
        return sendArpeggiator();
    }
    if (id == kModulationMatrixOnId) return applyMatrixSwitch();
    if (id == kSingleVoiceModeId) return applySingleVoiceMode();
    if (inRange(id, kPitchBendCoarseId, 3)) return sendBendRange();
    if (inRange(id, kBankPositionId, 3)) return applyProgramSelection(id);
    if (id == kCopyCountId) return sendCopyCount();
    if (inRange(id, kVoiceTuneFirstId, kDispatcherVoiceCount)) {
        command_.voice = id - kVoiceTuneFirstId;
        command_.factor = word(id);
        return send(ENG_VOICE_TUNE);
    }
    if (id == kMasterTuneId) {
        command_.factor = curveDetune(word(id));
        return send(ENG_MASTER_TUNE);
    }
    if (id == kRingModOnId) return sendRingModulator();
    // 2060, 2107 and 2108 send nothing.
}

// Speed is inverted before its curve. Tempo is fixed at 120 with sync off, since the
// sub-oscillator takes no host tempo here.
void ParameterDispatcher::sendSubOscillator() {
    command_.mode = lfoWaveCode(word(kSubWaveId));
    command_.rate = curveSubSpeedHz(1.0f - word(kSubSpeedId));
    command_.tempo = 120.0f;
    command_.syncOn = 0;
    send(ENG_SUBOSC_PARAMS);
}

// command_ is shared between sends, so each assignment reaches every send after it until
// overwritten. Both oscillator sends carry the VCO amounts, the four filter sends the VCF amounts,
// and the VCA sends change only amount1.
void ParameterDispatcher::sendSubDepths() {
    command_.amount1 = curveSubDepth(1.0f - word(kSubAmountVcoId));
    command_.amount2 = curveSubDepth(1.0f - word(kTouchAmountVcoId));
    send(ENG_OSC1_SUB);
    send(ENG_OSC2_SUB);
    command_.amount1 = 1.0f - word(kSubAmountVcfId);
    command_.amount2 = 1.0f - word(kTouchAmountVcfId);
    send(ENG_LP1_SUB);
    send(ENG_LP2_SUB);
    send(ENG_HP1_SUB);
    send(ENG_HP2_SUB);
    command_.amount1 = 1.0f - word(kSubAmountVcaId);
    send(ENG_VCA1_SUB);
    send(ENG_VCA2_SUB);
}

void ParameterDispatcher::sendRingModulator() {
    command_.switchOn = switchOn(word(kRingModOnId));
    command_.rate = curveRingSpeedHz(1.0f - word(kRingSpeedId));
    command_.amount1 = 1.0f - word(kRingModulationId);
    command_.attack = curveRingAttackMs(1.0f - word(kRingAttackId));
    command_.decay = curveRingDecayMs(1.0f - word(kRingDecayId));
    command_.attackLevel = 1.0f - word(kRingDepthId);
    send(ENG_RINGMOD_PARAMS);
}

void ParameterDispatcher::sendPortamento() {
    command_.switchOn = switchOn(word(kGlissandoId));
    command_.portamentoTime = curvePortamentoMs(word(kPortamentoId));
    // The touch-initial word is inverted, then scaled: 0.2 sends (1 - 0.2) * 1.5 = 1.2.
    command_.amount1 = (1.0f - word(kTouchInitialId)) * kInitialPitchScale;
    send(ENG_PORTAMENTO);
}

void ParameterDispatcher::sendChorus() {
    command_.switchOn = switchOn(word(kChorusOnId));
    // A type word below 0.5 selects mode 1, otherwise mode 0: 0.4 gives 1, 0.5 gives 0.
    command_.mode = word(kChorusTypeId) < 0.5f ? 1 : 0;
    command_.rate = curveChorusSpeedHz(word(kChorusSpeedId));
    command_.amount1 = word(kChorusDepthId);
    send(ENG_CHORUS);
}

// The delay time word yields the millisecond time either way. With sync on it also yields the
// tempo ratio against the host tempo; with sync off, tempo is 120 and ratio 1.
void ParameterDispatcher::sendDelay() {
    const float time = word(kDelayTimeId);
    command_.switchOn = switchOn(word(kDelayOnId));
    if (switchOn(word(kDelaySyncId))) {
        command_.syncOn = 1;
        command_.tempo = static_cast<float>(hostTempo_);
        command_.ratio = truncateToInt(curveArpTempoRatio(time));
    } else {
        command_.syncOn = 0;
        command_.tempo = 120.0f;
        command_.ratio = 1;
    }
    command_.time = curveDelayTimeMs(time);
    command_.value = word(kDelayDepthId);
    command_.amount1 = word(kDelayDryWetId);
    send(ENG_DELAY);
}

void ParameterDispatcher::sendVoiceTranspose(int voice) {
    command_.voice = voice;
    command_.factor = curveDetune(word(kVoiceDetuneFirstId + voice));
    // The transpose word spans 72 semitones centred on zero before truncateToInt: 0.5 gives 0, 1.0
    // gives 36, 0.0 gives -36.
    command_.semitones = truncateToInt(word(kVoiceTransposeFirstId + voice) * 72.0f - 36.0f);
    send(ENG_LINE1_TRANSPOSE);
    send(ENG_LINE2_TRANSPOSE);
}

// Two commands from one group. flag and option carry the portamento pedal and sustain mode in the
// first, then are overwritten with the expression and wah pedals for the second.
void ParameterDispatcher::sendPedals() {
    command_.flag = switchOn(word(kPedalPortamentoOnId));
    command_.switchOn = switchOn(word(kPedalSustainOnId));
    command_.option = switchOn(word(kSustainModeId));
    command_.release = curveSustainTimeMs(word(kSustainTimeId));
    send(ENG_PEDAL_SETUP);
    command_.flag = switchOn(word(kExpressionPedalId));
    command_.option = switchOn(word(kWahPedalId));
    send(ENG_EXPR_PEDAL_MODE);
}

void ParameterDispatcher::sendZone(int zone) {
    // A zone's five words are consecutive from its block start: channel, low key, high key, assign
    // mode, then the switch.
    const ParameterId first = kZoneFirstId + zone * kZoneIdStride;
    command_.zone = zone;
    command_.zoneChannel = truncateToInt(word(first));
    command_.lowKey = truncateToInt(word(first + 1));
    command_.highKey = truncateToInt(word(first + 2));
    command_.assignMode = zoneAssignMode(word(first + 3));
    command_.flag = switchOn(word(first + 4));
    send(ENG_ZONE);
}

void ParameterDispatcher::sendArpeggiator() {
    // Speed is inverted and feeds both the sync ratio and the free-running time. Hold is sent as 2
    // when on and 0 when off.
    const float speed = 1.0f - word(kArpSpeedId);
    command_.arpPlay = switchOn(word(kArpPlayId));
    command_.arpHold = switchOn(word(kArpHoldId)) ? 2 : 0;
    command_.option = arpeggiatorOption(word(kArpModeId));
    command_.repeats = arpeggiatorSteps(word(kArpRepeatId));
    command_.octaves = arpeggiatorSteps(word(kArpOctaveId));
    if (switchOn(word(kArpSyncId))) {
        command_.syncOn = 1;
        command_.tempo = static_cast<float>(hostTempo_);
        command_.ratio = truncateToInt(curveArpTempoRatio(speed));
    } else {
        command_.syncOn = 0;
        command_.tempo = 120.0f;
        command_.ratio = 1;
    }
    command_.time = curveDelayTimeMs(speed);
    send(ENG_ARPEGGIATOR);
}

void ParameterDispatcher::sendBendRange() {
    command_.flag = switchOn(word(kPitchBendEnabledId));
    command_.switchOn = switchOn(word(kModulationToVibratoId));
    command_.bend = word(kPitchBendCoarseId);
    send(ENG_BEND_RANGE);
}

void ParameterDispatcher::sendCopyCount() {
    // The copy count is the word plus one, computed in double before truncateToInt: a word of 3
    // sends 4 copies.
    command_.count = truncateToInt(static_cast<double>(word(kCopyCountId)) + 1.0);
    send(ENG_VOICE_COPIES);
}

}  // namespace obel
