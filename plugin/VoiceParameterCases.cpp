// The per-voice and extended per-voice cases: what each index of a patch sends to the voices that
// play the patch, and the modulation-matrix routes.
#include <algorithm>

#include "parameters/ParameterCurves.h"
#include "plugin/ParameterDispatcher.h"
#include "parameters/ParameterReadings.h"

namespace obel {

namespace {

// Routing ids of the modulation matrix, the LFOs and the gate.
constexpr int kMatrixOutputSource = 32;       // + slot
// Slot n of the matrix is output source 32 + n and input destination 102 + n. For example, slot 3
// routes out from 35 and takes its source into 105.
constexpr int kMatrixInputDestination = 102;  // + slot
// These three tables are indexed by line (0 or 1). applyLfoDepth connects kLfoSource to
// kPwmSourceDestination, and applyLfoTrigger connects kGateSource to kLfoRetriggerDestination.
constexpr int kLfoSource[kLineCount] = {29, 30};
constexpr int kPwmSourceDestination[kLineCount] = {4, 12};
constexpr int kLfoRetriggerDestination[kLineCount] = {76, 77};
constexpr int kGateSource = 22;

// Destination choice 38 means no destination. It equals the table's size, so
// applyDestinationChoice handles it before indexing; choices 0-37 index kMatrixDestinations.
constexpr int kDestinationChoiceNone = 38;
constexpr int kSourceChoiceCount = 13;  // 13 and 14 mean no source
// Source choices 0-12 index kMatrixSources, and 13 and 14 connect nothing but are kept as they
// are. A negative choice or one above 14 is rewritten to 13 by applySourceChoice.
constexpr int kSourceChoiceNoneLast = 14;
constexpr float kSourceChoiceRewrite = 13.0f;

// Destination choice n -> routing destination.
constexpr int kMatrixDestinations[kDestinationChoiceNone] = {
    2,  5,  6,  14, 10, 13, 17, 18, 33, 34, 25, 26, 41,  42, 63, 70, 54, 56, 72,
    74, 73, 75, 82, 86, 90, 94, 98, 84, 88, 92, 96, 100, 91, 95, 99, 93, 97, 101,
};
// Source choice n -> routing source.
constexpr int kMatrixSources[kSourceChoiceCount] = {29, 30, 31, 12, 13, 14, 15, 24, 25, 26, 23, 27, 19};

constexpr EngineCommandCode kPwmCode[kLineCount] = {ENG_OSC1_PWM, ENG_OSC2_PWM};
constexpr EngineCommandCode kShapeCode[kLineCount] = {ENG_OSC1_SHAPE, ENG_OSC2_SHAPE};
constexpr EngineCommandCode kHighPassCode[kLineCount] = {ENG_HP1_CUTOFF_RES, ENG_HP2_CUTOFF_RES};
constexpr EngineCommandCode kLowPassCode[kLineCount] = {ENG_LP1_CUTOFF_RES, ENG_LP2_CUTOFF_RES};
constexpr EngineCommandCode kVcaLevelCode[kLineCount] = {ENG_VCA1_LEVEL, ENG_VCA2_LEVEL};
constexpr EngineCommandCode kWaveCode[kLineCount] = {ENG_OSC1_WAVE, ENG_OSC2_WAVE};
constexpr EngineCommandCode kFilterTypeCode[kLineCount] = {ENG_FILTER1_TYPE, ENG_FILTER2_TYPE};

// Mixer cells: the line's own cell and its sine cell.
constexpr int32_t kLineCell[kLineCount] = {0, 2};
constexpr int32_t kSineCell[kLineCount] = {1, 3};
constexpr int32_t kOscMixCellA = 4;  // oscillator I while both oscillators feed line I
constexpr int32_t kOscMixCellB = 5;  // oscillator II
// Envelope selectors: filter envelope, amplitude envelope of each line.
constexpr int32_t kFilterEnvelope[kLineCount] = {0, 2};
constexpr int32_t kAmpEnvelope[kLineCount] = {1, 3};

// These overloads turn the index enums into ints for arithmetic and, being constexpr, for case
// labels.
constexpr int index(PatchIndex i) { return static_cast<int>(i); }
constexpr int index(ExtendedIndex i) { return static_cast<int>(i); }

}  // namespace

// ---- per-voice indices 0-61 ----

void ParameterDispatcher::applyVoiceIndex(int patch, int voiceIndex) {
    // Every per-voice index from MODULATION01_AMOUNT up is a modulation amount, with the slot
    // equal to the index minus the first one; for example, MODULATION01_AMOUNT + 2 is slot 2.
    if (voiceIndex >= index(PatchIndex::MODULATION01_AMOUNT)) {
        const int slot = voiceIndex - index(PatchIndex::MODULATION01_AMOUNT);
        const float amount = word(perPatchId(patch, PatchIndex::MODULATION01_AMOUNT) + slot);
        // The slot's output choice sits at every second extended word, because each slot holds an
        // output word and then an input word.
        const int choice = truncateToInt(word(extendedId(patch, ExtendedIndex::MODULATION01_OUTPUT) + 2 * slot));
        forEachVoice(patch, [&](int) {
            command_.selector = slot;
            command_.value = curveModAmount(amount, choice);
            send(ENG_MOD_AMOUNT);
        });
        return;
    }
    switch (voiceIndex) {
        // Detune is inverted before the curve: a word of 0.2 reaches curveDetune as 0.8.
        case index(PatchIndex::DETUNE):
            forEachVoice(patch, [&](int) {
                command_.factor = curveDetune(1.0f - voiceWord(patch, PatchIndex::DETUNE));
                send(ENG_OSC2_DETUNE);
            });
            return;
        // The mix and both accord indices are patch-wide, not per line, so they are handled before
        // the line split below.
        case index(PatchIndex::MIXE): sendLineMix(patch); return;
        case index(PatchIndex::OSC1_ACCORD): sendOscShape(patch, 0); return;
        case index(PatchIndex::OSC2_ACCORD): sendOscShape(patch, 1); return;
        default: break;
    }
    const int line = voiceIndex / kLine2PatchIndexOffset;
    switch (static_cast<PatchIndex>(voiceIndex % kLine2PatchIndexOffset)) {
        // sendLfoParameters builds the same command for each voice, because it reads patch words
        // only.
        case PatchIndex::LFO1_SPEED: forEachVoice(patch, [&](int) { sendLfoParameters(patch, line); }); break;
        case PatchIndex::LFO1_DEPTH_PWM: applyLfoDepth(patch, line); break;
        case PatchIndex::OSC1_WIDTH:
        // Width and noise share one shape command with the accord transposition, so a change to
        // either resends all three.
        case PatchIndex::OSC1_NOISE: sendOscShape(patch, line); break;
        case PatchIndex::CUTOFF_HIGHT1:
        case PatchIndex::RES_HIGHT1:
        case PatchIndex::CUTOFF_LOW1:
        // A change to any of the four filter words resends both the high-pass and the low-pass
        // command of the line.
        case PatchIndex::RES_LOW1: sendFilters(patch, line); break;
        case PatchIndex::LEVEL_VCF1:
        case PatchIndex::VOLUME_VCA1:
            // The voice is passed on because the split sendLineLevels makes depends on that
            // voice's mixer switch for the line.
            forEachVoice(patch, [&](int voice) { sendLineLevels(patch, line, voice); });
            break;
        case PatchIndex::OSC1_SINUS:
            forEachVoice(patch, [&](int) {
                command_.selector = kSineCell[line];
                // The sine level goes to the line's own sine cell: cell 1 for line I, cell 3 for
                // line II.
                command_.value = curveSineLevel(voiceWord(patch, PatchIndex::OSC1_SINUS, line));
                send(ENG_MIXER_CELL);
            });
            break;
        case PatchIndex::INIT_LEVEL_VCF1:
        case PatchIndex::ATTACK_LEVEL_VCF1:
        case PatchIndex::ATTACK_TEMPS_VCF1:
        case PatchIndex::DECAY_TEMPS_VCF1:
        case PatchIndex::RELEASE_TEMPS_VCF1: sendFilterEnvelope(patch, line); break;
        case PatchIndex::ATTACK_TEMPS_VCA1:
        case PatchIndex::DECAY_TEMPS_VCA1:
        case PatchIndex::SUSTAIN_LEVEL_VCA1:
        case PatchIndex::RELEASE_TEMPS_VCA1: sendAmpEnvelope(patch, line); break;
        case PatchIndex::INITIAL_BRILLANCE1:
        // These two cases send the words of both lines by name, so the line computed above plays
        // no part.
        case PatchIndex::AFTER_BRILLANCE1: sendBrilliance(patch); break;
        case PatchIndex::INITIAL_LEVEL1:
        case PatchIndex::AFTER_LEVEL1: sendTouchLevels(patch); break;
        default: break;
    }
}

// The speed word drives both the free rate and, under sync, the tempo ratio. Only the LFO's fields
// are filled before the single send.
void ParameterDispatcher::sendLfoParameters(int patch, int line) {
    const float speed = voiceWord(patch, PatchIndex::LFO1_SPEED, line);
    command_.selector = line;
    command_.mode = lfoWaveCode(extendedWord(patch, ExtendedIndex::LFO1_WAVE, line));
    command_.rate = curveLfoSpeedHz(speed);
    // With sync on, the host tempo and a whole ratio from the speed curve are sent. With sync off,
    // a fixed tempo of 120 and a ratio of 1 are sent, and the rate from the speed curve is sent
    // either way.
    if (switchOn(extendedWord(patch, ExtendedIndex::LFO1_SYNC, line))) {
        command_.syncOn = 1;
        command_.tempo = static_cast<float>(hostTempo_);
        command_.ratio = truncateToInt(curveTempoRatio(speed));
    } else {
        command_.syncOn = 0;
        command_.tempo = 120.0f;
        command_.ratio = 1;
    }
    send(ENG_LFO_PARAMS);
}

// The PWM depth is sent to each voice. The voice's LFO-to-pulse-width route is then kept in step
// with whether that depth reaches the pulse width.
void ParameterDispatcher::applyLfoDepth(int patch, int line) {
    forEachVoice(patch, [&](int voice) {
        const float depth = voiceWord(patch, PatchIndex::LFO1_DEPTH_PWM, line);
        command_.selector = line;
        command_.amount1 = curvePwmDepth(depth);
        send(kPwmCode[line]);
        // The linked flag records whether the route exists, so the route is connected or
        // disconnected only when reaching changes, never twice in a row.
        int32_t& linked = line == 0 ? routing_[voice].lfo1PwmLinked : routing_[voice].lfo2PwmLinked;
        const bool reaches = lfoReachesPulseWidth(depth);
        if (!reaches && linked) {
            linked = 0;
            // disconnectRoute takes the destination first and the source second, the reverse of
            // connectRoute; every call in this file keeps that order.
            disconnectRoute(kPwmSourceDestination[line], kLfoSource[line], voice);
        } else if (reaches && !linked) {
            linked = 1;
            connectRoute(kLfoSource[line], kPwmSourceDestination[line], voice);
        }
    });
}

void ParameterDispatcher::sendOscShape(int patch, int line) {
    forEachVoice(patch, [&](int) {
        // The pulse-width curve is inverted: a curve result of 0.3 is sent as width 0.7.
        command_.width = 1.0f - curvePulseWidth(voiceWord(patch, PatchIndex::OSC1_WIDTH, line));
        command_.value = curveNoiseLevel(voiceWord(patch, PatchIndex::OSC1_NOISE, line));
        const PatchIndex accord = line == 0 ? PatchIndex::OSC1_ACCORD : PatchIndex::OSC2_ACCORD;
        // The accord word times 24, minus 12: a word of 0 gives -12, 0.5 gives 0 and 1 gives 12
        // semitones.
        command_.semitones = truncateToInt(voiceWord(patch, accord) * 24.0f - 12.0f);
        send(kShapeCode[line]);
    });
}

void ParameterDispatcher::sendFilters(int patch, int line) {
    forEachVoice(patch, [&](int) {
        // The high-pass and low-pass sends reuse the same cutoff and resonance fields, so each
        // pair must be filled just before its own send.
        command_.cutoff = curveCutoffHz(voiceWord(patch, PatchIndex::CUTOFF_HIGHT1, line));
        command_.resonance = curveResonance(voiceWord(patch, PatchIndex::RES_HIGHT1, line));
        send(kHighPassCode[line]);
        command_.cutoff = curveCutoffHz(voiceWord(patch, PatchIndex::CUTOFF_LOW1, line));
        command_.resonance = curveResonance(voiceWord(patch, PatchIndex::RES_LOW1, line));
        send(kLowPassCode[line]);
    });
}

void ParameterDispatcher::sendLineLevels(int patch, int line, int voice) {
    const float filterLevel = curveFilterLevel(voiceWord(patch, PatchIndex::LEVEL_VCF1, line));
    const float lineLevel = curveLineLevel(voiceWord(patch, PatchIndex::VOLUME_VCA1, line));
    const int32_t mixerOn = line == 0 ? routing_[voice].mixer1On : routing_[voice].mixer2On;
    if (!mixerOn) {
        command_.value = lineLevel * filterLevel;
        send(kVcaLevelCode[line]);
        return;
    }
    // With the mixer stage in, the filter level belongs to the line's mixer cell.
    command_.selector = kLineCell[line];
    command_.value = filterLevel;
    send(ENG_MIXER_CELL);
    command_.value = lineLevel;
    send(kVcaLevelCode[line]);
}

void ParameterDispatcher::sendFilterEnvelope(int patch, int line) {
    forEachVoice(patch, [&](int) {
        command_.selector = kFilterEnvelope[line];
        command_.attack = curveEgAttackMs(voiceWord(patch, PatchIndex::ATTACK_TEMPS_VCF1, line));
        command_.decay = curveEgDecayMs(voiceWord(patch, PatchIndex::DECAY_TEMPS_VCF1, line));
        command_.release = curveEgReleaseMs(voiceWord(patch, PatchIndex::RELEASE_TEMPS_VCF1, line));
        // The filter envelope's initial level is sent negated, and its sustain is fixed at 0.
        command_.initialLevel = -curveEgInitialLevel(voiceWord(patch, PatchIndex::INIT_LEVEL_VCF1, line));
        command_.attackLevel = curveEgAttackLevel(voiceWord(patch, PatchIndex::ATTACK_LEVEL_VCF1, line));
        command_.sustainLevel = 0.0f;
        send(ENG_EG_PARAMS);
    });
}

// Unlike the filter envelope, this one starts at 0, attacks to 1, and takes its sustain straight
// from the patch word with no curve.
void ParameterDispatcher::sendAmpEnvelope(int patch, int line) {
    forEachVoice(patch, [&](int) {
        command_.selector = kAmpEnvelope[line];
        command_.attack = curveEgAttackMs(voiceWord(patch, PatchIndex::ATTACK_TEMPS_VCA1, line));
        command_.decay = curveEgDecayMs(voiceWord(patch, PatchIndex::DECAY_TEMPS_VCA1, line));
        command_.release = curveEgReleaseMs(voiceWord(patch, PatchIndex::RELEASE_TEMPS_VCA1, line));
        command_.initialLevel = 0.0f;
        command_.attackLevel = 1.0f;
        command_.sustainLevel = voiceWord(patch, PatchIndex::SUSTAIN_LEVEL_VCA1, line);
        send(ENG_EG_PARAMS);
    });
}

// Each line's initial and after pair goes to both its high-pass and its low-pass brilliance
// command: the fields are set once and sent twice.
void ParameterDispatcher::sendBrilliance(int patch) {
    forEachVoice(patch, [&](int) {
        command_.amount1 = voiceWord(patch, PatchIndex::INITIAL_BRILLANCE1);
        command_.amount2 = voiceWord(patch, PatchIndex::AFTER_BRILLANCE1);
        send(ENG_HP1_BRILLIANCE);
        send(ENG_LP1_BRILLIANCE);
        command_.amount1 = voiceWord(patch, PatchIndex::INITIAL_BRILLANCE2);
        command_.amount2 = voiceWord(patch, PatchIndex::AFTER_BRILLANCE2);
        send(ENG_HP2_BRILLIANCE);
        send(ENG_LP2_BRILLIANCE);
    });
}

void ParameterDispatcher::sendTouchLevels(int patch) {
    forEachVoice(patch, [&](int) {
        command_.amount1 = voiceWord(patch, PatchIndex::INITIAL_LEVEL1);
        command_.amount2 = voiceWord(patch, PatchIndex::AFTER_LEVEL1);
        send(ENG_VCA1_TOUCH);
        command_.amount1 = voiceWord(patch, PatchIndex::INITIAL_LEVEL2);
        command_.amount2 = voiceWord(patch, PatchIndex::AFTER_LEVEL2);
        send(ENG_VCA2_TOUCH);
    });
}

void ParameterDispatcher::sendLineMix(int patch) {
    forEachVoice(patch, [&](int) {
        const float mix = voiceWord(patch, PatchIndex::MIXE);
        // With OSC2_DERIVE off, the mix goes as one line-mix value. With it on, the same word sets
        // cell 4 to mix and cell 5 to 1 - mix, so a word of 0.3 sends 0.3 and 0.7.
        if (!switchOn(extendedWord(patch, ExtendedIndex::OSC2_DERIVE))) {
            command_.value = mix;
            send(ENG_LINE_MIX);
            return;
        }
        // Both oscillators feed line I: the mix is the balance of mixer cells 4 and 5.
        command_.selector = kOscMixCellA;
        command_.value = mix;
        send(ENG_MIXER_CELL);
        command_.selector = kOscMixCellB;
        command_.value = 1.0f - mix;
        send(ENG_MIXER_CELL);
    });
}

// ---- extended indices 0-43 ----

void ParameterDispatcher::applyExtendedIndex(int patch, int extendedIndex) {
    // From MODULATION01_OUTPUT up, extended indices alternate per slot: even offsets are the
    // slot's destination choice and odd offsets its source choice, with slot = offset / 2. Offset
    // 5 is the source of slot 2.
    if (extendedIndex >= index(ExtendedIndex::MODULATION01_OUTPUT)) {
        const int relative = extendedIndex - index(ExtendedIndex::MODULATION01_OUTPUT);
        if (relative % 2 == 0)
            applyDestinationChoice(patch, relative / 2);
        else
            applySourceChoice(patch, relative / 2);
        return;
    }
    switch (static_cast<ExtendedIndex>(extendedIndex)) {
        case ExtendedIndex::OSC1_SAW_TRI:
        case ExtendedIndex::OSC1_SQR:
        case ExtendedIndex::OSC1_KEYB:
        case ExtendedIndex::RANGE1:
        // Any wave word of an oscillator resends its whole wave command. The sync word exists only
        // for line I.
        case ExtendedIndex::OSC1_SYNCHRO: sendOscWave(patch, 0); break;
        case ExtendedIndex::OSC2_SAW_TRI:
        case ExtendedIndex::OSC2_SQR:
        case ExtendedIndex::OSC2_KEYB:
        case ExtendedIndex::RANGE2: sendOscWave(patch, 1); break;
        case ExtendedIndex::FILTRE1_TYPE:
        case ExtendedIndex::FILTRE2_TYPE: {
            // This relies on FILTRE2_TYPE lying one kLine2ExtendedIndexOffset beyond FILTRE1_TYPE,
            // with FILTRE1_TYPE below that offset, so the quotient is 0 or 1.
            const int line = extendedIndex / kLine2ExtendedIndexOffset;
            forEachVoice(patch, [&](int) {
                command_.switchOn = switchOn(extendedWord(patch, ExtendedIndex::FILTRE1_TYPE, line));
                send(kFilterTypeCode[line]);
            });
            break;
        }
        case ExtendedIndex::LFO1_WAVE:
        case ExtendedIndex::LFO1_TRIGG:
        // Wave, trigger mode and sync all end in applyLfoTrigger, which resends the LFO parameters
        // as well.
        case ExtendedIndex::LFO1_SYNC: applyLfoTrigger(patch, 0); break;
        case ExtendedIndex::LFO2_WAVE:
        case ExtendedIndex::LFO2_TRIGG:
        case ExtendedIndex::LFO2_SYNC: applyLfoTrigger(patch, 1); break;
        case ExtendedIndex::ON_HIGHT1: applyStageSwitch(patch, 0, Stage::HighPass); break;
        case ExtendedIndex::ON_LOW1: applyStageSwitch(patch, 0, Stage::LowPass); break;
        case ExtendedIndex::OSC1_ON_SIN: applyStageSwitch(patch, 0, Stage::Mixer); break;
        case ExtendedIndex::ON_HIGHT2: applyStageSwitch(patch, 1, Stage::HighPass); break;
        case ExtendedIndex::ON_LOW2: applyStageSwitch(patch, 1, Stage::LowPass); break;
        case ExtendedIndex::OSC2_ON_SIN: applyStageSwitch(patch, 1, Stage::Mixer); break;
        case ExtendedIndex::OSC2_DERIVE: applyOscillatorMix(patch); break;
        default: break;
    }
}

void ParameterDispatcher::sendOscWave(int patch, int line) {
    forEachVoice(patch, [&](int) {
        const SawTriangle shape = sawTriangle(extendedWord(patch, ExtendedIndex::OSC1_SAW_TRI, line));
        command_.sawOn = shape.saw;
        command_.triangleOn = shape.triangle;
        command_.squareOn = switchOn(extendedWord(patch, ExtendedIndex::OSC1_SQR, line));
        command_.fixedPitch = switchOn(extendedWord(patch, ExtendedIndex::OSC1_KEYB, line));
        if (line == 0) command_.syncMode = switchOn(extendedWord(patch, ExtendedIndex::OSC1_SYNCHRO));
        command_.semitones =
            rangeSemitones(extendedWord(patch, line == 0 ? ExtendedIndex::RANGE1 : ExtendedIndex::RANGE2));
        send(kWaveCode[line]);
    });
}

void ParameterDispatcher::applyLfoTrigger(int patch, int line) {
    // firstVoice is the first voice that forEachVoice visits, and it stays fixed for the rest of
    // the loop. In Follow mode every voice, the first included, is told to follow that voice; the
    // other modes send -1.
    int firstVoice = -1;
    forEachVoice(patch, [&](int voice) {
        if (firstVoice < 0) firstVoice = voice;
        sendLfoParameters(patch, line);
        // The retriggered flag mirrors whether the gate-to-retrigger route exists. Entering
        // Retrigger connects it once, and leaving Retrigger disconnects it once.
        int32_t& retriggered = line == 0 ? routing_[voice].lfo1Retriggered : routing_[voice].lfo2Retriggered;
        const LfoTrigger trigger = lfoTrigger(extendedWord(patch, ExtendedIndex::LFO1_TRIGG, line));
        if (trigger == LfoTrigger::Retrigger) {
            if (!retriggered) {
                retriggered = 1;
                connectRoute(kGateSource, kLfoRetriggerDestination[line], voice);
            }
        } else if (retriggered) {
            retriggered = 0;
            disconnectRoute(kLfoRetriggerDestination[line], kGateSource, voice);
        }
        // Follow: every voice of the patch runs the LFO of the patch's first voice.
        command_.voice = voice;
        command_.selector = line;
        command_.flag = trigger == LfoTrigger::Follow ? firstVoice : -1;
        send(ENG_LFO_MASTER);
    });
}

// ---- modulation matrix ----

void ParameterDispatcher::applyDestinationChoice(int patch, int slot) {
    // With the matrix switched off, nothing routes: applyMatrixSwitch disconnects every route on
    // switching off and re-applies every choice on switching on.
    if (!switchOn(word(kModulationMatrixOnId))) return;
    const int choice = truncateToInt(word(extendedId(patch, ExtendedIndex::MODULATION01_OUTPUT) + 2 * slot));
    // A choice outside 0-38 is ignored, and the existing route stays. A choice of 38 disconnects
    // the route without connecting a new one.
    if (choice < 0 || choice > kDestinationChoiceNone) return;  // leaves the route as it is
    const int output = kMatrixOutputSource + slot;
    // Each voice first drops its recorded route for the slot, then connects the new one and
    // records it. Changing a choice from 3 to 5 disconnects entry 3's destination before
    // connecting entry 5's.
    forEachVoice(patch, [&](int voice) {
        int32_t& destination = routing_[voice].matrixDestination[slot];
        if (destination != kNoRoute) disconnectRoute(destination, output, voice);
        destination = kNoRoute;
        if (choice == kDestinationChoiceNone) return;
        connectRoute(output, kMatrixDestinations[choice], voice);
        destination = kMatrixDestinations[choice];
    });
}

void ParameterDispatcher::applySourceChoice(int patch, int slot) {
    if (!switchOn(word(kModulationMatrixOnId))) return;
    const ParameterId id = extendedId(patch, ExtendedIndex::MODULATION01_INPUT) + 2 * slot;
    // Unlike a destination choice, a source choice out of range still clears the slot's route, as
    // 13 and 14 do.
    const float choiceWord = word(id);
    const int choice = truncateToInt(choiceWord);
    const int input = kMatrixInputDestination + slot;
    forEachVoice(patch, [&](int voice) {
        int32_t& source = routing_[voice].matrixSource[slot];
        if (source != kNoRoute) disconnectRoute(input, source, voice);
        source = kNoRoute;
        // Choices 13 and 14 end here with the route already cleared. An invalid choice ends here
        // too, and the word is rewritten after the loop.
        if (choice < 0 || choice >= kSourceChoiceCount) return;
        connectRoute(kMatrixSources[choice], input, voice);
        source = kMatrixSources[choice];
    });
    // A choice that names nothing becomes "no source".
    if (choice < 0 || choice > kSourceChoiceNoneLast) rewriteWord(id, choiceWord, kSourceChoiceRewrite);
}

// Switching off walks every voice and every addressable slot, disconnecting and clearing the
// recorded routes but leaving the choice words untouched. Switching on reads those words again for
// every patch.
void ParameterDispatcher::applyMatrixSwitch() {
    if (!switchOn(word(kModulationMatrixOnId))) {
        for (int voice = 0; voice < kDispatcherVoiceCount; ++voice) {
            VoiceRoutingState& state = routing_[voice];
            for (int slot = 0; slot < kAddressableModulationSlots; ++slot) {
                if (state.matrixDestination[slot] != kNoRoute)
                    disconnectRoute(state.matrixDestination[slot], kMatrixOutputSource + slot, voice);
                state.matrixDestination[slot] = kNoRoute;
                if (state.matrixSource[slot] != kNoRoute)
                    disconnectRoute(kMatrixInputDestination + slot, state.matrixSource[slot], voice);
                state.matrixSource[slot] = kNoRoute;
            }
        }
        return;
    }
    // The choices route again; their values did not change, so the editor hears only of the switch
    // (opening the matrix cover is no edit of the sound's choices).
    for (int patch = 0; patch < kPatchCount; ++patch) {
        // For each slot, the destination is applied before the source. Both start from routes that
        // switching off left as kNoRoute.
        for (int slot = 0; slot < kAddressableModulationSlots; ++slot) {
            applyDestinationChoice(patch, slot);
            applySourceChoice(patch, slot);
        }
    }
}

}  // namespace obel
