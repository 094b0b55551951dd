// The engine commands: what each code does to the engine's own settings.
#include <algorithm>
#include <cmath>

#include "engine/SynthEngine.h"

namespace obel {

namespace {

// Upper bound for the pulse width in handleOscShape. With the lower bound of 0, a width of 1.2 is
// stored as 0.99 and -0.1 as 0.
constexpr float kMaxPulseWidth = 0.99f;
// Copies of one voice spread slightly across the stereo field around the voice's pan.
constexpr float kCopyPanOffsets[kMaxCopiesPerVoice] = {0.02f, 0.01f, 0.0f, -0.01f};

// Note-on velocities are clamped into 0..126 before they enter the note ring, so a velocity of 127
// is stored as 126.
constexpr int kNoteVelocityMax = 126;

// Portamento: the glide covers 127 keys in 20 * T blocks.
constexpr float kGlideBlocksPerTime = 20.0f;
constexpr float kPortamentoTimeScale = 0.01f;

// A bend position of 1 maps to 24 semitones in bendRangeForBanks.
constexpr float kMaxBendSemitones = 24.0f;

}  // namespace

// Adds the voice to 8 times the copy in 64-bit arithmetic so no product can overflow, then clamps
// the result into 0..kSlotCount-1. For example, voice 3 copy 2 gives slot 19, and voice 40 copy 0
// gives 40, which is clamped to 31.
int SynthEngine::copySlot(int32_t voice, int copy) {
    const int64_t slot = static_cast<int64_t>(voice) + static_cast<int64_t>(kEngineVoiceCount) * copy;
    return static_cast<int>(std::clamp<int64_t>(slot, 0, kSlotCount - 1));
}

// Dispatches one command to its handler and returns 0 for every code, including unknown ones. The
// record is non-const because some handlers write into it: handleOscShape stores the clamped width
// back, and handleArpeggiator passes the record on. Most per-voice handlers loop over all
// kMaxCopiesPerVoice copies, whatever copiesPerVoice_ holds.
int SynthEngine::message(EngineCommand& cmd, EngineCommandCode code) {
    switch (code) {
        case ENG_NOTE_EVENT: handleNoteEvent(cmd); break;
        case ENG_SAMPLE_RATE: handleSampleRate(cmd); break;
        case ENG_HP1_CUTOFF_RES: handleFilterCutoff(cmd, kHighPass1); break;
        case ENG_HP2_CUTOFF_RES: handleFilterCutoff(cmd, kHighPass2); break;
        case ENG_LP1_CUTOFF_RES: handleFilterCutoff(cmd, kLowPass1); break;
        case ENG_LP2_CUTOFF_RES: handleFilterCutoff(cmd, kLowPass2); break;
        case ENG_OSC1_SHAPE: handleOscShape(cmd, kLine1); break;
        case ENG_OSC2_SHAPE: handleOscShape(cmd, kLine2); break;
        case ENG_OSC1_DETUNE: handleOscDetune(cmd, kLine1); break;
        case ENG_OSC2_DETUNE: handleOscDetune(cmd, kLine2); break;
        case ENG_OSC1_WAVE: handleOscWave(cmd, kLine1); break;
        case ENG_OSC2_WAVE: handleOscWave(cmd, kLine2); break;
        case ENG_LINE1_TRANSPOSE: handleLineTranspose(cmd, kLine1); break;
        case ENG_LINE2_TRANSPOSE: handleLineTranspose(cmd, kLine2); break;

        // Both PWM codes share one body and choose the line from the code. The amount goes into
        // the shared bankMessage_ first, because forwardToBank only changes its slot field.
        case ENG_OSC1_PWM:
        case ENG_OSC2_PWM:
            bankMessage_.pwmAmount = cmd.amount1;
            forwardToBank(code == ENG_OSC1_PWM ? kLine1 : kLine2, OscillatorBank::kCodePwmAmount, cmd.voice);
            break;
        // The vibrato depths go to the line's bank in a single message, not once per copy as in
        // the PWM case.
        case ENG_OSC1_SUB:
        case ENG_OSC2_SUB:
            bankMessage_.vibratoDepth = cmd.amount1;
            bankMessage_.aftertouchVibratoDepth = cmd.amount2;
            banks_[code == ENG_OSC1_SUB ? kLine1 : kLine2].message(bankMessage_, OscillatorBank::kCodeVibrato);
            break;
        case ENG_HP1_BRILLIANCE: handleFilterBrilliance(cmd, kHighPass1); break;
        case ENG_HP2_BRILLIANCE: handleFilterBrilliance(cmd, kHighPass2); break;
        case ENG_LP1_BRILLIANCE: handleFilterBrilliance(cmd, kLowPass1); break;
        case ENG_LP2_BRILLIANCE: handleFilterBrilliance(cmd, kLowPass2); break;
        case ENG_HP1_SUB: handleFilterVibrato(cmd, kHighPass1); break;
        case ENG_HP2_SUB: handleFilterVibrato(cmd, kHighPass2); break;
        case ENG_LP1_SUB: handleFilterVibrato(cmd, kLowPass1); break;
        case ENG_LP2_SUB: handleFilterVibrato(cmd, kLowPass2); break;
        // The level lands in the shared amplifierMessage_, and forwardToAmplifier repeats it for
        // each copy slot of the voice.
        case ENG_VCA1_LEVEL:
        case ENG_VCA2_LEVEL:
            amplifierMessage_.level = cmd.value;
            forwardToAmplifier(code == ENG_VCA1_LEVEL ? kLine1 : kLine2, VcaModule::kCodeLevel, cmd.voice);
            break;
        case ENG_VCA1_SUB:
        case ENG_VCA2_SUB:
            amplifierMessage_.tremoloDepth = cmd.amount1;
            forwardToAmplifier(code == ENG_VCA1_SUB ? kLine1 : kLine2, VcaModule::kCodeTremolo, cmd.voice);
            break;
        case ENG_VCA1_TOUCH:
        case ENG_VCA2_TOUCH:
            amplifierMessage_.velocityDepth = cmd.amount1;
            amplifierMessage_.aftertouchDepth = cmd.amount2;
            forwardToAmplifier(code == ENG_VCA1_TOUCH ? kLine1 : kLine2, VcaModule::kCodeDepths, cmd.voice);
            break;
        case ENG_MOD_AMOUNT: handleModAmount(cmd); break;
        case ENG_LFO_PARAMS: handleLfoParams(cmd); break;
        case ENG_EG_PARAMS: handleEnvelopeParams(cmd); break;
        // The sub oscillator is engine-wide, so the command's voice plays no part here.
        case ENG_SUBOSC_PARAMS:
            subOscMessage_.waveCode = cmd.mode;
            subOscMessage_.rate = cmd.rate;
            subOscillator_.message(subOscMessage_, SubOscModule::kCodeSetParams);
            break;
        case ENG_SUBOSC_TOUCH_SPEED:
            subOscMessage_.speedDepth = cmd.amount1;
            subOscillator_.message(subOscMessage_, SubOscModule::kCodeSetSpeedDepth);
            break;
        case ENG_FILTER_GLOBAL: handleFilterGlobal(cmd); break;
        case ENG_MIXER_CELL: handleMixerCell(cmd); break;
        // One filter-type command sets the high-pass and the low-pass of the same pair together.
        case ENG_FILTER1_TYPE: handleFilterStages(cmd, kHighPass1, kLowPass1); break;
        case ENG_FILTER2_TYPE: handleFilterStages(cmd, kHighPass2, kLowPass2); break;
        case ENG_LFO_MASTER: handleLfoMaster(cmd); break;
        case ENG_ARPEGGIATOR: handleArpeggiator(cmd); break;

        case ENG_PORTAMENTO: handlePortamento(cmd); break;
        case ENG_KEY_SCALING: handleKeyScaling(cmd); break;
        case ENG_RINGMOD_PARAMS: handleRingModulator(cmd); break;
        case ENG_VOICE_PAN: handleVoicePan(cmd); break;
        case ENG_VOICE_LEVEL:
            // Voice level and line mix bypass the modules and are written straight into the
            // settings of every copy slot.
            for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) slots_[copySlot(cmd.voice, copy)].level = cmd.value;
            break;
        case ENG_LINE_MIX:
            for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) slots_[copySlot(cmd.voice, copy)].balance = cmd.value;
            break;
        case ENG_MASTER_LEVEL: masterLevel_ = cmd.value; break;
        // The three per-voice switches share one handler, which is told which SlotSettings member
        // to write.
        case ENG_VOICE_PORTAMENTO: handleVoiceFlag(cmd, &SlotSettings::portamentoOn); break;
        case ENG_VOICE_RING: handleVoiceFlag(cmd, &SlotSettings::ringOn); break;
        case ENG_VOICE_EFFECTS: handleVoiceFlag(cmd, &SlotSettings::effectsOn); break;
        case ENG_CHORUS: handleChorus(cmd); break;
        case ENG_AFTERTOUCH: handleAftertouch(cmd); break;
        case ENG_ZONE: handleZone(cmd); break;
        case ENG_VOICE_ZONE: handleVoiceZone(cmd); break;
        // Only the targets change here; the current wheel and bend values are left untouched.
        case ENG_WHEEL: controllers_.wheelTarget = cmd.wheel; break;
        case ENG_BEND: controllers_.bendTarget = cmd.bend; break;
        case ENG_DELAY: handleDelay(cmd); break;
        case ENG_SUSTAIN_PEDAL: handleSustainPedal(cmd); break;
        case ENG_PEDAL_SETUP: handlePedalSetup(cmd); break;
        // The expression target is read from the same wheel field of the record that ENG_WHEEL
        // uses.
        case ENG_EXPRESSION: controllers_.expressionTarget = cmd.wheel; break;
        case ENG_EXPR_PEDAL_MODE:
            pedals_.expressionPedal = cmd.flag;
            pedals_.wha = cmd.option;
            break;
        case ENG_BEND_RANGE: handleBendRange(cmd); break;
        // A count of 6 becomes 4 and a negative count becomes 0.
        case ENG_VOICE_COPIES: copiesPerVoice_ = std::clamp<int32_t>(cmd.count, 0, kMaxCopiesPerVoice); break;
        case ENG_MASTER_TUNE: handleMasterTune(cmd); break;
        case ENG_VOICE_TUNE: handleVoiceTune(cmd); break;
        // Unknown codes change nothing and still return 0.
        default: break;
    }
    return 0;
}

// Encodes the event for the note ring by sign: a positive key is a note-on, a negative key is a
// note-off, and kAllNotesOff passes unchanged. For example, a note-on for key 10 at velocity 127
// becomes key 21, velocity 126, and a note-off for key 60 becomes -60.
void SynthEngine::handleNoteEvent(const EngineCommand& cmd) {
    NoteRing::Entry entry{cmd.key, cmd.channel, cmd.velocity};
    // Every flag other than kNoteOnKind is handled as an off. A note-off keeps its velocity
    // unclamped.
    if (cmd.flag == kNoteOnKind) {
        entry.key = std::clamp<int32_t>(cmd.key, kLowestKey, kHighestKey);
        entry.velocity = std::clamp<int32_t>(cmd.velocity, 0, kNoteVelocityMax);
    } else if (cmd.key != NoteRing::kAllNotesOff) {
        // Note-offs are clamped to the playable keys already here: key 1 stored as -1 would read
        // back as all notes off, and a negative key as a note-on.
        entry.key = -std::clamp<int32_t>(cmd.key, kLowestKey, kHighestKey);
    }
    // A full ring drops a note-on rather than the events still waiting; a note-off waits aside
    // instead, so that no note is left hanging.
    if (!noteRing_.push(entry) && entry.key <= 0)
        noteRing_.deferNoteOff(entry.key == NoteRing::kAllNotesOff ? entry.key : -entry.key, entry.channel);
}

// The steps run in order: store the rate, re-initialise the bus high-pass filters, then pass the
// rate to the engine and its modules. A refused rate, below 8000 or not finite, touches none of
// them.
void SynthEngine::handleSampleRate(const EngineCommand& cmd) {
    if (!isUsableSampleRate(cmd.sampleRate)) return;  // the previous rate stays
    sampleRate_ = cmd.sampleRate;
    // The biquads are given the sample period, not the rate. For example, 48000 Hz gives 1/48000,
    // about 2.08e-5 s.
    for (Biquad& highPass : busHighPass_) highPass.init(1.0f / sampleRate_);
    setEngineRate(sampleRate_);
    setSampleRate(sampleRate_);
}

// Cutoff and resonance are only stored in the slot settings of each copy; no filter module
// receives a message here.
void SynthEngine::handleFilterCutoff(const EngineCommand& cmd, FilterIndex filter) {
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) {
        SlotSettings& slot = slots_[copySlot(cmd.voice, copy)];
        slot.cutoff[filter] = cmd.cutoff;
        slot.resonance[filter] = cmd.resonance;
    }
}

// One command carries three settings: the pulse width, the accord interval in semitones and the
// noise level. The noise level is the only one sent to the oscillator bank.
void SynthEngine::handleOscShape(EngineCommand& cmd, int lineIndex) {
    // the clamped width goes back into the caller's record too
    cmd.width = std::clamp(cmd.width, 0.0f, kMaxPulseWidth);
    // The ratio is computed once and shared by all copies.
    const float accord = semitoneRatio(cmd.semitones);
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) {
        const int s = copySlot(cmd.voice, copy);
        LineSettings& settings = slots_[s].line[lineIndex];
        settings.width = cmd.width;
        settings.accordRatio = accord;
        // Without this step, the slot's pitchProduct would keep the previous accord ratio.
        recomputePitchProducts(s);
    }
    bankMessage_.noiseLevel = cmd.value;
    forwardToBank(lineIndex, OscillatorBank::kCodeNoiseLevel, cmd.voice);
}

// The detune arrives as a ratio in cmd.factor and is stored as it is, unlike the accord, which
// arrives in semitones.
void SynthEngine::handleOscDetune(const EngineCommand& cmd, int lineIndex) {
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) {
        const int s = copySlot(cmd.voice, copy);
        slots_[s].line[lineIndex].detune = cmd.factor;
        recomputePitchProducts(s);
    }
}

void SynthEngine::handleOscWave(const EngineCommand& cmd, int lineIndex) {
    const float footage = semitoneRatio(cmd.semitones);
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) {
        const int s = copySlot(cmd.voice, copy);
        SlotSettings& slot = slots_[s];
        if (lineIndex == 0) slot.syncMode = cmd.syncMode;
        slot.line[lineIndex].fixedPitch = cmd.fixedPitch;
        slot.line[lineIndex].footageRatio = footage;
        recomputePitchProducts(s);
    }
    // The three waveform switches go to the line's bank for each copy slot, after the pitch
    // settings are stored.
    bankMessage_.sawSwitch = cmd.sawOn;
    bankMessage_.squareSwitch = cmd.squareOn;
    bankMessage_.triangleSwitch = cmd.triangleOn;
    forwardToBank(lineIndex, OscillatorBank::kCodeWaveforms, cmd.voice);
}

void SynthEngine::handleLineTranspose(const EngineCommand& cmd, int lineIndex) {
    const float transpose = semitoneRatio(cmd.semitones);
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) {
        const int s = copySlot(cmd.voice, copy);
        LineSettings& settings = slots_[s].line[lineIndex];
        settings.transposeRatio = transpose;
        // A single command sets both the transpose ratio and the voice detune factor, each a
        // factor of pitchProduct.
        settings.voiceDetune = cmd.factor;
        recomputePitchProducts(s);
    }
}

// Multiplies the five ratios of each line by the slot's voiceTune and masterTune_. For example,
// accord 1.5 with every other factor at 1 and masterTune_ 1.002 gives 1.503. Because LineSettings
// fields start at 0, the product stays 0 until every factor has been set.
void SynthEngine::recomputePitchProducts(int s) {
    SlotSettings& slot = slots_[s];
    for (LineSettings& l : slot.line)
        l.pitchProduct =
            l.accordRatio * l.detune * l.transposeRatio * l.voiceDetune * l.footageRatio * slot.voiceTune * masterTune_;
}

void SynthEngine::handlePortamento(const EngineCommand& cmd) {
    const float time = cmd.portamentoTime;
    // a time that is not above 0 turns portamento off: a negative glide time would carry the glide
    // away from its key and out of the key table
    if (!(time > 0.0f)) {
        // A NaN time also takes this branch, because the test asks whether the time is not above
        // 0.
        glide_.portamentoCoefficient = 1.0f;
        glide_.glideTime = 1.0f;
    } else {
        // The coefficient is computed in double. At 44.1 samples per ms and T = 100, the exponent
        // is -1/44.1 and k is about 0.0224.
        glide_.portamentoCoefficient = static_cast<float>(
            1.0 - std::exp(-1.0 / (static_cast<double>(time) * samplesPerMs_ * kPortamentoTimeScale)));
        // For example, T = 100 gives 2000 blocks to cover the 127 keys.
        glide_.glideTime = kGlideBlocksPerTime * time;
    }
    // The initial pitch amount and glissando are stored whichever branch ran.
    glide_.initialPitchAmount = cmd.amount1;
    glide_.glissando = cmd.switchOn;
}

void SynthEngine::handleKeyScaling(const EngineCommand& cmd) {
    // stored values 0..1 become factors -1..1 around their middle
    keyScaling_.brillianceLow = (cmd.amount1 - 0.5f) * 2.0f;
    // For example, 0 gives -1, 0.5 gives 0 and 0.75 gives 0.5.
    keyScaling_.brillianceHigh = (cmd.amount2 - 0.5f) * 2.0f;
    keyScaling_.levelLow = (cmd.amount3 - 0.5f) * 2.0f;
    keyScaling_.levelHigh = (cmd.amount4 - 0.5f) * 2.0f;
    // The new factors are applied at once only to held slots (key > 0); released slots are
    // skipped.
    for (int s = 0; s < kSlotCount; ++s)
        if (slots_[s].key > 0) applyKeyScaling(slots_[s].key, s);
}

void SynthEngine::handleVoicePan(const EngineCommand& cmd) {
    // The pan is inverted, offset per copy and clamped. For example, pan 0.2 gives 0.82 for copy 0
    // and 0.79 for copy 3. Pan 0 gives 1.02 for copy 0, clamped to 1, so the spread shrinks at the
    // edges.
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy)
        slots_[copySlot(cmd.voice, copy)].pan = std::clamp((1.0f - cmd.pan) + kCopyPanOffsets[copy], 0.0f, 1.0f);
}

// The pointer to member lets the portamento, ring and effects switches share one loop over the
// copies.
void SynthEngine::handleVoiceFlag(const EngineCommand& cmd, int32_t SlotSettings::*flag) {
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) slots_[copySlot(cmd.voice, copy)].*flag = cmd.flag;
}

// The parameters are sent to the chorus every time, whatever the switch. For example, switch 0
// with mode 0 still leaves chorusActive at 1, while switch 0 with mode 2 sets it to 0.
void SynthEngine::handleChorus(const EngineCommand& cmd) {
    chorusMessage_.depth = cmd.amount1;
    chorusMessage_.rate = cmd.rate;
    chorusMessage_.mode = cmd.mode;
    chorus_.message(chorusMessage_, ChorusEffect::kParameters);
    // mode 0 is the tremolo, which stays active whatever the switch says
    effects_.chorusActive = (cmd.switchOn == 0 && cmd.mode != 0) ? 0 : 1;
}

// Only sounding slots take the value. A negative key sets every sounding slot, and any other key
// sets only the slots holding that key. Only the target is set; the smoothed aftertouch is not
// touched.
void SynthEngine::handleAftertouch(const EngineCommand& cmd) {
    for (SlotSettings& slot : slots_) {
        if (slot.state != kSlotSounding) continue;
        if (cmd.key < 0 || slot.key == cmd.key) slot.aftertouchTarget = cmd.aftertouch;
    }
}

// Turning play on or off (or the hold mode off while playing) drops the pending note events and ends
// every zone's keys, so that no key is left to the side that no longer handles it.
void SynthEngine::handleArpeggiator(EngineCommand& cmd) {
    // The sink wraps the engine so that the arpeggiator can act on it while it applies the
    // settings.
    ArpeggiatorSink sink{*this};
    arpeggiator_.applySettings(cmd, sink);
}

// Every delay parameter is sent on each command.
void SynthEngine::handleDelay(const EngineCommand& cmd) {
    delayMessage_.syncOn = cmd.syncOn;
    delayMessage_.tempo = cmd.tempo;
    delayMessage_.ratio = cmd.ratio;
    delayMessage_.time = cmd.time;
    delayMessage_.feedback = cmd.value;
    delayMessage_.wet = cmd.amount1;
    delay_.message(delayMessage_, DelayEffect::kParameters);
    // echoes left in the line would come back when it is switched on again
    if (cmd.switchOn == 0 && effects_.delayOn != 0) delay_.clear();
    // delayOn is updated only after the check, so repeated off commands clear the line only on the
    // first on-to-off change.
    effects_.delayOn = cmd.switchOn;
}

void SynthEngine::handlePedalSetup(const EngineCommand& cmd) {
    pedals_.pedalPortamento = cmd.flag;
    pedals_.pedalSustainEnabled = cmd.switchOn;
    // without pedal sustain the envelopes hold their sustain as usual
    const int hold = pedals_.pedalSustainEnabled == 0 ? 1 : pedals_.sustainPedal;
    for (EnvelopeModule& envelope : envelopes_) envelope.setSustainHold(hold);
    pedals_.sustainMode = cmd.option;
    envelopeMessage_.releaseMs = cmd.release;
    // The release offset goes out with kCodePedalRelease, which EnvelopeModule applies to every
    // slot of each envelope, not just one voice.
    for (EnvelopeModule& envelope : envelopes_) envelope.message(envelopeMessage_, EnvelopeModule::kCodePedalRelease);
}

void SynthEngine::handleSustainPedal(const EngineCommand& cmd) {
    // The pedal state is recorded even while pedal sustain is disabled, so handlePedalSetup can
    // use it when sustain is enabled later.
    pedals_.sustainPedal = cmd.flag;
    if (pedals_.pedalSustainEnabled != 0)
        for (EnvelopeModule& envelope : envelopes_) envelope.setSustainHold(cmd.flag);
}

// Every bank receives the same range, and a flag of 0 sends -1. The same command also sets whether
// the wheel drives aftertouch.
void SynthEngine::handleBendRange(const EngineCommand& cmd) {
    bankMessage_.bendRange = bendRangeForBanks(cmd.flag, cmd.bend);
    for (OscillatorBank& bank : banks_) bank.message(bankMessage_, OscillatorBank::kCodeBendRange);
    controllers_.wheelToAftertouch = cmd.switchOn;
}

void SynthEngine::handleRingModulator(const EngineCommand& cmd) {
    ringMessage_.speed = cmd.rate;
    ringMessage_.mix = cmd.amount1;
    ringMessage_.attack = cmd.attack;
    ringMessage_.decay = cmd.decay;
    ringMessage_.sweepDepth = cmd.attackLevel;
    for (RingModulator& ring : ringModulators_) ring.message(ringMessage_, RingModulator::kParameters);
    // This engine-wide switch is separate from each slot's ringOn flag.
    effects_.ringOn = cmd.switchOn;
}

// The caller fills the other bankMessage_ fields first. This loop only rewrites the slot and sends
// the message once per copy; forwardToFilter and forwardToAmplifier follow the same pattern.
void SynthEngine::forwardToBank(int line, int code, int32_t voice) {
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) {
        bankMessage_.slot = copySlot(voice, copy);
        banks_[line].message(bankMessage_, code);
    }
}

void SynthEngine::forwardToFilter(FilterIndex filter, int code, int32_t voice) {
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) {
        filterMessage_.slot = copySlot(voice, copy);
        filters_[filter].message(filterMessage_, code);
    }
}

void SynthEngine::forwardToAmplifier(int line, int code, int32_t voice) {
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) {
        amplifierMessage_.slot = copySlot(voice, copy);
        amplifiers_[line].message(amplifierMessage_, code);
    }
}

void SynthEngine::handleFilterBrilliance(const EngineCommand& cmd, FilterIndex filter) {
    filterMessage_.initialBrilliance = cmd.amount1;
    filterMessage_.afterBrilliance = cmd.amount2;
    forwardToFilter(filter, FilterModule::kCodeBrilliance, cmd.voice);
}

// The vibrato depths go to the filter module in a single message, without setting
// filterMessage_.slot.
void SynthEngine::handleFilterVibrato(const EngineCommand& cmd, FilterIndex filter) {
    filterMessage_.vibratoDepth = cmd.amount1;
    filterMessage_.aftertouchVibratoDepth = cmd.amount2;
    filters_[filter].message(filterMessage_, FilterModule::kCodeVibrato);
}

void SynthEngine::handleFilterGlobal(const EngineCommand& cmd) {
    filterMessage_.globalBrilliance = cmd.amount1;
    filterMessage_.resonance = cmd.amount2;
    // The same global brilliance and resonance go to all four filters, in the order LP1, LP2, HP2,
    // HP1.
    for (FilterIndex filter : {kLowPass1, kLowPass2, kHighPass2, kHighPass1})
        filters_[filter].message(filterMessage_, FilterModule::kCodeGlobal);
}

void SynthEngine::handleFilterStages(const EngineCommand& cmd, FilterIndex highPass, FilterIndex lowPass) {
    // The same value goes to both filters of the pair, for each copy slot.
    filterMessage_.typeOrStages = cmd.switchOn;
    forwardToFilter(highPass, FilterModule::kCodeStages, cmd.voice);
    forwardToFilter(lowPass, FilterModule::kCodeStages, cmd.voice);
}

void SynthEngine::handleModAmount(const EngineCommand& cmd) {
    // The selector picks the matrix entry, and the amount is then set for each copy slot of the
    // voice.
    matrixMessage_.matrixSlot = cmd.selector;
    matrixMessage_.amount = cmd.value;
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) {
        matrixMessage_.voiceSlot = copySlot(cmd.voice, copy);
        matrix_.message(matrixMessage_, ModMatrix::kCodeSetAmount);
    }
}

void SynthEngine::handleMixerCell(const EngineCommand& cmd) {
    mixerMessage_.cell = cmd.selector;
    mixerMessage_.gain = cmd.value;
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) {
        mixerMessage_.slot = copySlot(cmd.voice, copy);
        mixer_.message(mixerMessage_, VoiceMixer::kCodeSetGain);
    }
}

void SynthEngine::handleLfoParams(const EngineCommand& cmd) {
    // A selector outside 0..kLfoCount-1 is clamped, so it selects the first or last LFO.
    LfoModule& lfo = lfos_[std::clamp<int32_t>(cmd.selector, 0, kLfoCount - 1)];
    lfoMessage_.waveCode = cmd.mode;
    lfoMessage_.rate = cmd.rate;
    lfoMessage_.sync = cmd.syncOn;
    lfoMessage_.tempo = cmd.tempo;
    lfoMessage_.ratio = cmd.ratio;
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) {
        lfoMessage_.slot = copySlot(cmd.voice, copy);
        lfo.message(lfoMessage_, LfoModule::kCodeSetParams);
    }
}

void SynthEngine::handleLfoMaster(const EngineCommand& cmd) {
    LfoModule& lfo = lfos_[std::clamp<int32_t>(cmd.selector, 0, kLfoCount - 1)];
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) {
        const int s = copySlot(cmd.voice, copy);
        // A negative flag removes the master from each copy slot. For example, flag 40 is clamped
        // to slot 31.
        if (cmd.flag < 0)
            lfo.clearMasterSlot(s);
        else
            lfo.setMasterSlot(s, clampSlot(cmd.flag));  // the master is a slot index too
    }
}

void SynthEngine::handleEnvelopeParams(const EngineCommand& cmd) {
    // The six values go to each copy slot. On kCodeParameters, EnvelopeModule recomputes that
    // slot's coefficients.
    EnvelopeModule& envelope = envelopes_[std::clamp<int32_t>(cmd.selector, 0, kEnvelopeCount - 1)];
    envelopeMessage_.attackMs = cmd.attack;
    envelopeMessage_.decayMs = cmd.decay;
    envelopeMessage_.releaseMs = cmd.release;
    envelopeMessage_.initialLevel = cmd.initialLevel;
    envelopeMessage_.attackLevel = cmd.attackLevel;
    envelopeMessage_.sustainLevel = cmd.sustainLevel;
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) {
        envelopeMessage_.slot = copySlot(cmd.voice, copy);
        envelope.message(envelopeMessage_, EnvelopeModule::kCodeParameters);
    }
}

// For example, bend 0.5 gives 12.5, truncated to 12 semitones, and bend 0.53 gives 13.22,
// truncated to 13.
float SynthEngine::bendRangeForBanks(int32_t flag, float bend) {
    if (flag == 0) return -1.0f;
    // whole semitones of the 24-semitone maximum, rounded half up for positions 0..1
    return std::trunc(bend * kMaxBendSemitones + 0.5f);
}

void SynthEngine::handleMasterTune(const EngineCommand& cmd) {
    masterTune_ = cmd.factor;
    // masterTune_ is a factor of every product, so all slots are recomputed, not just one voice's
    // copies.
    for (int s = 0; s < kSlotCount; ++s) recomputePitchProducts(s);
}

void SynthEngine::handleVoiceTune(const EngineCommand& cmd) {
    const double spread = cmd.factor;
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) {
        const int s = copySlot(cmd.voice, copy);
        // Each copy draws the next logistic value in turn, so the copies of a voice get different
        // tunings.
        const double x = nextLogisticValue();
        // The slot's share of the spread is a whole-number ratio (slot / slot count), 0 for every
        // slot: only the logistic value scatters the copies. A fractional share would put every
        // voice of a centred tune sharp by up to 85 cents, the later slots the most.
        const int position = s / kSlotCount;
        // For example, x = 0.5 and spread 1 give voiceTune 1.005 and cutoffTune 1.1.
        slots_[s].voiceTune = static_cast<float>(1.0 + 0.01 * x * spread + 0.1 * (position * spread));
        slots_[s].cutoffTune = static_cast<float>(1.0 + 0.2 * x * spread + 0.3 * (position * spread));
        recomputePitchProducts(s);
    }
    // The drift goes to every bank, not only this voice's slots. For example, spread 1 gives
    // driftAmount2 = 0.102.
    bankMessage_.driftAmount1 = 0.01f;
    bankMessage_.driftAmount2 = static_cast<float>(0.1 * spread + 0.002);
    for (OscillatorBank& bank : banks_) bank.message(bankMessage_, OscillatorBank::kCodeDrift);
}

// Advances the logistic map x' = r * 4 * x * (1 - x) and keeps the result in logisticX_, so each
// call depends on the last. For example, r = 1 and x = 0.3 give 0.84.
double SynthEngine::nextLogisticValue() {
    double x = logisticR_ * 4.0 * logisticX_ * (1.0 - logisticX_);
    // keep the sequence off its fixed points
    if (x == 0.0) x = 1e-6;
    if (x == 1.0) x = 0.999999;
    logisticX_ = x;
    return x;
}

}  // namespace obel
