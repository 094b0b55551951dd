// One 44-frame block: notes, slot states, controllers, glide, the modules, the per-slot mix and the buses.
#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/SynthEngine.h"

namespace obel {

namespace {

// A larger pitch-bend jump than this moves with the fast coefficient.
constexpr float kBendFastThreshold = 0.5f;

constexpr float kFixedPitchHz = 261.62f;
constexpr float kSettledDistance = 0.0001f;  // gains and pan closer than this to their target jump onto it

// Initial pitch: the rise aims at twice the pitch and stops on it once within 1 %.
constexpr float kInitialPitchAim = 2.0f;
constexpr float kInitialPitchSnap = 0.99f;

// The 2x oversampling low-pass of the ring buses (unity gain at 0 Hz).
constexpr float kOversamplingA = 0.34450814f;
constexpr float kOversamplingB1 = 0.064064056f;
constexpr float kOversamplingB2 = 0.3139685f;

// Waveshaper: the signal is biased by 0.2 before the tanh curve so that it bends the two half-waves
// differently; the curve's value at the bias is taken off again so that silence stays silence.
constexpr float kShaperInputGain = 0.8f;
constexpr float kShaperBias = 0.2f;
constexpr float kShaperStepsPerUnit = 10.0f;
constexpr float kShaperTop = 48.99999f;
constexpr int kShaperBiasEntry = 2;  // tanh(0.2)

// The 10 Hz bus high-passes have their poles so close to 1 that a small memory can still swing out
// to a thousand times its size before it dies away: they rest only once their memory lies that far
// below the 24-bit floor (2^-24). Silence takes them there within about 0.2 s.
constexpr double kHighPassRestFloor = 1.0 / 16777216.0 * 1e-4;

constexpr float kBusHighPassHz = 10.0f;
constexpr float kBusHighPassBandwidth = 1.0f;

void tuneBusHighPass(Biquad& highPass) {
    highPass.setFrequency(kBusHighPassHz);
    highPass.setQ(kBusHighPassBandwidth);
    highPass.setType(Biquad::kHighPass);
}

bool envelopeFinished(int stage) { return stage >= EnvelopeModule::kFinished; }

float shape(float x) {
    const float v = kShaperInputGain * x + kShaperBias;
    float a = std::fabs(kShaperStepsPerUnit * v);
    if (!(a < kShaperTop)) a = kShaperTop;  // also a NaN: it must not become a table index
    const int i = static_cast<int>(a);
    const float fraction = a - static_cast<float>(i);
    const float t = (1.0f - fraction) * kShaperTable[i] + fraction * kShaperTable[i + 1];
    const float sign = v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
    return t * sign - kShaperTable[kShaperBiasEntry];
}

}  // namespace

void SynthEngine::OversamplingFilter::run(const float* in, float* out, int count, int inputStep) {
    float a1 = x1, a2 = x2, b1 = y1, b2 = y2;
    for (int i = 0; i < count; ++i) {
        const float x = in[i / inputStep];
        const float y = kOversamplingA * (x + 2.0f * a1 + a2) - kOversamplingB1 * b1 - kOversamplingB2 * b2;
        a2 = a1;
        a1 = x;
        b2 = b1;
        // tiny values flush to zero rather than decaying through the denormal range
        b1 = (y + 1e-25f) - 1e-25f;
        out[i] = b1;
    }
    x1 = a1, x2 = a2, y1 = b1, y2 = b2;
}

bool SynthEngine::OversamplingFilter::atRest() const { return x1 == 0.0f && x2 == 0.0f && y1 == 0.0f && y2 == 0.0f; }

void SynthEngine::renderBlock() {
    if (!initialised_ || bufferedFrames_ + blockLength_ > outputCapacity_) return;

    drainNoteRing();
    for (KeyboardZone& zone : zones_)
        if (zone.blocksSinceChordStart < INT_MAX) ++zone.blocksSinceChordStart;
    // the arpeggiator's notes start and end before the envelopes see their gates
    ArpeggiatorSink arpeggiatorSink{*this};
    arpeggiator_.step(zones_, blockDurationMs_, arpeggiatorSink);

    for (EnvelopeModule& envelope : envelopes_) envelope.process();
    smoothControllers();

    bool ringGate = false;
    for (int s = 0; s < kSlotCount; ++s) updateSlot(s, ringGate);
    updateGlobalAftertouch();

    // while the arpeggiator plays, its steps gate the ring modulators instead
    if (arpeggiator_.play() == 0) {
        for (RingModulator& ring : ringModulators_)
            ring.message(ringMessage_, ringGate ? RingModulator::kGateOn : RingModulator::kGateOff);
    }

    subOscillator_.process();
    for (LfoModule& lfo : lfos_) lfo.process();
    for (OscillatorBank& bank : banks_) bank.process();
    mixer_.process();
    matrix_.process();
    // the high-passes of both lines together, then the low-passes (a low-pass hears its high-pass)
    FilterModule::processPair(filters_[0], filters_[1]);
    FilterModule::processPair(filters_[2], filters_[3]);
    for (VcaModule& amplifier : amplifiers_) amplifier.process(slotStarted_);
    for (uint8_t& started : slotStarted_) started = 0;

    clearBlockBuffers();
    bool busAUsed = false;
    bool busBUsed = false;
    bool anySounding = false;
    for (int s = 0; s < kSlotCount; ++s) {
        SlotSettings& slot = slots_[s];
        if (slot.state == kSlotSounding) {
            anySounding = true;
            mixSlot(s);
            busAUsed |= slot.ringOn == 1 && slot.effectsOn != 1;
            busBUsed |= slot.ringOn == 1 && slot.effectsOn == 1;
        }
        slot.previousState = slot.state;
    }
    if (!anySounding && restingAllowed_ && busesResting()) {
        restBuses();
    } else {
        processOversampledBuses(busAUsed, busBUsed);
        resting_ = false;
    }
    endBlock();
    bufferedFrames_ += blockLength_;
}

void SynthEngine::drainNoteRing() {
    NoteRing::Entry entry;
    while (noteRing_.pop(entry)) {
        if (entry.key > 0)
            noteOn(entry.channel, entry.key, entry.velocity);
        else if (entry.key == NoteRing::kAllNotesOff)
            noteOff(entry.channel, NoteRing::kAllNotesOff, entry.velocity);
        else
            noteOff(entry.channel, -entry.key, entry.velocity);
    }
    // note-offs that found the ring full come after everything it held
    noteRing_.takeDeferredNoteOffs([this](int channel, int key) { noteOff(channel, key, 0); });
}

void SynthEngine::smoothControllers() {
    ControllerState& c = controllers_;
    c.wheel = smoothToward(c.wheel, c.wheelTarget, smoothing_.wheel);
    modWheelSignal_.samples[0] = c.wheel;
    c.expression = smoothToward(c.expression, c.expressionTarget, smoothing_.wheel);
    expressionSignal_.samples[0] = c.expression;
    const float bendK =
        std::fabs(c.bend - c.bendTarget) <= kBendFastThreshold ? smoothing_.bendSlow : smoothing_.bendFast;
    c.bend = smoothToward(c.bend, c.bendTarget, bendK);
}

void SynthEngine::updateGlobalAftertouch() {
    float largest = 0.0f;
    for (const SlotSignals& signals : slotSignals_) largest = std::max(largest, signals.aftertouch.samples[0]);
    controllers_.globalAftertouch = smoothToward(controllers_.globalAftertouch, largest, smoothing_.aftertouch);
    globalAftertouchSignal_.samples[0] = controllers_.globalAftertouch;
}

// A slot sounds from the first block in which one of its amplitude envelopes runs until the block
// in which both have finished; while it is active the modules get its state, cutoffs and pitch.
void SynthEngine::updateSlot(int s, bool& ringGate) {
    SlotSettings& slot = slots_[s];
    SlotSignals& signals = slotSignals_[s];
    bool active = false;
    const int stages[] = {envelopes_[kAmpEnvelope1].stage(s), envelopes_[kAmpEnvelope2].stage(s)};
    for (int stage : stages) {
        if (envelopeFinished(stage)) continue;
        slot.state = kSlotSounding;
        active = true;
        if (stage < EnvelopeModule::kQuickRelease && slot.ringOn == 1) ringGate = true;
        // a released note keeps the bend it had, unless sustain mode lets it follow
        if (!(stage == EnvelopeModule::kRelease && pedals_.sustainMode == 0))
            signals.pitchBend.samples[0] = controllers_.bend;
    }
    const float wheelShare = controllers_.wheelToAftertouch ? controllers_.wheelTarget : 0.0f;
    if (envelopeFinished(stages[0]) && envelopeFinished(stages[1])) {
        if (slot.state == kSlotSounding) {
            slot.state = kSlotEnded;
            forceEnvelopesIdle(s);
            active = true;
        }
        slot.aftertouch = wheelShare;
        slot.aftertouchTarget = 0.0f;
        signals.aftertouch.samples[0] = 0.0f;
    }
    if (!active) return;

    slot.aftertouch = smoothToward(slot.aftertouch, slot.aftertouchTarget + wheelShare, smoothing_.aftertouch);
    signals.aftertouch.samples[0] = slot.aftertouch;

    amplifierMessage_.slot = s;
    amplifierMessage_.state = slot.state;
    for (VcaModule& amplifier : amplifiers_) amplifier.message(amplifierMessage_, VcaModule::kCodeSlotState);
    mixerMessage_.slot = s;
    mixerMessage_.slotState = slot.state;
    mixer_.message(mixerMessage_, VoiceMixer::kCodeSetSlotState);
    matrixMessage_.voiceSlot = s;
    matrixMessage_.slotState = slot.state;
    matrix_.message(matrixMessage_, ModMatrix::kCodeSetSlotState);

    filterMessage_.slot = s;
    for (int f = 0; f < kFilterCount; ++f) {
        filterMessage_.cutoffHz = slot.cutoff[f] * slot.cutoffTune;
        filterMessage_.resonance = slot.resonance[f];
        filterMessage_.typeOrStages =
            (f == kHighPass1 || f == kHighPass2) ? FilterModule::kTypeHighPass : FilterModule::kTypeLowPass;
        filters_[f].message(filterMessage_, FilterModule::kCodeCutoff);
    }
    filterMessage_.state = slot.state;
    for (FilterModule& filter : filters_) filter.message(filterMessage_, FilterModule::kCodeSlotState);

    const float f = glideFrequency(slot);
    if (slot.initialPitchFactor != 0.0f) {
        // first block of a note: it starts below its pitch
        slot.currentFrequency = slot.initialPitchFactor * f;
        slot.initialPitchFactor = 0.0f;
    } else if (glide_.initialPitchAmount == 0.0f) {
        slot.currentFrequency = f;
    } else if (slot.currentFrequency != f) {
        slot.currentFrequency += (kInitialPitchAim * f - slot.currentFrequency) * slot.initialPitchCoefficient;
        if (slot.currentFrequency > kInitialPitchSnap * f) slot.currentFrequency = f;
    }

    bankMessage_.slot = s;
    bankMessage_.state = slot.state;
    for (int line = 0; line < kLineCount; ++line) {
        const LineSettings& settings = slot.line[line];
        bankMessage_.frequency = settings.pitchProduct * (settings.fixedPitch ? kFixedPitchHz : slot.currentFrequency);
        bankMessage_.pulseWidth = settings.width;
        bankMessage_.syncMode = line == kLine1 ? slot.syncMode : 0;
        banks_[line].message(bankMessage_, OscillatorBank::kCodeSlot);
    }
}

// The slot's pitch before the initial-pitch rise: its key, or the glide position moving toward it.
float SynthEngine::glideFrequency(SlotSettings& slot) const {
    const bool pedalGlide = pedals_.pedalPortamento != 0;
    const bool glide =
        ((!pedalGlide && glide_.portamentoCoefficient != 1.0f) || (pedalGlide && pedals_.sustainPedal == 1)) &&
        slot.portamentoOn == 1;
    if (!glide) {
        if (slot.key > 0) slot.glidePosition = static_cast<float>(slot.key);
        return slot.keyFrequency;
    }
    if (slot.key > 0) {
        const float target = static_cast<float>(slot.key);
        const float step = static_cast<float>(kHighestKey) / glide_.glideTime;  // keys per block
        const float distance = target - slot.glidePosition;
        slot.glidePosition = std::fabs(distance) <= step ? target : slot.glidePosition + std::copysign(step, distance);
    }
    // the position stays on the key table
    const float position =
        std::clamp(slot.glidePosition, static_cast<float>(kLowestKey), static_cast<float>(kHighestKey));
    const int index = static_cast<int>(position);
    if (glide_.glissando != 0 || index >= kHighestKey) return kKeyFrequencyTable[index];
    const float fraction = position - static_cast<float>(index);
    return kKeyFrequencyTable[index] + fraction * (kKeyFrequencyTable[index + 1] - kKeyFrequencyTable[index]);
}

// Both lines at their balance and level, the output stage, the voice output, pan and the bus.
void SynthEngine::mixSlot(int s) {
    SlotSettings& slot = slots_[s];
    const float* x1 = amplifierOutput_[kLine1][s];
    const float* x2 = amplifierOutput_[kLine2][s];
    float* mix = blockBuffers_[kSlotMix].data();
    const int n = blockLength_;
    const bool started = slot.previousState == kSlotEnded;

    // a balance outside 0..1 would take the root of a negative number
    const float balance = std::clamp(slot.balance, 0.0f, 1.0f);
    const float level = slot.level * masterLevel_;
    const float target1 = std::sqrt(balance) * level;
    const float target2 = std::sqrt(1.0f - balance) * level;
    float g1 = started ? target1 : slot.smoothedGain[kLine1];
    float g2 = started ? target2 : slot.smoothedGain[kLine2];
    if (std::fabs(g1 - target1) > kSettledDistance || std::fabs(g2 - target2) > kSettledDistance) {
        for (int i = 0; i < n; ++i) {
            g1 = smoothToward(g1, target1, smoothing_.gains);
            g2 = smoothToward(g2, target2, smoothing_.gains);
            mix[i] = g2 * x2[i] + g1 * x1[i];
        }
    } else {
        g1 = target1;
        g2 = target2;
        for (int i = 0; i < n; ++i) mix[i] = g2 * x2[i] + g1 * x1[i];
    }
    slot.smoothedGain[kLine1] = g1;
    slot.smoothedGain[kLine2] = g2;

    // expression pedal: level, wah filter, or both
    if (pedals_.wha == 0) {
        if (pedals_.expressionPedal != 0)
            outputStage_.process(OutputStage::kLevel, s, mix, mix, n, controllers_.expression);
    } else {
        const int mode = pedals_.expressionPedal != 0 ? OutputStage::kLevelThenFilter : OutputStage::kFilter;
        outputStage_.process(mode, s, mix, mix, n, controllers_.expression);
    }

    if (hasVoiceOutputs()) {
        float* voice = voiceOutputs_[s % kEngineVoiceCount].data() + bufferedFrames_;
        for (int i = 0; i < n; ++i) voice[i] += mix[i];
    }

    const float targetLeft = slot.pan;
    const float targetRight = 1.0f - slot.pan;
    if (started) {
        slot.smoothedPanLeft = targetLeft;
        slot.smoothedPanRight = targetRight;
    } else if (std::fabs(slot.smoothedPanLeft - targetLeft) > kSettledDistance ||
               std::fabs(slot.smoothedPanRight - targetRight) > kSettledDistance) {
        slot.smoothedPanLeft = smoothToward(slot.smoothedPanLeft, targetLeft, smoothing_.gains);
        slot.smoothedPanRight = smoothToward(slot.smoothedPanRight, targetRight, smoothing_.gains);
    }

    float* left = nullptr;
    float* right = nullptr;
    if (slot.ringOn == 1) {
        left = blockBuffers_[slot.effectsOn == 1 ? kBusBLeft : kBusALeft].data();
        right = blockBuffers_[slot.effectsOn == 1 ? kBusBRight : kBusARight].data();
    } else if (slot.effectsOn == 1) {
        left = blockBuffers_[kEffectsLeft].data();
        right = blockBuffers_[kEffectsRight].data();
    } else {
        left = outputLeft_.data() + bufferedFrames_;
        right = outputRight_.data() + bufferedFrames_;
    }
    for (int i = 0; i < n; ++i) {
        left[i] += mix[i] * slot.smoothedPanLeft;
        right[i] += mix[i] * slot.smoothedPanRight;
    }
}

// Buses A (ring) and B (ring and effects) pass a 2x-oversampled ring modulator and waveshaper and a
// 10 Hz high-pass; bus B then joins the effects bus through chorus and delay.
void SynthEngine::processOversampledBuses(bool busAUsed, bool busBUsed) {
    const int n = blockLength_;
    float* const bus[kOversampledCount] = {blockBuffers_[kBusALeft].data(), blockBuffers_[kBusARight].data(),
                                           blockBuffers_[kBusBLeft].data(), blockBuffers_[kBusBRight].data()};
    // A silent channel whose filters rest would come out exactly silent: it is skipped.
    bool active[kOversampledCount];
    for (int c = 0; c < kOversampledCount; ++c) {
        active[c] = !(upsampling_[c].atRest() && downsampling_[c].atRest() &&
                      std::all_of(bus[c], bus[c] + n, [](float x) { return x == 0.0f; }));
        if (active[c]) upsampling_[c].run(bus[c], oversampled_[c], 2 * n, 2);
    }

    if (effects_.ringOn != 0) {
        if (busAUsed)
            ringModulators_[0].process(oversampled_[kBusAOverLeft], oversampled_[kBusAOverRight],
                                       oversampled_[kBusAOverLeft], oversampled_[kBusAOverRight], n);
        if (busBUsed)
            ringModulators_[1].process(oversampled_[kBusBOverLeft], oversampled_[kBusBOverRight],
                                       oversampled_[kBusBOverLeft], oversampled_[kBusBOverRight], n);
    }

    for (int c = 0; c < kOversampledCount; ++c) {
        if (!active[c]) continue;
        float* samples = oversampled_[c];
        for (int i = 0; i < 2 * n; ++i) samples[i] = shape(samples[i]);
        // back to the base rate: the output after each even sample joins the dry signal
        downsampling_[c].run(samples, samples, 2 * n, 1);
        for (int i = 0; i < n; ++i) bus[c][i] += samples[2 * i];
    }

    for (int b = 0; b < 2; ++b) {
        Biquad& highPass = busHighPass_[b];
        tuneBusHighPass(highPass);
        highPass.process(bus[2 * b], bus[2 * b + 1], bus[2 * b], bus[2 * b + 1], n);
    }

    float* effectsLeft = blockBuffers_[kEffectsLeft].data();
    float* effectsRight = blockBuffers_[kEffectsRight].data();
    for (int i = 0; i < n; ++i) {
        effectsLeft[i] += bus[kBusBOverLeft][i];
        effectsRight[i] += bus[kBusBOverRight][i];
    }
    if (effects_.chorusActive != 0) chorus_.process(effectsLeft, effectsRight, effectsLeft, effectsRight, n);
    if (effects_.delayOn != 0) delay_.process(effectsLeft, effectsRight, effectsLeft, effectsRight, n);

    float* outLeft = outputLeft_.data() + bufferedFrames_;
    float* outRight = outputRight_.data() + bufferedFrames_;
    for (int i = 0; i < n; ++i) {
        outLeft[i] += effectsLeft[i] + bus[kBusAOverLeft][i];
        outRight[i] += effectsRight[i] + bus[kBusAOverRight][i];
    }
}

// Nothing reaches the buses this block: they rest when the oversampling filters are exactly at
// rest and the high-passes, the chorus (while it runs) and the delay (while on) remember nothing
// that could still be heard above the 24-bit floor.
bool SynthEngine::busesResting() const {
    for (int c = 0; c < kOversampledCount; ++c)
        if (!upsampling_[c].atRest() || !downsampling_[c].atRest()) return false;
    for (const Biquad& highPass : busHighPass_)
        if (!highPass.memoryBelow(kHighPassRestFloor)) return false;
    if (effects_.chorusActive != 0 && !chorus_.isResting()) return false;
    if (effects_.delayOn != 0 && !delay_.isResting()) return false;
    return true;
}

// The block stays as cleared (silence); the effects that run advance what moves without a signal.
// The first resting block drops the tails below the floor from the high-passes and the chorus: a
// recursive filter's memory frozen mid-decay would come back louder than it went when the next
// note stirs it. The delay keeps its line (its reads never amplify it).
void SynthEngine::restBuses() {
    if (!resting_) {
        for (Biquad& highPass : busHighPass_) highPass.clearMemory();
        if (effects_.chorusActive != 0) chorus_.clear();  // a chorus that is off keeps what it held
        resting_ = true;
    }
    for (Biquad& highPass : busHighPass_) {
        tuneBusHighPass(highPass);
        highPass.skip(blockLength_);
    }
    if (effects_.chorusActive != 0) chorus_.rest(blockLength_);
    if (effects_.delayOn != 0) delay_.rest(blockLength_);
    ++restingBlocks_;
}

void SynthEngine::clearBlockBuffers() {
    const auto from = static_cast<std::ptrdiff_t>(bufferedFrames_);
    std::fill(outputLeft_.begin() + from, outputLeft_.begin() + from + blockLength_, 0.0f);
    std::fill(outputRight_.begin() + from, outputRight_.begin() + from + blockLength_, 0.0f);
    if (hasVoiceOutputs())
        for (auto& buffer : voiceOutputs_) std::fill(buffer.begin() + from, buffer.begin() + from + blockLength_, 0.0f);
    for (auto& buffer : blockBuffers_) std::fill(buffer.begin(), buffer.end(), 0.0f);
}

void SynthEngine::endBlock() {
    // retrigger and release marks describe one block only
    for (SlotSignals& signals : slotSignals_) {
        signals.gate.intSamples[kGateRetrigger] = 0;
        signals.gate.intSamples[kGateReleased] = 0;
    }
    for (LfoModule& lfo : lfos_) lfo.endBlock();
    subOscillator_.endBlock();
    publishVoiceActivity();
}

}  // namespace obel
