// Per-voice envelope (initial level, attack, decay, sustain, release) rendered per sample, 32 slots.
#include "engine/EnvelopeModule.h"

#include <algorithm>
#include <cmath>

#include "engine/ModuleGeometry.h"

namespace obel {

namespace {

// Time constant of the kQuickRelease stage. At 44.1 samples per ms this is 441 samples, so k is
// about 0.00227.
constexpr float kQuickReleaseMs = 10.0f;
constexpr float kMinReleaseMs = 4.0f;             // shorter release times behave as this
constexpr float kModulationTimeScaleMs = 500.0f;  // a modulation sum of 1 adds 500 ms
constexpr float kModulationLevelDecades = 1.2f;   // a modulation sum of 1 multiplies a level by 10^1.2

// Returns 0 for a value whose magnitude is below the limit. The limit is 1e-20 for the history
// sample and 1e-38 for the running level.
float flushTiny(float value, float limit) { return std::fabs(value) < limit ? 0.0f : value; }

}  // namespace

EnvelopeModule::EnvelopeModule() = default;

// Frees any earlier buffers, then resets every slot and every modulation input before allocating.
// If allocation fails, everything is freed again and 1 is returned. Otherwise setSampleRate
// computes the shared coefficients; no slot has parameters yet, so no slot coefficients are
// computed.
int EnvelopeModule::init(const Message& config, int kind, float sampleRate) {
    free();
    const ModuleGeometry geometry = ModuleGeometry::forInit(config, kind == kConfigureFromRecord, 1);
    voiceCount_ = geometry.voiceCount;
    mode_ = config.mode;
    sustainHold_ = 0;
    pedalOffsetMs_ = 0.0f;
    users_ = OutputUsers{};
    for (auto& e : slots_) e = SlotEnvelope{};
    for (auto& input : modulation_) input.clear();
    if (!outputs_.allocate(geometry.historyLength, geometry.blockLength)) {
        free();
        return 1;
    }
    setSampleRate(sampleRate);
    return 0;
}

// Only the output buffers are released; the slot settings stay.
void EnvelopeModule::free() { outputs_.release(); }

// Unlike a rate kept from init, every coefficient follows the new rate: a slot's times were given
// in milliseconds, so its stages keep their durations at any rate.
void EnvelopeModule::setSampleRate(float sampleRate) {
    // A rate of 0, a negative rate or a NaN rate is ignored.
    if (!(sampleRate > 0.0f)) return;
    sampleRate_ = sampleRate;
    samplesPerMs_ = sampleRate * 0.001f;
    quickReleaseCoefficient_ = coefficient(kQuickReleaseMs);
    oneMsCoefficient_ = coefficient(1.0f);
    for (auto& e : slots_) {
        if (e.hasParameters) computeBaseCoefficients(e);
        if (e.hasPedalCoefficient) e.pedalReleaseCoefficient = pedalReleaseCoefficient(e);
    }
}

// One-pole coefficient for a time constant in milliseconds; a time of 0 or less is immediate.
float EnvelopeModule::coefficient(float timeConstantMs) const {
    // For example, 10 ms at 44.1 samples per ms gives 441 samples.
    const float samples = timeConstantMs * samplesPerMs_;
    if (!(samples > 0.0f)) return 1.0f;
    return 1.0f - std::exp(-1.0f / samples);
}

void EnvelopeModule::computeBaseCoefficients(SlotEnvelope& e) const {
    // Attack times under 1 ms take a 1 ms constant in amplitude mode, and in any other mode the
    // attack jumps at once. Decay is floored at 1 ms. For example, release 100 ms gives a 50 ms
    // constant, and release 2 ms is raised to 4, giving 2 ms.
    if (e.attackMs >= 1.0f)
        e.attackCoefficient = coefficient(e.attackMs);
    else
        e.attackCoefficient = mode_ == kAmplitudeEnvelope ? coefficient(1.0f) : 1.0f;
    e.decayCoefficient = coefficient(e.decayMs >= 1.0f ? e.decayMs : 1.0f);
    // without modulation the release time constant is half the release time
    e.releaseCoefficient = coefficient(0.5f * std::max(e.releaseMs, kMinReleaseMs));
    e.pedalReleaseCoefficient = pedalReleaseCoefficient(e);
}

float EnvelopeModule::pedalReleaseCoefficient(const SlotEnvelope& e) const {
    // The offset is added before halving, so an offset of 200 with a release of 100 gives a 150 ms
    // constant.
    return coefficient(0.5f * (pedalOffsetMs_ + std::max(e.releaseMs, kMinReleaseMs)));
}

int EnvelopeModule::message(const Message& record, int code) {
    // The slot is clamped before indexing, even for codes that don't use a slot, such as the pedal
    // release. Gate-on starts the envelope only when some output has users.
    const int slot = clampSlot(record.slot);
    SlotEnvelope& e = slots_[slot];
    switch (code) {
        case kCodeGateOn:
            if (users_.hasUsers) e.stage = kStart;
            break;
        case kCodeVoiceCount: voiceCount_ = clampVoiceCount(record.voiceCount); break;
        case kCodeForceIdle: e.stage = kIdle; break;
        case kCodeParameters:
            e.attackMs = record.attackMs;
            e.decayMs = record.decayMs;
            e.releaseMs = record.releaseMs;
            e.initialLevel = record.initialLevel;
            e.attackLevel = record.attackLevel;
            e.sustainLevel = record.sustainLevel;
            e.hasParameters = true;
            e.hasPedalCoefficient = true;
            computeBaseCoefficients(e);
            break;
        case kCodePedalRelease:
            // The offset applies to every slot. Each slot is marked so that setSampleRate
            // recomputes its pedal coefficient.
            pedalOffsetMs_ = record.releaseMs;
            for (auto& each : slots_) {
                each.pedalReleaseCoefficient = pedalReleaseCoefficient(each);
                each.hasPedalCoefficient = true;
            }
            break;
        default: break;
    }
    return 0;
}

// Inputs other than kInputGate are ignored but still return 0.
int EnvelopeModule::connectGate(int input, const SignalRecord* signal, int slot) {
    if (input == kInputGate) slots_[clampSlot(slot)].gate = signal;
    return 0;
}

void EnvelopeModule::disconnectGate(int input, int slot) {
    if (input == kInputGate) slots_[clampSlot(slot)].gate = nullptr;
}

int EnvelopeModule::connectInput(int input, const SignalRecord* signal, int slot, int sourceId) {
    // Inputs kInputInitialLevel..kInputReleaseTime map to modulation_ entries 0 upward. An input
    // outside that range, or a failed connect, returns 1.
    if (input < kInputInitialLevel || input > kInputReleaseTime) return 1;
    return modulation_[input - kInputInitialLevel].connect(signal, clampSlot(slot), sourceId) ? 0 : 1;
}

void EnvelopeModule::disconnectInput(int input, int slot, int sourceId) {
    if (input < kInputInitialLevel || input > kInputReleaseTime) return;
    modulation_[input - kInputInitialLevel].disconnect(clampSlot(slot), sourceId);
}

SignalRecord* EnvelopeModule::output(int /*outputNumber*/, int slot) {
    // Each call counts one user and releaseOutput drops one, so calls must be paired. The output
    // number is ignored: each slot has one output.
    users_.add();
    return &outputs_.record(slot);
}

void EnvelopeModule::releaseOutput(int /*outputNumber*/, int /*slot*/) { users_.drop(); }

// With no users, every slot reports kIdle whatever its stage.
int EnvelopeModule::stage(int slot) const { return users_.hasUsers ? slots_[clampSlot(slot)].stage : kIdle; }

void EnvelopeModule::quickRelease(int slot) {
    SlotEnvelope& e = slots_[clampSlot(slot)];
    // Only a slot in kRelease switches to the faster release; every other stage is left as it is.
    if (e.stage == kRelease) e.stage = kQuickRelease;
}

// Without a connected gate of kind kGate carrying int samples, the stage is untouched. A change of
// gate level, or a retrigger value of 1, sets kStart when the gate is on and kRelease when it is
// off.
void EnvelopeModule::readGate(int slot) {
    SlotEnvelope& e = slots_[slot];
    if (e.gate == nullptr || e.gate->kind != SignalRecord::kGate || e.gate->intSamples == nullptr) return;
    const int gate = e.gate->intSamples[kGateOn] != 0 ? 1 : 0;
    if (gate != e.lastGate || e.gate->intSamples[kGateRetrigger] == 1) e.stage = gate == 1 ? kStart : kRelease;
    e.lastGate = gate;
}

// Scales the initial level by 10^(1.2 * sum) when modulation inputs are bound. A sum of exactly 0
// leaves the level as it is.
float EnvelopeModule::modulatedInitialLevel(int slot) const {
    const SummingInput& initialMod = modulation_[kInputInitialLevel - kInputInitialLevel];
    float level = slots_[slot].initialLevel;
    if (initialMod.bound[slot] > 0) {
        const float sum = initialMod.sum(slot);
        if (sum != 0.0f) level *= std::pow(10.0f, kModulationLevelDecades * sum);
    }
    return level;
}

// Starts from the slot's stored levels and coefficients, then replaces each one whose modulation
// sum is non-zero. A modulated time is 500 ms times the sum plus the base time; for example,
// attack 100 ms with sum 0.2 gives 200 ms.
EnvelopeModule::BlockValues EnvelopeModule::blockValues(int slot) const {
    const SlotEnvelope& e = slots_[slot];
    const SummingInput& attackLevelMod = modulation_[kInputAttackLevel - kInputInitialLevel];
    const SummingInput& attackMod = modulation_[kInputAttackTime - kInputInitialLevel];
    const SummingInput& decayMod = modulation_[kInputDecayTime - kInputInitialLevel];
    const SummingInput& releaseMod = modulation_[kInputReleaseTime - kInputInitialLevel];
    const bool amplitude = mode_ == kAmplitudeEnvelope;
    const float oneMs = oneMsCoefficient_;

    BlockValues v{modulatedInitialLevel(slot), e.attackLevel, e.attackCoefficient, e.decayCoefficient,
                  e.releaseCoefficient};
    if (attackLevelMod.bound[slot] > 0) {
        const float sum = attackLevelMod.sum(slot);
        if (sum != 0.0f) v.attackLevel *= std::pow(10.0f, kModulationLevelDecades * sum);
    }
    if (attackMod.bound[slot] > 0) {
        const float sum = attackMod.sum(slot);
        if (sum != 0.0f) {
            // For example, attack 100 ms with sum -0.3 gives -50 ms, which falls below the floor.
            const float t = kModulationTimeScaleMs * sum + e.attackMs;
            // below the floor: as the unmodulated attack, 1 ms for amplitude and immediate for filter
            v.attack = t >= 0.01f ? coefficient(t) : (amplitude ? oneMs : 1.0f);
        }
    }
    if (decayMod.bound[slot] > 0) {
        const float sum = decayMod.sum(slot);
        if (sum != 0.0f) {
            const float t = kModulationTimeScaleMs * sum + e.decayMs;
            v.decay = t >= 0.01f ? coefficient(t) : oneMs;  // as the unmodulated decay below 1 ms
        }
    }
    bool releaseModulated = false;
    if (releaseMod.bound[slot] > 0) {
        const float sum = releaseMod.sum(slot);
        if (sum != 0.0f) {
            releaseModulated = true;
            // with modulation the whole time is the time constant
            const float t = kModulationTimeScaleMs * sum + e.releaseMs + (sustainHold_ ? pedalOffsetMs_ : 0.0f);
            v.release = t >= 1.0f ? coefficient(t) : (amplitude ? oneMs : 1.0f);
        }
    }
    // Unmodulated release under a held sustain pedal uses the pedal coefficient.
    if (!releaseModulated && sustainHold_) v.release = e.pedalReleaseCoefficient;
    return v;
}

// Steps the level one pole per sample toward a target set beyond the end level, so the level
// crosses the end within kEndTolerance in finite time. It then snaps to the end level and moves to
// the next stage.
void EnvelopeModule::renderSlot(int slot, const BlockValues& v) {
    SlotEnvelope& e = slots_[slot];
    const int frames = outputs_.blockLength();

    // An idle slot rewrites its buffer only when the initial level changes.
    if (e.stage == kIdle) {
        if (v.initialLevel != e.level) {
            e.level = v.initialLevel;
            outputs_.fillWhole(slot, e.level);
        }
        return;
    }

    // History is shifted before writing, so out[-1] is the last sample of the previous block when
    // history is kept.
    outputs_.moveHistory(slot);
    float* out = outputs_.block(slot);
    if (outputs_.historyLength() > 0) out[-1] = flushTiny(out[-1], 1e-20f);
    float level = flushTiny(e.level, 1e-38f);

    // If the level differs from the initial level, as on a retrigger during release, the attack
    // runs in this block from the current level.
    if (e.stage == kStart) {
        e.stage = kAttack;
        if (v.initialLevel == level) {  // the attack starts with the next block
            std::fill(out, out + frames, level);
            e.level = level;
            return;
        }
    }

    int stage = e.stage;
    float target = 0.0f;
    float step = 0.0f;
    // Both targets lie below their end levels by kSegmentUndershoot times the attack level, so the
    // falling level actually crosses each end level.
    const float decayTarget = e.sustainLevel - kSegmentUndershoot * v.attackLevel;
    const float releaseTarget = v.initialLevel - kSegmentUndershoot * v.attackLevel;
    switch (stage) {
        case kAttack:
            // The attack aims past attackLevel by the overshoot factor, so the level crosses
            // attackLevel minus the tolerance.
            target = kAttackOvershoot * v.attackLevel;
            step = v.attack;
            break;
        case kDecay:
        case kSustain:
            target = decayTarget;
            step = v.decay;
            break;
        case kQuickRelease:
            target = releaseTarget;
            step = quickReleaseCoefficient_;
            break;
        // This branch covers kRelease, kFinished and any other stage.
        default:
            target = releaseTarget;
            step = v.release;
            break;  // release and finished
    }

    for (int i = 0; i < frames; ++i) {
        level += (target - level) * step;
        switch (stage) {
            case kAttack:
                // The attack can hand over to the decay mid-block, with the new target and step
                // taking effect from the next sample.
                if (level > v.attackLevel - kEndTolerance) {
                    level = v.attackLevel;
                    stage = kDecay;  // the rest of the block decays
                    target = decayTarget;
                    step = v.decay;
                }
                break;
            case kDecay:
            case kSustain:
                // Once the sustain level is reached, a step of 0 holds it there.
                if (level < e.sustainLevel + kEndTolerance) {
                    level = e.sustainLevel;
                    step = 0.0f;
                    stage = kSustain;
                }
                break;
            default:
                // The release ends at the initial level, not at 0.
                if (level < v.initialLevel + kEndTolerance) {
                    level = v.initialLevel;
                    step = 0.0f;
                    stage = kFinished;
                }
                break;
        }
        out[i] = level;
        // A level that stands still (a held sustain, a finished release) stays for the block: with
        // no step, every later sample repeats this one's arithmetic and checks.
        if (step == 0.0f && std::isfinite(level) && std::isfinite(target)) {
            // This fills the rest of the block and leaves the loop.
            std::fill(out + i + 1, out + frames, level);
            break;
        }
    }
    // Stage and level carry into the next block.
    e.stage = stage;
    e.level = level;
}

// Does nothing until buffers exist. While there are no users, it zeroes every output and idles
// every slot when takeVanished returns true. Otherwise it reads the gate and renders each slot
// below voiceCount_; higher slots are left untouched.
void EnvelopeModule::process() {
    if (!outputs_.allocated()) return;
    if (!users_.hasUsers) {
        if (users_.takeVanished()) {
            for (int slot = 0; slot < kSlotCount; ++slot) {
                outputs_.zeroWhole(slot);
                slots_[slot].stage = kIdle;
            }
        }
        return;
    }
    for (int slot = 0; slot < voiceCount_; ++slot) {
        readGate(slot);
        SlotEnvelope& e = slots_[slot];
        if (e.stage == kIdle) {
            // an idle slot only follows its (modulated) initial level
            const float initialLevel = modulatedInitialLevel(slot);
            if (initialLevel != e.level) {
                e.level = initialLevel;
                outputs_.fillWhole(slot, e.level);
            }
            continue;
        }
        renderSlot(slot, blockValues(slot));
    }
}

}  // namespace obel
