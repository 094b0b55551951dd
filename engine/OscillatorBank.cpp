// The oscillators of one synthesis line for all 32 slots: band-limited saw, square, triangle, noise and sine, with hard sync.
#include "engine/OscillatorBank.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace obel {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kExponentCentre = 120;       // exponent table entry for 0 semitones
constexpr float kMaxPitchOffset = 120.0f;  // semitones either way the exponent table covers
constexpr float kMinFrequency = 0.001f;
constexpr float kNoiseCutoff = 9000.0f;
constexpr float kNoiseBandwidth = 0.5f;  // octaves; the filter stores 0.7 after its clamp
// The event loop in renderSample stops after this many events, so one sample never handles more
// than four period ends or pulse edges.
constexpr int kMaxEventsPerSample = 4;   // a period is at least two samples at 20 kHz

// One step of the logistic map used for start phases, noise and silence dither; it must never
// reach its fixed points 0 and 1.
double logisticStep(double x, double factor) {
    x = factor * x * (1.0 - x);
    // Substituting a value next to a fixed point keeps the sequence moving, because once x reaches
    // 0 or 1 every later step would stay at 0.
    if (x == 0.0) return 1e-6;
    if (x == 1.0) return 0.999999;
    return x;
}

int32_t saturateTicks(int64_t ticks) {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    // A 64-bit tick count is clamped to the int32 event ring's range, kNoEvent up to INT32_MAX, so
    // it cannot wrap.
    return static_cast<int32_t>(std::clamp<int64_t>(ticks, OscillatorBank::kNoEvent, kMax));
}

// Saw and square steps shrink a little at low pitch, and more on line II, like a tired capacitor.
void shrinkSteps(float frequency, double shrink, float& sawStep, float& squareStep) {
    double saw = 0.0, square = 0.0;
    // Frequencies of 1500 Hz and above keep both steps whole. Lower bands shrink the saw more than
    // the square.
    if (frequency < 32.0f)
        saw = 0.01, square = 0.01;
    else if (frequency < 65.0f)
        saw = 0.005, square = 0.004;
    else if (frequency < 130.0f)
        saw = 0.004, square = 0.003;
    else if (frequency < 500.0f)
        saw = 0.001, square = 0.0005;
    else if (frequency < 1000.0f)
        saw = 0.0005, square = 0.0001;
    else if (frequency < 1500.0f)
        saw = 0.0001, square = 0.0001;
    sawStep = static_cast<float>(sawStep * (1.0 - shrink * saw));
    squareStep = static_cast<float>(squareStep * (1.0 - shrink * square));
}

}  // namespace

OscillatorBank::OscillatorBank() = default;

// Returns 0 on success. It returns 1 when an allocation fails, after free() has emptied the bank;
// process() and output() test mixRecords_.empty() for this case.
int OscillatorBank::init(const Message& config, float sampleRate, int lineNumber) {
    line_ = lineNumber;
    voiceCount_ = std::min<int>(config.voiceCount, kSlotCount);
    // The order matters: computeRateValues reads tables_.oversampling, and the history length
    // below reads lookAhead_, and both are set by selectStepTables.
    selectStepTables(sampleRate);
    computeRateValues(sampleRate);
    historyLength_ = lookAhead_ + 1;
    bufferLength_ = historyLength_ + kBlockLength;

    try {
        if (config.sineTable != nullptr && config.sineTableLength > 0) {
            sineTable_ = config.sineTable;
            sineLength_ = config.sineTableLength;
        } else {
            // The sine table is built with one extra entry that repeats entry 0, so the table's
            // last point meets its first.
            ownSine_.resize(8192 + 1);
            for (int i = 0; i < 8192; ++i) ownSine_[i] = static_cast<float>(std::sin(kTwoPi * i / 8192));
            ownSine_[8192] = ownSine_[0];
            sineTable_ = ownSine_.data();
            sineLength_ = 8192;
        }
        // The caller's exponent table is taken only if it holds at least 241 entries, because
        // exponent() indexes up to 2 * kExponentCentre.
        if (config.exponentTable != nullptr && config.exponentTableLength >= 2 * kExponentCentre + 1) {
            exponentTable_ = config.exponentTable;
            exponentLength_ = config.exponentTableLength;
        } else {
            ownExponent_.resize(2 * kExponentCentre + 1);
            const double semitone = std::pow(2.0, 1.0 / 12.0);
            for (int i = 0; i <= 2 * kExponentCentre; ++i) {
                double value = 1.0;
                // Entry i holds 2^((i - 120) / 12), built by repeated multiplication. For example,
                // i = 132 takes 12 multiplications and gives about 2.0, while i = 108 gives its
                // reciprocal, about 0.5.
                for (int n = 0; n < std::abs(i - kExponentCentre); ++n) value *= semitone;
                ownExponent_[i] = static_cast<float>(i < kExponentCentre ? 1.0 / value : value);
            }
            exponentTable_ = ownExponent_.data();
            exponentLength_ = 2 * kExponentCentre + 1;
        }

        // Each ring array holds all 32 slots back to back, and slot s starts at s * kRingLength.
        // The fill values match what resetSlot writes.
        const size_t ringEntries = static_cast<size_t>(kSlotCount) * kRingLength;
        for (auto* rings : {&sawRing_, &squareRing_, &pulseRing_, &triangleRing_, &sineRing_})
            rings->assign(ringEntries, 0.0f);
        eventRing_.assign(ringEntries, kNoEvent);
        historyReciprocal_.assign(ringEntries, 1.0);
        historyWidth_.assign(ringEntries, 0.5f);
        historyTicks_.assign(ringEntries, 0);
        historyWidthTicks_.assign(ringEntries, 0);

        // Each slot's buffer is historyLength_ samples followed by one block. The record's pointer
        // is set past the history (offset below), so negative indices reach the history.
        const size_t bufferEntries = static_cast<size_t>(kSlotCount) * bufferLength_;
        mixBuffers_.assign(bufferEntries, 0.0f);
        sineBuffers_.assign(bufferEntries, 0.0f);
        eventBuffers_.assign(bufferEntries, kNoEvent);
        mixRecords_.assign(kSlotCount, SignalRecord{});
        sineRecords_.assign(kSlotCount, SignalRecord{});
        eventRecords_.assign(kSlotCount, SignalRecord{});
    } catch (const std::bad_alloc&) {
        free();
        return 1;
    }

    for (int s = 0; s < kSlotCount; ++s) {
        const size_t offset = static_cast<size_t>(s) * bufferLength_ + historyLength_;
        for (auto* records : {&mixRecords_, &sineRecords_}) {
            SignalRecord& r = (*records)[s];
            r.rate = SignalRecord::kAudioRate;
            r.historyLength = historyLength_;
            r.blockLength = kBlockLength;
            r.kind = SignalRecord::kFloatSignal;
        }
        mixRecords_[s].samples = mixBuffers_.data() + offset;
        sineRecords_[s].samples = sineBuffers_.data() + offset;
        SignalRecord& events = eventRecords_[s];
        events.rate = SignalRecord::kAudioRate;
        events.historyLength = historyLength_;
        events.blockLength = kBlockLength;
        events.kind = SignalRecord::kEventSignal;
        events.intSamples = eventBuffers_.data() + offset;
        // Until renderOutputs publishes real values, the event record's 10 Hz and 0.1 s match the
        // currentFrequency and reciprocal that resetSlot sets.
        events.frequencyHz = 10.0f;
        events.periodSeconds = 0.1f;

        Slot& slot = slots_[s];
        slot = Slot{};
        // The filter is set up with sampleRate_, which computeRateValues has already stored.
        slot.noiseFilter.init(1.0f / sampleRate_);
        slot.noiseFilter.setType(Biquad::kLowPass);
        slot.noiseFilter.setFrequency(kNoiseCutoff);
        slot.noiseFilter.setQ(kNoiseBandwidth);
        // A cell source of -1 marks a summing cell that is free.
        for (auto& cells : slot.cellSource) std::fill(std::begin(cells), std::end(cells), -1);
        // resetSlot fills this slot's share of the buffers and rings, so it must run after the
        // allocation above.
        resetSlot(s);
    }

    readPosition_ = 0;
    jitterSeed_ = 0;
    startValue_ = line_ * 0.1;
    stepShrink_ = line_ * 0.01;
    bendRange_ = 24.0f;
    vibratoDepth_ = aftertouchVibratoDepth_ = 0.0f;
    driftAmount1_ = 0.01f;
    driftAmount2_ = 0.002f;
    users_ = OutputUsers{};
    silenceCount_ = recyclingCount_ = 0;
    return 0;
}

void OscillatorBank::free() {
    // Swapping with an empty vector gives the memory back, which clear() would keep. The table
    // pointers are nulled as well, since they may point into ownSine_ and ownExponent_.
    for (auto* v : {&sawRing_, &squareRing_, &pulseRing_, &triangleRing_, &sineRing_, &mixBuffers_, &sineBuffers_,
                    &ownSine_, &ownExponent_, &historyWidth_})
        std::vector<float>().swap(*v);
    std::vector<int32_t>().swap(eventRing_);
    std::vector<int32_t>().swap(eventBuffers_);
    std::vector<double>().swap(historyReciprocal_);
    std::vector<int64_t>().swap(historyTicks_);
    std::vector<int64_t>().swap(historyWidthTicks_);
    std::vector<SignalRecord>().swap(mixRecords_);
    std::vector<SignalRecord>().swap(sineRecords_);
    std::vector<SignalRecord>().swap(eventRecords_);
    sineTable_ = exponentTable_ = nullptr;
}

void OscillatorBank::selectStepTables(float sampleRate) {
    tables_ = stepTablesForRate(sampleRate);
    phases_ = &stepTablePhasesForRate(sampleRate);
    // span_ is the step table's length in samples, and lookAhead_ is a quarter of it. For example,
    // a 256-tick table at 8x oversampling gives span 32, look-ahead 8 and a triangle delay of
    // max(16, 17) = 17.
    span_ = tables_.length / tables_.oversampling;
    lookAhead_ = (span_ / 2) / 2;
    // The triangle integrates the pulse ring only where no later step residual can still land:
    // own steps reach half a span back, sync is off while the triangle plays.
    triangleDelay_ = std::max(2 * lookAhead_, span_ / 2 + 1);
}

void OscillatorBank::computeRateValues(float sampleRate) {
    sampleRate_ = sampleRate;
    // Periods and events are counted in ticks, oversampling ticks per sample.
    ticksPerSecond_ = static_cast<double>(tables_.oversampling) * sampleRate;
    const float samplesPerMs = sampleRate / 1000.0f;
    // These are one-pole coefficients with time constants of 50 ms (waveform fades) and 0.4 ms
    // (width glide). The DC pole 10^(-64/rate) is about 0.99693 at 48 kHz.
    fadeCoefficient_ = 1.0f - std::exp(-1.0f / (samplesPerMs * 50.0f));
    widthCoefficient_ = 1.0f - std::exp(-1.0f / (samplesPerMs * 0.4f));
    dcPole_ = static_cast<float>(std::pow(10.0, -64.0 / sampleRate));
    maxFrequency_ = maxAudioFrequencyForRate(sampleRate);
}

// This re-derives the tables, the rate values and the noise filters only. Buffer lengths, rings
// and slot state are left as they are.
void OscillatorBank::setSampleRate(float sampleRate) {
    selectStepTables(sampleRate);
    computeRateValues(sampleRate);
    for (Slot& slot : slots_) {
        slot.noiseFilter.init(1.0f / sampleRate);
        slot.noiseFilter.setType(Biquad::kLowPass);
        slot.noiseFilter.setFrequency(kNoiseCutoff);
        slot.noiseFilter.setQ(kNoiseBandwidth);
    }
}

void OscillatorBank::clearRings(int s) {
    for (auto* rings : {&sawRing_, &squareRing_, &pulseRing_, &triangleRing_, &sineRing_})
        std::fill_n(ring(*rings, s), kRingLength, 0.0f);
    std::fill_n(eventRing_.data() + static_cast<size_t>(s) * kRingLength, kRingLength, kNoEvent);
}

// The slot returns to silence: its rings, histories and buffers are cleared, and startPending
// makes the next pass draw a fresh start phase.
void OscillatorBank::resetSlot(int s) {
    Slot& slot = slots_[s];
    slot.dcState = 0.0f;
    slot.integrator = 0.0;
    std::fill_n(mixBuffers_.data() + static_cast<size_t>(s) * bufferLength_, bufferLength_, 0.0f);
    std::fill_n(sineBuffers_.data() + static_cast<size_t>(s) * bufferLength_, bufferLength_, 0.0f);
    std::fill_n(eventBuffers_.data() + static_cast<size_t>(s) * bufferLength_, bufferLength_, kNoEvent);
    clearRings(s);
    const size_t base = static_cast<size_t>(s) * kRingLength;
    std::fill_n(historyReciprocal_.data() + base, kRingLength, 1.0);
    std::fill_n(historyWidth_.data() + base, kRingLength, 0.5f);
    std::fill_n(historyTicks_.data() + base, kRingLength, 0);
    std::fill_n(historyWidthTicks_.data() + base, kRingLength, 0);
    slot.appliedWidth = 0.0f;
    slot.widthPending = false;
    slot.sinePhase = 0.0;
    slot.currentFrequency = 10.0f;
    slot.reciprocal = 0.1;
    slot.startPending = true;
}

int OscillatorBank::message(const Message& record, int code) {
    // The slot index is clamped before use. Every code returns 0, and unknown codes change
    // nothing.
    Slot& slot = slots_[clampSlot(record.slot)];
    switch (code) {
        case kCodeSlot:
            slot.state = record.state;
            // Frequency, width and sync mode are taken only with a sounding state. Any other state
            // keeps the previous values.
            if (record.state == kSlotSounding) {
                slot.baseFrequency = record.frequency;
                slot.baseWidth = record.pulseWidth;
                slot.syncMode = record.syncMode;
            }
            break;
        case kCodeDrift:
            driftAmount1_ = record.driftAmount1;
            driftAmount2_ = record.driftAmount2;
            break;
        case kCodePwmAmount: slot.pwmAmount = record.pwmAmount; break;
        case kCodeVibrato:
            vibratoDepth_ = record.vibratoDepth;
            aftertouchVibratoDepth_ = record.aftertouchVibratoDepth;
            break;
        case kCodeWaveforms: {
            const float triangle = static_cast<float>(record.triangleSwitch);
            // switching the triangle on restarts the slot: it needs a fresh integrator
            if (triangle != 0.0f && triangle != slot.trianglePending) slot.startPending = true;
            slot.sawPending = static_cast<float>(record.sawSwitch);
            slot.squarePending = static_cast<float>(record.squareSwitch);
            slot.trianglePending = triangle;
            // A sounding slot keeps its active levels, and renderOutputs fades them toward the
            // pending ones. A silent slot switches at once.
            if (slot.state != kSlotSounding) {
                slot.sawActive = slot.sawPending;
                slot.squareActive = slot.squarePending;
                slot.triangleActive = slot.trianglePending;
            }
            break;
        }
        case kCodeVoiceCount: voiceCount_ = std::min<int>(record.voiceCount, kSlotCount); break;
        case kCodeNoiseLevel: slot.noiseLevel = record.noiseLevel; break;
        case kCodeBendRange: bendRange_ = record.bendRange; break;
        default: break;
    }
    return 0;
}

int OscillatorBank::singleIndex(int input) const {
    switch (input) {
        case kInputSync: return 0;
        case kInputVibrato: return 1;
        case kInputBend: return 2;
        case kInputAftertouch: return 3;
        case kInputPwm: return 4;
        default: return -1;
    }
}

int OscillatorBank::summingIndex(int input) const {
    switch (input) {
        case kInputPitch: return 0;
        case kInputWidth: return 1;
        case kInputNoise: return 2;
        default: return -1;
    }
}

// A single input holds one source and replaces the previous one. A summing input takes the first
// free of kSummingCells cells and returns 1 when all are taken, or when the input is unknown or
// the signal is null.
int OscillatorBank::connectInput(int input, SignalRecord* signal, int slotIndex, int sourceId) {
    Slot& slot = slots_[clampSlot(slotIndex)];
    if (const int single = singleIndex(input); single >= 0) {
        // only an event signal can drive sync; anything else leaves the input free
        if (input == kInputSync && (signal == nullptr || signal->kind != SignalRecord::kEventSignal)) signal = nullptr;
        slot.single[single] = signal;
        return 0;
    }
    const int summing = summingIndex(input);
    if (summing < 0 || signal == nullptr) return 1;
    for (int c = 0; c < kSummingCells; ++c) {
        if (slot.cells[summing][c] == nullptr) {
            slot.cells[summing][c] = signal;
            slot.cellSource[summing][c] = sourceId;
            return 0;
        }
    }
    return 1;
}

// Single inputs are cleared whatever the source. Summing inputs clear every cell that the given
// source filled.
void OscillatorBank::disconnectInput(int input, int slotIndex, int sourceId) {
    Slot& slot = slots_[clampSlot(slotIndex)];
    if (const int single = singleIndex(input); single >= 0) {
        slot.single[single] = nullptr;
        return;
    }
    const int summing = summingIndex(input);
    if (summing < 0) return;
    for (int c = 0; c < kSummingCells; ++c) {
        if (slot.cells[summing][c] != nullptr && slot.cellSource[summing][c] == sourceId) {
            slot.cells[summing][c] = nullptr;
            slot.cellSource[summing][c] = -1;
        }
    }
}

SignalRecord* OscillatorBank::output(int output, int slotIndex) {
    const int s = clampSlot(slotIndex);
    users_.add();
    if (mixRecords_.empty()) return nullptr;
    switch (output) {
        case kOutputMix: ++slots_[s].users[0]; return &mixRecords_[s];
        case kOutputEvents: ++slots_[s].users[1]; return &eventRecords_[s];
        case kOutputSine:
            ++slots_[s].users[2];
            // A new sine user restarts the sine gain at 0, so renderOutputs fades the sine in.
            slots_[s].sineGain = 0.0f;
            return &sineRecords_[s];
        default: return nullptr;
    }
}

void OscillatorBank::releaseOutput(int output, int slotIndex) {
    const int s = clampSlot(slotIndex);
    if (output >= kOutputMix && output <= kOutputSine && !mixRecords_.empty()) {
        int& users = slots_[s].users[output - kOutputMix];
        // When the last user of an output leaves, that output's buffer is cleared. When no users
        // remain in the whole bank, every slot is reset.
        if (users > 0 && --users == 0) {
            const size_t base = static_cast<size_t>(s) * bufferLength_;
            if (output == kOutputEvents)
                std::fill_n(eventBuffers_.data() + base, bufferLength_, kNoEvent);
            else
                std::fill_n((output == kOutputMix ? mixBuffers_ : sineBuffers_).data() + base, bufferLength_, 0.0f);
        }
    }
    users_.drop();
    if (!users_.hasUsers) {
        if (!mixRecords_.empty())
            for (int i = 0; i < kSlotCount; ++i) resetSlot(i);
    }
}

void OscillatorBank::process() {
    if (mixRecords_.empty()) return;
    // With no users the bank renders nothing. When takeVanished reports that the users have gone,
    // all buffers are cleared and every slot is marked to restart.
    if (!users_.hasUsers) {
        if (users_.takeVanished()) {
            for (int s = 0; s < kSlotCount; ++s) {
                slots_[s].startPending = true;
                std::fill_n(mixBuffers_.data() + static_cast<size_t>(s) * bufferLength_, bufferLength_, 0.0f);
                std::fill_n(sineBuffers_.data() + static_cast<size_t>(s) * bufferLength_, bufferLength_, 0.0f);
                std::fill_n(eventBuffers_.data() + static_cast<size_t>(s) * bufferLength_, bufferLength_, kNoEvent);
            }
        }
        return;
    }

    noiseJobCount_ = 0;
    for (int s = 0; s < kSlotCount; ++s) {
        Slot& slot = slots_[s];
        const bool used = slot.users[0] > 0 || slot.users[1] > 0 || slot.users[2] > 0;
        // A slot that is silent or unused is reset once, guarded by started, and then skipped on
        // later blocks.
        if (slot.state != kSlotSounding || !used) {
            if (slot.started) {
                resetSlot(s);
                slot.started = false;
            }
            continue;
        }
        if (slot.startPending) {
            // a (re)start renders afresh from the block about to be output
            slot.write = readPosition_;
            clearRings(s);
        }
        SlotFlags flags;
        // Counting pending as well as active levels keeps a waveform rendering while it fades out.
        // The triangle integrates pulse-ring steps, which the phase engine produces only when
        // squareRing is set.
        flags.square = slot.squareActive != 0.0f || slot.squarePending != 0.0f;
        flags.saw = slot.sawActive != 0.0f || slot.sawPending != 0.0f;
        flags.triangle = slot.triangleActive != 0.0f || slot.trianglePending != 0.0f;
        flags.squareRing = flags.square || flags.triangle;
        flags.phaseEngine = flags.saw || flags.squareRing;
        flags.sine = slot.users[2] > 0;
        processSlot(s, flags);
        renderOutputs(s, flags);
    }
    renderNoise();
    // The read position advances only after every slot has rendered and copied out this block.
    readPosition_ = (readPosition_ + kBlockLength) & kRingMask;
}

void OscillatorBank::gatherPitchMod(Slot& slot) {
    float offset = 0.0f;
    if (const SignalRecord* vibrato = slot.single[1]) {
        // Vibrato gives 12 semitones per unit and each pitch cell gives 24. For example, a depth
        // of 0.5 with a vibrato value of 0.2 adds 1.2 semitones.
        const float depth = vibratoDepth_ + aftertouchVibratoDepth_ * blockValue(slot.single[3]);
        offset += depth * blockValue(vibrato) * 12.0f;
    }
    for (const SignalRecord* cell : slot.cells[0])
        if (cell != nullptr) offset += blockValue(cell) * 24.0f;
    // Without a bend source the pitch is left as it is (factor 1).
    slot.bendFactor = 1.0f;
    if (const SignalRecord* bend = slot.single[2]) {
        // A positive range bends in semitones. A zero range scales the frequency linearly by 1 +
        // bend. A negative range ignores the bend.
        if (bendRange_ > 0.0f)
            offset += blockValue(bend) * bendRange_;
        else if (bendRange_ == 0.0f)
            slot.bendFactor = 1.0f + blockValue(bend);
    }
    slot.pitchOffset = offset;
}

void OscillatorBank::gatherShapeMod(Slot& slot) {
    float width = 0.0f;
    if (slot.single[4] != nullptr) width += slot.pwmAmount * blockValue(slot.single[4]);
    for (const SignalRecord* cell : slot.cells[1])
        if (cell != nullptr) width += blockValue(cell);
    slot.widthModulation = width;
    float noise = 0.0f;
    for (const SignalRecord* cell : slot.cells[2])
        if (cell != nullptr) noise += blockValue(cell);
    slot.noiseModulation = noise;
}

float OscillatorBank::exponent(float semitones) const {
    // Several summing pitch inputs at full scale reach beyond the table: clamp before the lookup.
    // A NaN offset (from a NaN controller value) reads the centre rather than past the table.
    if (std::isnan(semitones)) semitones = 0.0f;
    // The position is linear between table entries. For example, 12.5 semitones gives position
    // 132.5, so entries 132 and 133 are averaged. 150 semitones clamps to 240, where i + 1 lies
    // past the table and entry 240 is returned alone.
    const float position = kExponentCentre + std::clamp(semitones, -kMaxPitchOffset, kMaxPitchOffset);
    const int i = static_cast<int>(position);
    const float t = position - static_cast<float>(i);
    if (t == 0.0f || i + 1 >= exponentLength_) return exponentTable_[i];
    return exponentTable_[i] + t * (exponentTable_[i + 1] - exponentTable_[i]);
}

void OscillatorBank::processSlot(int s, const SlotFlags& flags) {
    Slot& slot = slots_[s];
    // Whole 44-sample blocks are rendered until the write position leads the read position by at
    // least kLead. Modulation and frequency are gathered once per block.
    while (((slot.write - readPosition_) & kRingMask) < kLead) {
        jitterSeed_ = jitterSeed_ * 196314165u + 907633515u;
        // The seed is read as a signed int32 and scaled by 0.3 / 2^31, so the jitter added to the
        // base frequency stays within ±0.3 Hz.
        slot.jitter = static_cast<float>(static_cast<int32_t>(jitterSeed_) * (0.3 / 2147483648.0));
        gatherPitchMod(slot);
        gatherShapeMod(slot);
        bool widthMoving = updatePitch(s, flags, true);
        for (int k = 0; k < kBlockLength; ++k) {
            // Once the width has settled, the per-sample update stops for the rest of the block.
            if (k > 0 && widthMoving) widthMoving = updatePitch(s, flags, false);
            renderSample(s, flags, k);
        }
    }
}

bool OscillatorBank::updatePitch(int s, const SlotFlags& flags, bool firstOfPass) {
    Slot& slot = slots_[s];
    const float low = flags.triangle ? 0.2f : 0.02f;
    const float high = flags.triangle ? 0.8f : 0.98f;
    // The width is limited to 0.2-0.8 with the triangle and 0.02-0.98 without it. For example, a
    // base of 0.5 with a modulation of 1 gives 0.98, which becomes 0.8 when the triangle plays.
    slot.targetWidth = std::clamp(slot.baseWidth + 0.48f * slot.widthModulation, low, high);
    // a NaN width (from a broken modulation source) would turn the pulse edge into a wild tick count
    if (std::isnan(slot.targetWidth)) slot.targetWidth = low;
    if (std::isnan(slot.currentWidth)) slot.currentWidth = slot.targetWidth;
    slot.currentWidth += (slot.targetWidth - slot.currentWidth) * widthCoefficient_;
    slot.currentWidth = std::clamp(slot.currentWidth, low, high);
    if (std::fabs(slot.currentWidth) < 1e-37f) slot.currentWidth = 0.0f;
    bool moving = true;
    // The width snaps to its target at a start or within 0.001 of it; the return value then
    // reports that it is no longer moving.
    if (slot.startPending || std::fabs(slot.targetWidth - slot.currentWidth) < 0.001f) {
        slot.currentWidth = slot.targetWidth;
        moving = false;
    }

    bool frequencyChanged = false;
    if (firstOfPass) {
        float frequency = slot.baseFrequency + slot.jitter;
        if (slot.pitchOffset != 0.0f) frequency *= exponent(slot.pitchOffset);
        frequency = std::clamp(frequency * slot.bendFactor, kMinFrequency, maxFrequency_);
        if (!(frequency >= kMinFrequency)) frequency = kMinFrequency;  // NaN from a broken source
        if (frequency != slot.currentFrequency) {
            slot.currentFrequency = frequency;
            frequencyChanged = true;
        }
    }

    // A new width is only marked here. afterReset applies it at the next period start.
    if (slot.currentWidth != slot.appliedWidth) slot.widthPending = true;
    slot.latchedSyncMode = slot.syncMode;
    if (frequencyChanged || slot.startPending) {
        slot.reciprocal = 1.0 / slot.currentFrequency;
        if (slot.startPending) {
            slot.appliedWidth = slot.currentWidth;
            slot.widthPending = false;
        }
        recomputePeriod(s);
    }
    return moving;
}

void OscillatorBank::recomputePeriod(int s) {
    Slot& slot = slots_[s];
    const int oversampling = tables_.oversampling;
    // The period is the tick count per cycle, rounded and at least 2. For example, 440 Hz at 48
    // kHz with 8x oversampling gives 872.7, so 873 ticks.
    slot.period = std::max<int64_t>(2, static_cast<int64_t>(slot.reciprocal * ticksPerSecond_ + 0.5));
    const double period = static_cast<double>(slot.period);
    // The phase falls by increment each sample, one unit per period. threshold1 (about -0.5) marks
    // the period end and threshold2 marks the pulse edge, which falls widthTicks / period into the
    // period. Each threshold is shifted by half an increment, so an event is taken in the sample
    // nearest to it.
    slot.increment = oversampling / period;
    slot.threshold1 = slot.increment / 2 - 0.5;
    slot.widthTicks = static_cast<int64_t>(period * slot.appliedWidth + 0.5);
    slot.threshold2 = 0.5 - slot.widthTicks / period + slot.increment / 2;
    // This counts sine-table entries per sample. For example, 8192 * 440 / 48000 is about 75.1.
    slot.sineIncrement = static_cast<double>(sineLength_) * slot.currentFrequency / sampleRate_;
    if (slot.startPending) applyStart(s);
}

void OscillatorBank::applyStart(int s) {
    Slot& slot = slots_[s];
    slot.started = true;
    slot.startPending = false;
    // the triangle waits until the delayed histories it starts from lie after the start
    slot.triangleCountdown = std::max(4 * lookAhead_, triangleDelay_ + 2);
    // The phase starts between -0.5 and 0. If it still lies at or above threshold2, the pulse edge
    // has not been crossed, so the square starts high.
    slot.phase = -0.5 * nextStartValue();  // a random point in the falling half of the ramp
    if (slot.phase >= slot.threshold2) {
        slot.half = 1;
        slot.squareLevel = 0.5f;
        slot.pulseLevel = (1.0f - slot.currentWidth) / 2;
    } else {
        slot.half = 0;
        slot.squareLevel = -0.5f;
        slot.pulseLevel = -slot.currentWidth / 2;
    }
    slot.sinePhase = 0.0;
    // The ticks since the last reset follow from the phase. For example, phase -0.25 with an
    // 800-tick period gives 600.
    slot.ticks = static_cast<int64_t>((0.5 - slot.phase) * static_cast<double>(slot.period) + 0.5);
}

namespace {

// ring[(at + k) & mask] += step * (row[k] - bias) for k = 0 .. count - 1, cut where the ring wraps
// so each piece is a plain loop over neighbouring floats.
void addStepRow(float* ring, int at, const float* row, int count, float step, float bias, int mask) {
    // The ring is split where it wraps. For example, with a 128-entry ring, at 126 with count 5
    // writes 2 floats at 126-127 and then 3 floats at 0-2.
    while (count > 0) {
        at &= mask;
        const int piece = std::min(count, mask + 1 - at);
        float* target = ring + at;
        for (int k = 0; k < piece; ++k) target[k] += step * (row[k] - bias);
        at += piece;
        row += piece;
        count -= piece;
    }
}

}  // namespace

void OscillatorBank::insertStep(float* ringData, const float* rows, int write, int64_t offsetTicks, int centre,
                                float step) const {
    // The event reads table entries j, j + O, j + 2O, ... (O ticks per sample): one row of the
    // rearranged table, walked in order.
    const int oversampling = phases_->oversampling;
    const int length = phases_->length;
    const int stride = phases_->stride;
    // The row for table index i is i % O and its entry is i / O. For example, with O = 4 and start
    // = 10, the later samples read row 2 from entry 2 on. The earlier pass gets first = 6 (row 2,
    // n = 1, count 2), so row[0] goes to write - 2 and row[1] goes to write - 1.
    const int64_t start = offsetTicks + centre;
    // the current and later samples already hold the naive jump: add the residual T - 1
    if (const int64_t first = std::max<int64_t>(0, start); first < length) {
        const int phase = static_cast<int>(first % oversampling);
        const int n = static_cast<int>(first / oversampling);
        const float* row = rows + static_cast<size_t>(phase) * stride;
        addStepRow(ringData, write, row + n, phases_->rowLength(phase) - n, step, 1.0f, kRingMask);
    }
    // earlier samples do not: add T, down to (not including) entry 0; the sample k before the
    // write position takes entry n - k + 1
    if (const int64_t first = std::min<int64_t>(start - oversampling, length - 1); first > 0) {
        const int phase = static_cast<int>(first % oversampling);
        const int n = static_cast<int>(first / oversampling);
        // Entry 0 of row 0 is left out.
        const int lowest = phase == 0 ? 1 : 0;
        const int count = n - lowest + 1;
        const float* row = rows + static_cast<size_t>(phase) * stride;
        addStepRow(ringData, write - count, row + lowest, count, step, 0.0f, kRingMask);
    }
}

void OscillatorBank::fireEvent(int s, const SlotFlags& flags, int64_t offsetTicks, int centre, float sawStep,
                               float squareStep, float pulseStep) {
    Slot& slot = slots_[s];
    // The band-limited corrections go into the rings first. The naive levels are then advanced, so
    // the level that renderSample adds for this sample already includes the jump. The pulse ring
    // takes steps only while the triangle plays.
    shrinkSteps(slot.currentFrequency, stepShrink_, sawStep, squareStep);
    const int w = slot.write;
    if (flags.saw && sawStep != 0.0f) insertStep(ring(sawRing_, s), phases_->saw, w, offsetTicks, centre, sawStep);
    if (flags.squareRing && squareStep != 0.0f)
        insertStep(ring(squareRing_, s), phases_->square, w, offsetTicks, centre, squareStep);
    if (flags.triangle && pulseStep != 0.0f)
        insertStep(ring(pulseRing_, s), phases_->square, w, offsetTicks, centre, pulseStep);
    slot.phase += sawStep;
    slot.squareLevel += squareStep;
    slot.pulseLevel += pulseStep;
}

void OscillatorBank::afterReset(int s) {
    Slot& slot = slots_[s];
    if (slot.widthPending) {
        // each period keeps one width: a new width starts with a period
        slot.appliedWidth = slot.currentWidth;
        slot.pulseLevel = (1.0f - slot.appliedWidth) / 2;
        slot.widthPending = false;
        recomputePeriod(s);
    }
}

void OscillatorBank::checkSync(int s, const SlotFlags& flags, int k) {
    Slot& slot = slots_[s];
    SignalRecord* master = slot.single[0];
    int32_t* entries = master->intSamples;
    // Entry k - 1 may reach into the master's history. Both entries must lie inside the signal, or
    // no sync happens.
    if (entries == nullptr || k - 1 < -master->historyLength || k >= master->blockLength) return;
    const int64_t m = entries[k];
    const int64_t previous = entries[k - 1];
    const int64_t oversampling = tables_.oversampling;
    // a quarter of the master's period; kept within what an int32 event signal can show
    const int64_t quarter =
        std::min<int64_t>(static_cast<int64_t>((master->periodSeconds * ticksPerSecond_ + 0.5) * 0.25),
                          std::numeric_limits<int32_t>::max() / 2);
    // A master reset shows as its tick count falling by more than a quarter period to a small
    // value no more than 30 samples negative. For example, with a quarter of 200, previous 780 and
    // m 3 trigger a sync.
    if (!(quarter < previous - m && m < quarter && m > -30 * oversampling)) return;
    entries[k - 1] = kNoEvent;  // consumed: a second pass over this block must not sync again
    // Late sync acts only when the slave is past 75% of its own period. The master's event entry
    // has already been consumed either way.
    if (slot.latchedSyncMode == kSyncLate && !(slot.ticks > 0.75 * static_cast<double>(slot.period))) return;

    // the master reset m ticks ago; restart the ramp there
    const int64_t ago = (m >= 0 && m <= (lookAhead_ + 1) * oversampling) ? m : 0;
    const double phaseAtSync = slot.phase + static_cast<double>(ago) / static_cast<double>(slot.period);
    const float squareStep = slot.half == 0 ? 1.0f : 0.0f;
    slot.half = 1;
    // phaseAtSync is the phase as it stood ago ticks earlier. After the step the phase is 0.5 -
    // ago / period, which is where the ramp stands ago ticks after a reset. The square steps up
    // only if it was low.
    fireEvent(s, flags, ago, tables_.length / 2, static_cast<float>(0.5 - phaseAtSync), squareStep, 0.0f);
    slot.ticks = ago;
    afterReset(s);
}

// Inlined into the pass loop: a call per sample costs as much as the sample.
__attribute__((always_inline)) inline void OscillatorBank::renderSample(int s, const SlotFlags& flags, int k) {
    Slot& slot = slots_[s];
    const int w = slot.write;
    const size_t at = static_cast<size_t>(s) * kRingLength + w;

    if (flags.phaseEngine) {
        // Each sample advances the tick count by one sample's worth and lowers the phase by one
        // increment. Events follow, then the naive levels are added on top of the corrections
        // already in the ring.
        slot.ticks += tables_.oversampling;
        slot.phase -= slot.increment;
        if (slot.latchedSyncMode != kSyncOff && !flags.triangle && slot.single[0] != nullptr) checkSync(s, flags, k);

        // Events are placed the sample they are crossed; at high pitch several can fall in one sample.
        for (int e = 0; e < kMaxEventsPerSample; ++e) {
            // In the low half (half 0) the loop waits for the period end. In the high half it
            // waits for the pulse edge.
            if (slot.phase > (slot.half == 0 ? slot.threshold1 : slot.threshold2)) break;
            const double period = static_cast<double>(slot.period);
            const int64_t sinceReset = static_cast<int64_t>(period * (0.5 - slot.phase) + 0.5);
            if (slot.half == 0) {
                // period end: the ramp jumps back up, the square goes high
                slot.half = 1;
                // The offset is the tick count past the period end. For example, period 800 and
                // phase -0.51 give sinceReset 808, so the offset is 8 and the new period has run 8
                // ticks.
                const int64_t offset = sinceReset - slot.period;
                fireEvent(s, flags, offset, tables_.length / 2, 1.0f, 1.0f, 0.5f);
                slot.ticks = offset;
                afterReset(s);
            } else {
                // pulse edge, W ticks after the reset
                slot.half = 0;
                fireEvent(s, flags, sinceReset - slot.widthTicks, tables_.length / 2, 0.0f, -1.0f, -0.5f);
                slot.ticks = sinceReset;
            }
        }

        if (flags.saw) sawRing_[at] += static_cast<float>(slot.phase);
        if (flags.squareRing) squareRing_[at] += slot.squareLevel;
        if (flags.triangle) pulseRing_[at] += slot.pulseLevel;
        // The event ring holds ticks since the last reset. Through the events output, another
        // slot's checkSync reads these values.
        eventRing_[at] = saturateTicks(slot.ticks);
    } else {
        eventRing_[at] = kNoEvent;
    }

    if (flags.triangle) {
        // only the triangle reads the histories; a triangle switch-on restarts the slot, and the
        // triangle waits until the histories it reads were written after that start
        historyReciprocal_[at] = slot.reciprocal;
        historyWidth_[at] = slot.appliedWidth;
        historyTicks_[at] = slot.ticks;
        historyWidthTicks_[at] = slot.widthTicks;
        renderTriangle(s, w);
    }
    if (flags.sine) {
        slot.sinePhase += slot.sineIncrement;
        while (slot.sinePhase > sineLength_ - 1) slot.sinePhase -= sineLength_;
        sineRing_[at] = sineAt(slot.sinePhase);
    }
    slot.write = (w + 1) & kRingMask;
}

__attribute__((always_inline)) inline void OscillatorBank::renderTriangle(int s, int w) {
    Slot& slot = slots_[s];
    const size_t base = static_cast<size_t>(s) * kRingLength;
    // The triangle reads histories triangleDelay_ samples back, so that every step correction for
    // that position has already landed in the pulse ring.
    const size_t delayed = base + ((w - triangleDelay_) & kRingMask);
    float& out = triangleRing_[base + w];
    if (slot.triangleCountdown >= 2) {
        --slot.triangleCountdown;
        slot.dcState = 0.0f;
        out = 0.0f;
        return;
    }
    const double width = historyWidth_[delayed];
    const double reciprocal = historyReciprocal_[delayed];
    const double oversampling = tables_.oversampling;
    if (slot.triangleCountdown == 1) {
        // start the integrator where the ideal triangle stands at the delayed position
        slot.triangleCountdown = 0;
        // The scale makes one rising edge span exactly 1, so the output runs from -0.5 to 0.5. For
        // example, W 0.5 at 480 Hz and 48 kHz (100 samples) gives a scale of 1/12.5; the pulse
        // level 0.25 held for 50 samples rises by 12.5.
        slot.triangleScale = 1.0 / (width * 0.5 * (1.0 - width) * sampleRate_ * reciprocal);
        const double ticks = static_cast<double>(historyTicks_[delayed]);
        const double widthTicks = static_cast<double>(historyWidthTicks_[delayed]);
        // Past the pulse edge the integrator falls from the top by W/2 per sample. Before the edge
        // it rises from the bottom by (1 - W)/2 per sample.
        slot.integrator = widthTicks < ticks
                              ? 0.5 / slot.triangleScale - ((ticks - widthTicks) / oversampling) * width * 0.5
                              : (ticks / oversampling) * (1.0 - width) * 0.5 - 0.5 / slot.triangleScale;
        slot.storedWidth = static_cast<float>(width);
        slot.storedReciprocal = reciprocal;
    } else {
        if (static_cast<float>(width) != slot.storedWidth || reciprocal != slot.storedReciprocal) {
            const double scale = 1.0 / ((1.0 - width) * width * 0.5 * sampleRate_ * reciprocal);
            // Rescaling the integrator by the ratio of old to new scale keeps its product with the
            // scale, and so the output, continuous when the width or the frequency changes.
            slot.integrator *= slot.triangleScale / scale;
            slot.triangleScale = scale;
            slot.storedWidth = static_cast<float>(width);
            slot.storedReciprocal = reciprocal;
        }
        slot.integrator += pulseRing_[delayed];
    }
    const float y = static_cast<float>(slot.integrator * slot.triangleScale);
    // A one-pole lowpass follows the DC level, and the output subtracts it.
    slot.dcState = y * (1.0f - dcPole_) + dcPole_ * slot.dcState;
    out = y - slot.dcState;
}

__attribute__((always_inline)) inline float OscillatorBank::sineAt(double phase) const {
    const int i = static_cast<int>(phase);
    const float t = static_cast<float>(phase - i);
    const int n = sineLength_;  // the phase keeps i within 0..n-1
    // The four points around the phase wrap at both ends of the table.
    const float xm1 = sineTable_[i == 0 ? n - 1 : i - 1];
    const float x0 = sineTable_[i];
    const float x1 = sineTable_[i + 1 >= n ? i + 1 - n : i + 1];
    const float x2 = sineTable_[i + 2 >= n ? i + 2 - n : i + 2];
    // fifth-order polynomial through four points, continuous in slope and curvature
    return x0 +
           0.5f * t *
               (x1 - xm1 +
                t * (x1 - 2.0f * x0 + xm1 +
                     t * (9.0f * (x1 - x0) + 3.0f * (xm1 - x2) +
                          t * (15.0f * (x0 - x1) + 5.0f * (x2 - xm1) + t * (6.0f * (x1 - x0) + 2.0f * (xm1 - x2))))));
}

void OscillatorBank::renderNoise() {
    constexpr int kTogether = 4;
    // The jobs queued by renderOutputs run in groups of four, so that four filters process
    // together. For example, six jobs run as a group of 4 and a group of 2.
    for (int first = 0; first < noiseJobCount_; first += kTogether) {
        const int n = std::min(kTogether, noiseJobCount_ - first);
        float noise[kTogether][kBlockLength];
        float* blocks[kTogether];
        Biquad* filters[kTogether];
        for (int k = 0; k < n; ++k) {
            blocks[k] = noise[k];
            filters[k] = &slots_[noiseJobs_[first + k].slot].noiseFilter;
        }
        for (int i = 0; i < kBlockLength; ++i) {
            for (int k = 0; k < n; ++k) {
                Slot& slot = slots_[noiseJobs_[first + k].slot];
                slot.noiseState = logisticStep(slot.noiseState, 3.999999523162842);
                // The map state lies in (0, 1), so 2x - 1 gives noise in (-1, 1) before the level
                // is applied.
                noise[k][i] = static_cast<float>(2.0 * slot.noiseState - 1.0) * noiseJobs_[first + k].level;
            }
        }
        Biquad::processMonoTogether(filters, blocks, n, kBlockLength);
        for (int k = 0; k < n; ++k) {
            float* mix = outputBlock(mixBuffers_, noiseJobs_[first + k].slot);
            // adds is true when the slot's mix already holds a waveform this block. Noise alone
            // overwrites the mix.
            if (noiseJobs_[first + k].adds)
                for (int i = 0; i < kBlockLength; ++i) mix[i] += noise[k][i];
            else
                std::copy_n(noise[k], kBlockLength, mix);
        }
    }
}

double OscillatorBank::nextStartValue() {
    // The start phases and the silence dither share this one sequence, so each of them shifts the
    // other.
    startValue_ = logisticStep(startValue_, 4.0 * 0.999);
    return startValue_;
}

void OscillatorBank::renderOutputs(int s, const SlotFlags& flags) {
    Slot& slot = slots_[s];
    const size_t base = static_cast<size_t>(s) * kRingLength;
    const int read = readPosition_;
    // The stale region starts kLead samples behind the read position, which is where the next pass
    // writes. Clearing it lets the step corrections there add into zeros.
    const int stale = (read - kLead) & kRingMask;  // the region the write position reaches next
    // The block and the region to clear lie in the ring as at most two runs each (44 does not divide
    // the ring); copying them out lets the loops below run over neighbouring floats.
    const int firstRun = std::min(kBlockLength, kRingLength - read);
    auto readBlock = [&](const std::vector<float>& rings, float* block) {
        const float* source = rings.data() + base;
        std::copy_n(source + read, firstRun, block);
        std::copy_n(source, kBlockLength - firstRun, block + firstRun);
    };
    auto clearRegion = [&](std::vector<float>& rings) {
        float* target = rings.data() + base;
        const int run = std::min(kBlockLength, kRingLength - stale);
        std::fill_n(target + stale, run, 0.0f);
        std::fill_n(target, kBlockLength - run, 0.0f);
    };
    auto shiftHistory = [&](auto* buffer) {
        // The last historyLength_ samples of the previous block move in front of the block before
        // the new block overwrites it.
        std::copy(buffer + kBlockLength - historyLength_, buffer + kBlockLength, buffer - historyLength_);
    };

    float* mix = outputBlock(mixBuffers_, s);
    shiftHistory(mix);
    bool written = false;
    // one waveform into the mix: the first overwrites, later ones add
    auto mixWaveform = [&](const std::vector<float>& rings, float sign, float pending, float& active) {
        // A waveform that is switched off adds nothing, but as the first writer it still zeroes
        // the mix.
        if (active == 0.0f && pending == 0.0f) {
            if (!written) std::fill_n(mix, kBlockLength, 0.0f);
            written = true;
            return;
        }
        float source[kBlockLength];
        readBlock(rings, source);
        // local copy: the mix buffer could alias the slot's level as far as the compiler knows
        float level = active;
        if (level == pending) {
            const float gain = sign * level;
            if (written)
                for (int i = 0; i < kBlockLength; ++i) mix[i] += gain * source[i];
            else
                for (int i = 0; i < kBlockLength; ++i) mix[i] = gain * source[i];
        } else {
            for (int i = 0; i < kBlockLength; ++i) {
                // The level moves toward pending by fadeCoefficient_ each sample and snaps to it
                // within 0.01.
                level += (pending - level) * fadeCoefficient_;
                if (std::fabs(pending - level) < 0.01f) level = pending;
                const float value = sign * source[i] * level;
                mix[i] = written ? mix[i] + value : value;
            }
        }
        active = level;
        written = true;
    };

    // The triangle is added with sign +1, while the square and the saw are inverted. silenceCount_
    // and recyclingCount_ are shared by all slots.
    if (flags.triangle) {
        mixWaveform(triangleRing_, 1.0f, slot.trianglePending, slot.triangleActive);
        silenceCount_ = 3;
        recyclingCount_ = std::max(recyclingCount_, 1);
    }
    if (flags.square) {
        mixWaveform(squareRing_, -1.0f, slot.squarePending, slot.squareActive);
        recyclingCount_ = 3;
        silenceCount_ = 3;
    }
    // Both the square ring and the pulse ring are zeroed once, when the square ring goes out of
    // use.
    if (!flags.squareRing && slot.squareRingWasUsed) {
        // leave no stale steps behind for the next time the square comes on
        std::fill_n(ring(squareRing_, s), kRingLength, 0.0f);
        std::fill_n(ring(pulseRing_, s), kRingLength, 0.0f);
    }
    slot.squareRingWasUsed = flags.squareRing;
    if (flags.saw) {
        mixWaveform(sawRing_, -1.0f, slot.sawPending, slot.sawActive);
        clearRegion(sawRing_);
        silenceCount_ = 3;
    } else if (slot.sawWasEnabled) {
        std::fill_n(ring(sawRing_, s), kRingLength, 0.0f);
    }
    slot.sawWasEnabled = flags.saw;

    if (slot.noiseLevel != 0.0f) {
        float level = slot.noiseLevel;
        // The noise modulation scales the level in decibel-like steps. For example, a modulation
        // of 0.5 multiplies it by 10^0.6, about 3.98.
        if (slot.noiseModulation != 0.0f) level *= std::pow(10.0f, 1.2f * slot.noiseModulation);
        noiseJobs_[noiseJobCount_++] = NoiseJob{s, level, written};  // made after the slot loop
        // The noise is filtered later, in renderNoise, but marking the mix written keeps the
        // silence path below from overwriting this slot's mix.
        written = true;
        silenceCount_ = 3;
    }

    if (flags.sine) {
        float* sine = outputBlock(sineBuffers_, s);
        shiftHistory(sine);
        float source[kBlockLength];
        readBlock(sineRing_, source);
        for (int i = 0; i < kBlockLength; ++i) {
            float value = source[i];
            // The gain rises from 0 by fadeCoefficient_ per sample. At 0.99 and above the sine is
            // passed unscaled.
            if (slot.sineGain < 0.99f) {
                slot.sineGain += (1.0f - slot.sineGain) * fadeCoefficient_;
                value *= slot.sineGain;
            }
            sine[i] = value;
        }
        clearRegion(sineRing_);
    } else if (slot.sineHadUsers) {
        std::fill_n(outputBlock(sineBuffers_, s), kBlockLength, 0.0f);
    }
    slot.sineHadUsers = flags.sine;

    if (slot.users[1] > 0) {
        SignalRecord& record = eventRecords_[s];
        // The frequency and the period are published for slaves; checkSync derives its
        // quarter-period window from periodSeconds.
        record.frequencyHz = slot.currentFrequency;
        record.periodSeconds = static_cast<float>(slot.reciprocal);
        int32_t* events = record.intSamples;
        shiftHistory(events);
        for (int i = 0; i < kBlockLength; ++i) events[i] = eventRing_[base + ((read + i) & kRingMask)];
    }

    // The square and pulse rings are cleared for three blocks after the last square use, but only
    // for one block after a triangle-only block.
    if (recyclingCount_ > 0) {
        clearRegion(squareRing_);
        clearRegion(pulseRing_);
        --recyclingCount_;
    }

    if (!written) {
        if (silenceCount_ > 0) {
            // a whisper of noise for a few blocks after the last waveform stops
            --silenceCount_;
            // Each dither value is a logistic-map value in (0, 1) times 1e-20, and each draw also
            // moves the start-value sequence on.
            for (int i = 0; i < kBlockLength; ++i) mix[i] = static_cast<float>(nextStartValue() * 1e-20);
        } else {
            std::fill_n(mix, kBlockLength, 0.0f);  // never repeat the previous block
        }
    }
}

}  // namespace obel
