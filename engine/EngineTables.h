// Constant tables of the engine that are kept as data rather than computed at init.
#pragma once

namespace obel {

constexpr int kKeyCount = 128;  // MIDI keys 0-127
constexpr int kLowestKey = 21;  // keys below this have no frequency and are clamped up to it
constexpr int kHighestKey = 127;
constexpr int kShaperEntries = 50;  // tanh over 0..4.9 in steps of 0.1

// Hz per key, two decimals; 0 below key 21.
extern const float kKeyFrequencyTable[kKeyCount];
// Transfer curve of the waveshaper on the oversampled buses.
extern const float kShaperTable[kShaperEntries];

}  // namespace obel
