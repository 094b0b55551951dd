// Per-voice amplifier of a synthesis line: level x envelope x exponential modulation gain, 32 slots.
#include "engine/VcaModule.h"

#include <algorithm>
#include <cmath>

#include "engine/ModuleGeometry.h"

namespace obel {

namespace {

// Time constant shared by both glides that setSampleRate derives. At 48000 Hz it spans 240
// samples.
constexpr double kSmoothingSeconds = 0.005;
// The gain is 10^(3·m), so a modulation sum of 1 multiplies the gain by 1000.
constexpr float kModulationDecades = 3.0f;  // a modulation sum of 1/3 multiplies the gain by 10

}  // namespace

VcaModule::VcaModule() = default;

// Releases any earlier buffers first, so init can run again on a live module. Coefficients go back
// to 1 (no smoothing) until setSampleRate is called, because only setSampleRate derives them from
// the rate.
int VcaModule::init(const Message& config, int kind, float sampleRate) {
    free();
    const ModuleGeometry geometry = ModuleGeometry::forInit(config, kind == kConfigureFromRecord, 1);
    voiceCount_ = geometry.voiceCount;
    sampleRate_ = sampleRate;
    tremoloDepth_ = 0.0f;
    levelCoefficient_ = 1.0f;
    modulationCoefficient_ = 1.0f;
    boundAudioInputs_ = 0;
    outputUsers_ = 0;
    hasUsers_ = usersAppeared_ = false;
    for (auto& s : slots_) s = SlotAmplifier{};
    modulation_.clear();
    // On failure the buffers are released again and process() does nothing, since it checks
    // allocated().
    if (!outputs_.allocate(geometry.historyLength, geometry.blockLength)) {
        free();
        return 1;
    }
    return 0;
}

void VcaModule::free() { outputs_.release(); }

void VcaModule::setSampleRate(float sampleRate) {
    // Zero, negative and NaN rates are ignored (a NaN comparison is false), so the previous
    // coefficients stay.
    if (!(sampleRate > 0.0f)) return;
    sampleRate_ = sampleRate;
    const double samples = sampleRate * kSmoothingSeconds;
    // The level glide steps once per block, hence blockLength in the exponent. At 48000 Hz with a
    // 64-frame block: 1 - exp(-64/240) ≈ 0.234 per block. The modulation glide steps per sample: 1
    // - exp(-1/240) ≈ 0.00416.
    levelCoefficient_ = static_cast<float>(1.0 - std::exp(-outputs_.blockLength() / samples));
    modulationCoefficient_ = static_cast<float>(1.0 - std::exp(-1.0 / samples));
}

int VcaModule::message(const Message& record, int code) {
    // The slot is clamped before the switch even for codes that do not use it, so the reference is
    // always in range.
    SlotAmplifier& s = slots_[clampSlot(record.slot)];
    switch (code) {
        case kCodeVoiceCount: voiceCount_ = clampVoiceCount(record.voiceCount); break;
        case kCodeSlotState:
            // process() skips slots that are not sounding, so an ended slot's buffer would keep
            // its last contents. It is cleared once, on the sounding-to-ended change.
            if (s.state == kSlotSounding && record.state == kSlotEnded) outputs_.zeroWhole(clampSlot(record.slot));
            s.state = record.state;
            break;
        case kCodeLevel: s.levelTarget = record.level; break;
        case kCodeDepths:
            s.velocityDepth = record.velocityDepth;
            s.aftertouchDepth = record.aftertouchDepth;
            break;
        case kCodeTremolo: tremoloDepth_ = record.tremoloDepth * 0.25f; break;
        default: break;
    }
    return 0;
}

int VcaModule::connectAudioInput(int input, const SignalRecord* signal, int slot) {
    if (input == kInputAudio) slots_[clampSlot(slot)].audio = signal;
    // Counted for any input number, not only kInputAudio. hasUsers_ needs both a bound audio input
    // and an output user.
    ++boundAudioInputs_;
    if (outputUsers_ > 0) hasUsers_ = usersAppeared_ = true;
    return 0;
}

void VcaModule::disconnectAudioInput(int input, int slot) {
    if (input == kInputAudio) slots_[clampSlot(slot)].audio = nullptr;
    if (boundAudioInputs_ > 0) --boundAudioInputs_;
    // With no bound audio input, processing stops. usersAppeared_ stays set so that process()
    // zeroes the outputs once.
    if (boundAudioInputs_ < 1) hasUsers_ = false;
}

int VcaModule::connectInput(int input, const SignalRecord* signal, int slot, int sourceId) {
    SlotAmplifier& s = slots_[clampSlot(slot)];
    switch (input) {
        case kInputModulation: return modulation_.connect(signal, clampSlot(slot), sourceId) ? 0 : 1;
        case kInputEnvelope: s.envelope = signal; return 0;
        case kInputTremolo: s.tremolo = signal; return 0;
        case kInputKeyboardLevel: s.keyboardLevel = signal; return 0;
        case kInputAftertouch: s.aftertouch = signal; return 0;
        case kInputVelocity: s.velocity = signal; return 0;
        default: return 1;
    }
}

void VcaModule::disconnectInput(int input, int slot, int sourceId) {
    SlotAmplifier& s = slots_[clampSlot(slot)];
    switch (input) {
        case kInputModulation: modulation_.disconnect(clampSlot(slot), sourceId); break;
        case kInputEnvelope: s.envelope = nullptr; break;
        case kInputTremolo: s.tremolo = nullptr; break;
        case kInputKeyboardLevel: s.keyboardLevel = nullptr; break;
        case kInputAftertouch: s.aftertouch = nullptr; break;
        case kInputVelocity: s.velocity = nullptr; break;
        default: break;
    }
}

SignalRecord* VcaModule::output(int /*outputNumber*/, int slot) {
    // Every request counts, whatever the slot or output number. releaseOutput undoes one count.
    ++outputUsers_;
    if (boundAudioInputs_ > 0) hasUsers_ = usersAppeared_ = true;
    return &outputs_.record(slot);
}

void VcaModule::releaseOutput(int /*outputNumber*/, int /*slot*/) {
    if (outputUsers_ > 0) --outputUsers_;
    if (outputUsers_ < 1) hasUsers_ = false;
}

void VcaModule::startSlot(int slot, bool restarted, int lane) {
    SlotAmplifier& s = slots_[slot];
    const int frames = outputs_.blockLength();
    float* gain = gains_[lane];

    // Once per block the level moves levelCoefficient_ of the way to its target. The flush also
    // turns any negative level into 0 and keeps denormal floats out.
    s.level += (s.levelTarget - s.level) * levelCoefficient_;
    if (s.level < 1e-30f) s.level = 0.0f;

    const SignalRecord* envelope = s.envelope;
    if (envelope != nullptr && envelope->samples != nullptr) {
        // An audio-rate envelope is read sample by sample. Any other rate uses its first sample
        // for the whole block.
        const bool perSample = envelope->rate == SignalRecord::kAudioRate;
        for (int i = 0; i < frames; ++i) gain[i] = s.level * envelope->samples[perSample ? i : 0];
    } else {
        std::fill(gain, gain + frames, s.level);
    }

    const float m = tremoloDepth_ * blockValue(s.tremolo) + s.aftertouchDepth * blockValue(s.aftertouch) +
                    s.velocityDepth * blockValue(s.velocity) + blockValue(s.keyboardLevel) + modulation_.sum(slot);
    // m = 1/3 gives 10, m = -1/3 gives 0.1. An exact zero skips pow.
    modulationTarget_[lane] = m == 0.0f ? 1.0f : std::pow(10.0f, kModulationDecades * m);
    // A restarted slot jumps straight to its target. Otherwise it resumes the glide saved by
    // finishSlot. A slot that was never processed starts from 0.
    modulationGain_[lane] = restarted ? modulationTarget_[lane] : s.modulationGain;
}

void VcaModule::applyModulationGains(int lanes) {
    // Each slot's gain glides sample by sample: a chain of dependent steps. Stepping every slot
    // within the same sample lets the slots' chains overlap.
    const int frames = outputs_.blockLength();
    const float c = modulationCoefficient_;
    for (int i = 0; i < frames; ++i) {
        for (int lane = 0; lane < lanes; ++lane) {
            // One-pole glide. With c ≈ 0.00416, the gain covers about 63% of the gap in 240
            // samples.
            modulationGain_[lane] += (modulationTarget_[lane] - modulationGain_[lane]) * c;
            gains_[lane][i] *= modulationGain_[lane];
        }
    }
}

void VcaModule::finishSlot(int slot, int lane) {
    SlotAmplifier& s = slots_[slot];
    const int frames = outputs_.blockLength();
    const float* gain = gains_[lane];
    // Saves the glide state for the next block's startSlot.
    s.modulationGain = modulationGain_[lane];
    outputs_.moveHistory(slot);
    float* out = outputs_.block(slot);
    if (s.audio != nullptr && s.audio->samples != nullptr) {
        const float* in = s.audio->samples;
        // A negative gain silences the sample rather than flipping its phase.
        for (int i = 0; i < frames; ++i) out[i] = gain[i] >= 0.0f ? gain[i] * in[i] : 0.0f;  // no inversion
    } else {
        std::fill(out, out + frames, 0.0f);
    }
}

void VcaModule::process(const uint8_t* restartFlags) {
    if (!outputs_.allocated()) return;
    if (!hasUsers_) {
        // Outputs are zeroed only on the first block after users disappear. Later blocks return at
        // once.
        if (usersAppeared_) {
            usersAppeared_ = false;
            for (int slot = 0; slot < kSlotCount; ++slot) outputs_.zeroWhole(slot);
        }
        return;
    }
    int laneSlot[kSlotCount];
    int lanes = 0;
    // Only sounding slots below voiceCount_ get lanes, packed in order. laneSlot maps each lane
    // back to its slot.
    for (int slot = 0; slot < voiceCount_; ++slot) {
        if (slots_[slot].state != kSlotSounding) continue;
        startSlot(slot, restartFlags != nullptr && restartFlags[slot] != 0, lanes);
        laneSlot[lanes++] = slot;
    }
    // The glide must run after every startSlot has filled gains_ and targets, and before
    // finishSlot reads the final gains.
    applyModulationGains(lanes);
    for (int lane = 0; lane < lanes; ++lane) finishSlot(laneSlot[lane], lane);
}

}  // namespace obel
