// Wave codes and the oscillator pieces shared by the LFOs and the sub-oscillator.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/ModuleBuffer.h"

namespace obel {

// Wave codes of the LFO and sub-oscillator messages; 68 is not a wave.
enum ModWaveCode : int32_t {
    kWaveSine = 64,        // bipolar, from the sine table
    kWaveSquare = 65,      // unipolar: 0 in the first half of the cycle, 1 in the second
    kWaveRampUp = 66,      // -1 -> +1
    kWaveRampDown = 67,    // +1 -> -1
    kWaveRandom = 69,      // a new value in (0, 1) every block
    kWaveSampleHold = 70,  // a new value in (0, 1) every period
};

inline bool isRampWave(int32_t wave) { return wave == kWaveRampUp || wave == kWaveRampDown; }
inline bool isModWave(int32_t wave) { return wave >= kWaveSine && wave <= kWaveSampleHold && wave != 68; }

// The logistic map x <- r * 4x(1 - x): a cheap chaotic sequence in (0, 1).
struct LogisticRandom {
    double x = 0.10000000149011612;  // the float 0.1 widened
    double r = 0.999999;

    double advance() {
        x = r * 4.0 * x * (1.0 - x);
        // 0 and 1 are fixed points of the map (1 leads to 0): step off them so it never sticks
        if (x == 0.0)
            x = 1e-6;
        else if (x == 1.0)
            x = 0.999999;
        return x;
    }
};

// Square and ramps. v falls at `slope` per second; each time it passes the bound of its half
// the half flag flips and v jumps back up. Width 0.5 gives two equal halves of a fall from +1
// to -1 (square); width 0 gives one fall over the whole period plus a one-block second half
// that leaves v where it is (ramps).
struct RampMachine {
    double slope = 0.0;
    double lower = -1.0;
    double threshold = 0.0;
    double v = 0.0;
    int32_t secondHalf = 0;

    // frequency in Hz, period = 1 / frequency in seconds, width 0 or 0.5
    void configure(float frequency, float period, float width) {
        lower = -1.0;
        slope = 2.0 * frequency / (1.0 - width);
        // single precision rounds away the error of the float period: exactly -1 or 1
        threshold = static_cast<float>(1.0 - slope * period * width);
    }

    // Advances by one block of `seconds`; at most one change of half per block.
    void step(double seconds) {
        v -= seconds * slope;
        if (secondHalf == 0) {
            if (v < lower) {
                secondHalf = 1;
                v += 2.0;
            }
        } else if (v < threshold) {
            secondHalf = 0;
            v += 1.0 - threshold;
        }
        // Above about half the block rate one change of half per block cannot keep up and v
        // would drift without bound; fold it back into its range instead (the output aliases
        // at such speeds anyway).
        if (v < lower) v = 1.0 + std::fmod(v + 1.0, 2.0);
    }

    // Restart at phase p in [0, 1): the square's high half begins at 0, the ramps' middle at 0.
    void restart(float p, bool square) {
        if (square) {
            secondHalf = p >= 0.5f ? 0 : 1;
            v = p >= 0.5f ? 2.0 * p : (0.5 - p) * 2.0;
        } else {
            secondHalf = 0;
            v = p;
        }
    }
};

// Reads a wave table of `length` points plus one guard point, linearly interpolated, after
// moving `phase` (in table points) on by `increment`.
inline float readWaveTable(const float* table, int length, float& phase, float increment) {
    const float size = static_cast<float>(length);
    const float mask = static_cast<float>(length - 1);
    phase += increment;
    if (phase > mask) phase -= size;
    if (!(phase >= 0.0f && phase <= mask)) {
        // more than one cycle per block, or a negative step: wrap in one go, never loop
        phase = std::fmod(phase, size);
        if (phase < 0.0f) phase += size;
        if (!(phase >= 0.0f && phase < size))
            phase = 0.0f;  // an infinite or NaN step would otherwise index outside the table
    }
    const int index = static_cast<int>(phase);
    const float frac = phase - static_cast<float>(index);
    return table[index] * (1.0f - frac) + table[index + 1] * frac;
}

// One modulation oscillator stepped a block at a time: the LFO slots and the sub-oscillator differ
// only in where their frequency, scale and random values come from.
struct WaveOscillator {
    float period = 0.1f;
    float sampleHoldPeriod = 0.1f;
    float width = 0.5f;
    RampMachine ramp;
    float sinePhase = 0.0f;  // in table points
    float heldValue = 0.0f;
    float elapsed = 0.0f;  // seconds since the last sample-and-hold step

    // Period and ramp slopes for a frequency in Hz.
    void configure(int32_t wave, float frequency) {
        period = 1.0f / frequency;
        sampleHoldPeriod = period;
        width = isRampWave(wave) ? 0.0f : 0.5f;
        ramp.configure(frequency, period, width);
    }

    // Moves on by one block of `seconds` and returns the wave's value; 0 for a code that is no wave.
    float next(int32_t wave, float frequency, float seconds, const float* sineTable, int32_t sineLength,
               const LogisticRandom& random) {
        switch (wave) {
            case kWaveSine: {
                const float step = static_cast<float>(sineLength) * seconds * frequency;
                return readWaveTable(sineTable, sineLength, sinePhase, step);
            }
            case kWaveRandom: return static_cast<float>(random.x);
            case kWaveSampleHold:
                elapsed += seconds;
                if (elapsed > sampleHoldPeriod) {
                    elapsed = 0.0f;
                    heldValue = static_cast<float>(random.x);
                }
                return heldValue;
            case kWaveSquare: ramp.step(seconds); return static_cast<float>(ramp.secondHalf);
            case kWaveRampUp: ramp.step(seconds); return static_cast<float>(-ramp.v);
            case kWaveRampDown: ramp.step(seconds); return static_cast<float>(ramp.v);
            default: return 0.0f;
        }
    }
};

// Keeps a modulated frequency finite so periods, slopes and phases stay numbers.
inline float finiteFrequency(double hz) {
    const double largest = std::numeric_limits<float>::max();
    return static_cast<float>(hz > largest ? largest : hz);
}

// Points of the pure sine a module builds for itself when it is lent no table.
constexpr int kOwnSineLength = 8192;

// Points `table` at the lent sine table, or at a pure sine of its own (plus a guard point equal
// to the first) when none is lent. Returns false when memory cannot be had.
inline bool chooseSineTable(const float* lent, int lentLength, ModuleBuffer& own, const float*& table,
                            int32_t& length) {
    if (lent != nullptr && lentLength > 1) {
        table = lent;
        length = lentLength;
        return true;
    }
    if (!own.allocate(kOwnSineLength + 1)) return false;
    const double twoPi = 6.283185307179586;
    for (int i = 0; i < kOwnSineLength; ++i) own.data()[i] = static_cast<float>(std::sin(twoPi * i / kOwnSineLength));
    own.data()[kOwnSineLength] = own.data()[0];
    table = own.data();
    length = kOwnSineLength;
    return true;
}

}  // namespace obel
