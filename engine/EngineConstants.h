// Sizes and state codes shared by the engine and every one of its modules.
#pragma once

#include <cmath>
#include <cstdint>

namespace obel {

// The engine renders in fixed internal blocks of 44 frames: one millisecond at 44.1 kHz, the
// granularity at which control signals, envelopes and note starts are evaluated. 44 is not a
// power of two, so block positions are never masked.
constexpr int kBlockLength = 44;

constexpr int kEngineVoiceCount = 8;   // engine voices 0-7
constexpr int kMaxCopiesPerVoice = 4;  // stacked copies of one engine voice
// A slot is one copy of one engine voice: slot = voice + 8 * copy.
constexpr int kSlotCount = kEngineVoiceCount * kMaxCopiesPerVoice;

constexpr int kOutputBufferFrames = 2 * kBlockLength;

// Instrument-wide sizes that the program record shares: two synthesis lines per voice, four
// keyboard zones.
constexpr int kLineCount = 2;
constexpr int kZoneCount = 4;

constexpr float kModuleInitSampleRate = 44100.0f;  // modules are always initialised at this rate

// Lowest sample rate the engine takes; a lower one is refused and the previous rate kept. The
// frequency ceilings below are fractions of the rate, so every rate from here up stays stable.
constexpr float kMinSampleRate = 8000.0f;
inline bool isUsableSampleRate(float rate) { return rate >= kMinSampleRate && std::isfinite(rate); }

// Highest frequency an oscillator or a biquad is set to: 20 kHz, and at rates below 44.1 kHz the
// same fraction of the rate, so it never reaches the Nyquist frequency.
constexpr float kMaxAudioFrequencyHz = 20000.0f;
inline float maxAudioFrequencyForRate(float rate) {
    const double inProportion = kMaxAudioFrequencyHz * static_cast<double>(rate) / kModuleInitSampleRate;
    return inProportion < kMaxAudioFrequencyHz ? static_cast<float>(inProportion) : kMaxAudioFrequencyHz;
}

// State code of a slot, shared by the engine and its modules.
enum SlotState : int32_t {
    kSlotSounding = 16,
    kSlotEnded = 18,
};

inline int clampSlot(int slot) { return slot < 0 ? 0 : (slot >= kSlotCount ? kSlotCount - 1 : slot); }
inline int clampVoice(int voice) {
    return voice < 0 ? 0 : (voice >= kEngineVoiceCount ? kEngineVoiceCount - 1 : voice);
}

}  // namespace obel
