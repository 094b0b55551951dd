// Per-voice four-stage ladder filter with saturated feedback (low-pass or high-pass output), 32 slots.
#include "engine/FilterModule.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/ModuleGeometry.h"

namespace obel {

namespace {

// The table holds tanh at 0.0, 0.1, … 4.9; its size must match the 50-entry saturation_ array in
// the header, and the ladder routines are told it has 50 entries.
constexpr int kSaturationEntries = 50;

// The 0.05 per-block cutoff glide as tuned at 44.1 kHz; other rates keep its time constant.
constexpr double kCutoffGlideAt44k = 0.05;

// Clamps that send NaN to the floor, so a bad value never reaches a table index or the recursion.
inline float clampOrFloor(float value, float low, float high) {
    // Every comparison with NaN is false, so NaN falls through to `low`. For example, with 110 and
    // 12600 as the bounds, NaN gives 110, 20000 gives 12600 and 500 stays 500.
    return value > low ? (value < high ? value : high) : low;
}

}  // namespace

// Slots, modulation cells and ladder state are given defined values here, so a module that is
// never initialised still holds no garbage.
FilterModule::FilterModule() { resetSlots(); }

void FilterModule::resetSlots() {
    // Every binding is cleared below, so the version moves on and any cached listensTo answer is
    // dropped.
    ++bindingsVersion_;
    for (auto& slot : slots_) slot = SlotParameters{};
    cutoffMod_.clear();
    resonanceMod_.clear();
    std::memset(&state_, 0, sizeof state_);
    std::memset(&lanes_, 0, sizeof lanes_);
    // The memsets leave every dither word at zero; each slot's word starts at 1 instead. endBlock
    // copies the lane's word back, so each slot's sequence continues from block to block.
    for (int slot = 0; slot < kSlotCount; ++slot) state_.dither[slot] = 1;
}

int FilterModule::init(const Message& config, int /*kind*/, float sampleRate) {
    // Calling free first lets init run again on a configured module without leaking its buffers or
    // tables.
    free();
    const ModuleGeometry geometry = ModuleGeometry::of(config);
    voiceCount_ = geometry.voiceCount;
    resetSlots();
    globalBrillianceTarget_ = globalBrilliance_ = globalResonance_ = 0.0f;
    vibratoDepth_ = aftertouchVibratoDepth_ = 0.0f;
    users_ = OutputUsers{};
    // The path is fixed when the module is initialised; a later setPreferredLadderPath affects
    // only modules initialised after it.
    ladderPath_ = preferredLadderPath();

    for (int i = 0; i < kSaturationEntries; ++i)  // tanh(i/10) to six places, as the stored table has it
        saturation_[i] = static_cast<float>(std::round(std::tanh(i / 10.0) * 1e6) / 1e6);

    // Lent tables are used only when they have at least two entries and a positive range, so
    // power256 never divides by a zero range. The tangent table is taken along without checks of
    // its own.
    const bool lent = config.powerTable != nullptr && config.powerCount > 1 && config.powerUpper > config.powerLower;
    if (lent) {
        power_ = TableView{config.powerTable, config.powerCount, config.powerUpper - config.powerLower};
        powerLower_ = config.powerLower;
        powerUpper_ = config.powerUpper;
        tangent_ = TableView{config.tanTable, config.tanCount, config.tanUpper - config.tanLower};
    } else {
        if (!ownTables_.build()) {
            free();
            return 1;
        }
        power_ = ownTables_.power();
        // The module's own power table spans 256^-3 to 256^3.
        powerLower_ = -3.0f;
        powerUpper_ = 3.0f;
        tangent_ = ownTables_.tangent();
    }

    if (!outputs_.allocate(geometry.historyLength, geometry.blockLength)) {
        free();
        return 1;
    }
    // The rate is applied last because updateRateConstants reads the block length, which only
    // exists once the output buffers are allocated.
    setSampleRate(sampleRate);
    return 0;
}

void FilterModule::free() {
    outputs_.release();
    ownTables_.release();
    power_ = TableView{};
    tangent_ = TableView{};
}

void FilterModule::setSampleRate(float sampleRate) {
    // Zero, negative and NaN rates are ignored, and the previous rate and constants stay in force.
    if (!(sampleRate > 0.0f)) return;
    sampleRate_ = sampleRate;
    samplePeriod_ = 1.0f / sampleRate;
    updateRateConstants();
}

void FilterModule::updateRateConstants() {
    const double blockSeconds = outputs_.blockLength() / static_cast<double>(sampleRate_);
    // This is a one-pole step per block with a 50 ms time constant. For example, a 64-sample block
    // at 48 kHz gives 1 - exp(-0.00133 / 0.05) ≈ 0.0263.
    brillianceCoefficient_ = static_cast<float>(1.0 - std::exp(-blockSeconds / 0.05));
    // Blocks are shorter at higher rates: scale the per-block step so the glide keeps its duration.
    const double blocksPerBlockAt44k = kModuleInitSampleRate / static_cast<double>(sampleRate_);
    // If the rate is twice kModuleInitSampleRate, the exponent is 0.5 and the coefficient is 1 -
    // sqrt(0.95) ≈ 0.0253. Two such blocks then close about 5% of the gap, as one block does at
    // the base rate.
    cutoffCoefficient_ = static_cast<float>(1.0 - std::pow(1.0 - kCutoffGlideAt44k, blocksPerBlockAt44k));
    // The coefficient curve is tuned for cutoffs up to 12600 Hz at 44.1 kHz; at lower rates the
    // ceiling keeps that fraction of the rate, where the ladder stays stable (above it g leaves 0..1).
    const double ceilingForRate = kMaxCutoffHz * static_cast<double>(sampleRate_) / kModuleInitSampleRate;
    // At half of kModuleInitSampleRate the ceiling is 6300 Hz. At higher rates it stays at 12600
    // Hz, and it never drops below 110 Hz.
    maxCutoffHz_ = static_cast<float>(std::clamp<double>(ceilingForRate, kMinCutoffHz, kMaxCutoffHz));
}

int FilterModule::message(const Message& record, int code) {
    // Every code looks up a slot, including the global ones that ignore it, so the slot is clamped
    // first to keep the reference valid.
    const int slot = clampSlot(record.slot);
    SlotParameters& p = slots_[slot];
    switch (code) {
        case kCodeCutoff:
            // The target is only glided toward in prepareLane, except on a note's first block,
            // where the smoothed cutoff jumps to it.
            p.cutoffTarget = record.cutoffHz;
            p.type = record.typeOrStages;
            // types 4, 7 and 10 (never sent by the engine) take the resonance almost as it is
            p.baseResonance =
                record.resonance + ((p.type == 4 || p.type == 7 || p.type == 10) ? 0.0001f : kMinResonance);
            break;
        case kCodeSlotState:
            // Only the change from sounding to ended clears the slot's whole buffer, so readers of
            // its history find silence afterwards.
            if (record.state == kSlotEnded && p.state == kSlotSounding) outputs_.zeroWhole(slot);
            p.state = record.state;
            break;
        case kCodeBrilliance:
            p.afterBrilliance = record.afterBrilliance;
            p.initialBrilliance = record.initialBrilliance;
            break;
        case kCodeVibrato:
            vibratoDepth_ = record.vibratoDepth;
            aftertouchVibratoDepth_ = record.aftertouchVibratoDepth;
            break;
        // Slots at or above the voice count are skipped by beginBlock.
        case kCodeVoiceCount: voiceCount_ = clampVoiceCount(record.voiceCount); break;
        case kCodeGlobal:
            globalBrillianceTarget_ = record.globalBrilliance;
            globalResonance_ = record.resonance;
            break;
        case kCodeStages: p.stages = record.typeOrStages == 0 ? 2 : 4; break;
        default: break;
    }
    return 0;
}

int FilterModule::connectInput(int input, const SignalRecord* signal, int slot, int sourceId) {
    // A failed or unknown connection also moves the version on; the only cost is a fresh scan in
    // listensTo.
    ++bindingsVersion_;
    slot = clampSlot(slot);
    SlotParameters& p = slots_[slot];
    switch (input) {
        case kInputVibrato: p.vibrato = signal; return 0;
        case kInputEnvelope: p.envelope = signal; return 0;
        case kInputAftertouch: p.aftertouch = signal; return 0;
        case kInputVelocity: p.velocity = signal; return 0;
        case kInputKeyBrilliance: p.keyBrilliance = signal; return 0;
        case kInputAudio: p.audio = signal; return 0;
        case kInputCutoffMod: return cutoffMod_.connect(signal, slot, sourceId) ? 0 : 1;
        case kInputResonanceMod: return resonanceMod_.connect(signal, slot, sourceId) ? 0 : 1;
        default: return 1;
    }
}

// This has the same effect as connectInput with kInputAudio.
int FilterModule::connectAudioInput(const SignalRecord* signal, int slot) {
    ++bindingsVersion_;
    slots_[clampSlot(slot)].audio = signal;
    return 0;
}

void FilterModule::disconnectInput(int input, int slot, int sourceId) {
    ++bindingsVersion_;
    slot = clampSlot(slot);
    SlotParameters& p = slots_[slot];
    switch (input) {
        case kInputVibrato: p.vibrato = nullptr; break;
        case kInputEnvelope: p.envelope = nullptr; break;
        case kInputAftertouch: p.aftertouch = nullptr; break;
        case kInputVelocity: p.velocity = nullptr; break;
        case kInputKeyBrilliance: p.keyBrilliance = nullptr; break;
        case kInputAudio: p.audio = nullptr; break;
        case kInputCutoffMod: cutoffMod_.disconnect(slot, sourceId); break;
        case kInputResonanceMod: resonanceMod_.disconnect(slot, sourceId); break;
        default: break;
    }
}

SignalRecord* FilterModule::output(int /*outputNumber*/, int slot) {
    // The output number is ignored: each call adds one user, and while no user remains, beginBlock
    // renders nothing.
    users_.add();
    return &outputs_.record(slot);
}

void FilterModule::releaseOutput(int /*outputNumber*/, int /*slot*/) { users_.drop(); }

float FilterModule::power256(float exponent) const {
    const int last = power_.count - 1;
    // NaN reads the first entry, like an exponent at or below the lower bound
    if (!(exponent > powerLower_)) return power_.data[0];
    if (!(exponent < powerUpper_)) return power_.data[last];
    // The lookup interpolates linearly between table entries. For example, with 7 entries over -3
    // to 3, an exponent of 0.5 gives position 3.5 * 7 / 6 ≈ 4.083: index 4, upper 5, frac 0.083.
    const float position = (exponent - powerLower_) * static_cast<float>(power_.count) / power_.range;
    int index = static_cast<int>(position);
    index = index < last ? index : last;
    const int upper = index + 1 < last ? index + 1 : last;  // just below the top the last entry is its own neighbour
    const float frac = position - static_cast<float>(index);
    return power_.data[index] + (power_.data[upper] - power_.data[index]) * frac;
}

void FilterModule::prepareLane(int slot, int lane) {
    SlotParameters& p = slots_[slot];
    // A one-pole glide of the cutoff toward its target, one step per block.
    p.cutoffSmoothed += (p.cutoffTarget - p.cutoffSmoothed) * cutoffCoefficient_;
    outputs_.moveHistory(slot);

    const float aftertouch = blockValue(p.aftertouch);
    // m is a cutoff exponent in base 256, so m = 0.125 multiplies the cutoff by 256^(1/8) = 2, one
    // octave up. The vibrato term is scaled by half the sum of the fixed depth and the
    // aftertouch-scaled depth.
    const float m = globalBrilliance_ + blockValue(p.envelope) +
                    blockValue(p.vibrato) * (vibratoDepth_ + aftertouchVibratoDepth_ * aftertouch) * 0.5f +
                    aftertouch * p.afterBrilliance + blockValue(p.velocity) * p.initialBrilliance +
                    blockValue(p.keyBrilliance) + cutoffMod_.sum(slot);
    const bool fourStages = p.stages == 4;
    // Four stages take a quarter of the global resonance but the full modulation sum.
    const float q = (fourStages ? 0.25f * globalResonance_ : globalResonance_) + resonanceMod_.sum(slot);

    // Persistent state of the slot into the lane.
    for (int stage = 0; stage < LadderLanes::kStages; ++stage) {
        lanes_.stageMemory[stage][lane] = state_.stageMemory[stage][slot];
        lanes_.pole[stage][lane] = state_.pole[stage][slot];
    }
    lanes_.feedback[lane] = state_.feedback[slot];
    lanes_.dither[lane] = state_.dither[slot];

    // previousState is set in endBlock, so this is the first rendered block after the slot ended.
    // The glide and stage memory restart here, while poles and feedback carry over and are checked
    // for finite values below.
    if (p.previousState == kSlotEnded) {  // first block of a note
        p.cutoffSmoothed = p.cutoffTarget;
        for (int stage = 0; stage < LadderLanes::kStages; ++stage) lanes_.stageMemory[stage][lane] = 0.0f;
    }
    // A non-finite value would stay in the recursion for good (the state carries over notes).
    bool finite = std::isfinite(lanes_.feedback[lane]) && std::isfinite(state_.g[slot]);
    for (int stage = 0; stage < LadderLanes::kStages; ++stage)
        finite = finite && std::isfinite(lanes_.pole[stage][lane]) && std::isfinite(lanes_.stageMemory[stage][lane]);
    if (!finite) {
        for (int stage = 0; stage < LadderLanes::kStages; ++stage)
            lanes_.pole[stage][lane] = lanes_.stageMemory[stage][lane] = 0.0f;
        lanes_.feedback[lane] = 0.0f;
        state_.g[slot] = 0.0f;
    }

    const float cutoff =
        clampOrFloor(m != 0.0f ? p.cutoffSmoothed * power256(m) : p.cutoffSmoothed, kMinCutoffHz, maxCutoffHz_);
    float resonance =
        clampOrFloor(q != 0.0f ? p.baseResonance + 20.0f * q : p.baseResonance, kMinResonance, kMaxResonance);
    if (fourStages) resonance *= 2.8f;
    const bool lowPass = p.type == kTypeLowPass;
    // High-pass adds 1 to k. For example, a low-pass resonance of 0.707 gives k ≈ 0.122 and a
    // feedback gain of ≈ 0.0634.
    const float k = resonance / 5.8f + (lowPass ? 0.0f : 1.0f);
    lanes_.feedbackGain[lane] = k * 0.52f;

    // Low-pass outputs y2 or y4, and high-pass outputs u - y2 or u - y4, chosen by the stage
    // count.
    lanes_.mixInput[lane] = lowPass ? 0.0f : 1.0f;
    const float sign = lowPass ? 1.0f : -1.0f;
    lanes_.mixSecond[lane] = fourStages ? 0.0f : sign;
    lanes_.mixFourth[lane] = fourStages ? sign : 0.0f;

    const float w = 6.2831855f * cutoff * samplePeriod_;
    // For example, 1000 Hz at a 44.1 kHz rate gives w ≈ 0.1425 and g ≈ 0.1325.
    const float gNew = w * (0.9892f + w * (-0.4342f + w * (0.1381f - 0.0202f * w)));
    const float gPrevious = state_.g[slot];
    lanes_.g[lane] = gPrevious;
    // g ramps linearly from last block's value to the new one across the block, so a cutoff change
    // makes no step. The new value is stored as the start of the next block's ramp.
    lanes_.gStep[lane] = (gNew - gPrevious) / static_cast<float>(outputs_.blockLength());
    state_.g[slot] = gNew;
    // Feedback that has decayed below 1e-37 is flushed to zero, so the recursion does not keep
    // working on subnormal values.
    if (std::fabs(lanes_.feedback[lane]) < 1e-37f) lanes_.feedback[lane] = 0.0f;

    // beginBlock admits only slots whose audio record and samples are non-null.
    lanes_.input[lane] = p.audio->samples;
    lanes_.output[lane] = outputs_.block(slot);
}

int FilterModule::beginBlock() {
    // This happens when init has not run or has failed: nothing renders.
    if (!outputs_.allocated()) return -1;
    if (!users_.hasUsers) {
        // With no users nothing renders; when takeVanished reports true, all 32 slot buffers are
        // zeroed.
        if (users_.takeVanished())
            for (int slot = 0; slot < kSlotCount; ++slot) outputs_.zeroWhole(slot);
        return -1;
    }
    // The global brilliance glides only in blocks that render.
    globalBrilliance_ += (globalBrillianceTarget_ - globalBrilliance_) * brillianceCoefficient_;

    int laneCount = 0;
    // Rendered slots are packed into the lowest lanes, and laneSlot_ maps each lane back to its
    // slot. For example, if slots 3 and 7 sound, they take lanes 0 and 1.
    for (int slot = 0; slot < voiceCount_; ++slot) {
        const SlotParameters& p = slots_[slot];
        if (p.state != kSlotSounding || p.audio == nullptr || p.audio->samples == nullptr) continue;
        laneSlot_[laneCount] = slot;
        prepareLane(slot, laneCount);
        ++laneCount;
    }
    // Lanes that only fill out the last group of eight carry no slot: keep them quiet and finite.
    for (int lane = laneCount; lane < kSlotCount && lane % 8 != 0; ++lane) {
        for (int stage = 0; stage < LadderLanes::kStages; ++stage)
            lanes_.stageMemory[stage][lane] = lanes_.pole[stage][lane] = 0.0f;
        lanes_.feedback[lane] = lanes_.g[lane] = lanes_.gStep[lane] = lanes_.feedbackGain[lane] = 0.0f;
    }
    return laneCount;
}

void FilterModule::endBlock(int laneCount) {
    // Only the rendered lanes return their state; g was already written to the slot in
    // prepareLane.
    for (int lane = 0; lane < laneCount; ++lane) {
        const int slot = laneSlot_[lane];
        for (int stage = 0; stage < LadderLanes::kStages; ++stage) {
            state_.stageMemory[stage][slot] = lanes_.stageMemory[stage][lane];
            state_.pole[stage][slot] = lanes_.pole[stage][lane];
        }
        state_.feedback[slot] = lanes_.feedback[lane];
        state_.dither[slot] = lanes_.dither[lane];
    }
    // All slots are updated, rendered or not, so the next block can tell which slots are starting
    // a note.
    for (auto& p : slots_) p.previousState = p.state;
}

void FilterModule::process() {
    const int laneCount = beginBlock();
    // On -1, endBlock is skipped, so previousState does not move during blocks that render
    // nothing.
    if (laneCount < 0) return;
    runLadderLanes(lanes_, laneCount, outputs_.blockLength(), saturation_, ladderPath_);
    endBlock(laneCount);
}

bool FilterModule::listensTo(const FilterModule& other) {
    // The answer depends only on this module's bindings, checked against `other`'s buffers, so the
    // address of `other` plus this module's version are enough as a key.
    if (listenCache_.other == &other && listenCache_.version == bindingsVersion_) return listenCache_.answer;
    listenCache_ = ListenCache{&other, bindingsVersion_, scanBindingsFor(other)};
    return listenCache_.answer;
}

bool FilterModule::scanBindingsFor(const FilterModule& other) const {
    auto fromOther = [&](const SignalRecord* signal) { return signal != nullptr && other.outputs_.owns(signal); };
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const SlotParameters& p = slots_[slot];
        for (const SignalRecord* signal : {p.audio, p.vibrato, p.envelope, p.aftertouch, p.velocity, p.keyBrilliance})
            if (fromOther(signal)) return true;
        // Each of the slot's six summing cells is checked for both modulation inputs.
        for (const SummingInput* cells : {&cutoffMod_, &resonanceMod_})
            for (const SignalRecord* signal : cells->signal[slot])
                if (fromOther(signal)) return true;
    }
    return false;
}

void FilterModule::processPair(FilterModule& first, FilterModule& second) {
    // One after the other when any input of the second is an output of the first (it must take
    // this block's), or when the two differ in what they were built for.
    if (second.listensTo(first) || first.ladderPath_ != second.ladderPath_ ||
        first.outputs_.blockLength() != second.outputs_.blockLength()) {
        first.process();
        second.process();
        return;
    }
    const int firstCount = first.beginBlock();
    const int secondCount = second.beginBlock();
    // A module that renders nothing takes part with zero lanes, and only modules that prepared
    // lanes store their state back.
    runLadderLanePair(first.lanes_, std::max(firstCount, 0), second.lanes_, std::max(secondCount, 0),
                      first.outputs_.blockLength(), first.saturation_, first.ladderPath_);
    if (firstCount >= 0) first.endBlock(firstCount);
    if (secondCount >= 0) second.endBlock(secondCount);
}

}  // namespace obel
